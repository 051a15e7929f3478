/*
 * Checks CoreController from both ends of its link to the core-sim: what a call puts on the
 * request line, and what it returns when the core answers, refuses or stays silent. Each test
 * starts its own core through a CoreSimFixture and puts a controller over the fixture's client.
 * Past the start, the usual order is init, then a written configuration, then setupConfig, since
 * groups, providers and the listener come from the loaded configuration. Events that the core
 * sends on its own are collected in the fixture and polled for, because they arrive independently
 * of the answers.
 */
#include "CoreSimFixture.h"
#include "core/CoreController.h"

#include <QFile>
#include <QTcpServer>
#include <QTcpSocket>

using namespace tv;
using namespace tv::core;
using namespace coretest;

namespace {

// Port 0 lets the system pick an unused port. The probe closes when the function returns, which
// frees the port for the core's listener.
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// The last request the core-sim recorded.
Json lastRequest(const QString &recordPath)
{
    QFile f(recordPath);
    if (!f.open(QIODevice::ReadOnly))
        return nullptr;
    // Read from the end, because the text after the final newline splits off as an empty piece:
    // "a\nb\n" gives a, b and "", and the result is b. A file that can't be opened or holds no
    // request gives a null Json.
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (auto it = lines.crbegin(); it != lines.crend(); ++it) {
        if (!it->trimmed().isEmpty())
            return parseJson(*it);
    }
    return nullptr;
}

using Operation = std::function<void(CoreController &)>;

} // namespace

// Lets a QVariant hold the function, which the test table needs for its operation column. The
// macro has to stand at global scope, outside the unnamed namespace.
Q_DECLARE_METATYPE(Operation)

class TestCoreController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dataShapes_data();
    void dataShapes();
    void missingAnswers();
    void proxiesAndSelection();
    void delaysTrafficAndRequests();
    void configFilesAndProviders();
};

// What each operation puts on the line: typed data as its JSON text, plain
// values as they are.
void TestCoreController::dataShapes_data()
{
    // The operations discard what the controller returns; for this table only the request that
    // leaves matters.
    QTest::addColumn<Operation>("operation");
    QTest::addColumn<QString>("method");
    QTest::addColumn<QByteArray>("data"); // the "data" value of the request line

    QTest::newRow("initClash") << Operation([](CoreController &c) { await(c.init(14)); }) << QStringLiteral("initClash")
                               << QByteArray(); // checked below: home-dir and version
    SetupParams setup;
    setup.selectedMap.insert(QStringLiteral("Main"), QStringLiteral("beta"));
    setup.testUrl = QStringLiteral("https://probe.invalid/gen");
    // setup is captured by value because the row runs after this function has returned. The
    // expected bytes are a JSON string that itself contains JSON, hence the outer quotes and the
    // escaped inner ones. They are compared byte for byte, so the order of the keys counts too.
    QTest::newRow("setupConfig") << Operation([setup](CoreController &c) { await(c.setupConfig(setup)); })
                                 << QStringLiteral("setupConfig")
                                 << QByteArray(
                                        R"("{\"selected-map\":{\"Main\":\"beta\"},\"test-url\":\"https://probe.invalid/gen\"}")");
    QTest::newRow("changeProxy") << Operation([](CoreController &c) {
        ChangeProxyParams p;
        p.groupName = QStringLiteral("Main");
        p.proxyName = QStringLiteral("alpha");
        await(c.changeProxy(p));
    }) << QStringLiteral("changeProxy")
                                 << QByteArray(R"("{\"group-name\":\"Main\",\"proxy-name\":\"alpha\"}")");
    // The operation passes no timeout; the 5000 in the expected data is filled in by the
    // controller.
    QTest::newRow("asyncTestDelay") << Operation([](CoreController &c) {
        await(c.getDelay(QStringLiteral("https://t.invalid"), QStringLiteral("alpha")));
    }) << QStringLiteral("asyncTestDelay")
                                    << QByteArray(
                                           R"("{\"proxy-name\":\"alpha\",\"timeout\":5000,\"test-url\":\"https://t.invalid\"}")");
    // A plain value is not wrapped in a text: the bool travels as true, and the provider name in
    // the next row has a single pair of quotes.
    QTest::newRow("getTraffic") << Operation([](CoreController &c) { await(c.getTraffic(true)); }) << QStringLiteral("getTraffic")
                                << QByteArray("true");
    QTest::newRow("getExternalProvider") << Operation(
        [](CoreController &c) { await(c.getExternalProvider(QStringLiteral("remote"))); })
                                         << QStringLiteral("getExternalProvider") << QByteArray(R"("remote")");
    QTest::newRow("updateGeoData") << Operation([](CoreController &c) {
        UpdateGeoDataParams p;
        p.geoType = QStringLiteral("MMDB");
        p.geoName = QStringLiteral("geoip.metadb");
        await(c.updateGeoData(p));
    }) << QStringLiteral("updateGeoData")
                                   << QByteArray(R"("{\"geo-type\":\"MMDB\",\"geo-name\":\"geoip.metadb\"}")");
    QTest::newRow("updateConfig") << Operation([](CoreController &c) {
        config::UpdateParams p;
        p.mode = Mode::global;
        await(c.updateConfig(p));
    }) << QStringLiteral("updateConfig")
                                  << QByteArray(); // checked below: the keys of UpdateParams
    // A call without arguments still carries a "data" member, whose value is null.
    QTest::newRow("startListener") << Operation([](CoreController &c) { await(c.startListener()); })
                                   << QStringLiteral("startListener") << QByteArray("null");
}

void TestCoreController::dataShapes()
{
    QFETCH(Operation, operation);
    QFETCH(QString, method);
    QFETCH(QByteArray, data);

    CoreSimFixture f;
    const QString record = f.path(QStringLiteral("requests.jsonl"));
    // Set before startCore so that the core-sim finds the record path when it starts.
    SimEnv env { { "TV_CORE_SIM_RECORD", record.toUtf8() } };
    QCOMPARE(await(f.client->startCore()), QString());
    CoreController controller(*f.client);
    operation(controller);

    // Only the last recorded request is looked at, so requests from the start of the core don't
    // disturb the check, but each operation must end with the request under test.
    const Json request = lastRequest(record);
    QCOMPARE(fromStd(request.value("method", std::string())), method);
    const QString id = fromStd(request.value("id", std::string()));
    // The id is the method name, a '#' and a further part that is left open here, so the test
    // doesn't depend on how that part is chosen.
    QVERIFY2(id.startsWith(method + u'#'), qPrintable(id));
    // The home directory belongs to this run's fixture and can't stand in the table. The data is a
    // text holding JSON, so it is unpacked with get<std::string>() and parsed again, which also
    // makes the comparison independent of key order.
    if (method == u"initClash") {
        const Json params = parseJson(request["data"].get<std::string>());
        QVERIFY(params == Json({ { "home-dir", toStd(f.home) }, { "version", 14 } }));
    } else if (method == u"updateConfig") {
        const Json params = parseJson(request["data"].get<std::string>());
        // Only mode was set by the operation; the empty external-controller and the tun object
        // show that the defaults of UpdateParams are sent along.
        QVERIFY(params["mode"] == "global");
        QVERIFY(params["external-controller"] == "");
        QVERIFY(params["tun"].is_object());
    } else {
        // Dumping the value again restores the quotes and escapes, so it can be compared with the
        // literal bytes of the table.
        QCOMPARE(dumpJson(request["data"]), data);
    }
}

// No answer: the fixed defaults, except that work the caller relies on is an
// error and not success.
void TestCoreController::missingAnswers()
{
    CoreClientOptions options;
    // Silent calls end by timing out, so a short default keeps this long run of them quick.
    options.defaultTimeoutMs = 300;
    options.removalDelayMs = 50;
    CoreSimFixture f(options);
    SimEnv env { { "TV_CORE_SIM_SILENT", "*" } };
    QCOMPARE(await(f.client->startCore()), QString());
    CoreController c(*f.client);

    QCOMPARE(await(c.getIsInit()), false);
    QCOMPARE(await(c.init(1)), false);
    // An empty text stands for "no error message". A successful changeProxy or deleteFile returns
    // the same, so for these calls silence can't be told from success by the return value.
    QCOMPARE(await(c.changeProxy(ChangeProxyParams())), QString());
    QCOMPARE(await(c.updateConfig(config::UpdateParams())), QString());
    QCOMPARE(await(c.getTraffic(false)), Traffic());
    QCOMPARE(await(c.getTotalTraffic(false)), Traffic());
    QCOMPARE(await(c.closeConnections()), false);
    QCOMPARE(await(c.startListener()), false);
    QCOMPARE(await(c.getExternalProviders()), QList<ExternalProvider>());
    // nullopt is also the answer for a name the core doesn't know, as configFilesAndProviders
    // shows.
    QCOMPARE(await(c.getExternalProvider(QStringLiteral("x"))), std::nullopt);
    QCOMPARE(await(c.fetchProxiesData()), ProxiesData());
    QCOMPARE(await(c.deleteFile(QStringLiteral("/nothing"))), QString());

    const Result<QString> setup = await(c.setupConfig(SetupParams()));
    QVERIFY(setup.isError());
    // The message names the method, so a log line tells which request went unanswered.
    QCOMPARE(setup.message, QStringLiteral("no answer from the core to setupConfig"));
    QVERIFY(await(c.validateConfig(QStringLiteral("/x.yaml"))).isError());
    QVERIFY(await(c.updateGeoData(UpdateGeoDataParams())).isError());
    const Result<Json> config = await(c.getConfig(QStringLiteral("/x.yaml")));
    QVERIFY(config.isError());
    // An error result carries no data, so callers have to test for the error before they
    // dereference it.
    QVERIFY(!config.data.has_value());
}

void TestCoreController::proxiesAndSelection()
{
    CoreSimFixture f;
    // The configuration must be on disk before setupConfig, which makes the core load it.
    f.writeConfig(simConfig());
    QCOMPARE(await(f.client->startCore()), QString());
    CoreController c(*f.client);
    QCOMPARE(await(c.getIsInit()), false);
    QCOMPARE(await(c.init(1)), true);
    QCOMPARE(await(c.getIsInit()), true);

    SetupParams setup;
    setup.selectedMap.insert(QStringLiteral("Main"), QStringLiteral("beta"));
    // "Gone" is no group of this configuration. A remembered choice for a group that has since
    // vanished must not make the setup fail.
    setup.selectedMap.insert(QStringLiteral("Gone"), QStringLiteral("alpha"));
    // Set by the callback that setupConfig runs once the request is sent. The reference stays
    // valid because the call is awaited within this scope.
    bool sent = false;
    const Result<QString> result = await(c.setupConfig(setup, [&] { sent = true; }));
    QVERIFY(sent);
    QVERIFY2(result.isSuccess(), qPrintable(result.message));

    QList<Group> groups = await(c.getProxies(ProxiesSortType::none, {}, QStringLiteral("https://t.invalid"), {}));
    QStringList names;
    for (const Group &g : groups)
        names << g.name;
    // simConfig declares two groups, and the core appends GLOBAL. With ProxiesSortType::none they
    // keep the core's order.
    QCOMPARE(names, (QStringList { QStringLiteral("Main"), QStringLiteral("Auto"), QStringLiteral("GLOBAL") }));
    QCOMPARE(groups[0].now, std::optional<QString>(QStringLiteral("beta"))); // restored
    QCOMPARE(groups[0].icon, QStringLiteral("main.png"));
    QCOMPARE(groups[0].all.size(), 4);
    // Main's first member is itself a group; members arrive as full entries with a type, not as
    // bare names.
    QCOMPARE(groups[0].all[0].type, QStringLiteral("URLTest"));
    QCOMPARE(groups[1].hidden, std::optional<bool>(true));

    ChangeProxyParams change;
    change.groupName = QStringLiteral("Main");
    change.proxyName = QStringLiteral("DIRECT");
    QCOMPARE(await(c.changeProxy(change)), QString());
    // A name that is not among the members is refused with a text, and the earlier choice stays:
    // the next read still gives DIRECT.
    change.proxyName = QStringLiteral("nowhere");
    QVERIFY(!await(c.changeProxy(change)).isEmpty()); // the core's reason
    groups = await(c.getProxies(ProxiesSortType::none, {}, QString(), {}));
    QCOMPARE(groups[0].now, std::optional<QString>(QStringLiteral("DIRECT")));

    // The display ordering runs on a worker with the inputs it was given.
    QThread *gui = QThread::currentThread();
    bool offThread = false;
    // The function replaces the ordering step. It reverses only when sorting by name, so Main,
    // Auto, GLOBAL becomes GLOBAL, Auto, Main, and GLOBAL in front proves that both the function
    // and the sort type were used. The flag is written on the worker and read after await has
    // returned with the result.
    c.setGroupsComputer([&](const ComputeGroupsState &state) {
        offThread = QThread::currentThread() != gui;
        QList<Group> out = groupsInCoreOrder(state);
        if (state.sortType == ProxiesSortType::name)
            std::reverse(out.begin(), out.end());
        return out;
    });
    groups = await(c.getProxies(ProxiesSortType::name, {}, QString(), {}));
    QVERIFY(offThread);
    QCOMPARE(groups.first().name, QStringLiteral("GLOBAL"));
}

void TestCoreController::delaysTrafficAndRequests()
{
    // The port goes into the configuration as the mixed port and is used again below to connect to
    // the listener.
    const int port = freePort();
    CoreSimFixture f;
    f.writeConfig(simConfig(port));
    QCOMPARE(await(f.client->startCore()), QString());
    CoreController c(*f.client);
    QVERIFY(await(c.init(1)));
    QVERIFY(await(c.setupConfig(SetupParams())).isSuccess());

    const Delay alpha = await(c.getDelay(QStringLiteral("https://t.invalid"), QStringLiteral("alpha")));
    QCOMPARE(alpha.name, QStringLiteral("alpha"));
    QCOMPARE(alpha.url, QStringLiteral("https://t.invalid"));
    QVERIFY(alpha.value.value() > 0);
    QCOMPARE(await(c.getDelay(QStringLiteral("https://t.invalid"), QStringLiteral("alpha"))), alpha); // derived from the name
    // A failed test is a negative delay and not a missing value, so the sign tells a timeout from
    // a result.
    QVERIFY(await(c.getDelay(QStringLiteral("u"), QStringLiteral("gamma-timeout"))).value.value() < 0);

    // The automatic group's members were tested while loading; the providers loaded.
    QTRY_COMPARE(f.events.delays.size(), 3);
    QCOMPARE(f.events.delays[0].url, QStringLiteral("https://probe.invalid/t"));
    QCOMPARE(f.events.loaded, (QStringList { QStringLiteral("remote"), QStringLiteral("ads") }));

    // While the listener runs, the mixed port takes connections: each becomes
    // a request event and counts as traffic. Log events only while logging is on.
    QVERIFY(await(c.startListener()));
    // Logging has to be on before the connection is made, or its log events would not be sent.
    c.startLog();
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    QVERIFY(socket.waitForConnected(2000));
    // The request gives the core a host to report; the event's metadata must name example.invalid
    // although the socket went to localhost.
    socket.write("GET http://example.invalid/x HTTP/1.1\r\nHost: example.invalid\r\n\r\n");
    QTRY_COMPARE(f.events.requests.size(), 1);
    QCOMPARE(f.events.requests[0].metadata.host, QStringLiteral("example.invalid"));
    // getTraffic hands out what has gathered since the last call and starts again from zero, while
    // getTotalTraffic keeps the sum. After one connection the first sample is (u, d), the second
    // (0, 0) and the total still (u, d).
    const Traffic sample = await(c.getTraffic(true));
    QVERIFY(sample.up > 0 && sample.down > 0);
    QCOMPARE(await(c.getTraffic(true)), Traffic()); // one sample per call
    QCOMPARE(await(c.getTotalTraffic(true)), sample);
    QTRY_VERIFY(!f.events.logs.isEmpty());
    // Neither call is awaited. The answer to getTotalTraffic, requested after them, shows that the
    // reset has been handled.
    c.resetTraffic();
    c.stopLog();
    QCOMPARE(await(c.getTotalTraffic(true)), Traffic());
    // Counted after the stop, so any increase during the wait below would be a log event sent
    // while logging is off.
    const qsizetype logs = f.events.logs.size();
    QVERIFY(await(c.stopListener()));
    QTest::qWait(100);
    QCOMPARE(f.events.logs.size(), logs);
    // A fresh socket, because the first one may still be connected; what counts is that the port
    // takes no new connection.
    QTcpSocket refused;
    refused.connectToHost(QHostAddress::LocalHost, quint16(port));
    QVERIFY(!refused.waitForConnected(1000));
}

void TestCoreController::configFilesAndProviders()
{
    CoreSimFixture f;
    QCOMPARE(await(f.client->startCore()), QString());
    CoreController c(*f.client);
    QVERIFY(await(c.init(1)));

    // setupConfig before any configuration was written: the core's reason, of
    // the kind the sender only logs.
    Result<QString> setup = await(c.setupConfig(SetupParams()));
    QVERIFY(setup.isError());
    QVERIFY2(isConfigFileError(setup.message), qPrintable(setup.message));

    const QString good = f.path(QStringLiteral("good.yaml"));
    const QString empty = f.path(QStringLiteral("empty.yaml"));
    {
        QFile g(good);
        QVERIFY(g.open(QIODevice::WriteOnly));
        g.write(simConfig());
        // Opening for writing creates the file with no content. That separates the "is empty"
        // error from the "no such file" error checked further down. Both files are closed when the
        // block ends, before the core reads them.
        QFile e(empty);
        QVERIFY(e.open(QIODevice::WriteOnly));
    }
    QVERIFY(await(c.validateConfig(good)).isSuccess());
    const Result<QString> invalid = await(c.validateConfig(empty));
    QVERIFY(invalid.isError());
    QVERIFY(invalid.message.contains(QStringLiteral("is empty")));

    // validateConfig and getConfig take a path and work before any setupConfig has succeeded.
    const Result<Json> config = await(c.getConfig(good));
    QVERIFY(config.isSuccess());
    QCOMPARE(config.data->at("proxy-groups").size(), size_t(2));
    const Result<Json> missing = await(c.getConfig(f.path(QStringLiteral("none.yaml"))));
    QVERIFY(missing.isError());
    QVERIFY(missing.message.contains(QStringLiteral("no such file")));

    // The providers exist in the core only once a configuration that names them has been loaded.
    f.writeConfig(simConfig());
    QVERIFY(await(c.setupConfig(SetupParams())).isSuccess());
    const QList<ExternalProvider> providers = await(c.getExternalProviders());
    QCOMPARE(providers.size(), 2);
    // The proxy provider comes first and the rule provider second; the indexes below rely on that
    // order.
    QCOMPARE(providers[0].name, QStringLiteral("remote"));
    QVERIFY(providers[0].subscriptionInfo.has_value());
    QCOMPARE(providers[1].type, QStringLiteral("Rule"));
    QCOMPARE(await(c.getExternalProvider(QStringLiteral("ads")))->vehicleType, QStringLiteral("File"));
    QCOMPARE(await(c.getExternalProvider(QStringLiteral("unknown"))), std::nullopt);

    UpdateGeoDataParams geo;
    geo.geoType = QStringLiteral("MMDB");
    geo.geoName = QStringLiteral("geoip.metadb");
    QVERIFY(await(c.updateGeoData(geo)).isSuccess());
    // The download lands in the core's home directory under the given geoName.
    QVERIFY(QFile::exists(QDir(f.home).filePath(QStringLiteral("geoip.metadb"))));
    geo.geoType = QStringLiteral("NOPE");
    QVERIFY(await(c.updateGeoData(geo)).isError());

    // The core deletes only inside its home directory.
    QVERIFY(!await(c.deleteFile(good)).isEmpty());
    QVERIFY(QFile::exists(good));
    // A copy of the refused file, so the two deletions differ in the place of the file and not in
    // its content. An empty text again means success.
    const QString inside = QDir(f.home).filePath(QStringLiteral("old.yaml"));
    QVERIFY(QFile::copy(good, inside));
    QCOMPARE(await(c.deleteFile(inside)), QString());
    QVERIFY(!QFile::exists(inside));
}

QTEST_GUILESS_MAIN(TestCoreController)
#include "tst_corecontroller.moc"
