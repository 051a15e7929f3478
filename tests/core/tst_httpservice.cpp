#include "CoreSimFixture.h"
#include "core/HttpService.h"
#include "l10n/AppLocalizations.h"

#include <QProcess>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QSslSocket>
#include <QTcpServer>
#include <QTcpSocket>

using namespace tv;
using namespace tv::core;
using namespace coretest;

namespace {

// A small HTTP/1.1 stand-in on 127.0.0.1: records each request head and
// answers by path. As a proxy it answers everything with "via proxy".
class HttpStandIn : public QObject
{
public:
    explicit HttpStandIn(bool proxy = false)
        : m_proxy(proxy)
    {
        // Port 0 lets the system pick a free port, which port() reads back. QVERIFY is usable here
        // because a constructor may hold a bare return.
        QVERIFY(m_server.listen(QHostAddress::LocalHost, 0));
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            // One newConnection signal can stand for several waiting connections, so the queue is
            // drained until it yields null.
            while (QTcpSocket *s = m_server.nextPendingConnection())
                serve(s);
        });
    }

    quint16 port() const { return m_server.serverPort(); }
    // In order of arrival. A plain HTTP request sent through a proxy carries the full address
    // here, a direct one only the path.
    QList<QByteArray> requestLines;
    QList<QByteArray> userAgents;

private:
    // The lambda shares ownership of the buffer, so partial reads add up across readyRead signals
    // and the buffer goes away with the connection. Only the head is looked at; a request body is
    // not expected.
    void serve(QTcpSocket *socket)
    {
        auto buffer = std::make_shared<QByteArray>();
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
            *buffer += socket->readAll();
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            // A head may arrive in pieces; nothing is recorded or answered until the blank line
            // that ends it is there.
            if (end < 0)
                return;
            // Splitting at '\n' leaves a '\r' at the end of the lines, which the trimmed() calls
            // below remove.
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QByteArray requestLine = lines.value(0).trimmed();
            requestLines.append(requestLine);
            for (const QByteArray &line : lines) {
                // Header names ignore case, so only the comparison uses the lower-case copy and
                // the value keeps its spelling. "user-agent:" is 11 characters long, hence
                // mid(11).
                if (line.toLower().startsWith("user-agent:"))
                    userAgents.append(line.mid(11).trimmed());
            }
            buffer->clear();
            // "GET /ok HTTP/1.1" gives "/ok". A line without a second word gives an empty target
            // and so a 404. Comparing with endsWith accepts a full address as well as a bare path.
            const QByteArray target = requestLine.split(' ').value(1);
            if (m_proxy)
                reply(socket, "200 OK", "via proxy");
            else if (target.endsWith("/ok"))
                reply(socket, "200 OK", "hello", "subscription-userinfo: upload=1\r\n");
            else if (target.endsWith("/unchanged"))
                reply(socket, "304 Not Modified", {});
            else
                reply(socket, "404 Not Found", "nothing here");
        });
        // Frees the socket once the peer is gone, and with it the readyRead connection and its
        // buffer, rather than keeping it until the server is destroyed.
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    }

    // The extra text must consist of whole header lines, each with its own "\r\n", because the
    // blank line that ends the head follows it directly.
    static void reply(QTcpSocket *socket, const QByteArray &status, const QByteArray &body, const QByteArray &extra = {})
    {
        socket->write("HTTP/1.1 " + status + "\r\nContent-Length: " + QByteArray::number(body.size())
                      + "\r\nConnection: close\r\n" + extra + "\r\n" + body);
        // Closes only after the pending bytes are written, so the reply is not cut off. It also
        // means each request comes in on a new connection.
        socket->disconnectFromHost();
    }

    QTcpServer m_server;
    bool m_proxy;
};

// Installs process-wide callbacks that read this object's fields, so a test can change port,
// started or globalUa between two requests. They capture this: the object must stay in place and
// outlive the requests, which is why tests declare it before the service.
struct Inputs
{
    int port = 7892;
    bool started = false;
    // No value means no override. A value of blanks only counts the same, as userAgentPerRequest
    // checks.
    std::optional<QString> globalUa;

    Inputs()
    {
        HttpProxyInputs in;
        in.mixedPort = [this] { return port; };
        in.isStarted = [this] { return started; };
        in.globalUa = [this] { return globalUa; };
        setHttpProxyInputs(in);
    }
    // The callbacks point into this object, so they are replaced before it goes away.
    ~Inputs() { setHttpProxyInputs({}); }
};

} // namespace

class TestHttpService : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void proxyChoice();
    void userAgentPerRequest();
    void errorMapping_data();
    void errorMapping();
    void certificatesAreVerified();

private:
    // Filled by the sink for the whole run, so a test that counts lines clears it first.
    QList<QString> m_logs;
};

void TestHttpService::initTestCase()
{
    // The version becomes part of the default User-Agent that userAgentPerRequest compares.
    QCoreApplication::setApplicationVersion(QStringLiteral("1.2.3"));
    // The error texts are compared in English, so the language must not depend on the machine.
    l10n::AppLocalizations::load(l10n::Locale { QStringLiteral("en"), std::nullopt, std::nullopt });
    AppLogger::instance().setSink([this](LogLevel, const QString &line) { m_logs.append(line); });
}

void TestHttpService::proxyChoice()
{
    Inputs in;
    HttpStandIn server;
    HttpStandIn proxy(true);
    in.port = proxy.port();
    HttpService service;
    const QString direct = QStringLiteral("http://127.0.0.1:%1/ok").arg(server.port());
    const QString byName = QStringLiteral("http://localhost:%1/ok").arg(server.port());

    // Stopped: everything goes direct, one log line per request.
    m_logs.clear();
    QCOMPARE(await(service.getText(QUrl(byName))), QStringLiteral("hello"));
    QCOMPARE(proxy.requestLines.size(), 0);
    QCOMPARE(m_logs.filter(QStringLiteral("proxy:false")).size(), 1);
    QCOMPARE(proxyForUrl(QUrl(QStringLiteral("https://example.invalid/x"))), QStringLiteral("DIRECT"));

    // Running: through "localhost:<mixed port>", except 127.0.0.1, which logs nothing.
    in.started = true;
    QCOMPARE(proxyForUrl(QUrl(QStringLiteral("https://example.invalid/x"))),
             QStringLiteral("PROXY localhost:%1").arg(proxy.port()));
    // Cleared so that the check for "find " lines below covers the direct request alone.
    m_logs.clear();
    QCOMPARE(await(service.getText(QUrl(direct))), QStringLiteral("hello"));
    QVERIFY(m_logs.filter(QStringLiteral("find ")).isEmpty());
    QCOMPARE(proxy.requestLines.size(), 0);
    QCOMPARE(await(service.getText(QUrl(byName))), QStringLiteral("via proxy"));
    // Names under .invalid never resolve, so only the proxy can have answered this one.
    QCOMPARE(await(service.getText(QUrl(QStringLiteral("http://example.invalid/sub")))), QStringLiteral("via proxy"));
    QCOMPARE(proxy.requestLines.size(), 2);
    QCOMPARE(proxy.requestLines.at(1), QByteArray("GET http://example.invalid/sub HTTP/1.1"));
    // The address itself never reaches the log.
    QVERIFY(m_logs.filter(QStringLiteral("example.invalid")).isEmpty());

    // Every HTTP client of the process follows the same choice once installed.
    installAppHttpOverrides();
    // A manager without a proxy of its own asks the application-wide factory, which is what this
    // plain Qt client shows.
    QNetworkAccessManager other;
    QNetworkReply *reply = other.get(QNetworkRequest(QUrl(QStringLiteral("http://example.invalid/other"))));
    QTRY_VERIFY(reply->isFinished());
    QCOMPARE(reply->readAll(), QByteArray("via proxy"));
    delete reply;
    // The factory applies to the whole process, so it is taken out again before the next test.
    QNetworkProxyFactory::setApplicationProxyFactory(nullptr);
}

void TestHttpService::userAgentPerRequest()
{
    Inputs in;
    HttpStandIn server;
    HttpService service;
    const QUrl url(QStringLiteral("http://127.0.0.1:%1/ok").arg(server.port()));
    const HttpReply first = await(service.getFileResponseForUrl(url));
    QCOMPARE(first.status, 200);
    QCOMPARE(first.raw, QByteArray("hello"));
    QCOMPARE(first.header("Subscription-Userinfo"), QByteArray("upload=1"));
    in.globalUa = QStringLiteral("  Custom/9  ");
    await(service.getText(url));
    // Blanks only: the third request goes back to the default instead of sending an empty header.
    in.globalUa = QStringLiteral("   ");
    await(service.getText(url));
    QCOMPARE(server.userAgents,
             (QList<QByteArray> { "Pelmora/v1.2.3 clash-verge Platform/macos", "Custom/9",
                                  "Pelmora/v1.2.3 clash-verge Platform/macos" }));
}

void TestHttpService::errorMapping_data()
{
    QTest::addColumn<QString>("path"); // "closed": a port nobody listens on; "gopher": a scheme no client speaks
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message"); // empty: the client's own text

    QTest::newRow("404 is a bad response") << QStringLiteral("/missing") << enumIndex(HttpErrorKind::badResponse)
                                           << QStringLiteral("Network exception, please check your connection and try again");
    // Only 200 to 299 is an answer; a 304 without a place to go would reach
    // profile validation as an empty or stale profile.
    QTest::newRow("304 without a location is a bad response")
        << QStringLiteral("/unchanged") << enumIndex(HttpErrorKind::badResponse)
        << QStringLiteral("Network exception, please check your connection and try again");
    QTest::newRow("unknown protocol is unknown")
        << QStringLiteral("gopher") << enumIndex(HttpErrorKind::unknown)
        << QStringLiteral("Unknown network error, please check your connection and try again");
    QTest::newRow("refused is passed on") << QStringLiteral("closed") << enumIndex(HttpErrorKind::connectionError) << QString();
}

void TestHttpService::errorMapping()
{
    QFETCH(QString, path);
    QFETCH(int, kind);
    QFETCH(QString, message);
    Inputs in;
    HttpStandIn server;
    HttpService service;
    QUrl url(QStringLiteral("http://127.0.0.1:%1%2").arg(server.port()).arg(path));
    if (path == u"gopher")
        url = QUrl(QStringLiteral("gopher://127.0.0.1:%1/x").arg(server.port()));
    // The probe obtains a free port and gives it up at the end of this block, after the address
    // has been built, so the later connection is refused.
    if (path == u"closed") {
        QTcpServer probe;
        probe.listen(QHostAddress::LocalHost, 0);
        url = QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(probe.serverPort()));
    }
    m_logs.clear();
    try {
        await(service.getFileResponseForUrl(url));
        QFAIL("the request succeeded");
    } catch (const HttpError &e) {
        QCOMPARE(enumIndex(e.kind()), kind);
        // Both generic texts contain "please check", so its absence shows that the client's own
        // text was passed on.
        if (!message.isEmpty())
            QCOMPARE(e.shownText(), message);
        else
            QVERIFY(!e.shownText().isEmpty() && !e.shownText().contains(QStringLiteral("please check")));
    }
    // One failed request leaves exactly one error line, whatever its kind.
    QCOMPARE(m_logs.filter(QStringLiteral("getFileResponseForUrl error ")).size(), 1);
}

// A server whose certificate nobody vouches for is refused, and the failure is
// passed on as it is (not turned into the generic texts).
void TestHttpService::certificatesAreVerified()
{
    QTemporaryDir dir;
    const QString key = dir.filePath(QStringLiteral("key.pem"));
    const QString cert = dir.filePath(QStringLiteral("cert.pem"));
    QProcess openssl;
    // Makes a self-signed certificate for one day. With -nodes the key is written without a
    // passphrase, so QSslKey can read it as it is.
    openssl.start(QStringLiteral("/usr/bin/openssl"),
                  { QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                    QStringLiteral("-nodes"), QStringLiteral("-keyout"), key, QStringLiteral("-out"), cert,
                    QStringLiteral("-days"), QStringLiteral("1"), QStringLiteral("-subj"), QStringLiteral("/CN=127.0.0.1") });
    // Covers a tool that is absent, too slow or failing. The test is then skipped, since nothing
    // can be said about the service.
    if (!openssl.waitForFinished(30000) || openssl.exitCode() != 0)
        QSKIP("openssl cannot make a test certificate here");
    QFile keyFile(key), certFile(cert);
    QVERIFY(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
    QSslConfiguration config = QSslConfiguration::defaultConfiguration();
    config.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    config.setLocalCertificate(QSslCertificate(certFile.readAll()));
    QSslServer server;
    server.setSslConfiguration(config);
    QVERIFY(server.listen(QHostAddress::LocalHost, 0));

    Inputs in;
    HttpService service;
    try {
        await(service.getFileResponseForUrl(QUrl(QStringLiteral("https://127.0.0.1:%1/ok").arg(server.serverPort()))));
        QFAIL("an unverified certificate was accepted");
    } catch (const HttpError &e) {
        // Unlike in errorMapping the kind must be the certificate one, so callers can tell it from
        // a refused connection.
        QCOMPARE(e.kind(), HttpErrorKind::badCertificate);
        QVERIFY(!e.shownText().contains(QStringLiteral("please check")));
    }
}

QTEST_GUILESS_MAIN(TestHttpService)
#include "tst_httpservice.moc"
