// The tools page's groups per developer mode and view mode, the application
// settings' defaults and rows, the core restart question, the language row,
// dialog and login menu, and open pages following a language change.

#include "controller/GlobalState.h"
#include "l10n/AppLocalizations.h"
#include "pages/settings/AboutPage.h"
#include "pages/settings/AppSettingsPage.h"
#include "pages/settings/DeveloperPage.h"
#include "pages/settings/LanguageSetting.h"
#include "pages/settings/ToolsPage.h"
#include "pages/settings/ToolsServices.h"
#include "state/DerivedProviders.h"
#include "state/Notifiers.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "support/TestAppServices.h"
#include "support/WaitTask.h"
#include "widgets/AnimatedViews.h"
#include "widgets/KitTheme.h"
#include "widgets/ListItems.h"
#include "widgets/Navigator.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace tv;
using namespace tv::pages::settings;
using namespace Qt::StringLiterals;

namespace {

// The description is a localization key, not display text: toolsGroups passes "resourcesDesc" and
// expects "External resource related info" in the page's entries. The icon is the same for each
// item, as these tests compare only text.
state::NavigationItem navItem(PageLabel label, std::optional<QString> description, QList<NavigationItemMode> modes)
{
    state::NavigationItem item;
    item.icon = 0xE8B8;
    item.label = label;
    item.description = std::move(description);
    item.modes = std::move(modes);
    return item;
}

// Overrides the three providers that the tools page tests vary. The seam is given only a raw
// pointer to the result, so the caller has to keep the returned container alive while a page uses
// it. Settings other than the developer mode keep their defaults.
std::unique_ptr<state::ProviderContainer> makeContainer(QList<state::NavigationItem> items, bool mobile, bool developerMode)
{
    config::AppSettingProps settings;
    settings.developerMode = developerMode;
    state::NavigationItemsState nav;
    nav.value = std::move(items);
    return std::make_unique<state::ProviderContainer>(QList<state::Override> {
        state::overrideWithValue(state::navigationItemsStateProvider, nav),
        state::overrideWithValue(state::viewModeProvider, mobile ? ViewMode::mobile : ViewMode::desktop),
        state::overrideWithValue(state::appSettingProvider, settings),
    });
}

// The parsed locale is dereferenced without a check, so the name must be one that localeFromString
// accepts, such as "en". A text with four parts gives no locale and must not be passed.
void loadLanguage(const QString &name)
{
    l10n::AppLocalizations::load(*l10n::localeFromString(name));
}

// Finds the label by its object name "subtitle". A row without such a label gives an empty string,
// so callers can't tell a missing subtitle from a blank one.
QString subtitleOf(const QWidget *row)
{
    const auto *label = row->findChild<QLabel *>(u"subtitle"_s);
    return label ? label->text() : QString();
}

} // namespace

// QTest::addColumn and QFETCH carry values through Qt's meta-type system, so the types used as
// data columns below are declared to it here.
Q_DECLARE_METATYPE(tv::CoreStatus)
Q_DECLARE_METATYPE(std::optional<bool>)
Q_DECLARE_METATYPE(std::optional<QString>)
Q_DECLARE_METATYPE(QList<qint64>)

class TestSettingsPages : public QObject
{
    Q_OBJECT

    tv::test::TestAppServices seam;

    // Registered by pointer with the global state for the whole run. Tests read the recorded
    // toasts and dialogs from it and queue answers for questions in it.
    state::RecordingUserMessages messages;

private Q_SLOTS:
    void initTestCase()
    {
        loadLanguage(u"en"_s);
        controller::GlobalState::instance().setUserMessages(&messages);
    }
    // Qt Test calls this before each test function and again before each data row, so messages
    // recorded by one row can't satisfy the next. The expected texts are English, hence the
    // reload.
    void init()
    {
        loadLanguage(u"en"_s);
        messages.clear();
    }
    // Runs after each test or data row, also when a failed check has returned early. The
    // containers are locals of the test functions, so the seam must not keep its pointer to one
    // into the next test.
    void cleanup() { seam.setContainer(nullptr); }

    // ---- tools page ----------------------------------------------------------------------

    void toolsGroups_data()
    {
        QTest::addColumn<bool>("withItems");
        QTest::addColumn<bool>("mobile");
        QTest::addColumn<bool>("developerMode");
        QTest::addColumn<QStringList>("head"); // entries before "#Settings"
        QTest::addColumn<QStringList>("other"); // entries after "#Other"
        // In these lists "#" marks a group header and " | " separates a title from its subtitle.
        // An entry without a subtitle, such as "About", is the bare title.
        const QStringList resources { u"#More"_s, u"Resources | External resource related info"_s };
        const QStringList resourcesAndLogs = resources + QStringList { u"Logs | Log capture records"_s };
        QTest::newRow("desktop, developer off") << true << false << false << resources << QStringList { u"About"_s };
        QTest::newRow("desktop, developer on")
            << true << false << true << resources << QStringList { u"Developer mode"_s, u"About"_s };
        // The logs item has the modes desktop and more. In the desktop view it is left out of the
        // More group, while in the mobile view it is listed there after resources.
        QTest::newRow("mobile adds the desktop items") << true << true << false << resourcesAndLogs << QStringList { u"About"_s };
        // With no navigation items the header goes as well, so the expected list starts directly
        // at "#Settings". The last group doesn't depend on the items and still shows the developer
        // entry.
        QTest::newRow("no items: no More header")
            << false << false << true << QStringList {} << QStringList { u"Developer mode"_s, u"About"_s };
    }
    void toolsGroups()
    {
        QFETCH(bool, withItems);
        QFETCH(bool, mobile);
        QFETCH(bool, developerMode);
        QFETCH(QStringList, head);
        QFETCH(QStringList, other);
        QList<state::NavigationItem> items;
        if (withItems) {
            // The three items cover the cases of the More group: dashboard lacks the more mode and
            // is expected in no row, resources has only that mode and is expected in both views,
            // and logs depends on the view.
            items = { navItem(PageLabel::dashboard, std::nullopt, { NavigationItemMode::desktop, NavigationItemMode::mobile }),
                      navItem(PageLabel::resources, u"resourcesDesc"_s, { NavigationItemMode::more }),
                      navItem(PageLabel::logs, u"logsDesc"_s, { NavigationItemMode::desktop, NavigationItemMode::more }) };
        }
        // The container is declared before the page, so the page is destroyed first and never
        // outlives the state it reads.
        auto c = makeContainer(items, mobile, developerMode);
        seam.setContainer(c.get());
        ToolsPage page;
        const QStringList entries = page.entries();
        // This group is the same for each data row. Its language entry reads "Default" because
        // makeContainer stores no locale.
        const QStringList settings { u"#Settings"_s,
                                     u"Language | Default"_s,
                                     u"Theme | Set dark mode,adjust the color"_s,
                                     u"Basic configuration | Modify the basic configuration globally"_s,
                                     u"Advanced configuration | Provide diverse configuration options"_s,
                                     u"Application | Modify application related settings"_s };
        // Comparing the whole list checks the order and the absence of extra entries too, not just
        // that the expected ones are present.
        QCOMPARE(entries, head + settings + QStringList { u"#Other"_s } + other);
    }

    // One page instance lives through both changes, so the test fails if the page reads the
    // developer mode only when it is built.
    void toolsFollowsDeveloperMode()
    {
        auto c = makeContainer({}, false, false);
        seam.setContainer(c.get());
        ToolsPage page;
        QVERIFY(!page.entries().contains(u"Developer mode"_s));
        // The updater receives the current settings by value and returns the changed copy, which
        // leaves the other fields as they were.
        c->update(state::appSettingProvider, [](config::AppSettingProps s) {
            s.developerMode = true;
            return s;
        });
        // Takes the entries from the last header to the end. If the header were missing, indexOf
        // would give -1 and mid would return the whole list, so the comparison would still fail.
        QCOMPARE(page.entries().mid(page.entries().indexOf(u"#Other"_s)),
                 (QStringList { u"#Other"_s, u"Developer mode"_s, u"About"_s }));
        c->update(state::appSettingProvider, [](config::AppSettingProps s) {
            s.developerMode = false;
            return s;
        });
        QCOMPARE(page.entries().mid(page.entries().indexOf(u"#Other"_s)), (QStringList { u"#Other"_s, u"About"_s }));
    }

    // ---- application settings ------------------------------------------------------------

    void applicationDefaultsWithEveryKeyAbsent()
    {
        // An empty object has none of the keys, so each field gets the value that decoding falls
        // back to. Stored settings from which a key is absent behave the same way.
        const config::AppSettingProps stored = fromJson<config::AppSettingProps>(Json::object());
        state::ProviderContainer c({ state::overrideWithValue(state::appSettingProvider, stored) });
        seam.setContainer(&c);
        ApplicationSettingsPage page;
        const QList<widgets::ListItem *> rows = page.rows();
        // The size is checked first because the loop below uses the row index to look into the
        // titles and values, which have eight entries each.
        QCOMPARE(rows.size(), 8);
        const QStringList titles { u"Minimize on exit"_s,      u"Auto launch"_s,
                                   u"SilentLaunch"_s,          u"AutoRun"_s,
                                   u"Tab animation"_s,         u"Auto close connections"_s,
                                   u"Only statistics proxy"_s, u"Auto check updates"_s };
        // In the order of the titles above: for example, "Minimize on exit" is on and "Auto
        // launch" is off when nothing is stored.
        const QList<bool> values { true, false, false, false, true, true, false, true };
        for (int i = 0; i < rows.size(); ++i) {
            QCOMPARE(rows[i]->titleLabel()->text(), titles[i]);
            QVERIFY(!subtitleOf(rows[i]).isEmpty());
            // std::get throws if the delegate is of another kind, so this also checks that each
            // row is a switch.
            QCOMPARE(std::get<widgets::SwitchDelegate>(rows[i]->delegate()).value, values[i]);
        }
    }

    // A switch replaces its own field only and redraws its own row only.
    void applicationOneFieldPerRow_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < 8; ++i)
            QTest::addRow("row %d", i) << i;
    }
    // Works out the expected settings from the row table's member pointer, then compares the whole
    // settings value and the build count of each row.
    void applicationOneFieldPerRow()
    {
        QFETCH(int, index);
        state::ProviderContainer c;
        seam.setContainer(&c);
        ApplicationSettingsPage page;
        const config::AppSettingProps before = c.read(state::appSettingProvider);
        // A copy taken before the tap. The counts are compared as differences, so it doesn't
        // matter how often the rows were built while the page was set up.
        const QList<int> builds = page.buildCounts();
        page.rows()[index]->tap();
        config::AppSettingProps expected = before;
        // The page's rows and the appSettingRows() table share one index. If their order ever
        // differed, the tapped row would change another field than the one expected here.
        bool config::AppSettingProps::*field = appSettingRows()[index].field;
        expected.*field = !(before.*field);
        // The comparison covers all the settings at once, so a tap that also changed a
        // neighbouring field would fail here.
        QCOMPARE(c.read(state::appSettingProvider), expected);
        // With index 2, row 2 must have been built exactly once more and the other seven not at
        // all.
        for (int i = 0; i < 8; ++i)
            QCOMPARE(page.buildCounts()[i], builds[i] + (i == index ? 1 : 0));
        QCOMPARE(std::get<widgets::SwitchDelegate>(page.rows()[index]->delegate()).value, expected.*field);
    }

    // ---- language --------------------------------------------------------------------------

    void localeFromString_data()
    {
        QTest::addColumn<std::optional<QString>>("text");
        QTest::addColumn<QString>("locale"); // "-" for none; else language/script/country
        QTest::newRow("none") << std::optional<QString>() << u"-"_s;
        QTest::newRow("empty") << std::optional<QString>(u""_s) << u"-"_s;
        QTest::newRow("language") << std::optional<QString>(u"en"_s) << u"en//"_s;
        // Two parts are read as language and country. The script between them is absent, which
        // shows as nothing between the slashes: "zh//CN".
        QTest::newRow("language and country") << std::optional<QString>(u"zh_CN"_s) << u"zh//CN"_s;
        QTest::newRow("with script") << std::optional<QString>(u"zh_Hans_CN"_s) << u"zh/Hans/CN"_s;
        QTest::newRow("four parts") << std::optional<QString>(u"a_b_c_d"_s) << u"-"_s;
        QTest::newRow("unsupported is accepted") << std::optional<QString>(u"de_AT"_s) << u"de//AT"_s;
    }
    void localeFromString()
    {
        QFETCH(std::optional<QString>, text);
        QFETCH(QString, locale);
        const std::optional<l10n::Locale> parsed = l10n::localeFromString(text);
        // A text that must not parse ends here, since the checks further down dereference the
        // result.
        if (locale == u"-"_s) {
            QVERIFY(!parsed);
            return;
        }
        QVERIFY(parsed);
        QCOMPARE(parsed->languageCode + u'/' + parsed->scriptCode.value_or(QString()) + u'/'
                     + parsed->countryCode.value_or(QString()),
                 locale);
        // Only a locale with all three parts is turned back into text. "zh/Hans/CN" qualifies,
        // while "en//" and "zh//CN" contain an empty part and are skipped.
        if (locale.count(u'/') == 2 && !locale.contains(u"//"_s))
            QCOMPARE(localeText(*parsed), *text);
    }

    // The row's subtitle, the dialog's marked option and the login menu's
    // marked entry for a stored text.
    void languageMarking_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("subtitle");
        QTest::addColumn<QString>("marked"); // dialog option: "" Default, "-" none
        QTest::addColumn<QString>("menuMarked"); // login menu value, "-" none
        QTest::addColumn<QString>("buttonText");
        QTest::newRow("nothing stored") << std::optional<QString>() << u"Default"_s << QString() << u"system"_s << QString();
        QTest::newRow("zh_CN") << std::optional<QString>(u"zh_CN"_s) << u"中文简体"_s << u"zh_CN"_s << u"zh_CN"_s
                               << u"中文简体"_s;
        // This text parses as a locale but matches none of the offered languages, so no option is
        // marked, and the row and button show the stored text itself.
        QTest::newRow("three parts") << std::optional<QString>(u"zh_Hans_CN"_s) << u"zh_Hans_CN"_s << u"-"_s << u"-"_s
                                     << u"zh_Hans_CN"_s;
        // This text doesn't parse, so the dialog and the menu mark the default as if nothing were
        // stored. The row's subtitle still shows the stored text, but the button has none.
        QTest::newRow("four parts") << std::optional<QString>(u"a_b_c_d"_s) << u"a_b_c_d"_s << QString() << u"system"_s
                                    << QString();
    }
    void languageMarking()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, subtitle);
        QFETCH(QString, marked);
        QFETCH(QString, menuMarked);
        QFETCH(QString, buttonText);
        config::AppSettingProps settings;
        settings.locale = stored;
        state::ProviderContainer c({ state::overrideWithValue(state::appSettingProvider, settings) });
        seam.setContainer(&c);
        widgets::Navigator navigator;
        navigator.resize(800, 600);
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        auto *item = new LanguageItem;
        auto *button = new LoginLanguageButton;
        column->addWidget(item);
        column->addWidget(button);
        navigator.setContent(content);
        // The application navigator is a raw pointer to a local object, so it is set back to null
        // before the test ends.
        widgets::Navigator::setAppNavigator(&navigator);
        navigator.show();
        QCOMPARE(subtitleOf(item->row()), subtitle);
        // An invalid QVariant converts to an empty string, which is how the Default option
        // compares equal to the empty "marked" column.
        QCOMPARE(std::get<widgets::OptionsDelegate>(item->row()->delegate()).value.toString(), marked);
        QCOMPARE(button->text(), buttonText);
        LoginMenuRoute *menu = button->openMenu();
        QVERIFY(menu);
        QStringList markedEntries;
        const auto rows = menu->findChildren<LoginMenuRow *>();
        QCOMPARE(rows.size(), 8);
        for (LoginMenuRow *row : rows) {
            // The entry's value is the rest of its object name: "languageEntry_zh_CN" gives
            // "zh_CN" once the prefix is cut off.
            if (row->isMarked())
                markedEntries << row->objectName().mid(QStringLiteral("languageEntry_").size());
        }
        // Comparing lists also checks that no second entry is marked.
        QCOMPARE(markedEntries, menuMarked == u"-"_s ? QStringList() : QStringList { menuMarked });
        menu->close();
        widgets::Navigator::setAppNavigator(nullptr);
    }

    // Choosing stores the text; "Default" stores none; dismissing changes nothing.
    void languageChoices()
    {
        config::AppSettingProps settings;
        // Starts from a language that is neither of the later choices, so each step has to change
        // the stored value to pass.
        settings.locale = u"ja"_s;
        state::ProviderContainer c({ state::overrideWithValue(state::appSettingProvider, settings) });
        seam.setContainer(&c);
        widgets::Navigator navigator;
        navigator.resize(800, 600);
        auto *item = new LanguageItem;
        navigator.setContent(item);
        widgets::Navigator::setAppNavigator(&navigator);
        navigator.show();
        // Looks for the dialog straight after the tap and gives null if there is none. Each use
        // has to wait until the previous dialog is gone, or findChild could return the old one.
        auto dialogOpen = [&] {
            item->row()->tap();
            return navigator.findChild<widgets::OptionsDialog *>();
        };
        // Dismissed (barrier, Escape): the stored language stays.
        widgets::OptionsDialog *dialog = dialogOpen();
        QVERIFY(dialog);
        QCOMPARE(dialog->rows().size(), 8);
        QCOMPARE(dialog->currentRow()->titleLabel()->text(), u"日本語"_s);
        widgets::Route::of(dialog)->requestPop();
        // The dialog may outlive the request to close, so the check is repeated while events are
        // processed until it has gone or the time runs out.
        QTRY_VERIFY(!navigator.findChild<widgets::OptionsDialog *>());
        QCOMPARE(c.read(state::appSettingProvider).locale, std::optional<QString>(u"ja"_s));
        // "中文简体" stores "zh_CN".
        dialog = dialogOpen();
        // Options are picked by position: 0 is "Default" and 6 is "中文简体". A change in the order of
        // the languages needs new indices here.
        dialog->rows()[6]->tap();
        QTRY_COMPARE(c.read(state::appSettingProvider).locale, std::optional<QString>(u"zh_CN"_s));
        QTRY_VERIFY(!navigator.findChild<widgets::OptionsDialog *>());
        // "Default" stores none.
        dialog = dialogOpen();
        dialog->rows()[0]->tap();
        QTRY_COMPARE(c.read(state::appSettingProvider).locale, std::nullopt);
        QTRY_VERIFY(!navigator.findChild<widgets::OptionsDialog *>());
        // The login menu: choosing an entry stores its value.
        auto *button = new LoginLanguageButton;
        // The button takes the place of the language item as the content, and the item pointer is
        // not used after this.
        navigator.setContent(button);
        LoginMenuRoute *menu = button->openMenu();
        menu->findChild<LoginMenuRow *>(u"languageEntry_ko"_s)->click();
        // The menu stores its value during the click, so a plain comparison is enough here, unlike
        // the dialog checks, which wait.
        QCOMPARE(c.read(state::appSettingProvider).locale, std::optional<QString>(u"ko"_s));
        navigator.setContent(new QWidget);
        widgets::Navigator::setAppNavigator(nullptr);
    }

    // ---- developer page --------------------------------------------------------------------

    void collectUnusedFiles_data()
    {
        QTest::addColumn<QStringList>("files"); // relative paths created; "dir/" makes a folder
        QTest::addColumn<QList<qint64>>("keep");
        QTest::addColumn<QStringList>("pruned");
        QTest::newRow("not an id") << QStringList { u"notes.txt"_s } << QList<qint64> {} << QStringList { u"notes.txt"_s };
        QTest::newRow("kept id stays") << QStringList { u"123.yaml"_s } << QList<qint64> { 123 } << QStringList {};
        // The name parses as the id 123, but only 7 is kept.
        QTest::newRow("gone id is pruned") << QStringList { u"123.yaml"_s } << QList<qint64> { 7 }
                                           << QStringList { u"123.yaml"_s };
        // The id is the part before the first dot, not the name without its last extension:
        // "123.tar.gz" belongs to 123 and stays, while "124.tar.gz" is pruned.
        QTest::newRow("two extensions of a kept id")
            << QStringList { u"123.tar.gz"_s, u"124.tar.gz"_s } << QList<qint64> { 123 } << QStringList { u"124.tar.gz"_s };
        QTest::newRow("folders never") << QStringList { u"123/"_s, u"abc/"_s } << QList<qint64> {} << QStringList {};
        QTest::newRow("no extension") << QStringList { u"77"_s, u"78"_s } << QList<qint64> { 77 } << QStringList { u"78"_s };
        // Nothing stands before the first dot, so the name has no id and is pruned even though 5
        // is kept.
        QTest::newRow("leading dot") << QStringList { u".5"_s } << QList<qint64> { 5 } << QStringList { u".5"_s };
    }
    void collectUnusedFiles()
    {
        QFETCH(QStringList, files);
        QFETCH(QList<qint64>, keep);
        QFETCH(QStringList, pruned);
        QTemporaryDir dir;
        for (const QString &f : files) {
            if (f.endsWith(u'/')) {
                // The folder gets a nested file whose id isn't kept. The expected empty result
                // shows that neither the folder nor anything below it is collected.
                QVERIFY(QDir(dir.path()).mkpath(f + u"inner"_s));
                QFile inside(dir.filePath(f + u"inner/1.yaml"_s));
                QVERIFY(inside.open(QIODevice::WriteOnly));
            } else {
                QFile file(dir.filePath(f));
                QVERIFY(file.open(QIODevice::WriteOnly));
            }
        }
        QStringList result;
        // The qualified name is needed because this test slot has the same name and would hide the
        // free function. Paths are appended to the result.
        pages::settings::collectUnusedFiles(dir.path(), QSet<qint64>(keep.begin(), keep.end()), result);
        QStringList names;
        for (const QString &path : result)
            names << QFileInfo(path).fileName();
        // Sorting keeps the comparison independent of the order in which the directory is listed.
        names.sort();
        QCOMPARE(names, pruned);
        // A missing directory adds nothing.
        pages::settings::collectUnusedFiles(dir.filePath(u"providers"_s), {}, result);
        // The same list was passed again without being emptied, so an unchanged size means that
        // the second call appended nothing.
        QCOMPARE(result.size(), pruned.size());
    }

    void logsTestLeavesExactlyAThousand()
    {
        state::ProviderContainer c({ state::overrideWithValue(state::logsProvider, FixedList<core::Log>(1000)) });
        // Fills part of the list beforehand. If any of these entries survived, the numbering
        // checked below would be shifted or a payload would lack its "[i]" prefix.
        for (int i = 0; i < 30; ++i) {
            core::Log old;
            old.payload = u"old"_s;
            state::FixedListNotifier::add(c, state::logsProvider, old);
        }
        runLogsTest(c);
        const FixedList<core::Log> logs = c.read(state::logsProvider);
        QCOMPARE(logs.size(), 1000);
        for (int i = 0; i < 1000; ++i) {
            // The entry at position i must carry the number i, so the oldest of the test's logs
            // comes first: "[0]" at 0 and "[999]" at 999.
            const QString prefix = u"["_s + QString::number(i) + u"]"_s;
            const QString payload = logs.at(i).payload;
            QVERIFY2(payload.startsWith(prefix), qPrintable(payload));
            const QString rest = payload.mid(prefix.size());
            QVERIFY(rest.size() >= 20 && rest.size() <= 200);
            // isLetterOrNumber alone would accept letters of any script. The second condition
            // narrows them to ASCII and the range U+4E00 to U+9FA5.
            for (QChar ch : rest)
                QVERIFY(ch.isLetterOrNumber() && (ch.unicode() < 128 || (ch.unicode() >= 0x4E00 && ch.unicode() <= 0x9FA5)));
            QCOMPARE(logs.at(i).logLevel, LogLevel::info);
        }
    }

    void developerOptions()
    {
        state::ProviderContainer c;
        seam.setContainer(&c);
        // The flag is global and is set before each page is constructed. A second page is built
        // for the other value instead of expecting the first one to change.
        controller::GlobalState::instance().isPreRelease = false;
        DeveloperPage page;
        const QStringList normal { u"Logcat"_s,    u"LogLevel"_s,   u"Message test"_s,
                                   u"Logs test"_s, u"Clear Data"_s, u"Prune cache"_s };
        QCOMPARE(page.optionTitles(), normal);
        controller::GlobalState::instance().isPreRelease = true;
        DeveloperPage preRelease;
        QCOMPARE(preRelease.optionTitles().size(), 7);
        // The extra option comes after "Logs test", at index 4, and moves "Clear Data" and "Prune
        // cache" down by one.
        QCOMPARE(preRelease.optionTitles()[4], u"Crash test"_s);
        controller::GlobalState::instance().isPreRelease = false;
        // The log level row shows the stored level and stores a choice.
        QCOMPARE(subtitleOf(page.option(u"LogLevel"_s)), u"error"_s);
        // Calls the row's callback directly, as a choice in the dialog would, so no dialog or
        // navigator is needed.
        std::get<widgets::OptionsDelegate>(page.option(u"LogLevel"_s)->delegate()).onChanged(QVariant(u"debug"_s));
        QCOMPARE(c.read(state::patchClashConfigProvider).logLevel, LogLevel::debug);
        QCOMPARE(subtitleOf(page.option(u"LogLevel"_s)), u"debug"_s);
        // No value stands for a dialog closed without a choice, and the level chosen before must
        // stay.
        std::get<widgets::OptionsDelegate>(page.option(u"LogLevel"_s)->delegate()).onChanged(std::nullopt);
        QCOMPARE(c.read(state::patchClashConfigProvider).logLevel, LogLevel::debug);
        page.option(u"Message test"_s)->tap();
        QCOMPARE(messages.messages.last(), u"This is a message."_s);
    }

    // Pruning asks first, and says so when the core is down instead of failing silently.
    void pruneAsksAndNeedsTheCore_data()
    {
        QTest::addColumn<CoreStatus>("status");
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<int>("asked");
        QTest::addColumn<int>("pruned");
        QTest::addColumn<QString>("message");
        // The queued answer is yes, yet no question is expected: the core's status is checked
        // before asking, and the user gets a message instead.
        QTest::newRow("core down") << CoreStatus::disconnected << std::optional<bool>(true) << 0 << 0
                                   << u"The core is not running, try again once it has started"_s;
        QTest::newRow("refused") << CoreStatus::connected << std::optional<bool>(false) << 1 << 0 << QString();
        QTest::newRow("confirmed") << CoreStatus::connected << std::optional<bool>(true) << 1 << 1 << QString();
    }
    void pruneAsksAndNeedsTheCore()
    {
        QFETCH(CoreStatus, status);
        QFETCH(std::optional<bool>, answer);
        QFETCH(int, asked);
        QFETCH(int, pruned);
        QFETCH(QString, message);
        state::ProviderContainer c({ state::overrideWithValue(state::coreStatusProvider, status) });
        seam.setContainer(&c);
        int runs = 0;
        // Replaces the real clean-up with a counter, so no files are touched. The co_return makes
        // the lambda a coroutine, as its Task return type requires.
        developerActions().cleanUnusedFiles = [&runs]() -> QCoro::Task<> {
            ++runs;
            co_return;
        };
        // The answer has to be queued before the tap, because the recorder replies in place of a
        // user.
        messages.answers = { answer };
        DeveloperPage page;
        page.option(u"Prune cache"_s)->tap();
        QTRY_COMPARE(messages.dialogs.size(), asked);
        QTRY_COMPARE(runs, pruned);
        // Without a question the list of dialogs is empty and has no first element to read.
        if (asked)
            QCOMPARE(messages.dialogs[0].message, u"Delete the files that no longer belong to any profile or script?"_s);
        QCOMPARE(messages.messages, message.isEmpty() ? QStringList() : QStringList { message });
        // The replaced action refers to the local counter, so the defaults are put back before
        // that goes out of scope.
        developerActions() = {};
    }

    // ---- about page ------------------------------------------------------------------------

    void aboutFiveTapsAndUpdateCheck()
    {
        state::ProviderContainer c;
        seam.setContainer(&c);
        AboutPage page;
        QCOMPARE(page.versionText(), u"V"_s + runningVersion());
        // The header's faint pattern is the kit's grid of lines, 20 apart,
        // in the primary colour over the container colour.
        page.resize(400, 700);
        page.show();
        QWidget *header = page.findChild<QWidget *>(u"aboutHeader"_s);
        QVERIFY(header);
        // The header gets its height only once the page is laid out, and the points sampled below
        // reach down to y = 50.
        QTRY_VERIFY(header->height() > 100);
        const QImage shot = header->grab().toImage();
        const QColor plain = widgets::KitTheme::instance().palette().primaryContainer;
        const auto differs = [&](int x, int y) { return shot.pixelColor(x, y).rgb() != plain.rgb(); };
        // With lines every 20 pixels, (10, 50) lies midway between the lines at x = 0 and 20 and
        // those at y = 40 and 60, so it shows the bare container colour.
        QVERIFY(!differs(10, 50));
        // x = 10 is clear of the vertical lines, so a difference here comes from the horizontal
        // line at 40. Drawing may place it in the pixel on either side of that coordinate, hence
        // the two tries. The next check does the same for the vertical line at x = 20.
        QVERIFY(differs(10, 40) || differs(10, 39));
        QVERIFY(differs(20, 50) || differs(19, 50));
        QVERIFY(!differs(30, 50));
        // Four taps must leave the mode off, and only the fifth turns it on, with a single toast.
        for (int i = 0; i < 4; ++i)
            page.tapTarget()->tap();
        QVERIFY(!c.read(state::appSettingProvider).developerMode);
        page.tapTarget()->tap();
        QVERIFY(c.read(state::appSettingProvider).developerMode);
        QCOMPARE(messages.messages, QStringList { u"Developer mode is enabled."_s });

        // A found update and none both go to the update handling; an error is a toast.
        QList<std::optional<panel::UpdateInfo>> handled;
        aboutActions().handleUpdateInfo = [&handled](std::optional<panel::UpdateInfo> info) -> QCoro::Task<> {
            handled.append(info);
            co_return;
        };
        aboutActions().fetchUpdateInfo = []() -> QCoro::Task<std::optional<panel::UpdateInfo>> {
            panel::UpdateInfo info;
            info.version = u"9.9.9"_s;
            co_return info;
        };
        // Waits for the whole check to finish, since the fetch action is replaced right
        // afterwards.
        tv::test::wait(page.runUpdateCheck());
        // The co_return is never reached, but it makes the lambda a coroutine. Without it the
        // exception would leave the call itself instead of being delivered through the awaited
        // task.
        aboutActions().fetchUpdateInfo = []() -> QCoro::Task<std::optional<panel::UpdateInfo>> {
            throw std::runtime_error("no route");
            co_return std::nullopt;
        };
        tv::test::wait(page.runUpdateCheck());
        // Two checks ran but only the first reached the handler: a failed fetch ends in the toast
        // with the exception's text.
        QCOMPARE(handled.size(), 1);
        QCOMPARE(handled[0]->version, u"9.9.9"_s);
        QCOMPARE(messages.messages.last(), u"Check error: no route"_s);
        // The handler holds a reference to the local list, so the default actions are restored
        // before the list is destroyed.
        aboutActions() = {};
    }
};

// Supplies a main function that creates the application object the widgets need and runs the
// private slots as tests. The moc include after it is needed because the Q_OBJECT class is defined
// in a source file, not a header.
QTEST_MAIN(TestSettingsPages)
#include "tst_settings_pages.moc"
