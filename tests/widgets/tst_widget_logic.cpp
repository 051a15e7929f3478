// The kit's rules that need no window: sizes under the text scale, text
// metrics, curves, the staggered layout, card colours, the colour picker's
// geometry and hit test, the painters' geometry, the container schedules and
// the empty-state recolouring.

#include "l10n/AppLocalizations.h"
#include "widgets/Cards.h"
#include "widgets/ContainerTransition.h"
#include "widgets/Curves.h"
#include "widgets/DonutChartData.h"
#include "widgets/InputDialogs.h"
#include "widgets/KitTheme.h"
#include "widgets/LayoutUtils.h"
#include "widgets/LoadBody.h"
#include "widgets/Painters.h"
#include "widgets/SchemePrefetch.h"
#include "widgets/Sheets.h"
#include "widgets/SmallViews.h"
#include "widgets/StaggeredGrid.h"
#include "widgets/TextMetrics.h"

#include <QAbstractButton>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QVBoxLayout>
#include <atomic>
#include <limits>

using namespace Qt::StringLiterals;
using namespace tv::widgets;

namespace {
// An absolute tolerance, so it works for expected values of zero too, where a relative one would
// not. The limit itself does not count as near, and a NaN on either side gives false.
bool near(double a, double b, double eps = 1e-6)
{
    return std::abs(a - b) < eps;
}
} // namespace

class TestWidgetLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A donut segment: equal by value (numerically) and colour, a NaN value
    // equal only to the same object; hash and text form from the value.
    void donutChartData_data()
    {
        QTest::addColumn<double>("a");
        QTest::addColumn<double>("b");
        // One colour is enough, since the first segment is red in all the rows.
        QTest::addColumn<QColor>("colorB");
        QTest::addColumn<bool>("equal");
        const QColor red(Qt::red);
        const double nan = std::numeric_limits<double>::quiet_NaN();
        QTest::newRow("same value and colour") << 2.5 << 2.5 << red << true;
        // The two zeros compare equal but differ in their bits, so a hash taken from the raw bytes
        // would break the rule that equal values hash alike.
        QTest::newRow("zero and minus zero") << 0.0 << -0.0 << red << true;
        QTest::newRow("other colour") << 2.5 << 2.5 << QColor(Qt::blue) << false;
        QTest::newRow("other value") << 2.5 << 3.0 << red << false;
        // By value a NaN is not equal to itself, so two segments holding one differ. The body
        // still expects a segment to equal itself, which takes a test for the same object first.
        QTest::newRow("two NaN") << nan << nan << red << false;
    }
    void donutChartData()
    {
        QFETCH(double, a);
        QFETCH(double, b);
        QFETCH(QColor, colorB);
        QFETCH(bool, equal);
        const DonutChartData x(a, Qt::red), y(b, colorB);
        QCOMPARE(x == y, equal);
        QVERIFY(x == x); // the same object, NaN too
        // Required in this direction alone: unequal segments are free to share a hash.
        if (equal)
            QCOMPARE(qHash(x), qHash(y));
        // A whole number is written with one decimal, 1 as 1.0. The colour takes part in equality
        // but does not appear in the text.
        QCOMPARE(DonutChartData(1, Qt::red).toString(), u"DonutChartData{_value: 1.0}"_s);
        QCOMPARE(DonutChartData(2.5, Qt::blue).toString(), u"DonutChartData{_value: 2.5}"_s);
    }

    void initTestCase() { tv::l10n::AppLocalizations::load(tv::l10n::Locale { u"en"_s, std::nullopt, std::nullopt }); }
    // The theme is shared by the whole run, so a scale set by one test would change the sizes and
    // metrics of the next. This also runs after a failed check.
    void cleanup() { KitTheme::instance().setTextScale(1.0); }

    void textScaleSizes_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("size80");
        QTest::addColumn<double>("noGrow14");
        // Sizes follow half of the change in scale. At 1.4, 80 becomes 80 × 1.2 = 96; at 0.8 it
        // becomes 80 × 0.9 = 72. The second function shrinks in the same way, 14 × 0.9 = 12.6, but
        // stays at 14 when the scale rises.
        QTest::newRow("1.0") << 1.0 << 80.0 << 14.0;
        QTest::newRow("1.4") << 1.4 << 96.0 << 14.0;
        QTest::newRow("0.8") << 0.8 << 72.0 << 12.6;
    }
    void textScaleSizes()
    {
        QFETCH(double, scale);
        QFETCH(double, size80);
        QFETCH(double, noGrow14);
        KitTheme::instance().setTextScale(scale);
        QVERIFY(near(scaleSize(80), size80));
        QVERIFY(near(scaleSizeNoGrow(14), noGrow14));
    }

    void columnsWidth_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<double>("width");
        // Columns of 80 with gaps of 14 between them: n × 80 + (n - 1) × 14. Three give 240 + 28 =
        // 268, and none would give -14, so the result is held at zero.
        QTest::newRow("0 clamps the negative -14") << 0 << 0.0;
        QTest::newRow("1") << 1 << 80.0;
        QTest::newRow("3") << 3 << 268.0;
    }
    void columnsWidth()
    {
        QFETCH(int, n);
        QFETCH(double, width);
        // Qualified, because inside the class the plain name means this test method.
        QVERIFY(near(tv::widgets::columnsWidth(n), width));
    }

    void topInsetRule_data()
    {
        QTest::addColumn<double>("inset");
        QTest::addColumn<double>("viewHeight");
        QTest::addColumn<double>("effective");
        // An inset over 30 % of the view's height is not believed and 20 is used instead: 120 is
        // over 90, and 28 is over 27.9.
        QTest::newRow("120 in 300 (over 90)") << 120.0 << 300.0 << 20.0;
        QTest::newRow("24 in 800") << 24.0 << 800.0 << 24.0;
        QTest::newRow("28 in 93 (over 27.9)") << 28.0 << 93.0 << 20.0;
        // The comparison is strict, so an inset of exactly 30 % is kept.
        QTest::newRow("30 in 100 (exactly 30 %)") << 30.0 << 100.0 << 30.0;
        // A view without height has a limit of zero. An inset of zero does not exceed it and stays
        // zero instead of turning into 20.
        QTest::newRow("none") << 0.0 << 0.0 << 0.0;
    }
    void topInsetRule()
    {
        QFETCH(double, inset);
        QFETCH(double, viewHeight);
        QFETCH(double, effective);
        QCOMPARE(effectiveTopInset(inset, viewHeight), effective);
    }

    void softenKeepsMissingColour()
    {
        // 204 is 80 % of 255.
        QCOMPARE(softenTextColor(QColor(Qt::red)).alpha(), 204);
        // An invalid colour means that none was given. Setting an alpha on it could make it a real
        // colour, so it has to pass through unchanged.
        QVERIFY(!softenTextColor(QColor()).isValid());
    }

    void textMetricsCachesAndFollowsScale()
    {
        TextMetrics metrics(1.0);
        const double h = metrics.bodyMediumHeight();
        QCOMPARE(metrics.bodyMediumHeight(), h);
        // Two reads and one measurement: the second height came from the cache.
        QCOMPARE(metrics.measureCount(), 1);
        // A new scale is a new instance with an empty cache.
        KitTheme::instance().setTextScale(1.0);
        TextMetrics &before = TextMetrics::current();
        // Fills the cache of the instance for scale 1.0, so that the count of zero below can come
        // only from a fresh instance. `before` is not to be used after the scale has changed.
        before.titleSmallHeight();
        KitTheme::instance().setTextScale(1.4);
        TextMetrics &after = TextMetrics::current();
        QCOMPARE(after.measureCount(), 0);
        // The comparison builds its own metrics for scale 1.0 and leaves the current instance
        // alone.
        QVERIFY(after.titleSmallHeight() > TextMetrics(1.0).titleSmallHeight());
        // Clamped to 0.8 .. 1.4.
        QCOMPARE(TextMetrics(2.0).textScale(), 1.4);
        QCOMPARE(TextMetrics(0.5).textScale(), 0.8);
        // Not just the reported scale is limited: the text is measured at the limited scale too.
        QCOMPARE(TextMetrics(2.0).bodySmallHeight(), TextMetrics(1.4).bodySmallHeight());
    }

    void sideSheetCurve()
    {
        // At progress 0.5 the curve gives 0.89: 89 % of the sheet is inside the window.
        QVERIFY(near(curves::sideSheet.transform(0.5), 0.89, 0.006));
        // At full progress the 360 wide sheet ends at the window's right edge. At zero it starts
        // there, so it is entirely outside.
        const QRectF r = SideSheetRoute::sheetRect(QSizeF(1000, 600), 360, 1.0);
        QCOMPARE(r.right(), 1000.0);
        QCOMPARE(SideSheetRoute::sheetRect(QSizeF(1000, 600), 360, 0.0).left(), 1000.0);
        QCOMPARE(sheetTypeText(SheetType::sideSheet), u"SheetType.sideSheet"_s);
    }

    void staggeredCandidates()
    {
        // Level within the tolerance: the left column wins at its own offset.
        StaggeredCandidate c = findBestCandidate({ 10.0, 10.5 }, 2);
        // 10.0 and 10.5 count as level, and the tile takes the left column's 10.0 rather than the
        // larger of the two.
        QCOMPARE(c.column, 0);
        QCOMPARE(c.top, 10.0);
        // Not level (beyond about one pixel).
        c = findBestCandidate({ 10.0, 8.0, 30.0 }, 1);
        // With a span of one the lowest column wins wherever it lies, here 8.0 in the middle.
        QCOMPARE(c.column, 1);
        QCOMPARE(c.top, 8.0);
        // A span of two needs two adjacent columns below the top.
        c = findBestCandidate({ 0.0, 50.0, 0.0, 0.0 }, 2);
        // Column 0 is just as low, but a tile two wide placed there would run into its neighbour
        // at 50. Columns 2 and 3 are both free from 0.
        QCOMPARE(c.column, 2);
        QCOMPARE(c.top, 0.0);
        // Below the tall second column is the lowest place where two adjacent columns fit.
        c = findBestCandidate({ 5.0, 50.0, 0.0, 60.0 }, 2);
        // A pair of columns is as high as the higher one: 50 for columns 0 and 1, 50 for 1 and 2,
        // 60 for 2 and 3. The first two tie and the left one wins. The low column 2 does not help,
        // as both its neighbours are tall.
        QCOMPARE(c.column, 0);
        QCOMPARE(c.top, 50.0);
    }

    void staggeredLayout_data()
    {
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("mainSpacing");
        QTest::addColumn<QList<StaggeredCell>>("cells");
        QTest::addColumn<QList<QRectF>>("rects");
        QTest::addColumn<double>("height");
        using Cells = QList<StaggeredCell>;
        using Rects = QList<QRectF>;
        // A cell is 200 / 2 = 100 wide and one row is as high as that. The third tile finds both
        // columns at 100 and goes to the left one.
        QTest::newRow("three 1x1 in two columns")
            << 2 << 200.0 << 0.0 << Cells { { 1, 1 }, { 1, 1 }, { 1, 1 } }
            << Rects { { 0, 0, 100, 100 }, { 100, 0, 100, 100 }, { 0, 100, 100, 100 } } << 200.0;
        // A span of 5 is cut to the two columns there are, which gives the full width and still
        // one row.
        QTest::newRow("span beyond the grid") << 2 << 200.0 << 0.0 << Cells { { 5, 1 } } << Rects { { 0, 0, 200, 100 } } << 100.0;
        // The spacing is taken out of the rows and not added to them: 2 × 100 - 8 = 192.
        QTest::newRow("2 rows, stride 100, spacing 8")
            << 1 << 100.0 << 8.0 << Cells { { 1, 2 } } << Rects { { 0, 0, 100, 192 } } << 192.0;
        QTest::newRow("preview: tall left, two right")
            << 2 << 72.0 << 0.0 << Cells { { 1, 2 }, { 1, 1 }, { 1, 1 } }
            << Rects { { 0, 0, 36, 72 }, { 36, 0, 36, 36 }, { 36, 36, 36, 36 } } << 72.0;
        // The spacing after the last row is taken off the total even when there are no rows, so 0
        // - 8 gives -8. Callers have to be ready for a negative height.
        QTest::newRow("empty grid asks for a negative height") << 2 << 200.0 << 8.0 << Cells {} << Rects {} << -8.0;
        // Without a row count the tile is as high as its content asks. The height of 37 comes from
        // the callback that the test hands to the layout.
        QTest::newRow("fitting tile") << 2 << 200.0 << 0.0 << Cells { { 1, std::nullopt } } << Rects { { 0, 0, 100, 37 } }
                                      << 37.0;
    }
    void staggeredLayout()
    {
        QFETCH(int, columns);
        QFETCH(double, width);
        QFETCH(double, mainSpacing);
        QFETCH(QList<StaggeredCell>, cells);
        QFETCH(QList<QRectF>, rects);
        QFETCH(double, height);
        // The callback stands for the measuring of a tile and answers 37 at any width. It matters
        // just for cells without a row count, and the cross spacing is zero in all the rows.
        const auto result = layoutStaggered(width, columns, mainSpacing, 0, cells, [](int, double) { return 37.0; });
        QCOMPARE(result.rects, rects);
        QCOMPARE(result.requested.height(), height);
        QCOMPARE(StaggeredCell {}.toString(), u"crossAxisCellCount=1; mainAxisCellCount=null;"_s);
    }

    void staggeredGridMarksDirtyOnlyOnChange()
    {
        StaggeredGrid grid(2, 8, 8);
        auto *tile = new QWidget;
        grid.addTile(tile, 1, 1);
        // Adding a tile may mark the grid any number of times, so the test counts from here and
        // compares differences.
        const int dirty = grid.dirtyCount();
        // Cells and spacing are set to what they are already, which must not cost a new layout.
        grid.setTileCells(tile, { 1, 1 });
        grid.setMainAxisSpacing(8);
        QCOMPARE(grid.dirtyCount(), dirty);
        grid.setTileCells(tile, { 2, 1 });
        QCOMPARE(grid.dirtyCount(), dirty + 1);
        // A NaN is unequal to itself, so both calls count. Together with the change of cells above
        // that makes three since the count was taken.
        grid.setMainAxisSpacing(qQNaN());
        grid.setMainAxisSpacing(qQNaN()); // NaN always counts as a change
        QCOMPARE(grid.dirtyCount(), dirty + 3);
        StaggeredGrid empty(2, 8, 0);
        empty.resize(200, 0);
        empty.show();
        // With no tiles the grid asks for a negative height, as in the layout rows above, and
        // reports this as an overflow although there is nothing to draw.
        QVERIFY(empty.hasOverflow());
    }

    void cardColours_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("selected");
        QTest::addColumn<bool>("active");
        QTest::addColumn<QColor>("fill");
        QTest::addColumn<QColor>("foreground");
        QTest::addColumn<QColor>("border"); // invalid: none
        // A fixed scheme, used here and in the body, so the colours do not depend on what other
        // tests did to the shared theme.
        const KitPalette p = KitPalette::fixedLight();
        const int plain = int(CommonCardType::plain), filled = int(CommonCardType::filled);
        QTest::newRow("plain selected") << plain << true << false << p.secondaryContainer << p.onSecondaryContainer << p.primary;
        QTest::newRow("plain") << plain << false << false << p.surfaceContainerLow << p.onSurfaceVariant
                               << p.surfaceContainerHighest;
        // Hovering a plain card changes its border alone, to the primary colour at 60 % (153 of
        // 255). The fill is that of the row above.
        QTest::newRow("plain hovered") << plain << false << true << p.surfaceContainerLow << p.onSurfaceVariant
                                       << withAlpha(p.primary, 153);
        // Selected and hovered together keep the selected fill; the border goes from full primary
        // to 80 % (204 of 255).
        QTest::newRow("plain selected hovered")
            << plain << true << true << p.secondaryContainer << p.onSecondaryContainer << withAlpha(p.primary, 204);
        QTest::newRow("filled selected") << filled << true << false << withAlpha(p.secondaryContainer, 204)
                                         << p.onSecondaryContainer << QColor();
        // A filled card has no border in either state, so hovering has to show in the fill
        // instead.
        QTest::newRow("filled hovered") << filled << false << true << p.surfaceContainerHigh << p.onSurfaceVariant << QColor();
    }
    void cardColours()
    {
        QFETCH(int, type);
        QFETCH(bool, selected);
        QFETCH(bool, active);
        QFETCH(QColor, fill);
        QFETCH(QColor, foreground);
        QFETCH(QColor, border);
        const CardColors c = cardColors(KitPalette::fixedLight(), CommonCardType(type), selected, active);
        QCOMPARE(c.fill, fill);
        QCOMPARE(c.foreground, foreground);
        // The border is an optional in the result and an invalid colour in the table. Both must
        // say the same before the value is read.
        QCOMPARE(c.border.has_value(), border.isValid());
        if (border.isValid())
            QCOMPARE(*c.border, border);
    }

    void infoHeaderPadding()
    {
        const QMarginsF plain = InfoHeader::effectivePadding(false, std::nullopt);
        const QMarginsF withActions = InfoHeader::effectivePadding(true, std::nullopt);
        // A header with actions has 8 less above and 8 less below. The plain one therefore has 16
        // at the top, given the 8 checked further down.
        QCOMPARE(plain.top() - withActions.top(), 8.0);
        QCOMPARE(plain.bottom() - withActions.bottom(), 8.0);
        KitTheme::instance().setTextScale(1.4); // never grows
        QCOMPARE(InfoHeader::effectivePadding(true, std::nullopt).top(), 8.0);
    }

    // A header of an open page follows a change of scheme (its label and icon
    // kept the light scheme's grey in dark mode).
    void infoHeaderFollowsTheScheme()
    {
        const KitPalette before = KitTheme::instance().palette();
        // cleanup() puts back the text scale but not the palette, so the guard does it, also when
        // a check returns early. It holds a copy, since the theme's own palette is replaced in
        // between.
        const auto restore = qScopeGuard([before] { KitTheme::instance().setPalette(before); });
        KitTheme::instance().setPalette(KitPalette::fixedLight());
        InfoHeader header(Info { QStringLiteral("Theme mode"), 0xE3A9 }, {});
        // The header was built under the light scheme and is not touched again, so any new colour
        // has to come from its following the theme.
        KitTheme::instance().setPalette(KitPalette::fixedDark());
        const QColor dark = KitPalette::fixedDark().onSurfaceVariant;
        // Makes sure that the two schemes differ here; otherwise the checks below would pass even
        // if nothing followed.
        QVERIFY(dark != KitPalette::fixedLight().onSurfaceVariant);
        auto *label = header.findChild<TooltipText *>();
        QVERIFY(label);
        QCOMPARE(label->color(), dark);
        auto *icon = header.findChild<QLabel *>();
        QVERIFY(icon);
        QCOMPARE(icon->palette().color(QPalette::WindowText), dark);
    }

    void pickerHitTest_data()
    {
        QTest::addColumn<QPointF>("offset");
        QTest::addColumn<int>("where");
        QTest::addColumn<double>("saturation");
        QTest::addColumn<double>("value");
        QTest::addColumn<double>("hue");
        // 250 × 250: ring from a = 105 to 125, square half side h = 48.5.
        QTest::newRow("centre") << QPointF(0, 0) << int(PickerHit::Where::square) << 0.5 << 0.5 << 0.0;
        QTest::newRow("110 right: ring at hue 0") << QPointF(110, 0) << int(PickerHit::Where::ring) << 0.0 << 0.0 << 0.0;
        // Between the two shapes: past the square's 48.5 and short of the ring's inner radius of
        // 105.
        QTest::newRow("100 right: neither") << QPointF(100, 0) << int(PickerHit::Where::none) << 0.0 << 0.0 << 0.0;
        // The square's right edge does not belong to it, so an offset of exactly 48.5 hits
        // nothing.
        QTest::newRow("dx = h is outside the square") << QPointF(48.5, 0) << int(PickerHit::Where::none) << 0.0 << 0.0 << 0.0;
        // y grows downwards, so the hue runs clockwise from the right: 90 is below the centre and
        // 270 above it.
        QTest::newRow("below: hue 90") << QPointF(0, 115) << int(PickerHit::Where::ring) << 0.0 << 0.0 << 90.0;
        QTest::newRow("above: hue 270") << QPointF(0, -115) << int(PickerHit::Where::ring) << 0.0 << 0.0 << 270.0;
        // The square is 97 wide, so saturation is (-48 + 48.5) / 97 = 0.0051546. Value is counted
        // from the bottom and gives 1 - 0.0051546 = 0.9948454.
        QTest::newRow("square top-left") << QPointF(-48, -48) << int(PickerHit::Where::square) << 0.0051546 << 0.9948454 << 0.0;
    }
    void pickerHitTest()
    {
        QFETCH(QPointF, offset);
        QFETCH(int, where);
        QFETCH(double, saturation);
        QFETCH(double, value);
        QFETCH(double, hue);
        // The table holds offsets from the centre; adding the centre of the 250 × 250 area turns
        // them into positions.
        const PickerHit hit = tv::widgets::pickerHitTest(QSizeF(250, 250), QPointF(125, 125) + offset);
        QCOMPARE(int(hit.where), where);
        // The table gives saturation and value to seven decimals, hence a wider tolerance than for
        // the hue.
        QVERIFY(near(hit.saturation, saturation, 1e-5));
        QVERIFY(near(hit.value, value, 1e-5));
        QVERIFY(near(hit.hue, hue, 1e-9));
    }

    void paletteLabelIsUpperCaseRgb()
    {
        QCOMPARE(paletteLabel(QColor(0x12, 0xAB, 0x0F)), u"#12AB0F"_s);
        // The alpha is left out of the label, so fully transparent black reads like opaque black.
        QCOMPARE(paletteLabel(QColor::fromRgba(0x00000000)), u"#000000"_s);
    }

    void pickerPainterGeometry()
    {
        const PickerGeometry g = PickerGeometry::of(QSizeF(250, 250));
        // Saturation grows to the right and value upwards: no saturation at full value is the top
        // left corner, the opposite is the bottom right. The hit test reads positions the same
        // way, so a thumb sits where it was dropped.
        QCOMPARE(g.saturationValuePoint(0, 1), g.center - QPointF(g.squareHalf, g.squareHalf));
        QCOMPARE(g.saturationValuePoint(1, 0), g.center + QPointF(g.squareHalf, g.squareHalf));
        QVERIFY(near(g.huePoint(0).x(), g.center.x() + g.ringRadius));
        // Hue 90 is drawn below the centre, as the hit test expects it.
        QVERIFY(near(g.huePoint(90).y(), g.center.y() + g.ringRadius));
        // A non-square area uses the shorter side and stays centred.
        const PickerGeometry wide = PickerGeometry::of(QSizeF(400, 250));
        QCOMPARE(wide.ringRadius, g.ringRadius);
        QCOMPARE(wide.center, QPointF(200, 125));
        // The ring has nothing to compare, so a new painter for it asks for no repaint. The thumb
        // asks for one when its hue moves.
        QVERIFY(!HueRingPainter {}.shouldRepaint(HueRingPainter {}));
        QVERIFY((HueThumbPainter { 10 }.shouldRepaint(HueThumbPainter { 20 })));
        const SaturationValueThumbPainter thumb { 0.1, 0.2 };
        QVERIFY(!thumb.shouldRepaint(thumb));
    }

    void starFitsItsBox()
    {
        const QRectF box(0, 0, 200, 100);
        // Both ends of the squash range. The half pixel of tolerance below leaves room for
        // rounding in the path's curves.
        for (const double squash : { 0.0, 1.0 }) {
            StarShape shape;
            shape.squash = squash;
            const QRectF bounds = starPath(box, shape).boundingRect();
            QVERIFY(box.adjusted(-0.5, -0.5, 0.5, 0.5).contains(bounds));
        }
        StarShape regular;
        regular.squash = 0;
        // Without squash the star keeps its proportions: in a box of 200 × 100 it is limited by
        // the height and may not spread over the full width.
        QVERIFY(starPath(box, regular).boundingRect().width() <= 100.5);
    }

    void containerSchedules_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<bool>("flipped");
        QTest::addColumn<double>("opacity");
        // Opening, the page is still invisible at 0.1 and opaque at 0.5; 0.3 lies halfway and
        // gives 0.5.
        QTest::newRow("opening 0.1") << 0.1 << false << 0.0;
        QTest::newRow("opening 0.3") << 0.3 << false << 0.5;
        QTest::newRow("opening 0.5") << 0.5 << false << 1.0;
        // Closing runs t from 1 down to 0, so these rows are read in this order: still opaque at
        // 0.9, half at 0.7 and gone at 0.5, before the container has finished shrinking.
        QTest::newRow("closing 0.9") << 0.9 << true << 1.0;
        QTest::newRow("closing 0.7") << 0.7 << true << 0.5;
        QTest::newRow("closing 0.5") << 0.5 << true << 0.0;
    }
    void containerSchedules()
    {
        QFETCH(double, t);
        QFETCH(bool, flipped);
        QFETCH(double, opacity);
        QVERIFY(near(containerPageOpacity(t, flipped), opacity));
    }

    void emojiSpans()
    {
        using Spans = QList<EmojiSpan>;
        // The spaces stay with the plain text, so joining the spans gives back the input exactly.
        QCOMPARE(tv::widgets::emojiSpans(u"hello 😀 world"_s),
                 (Spans { { u"hello "_s, false }, { u"😀"_s, true }, { u" world"_s, false } }));
        QCOMPARE(tv::widgets::emojiSpans(u"plain"_s), (Spans { { u"plain"_s, false } }));
        // An empty text gives no span at all, not one empty span.
        QVERIFY(tv::widgets::emojiSpans(QString()).isEmpty());
        // A flag (two regional indicators) and a family ZWJ sequence are one emoji each.
        QCOMPARE(tv::widgets::emojiSpans(u"🇨🇳"_s), (Spans { { u"🇨🇳"_s, true } }));
        // The joiners between the three people keep them together. Splitting at each code point
        // would draw three separate faces.
        QCOMPARE(tv::widgets::emojiSpans(u"👨‍👩‍👧"_s), (Spans { { u"👨‍👩‍👧"_s, true } }));
        // A keycap starts with an ordinary digit and becomes an emoji through the characters after
        // it, so the digit cannot be judged by itself. The x that follows is plain again.
        QCOMPARE(tv::widgets::emojiSpans(u"1️⃣x"_s), (Spans { { u"1️⃣"_s, true }, { u"x"_s, false } }));
    }

    void emptySvgRecolour()
    {
        const KitPalette p = KitPalette::fixedLight();
        // Four placeholders in upper case and one in lower case, so that the replacement is seen
        // to respect case.
        const QString svg = u"<svg fill=\"#6750A4\" stroke=\"#E8DEF8\" a=\"#FDF7FF\" b=\"#C4C7C5\" c=\"#6750a4\"/>"_s;
        const QString out = recolorEmptySvg(svg, p);
        QVERIFY(out.contains(p.primary.name()));
        QVERIFY(out.contains(p.secondaryContainer.name()));
        QVERIFY(out.contains(p.surface.name()));
        QVERIFY(out.contains(p.outlineVariant.name()));
        QVERIFY(out.contains(u"#6750a4"_s)); // lower-case placeholders stay
        // QColor::name() writes lower case, and the light primary equals the placeholder's colour.
        // The attribute c alone would therefore satisfy the first check above; the missing
        // upper-case form below is what proves the replacement.
        QCOMPARE(p.primary.name(), u"#6750a4"_s);
        QVERIFY(!out.contains(u"#6750A4"_s));
    }

    // Every illustration asset draws (through the toolkit's SVG image plugin)
    // in the theme's colours; a missing asset shows the error glyph.
    void emptyIllustrationsDraw()
    {
        using tv::widgets::EmptyIllustration;
        for (const EmptyIllustration which : { EmptyIllustration::logs, EmptyIllustration::proxies,
                                               EmptyIllustration::data, EmptyIllustration::scripts,
                                               EmptyIllustration::rules }) {
            tv::widgets::EmptyImage image(tv::widgets::emptyAssetPath(which));
            QVERIFY2(!image.failed(), qPrintable(tv::widgets::emptyAssetPath(which)));
            // Grabbed without showing the widget, so the drawing must not depend on a visible
            // window.
            const QImage shot = image.grab().toImage();
            int drawn = 0;
            // Every fourth pixel each way is enough. A pixel counts when it is not transparent and
            // differs from the top left corner, so a blank or evenly filled image counts none.
            for (int y = 0; y < shot.height(); y += 4) {
                for (int x = 0; x < shot.width(); x += 4)
                    drawn += qAlpha(shot.pixel(x, y)) > 0 && shot.pixel(x, y) != shot.pixel(0, 0);
            }
            QVERIFY2(drawn > 100, qPrintable(tv::widgets::emptyAssetPath(which)));
        }
        tv::widgets::EmptyImage missing(u"assets/images/empty/none.svg"_s);
        QVERIFY(missing.failed());
    }

    void switcherFrames_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<double>("t");
        QTest::addColumn<double>("scale");
        QTest::addColumn<double>("opacity");
        QTest::addColumn<double>("turns");
        const int icon = int(ScaleSwitcher::Kind::scaleFade), row = int(ScaleSwitcher::Kind::rowScale);
        // For the icon all three values run straight with t: scale is t, opacity 0.6 + 0.4 t,
        // turns 0.8 + 0.2 t. Halfway that gives 0.5, 0.8 and 0.9.
        QTest::newRow("icon gone") << icon << 0.0 << 0.0 << 0.6 << 0.8;
        QTest::newRow("icon half") << icon << 0.5 << 0.5 << 0.8 << 0.9;
        QTest::newRow("icon in place") << icon << 1.0 << 1.0 << 1.0 << 1.0;
        // The row switcher starts at 0.4 of its size and invisible, and does not turn.
        QTest::newRow("row gone") << row << 0.0 << 0.4 << 0.0 << 0.0;
        QTest::newRow("row in place") << row << 1.0 << 1.0 << 1.0 << 0.0;
    }

    void switcherFrames()
    {
        QFETCH(int, kind);
        QFETCH(double, t);
        QFETCH(double, scale);
        QFETCH(double, opacity);
        QFETCH(double, turns);
        const auto f = ScaleSwitcher::frameAt(ScaleSwitcher::Kind(kind), t);
        QCOMPARE(f.scale, scale);
        QCOMPARE(f.opacity, opacity);
        QCOMPARE(f.turns, turns);
    }

    void switcherCurvesOvershootAndDip()
    {
        using K = ScaleSwitcher::Kind;
        // The icon switcher comes in past full size and leaves with a dip below zero;
        // the row switcher the other way round.
        double maxIn = 0, minOutIcon = 1, maxOutRow = 0;
        // The extremes lie somewhere inside the run, not at its ends, so the curves are sampled at
        // 101 points and the largest or smallest value is kept.
        for (int i = 0; i <= 100; ++i) {
            const double v = i / 100.0;
            maxIn = std::max(maxIn, ScaleSwitcher::curved(K::scaleFade, true, v));
            minOutIcon = std::min(minOutIcon, ScaleSwitcher::curved(K::scaleFade, false, v));
            maxOutRow = std::max(maxOutRow, ScaleSwitcher::curved(K::rowScale, false, v));
        }
        QVERIFY(maxIn > 1.0);
        QVERIFY(minOutIcon < 0.0);
        QVERIFY(maxOutRow > 1.0);
        // The row switcher has to land exactly on full size, as anything else would leave it
        // scaled at rest.
        QCOMPARE(ScaleSwitcher::curved(K::rowScale, true, 1.0), 1.0);
    }

    void switcherKeepsOutgoingUntilItsEnd()
    {
        ScaleFadeSwitcher box(new QLabel(u"a"_s));
        box.resize(100, 40);
        box.show();
        // The box deletes the child it has replaced, so the test watches it through a QPointer.
        QPointer<QWidget> first = box.child();
        // Setting the current child again must be recognised; otherwise the widget would be
        // treated as its own outgoing child.
        box.setChild(box.child()); // the same child: nothing runs
        QVERIFY(!box.isAnimating());
        auto *second = new QLabel(u"b"_s);
        box.setChild(second);
        QVERIFY(box.isAnimating());
        QVERIFY(first);               // still there while it leaves
        QVERIFY(!second->isVisible()); // drawn from a snapshot while it comes in
        const QImage during = box.grab().toImage();
        QVERIFY(!during.isNull());
        QTRY_VERIFY(!box.isAnimating());
        // Waited for apart from the animation, since the old child may be deleted a turn after the
        // animation has ended.
        QTRY_VERIFY(!first);
        QVERIFY(second->isVisible());
        QCOMPARE(box.child(), second);
        // A child replaced while it is still coming in leaves from there.
        auto *third = new QLabel(u"c"_s);
        auto *fourth = new QLabel(u"d"_s);
        box.setChild(third);
        // `third` is replaced before its entrance has run, so two children are on their way out or
        // in at once. The single label left at the end shows that none of the replaced ones stays
        // behind.
        box.setChild(fourth);
        QTRY_VERIFY(!box.isAnimating());
        QVERIFY(fourth->isVisible());
        QCOMPARE(box.findChildren<QLabel *>().size(), 1);
    }

    void scrollbarThumb_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("pageStep");
        QTest::addColumn<int>("value");
        QTest::addColumn<QRect>("thumb");
        // With a range of zero there is no thumb, which is told by a null rectangle.
        QTest::newRow("nothing to scroll") << 400 << 0 << 400 << 0 << QRect();
        // The thumb takes the page's share of the content: 400 × 400 / (400 + 400) = 200. At the
        // maximum it starts at 200 and ends with the track.
        QTest::newRow("half visible, top") << 400 << 400 << 400 << 0 << QRect(0, 0, 6, 200);
        QTest::newRow("half visible, bottom") << 400 << 400 << 400 << 400 << QRect(0, 200, 6, 200);
        // The true share would be under 2 pixels, so the length is held at 24. The free way is
        // then 400 - 24 = 376, and half of the range puts the thumb at 188.
        QTest::newRow("long content keeps a grabbable thumb") << 400 << 100000 << 400 << 50000 << QRect(0, 188, 6, 24);
    }

    void scrollbarThumb()
    {
        QFETCH(int, length);
        QFETCH(int, maximum);
        QFETCH(int, pageStep);
        QFETCH(int, value);
        QFETCH(QRect, thumb);
        QCOMPARE(AppScrollbar::thumbRect(Qt::Vertical, length, 0, maximum, pageStep, value), thumb);
    }

    void scrollbarDragsAndPages()
    {
        QWidget host;
        auto *bar = new AppScrollbar(Qt::Vertical, &host);
        bar->setRange(0, 400);
        bar->setPageStep(400);
        bar->setGeometry(0, 0, 6, 400);
        host.resize(6, 400);
        host.show();
        // With value 0 the thumb covers 0 to 200, so 300 is on the track. The press moves on by
        // one page of 400, which is the whole range.
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(3, 300)); // the track below the thumb
        QCOMPARE(bar->value(), 400);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(3, 300));
        QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(3, 210)); // on the thumb
        // The thumb is now at 200 to 400 and is held 10 below its top. It has 200 pixels of way
        // for 400 steps, so 100 pixels up take off 200, leaving 200.
        QTest::mouseMove(bar, QPoint(3, 110));
        QCOMPARE(bar->value(), 200);
        QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(3, 110));
    }

    // Schemes computed ahead on a worker land in the kit's cache (each seed
    // once), and are dropped when the factory changed meanwhile.
    void schemePrefetch()
    {
        KitTheme &kit = KitTheme::instance();
        // Written by the factory on the worker and read here, hence atomic.
        std::atomic<int> calls { 0 };
        std::atomic<bool> onGuiThread { false };
        QThread *gui = QThread::currentThread();
        // The lambda refers to locals of this test, so the factory is replaced before they go out
        // of scope. It must not stay installed in the shared theme.
        kit.setSchemeFactory([&](const QColor &seed, bool dark) {
            ++calls;
            if (QThread::currentThread() == gui)
                onGuiThread = true;
            KitPalette p;
            p.dark = dark;
            p.primary = seed;
            return p;
        });
        // The third seed repeats the first, which is why two calls are expected and not three.
        const QList<QColor> seeds { QColor(0xFF112233u), QColor(0xFF445566u), QColor(0xFF112233u) };
        bool done = false;
        prefetchSchemes(seeds, true, [&] { done = true; });
        // The results may not show up before the callback has run: either the scheme is still
        // missing or done is already set.
        QVERIFY(!hasPrefetchedScheme(seeds[0], true) || done);
        QTRY_VERIFY(done);
        QVERIFY(hasPrefetchedScheme(seeds[0], true) && hasPrefetchedScheme(seeds[1], true));
        // Light and dark are kept apart, so the same seed computed for dark does not count for
        // light.
        QVERIFY(!hasPrefetchedScheme(seeds[0], false));
        QCOMPARE(calls.load(), 2);
        // Checked before schemeFor() is used below, since that may call the factory on this
        // thread.
        QVERIFY(!onGuiThread);
        QCOMPARE(kit.schemeFor(seeds[1], true).primary, seeds[1]);
        QCOMPARE(kit.schemeFor(seeds[1], true).primary, seeds[1]);
        QCOMPARE(calls.load(), 2); // served from what was computed ahead, then from the cache

        // A new factory (a new variant) while the worker runs: its results go.
        QSemaphore started, release;
        // This factory holds the worker still: it reports that it has started and then waits for
        // leave to go on. The change of factory thus falls in the middle of the computation each
        // time, without relying on timing.
        kit.setSchemeFactory([&](const QColor &, bool) {
            started.release();
            release.acquire();
            return KitPalette {};
        });
        done = false;
        prefetchSchemes({ QColor(0xFF778899u) }, false, [&] { done = true; });
        // Waits at most five seconds, so a worker that never starts fails the test instead of
        // hanging it.
        QVERIFY(started.tryAcquire(1, 5000));
        // Must come before the release: in the other order the worker could finish first, and its
        // result would rightly be kept.
        kit.setSchemeFactory({});
        release.release();
        // The callback runs even when the results are thrown away, so a caller waiting for it is
        // not left hanging. It also means that the worker no longer uses the two semaphores.
        QTRY_VERIFY(done);
        QVERIFY(!hasPrefetchedScheme(QColor(0xFF778899u), false));
    }

    // The load body runs the page's loader at its first show only, again from
    // the error view's Retry; an error view goes with the next state, and a
    // body without an empty view shows its content for "empty".
    void loadBodyLoadsOnFirstShowAndRetries()
    {
        tv::l10n::AppLocalizations::load(tv::l10n::Locale { u"en"_s, std::nullopt, std::nullopt });
        auto *content = new QLabel(u"content"_s);
        auto *empty = makeEmptyView(0, u"nothing"_s);
        LoadBody body(content, empty);
        int loads = 0;
        body.setLoader([&] { ++loads; });
        QCOMPARE(body.state(), LoadBody::State::loading);
        // Setting the loader does not start it, so a page built ahead and never opened loads
        // nothing.
        QCOMPARE(loads, 0);
        body.show();
        QCOMPARE(loads, 1);
        body.hide();
        // Coming back to a page must not load it again.
        body.show();
        QCOMPARE(loads, 1);

        body.showError(u"it failed"_s);
        QCOMPARE(body.state(), LoadBody::State::error);
        QCOMPARE(body.errorText(), u"it failed"_s);
        QCOMPARE(body.findChild<QLabel *>(u"errorText"_s)->text(), u"it failed"_s);
        body.showError(u"again"_s); // one error view at a time
        // Checked right after the second error: the first error view has to leave the object tree
        // at once, or two buttons would be found.
        QCOMPARE(body.findChildren<QAbstractButton *>(u"retryButton"_s).size(), 1);
        // Retry does not pass through a show, so it has to call the loader even though the first
        // load is used up.
        body.findChild<QAbstractButton *>(u"retryButton"_s)->click();
        QCOMPARE(loads, 2);

        body.showEmpty();
        QCOMPARE(body.state(), LoadBody::State::empty);
        // The text goes together with the view; otherwise errorText() would report a failure that
        // no longer holds.
        QVERIFY(body.errorText().isEmpty());
        QVERIFY(!body.findChild<QAbstractButton *>(u"retryButton"_s));
        QVERIFY(empty->isVisible() && !content->isVisible());
        body.showContent();
        QVERIFY(content->isVisible());

        LoadBody bare(new QLabel(u"list"_s));
        bare.show();
        bare.showEmpty();
        // The state itself becomes content, not just what is visible, so a caller asking for it
        // does not see empty on such a body.
        QCOMPARE(bare.state(), LoadBody::State::content);
    }

    // The spinner turns only while shown.
    void spinnerTurnsWhileShown()
    {
        QWidget host;
        auto *spinner = new Spinner(20, {}, 0, &host);
        // Made but not shown yet, as its parent is hidden: an animation started in the constructor
        // would run for nothing.
        QVERIFY(!spinner->isTurning());
        // Showing the parent is enough, since the spinner becomes visible with it.
        host.show();
        QVERIFY(spinner->isTurning());
        spinner->hide();
        QVERIFY(!spinner->isTurning());
        QCOMPARE(spinner->size(), QSize(20, 20));
    }

    // Emptying a layout takes its widgets out at once (a search no longer
    // finds them), nested layouts too; they are deleted on the next turn.
    void clearLayoutTakesWidgetsOut()
    {
        QWidget page;
        auto *column = new QVBoxLayout(&page);
        auto *first = new QLabel(u"a"_s);
        column->addWidget(first);
        auto *row = new QHBoxLayout;
        auto *nested = new QLabel(u"b"_s);
        row->addWidget(nested);
        // The inner layout is an item of the column and not a widget, so emptying has to go down
        // into it to reach "b".
        column->addLayout(row);
        QPointer<QLabel> a(first), b(nested);
        clearLayout(column);
        QCOMPARE(column->count(), 0);
        QVERIFY(page.findChildren<QLabel *>().isEmpty());
        // Both labels still exist although the page has lost them. A handler that runs inside one
        // of them can therefore empty the layout it belongs to and return normally.
        QVERIFY(a && b);
        // Deferred deletions wait for the event loop, which does not run inside this test, so they
        // are sent by hand.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!a && !b);
    }
};

QTEST_MAIN(TestWidgetLogic)
#include "tst_widget_logic.moc"
