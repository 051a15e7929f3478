#include "CoreSimFixture.h"
#include "base/FirstFrame.h"
#include "core/CoreUtils.h"
#include "coremodel/ProxiesData.h"
#include "coremodel/TakeDecode.h"

#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalSocket>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QThread>

using namespace tv;
using namespace tv::core;
using namespace coretest;

class TestCoreClient : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startInvokeAndMatchById();
    void timeoutAndLateAnswer();
    void shorterTimeoutAfterLongerOne();
    void silentActionAndStop();
    void garbageLinesSurvived();
    void crashDetectedAndReported();
    void requestWithoutConnection();
    void neverConnects();
    void startEndsWithItsClient();
    void exitsBeforeConnecting();
    void foreignPeerRefused();
    void listensAfterTheFirstFrame();
    void newerConnectionReplacesOlder();
    void longAnswerDecodedOffThread();
    void decodeThreshold();
    void bindFailureIsAnError();
    void uniqueIdsAndRetry();
    void requestsKeepTheirOrderPastAFullSocket();
    void requestLineAsTheRecordWritesIt_data();
    void requestLineAsTheRecordWritesIt();
    void plainAnswerAsTheRecordReadsIt_data();
    void plainAnswerAsTheRecordReadsIt();
    void burstOfRequestsInOneTurn();
};

// The request line is written without building the record's object: byte
// for byte what the record gives, whatever the data and id hold.
void TestCoreClient::requestLineAsTheRecordWritesIt_data()
{
    QTest::addColumn<int>("method");
    QTest::addColumn<QByteArray>("data"); // JSON text; empty: null
    QTest::addColumn<QString>("id");
    QTest::newRow("no data") << int(ActionMethod::getIsInit) << QByteArray() << QStringLiteral("getIsInit#1a");
    QTest::newRow("text") << int(ActionMethod::asyncTestDelay) << QByteArray(R"("{\"proxy-name\":\"HK \u00e9 \\ \"x\"\"}")")
                          << QStringLiteral("asyncTestDelay#2");
    QTest::newRow("object kept in order") << int(ActionMethod::setupConfig)
                                          << QByteArray(R"({"z":1,"a":[true,null,1.5,"\u0001"],"m":{"k":"v"}})")
                                          << QStringLiteral("setupConfig#3");
    QTest::newRow("odd id") << int(ActionMethod::getProxies) << QByteArray("0") << QStringLiteral("a\"b\\c\u00fc\n");
}

void TestCoreClient::requestLineAsTheRecordWritesIt()
{
    QFETCH(int, method);
    QFETCH(QByteArray, data);
    QFETCH(QString, id);
    Action action;
    action.method = ActionMethod(method);
    action.data = data.isEmpty() ? Json(nullptr) : parseJson(data);
    action.id = id;
    QCOMPARE(coreRequestLine(action.method, action.data, action.id), dumpJson(action.toJson()) + '\n');
}

// The plain answers are read without a JSON tree: what is taken is read as
// the general reading reads it; everything else is left to it.
void TestCoreClient::plainAnswerAsTheRecordReadsIt_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("taken");
    QTest::newRow("true") << QByteArray(R"({"method":"getIsInit","data":true,"id":"getIsInit#1","code":0})") << true;
    QTest::newRow("false") << QByteArray(R"({"method":"getIsInit","data":false,"id":"a","code":0})") << true;
    QTest::newRow("null, error") << QByteArray(R"({"method":"shutdown","data":null,"id":"x y","code":-1})") << true;
    QTest::newRow("text") << QByteArray(R"({"method":"getConfig","data":"no such file: /a/b.yaml","id":"c#2","code":-1})")
                          << true;
    QTest::newRow("empty text") << QByteArray(R"({"method":"getConfig","data":"","id":"c","code":0})") << true;
    QTest::newRow("escaped text") << QByteArray(R"({"method":"getConfig","data":"a\"b","id":"c","code":0})") << false;
    QTest::newRow("unicode text") << QByteArray("{\"method\":\"getConfig\",\"data\":\"\xc3\xa9\",\"id\":\"c\",\"code\":0}")
                                  << false;
    QTest::newRow("escaped id") << QByteArray(R"({"method":"getIsInit","data":true,"id":"a\u0041","code":0})") << false;
    QTest::newRow("number") << QByteArray(R"({"method":"getIsInit","data":1,"id":"a","code":0})") << false;
    QTest::newRow("object") << QByteArray(R"({"method":"getIsInit","data":{},"id":"a","code":0})") << false;
    QTest::newRow("event") << QByteArray(R"({"method":"message","data":null,"id":"","code":0})") << false;
    QTest::newRow("unknown method") << QByteArray(R"({"method":"nope","data":true,"id":"a","code":0})") << false;
    QTest::newRow("other code") << QByteArray(R"({"method":"getIsInit","data":true,"id":"a","code":1})") << false;
    QTest::newRow("code 0.0") << QByteArray(R"({"method":"getIsInit","data":true,"id":"a","code":0.0})") << false;
    QTest::newRow("no code") << QByteArray(R"({"method":"getIsInit","data":true,"id":"a"})") << false;
    QTest::newRow("spaces") << QByteArray(R"({"method": "getIsInit","data":true,"id":"a","code":0})") << false;
    QTest::newRow("other order") << QByteArray(R"({"id":"a","method":"getIsInit","data":true,"code":0})") << false;
    QTest::newRow("more after") << QByteArray(R"({"method":"getIsInit","data":true,"id":"a","code":0} )") << false;
    QTest::newRow("more keys") << QByteArray(R"({"method":"getIsInit","data":true,"id":"a","code":0,"x":1})") << false;
    QTest::newRow("cut") << QByteArray(R"({"method":"getIsInit","data":true,"id":"a","code":)") << false;
    QTest::newRow("data truex") << QByteArray(R"({"method":"getIsInit","data":truex,"id":"a","code":0})") << false;
}

void TestCoreClient::plainAnswerAsTheRecordReadsIt()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, taken);
    const std::optional<ActionResult> plain = readPlainAnswer(line);
    QCOMPARE(plain.has_value(), taken);
    if (!plain)
        return;
    const ActionResult general = takeActionResult(parseJson(line, coreLinkJsonLimits()));
    QCOMPARE(*plain, general);
    QCOMPARE(plain->data.type(), general.data.type());
}

void TestCoreClient::startInvokeAndMatchById()
{
    SimEnv env { { "TV_CORE_SIM_STDERR", "core says hello" } };
    CoreSimFixture f;
    QCOMPARE(await(f.client->startCore()), QString());
    QVERIFY(f.client->isReady());

    // Only this user can reach the socket.
    const QFileInfo socket(f.client->socketPath());
    QVERIFY(socket.exists());
    QCOMPARE(socket.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther),
             QFile::Permissions());

    // Standard error of the core is logged at the warning level.
    QTRY_VERIFY(f.logged(LogLevel::warning, QStringLiteral("core says hello")));

    QCOMPARE(await(f.client->invoke(ActionMethod::getIsInit)), std::optional<Json>(false));

    // Several requests in flight: each gets the answer with its own id.
    const QStringList names
        = { QStringLiteral("alpha"), QStringLiteral("beta"), QStringLiteral("x-timeout"), QStringLiteral("delta") };
    std::vector<QCoro::Task<std::optional<Json>>> tasks;
    for (const QString &name : names) {
        const Json params = { { "proxy-name", toStd(name) }, { "timeout", 5000 }, { "test-url", "u" } };
        tasks.push_back(f.client->invoke(ActionMethod::asyncTestDelay, dumpJsonStd(params), 6000));
    }
    for (int i = 0; i < names.size(); ++i) {
        const std::optional<Json> answer = await(std::move(tasks[size_t(i)]));
        QVERIFY(answer && answer->is_string());
        const Delay delay = Delay::fromJson(parseJson(answer->get<std::string>()));
        QCOMPARE(delay.name, names[i]);
        QCOMPARE(delay.value.value() < 0, names[i].contains(QStringLiteral("timeout")));
    }
    // Answered requests leave nothing behind (not until their time-out:
    // thousands a second would pile up for minutes).
    QCOMPARE(f.client->pendingCount(), 0);
    QVERIFY(f.events.crashes.isEmpty());
}

// A request larger than the socket's buffer is written partly by the GUI
// thread and finished by the link's; requests made meanwhile queue behind it
// and are never written into the middle of its line.
void TestCoreClient::requestsKeepTheirOrderPastAFullSocket()
{
    CoreSimFixture f;
    QCOMPARE(await(f.client->startCore()), QString());
    QStringList names { QString(3 * 1024 * 1024, u'x') };
    for (int i = 0; i < 40; ++i)
        names.append(QStringLiteral("node-%1").arg(i));
    for (int round = 0; round < 2; ++round) {
        std::vector<QCoro::Task<std::optional<Json>>> tasks;
        for (const QString &name : names) {
            const Json params = { { "proxy-name", toStd(name) }, { "timeout", 5000 }, { "test-url", "u" } };
            tasks.push_back(f.client->invoke(ActionMethod::asyncTestDelay, dumpJsonStd(params), 10000));
        }
        for (int i = 0; i < names.size(); ++i) {
            const std::optional<Json> answer = await(std::move(tasks[size_t(i)]));
            QVERIFY2(answer && answer->is_string(), qPrintable(QString::number(i)));
            QCOMPARE(Delay::fromJson(parseJson(answer->get<std::string>())).name, names[i]);
        }
        names.move(0, names.size() - 1); // the large one last
    }
    QVERIFY(f.events.crashes.isEmpty());
}

// The first request of an event-loop turn goes out at once; the others of the
// same turn follow together when the turn ends, in the order they were made.
void TestCoreClient::burstOfRequestsInOneTurn()
{
    CoreSimFixture f;
    const QString record = f.path(QStringLiteral("requests.jsonl"));
    SimEnv env { { "TV_CORE_SIM_RECORD", record.toUtf8() } };
    QCOMPARE(await(f.client->startCore()), QString());
    auto recorded = [&record] {
        QStringList names;
        QFile file(record);
        if (!file.open(QIODevice::ReadOnly))
            return names;
        // Whole lines only: the last may be half written.
        QList<QByteArray> lines = file.readAll().split('\n');
        lines.removeLast();
        for (const QByteArray &line : std::as_const(lines)) {
            const Json request = parseJson(line);
            const Json data = request.contains("data") && request["data"].is_string()
                ? parseJson(request["data"].get<std::string>())
                : Json();
            names.append(data.is_object() ? fromStd(data.value("proxy-name", std::string())) : QString());
        }
        return names;
    };
    for (int round = 0; round < 2; ++round) {
        QFile::remove(record);
        std::vector<QCoro::Task<std::optional<Json>>> tasks;
        QStringList names;
        for (int i = 0; i < 10; ++i) {
            names.append(QStringLiteral("node-%1-%2").arg(round).arg(i));
            const Json params = { { "proxy-name", toStd(names.last()) }, { "timeout", 5000 }, { "test-url", "u" } };
            tasks.push_back(f.client->invoke(ActionMethod::asyncTestDelay, dumpJsonStd(params), 10000));
        }
        // No event-loop turn has ended: the first is out, the rest wait.
        QDeadlineTimer deadline(10000);
        while (recorded().isEmpty() && !deadline.hasExpired())
            QThread::msleep(5);
        QThread::msleep(50);
        QCOMPARE(recorded(), names.mid(0, 1));
        for (size_t i = 0; i < tasks.size(); ++i) {
            const std::optional<Json> answer = await(std::move(tasks[i]));
            QVERIFY(answer && answer->is_string());
            QCOMPARE(Delay::fromJson(parseJson(answer->get<std::string>())).name, names[qsizetype(i)]);
        }
        QCOMPARE(recorded(), names);
    }
}

void TestCoreClient::timeoutAndLateAnswer()
{
    SimEnv env { { "TV_CORE_SIM_LATE", "getIsInit" }, { "TV_CORE_SIM_LATE_MS", "700" } };
    CoreClientOptions options;
    options.removalDelayMs = 300;
    CoreSimFixture f(options);
    QCOMPARE(await(f.client->startCore()), QString());

    QElapsedTimer timer;
    timer.start();
    // None, not the answer due at 700 ms: the time-out ended it (a timer
    // never fires early; a late one is no fault).
    QCOMPARE(await(f.client->invoke(ActionMethod::getIsInit, nullptr, 200)), std::nullopt);
    QVERIFY(timer.elapsed() >= 190);
    QCOMPARE(f.client->pendingCount(), 1); // kept until its removal timer
    QTRY_COMPARE_WITH_TIMEOUT(f.client->pendingCount(), 0, 2000);

    // The late answer lands after the entry is gone and changes nothing; the
    // link carries on.
    QTest::qWait(700);
    QCOMPARE(await(f.client->invoke(ActionMethod::getTotalTraffic)), std::optional<Json>("{\"up\":0,\"down\":0}"));
    // A late answer within the time-out is simply the answer.
    QCOMPARE(await(f.client->invoke(ActionMethod::getIsInit, nullptr, 3000)), std::optional<Json>(false));
    QVERIFY(f.events.crashes.isEmpty());
}

// The requests' time-outs share one timer: a request with a shorter time-out
// made after one with a longer time-out still ends on time, and so does the
// longer one after it.
void TestCoreClient::shorterTimeoutAfterLongerOne()
{
    SimEnv env { { "TV_CORE_SIM_SILENT", "getIsInit" } };
    CoreSimFixture f;
    QCOMPARE(await(f.client->startCore()), QString());
    QElapsedTimer timer;
    timer.start();
    auto longer = f.client->invoke(ActionMethod::getIsInit, nullptr, 1500);
    // The order of the two ends is judged, not their times.
    QCOMPARE(await(f.client->invoke(ActionMethod::getIsInit, nullptr, 200)), std::nullopt);
    QVERIFY2(timer.elapsed() >= 190, qPrintable(QString::number(timer.elapsed())));
    QVERIFY(!longer.isReady());
    QCOMPARE(await(std::move(longer)), std::nullopt);
    QVERIFY2(timer.elapsed() >= 1490, qPrintable(QString::number(timer.elapsed())));
    // Both entries go after their removal time; the link carries on.
    QTRY_COMPARE_WITH_TIMEOUT(f.client->pendingCount(), 0, 2000);
    QCOMPARE(await(f.client->invoke(ActionMethod::getTotalTraffic)), std::optional<Json>("{\"up\":0,\"down\":0}"));
}

void TestCoreClient::silentActionAndStop()
{
    SimEnv env { { "TV_CORE_SIM_SILENT", "getProxies" } };
    CoreSimFixture f;
    QCOMPARE(await(f.client->stopCore(true)), false); // nothing to stop
    QCOMPARE(await(f.client->startCore()), QString());

    // A time-out far beyond the test's own: only the stop can end it.
    auto pending = f.client->invoke(ActionMethod::getProxies, nullptr, 3'600'000);
    QTest::qWait(100);
    QVERIFY(!pending.isReady());
    QCOMPARE(await(f.client->stopCore(true)), true);
    // Stopping answers every open request with none.
    QCOMPARE(await(std::move(pending)), std::nullopt);
    QVERIFY(!f.client->isReady());
    QTRY_COMPARE(f.events.crashes, QStringList { QStringLiteral("socket done") });
}

void TestCoreClient::garbageLinesSurvived()
{
    SimEnv env { { "TV_CORE_SIM_GARBAGE", "1" } };
    CoreSimFixture f;
    QCOMPARE(await(f.client->startCore()), QString());
    for (int i = 0; i < 3; ++i) {
        // Neither the malformed lines with the request's id nor the second
        // answer after the real one decide the outcome.
        QCOMPARE(await(f.client->invoke(ActionMethod::getIsInit)), std::optional<Json>(false));
    }
    QTest::qWait(100);
    QVERIFY(f.client->isReady());
    QVERIFY(f.events.crashes.isEmpty());
    QVERIFY(f.events.logs.isEmpty()); // the event of an unknown type reached nobody
}

void TestCoreClient::crashDetectedAndReported()
{
    SimEnv env { { "TV_CORE_SIM_CRASH_AFTER", "2" } };
    CoreClientOptions options;
    options.connectionWaitMs = 400;
    CoreSimFixture f(options);
    QCOMPARE(await(f.client->startCore()), QString());
    QCOMPARE(await(f.client->invoke(ActionMethod::getIsInit)), std::optional<Json>(false));
    QCOMPARE(await(f.client->invoke(ActionMethod::getIsInit)), std::optional<Json>(false));
    QTRY_COMPARE(f.events.crashes, QStringList { QStringLiteral("socket done") });
    QVERIFY(!f.client->isReady()); // the link is down as soon as the core is gone

    // The application's crash handling stops the core; later requests find no
    // connection and answer none after the connection wait.
    QCOMPARE(await(f.client->stopCore(false)), true);
    QCOMPARE(await(f.client->invoke(ActionMethod::getIsInit)), std::nullopt);
    QVERIFY(f.logged(LogLevel::error, QStringLiteral("Invoke pre getIsInit timeout")));

    // And it starts again.
    qunsetenv("TV_CORE_SIM_CRASH_AFTER");
    QCOMPARE(await(f.client->startCore()), QString());
    QCOMPARE(await(f.client->invoke(ActionMethod::getIsInit)), std::optional<Json>(false));
}

void TestCoreClient::requestWithoutConnection()
{
    CoreClientOptions options;
    options.connectionWaitMs = 300;
    CoreSimFixture f(options);
    QElapsedTimer timer;
    timer.start();
    QCOMPARE(await(f.client->invoke(ActionMethod::getIsInit)), std::nullopt);
    QVERIFY(timer.elapsed() >= 290);
    int lines = 0;
    for (const LogLine &l : f.logs)
        lines += l.level == LogLevel::error && l.line.contains(QStringLiteral("Invoke pre getIsInit timeout"));
    QCOMPARE(lines, 1);
}

void TestCoreClient::neverConnects()
{
    SimEnv env { { "TV_CORE_SIM_NEVER_CONNECT", "1" } };
    CoreClientOptions options;
    options.coreConnectTimeoutMs = 800;
    CoreSimFixture f(options);
    const QString error = await(f.client->startCore());
    QVERIFY2(error.contains(QStringLiteral("did not connect")), qPrintable(error));
    QVERIFY(!f.client->isReady());
    QVERIFY(!f.client->coreProcessId().has_value()); // the process was ended
}

// A start waiting for a core that does not connect ends when the client
// goes: it resumes at once, cancelled, and touches nothing of the client.
void TestCoreClient::startEndsWithItsClient()
{
    SimEnv env { { "TV_CORE_SIM_NEVER_CONNECT", "1" } };
    CoreClientOptions options;
    options.coreConnectTimeoutMs = 60000;
    CoreSimFixture f(options);
    QCoro::Task<QString> start = f.client->startCore();
    QTRY_VERIFY(f.client->coreProcessId().has_value());
    QVERIFY(!start.isReady());
    f.client.reset();
    QVERIFY(start.isReady());
    QCOMPARE(await(std::move(start)), QStringLiteral("stopped"));
}

void TestCoreClient::exitsBeforeConnecting()
{
    {
        SimEnv env { { "TV_CORE_SIM_CRASH_AFTER", "0" } };
        CoreClientOptions options;
        options.coreConnectTimeoutMs = 20000;
        CoreSimFixture f(options);
        QElapsedTimer timer;
        timer.start();
        const QString error = await(f.client->startCore());
        QVERIFY2(error.contains(QStringLiteral("before connecting")), qPrintable(error));
        QVERIFY(timer.elapsed() < 5000); // at once, not after the connect time-out
        QVERIFY(!f.client->isReady());
    }
    {
        CoreClientOptions options;
        options.corePath = QStringLiteral("/nonexistent/TarnvaleCore");
        CoreSimFixture f(options);
        const QString error = await(f.client->startCore());
        QVERIFY2(error.contains(QStringLiteral("cannot start the core")), qPrintable(error));
    }
}

// Nothing speaks to the core before the window's first frame: the client binds
// its socket once the frame is out, and whoever waits for it meanwhile waits.
void TestCoreClient::listensAfterTheFirstFrame()
{
    FirstFrame::hold();
    auto release = qScopeGuard([] { FirstFrame::pass(); });
    CoreSimFixture f;
    const QString path = f.client->socketPath();
    QCoro::Task<QString> listening = f.client->waitListening();
    QTest::qWait(300); // longer than a bind and its retries take
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!listening.isReady());

    FirstFrame::pass();
    QCOMPARE(await(std::move(listening)), QString());
    QVERIFY(QFileInfo::exists(path));
    QCOMPARE(await(f.client->startCore()), QString());
    QCOMPARE(await(f.client->invoke(ActionMethod::getIsInit)), std::optional<Json>(false));
}

void TestCoreClient::foreignPeerRefused()
{
    CoreSimFixture f;
    QSignalSpy refused(f.client.get(), &CoreClient::peerRefused);
    QCOMPARE(await(f.client->waitListening()), QString());

    // Before any core runs, and while one runs, a connection from elsewhere
    // (this test process) is closed.
    auto tryForeign = [&] {
        QLocalSocket intruder;
        intruder.connectToServer(f.client->socketPath());
        QVERIFY(intruder.waitForConnected(2000));
        QTRY_COMPARE(intruder.state(), QLocalSocket::UnconnectedState);
    };
    tryForeign();
    QCOMPARE(refused.count(), 1);
    QCOMPARE(refused.at(0).at(0).toLongLong(), QCoreApplication::applicationPid());

    QCOMPARE(await(f.client->startCore()), QString());
    tryForeign();
    QCOMPARE(refused.count(), 2);
    QVERIFY(f.logged(LogLevel::warning, QStringLiteral("refused a core socket connection")));
    // The core's own link is untouched.
    QCOMPARE(await(f.client->invoke(ActionMethod::getIsInit)), std::optional<Json>(false));
    QVERIFY(f.events.crashes.isEmpty());
}

void TestCoreClient::newerConnectionReplacesOlder()
{
    SimEnv env { { "TV_CORE_SIM_RECONNECT_AFTER", "1" } };
    CoreSimFixture f;
    QCOMPARE(await(f.client->startCore()), QString());
    QCOMPARE(await(f.client->invoke(ActionMethod::getIsInit)), std::optional<Json>(false));
    // The first connection's end still makes one "socket done".
    QTRY_COMPARE(f.events.crashes, QStringList { QStringLiteral("socket done") });
    QCOMPARE(await(f.client->invoke(ActionMethod::getMemory, nullptr, 3000)), std::optional<Json>("0"));
    QVERIFY(f.client->isReady());
}

void TestCoreClient::longAnswerDecodedOffThread()
{
    CoreSimFixture f;
    QByteArray yaml = "proxies:\n";
    for (int i = 0; i < 1500; ++i)
        yaml += "  - {name: node-" + QByteArray::number(i) + ", type: ss, server: 127.0.0.1, port: 1}\n";
    yaml += "proxy-groups:\n  - {name: All, type: select, proxies: [";
    for (int i = 0; i < 1500; ++i) {
        if (i > 0)
            yaml += ", ";
        yaml += "node-";
        yaml += QByteArray::number(i);
    }
    yaml += "]}\n";
    f.writeConfig(yaml);

    QCOMPARE(await(f.client->startCore()), QString());
    const Json init = { { "home-dir", toStd(f.home) }, { "version", 1 } };
    QCOMPARE(await(f.client->invoke(ActionMethod::initClash, dumpJsonStd(init))), std::optional<Json>(true));
    QCOMPARE(await(f.client->invoke(ActionMethod::setupConfig,
                                    dumpJsonStd(Json { { "selected-map", Json::object() }, { "test-url", "t" } }))),
             std::optional<Json>(""));

    const int before = f.client->linesDecodedOffGuiThread();
    const std::optional<Json> answer = await(f.client->invoke(ActionMethod::getProxies));
    QVERIFY(answer.has_value());
    QCOMPARE(f.client->linesDecodedOffGuiThread(), before + 1);
    const ProxiesData data = ProxiesData::fromJson(*answer);
    QVERIFY(data.proxies.size() > 1500);
    QCOMPARE(data.groups().at(0).all.size(), 1500);
}

void TestCoreClient::decodeThreshold()
{
    auto textOfLength = [](qsizetype n) -> QByteArray {
        // A JSON string literal of n characters in all: two quotes and n - 2 letters.
        return QByteArray(1, '"') + QByteArray(n - 2, 'a') + QByteArray(1, '"');
    };
    int before = backgroundJsonDecodeCount();
    QCOMPARE(await(decodeJsonInBackground(textOfLength(51199))).get<std::string>().size(), size_t(51197));
    QCOMPARE(backgroundJsonDecodeCount(), before);
    QCOMPARE(await(decodeJsonInBackground(textOfLength(51200))).get<std::string>().size(), size_t(51198));
    QCOMPARE(backgroundJsonDecodeCount(), before + 1);
    // Characters, not bytes: 25,600 two-byte letters are 25,602 characters.
    QByteArray wide = "\"";
    for (int i = 0; i < 25600; ++i)
        wide += "\xc3\xa9";
    wide += "\"";
    before = backgroundJsonDecodeCount();
    await(decodeJsonInBackground(wide));
    QCOMPARE(backgroundJsonDecodeCount(), before);
    // Errors from the worker reach the caller.
    QVERIFY_THROWS_EXCEPTION(DecodeError, await(decodeJsonInBackground(QByteArray(60000, '{'))));
}

void TestCoreClient::bindFailureIsAnError()
{
    CoreClientOptions options;
    options.socketPath = QStringLiteral("/nonexistent-dir-for-tv/core.sock");
    options.corePath = QStringLiteral(TV_BIN_DIR "/core-sim");
    CoreClient client(options);
    QElapsedTimer timer;
    timer.start();
    const QString error = await(client.startCore());
    QVERIFY2(error.contains(QStringLiteral("cannot listen on the core socket")), qPrintable(error));
    QVERIFY(timer.elapsed() >= 390); // three tries, 200 ms apart
    QVERIFY(!client.coreProcessId().has_value());

    // A client that goes between two tries ends its retry (and its timer)
    // with it, though the clock lives on.
    VirtualClock clock;
    {
        CoreClientOptions gone = options;
        gone.clock = &clock;
        CoreClient shortLived(gone);
        QCOMPARE(clock.pendingTimers(), 1);
    }
    QCOMPARE(clock.pendingTimers(), 0);
    clock.advance(1000);
}

void TestCoreClient::uniqueIdsAndRetry()
{
    const QString id = makeUniqueId();
    QVERIFY(QRegularExpression(QStringLiteral("^\\d{16}[a-z]{8}$")).match(id).hasMatch());
    QVERIFY(makeUniqueId() != id);

    VirtualClock clock;
    int runs = 0;
    auto task = retryWhile<int>([](const int &v) { return v == 0; },
                                [&]() -> QCoro::Task<int> {
                                    ++runs;
                                    co_return 0;
                                },
                                3, 200, &clock);
    QCOMPARE(runs, 1);
    clock.advance(399);
    QCOMPARE(runs, 2);
    clock.advance(1);
    QCOMPARE(runs, 3);
    QVERIFY(!task.isReady());
    clock.advance(200); // the last wait, then the failure
    QVERIFY(task.isReady());
    QVERIFY_THROWS_EXCEPTION(RetryError, await(std::move(task)));
}

QTEST_GUILESS_MAIN(TestCoreClient)
#include "tst_coreclient.moc"
