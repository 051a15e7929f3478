// The colour-scheme engine against reference schemes (fixtures/colorschemes.json,
// made by tools/color-fixture), the pure-black rule, darkening, and the
// scheme providers' choice of seed.

#include "state/Providers.h"
#include "widgets/ColorScheme.h"
#include "widgets/ColorSchemeHct.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTest>

using namespace tv;
using namespace tv::widgets;
using config::SchemeVariant;
using state::Brightness;

// The expected column of matchesReference is a whole list of colours, and QTest stores and fetches
// its columns by meta type.
Q_DECLARE_METATYPE(QList<QRgb>)

namespace {

// Reads the fixture's hexadecimal text. A missing or non-string entry becomes an empty string,
// which fails to parse, so it ends the program through qFatal instead of entering a row as colour
// 0.
QRgb parseArgb(const QJsonValue &value)
{
    bool ok = false;
    const QRgb argb = value.toString().toUInt(&ok, 16);
    if (!ok)
        qFatal("bad colour in the fixture: %s", qPrintable(value.toString()));
    return argb;
}

// Eight upper-case digits padded with zeros, so the alpha pair stays visible: 0x00CC0000 gives
// "00CC0000". Comparing these strings makes a failed QCOMPARE print readable colours instead of
// decimal numbers.
QString hex(QRgb argb)
{
    return QStringLiteral("%1").arg(argb, 8, 16, QLatin1Char('0')).toUpper();
}

// A scheme in which each role has its own opaque colour, so a palette entry taken from the wrong
// role shows. Role 0 is 0xFF010203 and role 1 is 0xFF020406; the products stay within the low 24
// bits, and so distinct, for up to 254 roles.
ColorScheme schemeOf(Brightness brightness)
{
    ColorScheme s;
    s.brightness = brightness;
    for (size_t i = 0; i < colorRoleCount; ++i)
        s.setArgb(ColorRole(i), 0xFF000000 | QRgb(0x010203 * (i + 1)));
    return s;
}

} // namespace

// QTest runs the private slots in turn and feeds each one from the slot of the same name ending in
// _data. A scheme computed ahead belongs to no container and outlives a test, so the tests that
// call prefetchColorScheme also check that it was taken, which leaves nothing waiting for the next
// one.
class TestColorScheme : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void matchesReference_data();
    void matchesReference();
    void darkenColor_data();
    void darkenColor();
    void pureBlack();
    void seedChoice_data();
    void seedChoice();
    void followsThemeSettings();
    void familyMembersShared();
    void appSchemeAppliesPureBlackToDarkOnly();
    void schemeAheadServesOnlyItsKey();
    void qtPalette();
};

// Every role of every reference scheme, exactly (ARGB). The reference covers
// fourteen seeds (the seven default theme colours, black, white, primaries and
// a disliked dark yellow) x nine variants x light/dark at contrast 0, and three
// seeds at contrast -1, -0.5, 0.5 and 1.
void TestColorScheme::matchesReference_data()
{
    QFile file(QStringLiteral(TV_TEST_DATA_DIR "/fixtures/colorschemes.json"));
    QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
    const QJsonObject root = QJsonDocument::fromJson(file.readAll()).object();
    const QJsonArray roles = root.value(QLatin1String("roles")).toArray();
    // Colours are matched to roles by position alone, so the fixture must list the same roles in
    // the same order as ColorRole. Broken JSON gives an empty object and stops here too, with 0
    // roles.
    QCOMPARE(qsizetype(roles.size()), qsizetype(colorRoleCount));
    for (size_t i = 0; i < colorRoleCount; ++i)
        QCOMPARE(roles.at(qsizetype(i)).toString(), QString::fromLatin1(colorRoleName(ColorRole(i))));

    QTest::addColumn<QRgb>("seed");
    QTest::addColumn<SchemeVariant>("variant");
    QTest::addColumn<bool>("dark");
    QTest::addColumn<double>("contrast");
    QTest::addColumn<QList<QRgb>>("expected");
    const QJsonArray schemes = root.value(QLatin1String("schemes")).toArray();
    // A floor of 216 rows, so that a fixture cut short cannot pass by testing little or nothing.
    QVERIFY(schemes.size() >= 12 * 9 * 2);
    for (const QJsonValue &entry : schemes) {
        const QJsonObject o = entry.toObject();
        const QString variantName = o.value(QLatin1String("variant")).toString();
        // The conversion gives an empty optional for an unknown name; the check below must come
        // before *variant is read for the row.
        const auto variant = enumTryFromStored<SchemeVariant>(variantName.toStdString());
        QVERIFY2(variant, qPrintable(variantName));
        QList<QRgb> expected;
        for (const QJsonValue &c : o.value(QLatin1String("colors")).toArray())
            expected.append(parseArgb(c));
        const bool dark = o.value(QLatin1String("dark")).toBool();
        const double contrast = o.value(QLatin1String("contrast")).toDouble();
        // The three strings go in with one arg() call, so a percent sign within one of them is not
        // taken for a place marker; the contrast then fills %4.
        const QString name = QStringLiteral("%1 %2 %3 %4")
                                 .arg(o.value(QLatin1String("seed")).toString(), variantName,
                                      dark ? QStringLiteral("dark") : QStringLiteral("light"))
                                 .arg(contrast);
        // The values must follow the order and the exact types of the addColumn calls above.
        QTest::newRow(qPrintable(name)) << parseArgb(o.value(QLatin1String("seed"))) << *variant << dark << contrast << expected;
    }
}

// Collects each role that differs and fails once at the end, so one run shows the whole extent of
// a deviation and not just its first role. The expected list is indexed by role, so it needs one
// colour for each.
void TestColorScheme::matchesReference()
{
    QFETCH(QRgb, seed);
    QFETCH(SchemeVariant, variant);
    QFETCH(bool, dark);
    QFETCH(double, contrast);
    QFETCH(QList<QRgb>, expected);
    const ColorScheme scheme = generateColorScheme(seed, dark ? Brightness::dark : Brightness::light, variant, contrast);
    QCOMPARE(scheme.brightness, dark ? Brightness::dark : Brightness::light);
    QStringList wrong;
    for (size_t i = 0; i < colorRoleCount; ++i) {
        const QRgb got = scheme.argb(ColorRole(i));
        if (got != expected.at(qsizetype(i)))
            wrong << QStringLiteral("%1 %2 (expected %3)")
                         .arg(QString::fromLatin1(colorRoleName(ColorRole(i))), hex(got), hex(expected.at(qsizetype(i))));
    }
    QVERIFY2(wrong.isEmpty(), qPrintable(wrong.join(QStringLiteral(", "))));
}

void TestColorScheme::darkenColor_data()
{
    QTest::addColumn<QRgb>("color");
    QTest::addColumn<double>("percent");
    QTest::addColumn<QRgb>("expected");
    QTest::newRow("0 percent: unchanged") << QRgb(0xFF1976D2) << 0.0 << QRgb(0xFF1976D2);
    // The amount is in percent, not a fraction: 0.5 means half a percent, and the colour comes
    // back as it was, alpha included.
    QTest::newRow("0.5 percent: unchanged") << QRgb(0x801976D2) << 0.5 << QRgb(0x801976D2);
    // Above 100 the alpha is lost as well: 0x80 goes in and 0xFF comes out, unlike the "opacity
    // kept" row, where 0x80 stays.
    QTest::newRow("101 percent: opaque black") << QRgb(0x80FFFFFF) << 101.0 << QRgb(0xFF000000);
    // Red: H 0, S 1, L 0.5 -> L 0.4 gives 0.8 * 255 = 204.
    QTest::newRow("red by 10") << QRgb(0xFFFF0000) << 10.0 << QRgb(0xFFCC0000);
    QTest::newRow("opacity kept") << QRgb(0x80FF0000) << 10.0 << QRgb(0x80CC0000);
    // Lightness 0.03 (grey 8 of 255 is 0.031) lowered by 0.05 clamps to 0.
    QTest::newRow("lightness clamps at 0") << QRgb(0xFF080808) << 5.0 << QRgb(0xFF000000);
    QTest::newRow("100 percent: black") << QRgb(0xFFFFFFFF) << 100.0 << QRgb(0xFF000000);
    // White at L 1 has saturation 0; grey 242.25 rounds to 242.
    QTest::newRow("white by 5") << QRgb(0xFFFFFFFF) << 5.0 << QRgb(0xFFF2F2F2);
}

void TestColorScheme::darkenColor()
{
    QFETCH(QRgb, color);
    QFETCH(double, percent);
    QFETCH(QRgb, expected);
    // The widgets:: prefix is needed: within this class the plain name finds the test slot
    // darkenColor(), which takes no arguments.
    QCOMPARE(hex(widgets::darkenColor(QColor::fromRgba(color), percent).rgba()), hex(expected));
}

void TestColorScheme::pureBlack()
{
    const ColorScheme dark = generateColorScheme(0xFF1976D2, Brightness::dark, SchemeVariant::content);
    const ColorScheme black = applyPureBlack(dark);
    QCOMPARE(hex(black.surface), hex(0xFF000000));
    QCOMPARE(hex(black.surfaceContainer), hex(widgets::darkenColor(QColor::fromRgba(dark.surfaceContainer), 5).rgba()));
    // The comparison above would also hold if darkenColor returned its input unchanged; this one
    // would not.
    QVERIFY(black.surfaceContainer != dark.surfaceContainer);
    // Nothing else changes.
    ColorScheme rest = black;
    // With the two expected changes undone, a single comparison covers the rest of the scheme.
    rest.surface = dark.surface;
    rest.surfaceContainer = dark.surfaceContainer;
    QCOMPARE(rest, dark);

    const ColorScheme light = generateColorScheme(0xFF1976D2, Brightness::light, SchemeVariant::content);
    // A light scheme must pass through untouched, its surface included.
    QCOMPARE(applyPureBlack(light), light);
}

// Which seed genColorSchemeProvider takes: the given colour, else the theme's
// primary colour (unless ignored), else the system palette's primary, else the
// system accent colour.
void TestColorScheme::seedChoice_data()
{
    // Each source has a colour of its own in these rows, so the expected seed tells which source
    // won.
    QTest::addColumn<Brightness>("brightness");
    QTest::addColumn<std::optional<qint64>>("color");
    QTest::addColumn<bool>("ignoreConfig");
    QTest::addColumn<std::optional<qint64>>("themeColor");
    QTest::addColumn<bool>("systemPalette");
    QTest::addColumn<qint64>("expectedSeed");

    using C = std::optional<qint64>;
    // A bare std::nullopt would be stored under its own type and not match the
    // std::optional<qint64> columns. The qint64() around the expected seeds is there for the same
    // reason, as a literal such as 0xFF795548 is an unsigned int.
    const C none;
    QTest::newRow("given colour beats the theme")
        << Brightness::light << C(0xFF00FF00) << false << C(0xFF795548) << true << qint64(0xFF00FF00);
    QTest::newRow("theme colour") << Brightness::light << none << false << C(0xFF795548) << true << qint64(0xFF795548);
    QTest::newRow("ignoreConfig: system palette, light tone 40")
        << Brightness::light << none << true << C(0xFF795548) << true << qint64(0xFF000040);
    QTest::newRow("ignoreConfig: system palette, dark tone 80")
        << Brightness::dark << none << true << C(0xFF795548) << true << qint64(0xFF000080);
    QTest::newRow("no theme colour: system palette") << Brightness::light << none << false << none << true << qint64(0xFF000040);
    QTest::newRow("no palette: accent colour") << Brightness::dark << none << false << none << false << qint64(0xFF665390);
}

void TestColorScheme::seedChoice()
{
    QFETCH(Brightness, brightness);
    QFETCH(std::optional<qint64>, color);
    QFETCH(bool, ignoreConfig);
    QFETCH(std::optional<qint64>, themeColor);
    QFETCH(bool, systemPalette);
    QFETCH(qint64, expectedSeed);

    SystemColors system;
    // Set in every row, so the rows with a palette also show that the palette goes before the
    // accent colour.
    system.accentColor = 0xFF665390;
    if (systemPalette) {
        // Tone t of the accent palette is 0xFF0000tt, so the tone read shows.
        QList<qint64> palette;
        // The tone's decimal digits serve as hex digits: tone 40 is the fifth entry, 0xFF000040,
        // and tone 80 the ninth, 0xFF000080.
        for (const int tone : { 0x00, 0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80, 0x90, 0x95, 0x99, 0xA0 })
            palette.append(0xFF000000 + tone);
        // Fills the list up to five runs of 13, 65 entries. They are white, which no row expects,
        // so a seed read from beyond the first run fails.
        for (int i = 0; i < 4 * 13; ++i)
            palette.append(0xFFFFFFFF);
        system.corePalette = palette;
    }
    config::ThemeProps theme;
    theme.primaryColor = themeColor;
    // Differs from the default variant, content, so the comparison below also shows that the
    // variant comes from the theme.
    theme.schemeVariant = SchemeVariant::vibrant;
    state::ProviderContainer c(
        { state::overrideWithValue(state::themeSettingProvider, theme), state::overrideWithValue(systemColorsProvider, system) });
    GenColorSchemeArgs args;
    args.brightness = brightness;
    args.color = color;
    args.ignoreConfig = ignoreConfig;
    // The choice is checked first as a plain function, then through the container, which holds the
    // same theme and system colours.
    QCOMPARE(hex(QRgb(seedColorFor(args, themeColor, system))), hex(QRgb(expectedSeed)));
    // The start computes the scheme ahead under the key read from the
    // container; the provider takes exactly that one.
    prefetchColorScheme(colorSchemeKeyFor(c, args));
    QVERIFY(hasColorSchemeAhead());
    QCOMPARE(c.read(genColorSchemeProvider(args)), generateColorScheme(QRgb(expectedSeed), brightness, SchemeVariant::vibrant));
    // Equal colours alone would prove little, since the provider computes the same scheme when no
    // key matches. That nothing waits any more shows that colorSchemeKeyFor and the provider
    // arrived at the same key.
    QVERIFY(!hasColorSchemeAhead());
}

// A scheme computed ahead serves its own key, once; another key is computed
// as usual and leaves it waiting.
void TestColorScheme::schemeAheadServesOnlyItsKey()
{
    ColorSchemeKey ahead;
    ahead.seed = 0xFF795548;
    ahead.brightness = Brightness::dark;
    ahead.variant = SchemeVariant::tonalSpot;
    ColorSchemeKey other = ahead;
    // Only the brightness differs, so a match on seed and variant alone would hand out the wrong
    // scheme.
    other.brightness = Brightness::light;
    prefetchColorScheme(ahead);

    state::ProviderContainer c;
    QCOMPARE(c.read(colorSchemeProvider(other)), generateColorScheme(0xFF795548, Brightness::light, SchemeVariant::tonalSpot));
    QVERIFY(hasColorSchemeAhead());
    const ColorScheme expected = generateColorScheme(0xFF795548, Brightness::dark, SchemeVariant::tonalSpot);
    QCOMPARE(c.read(colorSchemeProvider(ahead)), expected);
    QVERIFY(!hasColorSchemeAhead());
    // This container has read nothing yet and the waiting scheme is used up, so the same key must
    // now be computed the usual way, with the same result.
    state::ProviderContainer fresh;
    QCOMPARE(fresh.read(colorSchemeProvider(ahead)), expected);
}

// The scheme follows the theme's primary colour and variant and nothing else
// of the theme; the system accent colour serves while there is no primary colour.
void TestColorScheme::followsThemeSettings()
{
    state::ProviderContainer c;
    QObject context;
    const auto provider = genColorSchemeProvider(GenColorSchemeArgs {});
    // Runs on through the whole test: each step below adds one change or none.
    int changes = 0;
    c.listen(provider, &context, [&changes](const auto &, const ColorScheme &) { ++changes; });

    // The default theme state has no primary colour and no system colours
    // were read: the fallback accent 0xFF1976D2.
    QCOMPARE(c.read(provider), generateColorScheme(0xFF1976D2, Brightness::light, SchemeVariant::content));

    c.update(state::themeSettingProvider, [](config::ThemeProps t) {
        // The brightness comes from the provider's arguments, not from themeMode, and pure black
        // is applied by appColorSchemeProvider, so none of these three may reach the listener.
        t.themeMode = config::ThemeMode::dark;
        t.pureBlack = true;
        t.textScale.scale = 1.2;
        return t;
    });
    QCOMPARE(changes, 0);

    c.update(state::themeSettingProvider, [](config::ThemeProps t) {
        t.primaryColor = 0xFFE91E63;
        return t;
    });
    QCOMPARE(changes, 1);
    QCOMPARE(c.read(provider), generateColorScheme(0xFFE91E63, Brightness::light, SchemeVariant::content));

    c.update(state::themeSettingProvider, [](config::ThemeProps t) {
        t.schemeVariant = SchemeVariant::vibrant;
        return t;
    });
    QCOMPARE(changes, 2);
    QCOMPARE(c.read(provider), generateColorScheme(0xFFE91E63, Brightness::light, SchemeVariant::vibrant));

    // A new system accent colour matters only while the theme has no colour.
    SystemColors system;
    system.accentColor = 0xFF00AA00;
    c.set(systemColorsProvider, system);
    QCOMPARE(changes, 2);
    c.update(state::themeSettingProvider, [](config::ThemeProps t) {
        // Clearing the colour brings in the accent set above, which had no effect until now. The
        // variant stays vibrant from the earlier step.
        t.primaryColor = std::nullopt;
        return t;
    });
    QCOMPARE(changes, 3);
    QCOMPARE(c.read(provider), generateColorScheme(0xFF00AA00, Brightness::light, SchemeVariant::vibrant));
}

void TestColorScheme::familyMembersShared()
{
    GenColorSchemeArgs a;
    a.brightness = Brightness::dark;
    a.color = 0xFF795548;
    const GenColorSchemeArgs b = a;
    QCOMPARE(genColorSchemeProvider(a).name(), genColorSchemeProvider(b).name());
    // The name spells out the arguments, with the colour in decimal: 0xFF795548 is 4286141768.
    QCOMPARE(genColorSchemeProvider(a).name(),
             QStringLiteral("genColorSchemeProvider(brightness: Brightness.dark, color: 4286141768, ignoreConfig: false)"));

    state::ProviderContainer c;
    QObject context;
    c.listen(genColorSchemeProvider(a), &context, [](const auto &, const ColorScheme &) {});
    // Taken after the listener on a is in place, so only a build caused by the read through b
    // could raise it.
    const quint64 builds = c.buildCount();
    QCOMPARE(c.read(genColorSchemeProvider(b)).brightness, Brightness::dark);
    QCOMPARE(c.buildCount(), builds); // b is a's member: nothing computed again
}

void TestColorScheme::appSchemeAppliesPureBlackToDarkOnly()
{
    config::ThemeProps theme;
    theme.pureBlack = true;
    state::ProviderContainer c({ state::overrideWithValue(state::themeSettingProvider, theme) });
    GenColorSchemeArgs darkArgs;
    darkArgs.brightness = Brightness::dark;
    // The key carries no pure black: the scheme waits in its plain form, and
    // appColorSchemeProvider blackens it after taking it. The theme has no primary colour here, so
    // the seed is the fallback accent 0xFF1976D2.
    prefetchColorScheme(colorSchemeKeyFor(c, darkArgs)); // as the start does
    const ColorScheme dark = c.read(appColorSchemeProvider(Brightness::dark));
    QVERIFY(!hasColorSchemeAhead());
    QCOMPARE(hex(dark.surface), hex(0xFF000000));
    QCOMPARE(dark, applyPureBlack(generateColorScheme(0xFF1976D2, Brightness::dark, SchemeVariant::content)));
    QCOMPARE(c.read(appColorSchemeProvider(Brightness::light)),
             generateColorScheme(0xFF1976D2, Brightness::light, SchemeVariant::content));

    // Switching the setting off in the same container must bring the plain dark scheme back, so
    // the blackened one may not replace the scheme it was made from.
    c.update(state::themeSettingProvider, [](config::ThemeProps t) {
        t.pureBlack = false;
        return t;
    });
    QCOMPARE(c.read(appColorSchemeProvider(Brightness::dark)),
             generateColorScheme(0xFF1976D2, Brightness::dark, SchemeVariant::content));
}

void TestColorScheme::qtPalette()
{
    const ColorScheme s = schemeOf(Brightness::dark);
    const QPalette p = toPalette(s);
    QCOMPARE(p.color(QPalette::Active, QPalette::Window).rgba(), s.surface);
    QCOMPARE(p.color(QPalette::Active, QPalette::WindowText).rgba(), s.onSurface);
    // Read from the inactive group, so a selection must keep its colour when the window loses the
    // focus.
    QCOMPARE(p.color(QPalette::Inactive, QPalette::Highlight).rgba(), s.primary);
    QCOMPARE(p.color(QPalette::Active, QPalette::HighlightedText).rgba(), s.onPrimary);
    QCOMPARE(p.color(QPalette::Active, QPalette::ToolTipBase).rgba(), s.inverseSurface);
    const QColor disabled = p.color(QPalette::Disabled, QPalette::Text);
    // rgb() leaves the opacity out on both sides; the next check covers it, with 0.38 * 255 = 96.9
    // rounded to 97.
    QCOMPARE(disabled.rgb(), QColor::fromRgba(s.onSurface).rgb());
    QCOMPARE(disabled.alpha(), 97); // 38 %
}

// Runs with a QCoreApplication only: colours and palettes are plain values here, and no test opens
// a window.
QTEST_GUILESS_MAIN(TestColorScheme)
#include "tst_colorscheme.moc"
