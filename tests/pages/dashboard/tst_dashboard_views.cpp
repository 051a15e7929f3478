// The dashboard area's pages driven offscreen through their object names: the
// connect button (system proxy on, the clock ticking), the mode switch, the
// layouts, the feature cards, the campus card against panel-sim's host
// document, the subscription card's views, the logs page with a stream of
// entries and its export, and the resources page. Pictures of each go to
// TV_SCREENSHOT_DIR.

#include "base/AppPaths.h"
#include "base/Debouncer.h"
#include "config/Dns.h"
#include "controller/GlobalState.h"
#include "core/CampusHosts.h"
#include "core/CampusMode.h"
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
#include "state/Providers.h"
#include "support/WaitTask.h"
#include "widgets/Buttons.h"
#include "widgets/Cards.h"
#include "widgets/KitTheme.h"
#include "widgets/ListItems.h"
#include "widgets/Navigator.h"
#include "widgets/Scaffold.h"
#include "widgets/Sheets.h"
#include "widgets/SmallViews.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListView>
#include <QScrollArea>
#include <QScrollBar>
#include <QSignalSpy>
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
    return parseJson(QByteArray(text).replace('\'', '"'));
}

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

void saveShot(QWidget *widget, const QString &name)
{
    const QString dir = qEnvironmentVariable("TV_SCREENSHOT_DIR");
    if (dir.isEmpty())
        return;
    QDir().mkpath(dir);
    widget->grab().save(QDir(dir).filePath(name + u".png"_s));
}

// Lets queued work (provider posts, futures, zero timers) run.
void settle(int rounds = 5)
{
    for (int i = 0; i < rounds; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
}

class FakeSource final : public SubscriptionCardSource
{
public:
    SubscriptionCardData state;
    int inits = 0, refreshes = 0, reconnects = 0;
    QList<SubscriptionFacts> pressed;

    SubscriptionCardData data() const override { return state; }
    void init() override { ++inits; }
    void refreshAccount() override { ++refreshes; }
    void reconnect() override { ++reconnects; }
    void onActionPressed(const SubscriptionFacts &facts) override { pressed.append(facts); }
    void set(SubscriptionCardData next)
    {
        state = std::move(next);
        Q_EMIT changed();
    }
};

QCoro::Task<QStringList> campusLines(panel::ApiHostResolver *resolver)
{
    const panel::RemoteAppConfig config = co_await resolver->getRemoteConfig();
    co_return config.campusHosts;
}

Json remoteConfig(const Json &campusHosts)
{
    return Json { { "Authentication", "a" }, { "host_source", "https://site.example" }, { "Customer", "c" }, { "crisp", "" },
                  { "InviteLink", "https://invite.example/" }, { "UpdateUrl", "update.example" },
                  { "hosts", Json::array({ "{{base}}/api/v1" }) }, { "Carousel", Json::array() },
                  { "campusHosts", campusHosts } };
}

} // namespace

class TestDashboardViews : public QObject
{
    Q_OBJECT

    std::unique_ptr<VirtualClock> clock;
    std::unique_ptr<state::ProviderContainer> container;
    std::unique_ptr<controller::GlobalState> global;
    std::unique_ptr<Debouncer> debouncer;
    state::RecordingUserMessages messages;
    std::unique_ptr<Navigator> navigator;
    int restarts = 0;

    void useServices(DashboardServices s)
    {
        s.container = container.get();
        s.global = global.get();
        s.clock = clock.get();
        setDashboardServices(std::move(s));
    }

    // A window-sized navigator with `page` as its content.
    template<typename P> P *host(P *page, int width = 900, int height = 700)
    {
        navigator = std::make_unique<Navigator>();
        navigator->resize(width, height);
        navigator->setContent(page);
        Navigator::setAppNavigator(navigator.get());
        navigator->show();
        settle();
        return page;
    }

    void setWidth(double width)
    {
        container->set(state::viewSizeProvider, viewSizeOf(width, 700));
    }

private Q_SLOTS:
    void initTestCase() { l10n::AppLocalizations::load(l10n::Locale { u"en"_s, std::nullopt, std::nullopt }); }

    void init()
    {
        clock = std::make_unique<VirtualClock>(QDateTime(QDate(2025, 3, 1), QTime(12, 0)));
        container = std::make_unique<state::ProviderContainer>();
        global = std::make_unique<controller::GlobalState>(clock.get());
        debouncer = std::make_unique<Debouncer>(clock.get());
        messages.clear();
        messages.answers.clear();
        global->setUserMessages(&messages);
        restarts = 0;
        DashboardServices s = defaultDashboardServices();
        // Nothing here may look for the operator's hosts: tests stay on loopback.
        s.remoteNoticeFlag = {};
        s.fetchNotices = {};
        s.remoteCampusHosts = {};
        s.restartCore = [this]() -> QCoro::Task<void> {
            ++restarts;
            co_return;
        };
        useServices(s);
        DashboardNoticeState::instance().reset();
        KitTheme::instance().setDark(false);
    }

    void cleanup()
    {
        if (navigator)
            Navigator::setAppNavigator(nullptr);
        navigator.reset();
        settle();
        setDashboardServices({});
        debouncer.reset();
        global.reset();
        container.reset();
    }

    // ---- dashboard ---------------------------------------------------------------

    void connectTurnsSystemProxyOnAndTheClockTicks()
    {
        container->set(state::initProvider, true);
        container->set(state::profilesProvider, QList<config::Profile> { config::Profile {} });
        container->set(panel::planValidityProvider, validityOf(true, std::nullopt));
        container->update(state::networkSettingProvider, [](config::NetworkProps p) {
            p.systemProxy = false;
            return p;
        });
        // The controller's start as far as the page sees it: the tick sets the run time.
        QList<bool> statusCalls;
        DashboardServices s = dashboardServices();
        s.updateStatus = [this, &statusCalls](bool start) -> QCoro::Task<void> {
            statusCalls.append(start);
            if (start) {
                const qint64 started = clock->elapsedMs();
                QList<controller::GlobalState::TickCallback> callbacks { [this, started]() -> QCoro::Task<> {
                    container->set(state::runTimeProvider, std::optional<qint64>(clock->elapsedMs() - started));
                    co_return;
                } };
                co_await global->startTick(callbacks);
            } else {
                container->set(state::runTimeProvider, std::optional<qint64>());
                co_await global->stopTick();
            }
        };
        useServices(s);
        setWidth(900);
        auto *page = host(new DashboardPage(new FakeSource, debouncer.get()));
        DashboardConnectButton *button = page->connectButton();
        QVERIFY(page->connectAreaShown());
        QCOMPARE(page->statusText(), l10n::AppLocalizations::current().openConnect());
        QVERIFY(!button->isAnimating());

        QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
        // The setting is on at once; the start waits for the 300 ms debounce.
        QVERIFY(container->read(state::networkSettingProvider).systemProxy);
        QVERIFY(statusCalls.isEmpty());
        clock->advance(300);
        settle();
        QCOMPARE(statusCalls, QList<bool>({ true }));
        clock->advance(1);
        settle();
        QVERIFY(button->isRunning());
        QVERIFY(button->isAnimating());
        QVERIFY(page->speedRow()->isVisibleTo(page));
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
        QCOMPARE(button->values().scale, 1.0);
        QCOMPARE(page->statusText(), l10n::AppLocalizations::current().openConnect());
    }

    void noConnectAreaWithoutProfileOrStart()
    {
        container->set(state::initProvider, false);
        auto *page = host(new DashboardPage(new FakeSource, debouncer.get()));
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
        DashboardServices s = dashboardServices();
        auto change = s.changeMode;
        s.changeMode = [&changes, change](Mode m) {
            changes.append(m);
            change(m);
        };
        useServices(s);
        container->update(state::patchClashConfigProvider, [](config::ClashConfig c) {
            c.mode = Mode::direct;
            return c;
        });
        auto *page = host(new DashboardPage(new FakeSource, debouncer.get()));
        QVERIFY(!page->selectedMode());
        QTest::mouseClick(page->modeButton(Mode::global), Qt::LeftButton);
        QCOMPARE(changes, QList<Mode>({ Mode::global }));
        QCOMPARE(page->selectedMode(), std::optional<Mode>(Mode::global));
        QTest::mouseClick(page->modeButton(Mode::global), Qt::LeftButton);
        QCOMPARE(changes.size(), 1);
        QTest::mouseClick(page->modeButton(Mode::rule), Qt::LeftButton);
        QCOMPARE(changes, QList<Mode>({ Mode::global, Mode::rule }));
    }

    void layoutsFollowTheContentWidth_data()
    {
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
        KitTheme::instance().setDark(dark);
        container->set(state::initProvider, true);
        container->set(state::profilesProvider, QList<config::Profile> { config::Profile {} });
        container->set(state::coreStatusProvider, CoreStatus::connected);
        DashboardNoticeState::instance().setShownNotices(
            { jsonOf("{'show':1,'title':'Maintenance','content':'<p>Tonight <b>02:00</b></p>'}") });
        setWidth(width);
        auto *source = new FakeSource;
        panel::SubscribeInfo info;
        info.plan.id = 2;
        info.plan.name = u"Standard"_s;
        info.transferEnable = 200LL * 1073741824;
        info.u = 40LL * 1073741824;
        info.d = 100LL * 1073741824;
        info.expiredAt = clock->now().toSecsSinceEpoch() + 20 * 86400;
        info.resetDay = 9;
        source->state.isLoading = false;
        source->state.userInfo = userOf(u"alice@example.com"_s);
        source->state.subscribeInfo = info;
        auto *page = host(new DashboardPage(source, debouncer.get()), int(width), 760);
        QCOMPARE(page->isWide(), wide);
        QCOMPARE(page->isCompact(), compact);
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

    void coreStatusButtonAsksBeforeRestart()
    {
        auto *page = host(new DashboardPage(new FakeSource, debouncer.get()));
        container->set(state::coreStatusProvider, CoreStatus::connecting);
        QTest::mouseClick(page->coreStatusButton(), Qt::LeftButton);
        settle();
        QVERIFY(messages.dialogs.isEmpty());
        container->set(state::coreStatusProvider, CoreStatus::disconnected);
        QCOMPARE(page->coreStatusButton()->text(), l10n::AppLocalizations::current().disconnected());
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
        card->toggle()->click();
        QVERIFY(container->read(state::patchClashConfigProvider).tun.enable);
        QVERIFY(card->toggle()->isChecked());
        QVERIFY(navigator->routes().isEmpty());
        card->card()->click();
        settle();
        QCOMPARE(navigator->routes().size(), 1);
    }

    void intranetCardShowsStarNoNetworkOrAddress()
    {
        auto *card = host(new IntranetIpCard, 300, 120);
        QVERIFY(!card->shownText()); // no value yet: the star
        container->set(state::localIpProvider, std::optional<QString>(QString()));
        QCOMPARE(card->shownText(), std::optional<QString>(l10n::AppLocalizations::current().noNetwork()));
        container->set(state::localIpProvider, std::optional<QString>(u"192.168.31.7"_s));
        QCOMPARE(card->shownText(), std::optional<QString>(u"192.168.31.7"_s));
    }

    void featureGridScreenshot()
    {
        container->set(state::localIpProvider, std::optional<QString>(u"192.168.31.7"_s));
        auto *grid = host(makeFeatureGrid(featureSheetWidgets()), 360, 520);
        QVERIFY(grid->findChild<CampusNetworkCard *>());
        QVERIFY(!grid->findChild<QuickToggleCard *>(u"vpnCard"_s));
        saveShot(grid, u"feature-sheet"_s);
    }

    void campusCardOnAndOffWithTheHostDocument()
    {
        panel::test::PanelSimProcess sim(QStringLiteral(TV_TEST_DATA_DIR "/../../panel/sim-seed.json"));
        QVERIFY(sim.started());
        sim.seed(Json { { "documents",
                          Json { { "/vyq/campus.json",
                                   Json { { "json", remoteConfig(Json::array({ "1.2.3.4 a.example", " 5.6.7.8 skipped.example",
                                                                               "9.9.9.9 b.example" })) } } } } } });
        panel::configSources() = { sim.base() + u"/vyq/campus.json"_s };
        panel::setCachedRemoteConfig(std::nullopt);
        panel::PanelApiClient client;
        panel::ApiHostResolver resolver(client);
        DashboardServices s = dashboardServices();
        s.remoteCampusHosts = [&resolver] { return campusLines(&resolver); };
        useServices(s);

        auto *card = host(new CampusNetworkCard, 400, 300);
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
        QCOMPARE(on.hosts.keys(), QList<QString>({ u"_encrypted"_s }));
        const OrderedMap<QString, QString> pairs = core::unscrambleCampusHosts(on.hosts.value(u"_encrypted"_s));
        QCOMPARE(pairs.keys(), QList<QString>({ u"a.example"_s, u"b.example"_s }));
        QVERIFY(!on.dns.enable);
        QVERIFY(on.dns.useHosts);
        QVERIFY(container->read(state::overrideDnsProvider));
        QVERIFY(card->toggle()->isChecked());
        QCOMPARE(restarts, 1);
        // The self-closing notice is up, and gone after 2 s.
        QCOMPARE(navigator->routes().size(), 1);
        QVERIFY(navigator->findChild<QWidget *>(u"contextNotice"_s));
        saveShot(navigator.get(), u"campus-notice"_s);
        clock->advance(2000);
        settle(20);
        QTRY_VERIFY(navigator->routes().isEmpty());

        // Off: no question, everything back.
        const int asked = int(messages.dialogs.size());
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
        clock->advance(2000);
        settle(20);
    }

    // ---- subscription card ---------------------------------------------------------------

    void subscriptionCardViews()
    {
        auto *source = new FakeSource;
        auto *card = host(new SubscriptionCard(source), 420, 320);
        QCOMPARE(source->inits, 1);
        QCOMPARE(card->view(), SubscriptionCard::View::loading);

        SubscriptionCardData failed;
        failed.isLoading = false;
        failed.error = u"boom"_s;
        source->set(failed);
        QCOMPARE(card->view(), SubscriptionCard::View::failed);
        auto *retry = card->findChild<KitButton *>(u"retryButton"_s);
        QVERIFY(retry);
        retry->click();
        QCOMPARE(source->refreshes, 1);

        panel::SubscribeInfo info;
        info.plan.id = 4;
        info.plan.name = u"Pro"_s;
        info.transferEnable = 100;
        info.u = 85;
        info.expiredAt = clock->now().toSecsSinceEpoch() + 2 * 86400 + 60;
        SubscriptionCardData loaded;
        loaded.isLoading = false;
        loaded.userInfo = userOf(u"alice@example.com"_s);
        loaded.subscribeInfo = info;
        source->set(loaded);
        QCOMPARE(card->view(), SubscriptionCard::View::account);
        QCOMPARE(card->actionButton()->text(), u"Remaining 2 days,renew now"_s);
        saveShot(card, u"subscription-card"_s);
        card->actionButton()->click();
        QCOMPARE(source->pressed.size(), 1);
        QCOMPARE(source->pressed.first().daysLeft, qint64(2));
        auto *eye = card->findChild<KitButton *>(u"emailEye"_s);
        eye->click();
        QVERIFY(!card->showFullEmail());
        QCOMPARE(card->findChild<TooltipText *>(u"emailText"_s)->text(), u"a****e.com"_s);

        // Offline wins over the loaded account; the banner reconnects.
        SubscriptionCardData offline = source->state;
        offline.offline = true;
        source->set(offline);
        QCOMPARE(card->view(), SubscriptionCard::View::offline);
        auto *reconnect = card->findChild<KitButton *>(u"reconnectButton"_s);
        reconnect->click();
        QCOMPARE(source->reconnects, 1);
        offline.isReconnecting = true;
        source->set(offline);
        QVERIFY(!card->findChild<KitButton *>(u"reconnectButton"_s)->isEnabled());
        saveShot(card, u"subscription-offline"_s);
    }

    // ---- logs --------------------------------------------------------------------------------

    void logsPageFollowsTheStreamAtMostEvery300ms()
    {
        FixedList<core::Log> logs(1000);
        for (int i = 0; i < 1000; ++i) {
            core::Log l;
            l.logLevel = i % 7 == 0 ? LogLevel::error : (i % 5 == 0 ? LogLevel::debug : LogLevel::info);
            l.payload = i % 3 == 0 ? u"[DNS] resolve a%1b2c3.example.xyz error from 203.0.113.%2"_s.arg(i).arg(i % 200)
                                   : u"[TCP] 192.168.1.%1:5000 --> api.example.com:443 match DIRECT"_s.arg(i % 250);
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
            FixedList<core::Log> current = container->read(state::logsProvider);
            current.add(core::Log::now(LogLevel::info, u"burst %1"_s.arg(i)));
            container->set(state::logsProvider, current);
            clock->advance(10);
        }
        settle();
        QCOMPARE(applied.size(), 1); // one window of 300 ms ended inside the 500 ms
        QCOMPARE(page->model()->logAt(0).payload.left(6), u"burst "_s);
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
        page->scaffold()->addKeyword(u"info"_s);
        settle();
        QVERIFY(page->showsEmptyState());
        page->scaffold()->removeKeyword(u"info"_s);
        page->scaffold()->removeKeyword(u"error"_s);
        settle();
        page->setQuery(u"BURST 4"_s);
        QCOMPARE(page->model()->rowCount(), 11); // burst 4 and burst 40 .. 49

        // A hand scroll stops the following; the button brings it back.
        page->setQuery(QString());
        QVERIFY(page->logsState().autoScrollToEnd);
        page->listView()->verticalScrollBar()->setValue(400);
        QVERIFY(!page->logsState().autoScrollToEnd);
        page->findChild<KitButton *>(u"autoScrollButton"_s)->click();
        QVERIFY(page->logsState().autoScrollToEnd);
        QCOMPARE(page->listView()->verticalScrollBar()->value(), 0);
    }

    void logsExportWritesThePlainEntries()
    {
        QTemporaryDir dir;
        const QString target = dir.filePath(u"export/out.log"_s);
        QDir().mkpath(dir.filePath(u"export"_s));
        QString suggested;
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
        const int dialogs = int(messages.dialogs.size());
        page->findChild<KitButton *>(u"exportLogsButton"_s)->click();
        QTRY_COMPARE_WITH_TIMEOUT(done.size(), 2, 10000);
        QCOMPARE(done.last().first().toBool(), false);
        QCOMPARE(int(messages.dialogs.size()), dialogs);
        QVERIFY(messages.messages.isEmpty());
        setSaveFileDialog({});
    }

    // ---- resources --------------------------------------------------------------------------

    void geoPageHasFourRows()
    {
        QTemporaryDir home;
        QFile file(QDir(home.path()).filePath(u"GEOIP.dat"_s));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1536, 'x'));
        file.close();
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
        QVERIFY(rows.at(0)->shownUrl().value_or(QString()).endsWith(u"geoip.dat"_s));
        saveShot(page, u"geo-resources"_s);
    }
};

QTEST_MAIN(TestDashboardViews)
#include "tst_dashboard_views.moc"
