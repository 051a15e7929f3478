// The core link, the HTTP frame and the controller under hostile input: lines
// nested without end or with a hundred thousand keys, lines longer than the
// link takes, a core that dies with requests open, a client destroyed with
// requests in flight, errors raised on a worker thread, and a proxies answer
// too long for the link.

#include "CoreSimFixture.h"
#include "core/CoreController.h"
#include "core/CoreManager.h"
#include "state/Providers.h"
#include "core/CoreUtils.h"
#include "core/HttpClient.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>

using namespace tv;
using namespace tv::core;
using namespace coretest;

namespace {

// The script of hostile-core: one file of directives per request number.
class Script
{
public:
    Script() { m_env.set("TV_HOSTILE_SCRIPT_DIR", m_dir.path().toUtf8()); }

    void request(int index, const QByteArray &directives)
    {
        QFile file(m_dir.filePath(QString::number(index)));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(directives);
    }

private:
    QTemporaryDir m_dir;
    SimEnv m_env;
};

CoreClientOptions hostileCore()
{
    CoreClientOptions options;
    options.corePath = QStringLiteral(TV_HOSTILE_CORE);
    return options;
}

// A client of the controller that answers every action with one value.
class CannedClient : public CoreClientBase
{
public:
    Json answer;

    QCoro::Task<std::optional<ActionResult>> invokeResult(ActionMethod method, Json, std::optional<qint64>,
                                                          std::function<void()> onSent) override
    {
        if (onSent)
            onSent();
        ActionResult result;
        result.method = method;
        result.data = answer;
        co_return result;
    }
    QCoro::Task<QString> startCore() override { co_return QString(); }
    QCoro::Task<bool> stopCore(bool) override { co_return true; }
    QCoro::Task<bool> destroy() override { co_return true; }
    bool isReady() const override { return true; }
};

// An HTTP stand-in that answers every request with one JSON body, or holds
// every request without an answer.
class JsonServer : public QObject
{
public:
    explicit JsonServer(QByteArray body = {}, bool answer = true)
        : m_body(std::move(body))
        , m_answer(answer)
    {
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection()) {
                ++connections;
                connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
                    if (!socket->readAll().contains("\r\n\r\n") || !m_answer)
                        return;
                    socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: "
                                  + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body);
                    socket->disconnectFromHost();
                });
                connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
            }
        });
    }

    QString url() const { return QStringLiteral("http://127.0.0.1:%1/reply").arg(m_server.serverPort()); }
    int connections = 0;

private:
    QTcpServer m_server;
    QByteArray m_body;
    bool m_answer;
};

QByteArray nested(int depth)
{
    return QByteArray(depth, '[') + QByteArray(depth, ']');
}

QByteArray manyKeys(int count)
{
    QByteArray out = "{";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += ',';
        out += "\"k" + QByteArray::number(i) + "\":0";
    }
    return out + '}';
}

} // namespace

class TestCoreHostile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void deepLinesAreRefusedWideOnesRead();
    void overlongLinesEndTheirRequest();
    void refusedProxiesAnswerIsShown();
    void longLineArrivesWhole();
    void longProxiesLineAndWhatFollows();
    void deadCoreEndsOpenRequests();
    void workerErrorsKeepTheirType_data();
    void workerErrorsKeepTheirType();
    void destroyedClientCancelsItsRequests();
    void jsonRepliesWithinLimits_data();
    void jsonRepliesWithinLimits();
};

void TestCoreHostile::deepLinesAreRefusedWideOnesRead()
{
    Script script;
    // 50,000 arrays deep (100 KB): refused, and its request ends at once with
    // the reason (a virtual clock: no time-out ends it). Then a proxies
    // answer of 100,000 entries and an object of 100,000 keys: a count a
    // line within the cap may hold is read.
    script.request(0,
                   "raw {\"method\":\"getConfig\",\"id\":\"@ID@\",\"data\":\nrepeat 50000 [\nrepeat 50000 ]\nraw }\nnewline\n");
    script.request(1, "raw {\"method\":\"getProxies\",\"id\":\"@ID@\",\"data\":{\"proxies\":{\nkeys 100000\nraw }}}\nnewline\n");
    script.request(2, "raw {\"method\":\"getConfig\",\"id\":\"@ID@\",\"data\":{\nkeys 100000\nraw }}\nnewline\n");
    VirtualClock clock;
    CoreClientOptions options = hostileCore();
    options.clock = &clock;
    CoreSimFixture f(options);
    QCOMPARE(await(f.client->startCore()), QString());

    const std::optional<ActionResult> deep = await(f.client->invokeResult(ActionMethod::getConfig, "path"));
    QVERIFY(deep);
    QCOMPARE(deep->code, ResultType::error);
    QCOMPARE(deep->method, ActionMethod::getConfig);
    QVERIFY(jsonAsMessage(deep->data).contains(QStringLiteral("nested deeper than 128 levels")));
    QVERIFY(f.logged(LogLevel::error, QStringLiteral("nested deeper than 128 levels")));
    const std::optional<ActionResult> proxies = await(f.client->invokeResult(ActionMethod::getProxies));
    QVERIFY(proxies && proxies->proxiesData);
    QCOMPARE(proxies->code, ResultType::success);
    QCOMPARE(proxies->proxiesData->proxies.size(), qsizetype(100000));
    const std::optional<Json> wide = await(f.client->invoke(ActionMethod::getConfig, "path"));
    QVERIFY(wide && wide->is_object());
    QCOMPARE(wide->size(), size_t(100000));

    // The link reads on.
    QCOMPARE(await(f.client->invoke(ActionMethod::getIsInit)), std::optional<Json>("ok"));
    QVERIFY(f.client->isReady());
}

void TestCoreHostile::overlongLinesEndTheirRequest()
{
    Script script;
    // Over the 1 MiB limit: the id before the data, the id after it, no id.
    script.request(0, "raw {\"method\":\"getProxies\",\"id\":\"@ID@\",\"data\":\"\nrepeat 2000000 a\nraw \"}\nnewline\n");
    script.request(1, "raw {\"method\":\"getProxies\",\"data\":\"\nrepeat 3000000 b\nraw \",\"id\":\"@ID@\"}\nnewline\n");
    script.request(2, "repeat 3000000 c\nnewline\nanswer\n");
    // The data's own entries carry ids before the answer's, which follows the data.
    script.request(3, "raw {\"method\":\"getProxies\",\"data\":{\"proxies\":{\"a\":{\"id\":\"entry-1\",\"pad\":\"\n"
                      "repeat 2000000 d\nraw \"}}},\"id\":\"@ID@\",\"code\":0}\nnewline\n");
    // No time-out can end a request in virtual time: only the link can.
    VirtualClock clock;
    CoreClientOptions options = hostileCore();
    options.clock = &clock;
    options.maxLineBytes = 1 << 20;
    CoreSimFixture f(options);
    QCOMPARE(await(f.client->startCore()), QString());

    // Each ends with an error answer that says why.
    for (int i = 0; i < 2; ++i) {
        const std::optional<ActionResult> answer = await(f.client->invokeResult(ActionMethod::getProxies));
        QVERIFY(answer);
        QCOMPARE(answer->code, ResultType::error);
        QCOMPARE(answer->method, ActionMethod::getProxies);
        QVERIFY(jsonAsMessage(answer->data).contains(QStringLiteral("longer than 1048576")));
    }
    QVERIFY(f.logged(LogLevel::error, QStringLiteral("longer than 1048576")));
    // Reading resumes at the next line end.
    QCOMPARE(await(f.client->invoke(ActionMethod::getIsInit)), std::optional<Json>("ok"));
    const std::optional<ActionResult> nested = await(f.client->invokeResult(ActionMethod::getProxies));
    QVERIFY(nested);
    QCOMPARE(nested->code, ResultType::error);
    QVERIFY(f.client->isReady());
}

// A proxies answer longer than the link takes: the groups refresh asks once,
// and the user is told why no group shows (not an empty page and ten tries).
void TestCoreHostile::refusedProxiesAnswerIsShown()
{
    Script script;
    script.request(0, "raw {\"method\":\"getProxies\",\"id\":\"@ID@\",\"data\":{\"proxies\":{\nkeys 200000\nraw }}}\nnewline\n");
    VirtualClock clock;
    CoreClientOptions options = hostileCore();
    options.clock = &clock;
    options.maxLineBytes = 1 << 20;
    CoreSimFixture f(options);
    QCOMPARE(await(f.client->startCore()), QString());
    state::ProviderContainer container;
    container.set(state::groupsProvider, QList<Group> { Group() });
    CoreController controller(*f.client);
    Debouncer debouncer(&clock);
    QStringList messages;
    CoreShellHooks hooks;
    hooks.showMessage = [&messages](const QString &text) { messages.append(text); };
    CoreActions actions(container, controller, debouncer, hooks, &clock);
    QCoro::Task<> refresh = actions.updateGroups();
    QTRY_COMPARE(messages.size(), 1);
    QTRY_VERIFY(refresh.isReady());
    QVERIFY2(messages[0].contains(QStringLiteral("longer than 1048576")), qPrintable(messages[0]));
    QVERIFY(container.read(state::groupsProvider).isEmpty());
    // Asked once: the next request is the script's second, answered by default.
    QCOMPARE(await(f.client->invoke(ActionMethod::getIsInit)), std::optional<Json>("ok"));
}

void TestCoreHostile::longLineArrivesWhole()
{
    // 16 MiB unless TV_LONG_LINE_BYTES asks for another size (for a timing).
    const qint64 size = qEnvironmentVariableIsSet("TV_LONG_LINE_BYTES") ? qEnvironmentVariable("TV_LONG_LINE_BYTES").toLongLong()
                                                                        : qint64(16) * 1024 * 1024;
    Script script;
    script.request(0,
                   "raw {\"method\":\"getProxies\",\"id\":\"@ID@\",\"data\":\"\nrepeat " + QByteArray::number(size)
                       + " x\nraw \"}\nnewline\n");
    CoreSimFixture f(hostileCore());
    QCOMPARE(await(f.client->startCore()), QString());
    QElapsedTimer timer;
    timer.start();
    const std::optional<Json> answer = await(f.client->invoke(ActionMethod::getProxies));
    qInfo("a line of %lld bytes answered in %lld ms", size + 50, timer.elapsed());
    QVERIFY(answer && answer->is_string());
    QCOMPARE(qint64(answer->get_ref<const std::string &>().size()), size);
}

// A proxies answer of megabytes ended by "\r\n", with an event behind it in
// the same write: the answer is read into records whose entries keep their
// text, and the event after it arrives whole.
void TestCoreHostile::longProxiesLineAndWhatFollows()
{
    Script script;
    script.request(0,
                   "raw {\"method\":\"getProxies\",\"id\":\"@ID@\",\"data\":{\"proxies\":{\"a\":{\"name\":\"a\","
                   "\"type\":\"Trojan\",\"pad\":\"\n"
                   "repeat 1500000 x\n"
                   "lines \"},\"G\":{\"name\":\"G\",\"type\":\"Selector\",\"all\":[\"a\"],\"now\":\"a\"}},\"all\":[\"G\",\"a\"]}}@CR@@LF@"
                   "{\"method\":\"message\",\"id\":\"\",\"data\":{\"type\":\"log\",\"data\":{\"Payload\":\"after the answer\"}}}@LF@\n");
    CoreSimFixture f(hostileCore());
    QCOMPARE(await(f.client->startCore()), QString());
    const std::optional<ActionResult> answer = await(f.client->invokeResult(ActionMethod::getProxies));
    QVERIFY(answer && answer->proxiesData);
    const ProxiesData &data = *answer->proxiesData;
    QCOMPARE(data.all, (QStringList { QStringLiteral("G"), QStringLiteral("a") }));
    const ProxyEntry node = data.proxies.value(QStringLiteral("a"));
    QVERIFY(!node.json());
    QCOMPARE(node.proxy().type, QStringLiteral("Trojan"));
    QCOMPARE(qsizetype(node.toJson()["pad"].get_ref<const std::string &>().size()), qsizetype(1500000));
    const QList<Group> groups = data.groups();
    QCOMPARE(groups.size(), 1);
    QCOMPARE(groups[0].all.size(), 1);
    QTRY_COMPARE(f.events.logs.size(), 1);
    QCOMPARE(f.events.logs[0].payload, QStringLiteral("after the answer"));
    QCOMPARE(await(f.client->invoke(ActionMethod::getIsInit)), std::optional<Json>("ok"));
}

void TestCoreHostile::deadCoreEndsOpenRequests()
{
    Script script;
    script.request(1, ""); // never answered
    script.request(2, "exit\n"); // the core dies
    VirtualClock clock;
    CoreClientOptions options = hostileCore();
    options.clock = &clock;
    CoreSimFixture f(options);
    QCOMPARE(await(f.client->startCore()), QString());
    QCOMPARE(await(f.client->invoke(ActionMethod::getIsInit)), std::optional<Json>("ok"));
    QVERIFY(f.client->isReady());

    QCoro::Task<std::optional<Json>> open = f.client->invoke(ActionMethod::getProxies);
    QCoro::Task<std::optional<Json>> last = f.client->invoke(ActionMethod::getIsInit);
    // Both end now, not after the 180 s time-out (which virtual time never reaches).
    QCOMPARE(await(std::move(open)), std::nullopt);
    QCOMPARE(await(std::move(last)), std::nullopt);
    QVERIFY(!f.client->isReady());
    QTRY_COMPARE(f.events.crashes, QStringList { QStringLiteral("socket done") });
}

void TestCoreHostile::workerErrorsKeepTheirType_data()
{
    QTest::addColumn<bool>("throwingComputer");
    QTest::addColumn<QString>("message");
    QTest::newRow("decoding a group") << false << QStringLiteral("name: required key is missing");
    QTest::newRow("a computer that throws") << true << QStringLiteral("proxies.x: bad group");
}

void TestCoreHostile::workerErrorsKeepTheirType()
{
    QFETCH(bool, throwingComputer);
    QFETCH(QString, message);
    CannedClient client;
    client.answer = Json { { "proxies", Json { { "G", Json { { "type", "Selector" }, { "all", Json::array() } } } } },
                           { "all", Json { "G" } } };
    CoreController controller(client);
    if (throwingComputer)
        controller.setGroupsComputer(
            [](const ComputeGroupsState &) -> QList<Group> { throw DecodeError("bad group", "proxies.x"); });
    try {
        await(controller.getProxies(ProxiesSortType::none, {}, QString(), {}));
        QFAIL("no error");
    } catch (const DecodeError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), message);
    }
}

void TestCoreHostile::destroyedClientCancelsItsRequests()
{
    JsonServer server({}, false); // takes requests and never answers
    auto *client = new HttpClient;
    bool unwound = false;
    // A caller further up, as host discovery or a page has one.
    auto caller = [](HttpClient *http, QString url, bool *done) -> QCoro::Task<HttpErrorKind> {
        HttpRequest request;
        request.url = url;
        try {
            co_await http->fetch(std::move(request));
        } catch (const HttpError &e) {
            *done = true;
            co_return e.kind();
        }
        co_return HttpErrorKind::unknown;
    };
    QCoro::Task<HttpErrorKind> task = caller(client, server.url(), &unwound);
    QTRY_COMPARE(server.connections, 1);
    delete client;
    // The chain resumes and unwinds; nothing is left waiting.
    QCOMPARE(await(std::move(task)), HttpErrorKind::cancel);
    QVERIFY(unwound);
}

void TestCoreHostile::jsonRepliesWithinLimits_data()
{
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("error"); // empty: decoded
    QTest::addColumn<bool>("onWorker");
    QTest::newRow("nested 30,000 deep") << QByteArray("{\"data\":null,\"message\":" + nested(30000) + '}')
                                        << QStringLiteral("nested deeper than 128 levels") << true;
    QTest::newRow("9 MB of [") << QByteArray(9 * 1024 * 1024, '[') << QStringLiteral("nested deeper than 128 levels") << true;
    QTest::newRow("100,000 keys") << manyKeys(100000) << QStringLiteral("more than 10000 keys") << true;
    QTest::newRow("10,000 keys, long") << manyKeys(10000) << QString() << true;
    QTest::newRow("short") << QByteArray("{\"b\":1,\"a\":2}") << QString() << false;
}

void TestCoreHostile::jsonRepliesWithinLimits()
{
    QFETCH(QByteArray, body);
    QFETCH(QString, error);
    QFETCH(bool, onWorker);
    JsonServer server(body);
    HttpClient client;
    HttpRequest request;
    request.url = server.url();
    const int before = backgroundJsonDecodeCount();
    try {
        const HttpReply reply = await(client.fetch(request));
        QVERIFY2(error.isEmpty(), "decoded a reply beyond the limits");
        QVERIFY(reply.body && reply.body->is_object());
        QVERIFY(jsonDeepEqual(*reply.body, parseJson(body)));
    } catch (const HttpError &e) {
        QVERIFY2(!error.isEmpty(), qPrintable(e.text()));
        QCOMPARE(e.kind(), HttpErrorKind::unknown);
        QCOMPARE(e.shownText(), QStringLiteral("The reply is not valid JSON"));
        QVERIFY2(e.error().contains(error), qPrintable(e.error()));
    }
    QCOMPARE(backgroundJsonDecodeCount(), before + (onWorker ? 1 : 0));
}

QTEST_GUILESS_MAIN(TestCoreHostile)
#include "tst_core_hostile.moc"
