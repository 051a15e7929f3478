// The remembered account through a real keyring (scripts/with-keyring.sh):
// a login with "Remember me" and a registration against panel-sim, then a
// "restart" (fresh preferences and keyring objects) that reads back the
// e-mail from the preferences file and the password from the Secret Service,
// byte for byte, and shows both on a new login page.

#include "config/Preferences.h"
#include "config/SecretStore.h"
#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "pages/account/AccountSupport.h"
#include "pages/account/LoginPage.h"
#include "pages/account/RegisterPage.h"
#include "panel/ApiHostResolver.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelSimProcess.h"
#include "state/Provider.h"
#include "state/UserMessages.h"
#include "support/TestAppServices.h"

#include <QApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tv;
using namespace tv::panel;
using namespace tv::panel::test;
using namespace tv::pages::account;

namespace {

// The stores built in openPreferences and cleanup and the secret-tool lookup share this one name;
// if they differed, the lookup would miss the password or cleanup would leave it behind in the
// keyring.
const QString kService = QStringLiteral("TarnvaleRememberTest");

// What the Secret Service itself holds for an item, asked with libsecret's tool.
std::optional<QByteArray> keyringBytes(const QString &name)
{
    // Asking a separate tool keeps this check independent of KeychainSecretStore: text garbled on
    // writing and restored on reading would still show here. A tool that cannot start, runs past
    // 10 seconds or exits non-zero gives nullopt, which fails the caller's comparison.
    QProcess p;
    p.start(QStringLiteral("secret-tool"),
            { QStringLiteral("lookup"), QStringLiteral("server"), kService, QStringLiteral("user"), name });
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return std::nullopt;
    return p.readAllStandardOutput();
}

} // namespace

class TestRememberedAccount : public QObject
{
    Q_OBJECT

    std::unique_ptr<PanelSimProcess> sim;
    Json seedUsers;
    std::unique_ptr<QTemporaryDir> dir;
    QString prefsFile;
    std::unique_ptr<config::Preferences> prefs;
    std::unique_ptr<PanelApiClient> client;
    std::unique_ptr<ApiHostResolver> resolver;
    std::unique_ptr<state::ProviderContainer> container;
    state::RecordingUserMessages messages;
    tv::test::TestAppServices seam;
    QStringList routes;

    // The path is copied into the lambda, so the object does not depend on prefsFile afterwards.
    // Each call gives separate objects over the same file and keyring service, which is what lets
    // checkRemembered act as a restart.
    std::unique_ptr<config::Preferences> openPreferences()
    {
        const QString file = prefsFile;
        return std::make_unique<config::Preferences>([file] { return config::Preferences::openFile(file); },
                                                     std::make_shared<config::KeychainSecretStore>(kService));
    }

    // The program as it starts again: new preferences over the same file and
    // keyring, and a login page that restores what was remembered.
    void checkRemembered(const QString &email, const QString &password)
    {
        std::unique_ptr<config::Preferences> again = openPreferences();
        const std::optional<QString> storedEmail = run(again->getString(config::prefs::email()));
        QVERIFY(storedEmail);
        QCOMPARE(storedEmail->toUtf8(), email.toUtf8());
        const std::optional<QString> storedPassword = run(again->getString(config::prefs::password()));
        QVERIFY(storedPassword);
        QCOMPARE(storedPassword->toUtf8(), password.toUtf8());
        QCOMPARE(keyringBytes(QStringLiteral("password")), std::optional<QByteArray>(password.toUtf8()));
        // The password never lands in the preferences file.
        QFile file(prefsFile);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(password.toUtf8()));

        // The client takes a raw pointer, and the new preferences die with this function, so the
        // client is pointed back at prefs at the end.
        client->setPreferences(again.get());
        LoginPage page(nullptr, false);
        LoginPageState *s = page.state();
        run(s->restoreSavedLogin());
        QCOMPARE(s->email.toUtf8(), email.toUtf8());
        QCOMPARE(s->password.toUtf8(), password.toUtf8());
        QVERIFY(s->rememberMeChecked);
        client->setPreferences(prefs.get());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The Secret Service is reached over the D-Bus session bus. Checking this first gives a
        // clear message, and a failure in initTestCase keeps Qt Test from running the tests.
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "run through scripts/with-keyring.sh");
        l10n::AppLocalizations::load(l10n::Locale { QStringLiteral("en"), std::nullopt, std::nullopt });
        sim = std::make_unique<PanelSimProcess>(QStringLiteral(TV_TEST_DATA_DIR "/account-seed.json"));
        QVERIFY(sim->started());
        QFile seed(QStringLiteral(TV_TEST_DATA_DIR "/account-seed.json"));
        QVERIFY(seed.open(QIODevice::ReadOnly));
        // Taken from the same file the simulator was started with, so a test can send these users
        // back, with or without an extra account.
        seedUsers = parseJson(seed.readAll()).at("users");
    }

    void init()
    {
        sim->clearFaults();
        sim->clearRequests();
        dir = std::make_unique<QTemporaryDir>();
        prefsFile = dir->filePath(QStringLiteral("preferences.json"));
        prefs = openPreferences();
        // The base URL is set before the client's applyBaseUrl call below, and the cached remote
        // configuration is dropped so that nothing from an earlier test decides the host.
        setApiBaseUrl(sim->base() + QStringLiteral("/api/v1"));
        setCachedRemoteConfig(std::nullopt);
        client = std::make_unique<PanelApiClient>();
        client->setPreferences(prefs.get());
        client->applyBaseUrl();
        resolver = std::make_unique<ApiHostResolver>(*client);
        resolver->profilesDir = dir->filePath(QStringLiteral("profiles"));
        container = std::make_unique<state::ProviderContainer>();
        seam.reset();
        seam->panel = client.get();
        seam->resolver = resolver.get();
        seam->container = container.get();
        seam->messages = &messages;
        seam->goRoute = [this](const QWidget *, const QString &route, bool) { routes.append(route); };
        seam.apply();
        routes.clear();
    }

    void cleanup()
    {
        // The keyring outlives the temporary folder, so a password left here could let the next
        // test pass without having saved its own. The e-mail needs no such step because it lives
        // in the preferences file.
        run(config::KeychainSecretStore(kService).remove(QStringLiteral("password")));
        // The emptied services are applied before the objects they pointed to are destroyed. Then
        // the resolver goes before the client it refers to, and prefs goes after the client that
        // holds a pointer to it.
        seam.reset();
        seam.apply();
        resolver.reset();
        client.reset();
        container.reset();
        prefs.reset();
        setApiBaseUrl(std::nullopt);
    }

    // Texts that a wrongly destroyed temporary turned into garbage: plain
    // ASCII, and non-ASCII with quotes, blanks and long enough to live on the heap.
    void loginWithRememberMe_data()
    {
        QTest::addColumn<QString>("email");
        QTest::addColumn<QString>("password");
        QTest::newRow("ascii") << QStringLiteral("user@tarnvale.test") << QStringLiteral("secret123");
        QTest::newRow("non-ascii") << QStringLiteral("jöhn.doe+vpn@tarnvale.test")
                                   << QStringLiteral("pä$$ wörd \"quoted\"; 密码 – пароль 🔑");
    }
    void loginWithRememberMe()
    {
        QFETCH(QString, email);
        QFETCH(QString, password);
        // Works on a copy, so the account of one data row does not leak into the next row's seed.
        Json users = seedUsers;
        users.push_back(Json { { "email", toStd(email) }, { "password", toStd(password) } });
        sim->seed(Json { { "users", users } });

        LoginPage page(nullptr, false);
        LoginPageState *s = page.state();
        s->email = email;
        s->password = password;
        s->setRememberMe(true);
        run(s->submitLogin());
        // Checked before the route so that a refused login prints its own error text rather than
        // just a missing "/home".
        QVERIFY2(!s->errorMessage, qPrintable(s->errorMessage.value_or(QString())));
        QCOMPARE(routes, QStringList { QStringLiteral("/home") });
        checkRemembered(email, password);
    }

    void registerAndRemember()
    {
        sim->seed(Json { { "users", seedUsers } });
        RegisterPage page(nullptr, false);
        RegisterPageState *s = page.state();
        run(s->loadGuestConfig());
        s->onEmailChanged(QStringLiteral("nöw.user"));
        // Only the local part was typed. The full address is read back from the page, so the later
        // checks expect exactly what the page made of it after loading the guest configuration.
        const QString email = s->emailController;
        QVERIFY(email.endsWith(QStringLiteral("@tarnvale.test")));
        const QString password = QStringLiteral("régister ”pass” 8+ 登録");
        s->password = password;
        s->emailCode = QStringLiteral("246810");
        run(s->submit());
        QVERIFY2(!s->errorMessage, qPrintable(s->errorMessage.value_or(QString())));
        QCOMPARE(routes, QStringList { QStringLiteral("/home") });
        checkRemembered(email, password);
    }
};

QTEST_MAIN(TestRememberedAccount)
#include "tst_remembered_account.moc"
