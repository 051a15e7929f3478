// The dashboard area's pages driven offscreen through their object names: the
// connect button (system proxy on, the clock ticking), the mode switch, the
// layouts, the feature cards, the campus card against panel-sim's host
// document, the subscription card's views, the logs page with a stream of
// entries and its export, and the resources page. Pictures of each go to
// TV_SCREENSHOT_DIR.

#include "base/AppPaths.h"
#include "base/Debouncer.h"
#include "config/Dns.h"
#include "controller/AppController.h"
#include "controller/AppServices.h"
#include "controller/GlobalState.h"
#include "controller/SubscriptionCardState.h"
#include "core/CampusHosts.h"
#include "core/CampusMode.h"
#include "core/Completer.h"
#include "core/DohResolver.h"
#include "l10n/AppLocalizations.h"
#include "pages/dashboard/DashboardCards.h"
#include "pages/dashboard/DashboardConnectButton.h"
#include "pages/dashboard/DashboardHomePages.h"
#include "pages/dashboard/DashboardModel.h"
#include "pages/dashboard/DashboardNotices.h"
#include "pages/dashboard/DashboardPage.h"
#include "pages/dashboard/GeoResourcesPage.h"
#include "pages/dashboard/LogsPage.h"
#include "pages/dashboard/SpeedRow.h"
#include "pages/dashboard/SubscriptionCard.h"
#include "panel/AccountProviders.h"
#include "panel/ApiHostResolver.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelSimProcess.h"
#include "profiles/ProfileFiles.h"
#include "profiles/ProfilePaths.h"
#include "state/Notifiers.h"
#include "state/Providers.h"
#include "support/TestAppServices.h"
#include "support/WaitTask.h"
#include "widgets/AnimatedViews.h"
#include "widgets/Buttons.h"
#include "widgets/Cards.h"
#include "widgets/KitTheme.h"
#include "widgets/ListItems.h"
#include "widgets/NamedRoutes.h"
#include "widgets/MarqueeView.h"
#include "widgets/Navigator.h"
#include "widgets/Scaffold.h"
#include "widgets/Sheets.h"
#include "widgets/SmallViews.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QScopeGuard>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace tv;
using namespace tv::pages;
using namespace tv::widgets;

namespace {

// JSON written with single quotes (tests keep double quotes out of their literals).
Json jsonOf(const char *text)
{
    // Each single quote becomes a double quote, so {'show':1} is parsed as {"show":1}. A test text
    // must therefore not use an apostrophe inside a value, because it would end the JSON string
    // there.
    return parseJson(QByteArray(text).replace('\'', '"'));
}

// The message is moved in as given and is not checked against the flag. The tests pair a valid
// plan with no message, which is also what the subscription card is expected to publish.
panel::PlanValidity validityOf(bool valid, std::optional<QString> message)
{
    panel::PlanValidity v;
    v.valid = valid;
    v.message = std::move(message);
    return v;
}

panel::UserInfo userOf(const QString &email)
{
    panel::UserInfo u;
    u.email = email;
    return u;
}

state::ViewSize viewSizeOf(double width, double height)
{
    state::ViewSize v;
    v.width = width;
    v.height = height;
    return v;
}

// Without TV_SCREENSHOT_DIR this returns before touching the disk, so a normal run writes no
// pictures. The result of save() is ignored, which means that a picture that cannot be written
// does not fail a test.
void saveShot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("TV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    // The folder is created on demand, since QPixmap::save does not create missing folders.
    QDir().mkpath(dir);
    widget->grab().save(QDir(dir).filePath(name + u".png"_s));
}

// Lets queued work (provider posts, futures, zero timers) run.
void settle(int rounds = 5)
{
    // Each round handles pending events and ends when none are left or after 20 ms, so the default
    // of five rounds takes about 100 ms at most. Virtual time does not move here: anything waiting
    // on the test's clock needs clock->advance first and settle afterwards.
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

// Records the named-route moves of the pages.
class RecordingRouteHost final : public NamedRouteHost
{
public:
    // Entries have the form "push name" or "replace name" in call order, so one comparison checks
    // the kind of move, the route and the number of moves.
    QStringList moves;
    bool pushNamed(const QString &name) override
    {
        // Returning true reports the move as handled, so that only the record shows that it was
        // asked for.
        moves << u"push "_s + name;
        return true;
    }
    bool replaceAllNamed(const QString &name) override
    {
        moves << u"replace "_s + name;
        return true;
    }
    bool popNamed() override { return false; }
    QString currentRouteName() const override { return {}; }
};

// A port on 127.0.0.1 that nothing listens on.
quint16 closedPort()
{
    // Listening on port 0 lets the system choose a free port. Once the server is closed again the
    // number has no listener, so a connection to it is refused quickly instead of running into a
    // timeout.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// All usage goes into u, and d is left alone. With a total of 100 the used figure is the
// percentage itself: planOf(4, "Pro", t, 100, 85) describes a plan that is 85 % used.
panel::SubscribeInfo planOf(qint64 id, const QString &name, qint64 expiredAt, qint64 total, qint64 used)
{
    panel::SubscribeInfo info;
    info.plan.id = id;
    info.plan.name = name;
    info.expiredAt = expiredAt;
    info.transferEnable = total;
    info.u = used;
    return info;
}

// Only the campus host list varies between callers. The remaining keys are fixed filler for a
// document that the tests serve from the simulated panel, and their values are not checked here.
Json remoteConfig(const Json &campusHosts)
{
    return Json { { "Authentication", "a" },
                  { "host_source", "https://site.example" },
                  { "Customer", "c" },
                  { "crisp", "" },
                  { "InviteLink", "https://invite.example/" },
                  { "UpdateUrl", "update.example" },
                  { "hosts", Json::array({ "{{base}}/api/v1" }) },
                  { "Carousel", Json::array() },
                  { "campusHosts", campusHosts } };
}

} // namespace

// A test fills the providers, edits the services where needed, hosts a page and then drives it
// with clicks, clock->advance and settle. init and cleanup run around every test function and
// every data row, so nothing may rely on an earlier test. The clock is declared before the objects
// that hold a raw pointer to it, so it is destroyed after them.
class TestDashboardViews : public QObject
{
    Q_OBJECT

    std::unique_ptr<VirtualClock> clock;
    // The provider store that tests and pages share. Tests write to it to change what a page shows
    // and read it back to check what a click did.
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<controller::GlobalState> global;
    std::unique_ptr<Debouncer> debouncer;
    state::RecordingUserMessages messages;
    std::unique_ptr<Navigator> navigator;
    // Counts calls of the restartCore service that init installs. Tests compare exact numbers, so
    // a second restart for one action fails them.
    int restarts = 0;
    // An optional, so that init can start from fresh services with emplace and cleanup can end
    // them at a fixed point, after the pages are gone.
    std::optional<test::TestAppServices> seam;
    // The subscription card's panel: nothing answers on its port.
    std::unique_ptr<panel::PanelApiClient> panelClient;
    // Read through a lambda at the time of the call, so a change made after a card was built is
    // still seen by it. recheck() clears it when discovery succeeds.
    bool offline = false;
    // Chooses how the next recheck() ends: true clears offline and reports success, false leaves
    // the card offline.
    bool recheckFinds = true;
    RecordingRouteHost routeHost;
    // The plan and the preferReset flag of each call of openPlanPurchase, in order. Nothing is
    // really opened, so this list is the only trace of a purchase.
    QList<std::pair<panel::PlanInfo, bool>> purchases;

    controller::AccountServices accountServices()
    {
        // The structure carries raw pointers to objects owned by the fixture, and its lambdas
        // capture the fixture itself. A card that uses it must be gone before cleanup releases
        // them, which is why the navigator is reset first there.
        controller::AccountServices a;
        a.container = container.get();
        a.panel = panelClient.get();
        a.clock = clock.get();
        a.debouncer = debouncer.get();
        a.isOffline = [this] { return offline; };
        a.recheck = [this] { return recheck(); };
        return a;
    }

    // Host discovery again, after 100 ms of virtual time.
    QCoro::Task<bool> recheck()
    {
        // The coroutine stays suspended here until the test advances the clock by 100 ms. That gap
        // lets a test look at the card while it is still reconnecting.
        co_await core::sleepFor(100, *clock);
        if (recheckFinds)
            offline = false;
        co_return recheckFinds;
    }

    // An account in the providers: the card shows it at once.
    void storeAccount(const QString &email, const panel::SubscribeInfo &info)
    {
        // Both halves of the account are stored, the user and the subscription. Calling this
        // before the card is created is what makes its first view the account instead of a load
        // from the panel.
        container->set(panel::userInfoProvider, std::optional<panel::UserInfo>(userOf(email)));
        container->set(panel::subscribeInfoProvider, std::optional<panel::SubscribeInfo>(info));
    }

    // The pages' seam as the test changed it.
    controller::AppServices &services() { return seam->services(); }
    // Tests edit services() first and then call this before they build their page, so that the
    // page starts with the edited services.
    void useServices() { seam->apply(); }

    // A window-sized navigator with `page` as its content.
    template<typename P> P *host(P *page, int width = 900, int height = 700)
    {
        // A new navigator replaces the one of an earlier call in the same test. It is registered
        // as the application's navigator before it is shown, so that sheets and notices opened by
        // the page land in its routes, where tests count them. The final settle lets the first
        // layout and queued provider work finish before the page is returned.
        navigator = std::make_unique<Navigator>();
        navigator->resize(width, height);
        navigator->setContent(page);
        Navigator::setAppNavigator(navigator.get());
        navigator->show();
        settle();
        return page;
    }

    // Changes the size the providers report, not the size of the widget. The page's wide and
    // compact flags follow this value, so a test can switch the layout of a page that is already
    // shown without resizing the window.
    void setWidth(double width) { container->set(state::viewSizeProvider, viewSizeOf(width, 700)); }

private Q_SLOTS:
    // English is loaded once, before the first data function. Several tests compare with literal
    // English labels, and one data function reads the current texts while it builds its rows.
    void initTestCase() { l10n::AppLocalizations::load(l10n::Locale { u"en"_s, std::nullopt, std::nullopt }); }

    void init()
    {
        // A fixed start makes dates and remaining times repeatable. The log export, for instance,
        // expects 2025-03-01 in its suggested file name.
        clock = std::make_unique<VirtualClock>(QDateTime(QDate(2025, 3, 1), QTime(12, 0)));
        container = std::make_unique<state::ProviderContainer>();
        global = std::make_unique<controller::GlobalState>(clock.get());
        debouncer = std::make_unique<Debouncer>(clock.get());
        // The recorder, the counters and the flags are plain members of an object that lives
        // through the whole run. They must be put back by hand, or the dialogs and answers of one
        // test would leak into the next.
        messages.clear();
        messages.answers.clear();
        global->setUserMessages(&messages);
        restarts = 0;
        offline = false;
        recheckFinds = true;
        purchases.clear();
        routeHost.moves.clear();
        setNamedRouteHost(&routeHost);
        // The address is set before the client is created and before applyBaseUrl(). The port has
        // no listener, so panel requests fail on this machine and never reach a real host.
        panel::setApiBaseUrl(u"http://127.0.0.1:%1/api/v1"_s.arg(closedPort()));
        panelClient = std::make_unique<panel::PanelApiClient>();
        // The client is not given the virtual clock, so its pauses between retries would pass in
        // real time. A unit of 1 ms keeps the tests that expect a failed load short.
        panelClient->retryPauseUnit = std::chrono::milliseconds(1);
        panelClient->applyBaseUrl();
        // From here the fresh services are filled one by one. They point to objects created above,
        // so this block has to stay below their creation.
        seam.emplace();
        controller::AppServices &s = seam->services();
        s.container = container.get();
        s.global = global.get();
        s.clock = clock.get();
        // Nothing here may look for the operator's hosts: tests stay on
        // loopback (no notices are fetched, the remote configuration is empty).
        s.remoteConfig = []() -> QCoro::Task<panel::RemoteAppConfig> { co_return panel::RemoteAppConfig {}; };
        // Counts the request and finishes at once without a core. The lambda captures the fixture,
        // so the count stays readable after the page is gone.
        s.restartCore = [this]() -> QCoro::Task<QString> {
            ++restarts;
            co_return QString();
        };
        s.accountServices = [this] { return accountServices(); };
        // Hands the requested id back in the plan. A test can thus see that the id travelled from
        // the stored subscription through this lookup into the purchase.
        s.fetchPlanDetail = [](qint64 planId) -> QCoro::Task<panel::PlanInfo> {
            panel::PlanInfo plan;
            plan.id = planId;
            plan.name = QStringLiteral("Pro");
            co_return plan;
        };
        s.openPlanPurchase = [this](const QWidget *, const panel::PlanInfo &plan, bool preferReset) {
            purchases.append({ plan, preferReset });
        };
        // Applied last, after all the fields above are filled. A test that changes a field later
        // has to apply again.
        useServices();
        // The notice state and the theme are process-wide singletons that the container does not
        // own. Without these two resets, notices or dark colours from one test would show up in
        // the next.
        DashboardNoticeState::instance().reset();
        KitTheme::instance().setDark(false);
    }

    void cleanup()
    {
        // The order matters. The application's pointer to the navigator is cleared before the
        // navigator goes, and the pages go before the services, the panel client and the providers
        // they use. The clock stays until the next init, since the debouncer and the global state
        // released below were built on it.
        if (navigator)
            Navigator::setAppNavigator(nullptr);
        navigator.reset();
        // Gives work that the closing pages left in the event queue a chance to run while the
        // services and the container still exist.
        settle();
        seam.reset();
        setNamedRouteHost(nullptr);
        panelClient.reset();
        panel::setApiBaseUrl(std::nullopt);
        debouncer.reset();
        global.reset();
        container.reset();
    }

    // ---- dashboard ---------------------------------------------------------------

    void connectTurnsSystemProxyOnAndTheClockTicks()
    {
        // The connect area is shown only when start-up is finished and there is at least one
        // profile, so both are set before the page is built. A default profile is enough, because
        // just its presence counts here.
        container->set(state::initProvider, true);
        container->set(state::profilesProvider, QList<config::Profile> { config::Profile {} });
        container->set(panel::planValidityProvider, validityOf(true, std::nullopt));
        // Starts with the system proxy off, so that finding it on after the tap can only come from
        // the tap.
        container->update(state::networkSettingProvider, [](config::NetworkProps p) {
            p.systemProxy = false;
            return p;
        });
        // The controller's start as far as the page sees it: the tick sets the run time.
        QList<bool> statusCalls;
        // Follows the contract the page relies on: true leads to a run time in the provider, false
        // empties it again. The recorded calls show how often the debounced tap got through and
        // with which value.
        services().updateStatus = [this, &statusCalls](bool start) -> QCoro::Task<void> {
            statusCalls.append(start);
            if (start) {
                // Run time is the difference from this moment, so the 300 ms of debounce before
                // the start are not part of it.
                const qint64 started = clock->elapsedMs();
                QList<controller::GlobalState::TickCallback> callbacks { [this, started]() -> QCoro::Task<> {
                    container->set(state::runTimeProvider, std::optional<qint64>(clock->elapsedMs() - started));
                    co_return;
                } };
                co_await global->startTick(callbacks);
            } else {
                // An empty run time is what the page takes as stopped. A zero would be a run that
                // has just begun.
                container->set(state::runTimeProvider, std::optional<qint64>());
                co_await global->stopTick();
            }
        };
        useServices();
        setWidth(900);
        auto *page = host(new DashboardPage(debouncer.get()));
        DashboardConnectButton *button = page->connectButton();
        QVERIFY(page->connectAreaShown());
        QCOMPARE(page->statusText(), l10n::AppLocalizations::current().openConnect());
        QVERIFY(!button->isAnimating());

        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        // The setting is on at once; the start waits for the 300 ms debounce.
        QVERIFY(container->read(state::networkSettingProvider).systemProxy);
        QVERIFY(statusCalls.isEmpty());
        // Exactly the debounce length, so one tap gives one call with true. The check just before
        // it proves that nothing was started earlier.
        clock->advance(300);
        settle();
        QCOMPARE(statusCalls, QList<bool>({ true }));
        // One more millisecond lets the tick that was just started deliver its first run time, and
        // with it the running state of the button.
        clock->advance(1);
        settle();
        QVERIFY(button->isRunning());
        QVERIFY(button->isAnimating());
        QVERIFY(page->speedRow()->isVisibleTo(page));
        // Time moves in single seconds with a settle between them, so that each tick is handled
        // before the next. By the end at most 3001 ms have passed since the start, which is shown
        // as 00:00:03.
        for (int i = 0; i < 3; ++i) {
            clock->advance(1000);
            settle();
        }
        QCOMPARE(page->statusText(), u"00:00:03"_s);
        QCOMPARE(page->speedRow()->downText(), u"0B"_s);
        saveShot(page, u"dashboard-running"_s);

        // A second tap stops; the system proxy setting stays as it is.
        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        clock->advance(300);
        settle();
        QCOMPARE(statusCalls, QList<bool>({ true, false }));
        QVERIFY(!button->isRunning());
        QVERIFY(!button->isAnimating());
        // The pulse must end at its resting size. A button that stopped in the middle of the
        // animation would keep some other scale.
        QCOMPARE(button->values().scale, 1.0);
        QCOMPARE(page->statusText(), l10n::AppLocalizations::current().openConnect());
    }

    void installedAreaConnectsThroughTheController()
    {
        // The program's services as the start-up sets them, with the real
        // controller over this test's providers (no core: the start stops
        // after the port check, before any profile is applied).
        container->set(state::initProvider, true);
        container->set(state::profilesProvider, QList<config::Profile> { config::Profile {} });
        container->set(panel::planValidityProvider, validityOf(true, std::nullopt));
        storeAccount(u"alice@example.com"_s, planOf(4, u"Pro"_s, clock->now().toSecsSinceEpoch() + 86400 * 30, 100, 10));
        // The port check of the start needs a port that is not in use, so the mixed port is taken
        // from a listener that was just closed.
        container->update(state::patchClashConfigProvider, [](config::ClashConfig c) {
            c.mixedPort = closedPort();
            return c;
        });
        // The controller borrows the fixture's objects, so its writes land in the same providers
        // that the page watches and the checks read.
        controller::AppController::Services cs;
        cs.container = container.get();
        cs.global = global.get();
        cs.debouncer = debouncer.get();
        controller::AppController app(cs);
        // The seam as the start-up sets it: the controller's own operations.
        services().app = &app;
        services().debouncer = debouncer.get();
        // Removes the counting lambda that init installed, so that in this test a restart is left
        // to the controller.
        services().restartCore = {};
        useServices();
        // True only while a controller is registered in the services. The test without the
        // controller checks the opposite.
        QVERIFY(controller::appResetCoreConfigAndRestart());

        auto *page = host(new DashboardPage(debouncer.get()));
        QCOMPARE(page->subscriptionCard()->view(), SubscriptionCard::View::account);
        // An empty start time means that there is no run. Together with the check after the tap it
        // shows that the click, and not the setup, began the run.
        QVERIFY(!global->startTime());
        QTest::mouseClick(page->connectButton(), Qt::LeftButton, {}, page->connectButton()->rect().center());
        QVERIFY(container->read(state::networkSettingProvider).systemProxy);
        clock->advance(300);
        settle();
        // updateStatus(true) ran: the run started and its first tick set the run time.
        QVERIFY(global->startTime());
        QTRY_VERIFY(container->read(state::runTimeProvider));
        QVERIFY(page->connectButton()->isRunning());

        QTest::mouseClick(page->connectButton(), Qt::LeftButton, {}, page->connectButton()->rect().center());
        clock->advance(300);
        settle();
        QVERIFY(!global->startTime());
        QVERIFY(!page->connectButton()->isRunning());
        // The controller is a local object and is destroyed at the end of this function, before
        // cleanup runs. Closing the window here removes the page while the controller still
        // exists.
        navigator.reset();
    }

    void withoutTheControllerATapOnlyTurnsTheSettingOn()
    {
        // Without the controller there is no reset (the campus task restarts
        // the core itself), and a tap turns the setting on (the settings
        // provider's own toggle) and starts nothing.
        QVERIFY(!controller::appResetCoreConfigAndRestart());
        container->set(panel::planValidityProvider, validityOf(true, std::nullopt));
        // Calls the tap action directly, without a page or a button, so the result does not depend
        // on any widget state.
        connectTap(*debouncer);
        clock->advance(300);
        settle();
        QVERIFY(container->read(state::networkSettingProvider).systemProxy);
        QVERIFY(!global->startTime());
    }

    void noConnectAreaWithoutProfileOrStart()
    {
        // The three steps cover the rule in order: start-up unfinished hides the area, finished
        // without a profile still hides it, and finished with a profile shows it. No settle is
        // needed between them, so the page has to follow the providers at once.
        container->set(state::initProvider, false);
        auto *page = host(new DashboardPage(debouncer.get()));
        QVERIFY(!page->connectAreaShown());
        QVERIFY(page->subscriptionCard()->isVisibleTo(page));
        container->set(state::initProvider, true);
        QVERIFY(!page->connectAreaShown()); // still no profile
        container->set(state::profilesProvider, QList<config::Profile> { config::Profile {} });
        QVERIFY(page->connectAreaShown());
    }

    void modeSwitchSelectsOneAndChangesOnlyOnDifference()
    {
        container->set(state::initProvider, true);
        container->set(state::profilesProvider, QList<config::Profile> { config::Profile {} });
        QList<Mode> changes;
        // The new mode is written back to the configuration because the switch takes its selection
        // from there. If the lambda only recorded the call, the second click on global would still
        // see direct and count as a change.
        services().changeMode = [this, &changes](Mode m) {
            changes.append(m);
            container->update(state::patchClashConfigProvider, [m](config::ClashConfig c) {
                c.mode = m;
                return c;
            });
        };
        useServices();
        // Starts from direct, which the switch does not present as a selection, so selectedMode()
        // is empty and the first click on global is a real difference.
        container->update(state::patchClashConfigProvider, [](config::ClashConfig c) {
            c.mode = Mode::direct;
            return c;
        });
        auto *page = host(new DashboardPage(debouncer.get()));
        QVERIFY(!page->selectedMode());
        QTest::mouseClick(page->modeButton(Mode::global), Qt::LeftButton);
        QCOMPARE(changes, QList<Mode>({ Mode::global }));
        QCOMPARE(page->selectedMode(), std::optional<Mode>(Mode::global));
        // Global is already the current mode, so this click must not reach changeMode. The next
        // one on rule does, which gives two changes for three clicks.
        QTest::mouseClick(page->modeButton(Mode::global), Qt::LeftButton);
        QCOMPARE(changes.size(), 1);
        QTest::mouseClick(page->modeButton(Mode::rule), Qt::LeftButton);
        QCOMPARE(changes, QList<Mode>({ Mode::global, Mode::rule }));
    }

    void layoutsFollowTheContentWidth_data()
    {
        // Wide and compact are separate flags: 1000 is wide, 380 is compact. The test later moves
        // to 800, which is no longer wide and uses the smaller button.
        QTest::addColumn<double>("width");
        QTest::addColumn<bool>("dark");
        QTest::addColumn<bool>("wide");
        QTest::addColumn<bool>("compact");
        QTest::addColumn<QString>("shot");
        QTest::newRow("wide light") << 1000.0 << false << true << false << u"dashboard-wide-light"_s;
        QTest::newRow("wide dark") << 1000.0 << true << true << false << u"dashboard-wide-dark"_s;
        QTest::newRow("compact light") << 380.0 << false << false << true << u"dashboard-compact-light"_s;
        QTest::newRow("compact dark") << 380.0 << true << false << true << u"dashboard-compact-dark"_s;
    }
    void layoutsFollowTheContentWidth()
    {
        QFETCH(double, width);
        QFETCH(bool, dark);
        QFETCH(bool, wide);
        QFETCH(bool, compact);
        QFETCH(QString, shot);
        // Theme, providers and width are all set before the page is created, so the picture shows
        // a first layout and not one that changed afterwards.
        KitTheme::instance().setDark(dark);
        container->set(state::initProvider, true);
        container->set(state::profilesProvider, QList<config::Profile> { config::Profile {} });
        container->set(state::coreStatusProvider, CoreStatus::connected);
        DashboardNoticeState::instance().setShownNotices(
            { jsonOf("{'show':1,'title':'Maintenance','content':'<p>Tonight <b>02:00</b></p>'}") });
        setWidth(width);
        panel::SubscribeInfo info;
        info.plan.id = 2;
        info.plan.name = u"Standard"_s;
        // 1073741824 bytes are 1 GiB, so the plan holds 200 GiB with 40 up and 100 down, which is
        // 140 GiB or 70 % used. The LL suffix makes the product 64 bits wide; as a 32-bit int it
        // would overflow.
        info.transferEnable = 200LL * 1073741824;
        info.u = 40LL * 1073741824;
        info.d = 100LL * 1073741824;
        info.expiredAt = clock->now().toSecsSinceEpoch() + 20 * 86400;
        info.resetDay = 9;
        storeAccount(u"alice@example.com"_s, info);
        auto *page = host(new DashboardPage(debouncer.get()), int(width), 760);
        QCOMPARE(page->isWide(), wide);
        QCOMPARE(page->isCompact(), compact);
        // The diameter depends on the wide flag alone: 180 when wide, and 160 for the compact
        // layout as well as for widths in between.
        QCOMPARE(page->connectButton()->diameter(), wide ? 180.0 : 160.0);
        QVERIFY(page->noticeBar()->isVisibleTo(page));
        QCOMPARE(page->subscriptionCard()->view(), SubscriptionCard::View::account);
        QCOMPARE(page->coreStatusButton()->property("coreStatus").toString(), u"connected"_s);
        saveShot(navigator.get(), shot);
        // The flags change with the width only.
        setWidth(800);
        QVERIFY(!page->isWide());
        QCOMPARE(page->connectButton()->diameter(), 160.0);
        KitTheme::instance().setDark(false);
    }

    // The notice bar scrolls the notices' line; a tap opens the center with
    // exactly the bar's notices, the title bar's button with none (it loads).
    void noticeBarOpensTheCenterWithItsNotices()
    {
        QList<Json> handed;
        int opened = 0;
        // An empty widget is enough for the center, because the test looks only at the notices
        // handed over and at the number of openings.
        services().noticeCenterPage = [&](widgets::SheetType, QList<Json> notices) -> QWidget * {
            ++opened;
            handed = notices;
            return new QWidget;
        };
        useServices();
        const QList<Json> shown = { jsonOf("{'show':1,'title':'Maintenance','content':'<p>Tonight&nbsp;<b>02:00</b></p>'}"),
                                    jsonOf("{'show':true,'title':'Plans'}") };
        DashboardNoticeState::instance().setShownNotices(shown);
        auto *page = host(new DashboardPage(debouncer.get()));
        // The first notice gives its title, a full-width colon and its content with the tags
        // removed and &nbsp; turned into a space. The second has no content, so its title stands
        // alone without a colon. Between two notices stands a diamond with two ideographic spaces
        // on each side.
        QCOMPARE(page->noticeMarquee()->text(), u"Maintenance\uFF1ATonight 02:00\u3000\u3000\u25C6\u3000\u3000Plans"_s);
        QVERIFY(page->noticeMarquee()->isTicking());
        QTest::mouseClick(page->noticeBar(), Qt::LeftButton);
        settle();
        QCOMPARE(opened, 1);
        QCOMPARE(handed, shown);
        // Closes the center again, so that the next click meets the dashboard and its title bar
        // and not the page on top.
        navigator->handleBack();
        settle();
        QTest::mouseClick(page->findChild<QAbstractButton *>(u"noticeCenterButton"_s), Qt::LeftButton);
        settle();
        QCOMPARE(opened, 2);
        QVERIFY(handed.isEmpty());
        // An empty list hides the bar and must also stop the scrolling, or the hidden line would
        // go on ticking.
        DashboardNoticeState::instance().setShownNotices({});
        QVERIFY(!page->noticeBar()->isVisibleTo(page));
        QVERIFY(!page->noticeMarquee()->isTicking());
    }

    void coreStatusButtonAsksBeforeRestart()
    {
        auto *page = host(new DashboardPage(debouncer.get()));
        // While the core is connecting a click does nothing, not even ask. The same button asks as
        // soon as the state is disconnected.
        container->set(state::coreStatusProvider, CoreStatus::connecting);
        QTest::mouseClick(page->coreStatusButton(), Qt::LeftButton);
        settle();
        QVERIFY(messages.dialogs.isEmpty());
        container->set(state::coreStatusProvider, CoreStatus::disconnected);
        QCOMPARE(page->coreStatusButton()->text(), l10n::AppLocalizations::current().disconnected());
        // Answers are prepared before the click, since the recorded dialog takes its reply from
        // this list. True confirms, and that leads to the single restart checked below.
        messages.answers = { true };
        QTest::mouseClick(page->coreStatusButton(), Qt::LeftButton);
        settle();
        QCOMPARE(messages.dialogs.size(), 1);
        QCOMPARE(messages.dialogs.first().message, l10n::AppLocalizations::current().restartCoreTip());
        QCOMPARE(restarts, 1);
    }

    // ---- feature cards -----------------------------------------------------------------

    void quickToggleSwitchDoesNotOpenTheSheet()
    {
        auto *card = host(new QuickToggleCard(DashboardWidget::tunButton), 400, 300);
        QVERIFY(!card->toggle()->isChecked());
        // The switch sits inside a clickable card. Its click has to change the TUN setting and
        // stop there; if it went on to the card, the sheet would open and the route list would not
        // be empty.
        card->toggle()->click();
        QVERIFY(container->read(state::patchClashConfigProvider).tun.enable);
        QVERIFY(card->toggle()->isChecked());
        QVERIFY(navigator->routes().isEmpty());
        // A click on the card itself opens the sheet, which counts as one route.
        card->card()->click();
        settle();
        QCOMPARE(navigator->routes().size(), 1);
    }

    void intranetCardShowsStarNoNetworkOrAddress()
    {
        auto *card = host(new IntranetIpCard, 300, 120);
        QVERIFY(!card->shownText()); // no value yet: the star
        // Here the optional holds a value that is an empty string, which means that there is no
        // network. That differs from an optional without a value, which stands for an address that
        // is not known yet.
        container->set(state::localIpProvider, std::optional<QString>(QString()));
        QCOMPARE(card->shownText(), std::optional<QString>(l10n::AppLocalizations::current().noNetwork()));
        container->set(state::localIpProvider, std::optional<QString>(u"192.168.31.7"_s));
        QCOMPARE(card->shownText(), std::optional<QString>(u"192.168.31.7"_s));
    }

    void featureGridScreenshot()
    {
        container->set(state::localIpProvider, std::optional<QString>(u"192.168.31.7"_s));
        auto *grid = host(makeFeatureGrid(featureSheetWidgets()), 360, 520);
        // findChild returns null when there is no such widget, so these two checks pin down which
        // cards the sheet has without depending on their order.
        QVERIFY(grid->findChild<CampusNetworkCard *>());
        QVERIFY(!grid->findChild<QuickToggleCard *>(u"vpnCard"_s));
        saveShot(grid, u"feature-sheet"_s);
    }

    void campusCardOnAndOffWithTheHostDocument()
    {
        // The simulated panel is a real process reached over HTTP. Waits that depend on it
        // therefore use real time with long limits, while the notices still follow the virtual
        // clock.
        panel::test::PanelSimProcess sim(QStringLiteral(TV_TEST_DATA_DIR "/../../panel/sim-seed.json"));
        QVERIFY(sim.started());
        sim.seed(Json { { "documents",
                          Json { { "/vyq/campus.json",
                                   Json { { "json",
                                            remoteConfig(Json::array({ "1.2.3.4 a.example", " 5.6.7.8 skipped.example",
                                                                       "9.9.9.9 b.example" })) } } } } } });
        panel::configSources() = { sim.base() + u"/vyq/campus.json"_s };
        // Clears what an earlier fetch in this process may have kept, so that the document has to
        // come from the source set above.
        panel::setCachedRemoteConfig(std::nullopt);
        panel::PanelApiClient client;
        panel::ApiHostResolver resolver(client);
        services().remoteConfig = [&resolver] { return resolver.getRemoteConfig(); };
        useServices();

        auto *card = host(new CampusNetworkCard, 400, 300);
        // The signal reports the end of a switching task, with success as its second argument. A
        // dismissed question does not start a task, so the count stays at zero until the user
        // agrees.
        QSignalSpy finished(card, &CampusNetworkCard::taskFinished);
        QVERIFY(!card->toggle()->isChecked());

        // Dismissing the confirmation changes nothing.
        messages.answers = { std::nullopt };
        card->toggle()->click();
        QVERIFY(!card->toggle()->isChecked()); // the switch waits for the settings
        settle();
        QCOMPARE(messages.dialogs.size(), 1);
        QCOMPARE(messages.dialogs.first().title, l10n::AppLocalizations::current().campusNetworkMode());
        QCOMPARE(finished.size(), 0);
        QCOMPARE(restarts, 0);

        messages.answers = { true };
        card->toggle()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 15000);
        QCOMPARE(finished.last().at(1).toBool(), true);
        const config::ClashConfig on = container->read(state::patchClashConfigProvider);
        // The pairs are not stored as plain hosts. They are packed into one scrambled value under
        // a single key, so they must be unscrambled before the names can be compared.
        QCOMPARE(on.hosts.keys(), QList<QString>({ u"_encrypted"_s }));
        const OrderedMap<QString, QString> pairs = core::unscrambleCampusHosts(on.hosts.value(u"_encrypted"_s));
        QCOMPARE(pairs.keys(), QList<QString>({ u"a.example"_s, u"b.example"_s }));
        // Campus mode is a set of changes that belong together: the hosts above, the core's DNS
        // off, the use of hosts on and the DNS override on. Switching off has to undo all of them.
        QVERIFY(!on.dns.enable);
        QVERIFY(on.dns.useHosts);
        QVERIFY(container->read(state::overrideDnsProvider));
        QVERIFY(card->toggle()->isChecked());
        QCOMPARE(restarts, 1);
        // The self-closing notice is up, and gone after 2 s.
        QCOMPARE(navigator->routes().size(), 1);
        QVERIFY(navigator->findChild<QWidget *>(u"contextNotice"_s));
        saveShot(navigator.get(), u"campus-notice"_s);
        // The notice closes after 2 s of virtual time. The extra rounds and the retrying check
        // allow for the route to leave through the event loop, which takes real time.
        clock->advance(2000);
        settle(20);
        QTRY_VERIFY(navigator->routes().isEmpty());

        // Off: no question, everything back.
        const int asked = int(messages.dialogs.size());
        // No controller is registered in this test, so the card undoes the settings itself and
        // asks for a restart, which brings the count from one to two.
        card->toggle()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 15000);
        QCOMPARE(int(messages.dialogs.size()), asked);
        const config::ClashConfig off = container->read(state::patchClashConfigProvider);
        QVERIFY(off.hosts.isEmpty());
        QVERIFY(off.dns.enable);
        QVERIFY(!off.dns.useHosts);
        QVERIFY(!container->read(state::overrideDnsProvider));
        QVERIFY(!card->toggle()->isChecked());
        QCOMPARE(restarts, 2);
        // Lets the second notice close as well before the test ends, so that it is not left
        // waiting when the window is torn down.
        clock->advance(2000);
        settle(20);
    }

    // Switching the mode off is the controller's reset, which tells the card
    // (once) when it is done; the card adds no notice of its own.
    void campusOffIsTheControllersReset()
    {
        // Puts the providers into the switched-on state by hand. The DNS fields and the override
        // are enough for the card to show itself as on, although no hosts are added here.
        config::ClashConfig patch = container->read(state::patchClashConfigProvider);
        patch.dns.enable = false;
        patch.dns.useHosts = true;
        container->set(state::patchClashConfigProvider, patch);
        container->set(state::overrideDnsProvider, true);
        int resets = 0;
        // Does what the card expects of a reset: it restores the DNS settings and the override and
        // calls the given notice once. The card's switch follows the providers, so without these
        // writes it would stay on.
        services().resetCoreConfigAndRestart = [this, &resets](std::function<void(const QString &)> notice) -> QCoro::Task<void> {
            ++resets;
            config::ClashConfig next = container->read(state::patchClashConfigProvider);
            next.dns.enable = true;
            next.dns.useHosts = false;
            container->set(state::patchClashConfigProvider, next);
            container->set(state::overrideDnsProvider, false);
            notice(l10n::AppLocalizations::current().campusNetworkDisabled());
            co_return;
        };
        useServices();

        auto *card = host(new CampusNetworkCard, 400, 300);
        QSignalSpy finished(card, &CampusNetworkCard::taskFinished);
        QVERIFY(card->toggle()->isChecked());
        card->toggle()->click();
        QTRY_COMPARE(finished.size(), 1);
        QCOMPARE(resets, 1);
        // The reset replaces the card's own way of switching off, so the restart service must not
        // be called in addition.
        QCOMPARE(restarts, 0);
        QVERIFY(!card->toggle()->isChecked());
        QCOMPARE(navigator->routes().size(), 1);
        QCOMPARE(navigator->findChildren<QWidget *>(u"contextNotice"_s).size(), 1);
        clock->advance(2000);
        settle(20);
        QTRY_VERIFY(navigator->routes().isEmpty());
    }

    // Without address pairs in the remote configuration, the names come from
    // the current profile's servers and their addresses over DNS-over-HTTPS.
    void campusCardFallsBackToTheProfileServers_data()
    {
        QTest::addColumn<bool>("answered"); // the resolvers know the names
        QTest::addColumn<QString>("failure"); // empty: switched on
        QTest::newRow("resolved") << true << QString();
        QTest::newRow("nothing resolves") << false << l10n::AppLocalizations::current().domainIpResolutionFailed();
    }
    void campusCardFallsBackToTheProfileServers()
    {
        QFETCH(bool, answered);
        QFETCH(QString, failure);
        panel::test::PanelSimProcess sim(QStringLiteral(TV_TEST_DATA_DIR "/../../panel/sim-seed.json"));
        QVERIFY(sim.started());
        // One reply in the JSON form of DNS-over-HTTPS: status 0 is no error, and record type 1 is
        // an IPv4 address.
        const auto answer = [](const char *address) {
            return Json { { "Status", 0 }, { "Answer", Json::array({ Json { { "type", 1 }, { "data", address } } }) } };
        };
        // In the failing row the table is empty, so the resolver is reached but knows neither
        // name. The failure then comes from missing answers and not from a missing server.
        sim.seed(Json { { "dns", answered ? Json { { "a.example", answer("1.2.3.4") }, { "b.example", answer("5.6.7.8") } }
                                          : Json::object() } });
        core::DohResolver &resolver = core::DohResolver::instance();
        const QList<core::DohServer> servers = resolver.servers();
        resolver.setServers({ core::DohServer { u"sim"_s, sim.base() + u"/resolve"_s } });
        // The resolver is a singleton, and a failing QVERIFY or QCOMPARE returns from the function
        // at once. The guard restores the servers on every way out, so later tests do not ask a
        // simulated panel that has ended.
        const auto restoreServers = qScopeGuard([&resolver, servers] { resolver.setServers(servers); });

        config::Profile profile;
        profile.id = 7;
        profile.label = u"Campus"_s;
        // Watched, as the program's managers watch them: an unwatched provider is released.
        QObject watching;
        container->listen(state::profilesProvider, &watching, [](const auto &, const auto &) {});
        container->listen(state::currentProfileIdProvider, &watching, [](const auto &, const auto &) {});
        // The id 7 ties three things together: the profile in the list, the current profile and
        // the path of the file written below. If one of them differed, there would be no servers
        // to read.
        container->set(state::profilesProvider, QList<config::Profile> { profile });
        container->set(state::currentProfileIdProvider, std::optional<qint64>(7));
        profiles::writeBytesEnsuringExists(profiles::getProfilePath(7),
                                           profiles::scrambleProfileData("proxies:\n"
                                                                         "  - {name: one, server: a.example, port: 443}\n"
                                                                         "  - name: two\n"
                                                                         "    server: b.example\n"
                                                                         "  - name: three\n"
                                                                         "    server: 10.0.0.1\n"
                                                                         "rules: []\n"));
        // The remote configuration has no campus hosts (the test's empty one).

        auto *card = host(new CampusNetworkCard, 400, 300);
        QSignalSpy finished(card, &CampusNetworkCard::taskFinished);
        messages.answers = { true };
        card->toggle()->click();
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 1, 20000);
        // An empty failure text marks the row that is expected to succeed, so the same column
        // drives the result here and the branch below.
        QCOMPARE(finished.last().at(1).toBool(), failure.isEmpty());
        const config::ClashConfig patch = container->read(state::patchClashConfigProvider);
        if (failure.isEmpty()) {
            const OrderedMap<QString, QString> pairs = core::unscrambleCampusHosts(patch.hosts.value(u"_encrypted"_s));
            QCOMPARE(pairs.keys(), QList<QString>({ u"a.example"_s, u"b.example"_s }));
            QCOMPARE(pairs.value(u"a.example"_s), u"1.2.3.4"_s);
            QCOMPARE(pairs.value(u"b.example"_s), u"5.6.7.8"_s);
            QCOMPARE(restarts, 1);
        } else {
            // A failed switch must leave no trace in the configuration and must not restart the
            // core. The user is told by one of the normal messages.
            QVERIFY(patch.hosts.isEmpty());
            QCOMPARE(restarts, 0);
            // value() gives an empty string when the index is out of range, so a missing message
            // shows up as a failed comparison and not as a crash.
            QCOMPARE(messages.messages.value(messages.messages.size() - 1), failure);
        }
        clock->advance(2000);
        settle(20);
    }

    // ---- subscription card ---------------------------------------------------------------

    void subscriptionCardLoadsAndFails()
    {
        // No account stored: the card loads it from a panel it cannot get it from.
        auto *card = new SubscriptionCard;
        // Checked before the event loop has run, so the first request cannot have ended yet. After
        // that the refused connection turns the view to failed.
        QCOMPARE(card->view(), SubscriptionCard::View::loading);
        host(card, 420, 320);
        QTRY_COMPARE(card->view(), SubscriptionCard::View::failed);
        QVERIFY(card->state().errorText);
        // The failure's text stays out of the view; Retry loads again (and fails again).
        for (const QLabel *label : card->findChildren<QLabel *>())
            QVERIFY(!label->text().contains(*card->state().errorText));
        auto *retry = card->findChild<KitButton *>(u"retryButton"_s);
        QVERIFY(retry);
        saveShot(card, u"subscription-failed"_s);
        // The view already says failed, so waiting for it again would prove nothing. With the old
        // text removed, a new text can only come from a second load that really ran.
        card->state().errorText.reset();
        retry->click();
        QTRY_VERIFY(card->state().errorText);
        QCOMPARE(card->view(), SubscriptionCard::View::failed);
    }

    void subscriptionCardWithoutAccountServicesShowsTheFailedView()
    {
        // A default structure has no container, no panel and no callbacks. The card must end in
        // its failed view and has to survive a click on Retry in the same state.
        auto *card = host(new SubscriptionCard(controller::AccountServices {}), 420, 320);
        QCOMPARE(card->view(), SubscriptionCard::View::failed);
        card->findChild<KitButton *>(u"retryButton"_s)->click();
        settle();
        QCOMPARE(card->view(), SubscriptionCard::View::failed);
    }

    void subscriptionCardShowsTheStoredAccountAndItsPlanButton_data()
    {
        QTest::addColumn<qint64>("planId");
        QTest::addColumn<qint64>("expiresIn"); // seconds from now
        // With a total of 100 in planOf, this number is both the used amount and the percentage.
        QTest::addColumn<int>("usedPercent");
        QTest::addColumn<QString>("label");
        QTest::addColumn<bool>("errorColours");
        QTest::addColumn<QString>("outcome"); // what the button does
        const qint64 day = 86400;
        // The 60 spare seconds put the expiry just past two full days, and the label still says 2
        // days. At 85 % used the button prefers a reset package, whereas the next two rows at 10 %
        // lead to a normal purchase.
        QTest::newRow("2 days left") << qint64(4) << 2 * day + 60 << 85 << u"Remaining 2 days,renew now"_s << true
                                     << u"purchase reset"_s;
        QTest::newRow("10 hours left") << qint64(4) << qint64(10 * 3600) << 10 << u"Today expired, renew now"_s << true
                                       << u"purchase"_s;
        QTest::newRow("3 days ago") << qint64(4) << -3 * day << 10 << u"Already expired, renew now"_s << true << u"purchase"_s;
        // 80 % is already enough for the reset offer. The colours stay normal, because in these
        // rows the error colours go with a near or past expiry and not with heavy use.
        QTest::newRow("80 % used, 20 days") << qint64(4) << 20 * day << 80 << u"Buy Reset Package"_s << false
                                            << u"purchase reset"_s;
        // A plan id of 0 means that there is no plan. The button then goes to the plans tab and
        // does not look up a plan or open a purchase.
        QTest::newRow("no plan") << qint64(0) << 20 * day << 0 << u"Buy a plan"_s << false << u"plans tab"_s;
    }
    void subscriptionCardShowsTheStoredAccountAndItsPlanButton()
    {
        QFETCH(qint64, planId);
        QFETCH(qint64, expiresIn);
        QFETCH(int, usedPercent);
        QFETCH(QString, label);
        QFETCH(bool, errorColours);
        QFETCH(QString, outcome);
        const qint64 now = clock->now().toSecsSinceEpoch();
        storeAccount(u"alice@example.com"_s, planOf(planId, u"Pro"_s, now + expiresIn, 100, usedPercent));
        auto *card = host(new SubscriptionCard, 420, 320);
        QCOMPARE(card->view(), SubscriptionCard::View::account);
        QCOMPARE(card->actionButton()->text(), label);
        QCOMPARE(card->facts().actionColors == CardColorRole::errorContainer, errorColours);
        // The card publishes the plan state of the account it shows.
        const bool valid = planId != 0 && expiresIn > 0;
        // Validity needs a plan and an expiry in the future. With 10 hours left the label already
        // speaks of today's expiry, but the plan still counts as valid; 3 days after expiry or
        // without a plan it does not. A message is published exactly when the plan is not valid.
        QTRY_COMPARE(container->read(panel::planValidityProvider).valid, valid);
        QTRY_COMPARE(container->read(panel::planValidityProvider).message.has_value(), !valid);

        card->actionButton()->click();
        settle();
        // The button shows a loading dialog while the plan is looked up, and it must be gone once
        // the lookup has ended.
        QVERIFY(!card->loadingDialog());
        if (outcome == u"plans tab"_s) {
            QCOMPARE(container->read(state::currentPageLabelProvider), PageLabel::plans);
            QVERIFY(purchases.isEmpty());
            return;
        }
        QCOMPARE(purchases.size(), 1);
        QCOMPARE(purchases.first().first.id, planId);
        // The flag tells the purchase page whether to start with the reset package. It has to be
        // false for the rows that end in a plain purchase.
        QCOMPARE(purchases.first().second, outcome == u"purchase reset"_s);
        if (QTest::currentDataTag() == QByteArray("2 days left"))
            saveShot(card, u"subscription-card"_s);
    }

    void subscriptionCardMasksTheEmail()
    {
        storeAccount(u"alice@example.com"_s, planOf(4, u"Pro"_s, clock->now().toSecsSinceEpoch() + 86400 * 30, 100, 10));
        auto *card = host(new SubscriptionCard, 420, 320);
        auto *eye = card->findChild<KitButton *>(u"emailEye"_s);
        eye->click();
        QVERIFY(!card->showFullEmail());
        QCOMPARE(card->findChild<TooltipText *>(u"emailText"_s)->text(), u"a****e.com"_s);
        // The account refresh signal reloads at once: the dead panel fails it.
        state::BoolSignalNotifier::toggle(*container, state::accountRefreshSignalProvider);
        QTRY_COMPARE(card->view(), SubscriptionCard::View::failed);
    }

    void subscriptionCardOfflineBannerReconnects_data()
    {
        QTest::addColumn<bool>("finds");
        QTest::newRow("host found, not logged in: back to login") << true;
        QTest::newRow("still offline") << false;
    }
    void subscriptionCardOfflineBannerReconnects()
    {
        QFETCH(bool, finds);
        // Set before the card is built and read only when recheck() resumes, so each row decides
        // beforehand how the reconnect will end.
        recheckFinds = finds;
        offline = true;
        storeAccount(u"alice@example.com"_s, planOf(4, u"Pro"_s, clock->now().toSecsSinceEpoch() + 86400 * 30, 100, 10));
        auto *card = host(new SubscriptionCard, 420, 320);
        // Offline wins over the loaded account.
        QCOMPARE(card->view(), SubscriptionCard::View::offline);
        card->findChild<KitButton *>(u"reconnectButton"_s)->click();
        settle();
        QVERIFY(card->state().isReconnecting);
        // The button is disabled during the attempt, so a second click cannot start another
        // recheck. It is enabled again when the attempt ends without a host.
        QVERIFY(!card->findChild<KitButton *>(u"reconnectButton"_s)->isEnabled());
        saveShot(card, u"subscription-offline"_s);
        // Matches the wait inside recheck(), so the attempt finishes here and not earlier.
        clock->advance(100);
        settle();
        if (!finds) {
            QCOMPARE(card->view(), SubscriptionCard::View::offline);
            QVERIFY(card->findChild<KitButton *>(u"reconnectButton"_s)->isEnabled());
            QCOMPARE(messages.snacks.size(), 1);
            QVERIFY(routeHost.moves.isEmpty());
            return;
        }
        // Found, but nobody is logged in on this panel client: a notice, then the login page.
        QCOMPARE(messages.snacks.size(), 1);
        // The notice comes first and the move has to wait, so that the user can read why the login
        // page appears.
        QVERIFY(routeHost.moves.isEmpty());
        // The card's own constant is used for the delay, so the test follows if that time is
        // changed.
        clock->advance(controller::SubscriptionCardState::loginRedirectDelayMs);
        settle();
        QCOMPARE(routeHost.moves, QStringList({ u"replace /login"_s }));
        // recheck() has cleared the offline flag and the stored account was never removed, so the
        // card shows that account again.
        QCOMPARE(card->view(), SubscriptionCard::View::account);
    }

    // ---- logs --------------------------------------------------------------------------------

    void logsPageFollowsTheStreamAtMostEvery300ms()
    {
        // The list is filled exactly to its limit of 1000. Entries added later push out the
        // oldest, which is why the row count is still 1000 after the burst.
        FixedList<core::Log> logs(1000);
        for (int i = 0; i < 1000; ++i) {
            core::Log l;
            // The error test comes first: entry 5 is debug, entry 7 is error, and entry 35, which
            // divides by both, is error. Each level gets enough rows for the filter checks below.
            l.logLevel = i % 7 == 0 ? LogLevel::error : (i % 5 == 0 ? LogLevel::debug : LogLevel::info);
            l.payload = i % 3 == 0 ? u"[DNS] resolve a%1b2c3.example.xyz error from 203.0.113.%2"_s.arg(i).arg(i % 200)
                                   : u"[TCP] 192.168.1.%1:5000 --> api.example.com:443 match DIRECT"_s.arg(i % 250);
            // Entry 999 gets 999 / 60 = 16 minutes and 39 seconds, written as 12:16:39. Both parts
            // are padded to two digits.
            l.dateTime = u"2025-03-01 12:%1:%2"_s.arg(i / 60 % 60, 2, 10, QChar(u'0')).arg(i % 60, 2, 10, QChar(u'0'));
            logs.add(l);
        }
        container->set(state::logsProvider, logs);
        auto *page = host(new LogsPage, 700, 800);
        QCOMPARE(page->model()->rowCount(), 1000);
        QVERIFY(!page->showsEmptyState());
        // Newest at the top, masked.
        QCOMPARE(page->model()->logAt(0).payload, logs.items().last().payload);
        QVERIFY(!page->model()->data(page->model()->index(0), LogsModel::maskedPayloadRole).toString().contains(u"203.0.113"_s));
        saveShot(page, u"logs-1000"_s);

        QSignalSpy applied(page, &LogsPage::stateApplied);
        for (int i = 0; i < 50; ++i) {
            // A copy is read, extended and set again. It is the set() that tells the page about
            // the change, so each of the 50 rounds is a separate update for the page to hold back.
            FixedList<core::Log> current = container->read(state::logsProvider);
            current.add(core::Log::now(LogLevel::info, u"burst %1"_s.arg(i)));
            container->set(state::logsProvider, current);
            clock->advance(10);
        }
        settle();
        QCOMPARE(applied.size(), 1); // one window of 300 ms ended inside the 500 ms
        // Which of the burst lines was the newest when the window closed is left open, so only the
        // common start of the text is compared.
        QCOMPARE(page->model()->logAt(0).payload.left(6), u"burst "_s);
        // The burst ends at 500 ms and the next window at about 600. Moving to 800 closes it, and
        // the page then has the last line.
        clock->advance(300);
        settle();
        QCOMPARE(applied.size(), 2);
        QCOMPARE(page->model()->logAt(0).payload, u"burst 49"_s);
        QCOMPARE(page->model()->rowCount(), 1000);

        // Level chips and the search.
        page->scaffold()->addKeyword(u"error"_s);
        settle();
        for (int r = 0; r < page->model()->rowCount(); ++r)
            QCOMPARE(page->model()->logAt(r).logLevel, LogLevel::error);
        // The chips narrow the list together. An entry has one level, so error and info at the
        // same time match nothing and the empty state appears, although both kinds are in the
        // list.
        page->scaffold()->addKeyword(u"info"_s);
        settle();
        QVERIFY(page->showsEmptyState());
        page->scaffold()->removeKeyword(u"info"_s);
        page->scaffold()->removeKeyword(u"error"_s);
        settle();
        // The search ignores case, and the result is there at once without a settle.
        page->setQuery(u"BURST 4"_s);
        QCOMPARE(page->model()->rowCount(), 11); // burst 4 and burst 40 .. 49

        // A hand scroll stops the following; the button brings it back.
        page->setQuery(QString());
        QVERIFY(page->logsState().autoScrollToEnd);
        settle(); // the follower's own move to the newest entry is done
        QVERIFY(page->logsState().autoScrollToEnd);
        // The newest entry is at the top, so the value 0 is the position that following keeps.
        // Moving to 400 looks like a user reading older lines, and following must let go.
        page->listView()->verticalScrollBar()->setValue(400);
        QVERIFY(!page->logsState().autoScrollToEnd);
        page->findChild<KitButton *>(u"autoScrollButton"_s)->click();
        QVERIFY(page->logsState().autoScrollToEnd);
        // The kit's follower moves the list to the newest entry (over 200 ms),
        // and its own move is no hand scroll.
        QTRY_COMPARE(page->listView()->verticalScrollBar()->value(), 0);
        QVERIFY(page->logsState().autoScrollToEnd);
        QVERIFY(page->findChild<widgets::AutoScrollListView *>());
        // New lines while following keep the newest in view and following on.
        FixedList<core::Log> more = container->read(state::logsProvider);
        more.add(core::Log::now(LogLevel::info, u"after the button"_s));
        container->set(state::logsProvider, more);
        // Longer than one 300 ms window, so the new line has been applied by the time it is
        // checked.
        clock->advance(600);
        settle();
        QCOMPARE(page->model()->logAt(0).payload, u"after the button"_s);
        QCOMPARE(page->listView()->verticalScrollBar()->value(), 0);
        QVERIFY(page->logsState().autoScrollToEnd);
    }

    void logsExportWritesThePlainEntries()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(u"export/out.log"_s);
        // The target folder is made here, so the export only has to create the file.
        QDir().mkpath(dir.filePath(u"export"_s));
        QString suggested;
        // Replaces the system's file dialog, which could not be answered in an offscreen run. The
        // lambda refers to local variables, so it must be taken out again before the function
        // ends.
        setSaveFileDialog([&](const QString &, const QString &name, const QString &) -> std::optional<QString> {
            suggested = name;
            return target;
        });
        FixedList<core::Log> logs(1000);
        core::Log l;
        l.logLevel = LogLevel::warning;
        l.payload = u"dial 203.0.113.7 failed"_s;
        l.dateTime = u"2025-03-01 12:00:00"_s;
        logs.add(l);
        container->set(state::logsProvider, logs);
        auto *page = host(new LogsPage, 500, 400);
        // The export asks one question, which is confirmed here in advance.
        messages.answers = { true };
        QSignalSpy done(page, &LogsPage::exportFinished);
        page->findChild<KitButton *>(u"exportLogsButton"_s)->click();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 1, 10000);
        QCOMPARE(done.first().first().toBool(), true);
        QCOMPARE(suggested, u"Quellon_2025-03-01.log"_s);
        QFile file(target);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(file.readAll()),
                 u"Log(logLevel: LogLevel.warning, payload: dial 203.0.113.7 failed, dateTime: 2025-03-01 12:00:00)"_s);
        QCOMPARE(messages.dialogs.last().message, l10n::AppLocalizations::current().exportSuccess());

        // A cancelled dialog ends quietly.
        setSaveFileDialog([](const QString &, const QString &, const QString &) { return std::optional<QString>(); });
        // The count is taken before the second export. The signal still fires, with false, so a
        // waiting caller is released, but neither a dialog nor a message may follow.
        const int dialogs = int(messages.dialogs.size());
        page->findChild<KitButton *>(u"exportLogsButton"_s)->click();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 10000);
        QCOMPARE(done.last().first().toBool(), false);
        QCOMPARE(int(messages.dialogs.size()), dialogs);
        QVERIFY(messages.messages.isEmpty());
        // Removes the test's dialog, because the function is kept outside the fixture and init
        // does not reset it.
        setSaveFileDialog({});
    }

    // ---- resources --------------------------------------------------------------------------

    void geoPageHasFourRows()
    {
        QTemporaryDir home;
        QFile file(QDir(home.path()).filePath(u"GEOIP.dat"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // 1536 bytes are 1.5 times 1024, which the row must show as 1.5KB.
        file.write(QByteArray(1536, 'x'));
        // Closing writes the buffered bytes to disk. The page reads the size of the file, so this
        // has to happen before the page is built.
        file.close();
        // Points the support folder to the temporary one, so the rows describe just the file made
        // here and nothing that is installed on the machine.
        AppPaths::instance().setOverride(AppPaths::Dir::support, home.path());
        auto *page = host(new GeoResourcesPage, 600, 700);
        const QList<GeoResourceItem *> rows = page->rows();
        QCOMPARE(rows.size(), 4);
        QStringList labels;
        for (GeoResourceItem *row : rows)
            labels.append(row->resource().label);
        QCOMPARE(labels, QStringList({ u"GEOIP"_s, u"GEOSITE"_s, u"MMDB"_s, u"ASN"_s }));
        QVERIFY(rows.at(0)->fileLine().startsWith(u"1.5KB  ·  "_s));
        QVERIFY(rows.at(1)->fileLine().isEmpty()); // no file: an empty line
        // value_or turns a missing address into an empty string, so that the check fails normally
        // and does not read an empty optional.
        QVERIFY(rows.at(0)->shownUrl().value_or(QString()).endsWith(u"geoip.dat"_s));
        saveShot(page, u"geo-resources"_s);
    }
};

// Creates the application object that widgets need and runs the private slots as tests. The moc
// file is included after it because the class with Q_OBJECT is defined in this source file and not
// in a header.
QTEST_MAIN(TestDashboardViews)
#include "tst_dashboard_views.moc"
