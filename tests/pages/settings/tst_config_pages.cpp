// The configuration pages driven offscreen through their object names: the
// rows of each page in order, each row's edit against the one field it owns,
// the validators, the enum switches, the ports dialog and the port-conflict
// dialog, the DNS page's rows and reset, the editors' checks of name servers,
// and pictures of the basic, network and DNS pages in English and Russian
// (TV_SCREENSHOT_DIR).

#include "config/ClashConfig.h"
#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "pages/settings/CampusModeItem.h"
#include "pages/settings/ConfigPages.h"
#include "pages/settings/ConfigRows.h"
#include "pages/settings/DnsSettingsView.h"
#include "pages/settings/PortsDialog.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/Editors.h"
#include "widgets/InputDialogs.h"
#include "widgets/KitTheme.h"
#include "widgets/ListItems.h"
#include "support/TestAppServices.h"
#include "widgets/Navigator.h"
#include "widgets/Sheets.h"

#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;
using namespace tv;
using namespace tv::pages::settings;
using namespace tv::widgets;

namespace {

// Runs the event loop by hand, since no exec() is running while a test works. A round ends after
// 20 ms or once nothing is pending, so the call may return at once and is no real wait.
void settle(int rounds = 5)
{
    // More than one round, because handling an event often posts another: a provider change posts
    // work, which rebuilds a row, which asks for a layout. Callers pass 10 where a route has to
    // close.
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Everything the rows edit, read at once.
struct Settings
{
    // The Clash settings proper: general fields, ports, hosts, TUN and the whole DNS section. Most
    // rows under test write somewhere in here.
    config::ClashConfig patch;
    config::NetworkProps network;
    config::VpnProps vpn;
    config::AppSettingProps app;
    // Held by a provider of its own and not part of patch.dns, which is why a DNS reset can leave
    // it alone.
    bool overrideDns = false;

    // Takes a snapshot by value, so a test can read before an action, change the copy into the
    // expected state, and compare with a second read. The braces fill the fields in declaration
    // order, so a new field needs its read in the same place.
    static Settings read(state::ProviderContainer &c)
    {
        return { c.read(state::patchClashConfigProvider), c.read(state::networkSettingProvider),
                 c.read(state::vpnSettingProvider), c.read(state::appSettingProvider), c.read(state::overrideDnsProvider) };
    }
    // Compares all five groups, so a row that writes the right field and also touches another one
    // fails. A field added to the struct goes unchecked until it is added here.
    bool operator==(const Settings &o) const
    {
        return patch == o.patch && network == o.network && vpn == o.vpn && app == o.app && overrideDns == o.overrideDns;
    }
};

// The settings as text for a failure message (QVERIFY2 does not free it, so
// no QTest::toString here).
QByteArray describe(const Settings &s)
{
    // The four texts go into one arg() call, which replaces them in a single pass, so a percent
    // sign inside one is not taken for a marker by the others. The flag follows in its own call
    // because that overload accepts strings only; it fills %5.
    return u"patch %1\nnetwork %2\nvpn %3\napp %4\noverrideDns %5"_s
        .arg(s.patch.toString(), s.network.toString(), s.vpn.toString(), s.app.toString())
        .arg(s.overrideDns)
        .toUtf8();
}

// findChildren walks the widget tree in child order, so the names come out in the order the rows
// were added to the page. That makes a plain list comparison a check of the order on screen.
QStringList rowNames(QWidget *page)
{
    // Only WatchedRow widgets are collected. The network page's campus row is a CampusModeItem
    // looked up by that type, so it does not appear in these lists.
    QStringList names;
    for (WatchedRow *row : page->findChildren<WatchedRow *>())
        names.append(row->objectName());
    return names;
}

// The page's list with every entry built.
void buildAllOf(QWidget *page)
{
    // The list views create entries on demand, so rows below the visible part do not exist yet.
    // Without this, rowIn() would abort on a row far down the DNS page.
    for (ItemListView *list : page->findChildren<ItemListView *>())
        list->buildAll();
}

// Gives a row that is never null, so callers use it without a check. The page must have been
// through buildAllOf() first, as buildPage() does.
WatchedRow *rowIn(QWidget *page, const QString &name)
{
    auto *row = page->findChild<WatchedRow *>(name);
    // QVERIFY cannot be used in a function that returns a value, as it leaves with a bare return.
    // qFatal ends the whole test program instead, so a misspelt row name stops the other tests
    // too.
    if (!row)
        qFatal("no row %s", qPrintable(name));
    return row;
}

// One switch row with the effect expected from a tap. The names are plain char pointers so that
// the row name can also serve as the data tag in switchRows_data().
struct FieldCase
{
    const char *page; // basic, network, dns
    const char *row;
    // Applied to a snapshot taken before the tap, never to the stored settings. The changed copy
    // is what the providers must hold afterwards.
    std::function<void(Settings &)> change; // what one tap on the row changes
};

// One tap on each switch row changes exactly its field.
const QList<FieldCase> &switchCases()
{
    // A function-local static, built once and kept to the end of the program, so the references
    // and row names handed out stay valid. Boolean fields are flipped, but the three enum fields
    // get a fixed target, which holds only because a new container starts them on the other value:
    // find-process mode, for example, must start as always for the tap to give off.
    static const QList<FieldCase> cases = {
        { "basic", "ipv6Row", [](Settings &s) { s.patch.ipv6 = !s.patch.ipv6; } },
        { "basic", "allowLanRow", [](Settings &s) { s.patch.allowLan = !s.patch.allowLan; } },
        { "basic", "unifiedDelayRow", [](Settings &s) { s.patch.unifiedDelay = !s.patch.unifiedDelay; } },
        { "basic", "appendSystemDnsRow", [](Settings &s) { s.network.appendSystemDns = !s.network.appendSystemDns; } },
        { "basic", "findProcessRow", [](Settings &s) { s.patch.findProcessMode = FindProcessMode::off; } },
        { "basic", "tcpConcurrentRow", [](Settings &s) { s.patch.tcpConcurrent = !s.patch.tcpConcurrent; } },
        { "basic", "geodataLoaderRow", [](Settings &s) { s.patch.geodataLoader = GeodataLoader::standard; } },
        { "basic", "externalControllerRow", [](Settings &s) { s.patch.externalController = ExternalControllerStatus::open; } },
        { "network", "systemProxyRow", [](Settings &s) { s.network.systemProxy = !s.network.systemProxy; } },
        { "network", "tunRow", [](Settings &s) { s.patch.tun.enable = !s.patch.tun.enable; } },
        { "network", "autoSetSystemDnsRow", [](Settings &s) { s.network.autoSetSystemDns = !s.network.autoSetSystemDns; } },
        { "vpn", "vpnEnableRow", [](Settings &s) { s.vpn.enable = !s.vpn.enable; } },
        { "vpn", "vpnSystemProxyRow", [](Settings &s) { s.vpn.systemProxy = !s.vpn.systemProxy; } },
        { "dns", "overrideDnsRow", [](Settings &s) { s.overrideDns = !s.overrideDns; } },
        { "dns", "statusRow", [](Settings &s) { s.patch.dns.enable = !s.patch.dns.enable; } },
        { "dns", "useHostsRow", [](Settings &s) { s.patch.dns.useHosts = !s.patch.dns.useHosts; } },
        { "dns", "useSystemHostsRow", [](Settings &s) { s.patch.dns.useSystemHosts = !s.patch.dns.useSystemHosts; } },
        { "dns", "dnsIpv6Row", [](Settings &s) { s.patch.dns.ipv6 = !s.patch.dns.ipv6; } },
        { "dns", "respectRulesRow", [](Settings &s) { s.patch.dns.respectRules = !s.patch.dns.respectRules; } },
        { "dns", "preferH3Row", [](Settings &s) { s.patch.dns.preferH3 = !s.patch.dns.preferH3; } },
        { "dns", "geoipRow", [](Settings &s) { s.patch.dns.fallbackFilter.geoip = !s.patch.dns.fallbackFilter.geoip; } },
    };
    return cases;
}

// A row that opens a text dialog: what is typed and the field it must end up in. The typed text
// has to pass that row's validator, and has to differ from the default or a row that stores
// nothing would pass.
struct InputCase
{
    const char *page;
    const char *row;
    QString typed;
    // Gives the value as stored, which need not be the typed text: "45" must arrive as the number
    // 45.
    std::function<void(Settings &)> change;
};

const QList<InputCase> &inputCases()
{
    // The test URL uses ftp on purpose, because the URL check accepts http, https and ftp alike. A
    // value that looks odd here is thus still a valid one.
    static const QList<InputCase> cases = {
        { "basic", "keepAliveIntervalRow", u"45"_s, [](Settings &s) { s.patch.keepAliveInterval = 45; } },
        { "basic", "testUrlRow", u"ftp://probe.example/x"_s, [](Settings &s) { s.app.testUrl = u"ftp://probe.example/x"_s; } },
        { "dns", "listenRow", u"127.0.0.1:5353"_s, [](Settings &s) { s.patch.dns.listen = u"127.0.0.1:5353"_s; } },
        { "dns", "fakeIpRangeRow", u"198.19.0.1/16"_s, [](Settings &s) { s.patch.dns.fakeIpRange = u"198.19.0.1/16"_s; } },
        { "dns", "geoipCodeRow", u"DE"_s, [](Settings &s) { s.patch.dns.fallbackFilter.geoipCode = u"DE"_s; } },
    };
    return cases;
}

// Has no page name: listEditors() works the page out from the row, as only the bypass list is on
// the network page.
struct ListCase
{
    const char *row;
    QString added;
    // Appends to the default list, so the case checks two things: the new entry goes last, and the
    // entries already there are kept.
    std::function<void(Settings &)> change;
};

// Adding one entry in each list editor and leaving it.
const QList<ListCase> &listCases()
{
    // Each entry is of the kind its list holds: domain patterns, name servers, geosite names or IP
    // ranges. A row wired to a neighbouring list shows up as a difference in two fields, one
    // missing the entry and one having it too many.
    static const QList<ListCase> cases = {
        { "bypassDomainRow", u"*.corp"_s, [](Settings &s) { s.network.bypassDomain.append(u"*.corp"_s); } },
        { "fakeIpFilterRow", u"*.home"_s, [](Settings &s) { s.patch.dns.fakeIpFilter.append(u"*.home"_s); } },
        { "defaultNameserverRow", u"9.9.9.9"_s, [](Settings &s) { s.patch.dns.defaultNameserver.append(u"9.9.9.9"_s); } },
        { "nameserverRow", u"tls://dns.quad9.net"_s,
          [](Settings &s) { s.patch.dns.nameserver.append(u"tls://dns.quad9.net"_s); } },
        { "fallbackRow", u"tcp://1.0.0.1:53"_s, [](Settings &s) { s.patch.dns.fallback.append(u"tcp://1.0.0.1:53"_s); } },
        { "proxyNameserverRow", u"223.6.6.6"_s, [](Settings &s) { s.patch.dns.proxyServerNameserver.append(u"223.6.6.6"_s); } },
        { "geositeRow", u"google"_s, [](Settings &s) { s.patch.dns.fallbackFilter.geosite.append(u"google"_s); } },
        { "ipcidrRow", u"10.0.0.0/8"_s, [](Settings &s) { s.patch.dns.fallbackFilter.ipcidr.append(u"10.0.0.0/8"_s); } },
        { "domainRow", u"+.example.org"_s, [](Settings &s) { s.patch.dns.fallbackFilter.domain.append(u"+.example.org"_s); } },
    };
    return cases;
}

// Where ask() leaves its result. An empty answer alone is ambiguous, since it is both the starting
// state and the result of a cancel, so the tests look at done as well.
struct Outcome
{
    std::optional<int> answer;
    bool done = false;
};

// The port-conflict question, its answer kept in `outcome` (which outlives a failed test).
QCoro::Task<> ask(int busy, std::shared_ptr<Outcome> outcome)
{
    // Suspends here until the dialog closes. Both parameters are taken by value and live in the
    // coroutine's frame, so the write still has a valid target if the test function has returned
    // early by then.
    outcome->answer = co_await askForNewMixedPort(busy);
    // Set last, so a true value means that the answer is final.
    outcome->done = true;
}

} // namespace

// Each test and each data row runs between init() and cleanup(), with its own provider container,
// service seam and navigator. A typical test builds a page into the navigator, acts on a row found
// by object name, lets the event loop run with settle(), then compares the providers with an
// expected copy. Dialogs and editors are reached through the navigator's top route, as they open
// above the page and not inside it.
class TestConfigPages : public QObject
{
    Q_OBJECT

    std::unique_ptr<state::ProviderContainer> container;
    // Optional so that it can be made anew for each test and dropped in cleanup() at a chosen
    // point, before the container it points to.
    std::optional<test::TestAppServices> seam;
    // Stands in for the real message dialogs: it records each question asked and replies from a
    // list of answers the test fills beforehand. It lives as long as the test object, so init()
    // has to empty it.
    state::RecordingUserMessages messages;
    std::unique_ptr<Navigator> navigator;
    // The object passed with each listen() call in init(). It is made once and outlives every
    // container, so the subscriptions are not cut short during a test.
    std::unique_ptr<QObject> navigatorKeeper = std::make_unique<QObject>();

    // Makes the named page the navigator's content with its list entries built. An unknown name is
    // not an error: it falls through to the VPN rows, and "vpn" in switchCases() relies on that. A
    // misspelt page name therefore shows up later, when rowIn() cannot find the row.
    QWidget *buildPage(const QString &name)
    {
        QWidget *page = name == u"basic"_s ? buildBasicConfigPage()
            : name == u"network"_s         ? buildNetworkPage()
            : name == u"dns"_s             ? buildDnsPage()
            : name == u"advanced"_s        ? buildAdvancedConfigPage()
                                           : nullptr;
        if (!page) {
            // The VPN sheet's rows.
            page = new QWidget;
            // quickSettingRows() returns loose widgets. The layout makes the new page their
            // parent, which both lets findChildren() see them and has them deleted with the page.
            auto *column = new QVBoxLayout(page);
            for (QWidget *row : quickSettingRows(DashboardWidget::vpnButton))
                column->addWidget(row);
        }
        navigator->setContent(page);
        buildAllOf(page);
        // Lets layout and posted events finish, so that a tap or a build count taken by the caller
        // starts from a settled page.
        settle();
        return page;
    }

    Route *topRoute() { return navigator->topRoute(); }

    // Null if the top route is not a dialog or holds another kind of dialog; qobject_cast passes a
    // null through. Tests use it both to fetch a dialog and to show that it has gone.
    template<typename D> D *topDialog()
    {
        auto *route = qobject_cast<DialogRoute *>(topRoute());
        return route ? qobject_cast<D *>(route->child()) : nullptr;
    }

    // Closes whatever is open, at any depth. Tests that check what a dismissal does call
    // requestPop() on the top route instead.
    void closeAllRoutes()
    {
        for (Route *route : navigator->routes())
            route->close();
        settle(10);
    }

private Q_SLOTS:
    // Runs once, before the first test. Many checks compare English messages word for word, so the
    // locale must be fixed here, and screenshots() has to put it back.
    void initTestCase() { l10n::AppLocalizations::load(l10n::Locale { u"en"_s, std::nullopt, std::nullopt }); }

    // Qt Test calls this before each test function and again for each of its data rows, so every
    // row starts from default settings. The services must be applied before a page is built, as
    // pages are built without being handed a container.
    void init()
    {
        container = std::make_unique<state::ProviderContainer>();
        // The recorder is shared by all tests. Left-over records would upset the checks that
        // exactly one dialog was shown, and a left-over answer would reply to the wrong question.
        messages.clear();
        messages.answers.clear();
        seam.emplace();
        // The seam gets plain pointers to the container and the recorder, so both must outlive it.
        seam->services().container = container.get();
        seam->services().messages = &messages;
        // Puts the filled-in services to use. A later change to services() needs another apply(),
        // as campusModeRow() does.
        seam->apply();
        // The shell watches the settings (it saves them), which keeps them.
        container->listen(state::patchClashConfigProvider, navigatorKeeper.get(), [](const auto &, const auto &) {});
        container->listen(state::networkSettingProvider, navigatorKeeper.get(), [](const auto &, const auto &) {});
        container->listen(state::vpnSettingProvider, navigatorKeeper.get(), [](const auto &, const auto &) {});
        container->listen(state::appSettingProvider, navigatorKeeper.get(), [](const auto &, const auto &) {});
        container->listen(state::overrideDnsProvider, navigatorKeeper.get(), [](const auto &, const auto &) {});
        navigator = std::make_unique<Navigator>();
        // A fixed size, so that how much of a page is visible does not depend on the machine.
        navigator->resize(900, 700);
        // Needed although nobody looks at it: isVisible() is false for a child of a window that is
        // not shown, and keepAliveReset() checks a button that way.
        navigator->show();
        // showPortsDialog(nullptr) and the port-conflict question get no widget to start from, so
        // their dialogs reach this navigator through the application-wide pointer.
        Navigator::setAppNavigator(navigator.get());
    }

    // Also runs after a failed test, so it must cope with dialogs still open. It takes things down
    // in the reverse order of init().
    void cleanup()
    {
        closeAllRoutes();
        // Cleared before the navigator is destroyed, so that the application-wide pointer does not
        // dangle between tests.
        Navigator::setAppNavigator(nullptr);
        // The widgets go before the services and the container, because the rows watch providers
        // in that container.
        navigator.reset();
        seam.reset();
        container.reset();
    }

    // ---- rows in order

    void rowOrder_data()
    {
        // The expected names stand in screen order, top to bottom. A row that is added, removed or
        // moved on a page has to be changed here too.
        QTest::addColumn<QString>("page");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("basic") << u"basic"_s
                               << QStringList { u"keepAliveIntervalRow"_s,
                                                u"testUrlRow"_s,
                                                u"portRow"_s,
                                                u"hostsRow"_s,
                                                u"ipv6Row"_s,
                                                u"allowLanRow"_s,
                                                u"unifiedDelayRow"_s,
                                                u"appendSystemDnsRow"_s,
                                                u"findProcessRow"_s,
                                                u"tcpConcurrentRow"_s,
                                                u"geodataLoaderRow"_s,
                                                u"externalControllerRow"_s };
        QTest::newRow("advanced") << u"advanced"_s
                                  << QStringList { u"networkRow"_s, u"dnsRow"_s, u"addedRulesRow"_s, u"scriptRow"_s };
        // The campus row on this page is not listed, since rowNames() collects another type;
        // campusModeRow() covers it.
        QTest::newRow("network") << u"network"_s
                                 << QStringList { u"systemProxyRow"_s, u"bypassDomainRow"_s, u"tunRow"_s,
                                                  u"autoSetSystemDnsRow"_s, u"stackModeRow"_s };
        QTest::newRow("dns") << u"dns"_s
                             << QStringList { u"overrideDnsRow"_s,      u"statusRow"_s,         u"listenRow"_s,
                                              u"useHostsRow"_s,         u"useSystemHostsRow"_s, u"dnsIpv6Row"_s,
                                              u"respectRulesRow"_s,     u"preferH3Row"_s,       u"dnsModeRow"_s,
                                              u"fakeIpRangeRow"_s,      u"fakeIpFilterRow"_s,   u"defaultNameserverRow"_s,
                                              u"nameserverPolicyRow"_s, u"nameserverRow"_s,     u"fallbackRow"_s,
                                              u"proxyNameserverRow"_s,  u"geoipRow"_s,          u"geoipCodeRow"_s,
                                              u"geositeRow"_s,          u"ipcidrRow"_s,         u"domainRow"_s };
    }

    // Compares complete lists, so an extra row fails just as a missing or misplaced one does.
    void rowOrder()
    {
        QFETCH(QString, page);
        QFETCH(QStringList, rows);
        QWidget *built = buildPage(page);
        QCOMPARE(rowNames(built), rows);
    }

    void quickSheetRows_data()
    {
        // The card decides which rows its quick sheet offers. stackModeRow belongs to both the TUN
        // and the VPN sheet.
        QTest::addColumn<DashboardWidget>("card");
        QTest::addColumn<QStringList>("rows");
        QTest::newRow("TUN") << DashboardWidget::tunButton
                             << QStringList { u"tunRow"_s, u"autoSetSystemDnsRow"_s, u"stackModeRow"_s };
        QTest::newRow("system proxy") << DashboardWidget::systemProxyButton
                                      << QStringList { u"systemProxyRow"_s, u"bypassDomainRow"_s };
        QTest::newRow("VPN") << DashboardWidget::vpnButton
                             << QStringList { u"vpnEnableRow"_s, u"vpnSystemProxyRow"_s, u"stackModeRow"_s };
        // A card without quick settings must give an empty list, not a default set of rows.
        QTest::newRow("other card") << DashboardWidget::intranetIp << QStringList {};
    }

    void quickSheetRows()
    {
        QFETCH(DashboardWidget, card);
        QFETCH(QStringList, rows);
        QStringList names;
        // No page takes these rows over, so the test deletes each one itself, after reading its
        // name. The comparison waits until the loop is done, because a failing QCOMPARE would
        // leave the function with rows still undeleted.
        for (QWidget *row : quickSettingRows(card)) {
            names.append(row->objectName());
            delete row;
        }
        QCOMPARE(names, rows);
    }

    // ---- each row edits its field

    void switchRows_data()
    {
        // The data table carries only an index. The case itself holds a std::function and stays in
        // the static list, and the row name becomes the tag shown in the test output.
        QTest::addColumn<int>("index");
        for (int i = 0; i < switchCases().size(); ++i)
            QTest::newRow(switchCases().at(i).row) << i;
    }

    // Builds the expected settings from a snapshot before tapping, then demands that the whole of
    // the stored settings match, not just the field in question.
    void switchRows()
    {
        QFETCH(int, index);
        const FieldCase &c = switchCases().at(index);
        QWidget *page = buildPage(QString::fromLatin1(c.page));
        WatchedRow *row = rowIn(page, QString::fromLatin1(c.row));
        // Read from the widget and not from the settings, so the later check shows that the switch
        // on screen moved, whichever way round a row maps its value.
        const bool shownBefore = row->item()->switchControl()->isChecked();
        Settings expected = Settings::read(*container);
        c.change(expected);
        row->item()->tap();
        settle();
        const Settings after = Settings::read(*container);
        QVERIFY2(after == expected, describe(after).constData());
        // The row follows: its switch flipped, built anew once.
        QCOMPARE(row->item()->switchControl()->isChecked(), !shownBefore);
        // The count starts at 1 from building the page, and the tap adds 1. A 3 would mean that
        // the row rebuilds for something besides its own value.
        QCOMPARE(row->builds(), 2);
    }

    // A change elsewhere rebuilds only the rows whose value changed.
    void rowsWatchOnlyTheirField()
    {
        // Changes two fields in one update: one shown on this page and one that is not. All rows
        // but one read the same changed object, so they stay at one build only if they compare
        // their own value and not the whole object.
        QWidget *page = buildPage(u"dns"_s);
        const QList<WatchedRow *> rows = page->findChildren<WatchedRow *>();
        container->update(state::patchClashConfigProvider, [](config::ClashConfig c) {
            c.dns.listen = u"0.0.0.0:53"_s;
            c.allowLan = true;
            return c;
        });
        settle();
        // For listenRow, 1 build plus 1 for the update gives 2. The others must remain at 1, even
        // though their provider has reported a change.
        for (WatchedRow *row : rows)
            QCOMPARE(row->builds(), row->objectName() == u"listenRow"_s ? 2 : 1);
        QCOMPARE(rowIn(page, u"listenRow"_s)->item()->findChild<QLabel *>(u"subtitle"_s)->text(), u"0.0.0.0:53"_s);
    }

    void inputRows_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < inputCases().size(); ++i)
            QTest::newRow(inputCases().at(i).row) << i;
    }

    // Goes through three ways out of the dialog in turn: dismissed, refused for empty text, and
    // accepted. The order matters, since the snapshot taken at the start must still hold when the
    // accepted text is compared.
    void inputRows()
    {
        QFETCH(int, index);
        const InputCase &c = inputCases().at(index);
        QWidget *page = buildPage(QString::fromLatin1(c.page));
        const Settings before = Settings::read(*container);
        WatchedRow *row = rowIn(page, QString::fromLatin1(c.row));

        // Dismissed: nothing changes.
        row->item()->tap();
        settle();
        QVERIFY(topDialog<TextInputDialog>());
        // Leaves the dialog the way a user backs out, without submitting.
        topRoute()->requestPop();
        settle(10);
        QVERIFY(Settings::read(*container) == before);

        // An empty text is refused, the dialog stays.
        row->item()->tap();
        settle();
        auto *dialog = topDialog<TextInputDialog>();
        QVERIFY(dialog);
        // Sets the text directly in the line edit, so the check tests what submit() does with it
        // and not how keys are handled.
        dialog->field()->edit()->setText(QString());
        dialog->submit();
        settle();
        // Compares pointers: the very same dialog must still be open, not a second one shown in
        // its place.
        QCOMPARE(topDialog<TextInputDialog>(), dialog);
        // Only the ending is compared, since the message begins with the name of the field and
        // that differs from row to row.
        QVERIFY(dialog->field()->errorText().endsWith(u" cannot be empty"_s));

        dialog->field()->edit()->setText(c.typed);
        dialog->submit();
        settle(10);
        // Starts from the first snapshot, so anything written by the dismissed or the refused
        // attempt would show up here as a difference.
        Settings expected = before;
        c.change(expected);
        const Settings after = Settings::read(*container);
        QVERIFY2(after == expected, describe(after).constData());
    }

    // Starts from 90 and not the default, so that finding 30 at the end shows that the reset
    // button wrote it.
    void keepAliveReset()
    {
        container->update(state::patchClashConfigProvider, [](config::ClashConfig c) {
            c.keepAliveInterval = 90;
            return c;
        });
        QWidget *page = buildPage(u"basic"_s);
        rowIn(page, u"keepAliveIntervalRow"_s)->item()->tap();
        settle();
        auto *dialog = topDialog<TextInputDialog>();
        // The dialog pointer is tested first, so a missing dialog fails the check instead of
        // crashing the program.
        QVERIFY(dialog && dialog->resetButton()->isVisible());
        dialog->resetButton()->click();
        settle(10);
        QCOMPARE(container->read(state::patchClashConfigProvider).keepAliveInterval, 30);
    }

    void listEditors_data()
    {
        QTest::addColumn<int>("index");
        for (int i = 0; i < listCases().size(); ++i)
            QTest::newRow(listCases().at(i).row) << i;
    }

    // Adds one entry to an editor's model and leaves the page. The settings are compared after
    // leaving, with the defaults plus that entry as the expected list.
    void listEditors()
    {
        QFETCH(int, index);
        const ListCase &c = listCases().at(index);
        QWidget *page = buildPage(QString::fromLatin1(c.row) == u"bypassDomainRow"_s ? u"network"_s : u"dns"_s);
        const Settings before = Settings::read(*container);
        rowIn(page, QString::fromLatin1(c.row))->item()->tap();
        settle(10);
        // The editor is a page of its own and not a dialog, so it is searched for inside the top
        // route instead of with topDialog().
        auto *editor = topRoute()->findChild<InputEditorPage *>();
        QVERIFY(editor);
        // Goes straight to the model and so past the entry dialog and its checks;
        // nameserverEditorRefusesUnreadable() covers those. Plain lists use only the first half of
        // the pair.
        editor->model().add({ c.added, QString() });
        // There is no save button to press: leaving the editor is what hands the list back to the
        // row.
        topRoute()->requestPop();
        settle(10);
        Settings expected = before;
        c.change(expected);
        const Settings after = Settings::read(*container);
        QVERIFY2(after == expected, describe(after).constData());
    }

    void hostsAndPolicyKeepEntryOrder()
    {
        QWidget *page = buildPage(u"basic"_s);
        rowIn(page, u"hostsRow"_s)->item()->tap();
        settle(10);
        auto *editor = topRoute()->findChild<InputEditorPage *>();
        QVERIFY(editor);
        // b.lan is added before a.lan so that a map sorted by key would give the wrong order and
        // fail.
        editor->model().add({ u"b.lan"_s, u"10.0.0.2"_s });
        editor->model().add({ u"a.lan"_s, u"10.0.0.1"_s });
        topRoute()->requestPop();
        settle(10);
        const OrderedMap<QString, QString> hosts = container->read(state::patchClashConfigProvider).hosts;
        // The extra parentheses are for the preprocessor, which would otherwise split the macro's
        // arguments at the commas inside the braces.
        QCOMPARE(hosts.entries(),
                 (QList<std::pair<QString, QString>> { { u"b.lan"_s, u"10.0.0.2"_s }, { u"a.lan"_s, u"10.0.0.1"_s } }));

        // Deleting every entry stores an empty map.
        rowIn(page, u"hostsRow"_s)->item()->tap();
        settle(10);
        // Each tap opens a new editor, so the pointer from the previous visit must not be used
        // again.
        editor = topRoute()->findChild<InputEditorPage *>();
        editor->model().selectAll();
        editor->model().deleteSelected();
        topRoute()->requestPop();
        settle(10);
        QVERIFY(container->read(state::patchClashConfigProvider).hosts.isEmpty());

        // The policy map: a new entry goes last, the defaults keep their order.
        QWidget *dns = buildPage(u"dns"_s);
        // The expected list is built from the defaults in the code and not typed out, so a change
        // of the defaults does not break this test.
        const auto defaults = config::Dns::defaultNameserverPolicy();
        rowIn(dns, u"nameserverPolicyRow"_s)->item()->tap();
        settle(10);
        editor = topRoute()->findChild<InputEditorPage *>();
        // The value mixes a comma, a blank and a semicolon as separators and is expected back
        // unchanged: the policy map stores the text as typed, not split into servers.
        editor->model().add({ u"+.corp.example"_s, u"10.1.1.1, 10.1.1.2;10.1.1.3"_s });
        topRoute()->requestPop();
        settle(10);
        QList<std::pair<QString, QString>> expected = defaults.entries();
        expected.append({ u"+.corp.example"_s, u"10.1.1.1, 10.1.1.2;10.1.1.3"_s });
        const config::ClashConfig patch = container->read(state::patchClashConfigProvider);
        QCOMPARE(patch.dns.nameserverPolicy.entries(), expected);
        // The policy editor sits next to the name-server list in the same section; this makes sure
        // that the list has not picked up the policy's entry.
        QCOMPARE(patch.dns.nameserver, config::Dns().nameserver);
    }

    // ---- enums

    void enumSwitches_data()
    {
        // Has both stored values of each enum, so the switch is tested from on to off and from off
        // to on. switchRows() covers only the direction that starts from the default.
        QTest::addColumn<QString>("row");
        QTest::addColumn<QString>("stored"); // the stored JSON text of the field
        QTest::addColumn<bool>("on");
        QTest::newRow("find process always") << u"findProcessRow"_s << u"always"_s << true;
        QTest::newRow("find process off") << u"findProcessRow"_s << u"off"_s << false;
        QTest::newRow("geo memconservative") << u"geodataLoaderRow"_s << u"memconservative"_s << true;
        QTest::newRow("geo standard") << u"geodataLoaderRow"_s << u"standard"_s << false;
        QTest::newRow("controller open") << u"externalControllerRow"_s << u"127.0.0.1:9090"_s << true;
        QTest::newRow("controller close") << u"externalControllerRow"_s << QString() << false;
    }

    // Starts from stored text instead of enum values, so it also checks that each text is read as
    // the value whose switch position is expected.
    void enumSwitches()
    {
        QFETCH(QString, row);
        QFETCH(QString, stored);
        QFETCH(bool, on);
        // Picks the key under which the field is stored. The last branch takes any other row name,
        // so a fourth enum row needs a branch of its own.
        const char *key = row == u"findProcessRow"_s ? "find-process-mode"
            : row == u"geodataLoaderRow"_s           ? "geodata-loader"
                                                     : "external-controller";
        // Takes a complete default document and replaces one key, so the other fields hold valid
        // values when it is read back.
        Json json = config::ClashConfig().toJson();
        json[key] = stored.toStdString();
        container->set(state::patchClashConfigProvider, config::ClashConfig::fromJson(json));
        QWidget *page = buildPage(u"basic"_s);
        WatchedRow *watched = rowIn(page, row);
        QCOMPARE(watched->item()->switchControl()->isChecked(), on);
        // Flipping writes the other stored text.
        watched->item()->tap();
        settle();
        const Json after = container->read(state::patchClashConfigProvider).toJson();
        // Asks only that the text has changed. The exact values after a tap from the default (off,
        // standard, open) are pinned by switchRows().
        QCOMPARE(QString::fromStdString(after[key].get<std::string>()) == stored, false);
        QCOMPARE(watched->item()->switchControl()->isChecked(), !on);
        if (row == u"externalControllerRow"_s) {
            // Open, the row says that any local program can drive the core.
            const QString subtitle = watched->item()->findChild<QLabel *>(u"subtitle"_s)->text();
            // After the tap the state is the opposite of the starting one. Starting closed (on is
            // false), the row is now open, so the tip must be there; starting open, it must be
            // gone.
            QCOMPARE(subtitle.contains(l10n::AppLocalizations::current().externalControllerOpenTip()), !on);
            // The port is named whether the controller is open or closed.
            QVERIFY(subtitle.contains(u"9090"_s));
        }
    }

    void optionRows_data()
    {
        QTest::addColumn<QString>("page");
        QTest::addColumn<QString>("row");
        QTest::addColumn<QStringList>("options");
        // An index into the options column, so the two must be kept in step: 2 in the DNS mode
        // list is redirHost.
        QTest::addColumn<int>("choice");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("json"); // the stored form after the choice
        // The label and the stored text differ for this one, redirHost against redir-host, so a
        // row that saves its label would be caught.
        QTest::newRow("redirHost") << u"dns"_s << u"dnsModeRow"_s
                                   << QStringList { u"normal"_s, u"fakeIp"_s, u"redirHost"_s, u"hosts"_s } << 2 << u"redirHost"_s
                                   << u"redir-host"_s;
        QTest::newRow("stack gvisor") << u"network"_s << u"stackModeRow"_s << QStringList { u"gvisor"_s, u"system"_s, u"mixed"_s }
                                      << 0 << u"gvisor"_s << u"gvisor"_s;
        // Choosing the option that is already set must close the dialog and leave the value as it
        // was.
        QTest::newRow("stack already current")
            << u"network"_s << u"stackModeRow"_s << QStringList { u"gvisor"_s, u"system"_s, u"mixed"_s } << 2 << u"mixed"_s
            << u"mixed"_s;
    }

    // Checks the offered options and their order, then that a dismissal stores nothing, then that
    // the choice reaches the row's subtitle and the stored form.
    void optionRows()
    {
        QFETCH(QString, page);
        QFETCH(QString, row);
        QFETCH(QStringList, options);
        QFETCH(int, choice);
        QFETCH(QString, shown);
        QFETCH(QString, json);
        QWidget *built = buildPage(page);
        const config::ClashConfig before = container->read(state::patchClashConfigProvider);
        WatchedRow *watched = rowIn(built, row);
        watched->item()->tap();
        settle();
        auto *dialog = topDialog<OptionsDialog>();
        QVERIFY(dialog);
        QStringList titles;
        for (ListItem *option : dialog->rows())
            titles.append(option->titleLabel()->text());
        QCOMPARE(titles, options);
        // Dismissed: nothing.
        topRoute()->requestPop();
        settle(10);
        QCOMPARE(container->read(state::patchClashConfigProvider), before);

        watched->item()->tap();
        settle();
        topDialog<OptionsDialog>()->rows().at(choice)->tap();
        settle(10);
        const config::ClashConfig after = container->read(state::patchClashConfigProvider);
        QCOMPARE(watched->item()->findChild<QLabel *>(u"subtitle"_s)->text(), shown);
        const Json stored = after.toJson();
        // Reads the choice back in the form that is saved, from a different part of the document
        // for each of the two rows.
        const std::string text = row == u"dnsModeRow"_s ? stored["dns"]["enhanced-mode"].get<std::string>()
                                                        : stored["tun"]["stack"].get<std::string>();
        QCOMPARE(QString::fromStdString(text), json);
        // The DNS mode and the stack are copied from the result, so this comparison is about all
        // the other fields. The chosen value itself has been checked just above by its stored
        // text.
        config::ClashConfig expected = before;
        expected.dns.enhancedMode = after.dns.enhancedMode;
        expected.tun.stack = after.tun.stack;
        QCOMPARE(after, expected);
    }

    // ---- validators

    void keepAliveValidator_data()
    {
        // An empty message column means that the text is accepted.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QString() << u"Interval cannot be empty"_s;
        QTest::newRow("letters") << u"abc"_s << u"Interval must be a number"_s;
        // A fraction counts as not a number, while 0 and -1 are numbers out of range. The two
        // cases have separate messages.
        QTest::newRow("fraction") << u"1.5"_s << u"Interval must be a number"_s;
        QTest::newRow("zero") << u"0"_s << u"Interval must be a whole number above 0"_s;
        QTest::newRow("negative") << u"-1"_s << u"Interval must be a whole number above 0"_s;
        // 3000000000 is above 2147483647, the largest 32-bit int. It must be refused with the
        // range message and not wrap round to some other interval.
        QTest::newRow("past an int") << u"3000000000"_s << u"Interval must be a whole number above 0"_s;
        QTest::newRow("one") << u"1"_s << QString();
        QTest::newRow("thirty") << u"30"_s << QString();
    }

    void keepAliveValidator()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        // The validator returns no value for accepted text; value_or turns that into an empty
        // string so that it can be compared with the message column.
        QCOMPARE(keepAliveError(text).value_or(QString()), message);
    }

    void testUrlValidator_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QString() << u"Test url cannot be empty"_s;
        // The scheme is matched in lower case only, so a URL that a browser would take is refused
        // here.
        QTest::newRow("capital scheme") << u"HTTP://example.com"_s << u"Test url must be a url"_s;
        QTest::newRow("no scheme") << u"example.com/generate_204"_s << u"Test url must be a url"_s;
        QTest::newRow("ftp") << u"ftp://example.com"_s << QString();
        QTest::newRow("https") << u"https://example.com/generate_204"_s << QString();
        QTest::newRow("http") << u"http://example.com"_s << QString();
    }

    void testUrlValidator()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QCOMPARE(testUrlError(text).value_or(QString()), message);
    }

    // Lists the accepted and refused forms side by side. Each text is its own tag, so a failure
    // names the server text that caused it.
    void nameserverValidator_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        // Covers bare addresses and host names with or without a port, IPv6 both bare and in
        // brackets, the URL schemes, and a suffix after #. An IPv6 address needs the brackets once
        // a port follows, as its own colons would be ambiguous.
        for (const char *ok :
             { "223.5.5.5", "8.8.8.8:53", "dns.google", "2001:4860:4860::8888", "[2001:4860:4860::8888]:53", "tls://1.1.1.1",
               "tls://dns.google:853", "https://dns.alidns.com/dns-query", "https://1.12.12.12/dns-query#h3=true",
               "udp://9.9.9.9", "tcp://[::1]:53", "quic://dns.adguard.com", "dhcp://en0", "system://", "system", "8.8.8.8#Proxy",
               "rcode://success" })
            QTest::newRow(ok) << QString::fromLatin1(ok) << true;
        for (const char *bad :
             { "8.8.8", "256.1.1.1", "8.8.8.8:0", "8.8.8.8:70000", "dns google", " 8.8.8.8", "ftp://1.1.1.1", "tls://",
               "https://", "udp://1.1.1.1/path", "1.1.1.1#", "http//1.1.1.1", "[::1", "-bad-.com", "tls://dns..google" })
            QTest::newRow(bad) << QString::fromLatin1(bad) << false;
    }

    void nameserverValidator()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(!nameserverError(text).has_value(), accepted);
    }

    void policyValueValidator_data()
    {
        // A policy value may hold several servers, separated by commas, blanks or semicolons, also
        // in a row. Each part must pass as a name server.
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("accepted");
        QTest::newRow("one") << u"114.114.114.114"_s << true;
        QTest::newRow("three, comma blank and semicolon") << u"10.0.0.1, 10.0.0.2;10.0.0.3"_s << true;
        QTest::newRow("mixed forms") << u"tls://1.1.1.1 https://dns.google/dns-query"_s << true;
        // One bad part refuses the whole value; the good server before it does not save it.
        QTest::newRow("one bad part") << u"10.0.0.1, nope..x"_s << false;
        // Separators alone leave no server at all, which counts as an error just as a bad part
        // does.
        QTest::newRow("only separators") << u" ;, "_s << false;
    }

    void policyValueValidator()
    {
        QFETCH(QString, text);
        QFETCH(bool, accepted);
        QCOMPARE(!nameserverPolicyValueError(text).has_value(), accepted);
    }

    // The name-server editors refuse what the core cannot read; other lists do not.
    void nameserverEditorRefusesUnreadable()
    {
        QWidget *page = buildPage(u"dns"_s);
        const config::ClashConfig before = container->read(state::patchClashConfigProvider);
        rowIn(page, u"nameserverRow"_s)->item()->tap();
        settle(10);
        auto *editor = topRoute()->findChild<InputEditorPage *>();
        QVERIFY(editor);
        // Without an index the editor opens its dialog for a new entry. This goes through the
        // checks that adding to the model directly would skip.
        editor->openEditor(std::nullopt);
        settle();
        auto *dialog = topDialog<KeyValueInputDialog>();
        QVERIFY(dialog);
        dialog->valueField()->edit()->setText(u"not a server"_s);
        dialog->confirm();
        settle();
        // Refused text keeps the same dialog open, so the user can correct it.
        QCOMPARE(topDialog<KeyValueInputDialog>(), dialog);
        QCOMPARE(dialog->valueField()->errorText(), l10n::AppLocalizations::current().nameserverInvalidTip());
        // An existing entry is still refused as existing first.
        dialog->valueField()->edit()->setText(before.dns.nameserver.first());
        dialog->confirm();
        settle();
        QVERIFY(dialog->valueField()->errorText().contains(u"already exists"_s));
        dialog->valueField()->edit()->setText(u"tls://9.9.9.9:853"_s);
        dialog->confirm();
        settle(10);
        // Looks at the editor's model and not at the settings, because the editor has not been
        // left yet.
        QCOMPARE(editor->model().items().last().first, u"tls://9.9.9.9:853"_s);

        // The fake-IP filter takes patterns, not servers.
        closeAllRoutes();
        // The page below is still the one built at the start, so its rows can be tapped again once
        // the first editor has closed.
        rowIn(page, u"fakeIpFilterRow"_s)->item()->tap();
        settle(10);
        editor = topRoute()->findChild<InputEditorPage *>();
        editor->openEditor(std::nullopt);
        settle();
        dialog = topDialog<KeyValueInputDialog>();
        // A pattern with wildcards. If the name-server check were attached to this list too, the
        // dialog would stay open and the model would not gain the entry.
        dialog->valueField()->edit()->setText(u"+.stun.*.*"_s);
        dialog->confirm();
        settle(10);
        QCOMPARE(editor->model().items().last().first, u"+.stun.*.*"_s);
    }

    // ---- DNS reset

    void dnsReset_data()
    {
        // Three outcomes: confirmed, cancelled, and closed without an answer, which is the empty
        // optional. Only a plain yes may reset.
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<bool>("reset");
        QTest::newRow("confirmed") << std::optional<bool>(true) << true;
        QTest::newRow("cancelled") << std::optional<bool>(false) << false;
        QTest::newRow("dismissed") << std::optional<bool>() << false;
    }

    void dnsReset()
    {
        QFETCH(std::optional<bool>, answer);
        QFETCH(bool, reset);
        // Changes fields inside the DNS section and outside it (hosts, mixed port, TUN). Without
        // the outside ones the test could not tell a DNS reset from a reset of everything.
        config::ClashConfig patch;
        patch.dns.listen = u"0.0.0.0:53"_s;
        patch.dns.fallbackFilter.geosite = { u"x"_s };
        patch.hosts.insert(u"a"_s, u"1.2.3.4"_s);
        patch.mixedPort = 7000;
        patch.tun.enable = true;
        container->set(state::patchClashConfigProvider, patch);
        // Must survive the reset as well, so it is set to true and checked at the end.
        container->set(state::overrideDnsProvider, true);
        QWidget *page = buildPage(u"dns"_s);
        // The answer has to be in place before the click, as the recorder replies from this list
        // when the question comes.
        messages.answers = { answer };
        page->findChild<KitButton *>(u"dnsReset"_s)->click();
        settle();
        QCOMPARE(messages.dialogs.size(), 1);
        QCOMPARE(messages.dialogs.first().title, u"Reset"_s);
        QCOMPARE(messages.dialogs.first().message, u"Make sure to reset"_s);
        config::ClashConfig expected = patch;
        // Only the DNS part goes back to its defaults. In the other two cases the expected
        // settings are the ones stored at the start.
        if (reset)
            expected.dns = config::Dns();
        QCOMPARE(container->read(state::patchClashConfigProvider), expected);
        QCOMPARE(container->read(state::overrideDnsProvider), true);
        if (reset)
            QCOMPARE(rowIn(page, u"listenRow"_s)->item()->findChild<QLabel *>(u"subtitle"_s)->text(), u"0.0.0.0:1053"_s);
    }

    // The DNS page builds its sections when they come near the visible part.
    void dnsSectionsBuiltOnDemand()
    {
        // Builds the view directly, because buildPage() would call buildAll() and leave nothing to
        // be built on demand.
        auto *view = buildDnsSettingsView();
        // Kept small so that a good part of the entries lies outside the visible area.
        view->resize(400, 300);
        navigator->setContent(view);
        settle();
        QVERIFY(view->builtCount() < view->entryCount());
        QVERIFY(!view->findChild<QWidget *>(u"fallbackFilterSection"_s));
        // Scrolls to the end twice. Sections built on the first jump can make the content longer
        // and move the maximum, so the second jump goes to the new end.
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        settle();
        view->verticalScrollBar()->setValue(view->verticalScrollBar()->maximum());
        settle();
        // Equal counts show that nothing was skipped on the way down.
        QCOMPARE(view->builtCount(), view->entryCount());
        QVERIFY(view->findChild<QWidget *>(u"fallbackFilterSection"_s));
    }

    // ---- ports

    void portFieldValidator_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("others");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<QString>("message");
        // The texts of the other four fields, with the mixed port first. The three zeros stand for
        // ports that are switched off.
        const QStringList zeros = { u"7892"_s, u"0"_s, u"0"_s, u"0"_s };
        QTest::newRow("empty") << QString() << zeros << true << u"Socks Port cannot be empty"_s;
        QTest::newRow("letter") << u"x"_s << zeros << true << u"Socks Port must be a number"_s;
        QTest::newRow("letter hidden") << u"x"_s << zeros << false << u"Socks Port must be a number"_s;
        // The allowed range is 1024 to 49151 with both ends included. The four rows from here test
        // the values just outside it and the two limits themselves.
        QTest::newRow("1023") << u"1023"_s << zeros << true << u"Socks Port must be between 1024 and 49151"_s;
        QTest::newRow("49152") << u"49152"_s << zeros << true << u"Socks Port must be between 1024 and 49151"_s;
        QTest::newRow("1024") << u"1024"_s << zeros << true << QString();
        QTest::newRow("49151") << u"49151"_s << zeros << true << QString();
        QTest::newRow("zero shown") << u"0"_s << zeros << true << u"Socks Port must be between 1024 and 49151"_s;
        // Zero means that a port is off, but that is accepted only while the field is hidden; once
        // shown, the field must hold a real port. The zeros in the other fields do not count as
        // duplicates.
        QTest::newRow("zero hidden is off") << u"0"_s << zeros << false << QString();
        QTest::newRow("80 hidden") << u"80"_s << zeros << false << u"Socks Port must be between 1024 and 49151"_s;
        // The leading blank shows that texts are trimmed before they are compared, so 7892 is
        // found to be taken.
        QTest::newRow("same as mixed, blanks") << u" 7892"_s << zeros << true << u"Please enter a different port"_s;
        QTest::newRow("same as mixed, hidden") << u"7892"_s << zeros << false << u"Please enter a different port"_s;
    }

    void portFieldValidator()
    {
        QFETCH(QString, text);
        QFETCH(QStringList, others);
        QFETCH(bool, shown);
        QFETCH(QString, message);
        QCOMPARE(portFieldError(u"Socks Port"_s, text, others, shown).value_or(QString()), message);
    }

    void portsDialogSubmit_data()
    {
        // Whether the test opens the extra fields itself. When it does not, they can still be
        // shown later, by a refusal.
        QTest::addColumn<bool>("expand");
        QTest::addColumn<QStringList>("texts"); // mixed, port, socks, redir, tproxy
        QTest::addColumn<bool>("stored");
        // Positions in the same order as the texts, so 1 is the port and 3 the redir port.
        QTest::addColumn<QList<int>>("errorFields"); // fields showing a message after Submit
        QTest::newRow("collapsed, hidden zeros")
            << false << QStringList { u"8000"_s, u"0"_s, u"0"_s, u"0"_s, u"0"_s } << true << QList<int> {};
        QTest::newRow("expanded with a zero")
            << true << QStringList { u"8000"_s, u"0"_s, u"9000"_s, u"9001"_s, u"9002"_s } << false << QList<int> { 1 };
        QTest::newRow("expanded, all valid")
            << true << QStringList { u"8000"_s, u"8001"_s, u"9000"_s, u"9001"_s, u"9002"_s } << true << QList<int> {};
        QTest::newRow("two shown the same") << true << QStringList { u"8000"_s, u"8001"_s, u"8001"_s, u"9001"_s, u"9002"_s }
                                            << false << QList<int> { 1, 2 };
        // A fault in a hidden field must make the dialog expand, because the check counts messages
        // in visible fields only. The zeros next to it stay without a message.
        QTest::newRow("hidden letter") << false << QStringList { u"8000"_s, u"0"_s, u"x"_s, u"0"_s, u"0"_s } << false
                                       << QList<int> { 2 };
        QTest::newRow("hidden port below range")
            << false << QStringList { u"8000"_s, u"80"_s, u"0"_s, u"0"_s, u"0"_s } << false << QList<int> { 1 };
        // Both fields that hold 8000 are marked, the mixed port and the hidden redir port, so the
        // user sees which two collide.
        QTest::newRow("hidden equals mixed")
            << false << QStringList { u"8000"_s, u"0"_s, u"0"_s, u"8000"_s, u"0"_s } << false << QList<int> { 0, 3 };
        // Expanded by the refusal, the zeros refused as shown fields: collapsing keeps them off.
        QTest::newRow("mixed 1024") << false << QStringList { u"1024"_s, u"0"_s, u"0"_s, u"0"_s, u"0"_s } << true
                                    << QList<int> {};
        QTest::newRow("mixed empty") << false << QStringList { QString(), u"0"_s, u"0"_s, u"0"_s, u"0"_s } << false
                                     << QList<int> { 0 };
    }

    // Fills in all five fields, submits once, and then expects one of two things: everything
    // stored and the dialog closed, or nothing stored and the messages in the listed fields.
    void portsDialogSubmit()
    {
        QFETCH(bool, expand);
        QFETCH(QStringList, texts);
        QFETCH(bool, stored);
        QFETCH(QList<int>, errorFields);
        QWidget *page = buildPage(u"basic"_s);
        const config::ClashConfig before = container->read(state::patchClashConfigProvider);
        rowIn(page, u"portRow"_s)->item()->tap();
        settle();
        auto *dialog = topDialog<PortsDialog>();
        QVERIFY(dialog);
        QCOMPARE(dialog->fields().first()->text(), QString::number(before.mixedPort));
        // Asks for visibility relative to the dialog, so the result depends on the collapsed state
        // alone and not on whether the window is on screen.
        QVERIFY(!dialog->fields().at(1)->isVisibleTo(dialog));
        if (expand)
            dialog->expandButton()->click();
        // Hidden fields are filled as well. That is how the collapsed cases get a bad value into a
        // field the user cannot see.
        for (int i = 0; i < 5; ++i)
            dialog->fields().at(i)->edit()->setText(texts.at(i));
        dialog->submit();
        settle(10);
        const config::ClashConfig after = container->read(state::patchClashConfigProvider);
        if (stored) {
            config::ClashConfig expected = before;
            expected.mixedPort = texts.at(0).toInt();
            expected.port = texts.at(1).toInt();
            expected.socksPort = texts.at(2).toInt();
            expected.redirPort = texts.at(3).toInt();
            expected.tproxyPort = texts.at(4).toInt();
            QCOMPARE(after, expected);
            QVERIFY(!topDialog<PortsDialog>());
            // The row on the page shows the mixed port, so its subtitle must follow the first
            // text.
            QCOMPARE(rowIn(page, u"portRow"_s)->item()->findChild<QLabel *>(u"subtitle"_s)->text(), texts.at(0));
            return;
        }
        // A refusal is all or nothing: the valid ports in the other fields must not be stored
        // either.
        QCOMPARE(after, before);
        QCOMPARE(topDialog<PortsDialog>(), dialog);
        QList<int> withMessage;
        for (int i = 0; i < 5; ++i) {
            // A message in a field that is still hidden does not count, since the user could not
            // read it.
            if (dialog->fields().at(i)->isVisibleTo(dialog) && !dialog->fields().at(i)->errorText().isEmpty())
                withMessage.append(i);
        }
        QCOMPARE(withMessage, errorFields);
    }

    void portsDialogReset_data()
    {
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::newRow("confirmed") << std::optional<bool>(true);
        QTest::newRow("cancelled") << std::optional<bool>(false);
    }

    // Resets from the dialog while it holds text that was never submitted, and checks both answers
    // to the confirmation.
    void portsDialogReset()
    {
        QFETCH(std::optional<bool>, answer);
        config::ClashConfig patch;
        patch.mixedPort = 8000;
        patch.socksPort = 8001;
        // Not a port, so it must keep its value when the ports are reset.
        patch.allowLan = true;
        container->set(state::patchClashConfigProvider, patch);
        showPortsDialog(nullptr);
        settle();
        auto *dialog = topDialog<PortsDialog>();
        dialog->expandButton()->click();
        // Typed but not submitted. After a cancel it must still be in the field, and in neither
        // case may it reach the settings.
        dialog->fields().at(1)->edit()->setText(u"9999"_s);
        messages.answers = { answer };
        dialog->findChild<KitButton *>(u"reset"_s)->click();
        settle(10);
        QCOMPARE(messages.dialogs.size(), 1);
        config::ClashConfig expected = patch;
        // An empty optional compares unequal to true, so only an explicit yes enters this branch.
        if (answer == true) {
            // The default mixed port. The other ports go back to 0, which means off.
            expected.mixedPort = 7892;
            expected.socksPort = 0;
            QVERIFY(!topDialog<PortsDialog>());
        } else {
            QCOMPARE(topDialog<PortsDialog>(), dialog);
            QCOMPARE(dialog->fields().at(1)->text(), u"9999"_s);
        }
        QCOMPARE(container->read(state::patchClashConfigProvider), expected);
    }

    void portConflictDialog_data()
    {
        QTest::addColumn<int>("busy");
        QTest::addColumn<QString>("prefilled");
        QTest::addColumn<QStringList>("refused");
        QTest::addColumn<QString>("accepted");
        // The suggestion is the busy port plus one, 7892 + 1 = 7893. 8001 is inside the range but
        // refused, because the test has stored it as the socks port.
        QTest::newRow("next port") << 7892 << u"7893"_s << QStringList { u"80"_s, u"x"_s, u"8001"_s } << u"7893"_s;
        // 49151 + 1 = 49152 is past the upper limit, so nothing is suggested and the user has to
        // type a port.
        QTest::newRow("busy 49151 prefills nothing") << 49151 << QString() << QStringList { u"49152"_s, QString() } << u"49150"_s;
    }

    void portConflictDialog()
    {
        QFETCH(int, busy);
        QFETCH(QString, prefilled);
        QFETCH(QStringList, refused);
        QFETCH(QString, accepted);
        config::ClashConfig patch;
        patch.socksPort = 8001;
        container->set(state::patchClashConfigProvider, patch);
        auto outcome = std::make_shared<Outcome>();
        // A QCoro task starts running at the call, so the dialog has been asked for when this
        // returns. The coroutine then waits, and the test goes on to drive the dialog.
        auto running = ask(busy, outcome);
        settle();
        auto *dialog = topDialog<PortConflictDialog>();
        QVERIFY(dialog);
        // The cast needs no check, since topDialog() has just found a dialog route on top.
        QVERIFY(!static_cast<DialogRoute *>(topRoute())->barrierDismissible());
        QCOMPARE(dialog->field()->text(), prefilled);
        QVERIFY(dialog->findChild<QLabel *>(u"conflictText"_s)->text().contains(QString::number(busy)));
        // A barrier tap or Escape leaves it open.
        QTest::mouseClick(topRoute(), Qt::LeftButton, {}, QPoint(2, 2));
        settle();
        QCOMPARE(topDialog<PortConflictDialog>(), dialog);
        // After each refusal the dialog must still be the same one and ready for the next text.
        for (const QString &text : refused) {
            dialog->field()->setText(text);
            dialog->confirmButton()->click();
            settle();
            QCOMPARE(topDialog<PortConflictDialog>(), dialog);
        }
        dialog->field()->setText(accepted);
        dialog->confirmButton()->click();
        settle(10);
        // Checked before the answer: if the coroutine were still waiting, the answer would be
        // empty for that reason alone.
        QVERIFY(outcome->done);
        QCOMPARE(outcome->answer, std::optional<int>(accepted.toInt()));
    }

    void portConflictCancel()
    {
        auto outcome = std::make_shared<Outcome>();
        // Set to a value first, so that the empty answer at the end must have been written by the
        // cancel and was not there from the start.
        outcome->answer = 1;
        auto running = ask(7892, outcome);
        settle();
        topDialog<PortConflictDialog>()->cancelButton()->click();
        settle(10);
        QVERIFY(outcome->done);
        QVERIFY(!outcome->answer);
    }

    // ---- campus-mode row

    void campusModeRow_data()
    {
        // The mode counts as on only if both settings are on; either one alone gives off.
        QTest::addColumn<bool>("useHosts");
        QTest::addColumn<bool>("overrideDns");
        QTest::addColumn<bool>("on");
        QTest::newRow("hosts and override") << true << true << true;
        QTest::newRow("hosts only") << true << false << false;
        QTest::newRow("override only") << false << true << false;
        QTest::newRow("neither") << false << false << false;
    }

    // The network page's campus row shows the mode as the settings have it; a
    // click hands the opposite value to the mode's step with the row as its
    // context and leaves the switch where it is until the settings change.
    void campusModeRow()
    {
        QFETCH(bool, useHosts);
        QFETCH(bool, overrideDns);
        QFETCH(bool, on);
        // Records each call of the step with the widget and the value it was given. The lambda
        // holds a reference to this local list.
        QList<std::pair<QWidget *, bool>> asked;
        seam->services().changeCampusMode = [&](QWidget *context, bool enable) -> QCoro::Task<std::optional<bool>> {
            asked.append({ context, enable });
            co_return std::nullopt; // declined
        };
        // The services have changed since init(), so they must be applied again before the page is
        // built.
        seam->apply();
        QWidget *page = buildPage(u"network"_s);
        auto *row = page->findChild<CampusModeItem *>(u"campusModeRow"_s);
        QVERIFY(row);
        QVERIFY(!row->item()->switchControl()->isChecked());
        QCOMPARE(row->item()->titleLabel()->text(), u"Campus Network Mode"_s);

        container->update(state::patchClashConfigProvider, [&](config::ClashConfig c) {
            c.dns.useHosts = useHosts;
            return c;
        });
        // The second half of the mode lives in another provider, so the row has to watch both to
        // get this right.
        container->set(state::overrideDnsProvider, overrideDns);
        settle();
        QCOMPARE(row->value(), on);
        QCOMPARE(row->item()->switchControl()->isChecked(), on);

        // Connected before the click, as a spy sees only signals sent after it was made.
        QSignalSpy finished(row, &CampusModeItem::changeFinished);
        // Clicks the switch itself with a mouse event instead of calling tap(), so the switch's
        // own toggling is included in the test.
        QTest::mouseClick(row->item()->switchControl(), Qt::LeftButton);
        settle();
        QCOMPARE(asked.size(), 1);
        QCOMPARE(asked[0].first, row);
        QCOMPARE(asked[0].second, !on);
        // The signal comes exactly once, even though the step declined and nothing changed.
        QCOMPARE(finished.size(), 1);
        QCOMPARE(row->item()->switchControl()->isChecked(), on); // declined: unchanged

        // The step's own change of the settings turns the switch.
        container->set(state::overrideDnsProvider, !on);
        container->update(state::patchClashConfigProvider, [&](config::ClashConfig c) {
            c.dns.useHosts = !on;
            return c;
        });
        settle();
        QCOMPARE(row->item()->switchControl()->isChecked(), !on);
        // Takes out the function that refers to the local list before that list goes out of scope.
        seam->services().changeCampusMode = {};
        seam->apply();
    }

    // ---- pictures

    void screenshots_data()
    {
        QTest::addColumn<QString>("locale");
        QTest::newRow("en") << u"en"_s;
        QTest::newRow("ru") << u"ru"_s;
    }

    // Makes pictures for a person to look at. It checks only that each file could be saved, and is
    // skipped unless the environment variable names a directory.
    void screenshots()
    {
        QFETCH(QString, locale);
        const QString dir = qEnvironmentVariable("TV_SCREENSHOT_DIR");
        if (dir.isEmpty())
            QSKIP("no TV_SCREENSHOT_DIR");
        QDir().mkpath(dir);
        l10n::AppLocalizations::load(l10n::Locale { locale, std::nullopt, std::nullopt });
        for (const QString &name : { u"basic"_s, u"advanced"_s, u"network"_s, u"dns"_s }) {
            buildPage(name);
            // The DNS page has by far the most rows, so it gets a taller window to fit into a
            // single picture.
            navigator->resize(420, name == u"dns"_s ? 1900 : 1000);
            settle(10);
            QVERIFY(navigator->grab().save(QDir(dir).filePath(name + u"_"_s + locale + u".png"_s)));
        }
        // The ports dialog, expanded.
        navigator->resize(600, 700);
        buildPage(u"basic"_s);
        showPortsDialog(nullptr);
        // Waits in real time, where settle() would return as soon as no event is pending. Timed
        // transitions can thus go on before the picture is taken.
        QTest::qWait(300);
        topDialog<PortsDialog>()->expandButton()->click();
        QTest::qWait(300);
        QVERIFY(navigator->grab().save(QDir(dir).filePath(u"ports_"_s + locale + u".png"_s)));
        closeAllRoutes();
        QTest::qWait(200);
        // The answer is of no interest here, so the outcome is not kept; the coroutine holds its
        // own share of it.
        auto running = ask(7892, std::make_shared<Outcome>());
        QTest::qWait(300);
        QVERIFY(navigator->grab().save(QDir(dir).filePath(u"port_conflict_"_s + locale + u".png"_s)));
        // Answers the question so that the waiting coroutine can finish before the test ends.
        topDialog<PortConflictDialog>()->cancelButton()->click();
        settle(10);
        // initTestCase() runs only once, so the English texts must be restored here for whatever
        // runs next.
        l10n::AppLocalizations::load(l10n::Locale { u"en"_s, std::nullopt, std::nullopt });
    }
};

// Supplies main() with the application object that widgets need. The .moc file is included below
// because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_MAIN(TestConfigPages)
#include "tst_config_pages.moc"
