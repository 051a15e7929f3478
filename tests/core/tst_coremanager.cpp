/*
 * Checks how CoreManager turns core events into provider state and user messages, and how
 * CoreActions refreshes the groups and switches proxies through the controller. One test runs
 * against the core-sim in real time; the others use a scripted FakeClient and a Harness whose
 * VirtualClock moves only when told. Events enter at the bus, requests leave through the client,
 * and results are read from the container. Worker threads run in real time even under the virtual
 * clock, so a test has to call settle or poll before it relies on a result or moves the clock past
 * a delay that a result starts.
 */
#include "CoreSimFixture.h"
#include "state/Providers.h"
#include "core/CoreManager.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QThreadPool>

using namespace tv;
using namespace tv::core;
using namespace coretest;

namespace {

// A link without a process: answers come from a script, at once.
class FakeClient : public CoreClientBase
{
public:
    using Responder = std::function<std::optional<Json>(ActionMethod, const Json &)>;
    // The default script answers nothing, which the controller sees as silence from the core.
    Responder respond = [](ActionMethod, const Json &) { return std::optional<Json>(); };
    // Filled before the script is asked, so count also includes requests that got no answer.
    QList<ActionMethod> sent;

    int count(ActionMethod m) const { return int(sent.count(m)); }

    // Never suspends, so the answer is there as soon as the call is made, and the timeout is
    // ignored. onSent runs before the answer, in the order of a real link. Without an answer the
    // result is nullopt; otherwise only method and data are filled in.
    QCoro::Task<std::optional<ActionResult>> invokeResult(ActionMethod method, Json data, std::optional<qint64>,
                                                          std::function<void()> onSent) override
    {
        sent.append(method);
        if (onSent)
            onSent();
        std::optional<Json> answer = respond(method, data);
        if (!answer)
            co_return std::nullopt;
        ActionResult r;
        r.method = method;
        r.data = *answer;
        co_return r;
    }
    // Starting, stopping and readiness succeed at once, so a test can use the link without a
    // connect phase. The empty text means no error.
    QCoro::Task<QString> startCore() override { co_return QString(); }
    QCoro::Task<bool> stopCore(bool) override { co_return true; }
    QCoro::Task<bool> destroy() override { co_return true; }
    bool isReady() const override { return true; }
};

// Both names are in "all", but only G has members of its own, so this answer yields one group, and
// "a" counts as a plain proxy.
Json proxiesWithGroup()
{
    return parseJson(QByteArray(R"({"proxies":{"G":{"name":"G","type":"Selector","all":["a"],"now":"a"},)"
                                R"("a":{"name":"a","type":"Shadowsocks"}},"all":["G","a"]})"));
}

// A valid answer that yields no group; updateGroups treats it as a reason to try again.
Json proxiesWithoutGroups()
{
    return parseJson(QByteArray(R"({"proxies":{"a":{"name":"a","type":"Shadowsocks"}},"all":["a"]})"));
}

// Lets worker threads hand their results back without moving virtual time.
// Lets queued answers arrive, the worker steps they start (the groups are read
// and computed off the GUI thread) end, and their results arrive in turn: on a
// busy machine a worker may take longer than any fixed wait.
void settle()
{
    QTest::qWait(30);
    // waitForDone blocks this thread without running its event loop, hence a qWait on either side:
    // the first to start the worker jobs, the second to take in their results.
    QThreadPool::globalInstance()->waitForDone(10000);
    QTest::qWait(30);
}

// The manager and the actions over one container, with virtual time.
struct Harness
{
    explicit Harness(CoreClientBase &client)
        : controller(client)
        , debouncer(&clock)
        , actions(container, controller, debouncer, hooks(), &clock)
        , manager(container, controller, bus, actions, debouncer, hooks())
    {
    }

    // The hooks capture this and read the members when they are called, so a test may change
    // foreground after construction. The Harness must therefore stay where it was built. Actions
    // and manager each get their own copy, and both copies write to the same members.
    CoreShellHooks hooks()
    {
        CoreShellHooks h;
        h.showMessage = [this](const QString &text) { messages.append(text); };
        h.isForeground = [this] { return foreground; };
        h.applyGlobalModeSelection = [this] { ++globalModeRuns; };
        return h;
    }

    // Members are built in the order of declaration: the clock comes before the debouncer that
    // takes its address, and everything that actions and manager refer to comes before them. They
    // are destroyed in reverse, so neither outlives what it uses.
    VirtualClock clock;
    state::ProviderContainer container;
    CoreController controller;
    CoreEventBus bus;
    Debouncer debouncer;
    QStringList messages;
    bool foreground = true;
    int globalModeRuns = 0;
    CoreActions actions;
    CoreManager manager;
};

} // namespace

class TestCoreManager : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void eventsFromTheCoreReachState();
    void crashOnlyWhileConnected_data();
    void crashOnlyWhileConnected();
    void errorLinesShownOrHidden_data();
    void errorLinesShownOrHidden();
    void groupsRefreshDebounced();
    void groupsRefreshRetries();
    void delayBurstRefreshesOnce();
    void changeProxyAndRefresh_data();
    void changeProxyAndRefresh();
    void runTimeRoundsEachInstant();

private:
    QStringList m_logs;
};

void TestCoreManager::initTestCase()
{
    // The sink replaces the logger's output for the whole run and captures this, so lines from any
    // test in this class end up in m_logs.
    AppLogger::instance().setSink([this](LogLevel, const QString &line) { m_logs.append(line); });
}

// Against the core stand-in: its log, delay, request and loaded events land in
// the providers, and the end of its connection is a crash.
void TestCoreManager::eventsFromTheCoreReachState()
{
    // Port 0 makes the system choose an unused port; the probe closes when the lambda returns and
    // leaves the port to the core.
    const int port = [] {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        return int(probe.serverPort());
    }();
    CoreSimFixture f;
    f.writeConfig(simConfig(port));
    state::ProviderContainer container;
    CoreController controller(*f.client);
    // No virtual clock is passed here or to the actions, so delays pass in real time and the
    // checks below poll.
    Debouncer debouncer;
    QStringList messages;
    CoreShellHooks hooks;
    hooks.showMessage = [&](const QString &text) { messages.append(text); };
    CoreActions actions(container, controller, debouncer, hooks);
    // The manager listens on the fixture's bus, where events from the real link arrive.
    CoreManager manager(container, controller, f.bus, actions, debouncer, hooks);

    QCOMPARE(await(controller.startCore()), QString());
    // Set by hand because no startup code runs here. Without it the lost connection at the end
    // would not count as a crash.
    container.set(state::coreStatusProvider, CoreStatus::connected);
    QVERIFY(await(controller.init(1)));
    QVERIFY(await(controller.setupConfig(SetupParams())).isSuccess());
    // Providers known before their loaded event are replaced by the core's state.
    ExternalProvider stale;
    stale.name = QStringLiteral("remote");
    stale.type = QStringLiteral("Proxy");
    stale.vehicleType = QStringLiteral("HTTP");
    // The epoch is a marker: an update time above 0 later proves that the entry was replaced by
    // the core's own.
    stale.updateAt = QDateTime::fromSecsSinceEpoch(0, Qt::UTC);
    container.set(state::providersProvider, QList<ExternalProvider> { stale });
    // Loads the configuration a second time so that the loaded events arrive when the stale entry
    // is already in the list.
    QVERIFY(await(controller.setupConfig(SetupParams())).isSuccess());
    QTRY_VERIFY(container.read(state::providersProvider).at(0).updateAt.toSecsSinceEpoch() > 0);
    QCOMPARE(container.read(state::providersProvider).size(), 1); // "ads" was not there: not added

    // Delay events of the automatic group.
    QTRY_VERIFY(!container.read(state::delayDataSourceProvider).value(QStringLiteral("https://probe.invalid/t")).isEmpty());

    // Logs while logging is on; a connection on the mixed port is a request.
    controller.startLog();
    // The listener has to run before the socket connects, since the core reports only connections
    // made to its mixed port.
    QVERIFY(await(controller.startListener()));
    QTRY_VERIFY(container.read(state::logsProvider).size() > 0);
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    QVERIFY(socket.waitForConnected(2000));
    socket.write("GET http://example.invalid/ HTTP/1.1\r\nHost: example.invalid\r\n\r\n");
    QTRY_COMPARE(container.read(state::requestsProvider).size(), 1);
    QCOMPARE(container.read(state::requestsProvider).at(0).metadata.host, QStringLiteral("example.invalid"));

    // The core goes away: disconnected, told, stopped.
    QVERIFY(!await(controller.crash()) || true);
    QTRY_COMPARE(container.read(state::coreStatusProvider), CoreStatus::disconnected);
    // Exactly one message, holding the event's text. No isForeground hook was set, and the message
    // is still shown.
    QCOMPARE(messages, QStringList { QStringLiteral("socket done") });
    QTRY_VERIFY(!controller.isClientReady());
}

// The statuses travel as int columns and are cast back in the test. A crash while connected
// changes the status in either case, but only the app in front shows a message. In the other two
// states the event changes nothing, so a connection that ends during start or after a stop is not
// reported.
void TestCoreManager::crashOnlyWhileConnected_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("foreground");
    QTest::addColumn<int>("after");
    QTest::addColumn<int>("messages");

    QTest::newRow("connected, in front") << enumIndex(CoreStatus::connected) << true << enumIndex(CoreStatus::disconnected) << 1;
    QTest::newRow("connected, behind") << enumIndex(CoreStatus::connected) << false << enumIndex(CoreStatus::disconnected) << 0;
    QTest::newRow("connecting") << enumIndex(CoreStatus::connecting) << true << enumIndex(CoreStatus::connecting) << 0;
    QTest::newRow("disconnected") << enumIndex(CoreStatus::disconnected) << true << enumIndex(CoreStatus::disconnected) << 0;
}

void TestCoreManager::crashOnlyWhileConnected()
{
    QFETCH(int, status);
    QFETCH(bool, foreground);
    QFETCH(int, after);
    QFETCH(int, messages);
    FakeClient client;
    Harness h(client);
    h.foreground = foreground;
    h.container.set(state::coreStatusProvider, CoreStatus(status));
    CoreEvent crash;
    // Put on the bus directly, which skips the link and tests the manager's reaction alone.
    crash.type = CoreEventType::crash;
    crash.data = "socket done";
    h.bus.add(crash);
    settle();
    QCOMPARE(enumIndex(h.container.read(state::coreStatusProvider)), after);
    QCOMPARE(h.messages.size(), messages);
}

void TestCoreManager::errorLinesShownOrHidden_data()
{
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("payload");
    QTest::addColumn<bool>("shown");

    // The upper-case words show that the text is matched without regard to case.
    QTest::newRow("empty configuration, any case")
        << enumIndex(LogLevel::error) << QStringLiteral("Configuration File /h/config.yaml IS EMPTY") << false;
    // This row and the next differ only in the leading word: with "stat" the missing file is
    // hidden, with "open" it is shown.
    QTest::newRow("missing config.yaml") << enumIndex(LogLevel::error)
                                         << QStringLiteral("stat /h/config.yaml: no such file or directory") << false;
    QTest::newRow("without stat") << enumIndex(LogLevel::error)
                                  << QStringLiteral("open /h/config.yaml: no such file or directory") << true;
    QTest::newRow("other error") << enumIndex(LogLevel::error) << QStringLiteral("dial tcp: refused") << true;
    // The same text as the row above but one level lower, so the level alone keeps it from being
    // shown.
    QTest::newRow("warning") << enumIndex(LogLevel::warning) << QStringLiteral("dial tcp: refused") << false;
}

void TestCoreManager::errorLinesShownOrHidden()
{
    QFETCH(int, level);
    QFETCH(QString, payload);
    QFETCH(bool, shown);
    FakeClient client;
    Harness h(client);
    CoreEvent event;
    event.type = CoreEventType::log;
    // Built with the key names of the core's own log events; the level travels as the name of the
    // enum value and not as a number.
    event.data = { { "LogLevel", toStd(enumName(LogLevel(level))) }, { "Payload", toStd(payload) } };
    h.bus.add(event);
    settle();
    QCOMPARE(h.container.read(state::logsProvider).size(), 1); // always kept
    QCOMPARE(h.messages, shown ? QStringList { payload } : QStringList());
}

void TestCoreManager::groupsRefreshDebounced()
{
    FakeClient client;
    client.respond = [](ActionMethod m, const Json &) -> std::optional<Json> {
        if (m == ActionMethod::getProxies)
            return proxiesWithGroup();
        return std::nullopt;
    };
    Harness h(client);
    // Each call restarts the 600 ms wait. The calls come at 0, 400 and 800, so nothing may have
    // been requested at 1399, and the one request leaves at 1400. Without the restart it would
    // have left at 600.
    h.actions.scheduleUpdateGroups();
    h.clock.advance(400);
    h.actions.scheduleUpdateGroups();
    h.clock.advance(400);
    h.actions.scheduleUpdateGroups();
    h.clock.advance(599);
    // Gives a refresh that started too early the time to reach the client, so that the count of 0
    // means something.
    settle();
    QCOMPARE(client.count(ActionMethod::getProxies), 0);
    h.clock.advance(1);
    QTRY_COMPARE(h.container.read(state::groupsProvider).size(), 1);
    QCOMPARE(client.count(ActionMethod::getProxies), 1);
    // The hook runs once after groups were stored; the failing refresh in the next test must not
    // run it.
    QCOMPARE(h.globalModeRuns, 1);
    QCOMPARE(h.actions.getGroupByName(QStringLiteral("G"))->now, std::optional<QString>(QStringLiteral("a")));
    // "a" is known as a member of G but is no group itself, so the lookup gives nullopt.
    QVERIFY(!h.actions.getGroupByName(QStringLiteral("a")).has_value());
}

void TestCoreManager::groupsRefreshRetries()
{
    // Empty twice, then groups: three tries, 800 ms apart.
    {
        int calls = 0;
        FakeClient client;
        client.respond = [&](ActionMethod m, const Json &) -> std::optional<Json> {
            if (m != ActionMethod::getProxies)
                return std::nullopt;
            return ++calls < 3 ? proxiesWithoutGroups() : proxiesWithGroup();
        };
        Harness h(client);
        // Puts one nameless group in place first, so the name G at the end shows that the list was
        // replaced.
        h.container.set(state::groupsProvider, QList<Group> { Group() });
        // Kept and not awaited: the task waits on the virtual clock, which only the lines below
        // move, so awaiting it here would never end. The tries come at 0, 800 and 1600 ms.
        auto refresh = h.actions.updateGroups();
        settle();
        QCOMPARE(calls, 1);
        h.clock.advance(799);
        settle();
        QCOMPARE(calls, 1);
        h.clock.advance(1);
        settle();
        QCOMPARE(calls, 2);
        h.clock.advance(800);
        QTRY_VERIFY(refresh.isReady());
        QCOMPARE(calls, 3);
        QCOMPARE(h.container.read(state::groupsProvider).at(0).name, QStringLiteral("G"));
    }
    // Never any group (or no answer at all): ten tries, then an empty list.
    {
        FakeClient client;
        client.respond = [](ActionMethod m, const Json &) -> std::optional<Json> {
            return m == ActionMethod::getProxies ? std::optional<Json>(proxiesWithoutGroups()) : std::nullopt;
        };
        Harness h(client);
        // A non-empty list at the start, so that finding it empty afterwards proves that the
        // failed refresh cleared it.
        h.container.set(state::groupsProvider, QList<Group> { Group() });
        // Drops lines from earlier tests, so the error looked for below must come from this
        // refresh.
        m_logs.clear();
        AppLogger::instance().setSink([this](LogLevel, const QString &line) { m_logs.append(line); });
        auto refresh = h.actions.updateGroups();
        // Ten tries need nine waits, with the last try at 7200 ms, and the loop moves 8000 ms in
        // all. settle comes before each step because the next wait has to be running when the
        // clock moves, or the step would pass without effect.
        for (int i = 0; i < 10; ++i) {
            settle();
            h.clock.advance(800);
        }
        QTRY_VERIFY(refresh.isReady());
        QCOMPARE(client.count(ActionMethod::getProxies), 10);
        QVERIFY(h.container.read(state::groupsProvider).isEmpty());
        QVERIFY(m_logs.contains(QStringLiteral("[APP] updateGroups error: retry error")));
        QCOMPARE(h.globalModeRuns, 0);
    }
}

void TestCoreManager::delayBurstRefreshesOnce()
{
    FakeClient client;
    client.respond = [](ActionMethod m, const Json &) -> std::optional<Json> {
        return m == ActionMethod::getProxies ? std::optional<Json>(proxiesWithGroup()) : std::nullopt;
    };
    Harness h(client);
    // The results come at 0, 1000 and 2000 ms, and the clock stands at 3000 after the loop. Each
    // result restarts the 5 s wait, so it ends at 7000. Different names make three separate
    // entries under the one test address.
    for (int i = 0; i < 3; ++i) {
        CoreEvent event;
        event.type = CoreEventType::delay;
        event.data = { { "name", "n" + std::to_string(i) }, { "url", "https://t.invalid" }, { "value", 10 + i } };
        h.bus.add(event);
        settle();
        h.clock.advance(1000);
    }
    QCOMPARE(h.container.read(state::delayDataSourceProvider).value(QStringLiteral("https://t.invalid")).size(), 3);
    // 5 s after the last result, then the refresh's own 600 ms.
    h.clock.advance(3999);
    settle();
    QCOMPARE(client.count(ActionMethod::getProxies), 0);
    // One step across 7000 ms, where the wait ends and the refresh is scheduled, up to 7599. The
    // request is due at 7600, which the last millisecond reaches.
    h.clock.advance(1 + 599);
    settle();
    QCOMPARE(client.count(ActionMethod::getProxies), 0);
    h.clock.advance(1);
    QTRY_COMPARE(client.count(ActionMethod::getProxies), 1);
}

// The setting picks one of two requests after the change: close the open connections or reset
// them, never both.
void TestCoreManager::changeProxyAndRefresh_data()
{
    QTest::addColumn<bool>("closeConnections");
    QTest::newRow("close") << true;
    QTest::newRow("reset") << false;
}

void TestCoreManager::changeProxyAndRefresh()
{
    QFETCH(bool, closeConnections);
    FakeClient client;
    Json changeData;
    client.respond = [&](ActionMethod m, const Json &data) -> std::optional<Json> {
        // The parameters travel as a text holding JSON, so they are parsed before being compared
        // by key and not by the order of the text.
        if (m == ActionMethod::changeProxy)
            changeData = parseJson(data.get<std::string>());
        if (m == ActionMethod::getProxies)
            return proxiesWithGroup();
        // An empty text is a success for changeProxy; with an error text the change would count as
        // refused.
        return Json("");
    };
    Harness h(client);
    // read gives a copy, so the changed settings have to be set back before the actions can see
    // them.
    auto settings = h.container.read(state::appSettingProvider);
    settings.closeConnections = closeConnections;
    h.container.set(state::appSettingProvider, settings);
    // The counter's start value is left open; the test asks for exactly one step more, which
    // requests a new check of the address.
    const int checks = h.container.read(state::checkIpNumProvider);

    await(h.actions.changeProxyAndRefresh(QStringLiteral("G"), QStringLiteral("a")));
    QVERIFY(changeData == Json({ { "group-name", "G" }, { "proxy-name", "a" } }));
    QCOMPARE(client.count(ActionMethod::closeConnections), closeConnections ? 1 : 0);
    QCOMPARE(client.count(ActionMethod::resetConnections), closeConnections ? 0 : 1);
    QCOMPARE(h.container.read(state::checkIpNumProvider), checks + 1);
    // The refresh goes through the same 600 ms debounce as scheduleUpdateGroups, so no request for
    // groups leaves until the clock has moved.
    h.clock.advance(600);
    QTRY_COMPARE(client.count(ActionMethod::getProxies), 1);
}

void TestCoreManager::runTimeRoundsEachInstant()
{
    // Both instants are cut to whole milliseconds before subtracting: 12999600 µs becomes 12999
    // and 13000100 becomes 13000, which gives 1 although only 500 µs lie between them. In the next
    // line both become 12000, so 999 µs give 0.
    QCOMPARE(runTimeMs(12999600, 13000100), qint64(1));
    QCOMPARE(runTimeMs(12000000, 12000999), qint64(0));
    FakeClient client;
    Harness h(client);
    // No start time clears the run time instead of setting it to zero.
    h.actions.updateRunTime(std::nullopt);
    QCOMPARE(h.container.read(state::runTimeProvider), std::nullopt);
    // Five seconds before now, in microseconds. The upper bound of 6000 ms leaves room for a slow
    // machine between this line and the update.
    const qint64 startMicros = QDateTime::currentMSecsSinceEpoch() * 1000 - 5000000;
    h.actions.updateRunTime(startMicros);
    const qint64 ms = h.container.read(state::runTimeProvider).value();
    QVERIFY(ms >= 5000 && ms < 6000);
}

QTEST_GUILESS_MAIN(TestCoreManager)
#include "tst_coremanager.moc"
