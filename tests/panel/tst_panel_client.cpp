// The panel client against the panel stand-in: the session round trip, where
// the token goes, retries, the size guard, the failure texts of the account
// operations and the request limit.

#include "PanelSimProcess.h"

#include "config/Preferences.h"
#include "config/SecretStore.h"
#include "state/Providers.h"
#include "panel/LoginChoices.h"
#include "panel/PanelApiClient.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>

#include <memory>

using namespace tv;
using namespace tv::panel;
using namespace tv::panel::test;

namespace {

// The account the tests log in with. Its values are also written out in the expected form body,
// the loginChoices rows and the old_password check, so a change here must be made there as well.
const QString email = QStringLiteral("user@tarnvale.test");
const QString password = QStringLiteral("secret123");

// A port on 127.0.0.1 that nothing listens on.
quint16 closedPort()
{
    // Listening on port 0 makes the system pick a free port. The number has to be read before
    // close(), because a server that is not listening reports port 0.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// A fault that answers with `status` and the JSON `body`.
QByteArray jsonFault(int status, const Json &body)
{
    // The body is dumped on its own first, so it travels as a string inside the fault:
    // {"message":"busy"} becomes "body":"{\"message\":\"busy\"}".
    return dumpJson(Json{{"status", status}, {"content_type", "application/json"}, {"body", body.dump()}});
}

// A fault that answers with `status` and the body text as it stands.
QByteArray rawJsonFault(int status, const std::string &body)
{
    // The body is not parsed here, and inside the fault it is only a string. That lets a row carry
    // a reply nested far too deep while the fault itself stays flat and can still be read with
    // parseJson().
    return dumpJson(Json{{"status", status}, {"content_type", "application/json"}, {"body", body}});
}

// Builds a JSON object with `count` distinct keys: 2 gives {"key0":"value","key1":"value"}, and 0
// gives {}. The comma is put in front of each entry but the first, so none trails at the end.
std::string manyKeys(int count)
{
    std::string out = "{";
    for (int i = 0; i < count; ++i)
        out += (i > 0 ? ",\"key" : "\"key") + std::to_string(i) + "\":\"value\"";
    return out + '}';
}

// Keeps the event loop turning for at least `ms` milliseconds. A plain sleep would not do: the
// timers, replies and coroutines under test run on this same thread and would stand still.
void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

} // namespace

// One simulated panel process serves the whole class, while the client, the stores and the
// directory are built anew for each test. A test that changes an account the others use must
// therefore put it back, and recorded requests and faults have to be cleared between tests.
class TestPanelClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<PanelSimProcess> sim;
    // Holds a raw pointer to `prefs`, so it has to go first: cleanup() resets it before the next
    // init() replaces the preferences.
    std::unique_ptr<PanelApiClient> client;
    // Kept here besides being handed to `prefs`, so that a test can look at the stored secrets
    // directly and can make writes to them fail.
    std::shared_ptr<config::MemorySecretStore> secrets;
    std::unique_ptr<config::Preferences> prefs;
    // A new directory for each test gives each one its own preferences file; replacing the old
    // object also removes the old directory.
    std::unique_ptr<QTemporaryDir> dir;

    QString api() const { return sim->base() + QStringLiteral("/api/v1"); }

    // Setting the base is not enough for a client that already exists; applyBaseUrl() makes it
    // take the new value. The base lives outside the client, which is why cleanup() has to unset
    // it.
    void useBase(const QString &base)
    {
        setApiBaseUrl(base);
        client->applyBaseUrl();
    }

    // Logs in and then forgets the recorded requests, so that counts and at(0) in the calling test
    // refer only to what it sends itself. Faults meant for later calls are set after this.
    void login()
    {
        run(client->login(email, password));
        QVERIFY(client->getToken());
        sim->clearRequests();
    }

private Q_SLOTS:
    // Runs once before all tests. The figures, texts and accounts the tests expect come from this
    // seed file or from the simulator's own answers.
    void initTestCase()
    {
        sim = std::make_unique<PanelSimProcess>(QStringLiteral(TV_TEST_DATA_DIR "/sim-seed.json"));
        QVERIFY(sim->started());
    }

    void init()
    {
        // The simulator outlives each test, so a fault left without a "times" count, or old
        // request records, would otherwise leak into the next one.
        sim->clearFaults();
        sim->clearRequests();
        dir = std::make_unique<QTemporaryDir>();
        secrets = std::make_shared<config::MemorySecretStore>();
        const QString file = dir->filePath(QStringLiteral("preferences.json"));
        // The file name is captured by value, so the opener does not depend on a local of this
        // function when it is called.
        prefs = std::make_unique<config::Preferences>([file] { return config::Preferences::openFile(file); }, secrets);
        client = std::make_unique<PanelApiClient>();
        client->setPreferences(prefs.get());
        // Keeps the retry tests short: pauses of 1, 2 and 3 units come to 50 + 100 + 150 = 300 ms
        // for a call that keeps failing.
        client->retryPauseUnit = std::chrono::milliseconds(50);
        useBase(api());
    }

    // Also runs after a failed test. The client goes before the base is unset, so no living client
    // is left behind when the shared value changes.
    void cleanup()
    {
        client.reset();
        setApiBaseUrl(std::nullopt);
    }

    void loginLogoutRoundTrip()
    {
        // Set to something other than the symbol expected after logout, so that the last check on
        // it proves a reset and not just an untouched default.
        state::setCurrencySymbol(QStringLiteral("$"));
        // Blanks around both values are typed on purpose. The request body checked below holds
        // neither, which shows that login() trims before it sends.
        const Json data = run(client->login(QStringLiteral("  ") + email, password + QStringLiteral(" ")));
        const QString token = fromStd(data.at("auth_data").get<std::string>());
        QVERIFY(!token.isEmpty());
        QCOMPARE(client->getToken(), token);
        QCOMPARE(secrets->items().value(QStringLiteral("auth_token")), token);

        const Json sent = sim->requestsTo(QStringLiteral("/api/v1/passport/auth/login")).at(0);
        QCOMPARE(fromStd(sent.at("body").get<std::string>()), QStringLiteral("email=user%40tarnvale.test&password=secret123"));
        QCOMPARE(fromStd(sent.at("headers").at("content-type").get<std::string>()),
                 QStringLiteral("application/x-www-form-urlencoded"));
        // Only the end is compared, since the part before it may differ from one system to
        // another.
        QVERIFY(fromStd(sent.at("headers").at("user-agent").get<std::string>()).endsWith(QLatin1String(") Marlwind")));

        const UserInfoResponse info = run(client->getUserInfo());
        QCOMPARE(info.data.email, email);
        QCOMPARE(info.data.balance, 1234);

        // A new client (a new start) restores the stored token.
        PanelApiClient restarted;
        // Shares the preferences, and through them the secret store, with the first client but has
        // never logged in. Its token can come only from restoreToken().
        restarted.setPreferences(prefs.get());
        run(restarted.restoreToken());
        QCOMPARE(restarted.getToken(), token);

        // Gives logout something to clear. Of these four, only hasLoggedInBefore must survive it,
        // as the checks below show.
        run(prefs->setString(QStringLiteral("email"), email));
        run(prefs->setString(QStringLiteral("password"), password));
        run(prefs->setBool(QStringLiteral("rememberAccount"), true));
        run(prefs->setBool(QStringLiteral("hasLoggedInBefore"), true));
        QVERIFY(run(client->logout()));
        QVERIFY(!client->getToken());
        // value() yields an empty string for a missing key too, so this holds whether the item was
        // removed or overwritten with an empty one.
        QCOMPARE(secrets->items().value(QStringLiteral("auth_token")), QString());
        QCOMPARE(secrets->items().value(QStringLiteral("password")), QString());
        QCOMPARE(run(prefs->getString(QStringLiteral("email"))), QString());
        QCOMPARE(run(prefs->getBool(QStringLiteral("autoLogin"))), false);
        QCOMPARE(run(prefs->getBool(QStringLiteral("rememberAccount"))), false);
        QCOMPARE(run(prefs->getBool(QStringLiteral("hasLoggedInBefore"))), true);
        QCOMPARE(state::currencySymbol(), QStringLiteral("¥"));

        // From here on there is no token. The calls must fail on the client's side, which the
        // count of 0 requests at the end confirms; getStat() reports this with an empty result
        // instead of an error.
        sim->clearRequests();
        QCOMPARE(failureOf(client->getUserInfo()),
                 QStringLiteral("Failed to get user info: Not logged in, unable to get user info"));
        QCOMPARE(failureOf(client->getTrafficLog()), QStringLiteral("Not logged in, unable to get traffic log"));
        QVERIFY(!run(client->getStat()));
        QCOMPARE(int(sim->requests().size()), 0);
    }

    // Either choice alone is enough for the e-mail and password to be kept; with neither, both
    // must end up empty. The two flags themselves are stored independently of each other.
    void loginChoices_data()
    {
        QTest::addColumn<bool>("autoLogin");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<QString>("storedEmail");
        QTest::addColumn<QString>("storedPassword");
        QTest::newRow("auto login") << true << false << " user@tarnvale.test" << "secret123 ";
        QTest::newRow("remember me") << false << true << " user@tarnvale.test" << "secret123 ";
        QTest::newRow("neither") << false << false << "" << "";
    }
    void loginChoices()
    {
        QFETCH(bool, autoLogin);
        QFETCH(bool, remember);
        QFETCH(QString, storedEmail);
        QFETCH(QString, storedPassword);
        // An older password is already stored, so the "neither" row shows that saving clears it
        // and does not merely skip the write.
        run(prefs->setString(QStringLiteral("password"), QStringLiteral("old")));
        // Stored as typed, blanks included.
        run(saveLoginChoices(*prefs, QStringLiteral(" user@tarnvale.test"), QStringLiteral("secret123 "), autoLogin, remember));
        QCOMPARE(run(prefs->getBool(QStringLiteral("hasLoggedInBefore"))), true);
        QCOMPARE(run(prefs->getString(QStringLiteral("email"))).value_or(QStringLiteral("<none>")), storedEmail);
        QCOMPARE(secrets->items().value(QStringLiteral("password")), storedPassword);
        QCOMPARE(run(prefs->getBool(QStringLiteral("autoLogin"))), autoLogin);
        QCOMPARE(run(prefs->getBool(QStringLiteral("rememberAccount"))), remember);
    }

    // A failing secret store must not stop the rest of the cleanup: logout() reports false, yet
    // the token in memory and the values kept outside the secret store are gone.
    void logoutClearsEverythingWhenOneWriteFails()
    {
        login();
        run(prefs->setString(QStringLiteral("email"), email));
        run(prefs->setBool(QStringLiteral("autoLogin"), true));
        // Has to come after login(), which itself writes the token to this store.
        secrets->setAvailable(false); // the token and password items cannot be written
        QVERIFY(!run(client->logout()));
        QVERIFY(!client->getToken());
        QCOMPARE(run(prefs->getString(QStringLiteral("email"))), QString());
        QCOMPARE(run(prefs->getBool(QStringLiteral("autoLogin"))), false);
    }

    // The `requests` column counts what reached the login address. 0 means that the input was
    // refused before anything was sent; 1 for the faulty replies also shows that an error status
    // is not tried again.
    void loginFailures_data()
    {
        QTest::addColumn<QString>("mail");
        QTest::addColumn<QString>("pass");
        QTest::addColumn<QByteArray>("fault"); // JSON, or empty
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("requests");
        QTest::newRow("wrong password") << email << QStringLiteral("wrongpass") << QByteArray() << "邮箱或密码错误" << 1;
        // Seven characters as typed but five once trimmed, so the minimum of 6 is applied to the
        // trimmed password.
        QTest::newRow("five characters with blanks") << email << QStringLiteral(" 12345 ") << QByteArray()
                                                     << "Password length cannot be less than 6 characters" << 0;
        QTest::newRow("no e-mail") << QStringLiteral("  ") << password << QByteArray() << "Please input email address" << 0;
        QTest::newRow("no password") << email << QStringLiteral(" ") << QByteArray() << "Please input password" << 0;
        QTest::newRow("an error page") << email << password
                                       << QByteArray(R"({"status": 502, "body": "<html>bad gateway</html>"})")
                                       << "Login failed, server returned format error（502）" << 1;
        QTest::newRow("no body") << email << password << QByteArray(R"({"status": 200, "body": ""})")
                                 << "Login failed, server returned empty data" << 1;
        // The message " nope " is shown trimmed and without a "Login failed" prefix. An empty
        // auth_data counts as a failed login even with status 200.
        QTest::newRow("empty auth_data with a message")
            << email << password
            << jsonFault(200, Json{{"data", Json{{"auth_data", ""}}}, {"message", " nope "}})
            << "nope" << 1;
        QTest::newRow("message and null data, status 500")
            << email << password
            << jsonFault(500, Json{{"message", "busy"}, {"data", nullptr}})
            << "busy" << 1;
        QTest::newRow("data without auth_data and no message")
            << email << password
            << jsonFault(200, Json{{"data", Json::object()}})
            << "Login failed, please retry" << 1;
    }
    void loginFailures()
    {
        QFETCH(QString, mail);
        QFETCH(QString, pass);
        QFETCH(QByteArray, fault);
        QFETCH(QString, text);
        QFETCH(int, requests);
        // Rows without a fault get the simulator's regular answer. The path is added here because
        // it is the same for all rows.
        if (!fault.isEmpty()) {
            Json f = parseJson(fault);
            f["path"] = "/api/v1/passport/auth/login";
            sim->fault(f);
        }
        QCOMPARE(failureOf(client->login(mail, pass)), text);
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/passport/auth/login")), requests);
        // No failure may leave a token behind, whether the input was refused locally or the reply
        // was unusable.
        QVERIFY(!client->getToken());
    }

    void tokenGoesOnlyToTheApiBase()
    {
        login();
        // A second simulator on a port of its own serves as the foreign server. It records its
        // requests separately, so both ends of a redirect can be checked.
        PanelSimProcess other;
        QVERIFY(other.started());
        auto authorizationOf = [](const Json &request) {
            const Json &h = request.at("headers");
            return h.contains("authorization") ? fromStd(h.at("authorization").get<std::string>()) : QStringLiteral("<none>");
        };

        run(client->getUserInfo());
        // The header carries the bare token, with no scheme word in front of it.
        QCOMPARE(authorizationOf(sim->requestsTo(QStringLiteral("/api/v1/user/info")).at(0)), *client->getToken());

        HttpRequest elsewhere;
        elsewhere.url = other.base() + QStringLiteral("/api/v1/guest/comm/config");
        run(client->send(elsewhere));
        QCOMPARE(authorizationOf(other.requestsTo(QStringLiteral("/api/v1/guest/comm/config")).at(0)), QStringLiteral("<none>"));

        // Same host and port as the panel, but the path lies outside /api/v1. Matching the server
        // alone is therefore not enough for a request to get the token.
        HttpRequest outsideBasePath;
        outsideBasePath.url = sim->base() + QStringLiteral("/fast/guest/comm/config");
        run(client->send(outsideBasePath));
        QCOMPARE(authorizationOf(sim->requestsTo(QStringLiteral("/fast/guest/comm/config")).at(0)), QStringLiteral("<none>"));

        // A redirect away from the panel does not take the token along.
        sim->fault(Json{{"path", "/api/v1/user/getStat"},
                        {"status", 302},
                        {"body", ""},
                        {"location", toStd(other.base() + QStringLiteral("/api/v1/user/getStat"))}});
        // The result does not matter here. The redirect is followed, so each server has one
        // request on record: the first with the token, the second without.
        run(client->getStat());
        QCOMPARE(authorizationOf(sim->requestsTo(QStringLiteral("/api/v1/user/getStat")).at(0)), *client->getToken());
        QCOMPARE(authorizationOf(other.requestsTo(QStringLiteral("/api/v1/user/getStat")).at(0)), QStringLiteral("<none>"));
    }

    // The rule behind these cases: a GET may be repeated since it changes nothing, while a POST
    // that may have reached the panel could take effect twice.
    void onlyUnsentRequestsAreRepeated()
    {
        login();
        const QString info = QStringLiteral("/api/v1/user/info");
        const QString change = QStringLiteral("/api/v1/user/changePassword");

        // The connection drops after the request arrived: a GET is sent again...
        sim->fault(Json{{"path", toStd(info)}, {"drop", true}, {"times", 2}});
        QCOMPARE(run(client->getUserInfo()).data.email, email);
        // Two dropped attempts and the third that is answered.
        QCOMPARE(sim->countOf(info), 3);

        // ...a POST is not.
        sim->fault(Json{{"path", toStd(change)}, {"drop", true}});
        QVERIFY(failureOf(client->changePassword(password, QStringLiteral("newsecret1"))).startsWith(
            QLatin1String("Failed to change password: ")));
        QCOMPARE(sim->countOf(change), 1);
        // The drop on the POST has no "times" count and would stay in force, so it is removed
        // before the timeout case uses the same path.
        sim->clearFaults();

        // A reply that does not come in time: the GET is repeated, the POST is not.
        client->http().timeouts.receive = std::chrono::milliseconds(300);
        sim->clearRequests();
        // The reply is held back for 1000 ms against a receive limit of 300 ms. The first attempt
        // times out, the fault is then used up and the second attempt succeeds, which makes 2
        // requests.
        sim->fault(Json{{"path", toStd(info)}, {"delay_ms", 1000}, {"times", 1}});
        QCOMPARE(run(client->getUserInfo()).data.email, email);
        QCOMPARE(sim->countOf(info), 2);
        sim->fault(Json{{"path", toStd(change)}, {"delay_ms", 1000}});
        QCOMPARE(failureOf(client->changePassword(password, QStringLiteral("newsecret1"))),
                 QStringLiteral("Failed to change password: Receiving the reply took longer than 0.3 s"));
        // Waits past the 1000 ms delay and far past the first retry pause of 50 ms, so a wrongly
        // repeated POST would be on record by now.
        spin(1200);
        QCOMPARE(sim->countOf(change), 1);
        // The timed-out change did not take effect in the simulator, so the tests that follow can
        // still log in with the old password.
        QCOMPARE(fromStd(sim->state().at("users").at(0).at("password").get<std::string>()), password);

        // Kept failing: four attempts, 1, 2 and 3 units apart, then the retries text.
        sim->clearFaults();
        sim->clearRequests();
        sim->fault(Json{{"path", toStd(info)}, {"drop", true}});
        QCOMPARE(failureOf(client->getUserInfo()), QStringLiteral("Failed to get user info: Network request failed"));
        // (The network layer itself may repeat a GET once when a kept-open
        // connection breaks; a POST it cannot repeat, see above.)
        QVERIFY(sim->countOf(info) >= 4 && sim->countOf(info) <= 5);
        const Json attempts = sim->requestsTo(info);
        // The pauses add up to 50 + 100 + 150 = 300 ms; the bound of 280 leaves room for timers
        // that fire slightly early.
        QVERIFY(attempts.back().at("time_ms").get<qint64>() - attempts.front().at("time_ms").get<qint64>() >= 280);

        // A retry that meets an error status stops the series at once.
        sim->clearFaults();
        sim->clearRequests();
        // Two faults on one path: the drop is used up by the first attempt, then the status 500
        // answers the second. The expected count is therefore 2 and not 4.
        sim->fault(Json{{"path", toStd(info)}, {"drop", true}, {"times", 1}});
        sim->fault(Json{{"path", toStd(info)}, {"status", 500}, {"body", ""}});
        QCOMPARE(failureOf(client->getUserInfo()), QStringLiteral("Failed to get user info: Network request failed"));
        QCOMPARE(sim->countOf(info), 2);
    }

    void destroyedClientEndsItsRequests_data()
    {
        QTest::addColumn<bool>("duringPause");
        QTest::newRow("request in flight") << false;
        QTest::newRow("retry pause") << true;
    }
    // Destroying the client must end a login that is still running, both while its request is open
    // and while it waits to try again. The task outlives the client here and has to finish with an
    // error of its own.
    void destroyedClientEndsItsRequests()
    {
        QFETCH(bool, duringPause);
        // A refused connection, then a pause of an hour before the next try:
        // only the client's end can cut it short.
        useBase(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(closedPort()));
        client->retryPauseUnit = std::chrono::hours(1);
        // The task starts right away and runs to its first wait, so the request is already under
        // way when the client is destroyed without a spin in between.
        QCoro::Task<Json> task = client->login(email, password);
        // Gives the refused connection time to come back, which moves the login into its hour-long
        // pause.
        if (duringPause)
            spin(300);
        client.reset();
        // Ends with a cancel error, not after the pause.
        QCOMPARE(failureOf(std::move(task)), QStringLiteral("Login failed: The request was cancelled"));
    }

    // A refused connection means the panel never saw the request, so repeating it is harmless even
    // for a POST, unlike the dropped connection tested above. No server is there to count
    // attempts, so the elapsed time has to prove them.
    void refusedConnectionsAreRetriedForEveryMethod()
    {
        useBase(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(closedPort()));
        client->retryPauseUnit = std::chrono::milliseconds(100);
        QElapsedTimer t;
        t.start();
        QCOMPARE(failureOf(client->login(email, password)), QStringLiteral("Login failed: Network request failed"));
        // Pauses of 100, 200 and 300 ms (timers may fire a little early): the
        // POST was tried four times.
        QVERIFY2(t.elapsed() >= 560, qPrintable(QString::number(t.elapsed())));
    }

    // The limit itself is still allowed; one character more is refused. The third row, 400 MiB, is
    // there to show that an oversized body is not read to its end.
    void sizeGuard_data()
    {
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("passes");
        QTest::newRow("exactly the limit") << PanelApiClient::maxReplyCharacters << true;
        QTest::newRow("one character more") << PanelApiClient::maxReplyCharacters + 1 << false;
        QTest::newRow("far too large") << qint64(400) * 1024 * 1024 << false;
    }
    void sizeGuard()
    {
        QFETCH(qint64, size);
        QFETCH(bool, passes);
        sim->fault(Json{{"path", "/api/v1/guest/comm/config"}, {"oversize", size}});
        HttpRequest request;
        // A relative address is appended to the API base, so this reaches the
        // /api/v1/guest/comm/config path that the fault names.
        request.url = QStringLiteral("/guest/comm/config");
        // Caught here instead of through failureOf(), because the kind and the bare error text are
        // checked as well. The QVERIFY in each branch makes the wrong outcome fail: a reply that
        // should be refused, or an error that should not occur.
        try {
            const HttpReply reply = run(client->send(request));
            QVERIFY(passes);
            QCOMPARE(reply.raw.size(), size);
        } catch (const HttpError &e) {
            QVERIFY2(!passes, qPrintable(e.text()));
            QCOMPARE(e.kind(), HttpErrorKind::unknown);
            QCOMPARE(e.error(), QStringLiteral("Response data too large, may cause memory overflow"));
        }
        if (size > 100 * 1024 * 1024) {
            // Reading stopped soon after the limit: most of the body was never sent.
            spin(300);
            // Of the 400 MiB on offer, less than 100 MiB may have left the simulator. The bound is
            // loose because data can already be on its way when reading stops.
            const qint64 sent = sim->requestsTo(QStringLiteral("/api/v1/guest/comm/config")).at(0).value("bytes_sent", qint64(0));
            QVERIFY2(sent < 100 * 1024 * 1024, qPrintable(QString::number(sent)));
        }
    }

    // Shows when the "Failed to get user info: " prefix is added: a message that comes with an
    // error status stands alone, while the other failures here get the prefix.
    void userInfoTexts_data()
    {
        QTest::addColumn<QByteArray>("fault");
        QTest::addColumn<QString>("text");
        QTest::newRow("status 500 with a message: the message alone")
            << jsonFault(500, Json{{"message", "服务器繁忙"}})
            << "服务器繁忙";
        QTest::newRow("status 200 with a message and null data")
            << jsonFault(200, Json{{"message", "m"}, {"data", nullptr}})
            << "Failed to get user info: m";
        // The words appear twice because the prefix is put in front of an inner text that begins
        // the same way.
        QTest::newRow("status 204 without body")
            << QByteArray(R"({"status": 204, "body": ""})")
            << "Failed to get user info: Failed to get user info, server returned abnormal data";
        // The text names the place in the reply where the shape is wrong, here `data`, which holds
        // an array instead of an object.
        QTest::newRow("data of the wrong shape")
            << jsonFault(200, Json{{"data", Json::array({1})}})
            << "Failed to get user info: data: expected object, got array";
        QTest::newRow("an error page") << QByteArray(R"({"status": 502, "body": "<html>bad gateway</html>"})")
                                       << "Failed to get user info: Network request failed";
        // Beyond the JSON limits: refused while parsing, off the GUI thread.
        QTest::newRow("a message nested 30,000 deep")
            << rawJsonFault(200, "{\"data\":null,\"message\":" + std::string(30000, '[') + std::string(30000, ']') + "}")
            << "Failed to get user info: The reply is not valid JSON";
        // Like the nested row, this is well-formed JSON that is refused all the same, and the user
        // sees the same text as for broken JSON.
        QTest::newRow("100,000 keys (1.8 MB)")
            << rawJsonFault(200, "{\"data\":" + manyKeys(100000) + "}")
            << "Failed to get user info: The reply is not valid JSON";
    }
    void userInfoTexts()
    {
        QFETCH(QByteArray, fault);
        QFETCH(QString, text);
        // Comes before the fault is set. Without a token getUserInfo() fails before it sends
        // anything, and the fault would never be met.
        login();
        Json f = parseJson(fault);
        f["path"] = "/api/v1/user/info";
        sim->fault(f);
        QCOMPARE(failureOf(client->getUserInfo()), text);
    }

    void accountData()
    {
        login();
        const SubscribeResponse sub = run(client->getSubscribe());
        QCOMPARE(sub.data.plan.id, 1);
        QCOMPARE(sub.data.plan.name, QStringLiteral("Gold"));
        QCOMPARE(sub.data.d, 200);
        QCOMPARE(sub.data.resetDay, 12);
        // The address holds the port the simulator runs on, so it is compared with base() and not
        // with a fixed text.
        QVERIFY(sub.data.subscribeUrl->startsWith(sim->base() + QStringLiteral("/sub/")));
        QVERIFY(planValidityOf(sub.data).valid);

        // The subscription download carries the figures and the name.
        HttpRequest download;
        download.url = *sub.data.subscribeUrl;
        download.replyAs = ReplyAs::text;
        // The subscription address is a full one outside the API path and is fetched through the
        // network layer directly, not through send().
        const HttpReply profile = run(client->http().fetch(download));
        QCOMPARE(profile.header("subscription-userinfo"),
                 QByteArray("upload=100; download=200; total=107374182400; expire=4102444800"));
        QCOMPARE(profile.header("content-disposition"), QByteArray("attachment; filename*=UTF-8''Tarnvale"));
        QCOMPARE(profile.header("profile-update-interval"), QByteArray("24"));
        QVERIFY(profile.raw.startsWith("proxies:"));

        // Two fetches at the same time share one request.
        sim->clearRequests();
        sim->fault(Json{{"path", "/api/v1/user/getSubscribe"}, {"delay_ms", 300}, {"times", 1}});
        // Both calls are made before the event loop runs again, and the 300 ms delay keeps the
        // first request open, so the second call finds it still in progress and joins it.
        QCoro::Task<SubscribeResponse> first = client->getSubscribeShared();
        QCoro::Task<SubscribeResponse> second = client->getSubscribeShared();
        QCOMPARE(run(std::move(first)), run(std::move(second)));
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/getSubscribe")), 1);
        // A later fetch makes a new request.
        run(client->getSubscribeShared());
        // Sharing ends with the request: a finished result is not kept for later callers.
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/getSubscribe")), 2);

        QCOMPARE(run(client->getStat()), (QList<qint64>{3, 1, 0}));
        // Two numbers where three are expected. getStat() answers this, and the status 500 below,
        // with an empty result instead of an error.
        sim->fault(Json{{"path", "/api/v1/user/getStat"}, {"status", 200}, {"content_type", "application/json"},
                        {"body", R"({"data":[3,1]})"}, {"times", 1}});
        QVERIFY(!run(client->getStat()));
        sim->fault(Json{{"path", "/api/v1/user/getStat"}, {"status", 500}, {"body", ""}, {"times", 1}});
        QVERIFY(!run(client->getStat()));

        const QList<TrafficLog> logs = run(client->getTrafficLog());
        QCOMPARE(logs.size(), 2);
        QCOMPARE(logs.at(0).u, 10);
        // The rate stays text, so "1.50" keeps its last zero; a rate sent as a number is refused
        // further down.
        QCOMPARE(logs.at(0).serverRate, QStringLiteral("1.50"));
        QCOMPARE(logs.at(1).serverRate, QStringLiteral("1.0"));
        sim->fault(Json{{"path", "/api/v1/user/stat/getTrafficLog"}, {"status", 200}, {"content_type", "application/json"},
                        {"body", R"({"data":[{"server_rate":1}]})"}, {"times", 1}});
        // The position starts at the list itself: [0] is the first entry of `data`.
        QCOMPARE(failureOf(client->getTrafficLog()),
                 QStringLiteral("Failed to get traffic log: [0].server_rate: expected string, got number"));
        sim->fault(Json{{"path", "/api/v1/user/stat/getTrafficLog"}, {"status", 200}, {"content_type", "application/json"},
                        {"body", R"({"data":null})"}, {"times", 1}});
        QCOMPARE(failureOf(client->getTrafficLog()), QStringLiteral("Failed to get traffic log: Failed to get traffic log"));
    }

    void passwordAndRegistration()
    {
        login();
        QCOMPARE(failureOf(client->changePassword(QStringLiteral("wrongold1"), QStringLiteral("newsecret1"))),
                 QStringLiteral("Failed to change password: 旧密码有误"));
        QVERIFY(run(client->changePassword(password, QStringLiteral("newsecret1"))));
        // Index 1, because the refused attempt with the wrong old password is on record as index
        // 0.
        const Json sent = sim->requestsTo(QStringLiteral("/api/v1/user/changePassword")).at(1);
        // This body is JSON, unlike the form fields of the login. Comparing parsed values keeps
        // the order of the keys out of the check.
        QVERIFY(parseJson(sent.at("body").get<std::string>()) == (Json{{"old_password", "secret123"}, {"new_password", "newsecret1"}}));
        // Puts the old password back. The simulator keeps its accounts for the whole run, and
        // login() in the other tests relies on this one.
        QVERIFY(run(client->changePassword(QStringLiteral("newsecret1"), password)));

        const Json guest = run(client->fetchGuestConfig());
        QVERIFY(guest.at("email_whitelist_suffix") == (Json::array({"@tarnvale.test", "@mail.test"})));
        QVERIFY(guest.at("is_email_verify") == Json(1));

        run(client->sendEmailCode(QStringLiteral("new@tarnvale.test")));
        // The unused recaptcha_data field is still sent, with an empty value.
        QCOMPARE(fromStd(sim->requestsTo(QStringLiteral("/api/v1/passport/comm/sendEmailVerify")).at(0).at("body").get<std::string>()),
                 QStringLiteral("email=new%40tarnvale.test&recaptcha_data="));
        sim->fault(Json{{"path", "/api/v1/passport/comm/sendEmailVerify"}, {"status", 500}, {"body", ""}, {"times", 1}});
        QCOMPARE(failureOf(client->sendEmailCode(QStringLiteral("new@tarnvale.test"))),
                 QStringLiteral("Failed to send email code: 服务器错误 (500)"));

        // The simulator refuses the code 000000 and accepts 246810. The failed attempt comes
        // first, so the successful registration is request 1 below.
        QCOMPARE(failureOf(client->register_(QStringLiteral("new@tarnvale.test"), QStringLiteral("password1"), QString(),
                                             QStringLiteral("000000"))),
                 QStringLiteral("Registration failed: 邮箱验证码有误"));
        run(client->register_(QStringLiteral("new@tarnvale.test"), QStringLiteral("password1"), QString(), QStringLiteral("246810")));
        QCOMPARE(fromStd(sim->requestsTo(QStringLiteral("/api/v1/passport/auth/register")).at(1).at("body").get<std::string>()),
                 QStringLiteral("email=new%40tarnvale.test&password=password1&invite_code=&email_code=246810"));
        // The same call as the one that just succeeded; it fails now because the account exists.
        // That account is also the one whose password is reset next, so the order of these steps
        // matters.
        QCOMPARE(failureOf(client->register_(QStringLiteral("new@tarnvale.test"), QStringLiteral("password1"), QString(),
                                             QStringLiteral("246810"))),
                 QStringLiteral("Registration failed: 邮箱已在系统中存在"));

        QCOMPARE(failureOf(client->resetPassword(QStringLiteral("new@tarnvale.test"), QStringLiteral("1"), QStringLiteral("x"))),
                 QStringLiteral("Failed to reset password: 邮箱验证码有误"));
        run(client->resetPassword(QStringLiteral("new@tarnvale.test"), QStringLiteral("246810"), QStringLiteral("password2")));
        QCOMPARE(fromStd(sim->requestsTo(QStringLiteral("/api/v1/passport/auth/forget")).at(1).at("body").get<std::string>()),
                 QStringLiteral("email=new%40tarnvale.test&password=password2&email_code=246810"));
    }

    // At most 10 requests run at once and the rest wait for a free slot. Twelve calls must
    // therefore show as 10 running and 2 waiting, and all of them must still reach the server in
    // the end.
    void requestLimit()
    {
        const QString path = QStringLiteral("/api/v1/guest/comm/config");
        sim->fault(Json{{"path", toStd(path)}, {"delay_ms", 500}, {"times", 12}});
        std::vector<QCoro::Task<Json>> calls;
        for (int i = 0; i < 12; ++i)
            calls.push_back(client->fetchGuestConfig());
        // Long enough for the calls to get going but shorter than the 500 ms delay, so none of the
        // first ten has finished when the counts are read.
        spin(250);
        QCOMPARE(client->runningCount(), 10);
        QCOMPARE(client->waitingCount(), 2);
        for (auto &call : calls)
            run(std::move(call));
        QCOMPARE(sim->countOf(path), 12);
        QCOMPARE(client->runningCount(), 0);
        QCOMPARE(client->waitingCount(), 0);

        // Failed requests free their slots too.
        sim->fault(Json{{"path", toStd(path)}, {"status", 500}, {"body", ""}, {"times", 11}});
        // Eleven calls, one more than the limit: if a failed request kept its slot, the eleventh
        // would never get to start.
        std::vector<QCoro::Task<Json>> failing;
        for (int i = 0; i < 11; ++i)
            failing.push_back(client->fetchGuestConfig());
        for (auto &call : failing)
            QCOMPARE(failureOf(std::move(call)), QStringLiteral("The server answered with status 500"));
        QCOMPARE(client->runningCount(), 0);
        // The fault was used up by the eleven calls, so this one gets a regular answer, provided a
        // slot is free.
        run(client->fetchGuestConfig());
    }
};

// Runs the tests with a QCoreApplication: there is an event loop for spin() and the network, but
// no window system is needed.
QTEST_GUILESS_MAIN(TestPanelClient)
#include "tst_panel_client.moc"
