// The theme page: its rules (defaults, grid, deletion, percentage, seed
// precedence), the colour section's marking and deletion, the text-scale
// slider's writes; the login page's theme menu and colour dialog; and
// offscreen pictures of every settings page, light and dark.

#include "base/Clock.h"
#include "widgets/AnimatedViews.h"
#include "widgets/Cards.h"
#include "controller/GlobalState.h"
#include "l10n/AppLocalizations.h"
#include "pages/account/AccountPages.h"
#include "pages/account/LoginPage.h"
#include "pages/settings/AboutPage.h"
#include "pages/settings/AppSettingsPage.h"
#include "pages/settings/DeveloperPage.h"
#include "pages/settings/LanguageSetting.h"
#include "pages/settings/ThemeColorChoice.h"
#include "pages/settings/ThemeLoginMenu.h"
#include "pages/settings/ThemePage.h"
#include "pages/settings/ToolsPage.h"
#include "pages/settings/ToolsPages.h"
#include "pages/settings/ToolsServices.h"
#include "state/DerivedProviders.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "support/TestAppServices.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/Cards.h"
#include "widgets/ColorScheme.h"
#include "widgets/KitTheme.h"
#include "widgets/ListItems.h"
#include "widgets/Navigator.h"

#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QSlider>
#include <QTest>

using namespace tv;
using namespace tv::pages::settings;
using namespace Qt::StringLiterals;
using config::ThemeProps;

// The data-driven tests pass these types through QTest columns, which store values as metatypes
// and look them up by type in QFETCH.
Q_DECLARE_METATYPE(config::ThemeProps)
Q_DECLARE_METATYPE(std::optional<qint64>)
Q_DECLARE_METATYPE(QList<qint64>)

namespace {

void settle(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// The folder is created first because saving an image does not create missing directories. A
// failed QVERIFY returns only from this helper: the test is recorded as failed, but the caller
// carries on with its next picture.
void shoot(QWidget *widget, const QString &name)
{
    QDir().mkpath(QStringLiteral(TV_SCREENSHOT_DIR));
    QVERIFY(widget->grab().save(QStringLiteral(TV_SCREENSHOT_DIR "/") + name + u".png"_s));
}

config::TextScale scaleOf(bool enable, double scale)
{
    config::TextScale t;
    t.enable = enable;
    t.scale = scale;
    return t;
}

// An empty primary means that the system colour is selected. Without a second argument the list is
// the default one, so a test can vary the selection alone.
ThemeProps themeWith(std::optional<qint64> primary, QList<qint64> colors = ThemeProps::defaultPrimaryColors())
{
    ThemeProps t;
    t.primaryColor = primary;
    t.primaryColors = std::move(colors);
    return t;
}

// Builds the scheme from the fixed default colour, so the look does not depend on the machine's
// own colours. The kit theme and the application palette are both set because they are separate,
// process-wide states; whatever a test leaves here stays until the next call, which is why init()
// applies the light scheme again.
void applyKitScheme(bool dark)
{
    const widgets::ColorScheme scheme
        = widgets::generateColorScheme(ThemeProps::defaultPrimaryColor, dark ? state::Brightness::dark : state::Brightness::light,
                                       config::SchemeVariant::content);
    widgets::KitTheme::instance().setPalette(widgets::KitPalette::fromScheme(scheme, dark));
    QApplication::setPalette(widgets::toPalette(scheme));
}

} // namespace

class TestSettingsTheme : public QObject
{
    Q_OBJECT

    tv::test::TestAppServices seam;

    // The global state singleton keeps a pointer to this recorder from initTestCase() on, so it is
    // a plain member that lasts through all tests and is cleared in init() rather than recreated.
    // Tests put replies for upcoming dialogs into its answers and read the shown ones from
    // dialogs.
    state::RecordingUserMessages messages;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<widgets::Navigator> navigator;

    // Puts the page into a new navigator and registers that as the application's navigator, so
    // that dialogs and menus can be found under it. Each call replaces the previous navigator, so
    // pointers into an earlier page must not be used after the next call. The events are run
    // before returning, so the page is already laid out.
    template<typename P> P *host(P *page, int width = 420, int height = 900)
    {
        navigator = std::make_unique<widgets::Navigator>();
        navigator->resize(width, height);
        navigator->setContent(page);
        widgets::Navigator::setAppNavigator(navigator.get());
        navigator->show();
        settle();
        return page;
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Several tests compare literal English texts such as "Content" and "Cancel", so the
        // locale is fixed once for the whole run.
        l10n::AppLocalizations::load(*l10n::localeFromString(u"en"_s));
        controller::GlobalState::instance().setUserMessages(&messages);
        QCoreApplication::setApplicationVersion(u"1.4.0"_s);
    }
    void init()
    {
        messages.clear();
        // The override starts each test from default theme settings, whatever the previous test
        // stored. The container is handed to the seam before a test builds its page.
        container = std::make_unique<state::ProviderContainer>(
            QList<state::Override> { state::overrideWithValue(state::themeSettingProvider, ThemeProps {}) });
        seam.setContainer(container.get());
        applyKitScheme(false);
    }
    void cleanup()
    {
        // Taken down from the outside in: the registered pointer first, then the widgets, then the
        // seam's pointer to the container, and the container last, so that nothing is left
        // pointing at a destroyed object.
        widgets::Navigator::setAppNavigator(nullptr);
        navigator.reset();
        settle();
        seam.setContainer(nullptr);
        container.reset();
    }

    // ---- rules ---------------------------------------------------------------------------

    void isDefault_data()
    {
        QTest::addColumn<ThemeProps>("theme");
        QTest::addColumn<bool>("isDefault");
        QTest::newRow("fresh") << ThemeProps {} << true;
        QTest::newRow("system seed") << themeWith(std::nullopt) << false;
        // The swap keeps the same set of colours and changes only their order, which already
        // counts as a change: the list is compared as a sequence.
        QList<qint64> reordered = ThemeProps::defaultPrimaryColors();
        std::swap(reordered[0], reordered[1]);
        QTest::newRow("same colours, other order") << themeWith(ThemeProps::defaultPrimaryColor, reordered) << false;
        QTest::newRow("one more colour") << themeWith(ThemeProps::defaultPrimaryColor,
                                                      ThemeProps::defaultPrimaryColors() + QList<qint64> { 0xFF00FF00 })
                                         << false;
        ThemeProps variant;
        variant.schemeVariant = config::SchemeVariant::vibrant;
        QTest::newRow("other variant") << variant << false;
        // These three fields lie outside the colour settings. The reset button depends on the
        // colour settings alone, so a dark, pure black or scaled theme must still count as
        // default.
        ThemeProps modeAndScale;
        modeAndScale.themeMode = config::ThemeMode::dark;
        modeAndScale.pureBlack = true;
        modeAndScale.textScale = scaleOf(true, 1.2);
        QTest::newRow("mode, black and scale do not count") << modeAndScale << true;
    }
    void isDefault()
    {
        QFETCH(ThemeProps, theme);
        QFETCH(bool, isDefault);
        QCOMPARE(isDefaultColorSettings(theme), isDefault);
    }

    void gridArithmetic_data()
    {
        // The rows follow one pattern: a column for each started 96 of width, at least three, with
        // gaps of 16 between the columns. For 318 that is 318 / 96 = 3.3, so 4 columns with 3
        // gaps, and a side of (318 - 48) / 4 = 67.5. At 288 exactly three fit; at 289 a fourth
        // begins and the side shrinks from about 85.3 to 60.25.
        QTest::addColumn<double>("width");
        QTest::addColumn<int>("columns");
        QTest::addColumn<double>("side");
        QTest::newRow("side sheet 350") << 318.0 << 4 << (318.0 - 48) / 4;
        QTest::newRow("narrow keeps three") << 100.0 << 3 << (100.0 - 32) / 3;
        QTest::newRow("exactly 3 x 96") << 288.0 << 3 << (288.0 - 32) / 3;
        QTest::newRow("one over") << 289.0 << 4 << (289.0 - 48) / 4;
        QTest::newRow("wide") << 960.0 << 10 << (960.0 - 144) / 10;
    }
    void gridArithmetic()
    {
        QFETCH(double, width);
        QFETCH(int, columns);
        QFETCH(double, side);
        const ColorGrid grid = colorGridFor(width);
        QCOMPARE(grid.columns, columns);
        QCOMPARE(grid.side, side);
    }

    void deletion_data()
    {
        QTest::addColumn<ThemeProps>("theme");
        QTest::addColumn<qint64>("marked");
        QTest::addColumn<std::optional<qint64>>("primary");
        QTest::addColumn<int>("count");
        // This colour is one of the seven defaults, so deleting it from the default list leaves
        // six. If the deleted colour was selected, the selection moves to the default colour when
        // that is still listed, and otherwise to none, the system colour. A selection other than
        // the deleted colour is kept.
        const qint64 brown = 0xFF795548;
        QTest::newRow("selected, default still listed")
            << themeWith(brown) << brown << std::optional<qint64>(ThemeProps::defaultPrimaryColor) << 6;
        QTest::newRow("the default itself, selected")
            << ThemeProps {} << ThemeProps::defaultPrimaryColor << std::optional<qint64>() << 6;
        QTest::newRow("not selected") << ThemeProps {} << brown << std::optional<qint64>(ThemeProps::defaultPrimaryColor) << 6;
        // Brown is listed twice and only its first entry goes, leaving two of three. The selection
        // is still dropped, although the second brown remains, and it becomes empty because the
        // default colour is not in this list.
        QTest::newRow("first occurrence only")
            << themeWith(brown, { brown, 0xFF000001, brown }) << brown << std::optional<qint64>() << 2;
    }
    void deletion()
    {
        QFETCH(ThemeProps, theme);
        QFETCH(qint64, marked);
        QFETCH(std::optional<qint64>, primary);
        QFETCH(int, count);
        const ThemeProps next = withColorDeleted(theme, marked);
        QCOMPARE(next.primaryColor, primary);
        QCOMPARE(next.primaryColors.size(), count);
        // Deleting a colour works on a copy of the whole theme, so fields unrelated to colours
        // have to come through unchanged.
        QCOMPARE(next.themeMode, theme.themeMode);
    }

    void percent_data()
    {
        QTest::addColumn<double>("scale");
        QTest::addColumn<QString>("text");
        QTest::newRow("1.05") << 1.05 << u"105%"_s;
        QTest::newRow("low end") << 0.8 << u"80%"_s;
        QTest::newRow("high end") << 1.4 << u"140%"_s;
        QTest::newRow("one") << 1.0 << u"100%"_s;
        // 1.125 is exact in binary, so 112.5 is a true half: rounding away from zero gives 113,
        // while rounding to even would give 112.
        QTest::newRow("half rounds away") << 1.125 << u"113%"_s;
    }
    void percent()
    {
        QFETCH(double, scale);
        QFETCH(QString, text);
        QCOMPARE(textScalePercent(scale), text);
    }

    // The seed: the given colour, else the stored one, else the system palette, else the accent.
    void seedPrecedence_data()
    {
        QTest::addColumn<std::optional<qint64>>("given");
        QTest::addColumn<bool>("ignoreConfig");
        QTest::addColumn<std::optional<qint64>>("stored");
        QTest::addColumn<bool>("palette");
        QTest::addColumn<qint64>("seed");
        // Three different values, so the result shows which source was used. The accent is the
        // fallback that applies when the system reports no accent colour.
        const qint64 given = 0xFF112233, stored = 0xFF445566, accent = 0xFF1976D2;
        QTest::newRow("given wins") << std::optional<qint64>(given) << false << std::optional<qint64>(stored) << true << given;
        QTest::newRow("stored next") << std::optional<qint64>() << false << std::optional<qint64>(stored) << true << stored;
        // A stored colour is present but must be passed over. No palette is supplied either, so
        // the choice falls through to the accent.
        QTest::newRow("ignoring the settings")
            << std::optional<qint64>() << true << std::optional<qint64>(stored) << false << accent;
        QTest::newRow("no palette, no accent: default")
            << std::optional<qint64>() << false << std::optional<qint64>() << false << accent;
    }
    void seedPrecedence()
    {
        QFETCH(std::optional<qint64>, given);
        QFETCH(bool, ignoreConfig);
        QFETCH(std::optional<qint64>, stored);
        QFETCH(bool, palette);
        QFETCH(qint64, seed);
        widgets::SystemColors system; // no accent read: the default one
        if (palette) {
            QList<qint64> tones;
            // The 65 tones run from 0xFF000000 to 0xFF000040 and match none of the expected seeds.
            // In the rows with a palette, a seed taken from it instead of from the given or stored
            // colour would therefore show up as a mismatch.
            for (int i = 0; i < 5 * 13; ++i)
                tones.append(0xFF000000 + i);
            system.corePalette = tones;
        }
        widgets::GenColorSchemeArgs args;
        args.color = given;
        args.ignoreConfig = ignoreConfig;
        const qint64 chosen = widgets::seedColorFor(args, stored, system);
        if (palette && !given && !stored)
            QVERIFY(chosen != seed);
        else
            QCOMPARE(chosen, seed);
    }

    // ---- the page --------------------------------------------------------------------------

    void freshInstallation()
    {
        ThemePage *page = host(new ThemePage);
        const QList<widgets::CommonCard *> modes = page->modeSection()->cards();
        QCOMPARE(modes.size(), 3);
        QVERIFY(modes[0]->isSelected() && !modes[1]->isSelected() && !modes[2]->isSelected());
        ThemeColorSection *colors = page->colorSection();
        QCOMPARE(colors->boxes().size(), 8);
        // Stays -1 if no box is selected, so a missing mark fails the check below instead of
        // passing as the first box.
        int selected = -1;
        for (int i = 0; i < colors->boxes().size(); ++i) {
            if (colors->boxes()[i]->card()->isSelected())
                selected = i;
        }
        QCOMPARE(selected, 6); // 0xFF1976D2, after the system box and five colours
        QVERIFY(!colors->resetButton());
        QCOMPARE(colors->variantButton()->text(), u"Content"_s);
        QVERIFY(colors->addButton());
        // Every box is a square of the grid's side.
        QVERIFY(colors->boxes()[1]->width() == colors->boxes()[1]->height());
        // The widget's width is a whole number while the grid's side can have a fraction, such as
        // 67.5, so one pixel of tolerance is allowed.
        QVERIFY(colors->boxes()[1]->width() >= int(colors->grid().side) - 1);

        // The system box: none stored, and reset offered.
        colors->pressEntry(0);
        // An empty primary colour differs from the default settings, as in the "system seed" row
        // of isDefault_data(), and that is what makes the reset button appear.
        QCOMPARE(container->read(state::themeSettingProvider).primaryColor, std::nullopt);
        QVERIFY(colors->resetButton());
        QVERIFY(colors->boxes()[0]->card()->isSelected());

        // A mode card stores its mode; the cards stay the same widgets, the mark moves.
        const QList<widgets::CommonCard *> before = page->modeSection()->cards();
        // A QPointer turns null when its object is destroyed, so it can tell whether the card
        // survived the change; a raw pointer would still look valid.
        QPointer<widgets::CommonCard> darkCard = before[2];
        before[2]->click();
        QCOMPARE(container->read(state::themeSettingProvider).themeMode, config::ThemeMode::dark);
        // Carries out pending deleteLater() calls now. Without this, a section that rebuilt its
        // cards could pass the check below merely because the old ones had not been deleted yet.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(darkCard);
        QCOMPARE(page->modeSection()->cards(), before);
        QVERIFY(!before[0]->isSelected() && !before[1]->isSelected() && before[2]->isSelected());
    }

    // The colour tiles take the kit's long press: a held press marks the
    // entry (the tile shrinks) and no tap follows it; a plain tap selects.
    void longPressOnATileMarksWithoutSelecting()
    {
        // The virtual clock becomes the default before the page is built, so the press timer runs
        // on it and time moves only through advance().
        VirtualClock clock;
        ScopedDefaultClock scoped(clock);
        ThemePage *page = host(new ThemePage);
        ThemeColorSection *colors = page->colorSection();
        const std::optional<qint64> before = container->read(state::themeSettingProvider).primaryColor;
        widgets::ColorSchemeBox *box = colors->boxes()[6];
        auto *cell = qobject_cast<widgets::ScaleOnLongPress *>(box->parentWidget());
        QVERIFY(cell);
        QWidget *card = box->card();
        const QPoint centre = card->rect().center();
        QTest::mousePress(card, Qt::LeftButton, {}, centre);
        // The long press fires at exactly 500 ms: nothing is marked after 499, and one more
        // millisecond marks the entry.
        clock.advance(499);
        QVERIFY(!colors->marked());
        clock.advance(1);
        QCOMPARE(colors->marked(), std::optional<qint64>(ThemeProps::defaultPrimaryColor));
        QCOMPARE(cell->targetScale(), 0.95);
        QTest::mouseRelease(card, Qt::LeftButton, {}, centre);
        QCOMPARE(container->read(state::themeSettingProvider).primaryColor, before);
        // Clears the mark left by the long press, so that the plain tap below starts from the
        // normal state and can be checked for leaving no mark.
        QVERIFY(colors->takeBack());

        // A plain tap is the tile's own: it selects.
        box = colors->boxes()[1];
        card = box->card();
        QTest::mouseClick(card, Qt::LeftButton, {}, card->rect().center());
        // Waits twice the long-press time after the release, to show that a short tap cancels the
        // pending press instead of marking the tile late.
        clock.advance(1000);
        QVERIFY(!colors->marked());
        QVERIFY(container->read(state::themeSettingProvider).primaryColor != before);
    }

    void markAndDelete()
    {
        ThemePage *page = host(new ThemePage);
        ThemeColorSection *colors = page->colorSection();
        // The system box can never be marked.
        colors->longPressEntry(0);
        QVERIFY(!colors->marked());
        // Entry 0 is the system box, so entry 6 is the sixth stored colour, which is the default
        // one. While a colour is marked, the section offers deletion and a cancel button in place
        // of adding and resetting.
        colors->longPressEntry(6);
        QCOMPARE(colors->marked(), std::optional<qint64>(ThemeProps::defaultPrimaryColor));
        QVERIFY(colors->deleteButton());
        QVERIFY(!colors->addButton());
        QVERIFY(!colors->resetButton());
        QCOMPARE(colors->variantButton()->text(), u"Cancel"_s);
        // Refused: nothing changes and the mark stays.
        messages.answers = { false };
        colors->deleteButton()->click();
        // The click only starts the question; its dialog and the reply may need turns of the event
        // loop, so the test polls instead of checking at once. The size is 1 because init()
        // cleared the messages of earlier tests.
        QTRY_COMPARE(messages.dialogs.size(), 1);
        QCOMPARE(messages.dialogs[0].message, u"Are you sure you want to delete the current Color schemes?"_s);
        QCOMPARE(container->read(state::themeSettingProvider).primaryColors.size(), 7);
        QVERIFY(colors->marked());
        // A back request only clears the mark.
        QVERIFY(colors->takeBack());
        QVERIFY(!colors->marked());
        // The return value tells whether the request was used up. With no mark left it is false,
        // so the caller can let the back action go on.
        QVERIFY(!colors->takeBack());
        // Confirmed: gone, and the selected default falls back to the system colour.
        colors->longPressEntry(6);
        // The reply has to be in place before the click, because the question takes it from this
        // list.
        messages.answers = { true };
        colors->deleteButton()->click();
        QTRY_COMPARE(container->read(state::themeSettingProvider).primaryColors.size(), 6);
        QCOMPARE(container->read(state::themeSettingProvider).primaryColor, std::nullopt);
        QVERIFY(!colors->marked());
        // Six remaining colours plus the system box, which is not part of the stored list.
        QCOMPARE(colors->boxes().size(), 7);
    }

    void addExistingAndReset()
    {
        // This theme differs from the defaults in the selected colour and the list, which the
        // reset must undo, and below also in mode, black and scale, which it must leave alone.
        ThemeProps t = themeWith(0xFF795548, ThemeProps::defaultPrimaryColors() + QList<qint64> { 0xFF00FF00 });
        t.themeMode = config::ThemeMode::light;
        t.pureBlack = true;
        t.textScale = scaleOf(true, 1.2);
        container->set(state::themeSettingProvider, t);
        // Adding a colour that is already listed returns an empty optional rather than an
        // unchanged theme, so a caller must test the result before using it. A new colour goes to
        // the end of the list.
        QVERIFY(!withColorAdded(t, 0xFF795548));
        QCOMPARE(withColorAdded(t, 0xFF123456)->primaryColors.last(), qint64(0xFF123456));
        ThemePage *page = host(new ThemePage);
        messages.answers = { true };
        page->colorSection()->resetButton()->click();
        // The reset runs after the confirmation, so the test waits for the list to change and only
        // then reads the theme once for the remaining checks.
        QTRY_COMPARE(container->read(state::themeSettingProvider).primaryColors, ThemeProps::defaultPrimaryColors());
        const ThemeProps after = container->read(state::themeSettingProvider);
        QCOMPARE(after.primaryColor, std::optional<qint64>(ThemeProps::defaultPrimaryColor));
        QCOMPARE(after.themeMode, config::ThemeMode::light);
        QVERIFY(after.pureBlack);
        QCOMPARE(after.textScale, scaleOf(true, 1.2));
    }

    // Off, the slider is grey and deaf; on, a drag rescales live at most once
    // per frame and stores once when released.
    void textScaleSlider()
    {
        VirtualClock clock;
        TextScaleSection section(&clock);
        section.resize(360, 120);
        section.show();
        QVERIFY(!section.slider()->isEnabled());
        QVERIFY(section.slider()->testAttribute(Qt::WA_TransparentForMouseEvents));
        QCOMPARE(section.percentLabel()->text(), u"100%"_s);
        section.enableRow()->tap();
        QVERIFY(container->read(state::themeSettingProvider).textScale.enable);
        QVERIFY(section.slider()->isEnabled());
        // Counting starts after the switch was turned on, so the write made by that tap is not
        // included and the drag alone must account for exactly one.
        int writes = 0;
        container->listen(state::themeSettingProvider, &section,
                          [&writes](const std::optional<ThemeProps> &, const ThemeProps &) { ++writes; });
        QSlider *slider = section.slider();
        // setSliderDown() emits the pressed and released signals without real mouse events, so
        // this and the matching call below mark the start and end of the drag.
        slider->setSliderDown(true);
        // A drag of 2 s with a move every 4 ms.
        for (int i = 0; i < 500; ++i) {
            // The remainder keeps the value inside the slider's range for all 500 moves, and
            // neighbouring moves differ, since setting an unchanged value would emit nothing.
            slider->setValue(i % TextScaleSection::sliderSteps);
            clock.advance(4);
        }
        slider->setValue(150); // 0.95
        slider->setSliderDown(false);
        // 500 moves of 4 ms take 2000 ms, which at 60 frames a second is 120 frames, so most moves
        // must be merged. The lower bound of 100 rules out a slider that only rescales when it is
        // released.
        QVERIFY2(section.liveApplications() <= 120, qPrintable(QString::number(section.liveApplications())));
        QVERIFY(section.liveApplications() >= 100);
        QCOMPARE(writes, 1);
        QCOMPARE(container->read(state::themeSettingProvider).textScale.scale, 0.95);
        QCOMPARE(section.percentLabel()->text(), u"95%"_s);
        // Switching scaling off keeps the stored scale.
        section.enableRow()->tap();
        QCOMPARE(container->read(state::themeSettingProvider).textScale, scaleOf(false, 0.95));
    }

    // ---- the login menu --------------------------------------------------------------------

    void loginThemeMenu()
    {
        auto *button = host(new LoginThemeButton);
        QCOMPARE(button->dot(), std::nullopt);
        LoginMenuRoute *menu = button->openMenu();
        QStringList values;
        // The object name is a fixed prefix plus the entry's value, so cutting off the prefix
        // gives the values in the order of the menu's children. The comparison therefore fixes
        // both the set of entries and their order.
        for (LoginMenuRow *row : menu->findChildren<LoginMenuRow *>())
            values << row->objectName().mid(QStringLiteral("themeEntry_").size());
        QCOMPARE(values, (QStringList { u"system"_s, u"light"_s, u"dark"_s, u"pureBlack"_s, u"color"_s, u"schemeVariant"_s }));
        QVERIFY(menu->findChild<LoginMenuRow *>(u"themeEntry_system"_s)->isMarked());
        menu->findChild<LoginMenuRow *>(u"themeEntry_light"_s)->click();
        QCOMPARE(container->read(state::themeSettingProvider).themeMode, config::ThemeMode::light);
        QCOMPARE(button->dot(), std::optional<QColor>(QColor::fromRgba(0xFFFFC107)));
        button->choose(u"dark"_s);
        QCOMPARE(button->dot(), std::optional<QColor>(QColor::fromRgba(0xFF3F51B5)));
        // Pure black twice returns to the first value.
        const bool first = container->read(state::themeSettingProvider).pureBlack;
        // This entry toggles, unlike the mode entries, which set a fixed value. Comparing with the
        // value read beforehand keeps the check independent of the starting state.
        button->choose(u"pureBlack"_s);
        QCOMPARE(container->read(state::themeSettingProvider).pureBlack, !first);
        button->choose(u"pureBlack"_s);
        QCOMPARE(container->read(state::themeSettingProvider).pureBlack, first);
        // The colour dialog: 4 columns in a narrow window, a tap stores and closes.
        button->choose(u"color"_s);
        settle();
        auto *colors = navigator->findChild<LoginThemeColorDialog *>();
        QVERIFY(colors);
        QCOMPARE(colors->columns(), 4);
        QCOMPARE(colors->swatches().size(), 8);
        QVERIFY(colors->swatches()[6]->isSelected());
        colors->swatches()[0]->click();
        QCOMPARE(container->read(state::themeSettingProvider).primaryColor, std::nullopt);
        // A closed dialog may be deleted later by the event loop, so its disappearance is polled,
        // while the stored colour is already checked right after the click.
        QTRY_VERIFY(!navigator->findChild<LoginThemeColorDialog *>());
        // The flag selects the wide layout directly, so the 8-column case needs no second window.
        LoginThemeColorDialog wide(true);
        QCOMPARE(wide.columns(), 8);
    }

    // ---- pictures ----------------------------------------------------------------------------

    void screenshots_data()
    {
        QTest::addColumn<bool>("dark");
        QTest::newRow("light") << false;
        QTest::newRow("dark") << true;
    }
    void screenshots()
    {
        QFETCH(bool, dark);
        applyKitScheme(dark);
        const QString suffix = dark ? u"_dark"_s : u"_light"_s;
        controller::GlobalState::instance().isPreRelease = false;
        // Developer mode on, so that the tools page lists every row.
        config::AppSettingProps settings;
        settings.developerMode = true;
        // Replaces the container from init(), which is possible here because no page is open yet
        // to use the old one. The seam still holds the old pointer until the next statement, so
        // nothing may be built in between.
        container = std::make_unique<state::ProviderContainer>(
            QList<state::Override> { state::overrideWithValue(state::themeSettingProvider, ThemeProps {}),
                                     state::overrideWithValue(state::appSettingProvider, settings) });
        seam.setContainer(container.get());
        // The builders are stored as functions, so each page is created when the loop reaches it,
        // with the new container in place, and only one page is hosted at a time.
        const QList<std::pair<QString, std::function<QWidget *()>>> pages {
            { u"tools"_s, [] { return buildToolsPage(nullptr); } },
            { u"application"_s, [] { return buildApplicationSettingsPage(nullptr); } },
            { u"theme"_s, [] { return buildThemePage(nullptr); } },
            { u"developer"_s, [] { return buildDeveloperPage(nullptr); } },
            { u"about"_s, [] { return buildAboutPage(nullptr); } },
        };
        for (const auto &[name, build] : pages) {
            QWidget *page = host(build(), 400, 860);
            QVERIFY(page);
            shoot(navigator.get(), name + suffix);
        }
        // The login page with its two menus open.
        seam->languageMenu = [](QWidget *parent) { return buildLoginLanguageMenu(parent); };
        seam->themeMenu = [](QWidget *parent) { return buildThemeModeMenu(parent); };
        seam.apply();
        auto *login = host(new pages::account::LoginPage(nullptr, false), 900, 640);
        settle();
        auto *language = login->findChild<LoginLanguageButton *>();
        auto *theme = login->findChild<LoginThemeButton *>();
        QVERIFY(language && theme);
        LoginMenuRoute *menu = language->openMenu();
        settle();
        shoot(navigator.get(), u"login_language_menu"_s + suffix);
        menu->close();
        // Removes the closed menu before the next one opens, so that it cannot appear in the
        // second picture.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        settle();
        menu = theme->openMenu();
        settle();
        shoot(navigator.get(), u"login_theme_menu"_s + suffix);
        menu->close();
        // The login page is destroyed before its menu hooks are cleared, and the light scheme is
        // restored because the palette outlasts this test.
        widgets::Navigator::setAppNavigator(nullptr);
        navigator.reset();
        seam->languageMenu = {};
        seam->themeMenu = {};
        seam.apply();
        applyKitScheme(false);
    }
};

// Supplies main() with an application object and runs the test slots. The .moc include below is
// needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestSettingsTheme)
#include "tst_settings_theme.moc"
