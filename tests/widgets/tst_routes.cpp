// Dialogs, sheets, pages and the rows that open them, driven offscreen:
// completion values, dismissal, the forms chosen by the window's width, the
// input dialogs' validation, the list-item delegates and the scaffold's
// search mode.

#include "l10n/AppLocalizations.h"
#include "l10n/MessageLookup.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/ContainerTransition.h"
#include "widgets/InputDialogs.h"
#include "widgets/KitTheme.h"
#include "widgets/ListItems.h"
#include "widgets/Navigator.h"
#include "widgets/Retranslate.h"
#include "widgets/Scaffold.h"
#include "widgets/Sheets.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tv::widgets;

// Routes are opened in one Navigator of 1200 x 800, acted on by clicks, keys or back requests, and
// judged by what their completion callback receives. Before each test init() builds a new
// navigator with an empty page and makes it the application's navigator; cleanup() destroys it and
// puts back the locale and the mobile view, which are shared by the whole process. A result
// without a value means the route was dismissed. Where an animation or a posted update is involved
// the tests wait for the state; elsewhere they compare straight after the action, so completion
// has to be synchronous.
class TestRoutes : public QObject
{
    Q_OBJECT

    std::unique_ptr<Navigator> m_nav;
    // Not owned here: init() hands the widget to the navigator, and nothing in this class deletes
    // it.
    QWidget *m_page = nullptr;

    Route *top() { return m_nav->topRoute(); }
    // Three pixels from the top left corner lies outside a small centred dialog and a sheet on the
    // right, so the click meets the barrier. A route must be open.
    void tapBarrier() { QTest::mouseClick(top(), Qt::LeftButton, {}, QPoint(3, 3)); }
    // Looks up a child of the top route by object name; null when no route is open or no child of
    // that type has the name.
    template<typename T> T *find(const QString &name) { return top() ? top()->findChild<T *>(name) : nullptr; }

private Q_SLOTS:
    // Later checks compare English texts such as "Dismiss", so the locale cannot be left to the
    // machine.
    void initTestCase() { tv::l10n::AppLocalizations::load(tv::l10n::Locale { u"en"_s, std::nullopt, std::nullopt }); }

    void init()
    {
        m_nav = std::make_unique<Navigator>();
        m_page = new QWidget;
        m_nav->setContent(m_page);
        // Expected values further down are derived from this size: a page is 1200 wide and a
        // bottom sheet takes its height from the 800.
        m_nav->resize(1200, 800);
        m_nav->show();
        // showAppDialog is given no context widget and finds its navigator through this setting.
        Navigator::setAppNavigator(m_nav.get());
        KitTheme::instance().setMobileView(false);
    }
    void cleanup()
    {
        m_nav.reset();
        // A test that fails halfway leaves its function early, so the language and the mobile view
        // are put back here and not only at the end of the test.
        tv::l10n::AppLocalizations::load(tv::l10n::Locale { u"en"_s, std::nullopt, std::nullopt });
        KitTheme::instance().setMobileView(false);
    }

    // The background blur works on a quarter-size picture: it still shows the
    // widget (dark half, light half) with a soft edge between them.
    void blurredSnapshotShowsTheWidgetSoftly_data()
    {
        QTest::addColumn<bool>("shown"); // taken from the window's backing store, else drawn afresh
        QTest::newRow("on screen") << true;
        QTest::newRow("not shown") << false;
    }
    void blurredSnapshotShowsTheWidgetSoftly()
    {
        QFETCH(bool, shown);
        QWidget w;
        w.resize(400, 200);
        auto *dark = new QWidget(&w);
        dark->setGeometry(0, 0, 200, 200);
        // A plain child widget does not paint its palette's background unless told to, and the
        // dark half would show the white parent.
        dark->setAutoFillBackground(true);
        QPalette pal = dark->palette();
        pal.setColor(QPalette::Window, Qt::black);
        dark->setPalette(pal);
        pal.setColor(QPalette::Window, Qt::white);
        w.setPalette(pal);
        w.setAutoFillBackground(true);
        if (shown) {
            w.show();
            QVERIFY(QTest::qWaitForWindowExposed(&w));
            // Lets pending paint events run, so the window holds both halves before the snapshot
            // reads it.
            QCoreApplication::processEvents();
        }
        const QImage img = blurredSnapshot(&w);
        // A quarter of 400 x 200. The edge at x = 200 therefore falls at x = 50 in the picture.
        QCOMPARE(img.size(), QSize(100, 50));
        // This probe and the next are about 45 pixels from the edge, too far for the blur to
        // reach, so black and white must be exact.
        QCOMPARE(qGray(img.pixel(5, 25)), 0);
        QCOMPARE(qGray(img.pixel(94, 25)), 255);
        // Across the edge the grey rises step by step, not at once.
        int steps = 0;
        // The twenty columns lie around the edge at 50. Grey may never fall from left to right,
        // and values strictly between 0 and 255 are counted as steps.
        for (int x = 40; x < 60; ++x) {
            const int g = qGray(img.pixel(x, 25)), next = qGray(img.pixel(x + 1, 25));
            QVERIFY(next >= g);
            if (g > 0 && g < 255)
                ++steps;
        }
        // An unblurred edge jumps from 0 to 255 and would count none.
        QVERIFY2(steps >= 3, qPrintable(QString::number(steps)));
        QVERIFY(blurredSnapshot(&w, 1.0).size() == QSize(400, 200)); // a slight blur keeps the size
    }

    // A blurred backdrop shows the page as it reads now: after a language
    // change the side sheet's and the dialog's backdrops are taken again.
    void backdropsFollowTheLanguage()
    {
        using tv::l10n::AppLocalizations;
        using tv::l10n::Locale;
        auto *label = new QLabel(m_page);
        QFont font = label->font();
        // Large letters over the full width make the two languages differ by far more than small
        // drawing differences do.
        font.setPixelSize(60);
        label->setFont(font);
        label->setGeometry(0, 0, 1200, 400);
        label->show();
        m_page->setAutoFillBackground(true);
        // The page's text follows the language (this test links no message tables).
        bindText(label, []() -> QString {
            return tv::l10n::currentLocaleName() == u"ru"_s ? u"Отмена, подтвердить"_s : u"Cancel, confirm"_s;
        });
        QVERIFY(QTest::qWaitForWindowExposed(m_nav.get()));
        // Sums the grey differences pixel by pixel over the area both pictures share; identical
        // pictures give 0.
        const auto difference = [](const QImage &a, const QImage &b) {
            qint64 sum = 0;
            for (int y = 0; y < std::min(a.height(), b.height()); ++y)
                for (int x = 0; x < std::min(a.width(), b.width()); ++x)
                    sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
            return sum;
        };
        // The window repaints before it is read back.
        AppLocalizations::load(Locale { u"ru"_s, std::nullopt, std::nullopt });
        QTest::qWait(100);
        const QImage russian = blurredSnapshot(m_page);
        AppLocalizations::load(Locale { u"en"_s, std::nullopt, std::nullopt });
        QTest::qWait(100);
        const QImage english = blurredSnapshot(m_page);
        // The thresholds below are fractions of this difference, so with a difference of 0 they
        // would say nothing.
        QVERIFY(difference(english, russian) > 0);

        auto *sheet = qobject_cast<SideSheetRoute *>(showSideSheet([] { return new QWidget; }, 360, m_page, true, true, {}));
        QVERIFY(sheet);
        // The sheet is compared only after its slide has ended.
        QTRY_COMPARE(sheet->progress(), 1.0);
        // Within a quarter of the language difference means clearly one language. If the two
        // references differ by 1000, a picture less than 250 from the English one is more than 750
        // from the Russian one.
        QVERIFY(difference(sheet->backgroundPicture(), english) < difference(english, russian) / 4);

        AppLocalizations::load(Locale { u"ru"_s, std::nullopt, std::nullopt });
        // The backdrop is taken again some time after the language change, so the comparison is
        // repeated until it holds.
        QTRY_VERIFY2(difference(sheet->backgroundPicture(), russian) < difference(english, russian) / 4,
                     "the sheet's backdrop still shows the English page");
        AppLocalizations::load(Locale { u"en"_s, std::nullopt, std::nullopt });
        QTRY_VERIFY2(difference(sheet->backgroundPicture(), english) < difference(english, russian) / 4,
                     "the sheet's backdrop still shows the Russian page");

        // The dialog over the sheet: its backdrop is the page and the sheet.
        auto *dialog = showAppDialog(new QLabel(u"?"_s), {});
        QVERIFY(dialog);
        QTRY_COMPARE(dialog->progress(), 1.0);
        // No reference picture exists for the page with the sheet on top, so the dialog's own
        // earlier backdrop serves as one, and the check below asks for a large change instead of a
        // match.
        const QImage before = dialog->backgroundPicture();
        AppLocalizations::load(Locale { u"ru"_s, std::nullopt, std::nullopt });
        QTRY_VERIFY2(difference(dialog->backgroundPicture(), before) > difference(english, russian) / 4,
                     "the dialog's backdrop still shows the English page");
        AppLocalizations::load(Locale { u"en"_s, std::nullopt, std::nullopt });
    }

    void appDialogCompletesWithValueOrNone()
    {
        QList<RouteResult> results;
        // Appends each completion, so the list's size also shows a callback that ran twice or not
        // at all.
        auto record = [&](const RouteResult &r) { results.append(r); };
        auto *a = new QWidget;
        // Small and fixed, so that the dialog leaves the corner free for tapBarrier().
        a->setFixedSize(200, 100);
        auto *route = showAppDialog(a, {}, record);
        QVERIFY(route);
        QCOMPARE(route->accessibleName(), u"Dismiss"_s);
        QVERIFY(route->blurred());
        tapBarrier();
        QCOMPARE(results.size(), 1);
        QVERIFY(!results.first().has_value()); // none, not false

        AppDialogOptions sticky;
        // With this off a tap on the barrier must neither close the route nor report a result: the
        // list stays at one entry.
        sticky.barrierDismissible = false;
        sticky.blurBackground = false;
        auto *b = new QWidget;
        b->setFixedSize(200, 100);
        route = showAppDialog(b, sticky, record);
        QVERIFY(!route->blurred());
        tapBarrier();
        QCOMPARE(results.size(), 1);
        // Closes the route that holds the given widget, starting from the content alone, and hands
        // over the value.
        QVERIFY(Route::closeFrom(b, 8080));
        QCOMPARE(results.size(), 2);
        QCOMPARE(results.last(), std::optional<QVariant>(8080));
        // QVariant compares numbers across types, so the equality above would also accept another
        // numeric type; this pins int.
        QCOMPARE(results.last()->typeId(), QMetaType::Int);
    }

    void appDialogWithoutNavigatorShowsNothing()
    {
        // Lasts for this test only, as init() sets the navigator again for the next one.
        Navigator::setAppNavigator(nullptr);
        QVERIFY(!showAppDialog(new QWidget));
    }

    void appDialogTransition()
    {
        // Opacity is complete at 0.3 of the progress: 0.15 / 0.3 = 0.5. The scale checks pin its
        // two ends, 0.8 and 1.
        QCOMPARE(DialogRoute::enterOpacity(0.15), 0.5);
        QCOMPARE(DialogRoute::enterOpacity(0.3), 1.0);
        QCOMPARE(DialogRoute::enterScale(0.0), 0.8);
        QCOMPARE(DialogRoute::enterScale(1.0), 1.0);
    }

    void commonDialogContentBox()
    {
        // Each side loses 40 and is capped at 300 x 500: 320 - 40 = 280 and 500 - 40 = 460, both
        // under the cap.
        QCOMPARE(CommonDialog::contentBox(QSize(320, 500)), QSize(280, 460));
        QCOMPARE(CommonDialog::contentBox(QSize(1200, 900)), QSize(300, 500));
        // 20 - 40 would be negative, so the box stops at 0.
        QCOMPARE(CommonDialog::contentBox(QSize(20, 20)), QSize(0, 0));
    }

    void textInputDialogReset()
    {
        TextInputDialog::Options o;
        o.title = u"Port"_s;
        o.initialValue = u"7890"_s;
        o.resetValue = u"7890"_s;
        auto *dialog = new TextInputDialog(o);
        RouteResult result;
        showAppDialog(dialog, {}, [&](const RouteResult &r) { result = r; });
        // The text equals the reset value, so there is nothing to reset. isHidden() looks at the
        // button's own flag and does not depend on its parents being shown.
        QVERIFY(dialog->resetButton()->isHidden());
        QTest::keyClick(dialog->field()->edit(), Qt::Key_1);
        QVERIFY(!dialog->resetButton()->isHidden());
        QTest::mouseClick(dialog->resetButton(), Qt::LeftButton);
        // The button closes the dialog with the reset value and drops the digit just typed.
        QCOMPARE(result, std::optional<QVariant>(u"7890"_s));
    }

    void textInputDialogValidates()
    {
        TextInputDialog::Options o;
        o.title = u"Port"_s;
        // Returns the message to show, or nullopt to accept. toInt() gives 0 for text that is no
        // number, so "x" is refused by the same test as a port of 0.
        o.validator = [](const QString &t) -> std::optional<QString> {
            if (t.toInt() <= 0)
                return u"not a port"_s;
            return std::nullopt;
        };
        auto *dialog = new TextInputDialog(o);
        RouteResult result;
        // Needed beside the result: a dismissal would leave the result without a value, just as it
        // starts.
        bool done = false;
        showAppDialog(dialog, {}, [&](const RouteResult &r) {
            result = r;
            done = true;
        });
        // No reset value was given, so the button stays hidden whatever the text.
        QVERIFY(dialog->resetButton()->isHidden());
        QTest::keyClicks(dialog->field()->edit(), u"x"_s);
        // The message appears while typing, before any submit.
        QCOMPARE(dialog->field()->errorText(), u"not a port"_s);
        dialog->submit();
        // A submit with a refused text keeps the dialog open and runs no callback.
        QVERIFY(!done);
        dialog->field()->edit()->setText(u"8080"_s);
        dialog->submit();
        QCOMPARE(result, std::optional<QVariant>(u"8080"_s));
    }

    void multilineIgnoresEmptySubmit()
    {
        auto *dialog = new MultilineTextDialog(u"URL"_s, QString(), u"https://default"_s);
        bool done = false;
        showAppDialog(dialog, {}, [&](const RouteResult &) { done = true; });
        dialog->submit();
        QVERIFY(!done);
        // The empty text differs from the default, so the reset is offered from the start.
        QVERIFY(!dialog->resetButton()->isHidden());
        dialog->edit()->setPlainText(u"x"_s);
        dialog->submit();
        QVERIFY(done);
    }

    void keyValueDialogValidation()
    {
        // No validator is set here, yet an empty value is refused below; that rule is the dialog's
        // own.
        InputField value { u"Value"_s, QString(), {} };
        auto *dialog = new KeyValueInputDialog(
            u"Add"_s,
            InputField { u"Key"_s, u"k"_s,
                         [](const QString &t) { return t == u"taken"_s ? std::optional<QString>(u"exists"_s) : std::nullopt; } },
            value);
        RouteResult result;
        bool done = false;
        showAppDialog(dialog, {}, [&](const RouteResult &r) {
            result = r;
            done = true;
        });
        dialog->confirm();
        QVERIFY(!done);
        QCOMPARE(dialog->valueField()->errorText(), u"Value cannot be empty"_s);
        // The value is filled in as well, so that only the key's validator can hold the dialog
        // back.
        dialog->keyField()->edit()->setText(u"taken"_s);
        dialog->valueField()->edit()->setText(u"v"_s);
        dialog->confirm();
        QVERIFY(!done);
        QCOMPARE(dialog->keyField()->errorText(), u"exists"_s);
        dialog->keyField()->edit()->setText(u" key "_s);
        dialog->confirm();
        // Key first, then value.
        QCOMPARE(result, std::optional<QVariant>(QStringList { u" key "_s, u"v"_s })); // untrimmed
    }

    void paletteDialogReturnsArgb()
    {
        auto *dialog = new PaletteDialog;
        RouteResult result;
        showAppDialog(dialog, {}, [&](const RouteResult &r) { result = r; });
        QCOMPARE(dialog->colorButton()->text(), u"#000000"_s);
        QTest::mouseClick(dialog->picker(), Qt::LeftButton, {}, QPoint(125 + 110, 125)); // the ring at hue 0
        QCOMPARE(dialog->picker()->hue(), 0.0);
        // Up and to the right by 40 each, about 57 pixels from the centre and so well inside the
        // ring that was hit at 110.
        QTest::mouseClick(dialog->picker(), Qt::LeftButton, {}, QPoint(125 + 40, 125 - 40));
        QTest::mouseClick(find<QAbstractButton>(u"confirm"_s), Qt::LeftButton);
        QVERIFY(result.has_value());
        // An ARGB value is unsigned and can exceed the range of int, so it is read through a
        // 64-bit type.
        const QRgb argb = QRgb(result->toLongLong());
        QCOMPARE(qAlpha(argb), 0); // the palette starts from alpha 0 and keeps it
        // Follows from hue 0, which is red.
        QVERIFY(qRed(argb) > qBlue(argb));
    }

    // The form travels as an int, and for a page the last column is the full window width of 1200,
    // since no sheet limits it.
    void pageOrSideSheetForms_data()
    {
        QTest::addColumn<bool>("mobile");
        QTest::addColumn<bool>("forcePage");
        QTest::addColumn<std::optional<double>>("width");
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("sheetWidth");
        QTest::newRow("wide: side sheet 360") << false << false << std::optional<double>() << int(SheetType::sideSheet) << 360;
        QTest::newRow("wide: side sheet 450") << false << false << std::optional<double>(450) << int(SheetType::sideSheet) << 450;
        QTest::newRow("wide, forcePage") << false << true << std::optional<double>() << int(SheetType::page) << 1200;
        QTest::newRow("mobile") << true << false << std::optional<double>() << int(SheetType::page) << 1200;
    }
    void pageOrSideSheetForms()
    {
        QFETCH(bool, mobile);
        QFETCH(bool, forcePage);
        QFETCH(std::optional<double>, width);
        QFETCH(int, type);
        QFETCH(int, sheetWidth);
        // Set before opening, because the form is chosen at that moment.
        KitTheme::instance().setMobileView(mobile);
        std::optional<SheetType> given;
        QWidget *built = nullptr;
        // Starts with a value, so finding none at the end proves that the callback ran.
        RouteResult result = 1;
        PageOrSideSheetOptions options;
        options.width = width;
        options.forcePage = forcePage;
        Route *route = showPageOrSideSheet(
            m_page,
            [&](SheetType t) {
                given = t;
                built = new QWidget;
                return built;
            },
            options, [&](const RouteResult &r) { result = r; });
        QVERIFY(route);
        // The builder has already run by the time the call returns, and was told the form that was
        // chosen.
        QCOMPARE(int(*given), type);
        if (auto *side = qobject_cast<SideSheetRoute *>(route)) {
            QCOMPARE(side->sheetWidth(), double(sheetWidth));
            // Hugs the right edge once the slide has ended (later on a busy machine).
            QTRY_COMPARE_WITH_TIMEOUT(built->geometry().right() + 1, 1200, 5000);
            tapBarrier();
        } else {
            QVERIFY(qobject_cast<PageRoute *>(route));
            QCOMPARE(route->width(), sheetWidth);
            // A page has no barrier to tap, so it is asked to pop; both ways must end with no
            // value.
            route->requestPop();
        }
        QVERIFY(!result.has_value());
    }

    void showSheetForms()
    {
        std::optional<SheetType> given;
        Route *route = showSheet(m_page, [&](SheetType t) {
            given = t;
            return new QWidget;
        });
        QVERIFY(qobject_cast<SideSheetRoute *>(route));
        QVERIFY(static_cast<SideSheetRoute *>(route)->blurred());
        QCOMPARE(*given, SheetType::sideSheet);
        // Closed before the mode changes, so that the next sheet opens on its own.
        route->close();
        KitTheme::instance().setMobileView(true);
        route = showSheet(m_page, [&](SheetType t) {
            given = t;
            auto *w = new QWidget;
            // Far taller than the window, so the height limit decides and not the content.
            w->setMinimumHeight(2000);
            return w;
        });
        auto *bottom = qobject_cast<BottomSheetRoute *>(route);
        QVERIFY(bottom);
        QCOMPARE(*given, SheetType::bottomSheet);
        // 800 * 9 / 16 = 450.
        QCOMPARE(bottom->sheetHeight(), 800 * 9 / 16);
    }

    void adaptiveScaffoldBars()
    {
        // Each form has its own way out: a side sheet shows a close button, or a back button once
        // it has actions; a bottom sheet has only the handle; a page has a back button.
        AdaptiveSheetScaffold side(SheetType::sideSheet, new QWidget, u"Title"_s);
        QVERIFY(side.hasCloseButton());
        QVERIFY(!side.hasBackButton());
        AdaptiveSheetScaffold sideActions(SheetType::sideSheet, new QWidget, u"Title"_s, { new KitButton(icons::add) });
        QVERIFY(sideActions.hasBackButton());
        QVERIFY(!sideActions.hasCloseButton());
        AdaptiveSheetScaffold bottom(SheetType::bottomSheet, new QWidget, u"Title"_s);
        QVERIFY(bottom.titleCentred());
        QVERIFY(!bottom.hasBackButton() && !bottom.hasCloseButton());
        QVERIFY(bottom.findChild<QWidget *>(u"dragHandle"_s));
        AdaptiveSheetScaffold page(SheetType::page, new QWidget, u"Title"_s);
        QVERIFY(page.hasBackButton());
    }

    void leaveGuardAsksFirst()
    {
        int asked = 0;
        bool answer = false;
        // The guard hands over a reply function instead of expecting a return value. The answer is
        // captured by reference, so the same guard refuses first and agrees later.
        auto *guarded = new LeaveGuard(new QWidget, [&](QWidget *, LeaveGuard::Answer reply) {
            ++asked;
            reply(answer);
        });
        RouteResult result = 1;
        Route *route = openAdaptivePage(guarded, m_page, [&](const RouteResult &r) { result = r; });
        QVERIFY(route);
        // The back request should meet the guard when it is on screen, so its appearance is
        // awaited.
        QTRY_VERIFY(guarded->isVisible());
        m_nav->handleBack();
        QCOMPARE(asked, 1);
        // Refused: the route stays, and the next back request asks again.
        QVERIFY(!route->isClosing());
        answer = true;
        m_nav->handleBack();
        QVERIFY(route->isClosing());
        // The callback has already run although the route is only closing; a value left over from
        // the start would show here.
        QVERIFY(!result.has_value());
    }

    void listItemDelegates()
    {
        QList<std::optional<QVariant>> options;
        ListItemOptions o;
        o.title = u"Mode"_s;
        // The arguments are the title, the options a and b, and b as the current one; the dialog
        // must therefore mark row 1.
        o.delegate = OptionsDelegate { u"Mode"_s, { u"a"_s, u"b"_s }, u"b"_s, {}, [&](const std::optional<QVariant> &v) {
                                          options.append(v);
                                      }, {} };
        ListItem optionsRow(o);
        optionsRow.tap();
        auto *dialog = qobject_cast<OptionsDialog *>(static_cast<DialogRoute *>(top())->child());
        QVERIFY(dialog);
        QCOMPARE(dialog->currentRow(), dialog->rows().at(1));
        tapBarrier(); // dismissed: the callback still runs, with none
        QCOMPARE(options, (QList<std::optional<QVariant>> { std::nullopt }));
        optionsRow.tap();
        // Each tap builds a new dialog, so the pointer is fetched again; the one from the earlier
        // tap belongs to a closed route.
        dialog = qobject_cast<OptionsDialog *>(static_cast<DialogRoute *>(top())->child());
        dialog->rows().at(0)->tap();
        QCOMPARE(options.last(), std::optional<QVariant>(u"a"_s));
        // The current option's radio toggles off: none.
        optionsRow.tap();
        dialog = qobject_cast<OptionsDialog *>(static_cast<DialogRoute *>(top())->child());
        // Row 1 is still the current one, although a was chosen before: the row reports a choice
        // but keeps the value it was given.
        QTest::mouseClick(dialog->rows().at(1)->radioControl(), Qt::LeftButton);
        QCOMPARE(options.last(), std::optional<QVariant>());
        // One entry for each opening: none, a, none.
        QCOMPARE(options.size(), 3);

        QList<bool> switched;
        ListItemOptions s;
        s.title = u"TUN"_s;
        s.delegate = SwitchDelegate { true, [&](bool v) { switched.append(v); } };
        ListItem switchRow(s);
        switchRow.tap();
        QTest::mouseClick(switchRow.switchControl(), Qt::LeftButton);
        // Tapping the row and clicking the switch both report false, because the row goes on
        // showing the true it was given until its owner changes it.
        QCOMPARE(switched, (QList<bool> { false, false }));

        QList<std::optional<QString>> inputs;
        ListItemOptions i;
        i.title = u"Port"_s;
        i.delegate = InputDelegate { u"Port"_s,    u"7890"_s, std::nullopt,
                                     std::nullopt, {},        [&](const std::optional<QString> &v) {
                                        inputs.append(v); } };
        ListItem inputRow(i);
        inputRow.tap();
        tapBarrier();
        // As with the options, dismissal reaches the callback as none and is not swallowed.
        QCOMPARE(inputs, (QList<std::optional<QString>> { std::nullopt }));
    }

    void openDelegateForms()
    {
        QList<RouteResult> results;
        ListItemOptions o;
        o.title = u"Open"_s;
        o.delegate = OpenDelegate { [] { return new QLabel(u"page"_s); }, 400.0, false, false,
                                    [&](const RouteResult &r) { results.append(r); } };
        auto *row = new ListItem(o);
        row->setParent(m_page);
        // A child added to a parent that is already visible stays hidden until it is shown.
        row->show();
        row->tap();
        auto *side = qobject_cast<SideSheetRoute *>(top());
        QVERIFY(side);
        // The 400 given to the delegate limits the sheet on a wide window.
        QCOMPARE(side->maxWidth(), 400.0);
        side->close(u"x"_s);
        QCOMPARE(results.last(), std::optional<QVariant>(u"x"_s));
        // The same row opens as a page growing out of it in the mobile view, so the form is chosen
        // at each tap and not when the row is made.
        KitTheme::instance().setMobileView(true);
        row->tap();
        QVERIFY(qobject_cast<ContainerTransitionRoute *>(top()));
        top()->close();
        QCOMPARE(results.size(), 2);
        // close() without an argument completes with none, unlike the "x" above.
        QVERIFY(!results.last().has_value());
    }

    void generateSectionCounts()
    {
        // One item and its header make 2. Below, three items without a title make 5, as two
        // separators stand between them.
        QCOMPARE(generateSection({ new QWidget }, u"Title"_s).size(), 2);
        QCOMPARE(generateSection({ new QWidget, new QWidget, new QWidget }).size(), 5);
        // A title alone makes no section: without items there is no header either.
        QVERIFY(generateSection({}, u"Title"_s).isEmpty());
        const auto section = generateSection({ new QWidget }, u"Title"_s);
        QCOMPARE(qobject_cast<ListHeader *>(section.first())->title(), u"Title"_s);
        // These widgets have no parent, so the test frees them itself.
        qDeleteAll(section);
    }

    void selectableItemCard()
    {
        int selected = 0, tapped = 0;
        // The options are reused and changed from card to card, so the third one is selecting, not
        // last and dragging at once.
        SelectableItemCard::Options o;
        o.title = u"item"_s;
        o.isFirst = o.isLast = true;
        o.onSelect = [&] { ++selected; };
        o.onTap = [&] { ++tapped; };
        SelectableItemCard only(o);
        // A card that is both first and last is rounded at both ends and has nothing below it to
        // be divided from.
        QCOMPARE(only.cornerRadii(), (std::pair<double, double>(24, 24)));
        QVERIFY(!only.hasDivider());
        only.press();
        QCOMPARE(tapped, 1);
        o.selecting = true;
        o.isLast = false;
        SelectableItemCard selecting(o);
        QVERIFY(selecting.hasDivider());
        // While selecting, a press goes to onSelect and no longer to onTap.
        selecting.press();
        QCOMPARE(selected, 1);
        o.dragging = true;
        SelectableItemCard dragged(o);
        // A dragged card ignores presses and drops its divider, although it is selecting and not
        // the last.
        dragged.press();
        QVERIFY(!dragged.hasDivider());
        QCOMPARE(selected, 1);
    }

    void scaffoldSearchMode()
    {
        QStringList searched;
        auto *scaffold = new CommonScaffold(u"Logs"_s, new QWidget);
        m_nav->setContent(scaffold);
        scaffold->setSearchState(AppBarSearchState { [&](const QString &t) { searched.append(t); }, true, std::nullopt });
        QVERIFY(!scaffold->isSearching());
        QVERIFY(scaffold->titleBar()->findChild<QAbstractButton *>(u"searchButton"_s));
        scaffold->enterSearch();
        QVERIFY(scaffold->isSearching());
        QTest::keyClicks(scaffold->searchField(), u"ab"_s);
        // The callback gets the whole text after each key, not the single letter.
        QCOMPARE(searched, (QStringList { u"a"_s, u"ab"_s }));
        scaffold->pressSearchClose(); // text: only cleared
        QVERIFY(scaffold->isSearching());
        // Clearing is reported as an empty search, so the page can show everything again.
        QCOMPARE(searched.last(), QString());
        // An open search claims the back request. The flag follows a little later, hence the
        // waiting.
        QTRY_VERIFY(KitTheme::instance().backBlocked());
        scaffold->pressSearchClose(); // empty: leaves
        QVERIFY(!scaffold->isSearching());
        QTRY_VERIFY(!KitTheme::instance().backBlocked());

        // A back request while searching leaves the search and keeps the page.
        scaffold->enterSearch();
        QTest::keyClicks(scaffold->searchField(), u"x"_s);
        QTRY_VERIFY(scaffold->titleBar()->isVisible());
        // True means the request was used up, here by the search, so the page below is not popped.
        QVERIFY(m_nav->handleBack());
        QVERIFY(!scaffold->isSearching());
        QCOMPARE(searched.last(), QString());

        auto *plain = new CommonScaffold(u"Plain"_s, new QWidget);
        // With the second field false the page offers no search: there is no button, and
        // enterSearch() does nothing.
        plain->setSearchState(AppBarSearchState { {}, false, std::nullopt });
        QVERIFY(!plain->titleBar()->findChild<QAbstractButton *>(u"searchButton"_s));
        plain->enterSearch();
        QVERIFY(!plain->isSearching());
        // Never given to the navigator, so the test has to delete it.
        delete plain;
    }

    // The page's actions outlive every new title bar: opening and closing the
    // search (its bar has no actions), a new title and a bar given by the page
    // and taken back leave them in the bar, shown, as often as it happens.
    void scaffoldActionsOutliveItsBars()
    {
        auto *exportButton = new KitButton(icons::add);
        exportButton->setObjectName(u"export"_s);
        // Becomes null when the button is deleted, so the checks can detect that without touching
        // a dead object.
        QPointer<KitButton> action(exportButton);
        auto *scaffold = new CommonScaffold(u"Logs"_s, new QWidget, { exportButton });
        m_nav->setContent(scaffold);
        scaffold->setSearchState(AppBarSearchState { [](const QString &) {}, true, std::nullopt });
        // A new bar shows on the next pass of the event loop; the old one goes then.
        const auto settle = [] {
            QCoreApplication::processEvents();
            // processEvents() called outside a running event loop leaves deleteLater() requests
            // pending, so they are delivered here; otherwise the old bar, and anything deleted
            // with it, would still be alive at the checks.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        };
        // Asks for a living button inside the current bar. isVisibleTo() judges the flags up to
        // the scaffold only, so the state of the window does not matter.
        const auto shownInTheBar = [&] {
            return action && scaffold->titleBar() && scaffold->titleBar()->isAncestorOf(action) && action->isVisibleTo(scaffold);
        };
        settle();
        QVERIFY(shownInTheBar());
        // The second round catches an action that survives one change of bars but not a repeated
        // one.
        for (int round = 0; round < 2; ++round) {
            scaffold->enterSearch();
            settle();
            QVERIFY(action);
            // During the search the button is kept alive but out of sight.
            QVERIFY(!action->isVisibleTo(scaffold));
            scaffold->leaveSearch();
            settle();
            QVERIFY2(shownInTheBar(), qPrintable(QString::number(round)));
        }
        scaffold->setTitle(u"Logs again"_s);
        settle();
        QVERIFY(shownInTheBar());
        scaffold->setAppBar(new QWidget);
        settle();
        // The page's own bar does not hold the action, which must still exist for the bar that
        // comes back with nullptr.
        QVERIFY(action);
        scaffold->setAppBar(nullptr);
        settle();
        QVERIFY(shownInTheBar());
    }

    void scaffoldKeywordsAndFab()
    {
        // Declared before the scaffold, so it outlives the callback that refers to it.
        QList<QStringList> updates;
        CommonScaffold scaffold(u"Page"_s, new QWidget);
        scaffold.setOnKeywordsUpdate([&](const QStringList &k) { updates.append(k); });
        scaffold.addKeyword(u"a"_s);
        scaffold.addKeyword(u"a"_s);
        // Adding the same keyword twice gives one entry and one update, which arrives through the
        // event loop.
        QTRY_COMPARE(updates.size(), 1);
        QCOMPARE(scaffold.keywords(), QStringList { u"a"_s });
        scaffold.removeKeyword(u"b"_s);
        // Removing an unknown keyword must not report anything; the short wait gives a wrong
        // update time to show up.
        QTest::qWait(5);
        QCOMPARE(updates.size(), 1);
        QVERIFY(!scaffold.fabVisible());
        // A negative movement shows the button and a positive one hides it; before any scrolling
        // it is hidden.
        scaffold.notifyUserScroll(-10);
        QVERIFY(scaffold.fabVisible());
        scaffold.notifyUserScroll(10);
        QVERIFY(!scaffold.fabVisible());
        // Found from a widget inside the scaffold; a widget that stands in none gets null.
        QVERIFY(CommonScaffold::maybeOf(scaffold.body()) == &scaffold);
        QWidget alone;
        QVERIFY(!CommonScaffold::maybeOf(&alone));
    }
};

QTEST_MAIN(TestRoutes)
#include "tst_routes.moc"
