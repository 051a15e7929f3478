// The proxies page, the proxy cards and the node card with its sheet, against
// the core stand-in: choosing a node reaches the core, delay tests show their
// results, the sheet closes after a choice. Also saves offscreen pictures of
// the page (list and grid) and of the sheet under <build>/screenshots.

#include "CoreSimFixture.h"
#include "base/Debouncer.h"
#include "controller/AppServices.h"
#include "controller/DelayTests.h"
#include "controller/ProxyGroups.h"
#include "controller/ProxySelection.h"
#include "core/CoreController.h"
#include "core/CoreManager.h"
#include "pages/dashboard/NodeCard.h"
#include "pages/dashboard/ProxiesPage.h"
#include "pages/dashboard/ProxiesPages.h"
#include "panel/AccountProviders.h"
#include "state/DerivedProviders.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "support/TestAppServices.h"
#include "widgets/Navigator.h"
#include "widgets/TextMetrics.h"

#include <QApplication>
#include <QMouseEvent>
#include <QTabBar>
#include <QTest>

using namespace tv;
using namespace Qt::StringLiterals;
using namespace tv::pages::dashboard;
using namespace coretest;

namespace {

// How many results a delay store holds (tests running or done).
int storedDelays(const core::DelayMap &store)
{
    int n = 0;
    // The store is keyed by test URL first and node name second, so a node tested under two URLs
    // counts twice.
    for (const auto &byUrl : store)
        n += int(byUrl.size());
    return n;
}

// The current profile of the fixtures (id 1); the container starts with it,
// so no profile stream replaces it.
config::AppSettingProps settingsWithTestUrl();

// Only the id is set. The current group name stays missing, which switchNodeReachesTheCore() needs
// in order to see the page fill it in.
config::Profile profileOne()
{
    config::Profile p;
    p.id = 1;
    return p;
}

// The same URL stands in World::refresh() and in the store lookups of
// installedAreaOverTheServices(). Change them together, because results are filed under this URL
// and a lookup under another one finds nothing.
config::AppSettingProps settingsWithTestUrl()
{
    config::AppSettingProps settings;
    settings.testUrl = u"http://t.invalid/gen"_s;
    return settings;
}

void saveShot(QWidget *w, const QString &name)
{
    QDir().mkpath(QStringLiteral(TV_SCREENSHOT_DIR));
    // The directory macro must be a string literal, as it is joined to "/" at compile time. A
    // failed QVERIFY returns from this helper only: the test is marked as failed, but its caller
    // runs on.
    QVERIFY(w->grab().save(QStringLiteral(TV_SCREENSHOT_DIR "/") + name));
}

void click(QWidget *viewport, const QPointF &pos)
{
    // The position is in viewport coordinates, the same ones in which cellRect() is used here. The
    // event has to go to the viewport, since that is the widget of a scroll area that receives the
    // mouse.
    QTest::mouseClick(viewport, Qt::LeftButton, {}, pos.toPoint());
}

// A core with a generated profile, the controller objects of the proxies
// pages and one current profile.
struct World
{
    explicit World(int nodes)
        : env { { "TV_CORE_SIM_NODES", QByteArray::number(nodes) } }
    {
        fixture = std::make_unique<CoreSimFixture>();
        fixture->writeConfig("mixed-port: 0\n");
        // startCore() answers with an error text; an empty one means success.
        if (!await(fixture->client->startCore()).isEmpty())
            qFatal("core-sim did not start");
        core = std::make_unique<core::CoreController>(*fixture->client);
        controller::installGroupsComputer(*core);
        if (!await(core->init(1)))
            qFatal("init failed");
        const core::Result<QString> setup = await(core->setupConfig(core::SetupParams()));
        if (!setup.isSuccess())
            qFatal("setupConfig failed");
        controller::ProxySelectionHooks hooks;
        // The hook replaces the whole profile list with the one changed profile. That is enough
        // only because a World holds a single profile.
        hooks.setProfile
            = [this](const config::Profile &profile) { c.set(state::profilesProvider, QList<config::Profile> { profile }); };
        hooks.showMessage = [this](const QString &text) { messages << text; };
        // Nothing is queued here: the groups are fetched again before the hook returns.
        hooks.scheduleUpdateGroups = [this] { refresh(); };
        selection = std::make_unique<controller::ProxySelection>(c, *core, debouncer, hooks);
        delays = std::make_unique<controller::DelayTester>(c, *core);
        // buildProxiesPage(nullptr) is handed nothing of this World, so the pages find the
        // container and the controllers through the seam. The pointers must be filled in before
        // apply(), and a page may be built only after it.
        seam->container = &c;
        seam->selection = selection.get();
        seam->delays = delays.get();
        seam.apply();
        refresh();
    }

    void refresh()
    {
        // Gathers what the groups depend on (sort type, stored delays, chosen nodes), lets the
        // core controller work them out and puts the result where the pages read it. Needs a core
        // that is already set up.
        const config::ProxiesStyleProps style = c.read(state::proxiesStyleSettingProvider);
        c.set(state::groupsProvider,
              await(core->getProxies(style.sortType, c.read(state::delayDataSourceProvider),
                                     QStringLiteral("http://t.invalid/gen"), c.read(state::selectedMapProvider))));
    }
    std::optional<QString> coreChoice(const QString &group)
    {
        // Passes no delays and no chosen nodes, so the answer is the core's own current node and
        // not the choice kept in the container. This lets a test tell a choice that reached the
        // core from one that only changed the app's state. An unknown group gives nullopt.
        for (const core::Group &g : await(core->getProxies(ProxiesSortType::none, {}, QString(), {})))
            if (g.name == group)
                return g.now;
        return std::nullopt;
    }
    void setLayout(ProxiesLayout layout, ProxyCardType type = ProxyCardType::expand)
    {
        // Starts from the current style, so the sort type survives. The card type does not: a call
        // without the second argument sets it back to expand.
        config::ProxiesStyleProps style = c.read(state::proxiesStyleSettingProvider);
        style.layout = layout;
        style.cardType = type;
        c.set(state::proxiesStyleSettingProvider, style);
    }

    // The order of these members matters, as they are destroyed from the last to the first. The
    // seam goes before the objects it points to, the controllers go before the container and the
    // core they refer to, and the core goes before the fixture whose client it uses.
    coretest::SimEnv env;
    std::unique_ptr<CoreSimFixture> fixture;
    std::unique_ptr<core::CoreController> core;
    // The current id 1 has to match the id in profileOne(), so that the list and the id name the
    // same profile.
    state::ProviderContainer c { { state::overrideWithValue(state::profilesProvider, QList<config::Profile> { profileOne() }),
                                   state::overrideWithValue(state::currentProfileIdProvider, std::optional<qint64>(1)),
                                   state::overrideWithValue(state::appSettingProvider, settingsWithTestUrl()) } };
    Debouncer debouncer;
    std::unique_ptr<controller::ProxySelection> selection;
    std::unique_ptr<controller::DelayTester> delays;
    test::TestAppServices seam;
    QStringList messages;
};

// A node card in a navigator, its selection sheet opened and in place.
struct OpenSheet
{
    // Declared before the navigator, so it is destroyed after it: the card and the sheet read this
    // World's container for as long as they exist.
    World w { 200 };
    widgets::Navigator navigator;
    // Both pointers are filled by open() and are not deleted by this struct; the card is handed to
    // the navigator as its content.
    NodeCard *card = nullptr;
    NodeSelectionSheet *sheet = nullptr;

    // Returns false when the window, the route, the sheet or the grid does not appear. Callers
    // must check this before they use card or sheet, which may still be null.
    bool open()
    {
        card = new NodeCard(w.c);
        navigator.setContent(card);
        navigator.resize(560, 800);
        navigator.show();
        if (!QTest::qWaitForWindowExposed(&navigator))
            return false;
        // activate() has to create the route and the sheet before it returns, because both are
        // read right away without a wait.
        card->activate();
        sheet = card->sheet();
        if (!card->sheetRoute() || !sheet)
            return false;
        // The grid of a group may not exist yet when the sheet opens, so the null check is part of
        // the condition that is polled.
        const bool shown = QTest::qWaitFor([this] {
            const ProxyGridView *grid = sheet->proxiesPage()->viewOf(u"Proxy"_s);
            return grid && grid->isVisible();
        });
        // Tests click at cell positions and compare heights, so the sheet must have stopped moving
        // before they start.
        QTest::qWait(350); // the sheet's entrance
        return shown;
    }
};

} // namespace

// Qt Test runs each private slot as a test and feeds it the rows of the slot with the same name
// and "_data". The first group checks plain functions without a core. Each test against the core
// builds its own World or its own services, so a choice or a delay stored by one does not reach
// the next.
class TestProxiesPage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the first test. Fusion is drawn by Qt itself and not by the platform, which
    // keeps sizes and pictures comparable between machines.
    void initTestCase() { QApplication::setStyle(QStringLiteral("Fusion")); }

    // ---- rules of the cards

    void delayLabels_data()
    {
        QTest::addColumn<int>("delay");
        QTest::addColumn<QString>("text");
        QTest::addColumn<QRgb>("color");
        QTest::newRow("fast") << 120 << u"120 ms"_s << QRgb(0xFF4CAF50);
        // 599 and 600 stand on the two sides of the limit: 599 is still green, 600 is the first
        // amber value. A failed test is stored as -1 and shows a word instead of a number.
        QTest::newRow("599") << 599 << u"599 ms"_s << QRgb(0xFF4CAF50);
        QTest::newRow("600 is amber") << 600 << u"600 ms"_s << QRgb(0xFFC57F0A);
        QTest::newRow("1198 measured, amber") << 1198 << u"1198 ms"_s << QRgb(0xFFC57F0A);
        QTest::newRow("failure") << -1 << u"Timeout"_s << QRgb(0xFFF44336);
    }
    void delayLabels()
    {
        QFETCH(int, delay);
        QFETCH(QString, text);
        QFETCH(QRgb, color);
        QCOMPARE(proxyDelayText(delay), text);
        QCOMPARE(proxyDelayColor(delay).rgba(), color);
    }

    void badgeThresholds_data()
    {
        QTest::addColumn<std::optional<int>>("delay");
        QTest::addColumn<QRgb>("color"); // 0: no badge
        // No value, 0 (a test is running) and -1 (failed) give no badge. Measured values are green
        // up to 99, orange from 100 to 199 and red from 200. These limits are stricter than those
        // of the delay text: 120 ms is green there but would be orange here.
        QTest::newRow("untested") << std::optional<int>() << QRgb(0);
        QTest::newRow("testing") << std::optional<int>(0) << QRgb(0);
        QTest::newRow("failed") << std::optional<int>(-1) << QRgb(0);
        QTest::newRow("99") << std::optional<int>(99) << QRgb(0xFF4CAF50);
        QTest::newRow("100") << std::optional<int>(100) << QRgb(0xFFFF9800);
        QTest::newRow("199") << std::optional<int>(199) << QRgb(0xFFFF9800);
        QTest::newRow("200") << std::optional<int>(200) << QRgb(0xFFF44336);
    }
    void badgeThresholds()
    {
        QFETCH(std::optional<int>, delay);
        QFETCH(QRgb, color);
        const std::optional<QColor> got = delayBadgeColor(delay);
        // 0 can stand for "no badge" because the real colours in the table are opaque, with 0xFF
        // in the top byte.
        QCOMPARE(got ? got->rgba() : QRgb(0), color);
    }

    void followedGroupAndOffset()
    {
        // A group with "global" in its name, in either case, wins over one listed before it, and
        // the first of several such groups is taken. Without one the first group is followed, and
        // an empty list gives nothing.
        QCOMPARE(followedGroup({ u"Proxy"_s, u"GLOBAL"_s, u"Backup"_s }), std::optional<QString>(u"GLOBAL"_s));
        QCOMPARE(followedGroup({ u"Proxy"_s, u"global-backup"_s, u"GLOBAL"_s }), std::optional<QString>(u"global-backup"_s));
        QCOMPARE(followedGroup({ u"Proxy"_s }), std::optional<QString>(u"Proxy"_s));
        QCOMPARE(followedGroup({}), std::nullopt);
        QCOMPARE(selectedNodeOffset(0, 2, 80, 1000), 8);
        QCOMPARE(selectedNodeOffset(-1, 2, 80, 1000), 8);
        // Index 5 in two columns lies in row 5 / 2 = 2, which gives 2 * 80 + 8 + 16 = 184. Index
        // -1, nothing selected, counts as the first row. Index 500 lies in row 250, far past the
        // end, so the offset stops at the maximum of 1000.
        QCOMPARE(selectedNodeOffset(5, 2, 80, 1000), 2 * 80 + 8 + 16);
        QCOMPARE(selectedNodeOffset(500, 2, 80, 1000), 1000);
    }

    void rowTexts()
    {
        // One input is filled step by step, and each new field must win over those set before. The
        // plan message stays set to the end, yet it shows only while there is no data.
        core::Group top;
        top.name = u"Proxy"_s;
        top.type = GroupType::Selector;
        core::Group automatic;
        automatic.name = u"Auto"_s;
        automatic.type = GroupType::URLTest;
        automatic.now = QStringLiteral("JP-1");
        NodeRowInput in;
        in.groups = { top, automatic };
        in.groupName = u"Proxy"_s;
        in.planMessage = QStringLiteral("You currently do not have a valid subscription package, please purchase after use");
        QCOMPARE(nodeRowText(in), *in.planMessage);
        in.hasData = true;
        QCOMPARE(nodeRowText(in), QStringLiteral("Click to update nodes"));
        in.hasNodes = true;
        QCOMPARE(nodeRowText(in), QStringLiteral("No nodes available"));
        // "Auto" is itself a group of the list, so the row follows it one step to its current node
        // JP-1. "HK-2" is no group and is shown as it is.
        in.selected = QStringLiteral("Auto");
        QCOMPARE(nodeRowText(in), QStringLiteral("自动选择 → JP-1"));
        in.selected = QStringLiteral("HK-2");
        QCOMPARE(nodeRowText(in), QStringLiteral("HK-2"));
    }

    void cellHeights()
    {
        widgets::TextMetrics &m = widgets::TextMetrics::current();
        // The base is two medium lines, one small line and 15 pixels. An expanded card adds a
        // label line and 3 pixels, and the smallest card gives up one medium line. The heights
        // come from the live text metrics, so the test holds for whatever font is in use.
        const double base = 2 * m.bodyMediumHeight() + 10 + m.bodySmallHeight() + 4 + 1;
        QCOMPARE(proxyCardHeight(ProxyCardType::expand, m), base + m.labelSmallHeight() + 3);
        QCOMPARE(proxyCardHeight(ProxyCardType::shrink, m), base);
        QCOMPARE(proxyCardHeight(ProxyCardType::min, m), base - m.bodyMediumHeight());
    }

    // ---- against the core

    void switchNodeReachesTheCore()
    {
        World w(200);
        // Set before the page is built, so the page starts with the layout whose cells are clicked
        // below.
        w.setLayout(ProxiesLayout::standard);
        std::unique_ptr<QWidget> page(buildProxiesPage(nullptr));
        auto *proxies = qobject_cast<ProxiesPage *>(page.get());
        QVERIFY(proxies);
        page->resize(560, 700);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        QCOMPARE(proxies->groupNames(), QStringList { u"Proxy"_s });
        // The current group was missing: the first tab becomes current.
        QTRY_COMPARE(w.c.read(state::currentProfileProvider)->currentGroupName, std::optional<QString>(u"Proxy"_s));
        ProxyGridView *grid = proxies->viewOf(u"Proxy"_s);
        QVERIFY(grid);
        // Auto takes row 0 and the nodes follow, so index 3 below is the third node.
        QCOMPARE(grid->model()->rowCount(), 201); // Auto and 200 nodes
        const QString node = grid->model()->nodes().at(3).name;
        QRectF cell = grid->cellRect(3);
        // The click lands near the top left corner, away from the card's delay area, where a click
        // would start a delay test instead of choosing the node.
        click(grid->viewport(), QPointF(cell.left() + 12, cell.top() + 12));
        // The container has the choice at once, while the core's answer is still on its way. That
        // is why this is a plain compare and the core is polled for up to five seconds.
        QCOMPARE(w.c.read(state::getProxyNameProvider(u"Proxy"_s)), std::optional<QString>(node));
        QVERIFY(grid->model()->card(3).selected);
        QTRY_COMPARE_WITH_TIMEOUT(w.coreChoice(u"Proxy"_s), std::optional<QString>(node), 5000);
        QVERIFY(w.messages.isEmpty());

        // A node the core does not know: the error shows, the choice goes back.
        core::Group bogus = grid->model()->group();
        core::Proxy ghost;
        ghost.name = QStringLiteral("Ghost");
        ghost.type = QStringLiteral("Vmess");
        // The grid has no card for such a node, so the controller is called directly. Only the
        // names and the group type are passed on.
        w.selection->onSelect(bogus.name, bogus.type, ghost.name);
        QCOMPARE(w.c.read(state::getProxyNameProvider(u"Proxy"_s)), std::optional<QString>(u"Ghost"_s));
        // The unknown name is stored first, as with a real node. Then the core refuses it, and by
        // the time the message is there the earlier choice must be back, since the next compare
        // does not wait.
        QTRY_COMPARE_WITH_TIMEOUT(w.messages.size(), 1, 5000);
        QVERIFY(w.messages.at(0).contains(QStringLiteral("not exist")));
        QCOMPARE(w.c.read(state::getProxyNameProvider(u"Proxy"_s)), std::optional<QString>(node));
        QCOMPARE(w.coreChoice(u"Proxy"_s), std::optional<QString>(node));
    }

    void delayTestShowsResults()
    {
        World w(200);
        std::unique_ptr<QWidget> page(buildProxiesPage(nullptr));
        auto *proxies = qobject_cast<ProxiesPage *>(page.get());
        page->resize(560, 700);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        ProxyGridView *grid = proxies->viewOf(u"Proxy"_s);
        QVERIFY(grid);
        QCOMPARE(grid->model()->card(2).delay, std::nullopt);
        // The click area is computed from the same cell, card type and metrics that the grid uses,
        // so the click hits the delay text in whatever font is in use.
        const QRectF area = proxyDelayArea(grid->cellRect(2), grid->cardType(), widgets::TextMetrics::current());
        click(grid->viewport(), area.center());
        // Asking for more than 0 rules out three states at once: no value (read as 0), a running
        // test (0) and a failed one (-1).
        QTRY_VERIFY(grid->model()->card(2).delay.value_or(0) > 0);
        QVERIFY(grid->model()->card(2).delay.value_or(0) < 520);

        // A whole group through the sheet's latency button.
        auto *sheet
            = new NodeSelectionSheet(w.c, buildProxiesPage(nullptr),
                                     NodeSheetActions { [&](QList<core::Proxy> nodes, std::optional<QString> url) {
                                                           // Returns the tester's own task, so the sheet can
                                                           // wait for the end of the whole run. The lambda
                                                           // refers to w, which is declared before the sheet's
                                                           // holder and so outlives the sheet.
                                                           return w.delays->testProxiesDelay(std::move(nodes), std::move(url));
                                                       },
                                                        {} },
                                     {});
        // No navigator or route holds this sheet, so the test has to own it.
        std::unique_ptr<QWidget> holder(sheet);
        sheet->resize(560, 800);
        sheet->show();
        QTest::mouseClick(sheet->latencyButton(), Qt::LeftButton);
        QVERIFY(!sheet->latencyButton()->isEnabled()); // no second run meanwhile
        // The notice is up as soon as the click returns. Its text is read anew on each poll below,
        // until the last result is in.
        QCOMPARE(sheet->notice()->text, QStringLiteral("Testing node latency..."));
        QTRY_COMPARE_WITH_TIMEOUT(sheet->notice()->text, QStringLiteral("Node test completed"), 15000);
        QVERIFY(sheet->latencyButton()->isEnabled());
        ProxyGridView *sheetGrid = sheet->proxiesPage()->viewOf(u"Proxy"_s);
        // Starts at 1 because row 0 is the automatic group and not a node. On a failure the row
        // number is printed.
        for (int i = 1; i < sheetGrid->model()->rowCount(); ++i)
            QVERIFY2(sheetGrid->model()->card(i).delay.value_or(0) > 0, qPrintable(QString::number(i)));
        // The number is 1 and not 200: a group's test asks for a new sorting once at its end, not
        // after each result.
        QCOMPARE(w.c.read(state::sortNumProvider), 1);
    }

    void sheetClosesAfterSelecting()
    {
        OpenSheet o;
        QVERIFY(o.open());
        World &w = o.w;
        NodeCard *card = o.card;
        widgets::Navigator &navigator = o.navigator;
        QCOMPARE(card->rowInput().groupName, std::optional<QString>(u"Proxy"_s));
        ProxyGridView *grid = o.sheet->proxiesPage()->viewOf(u"Proxy"_s);
        saveShot(&navigator, QStringLiteral("node-selection-sheet.png"));

        // The node already chosen does not close it.
        const QString current = *w.c.read(state::getSelectedProxyNameProvider(u"Proxy"_s));
        w.selection->onSelect(u"Proxy"_s, GroupType::Selector, current);
        // A check right after the call would pass even if the sheet were about to close, so a
        // closing gets time to begin.
        QTest::qWait(300);
        QVERIFY(card->sheetRoute() && !card->sheetRoute()->isClosing());

        // Row 4 must not be the current node, or the sheet would stay open as the step above has
        // just shown.
        const QRectF cell = grid->cellRect(4);
        QElapsedTimer timer;
        timer.start();
        click(grid->viewport(), QPointF(cell.left() + 12, cell.top() + 12));
        // The route may already be gone when it is polled, so a missing route counts as closed
        // too.
        QTRY_VERIFY_WITH_TIMEOUT(!card->sheetRoute() || card->sheetRoute()->isClosing(), 2000);
        // The timer was started before the click, so it covers the whole delay during which the
        // new choice stays visible. The 20 ms of slack allow for a Qt timer that fires slightly
        // early.
        QVERIFY2(timer.elapsed() >= NodeCard::closeDelayMs - 20, qPrintable(QString::number(timer.elapsed())));
    }

    // The latency test's notice appears at the sheet's foot; the sheet keeps
    // its height (it fell to its content's height when the bar came).
    void sheetKeepsItsHeightWithANotice()
    {
        OpenSheet o;
        QVERIFY(o.open());
        NodeSelectionSheet *sheet = o.sheet;
        const int before = sheet->height();
        // A sheet that was already low could keep its height by chance, so it must first fill most
        // of the 800 pixel window.
        QVERIFY2(before >= 600, qPrintable(QString::number(before)));
        QTest::mouseClick(sheet->latencyButton(), Qt::LeftButton);
        QVERIFY(sheet->notice());
        // Gives the layout time to react to the notice; a compare straight after the click could
        // still read the old height.
        QTest::qWait(100);
        QCOMPARE(sheet->height(), before);
    }

    void noDataShowsThePlanProblem()
    {
        // There is no core and there are no groups here, so activate() has to explain itself with
        // a message instead of opening a sheet. The container and the messages are declared before
        // the seam and outlive its pointers to them.
        state::ProviderContainer c;
        state::RecordingUserMessages messages;
        test::TestAppServices seam;
        seam->container = &c;
        seam->messages = &messages;
        seam.apply();
        NodeCard card(c);
        card.activate();
        QCOMPARE(messages.messages, QStringList { u"Your subscription status is abnormal, please check your plan"_s });
        QVERIFY(!card.sheetRoute());
        // The message keeps its action: the plans tab.
        QVERIFY(messages.messageActions.at(0).has_value());
        QCOMPARE(messages.messageActions.at(0)->label, u"Buy a plan"_s);
        // Runs the action as a press on its button would; the result is visible in the container
        // and needs no window.
        messages.messageActions.at(0)->callback();
        QCOMPARE(c.read(state::currentPageLabelProvider), PageLabel::plans);
    }

    // The start-up's wiring of the area over the running program's services:
    // the core's own delay results and a group's test reach the one store,
    // batched; missing services are left out, and a bare call takes it down.
    void installedAreaOverTheServices()
    {
        SimEnv env { { "TV_CORE_SIM_NODES", "300" } };
        CoreSimFixture sim;
        sim.writeConfig("mixed-port: 0\n");
        QCOMPARE(await(sim.client->startCore()), QString());
        core::CoreController core(*sim.client);
        state::ProviderContainer c { { state::overrideWithValue(state::profilesProvider, QList<config::Profile> { profileOne() }),
                                       state::overrideWithValue(state::currentProfileIdProvider, std::optional<qint64>(1)),
                                       state::overrideWithValue(state::appSettingProvider, settingsWithTestUrl()) } };
        Debouncer debouncer;
        core::CoreActions actions(c, core, debouncer);
        core::CoreManager manager(c, core, sim.bus, actions, debouncer);
        state::RecordingUserMessages messages;

        // Without a core nothing is made, and nothing breaks.
        controller::AppServices app;
        app.container = &c;
        // The call returns normally and leaves both controllers empty, so a start-up without a
        // core can go through the same code.
        installProxiesArea(app);
        QVERIFY(!app.delays && !app.selection);

        app.core = &core;
        app.actions = &actions;
        app.debouncer = &debouncer;
        app.messages = &messages;
        // Fills delays and selection into the struct it is given, which is why the same variable
        // is checked before and after.
        installProxiesArea(app);
        const controller::AppServices &s = app;
        QVERIFY(s.delays && s.selection);

        // The core tests its automatic group after the set-up and reports
        // every result as an event: they reach the store in a few changes.
        QVERIFY(await(core.init(1)));
        QVERIFY(await(core.setupConfig(core::SetupParams())).isSuccess());
        QTRY_COMPARE_WITH_TIMEOUT(storedDelays(c.read(state::delayDataSourceProvider)), 300, 10000);
        // 300 results in at most 10 writes show the batching. Each write to the provider wakes
        // those who watch it, so one write per result would cost 300 updates.
        const int writes = s.delays->store().writes();
        QVERIFY2(writes >= 1 && writes <= 10, qPrintable(QString::number(writes)));

        // The groups come through the installed computation; a group's test
        // fills the store under the default test URL.
        test::wait(actions.updateGroups());
        const QList<core::Group> groups = c.read(state::groupsProvider);
        QVERIFY(!groups.isEmpty());
        const core::Group proxy
            = *std::find_if(groups.cbegin(), groups.cend(), [](const core::Group &g) { return g.name == u"Proxy"_s; });
        test::wait(s.delays->testProxiesDelay(proxy.all, proxy.testUrl));
        const auto byUrl = c.read(state::delayDataSourceProvider).value(u"http://t.invalid/gen"_s);
        int measured = 0;
        // Counts finished tests, failed ones included, since -1 differs from 0. Nodes without a
        // value or with a running test add nothing. The list also holds Auto, so the expected 300
        // are the nodes alone.
        for (const core::Proxy &p : proxy.all)
            measured += byUrl.value(p.name).value_or(0) != 0 ? 1 : 0;
        QCOMPARE(measured, 300);
        QCOMPARE(c.read(state::sortNumProvider), 1);

        // Taken down: the core's results go straight to the store again.
        controller::AppServices none;
        installProxiesArea(none);
        QVERIFY(!none.delays && !none.selection);
        core::Delay late;
        late.name = u"late"_s;
        late.url = u"http://t.invalid/gen"_s;
        late.value = 42;
        // The value is read straight after the call, without a wait or a flush, so it can be there
        // only if the result was not held back for a batch.
        manager.onDelay(late);
        QCOMPARE(c.read(state::delayDataSourceProvider).value(late.url).value(late.name), std::optional<int>(42));
    }

    void screenshotsOfListAndGrid()
    {
        World w(200);
        w.setLayout(ProxiesLayout::loose);
        std::unique_ptr<QWidget> page(buildProxiesPage(nullptr));
        page->resize(560, 720);
        page->show();
        QVERIFY(QTest::qWaitForWindowExposed(page.get()));
        auto *proxies = qobject_cast<ProxiesPage *>(page.get());
        ProxyGridView *grid = proxies->viewOf(u"Proxy"_s);
        QCOMPARE(grid->columns(), 1);
        // Measures a single node under the default test URL, so that the picture shows one card
        // with a delay among untested ones.
        test::wait(w.delays->testDelay(grid->model()->nodes().at(1).name, std::nullopt));
        // Results are written in batches; without the flush the picture could be taken before the
        // delay is in the store.
        w.delays->store().flush();
        saveShot(page.get(), QStringLiteral("proxies-list.png"));
        // The style changes while the page is on screen. The same grid must follow it at once,
        // from one column to three at a width of 560.
        w.setLayout(ProxiesLayout::tight, ProxyCardType::shrink);
        QCOMPARE(grid->columns(), 3);
        const int paints = grid->paintCount();
        // Scrolling to the end paints a few frames; no widget per node exists.
        grid->jumpTo(grid->maxScroll());
        // A scroll only asks for a repaint. The events have to run before the counter can move.
        QApplication::processEvents();
        QVERIFY(grid->paintCount() > paints);
        QVERIFY(grid->viewport()->findChildren<QWidget *>().isEmpty());
        grid->jumpTo(0);
        saveShot(page.get(), QStringLiteral("proxies-grid.png"));
    }
};

// The class with Q_OBJECT stands in a .cpp file, so its generated code has to be included by hand
// after it.
QTEST_MAIN(TestProxiesPage)
#include "tst_proxies_page.moc"
