// The account pages against panel-sim: the login page's retries, remembered
// account and logins; register with its countdown; reset and change password;
// traffic detail; the "My" and "More" pages; offscreen screenshots.

#include "base/Clock.h"
#include "base/FirstFrame.h"
#include "config/Preferences.h"
#include "core/HttpClient.h"
#include "controller/AccountActions.h"
#include "controller/AppServices.h"
#include "controller/RootManagers.h"
#include "controller/SubscriptionSync.h"
#include "l10n/AppLocalizations.h"
#include "pages/account/AccountPage.h"
#include "pages/account/AccountSupport.h"
#include "pages/account/LoginPage.h"
#include "pages/account/MorePage.h"
#include "pages/account/PasswordAndTraffic.h"
#include "pages/account/RegisterPage.h"
#include "panel/AccountProviders.h"
#include "panel/ApiHostResolver.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelSimProcess.h"
#include "panel/RemoteDocuments.h"
#include "state/Links.h"
#include "state/Notifiers.h"
#include "state/Provider.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "support/TestAppServices.h"
#include "pages/account/AccountWidgets.h"
#include "widgets/KitTheme.h"
#include "widgets/AppDialog.h"
#include "widgets/LoadBody.h"
#include "widgets/Navigator.h"
#include "widgets/NetworkImageView.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QCoroFuture>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QTemporaryDir>
#include <QScopeGuard>
#include <QTest>
#include <algorithm>

using namespace tv;
using namespace tv::panel;
using namespace tv::panel::test;
using namespace tv::pages::account;
using namespace Qt::StringLiterals;

namespace {

// The account that the tests log in with; the simulator's seed has to hold it with this password.
const QString email = QStringLiteral("user@tarnvale.test");
const QString password = QStringLiteral("secret123");

// One navigation asked for by a page. The tests read the recorded calls, since no real navigation
// takes place.
struct RouteCall
{
    QString route;
    bool replaceAll;
};

// The pictures go to a directory next to the one that holds the test program. mkpath also succeeds
// when the directory exists, so each call may ask for it.
QString screenshotDir()
{
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/../screenshots/account");
    QDir().mkpath(dir);
    return dir;
}

// Waits for pending layout and painting before grabbing, as a page rebuilds parts of itself on
// later passes of the event loop. A failing QVERIFY here marks the test as failed but returns from
// this helper alone, so the caller goes on.
void shoot(QWidget &w, const QString &name)
{
    QTest::qWait(50);
    QCoreApplication::processEvents();
    QVERIFY(w.grab().save(screenshotDir() + QLatin1Char('/') + name + QStringLiteral(".png")));
}

// Collects label texts below w, in the order of findChildren. Hidden labels are included, so a
// test that cares about visibility has to check it itself. Without an object name every label is
// taken.
template<typename T> QStringList labelTexts(const QWidget &w, const QString &objectName = {})
{
    QStringList out;
    for (const QLabel *l : w.findChildren<QLabel *>()) {
        if (objectName.isEmpty() || l->objectName() == objectName)
            out << l->text();
    }
    return out;
}

// The memory store, counting reads: a read is what asks a real keyring.
class CountingSecretStore : public config::MemorySecretStore
{
public:
    // Tests set this back to 0 after preparing the store, so that the count covers the page's own
    // reads.
    int reads = 0;
    // Not a coroutine itself: the count rises at the moment of the call, even if the returned task
    // has yet to finish.
    QCoro::Task<std::optional<QString>> read(QString name) override
    {
        ++reads;
        return MemorySecretStore::read(std::move(name));
    }
};

} // namespace

// The simulator runs once for the whole class, while preferences, client, resolver and provider
// container are made anew for each test by init() and dropped by cleanup(). Pages reach these
// through seam, whose stubs record navigation and profile removal. Requests travel over real
// sockets, so results are awaited with QTRY macros even where a VirtualClock drives the timers.
class TestAccountPages : public QObject
{
    Q_OBJECT

    std::unique_ptr<PanelSimProcess> sim;
    // The users of the seed file, kept so that init() can put them back after tests that register
    // accounts or replace the list.
    Json seedUsers;
    std::unique_ptr<QTemporaryDir> dir;
    // Shared with the preferences, which write secrets into it, so that tests can look at the
    // stored items and count the reads.
    std::shared_ptr<CountingSecretStore> secrets;
    std::unique_ptr<config::Preferences> prefs;
    std::unique_ptr<PanelApiClient> client;
    // Holds on to the client it was made with, so it is created after the client and released
    // before it.
    std::unique_ptr<ApiHostResolver> resolver;
    std::unique_ptr<state::ProviderContainer> container;
    state::RecordingUserMessages messages;
    // The replaceable services that the pages call. A changed field takes effect with
    // seam.apply().
    tv::test::TestAppServices seam;
    state::RecordingUrlLauncher launcher;
    QList<RouteCall> routes;
    // The ids passed to deleteProfile, in call order.
    QList<qint64> deleted;
    bool profileStored = true;

    QString api() const { return sim->base() + QStringLiteral("/api/v1"); }
    QString configUrl() const { return sim->base() + QStringLiteral("/cfg/app.json"); }

    // Sets the panel address directly and so skips the search for a host. The client takes over
    // the global address when told to, which is why both calls are needed.
    void useBase()
    {
        setApiBaseUrl(api());
        client->applyBaseUrl();
    }

    // Publishes the document that the host search reads. Keys in extra replace the defaults of the
    // same name. The host entry is a placeholder for the simulator's own address: after this call
    // a successful check ends with api() as the base address.
    void publishConfig(const Json &extra = Json::object())
    {
        Json config { { "Authentication", "a" },
                      { "host_source", "" },
                      { "Customer", "" },
                      { "crisp", "" },
                      { "InviteLink", "" },
                      { "UpdateUrl", "" },
                      { "hosts", Json::array({ "{{base}}" }) },
                      { "Carousel", Json::array() } };
        for (auto it = extra.begin(); it != extra.end(); ++it)
            config[it.key()] = it.value();
        sim->seed(Json { { "documents", Json { { "/cfg/app.json", Json { { "json", config } } } } } });
    }

    // The signal is a flag that is flipped for each login, so tests compare it with its earlier
    // value and do not expect true.
    bool loginSignal() { return container->read(state::loginSignalProvider); }

    static PlanValidity validPlan()
    {
        PlanValidity v;
        v.valid = true;
        return v;
    }

private Q_SLOTS:
    void initTestCase()
    {
        l10n::AppLocalizations::load(l10n::Locale { QStringLiteral("en"), std::nullopt, std::nullopt });
        sim = std::make_unique<PanelSimProcess>(QStringLiteral(TV_TEST_DATA_DIR "/account-seed.json"));
        QVERIFY(sim->started());
        // The same file that started the simulator is read a second time, because the tests need
        // its user list as data for later seeding.
        QFile seed(QStringLiteral(TV_TEST_DATA_DIR "/account-seed.json"));
        QVERIFY(seed.open(QIODevice::ReadOnly));
        seedUsers = parseJson(seed.readAll()).at("users");
        // Both lookup services are answered by the simulator too, so a host search does not depend
        // on the network.
        dohSettings().aliDns = sim->base();
        dohSettings().cloudflare = sim->base();
        widgets::setImageFetch(core::bytesFetchOver(nullptr)); // as the application sets it
    }

    void init()
    {
        // Faults and counted requests outlive a test in the shared simulator. They are cleared
        // before anything else, or the counts and failures of one test would reach into the next.
        sim->clearFaults();
        sim->clearRequests();
        // No documents means that no configuration is published, so a host check fails unless the
        // test calls publishConfig().
        sim->seed(Json { { "users", seedUsers }, { "documents", Json::object() } });
        dir = std::make_unique<QTemporaryDir>();
        secrets = std::make_shared<CountingSecretStore>();
        const QString file = dir->filePath(QStringLiteral("preferences.json"));
        // Settings go to a file in the temporary directory, secrets to the counting store. Both
        // are new for each test, so nothing remembered carries over.
        prefs = std::make_unique<config::Preferences>([file] { return config::Preferences::openFile(file); }, secrets);
        // The base address and the cached configuration are global to the process; they are
        // emptied before the client asks for its address.
        setApiBaseUrl(std::nullopt);
        setCachedRemoteConfig(std::nullopt);
        client = std::make_unique<PanelApiClient>();
        client->setPreferences(prefs.get());
        // Shortens the pauses between the client's own repeated requests, which would otherwise
        // slow down every test with a failing answer.
        client->retryPauseUnit = std::chrono::milliseconds(20);
        client->applyBaseUrl();
        resolver = std::make_unique<ApiHostResolver>(*client);
        resolver->profilesDir = dir->filePath(QStringLiteral("profiles"));
        configSources() = { configUrl() };
        container = std::make_unique<state::ProviderContainer>();
        messages.snacks.clear();
        messages.answers.clear();
        messages.dialogs.clear();
        // Earlier stubs are dropped first, then the services are filled in and apply() makes them
        // the ones the pages see. Fields set after apply() would need another call.
        seam.reset();
        seam->panel = client.get();
        seam->resolver = resolver.get();
        seam->container = container.get();
        seam->messages = &messages;
        seam->goRoute = [this](const QWidget *, const QString &route, bool replaceAll) {
            routes.append({ route, replaceAll });
        };
        seam->hasProfile = [this](qint64) { return profileStored; };
        // The id is recorded at once, before the task is awaited. The returned task comes from a
        // lambda without captures, so its frame does not depend on the life of this one.
        seam->deleteProfile = [this](qint64 id) -> QCoro::Task<> {
            deleted.append(id);
            return []() -> QCoro::Task<> { co_return; }();
        };
        seam.apply();
        launcher.opened.clear();
        launcher.checked.clear();
        state::setUrlLauncher(&launcher);
        routes.clear();
        deleted.clear();
        profileStored = true;
        // The counters are a single shared object; without the reset a page would draw the badges
        // of the test before.
        state::BadgeCounters::instance().reset();
    }

    void cleanup()
    {
        // The services are emptied first, because they hold plain pointers to the objects released
        // below. The resolver then goes before the client it refers to.
        seam.reset();
        seam.apply();
        state::setUrlLauncher(nullptr);
        resolver.reset();
        client.reset();
        container.reset();
        setApiBaseUrl(std::nullopt);
        setCachedRemoteConfig(std::nullopt);
    }

    // ---- login ---------------------------------------------------------------------

    void loginRetriesOnSchedule()
    {
        // The retry waits add up to 62 seconds, which the virtual clock passes without waiting. It
        // is made the default before the page exists, so that the page's timers run on it.
        VirtualClock clock;
        ScopedDefaultClock scoped(clock);
        LoginPage page(nullptr, false);
        page.resize(800, 600);
        LoginPageState *s = page.state();
        run(s->checkConfig());
        const QString configError = QStringLiteral("Cannot get config, please check your network");
        QCOMPARE(s->errorMessage.value_or(QString()), configError);
        for (int retry = 1; retry <= 5; ++retry) {
            // The same doubling as retryWaitSeconds, but counted from 1: retry 1 waits 2 seconds
            // and retry 5 waits 32.
            const int wait = 2 << (retry - 1);
            QCOMPARE(s->pillText().value_or(QString()), QStringLiteral("%1秒后重试 (%2/5)").arg(wait).arg(retry));
            QCOMPARE(labelTexts<QLabel>(page, QStringLiteral("retryPillText")), QStringList { *s->pillText() });
            // The guarded pointer turns null if the label is deleted, so the comparison below
            // tells a changed text from a rebuilt label.
            const QPointer<QLabel> pill = page.findChild<QLabel *>(QStringLiteral("retryPillText"));
            const QList<QWidget *> widgets = page.findChildren<QWidget *>();
            clock.advance(1000);
            QCOMPARE(s->pillText().value_or(QString()), QStringLiteral("%1秒后重试 (%2/5)").arg(wait - 1).arg(retry));
            // A second of the countdown changes the pill's text, and nothing
            // else of the page is built again.
            QCOMPARE(page.findChildren<QLabel *>(QStringLiteral("retryPillText")), QList<QLabel *> { pill.data() });
            QCOMPARE(pill->text(), *s->pillText());
            QCOMPARE(page.findChildren<QWidget *>(), widgets);
            // Read just before the wait ends, so that the check after it sees the single request
            // of this retry.
            const int before = sim->countOf(QStringLiteral("/cfg/app.json"));
            // One second has already passed above, so the rest of the wait is wait - 1. The
            // request itself runs in real time and is awaited on the next line.
            clock.advance((wait - 1) * 1000);
            QTRY_VERIFY(!s->isCheckingConfig);
            QCOMPARE(sim->countOf(QStringLiteral("/cfg/app.json")), before + 1);
        }
        QVERIFY(!s->isAutoRetrying);
        QVERIFY(!s->pillText());
        QCOMPARE(*s->errorMessage, configError + QStringLiteral("\nMaximum retries reached, please retry manually"));
        // The first check plus five retries make six requests.
        QCOMPARE(sim->countOf(QStringLiteral("/cfg/app.json")), 6);
        // Two more minutes would be enough for another doubled wait of 64 seconds, so a sixth
        // retry would show up here.
        clock.advance(120000);
        QCOMPARE(sim->countOf(QStringLiteral("/cfg/app.json")), 6);
    }

    void retryNowStartsAFreshSeries()
    {
        VirtualClock clock;
        ScopedDefaultClock scoped(clock);
        LoginPage page(nullptr, false);
        LoginPageState *s = page.state();
        run(s->checkConfig());
        // Passes the first wait of 2 seconds. The retry fails as well, which leaves the page
        // counting down to its second one.
        clock.advance(2000);
        QTRY_VERIFY(!s->isCheckingConfig);
        QCOMPARE(s->retryCount, 2);
        // Asking by hand drops the running countdown. The check fails again, and the series begins
        // anew at retry 1 with 2 seconds instead of going on to 3.
        run(s->retryConfigNow());
        QCOMPARE(s->retryCount, 1);
        QCOMPARE(s->pillText().value_or(QString()), QStringLiteral("2秒后重试 (1/5)"));
        // A host that answers hides the panel and stops retrying.
        publishConfig();
        run(s->retryConfigNow());
        QVERIFY(s->configReady);
        QVERIFY(!s->showConfigPanel);
        QVERIFY(!s->isAutoRetrying);
        QCOMPARE(apiBaseUrl(), api());
        // Success must also remove the countdown's timer, or a retry would still run behind the
        // login form.
        QCOMPARE(clock.pendingTimers(), 0);
    }

    void offlineButtonNeedsAStoredProfile()
    {
        LoginPage page(nullptr, false);
        run(page.state()->checkConfig());
        QVERIFY(!page.state()->canUseOfflineMode);
        // There is no virtual clock in this test, so the first page's pending retry could still
        // come due while the second page is being checked.
        page.state()->dispose();
        QDir().mkpath(resolver->profilesDir);
        // An empty file is enough: the page asks whether a profile is stored and does not read it
        // here.
        QFile f(resolver->profilesDir + QStringLiteral("/1.yaml"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.close();
        LoginPage second(nullptr, false);
        run(second.state()->checkConfig());
        QVERIFY(second.state()->canUseOfflineMode);
    }

    void savedLogin_data()
    {
        QTest::addColumn<int>("storedAuto"); // -1: missing
        QTest::addColumn<int>("storedRemember");
        QTest::addColumn<QString>("storedEmail");
        QTest::addColumn<QString>("storedPassword");
        QTest::addColumn<bool>("before");
        QTest::addColumn<QString>("shownEmail");
        QTest::addColumn<QString>("shownPassword");
        QTest::addColumn<bool>("remember");
        QTest::addColumn<bool>("autoBox");
        QTest::addColumn<bool>("autoLoginDone");
        QTest::addColumn<bool>("keyringRead"); // only when the password would be used
        // With auto login stored the password is needed, so the keyring is read and both fields
        // are filled. The attempt is not marked as done when the restoring ends.
        QTest::newRow("auto login") << 1 << 0 << "a@b.com"
                                    << "pw" << true << "a@b.com"
                                    << "pw" << false << true << false << true;
        QTest::newRow("remember") << 0 << 1 << "a@b.com"
                                  << "pw" << true << "a@b.com"
                                  << "pw" << true << false << true << true;
        // A former login with both options off fills in the e-mail and ticks "remember", but the
        // password stays empty and the keyring is not touched.
        QTest::newRow("logged in before only") << 0 << 0 << "a@b.com"
                                               << "pw" << true << "a@b.com"
                                               << "" << true << false << true << false;
        QTest::newRow("before, no e-mail") << -1 << -1 << ""
                                           << "" << true << ""
                                           << "" << true << false << true << false;
        QTest::newRow("nothing stored") << -1 << -1 << ""
                                        << "" << false << ""
                                        << "" << false << false << true << false;
        // That the password is missing is known after asking the keyring, so this row expects a
        // read although nothing comes of it. The attempt then counts as done.
        QTest::newRow("auto login without password") << 1 << 0 << "a@b.com"
                                                     << "" << true << "a@b.com"
                                                     << "" << false << true << true << true;
    }
    void savedLogin()
    {
        QFETCH(int, storedAuto);
        QFETCH(int, storedRemember);
        QFETCH(QString, storedEmail);
        QFETCH(QString, storedPassword);
        QFETCH(bool, before);
        namespace keys = config::prefs;
        // -1 leaves the key out of the store, which is a different case from a stored false.
        if (storedAuto >= 0)
            QVERIFY(run(prefs->setBool(keys::autoLogin(), storedAuto == 1)));
        if (storedRemember >= 0)
            QVERIFY(run(prefs->setBool(keys::rememberAccount(), storedRemember == 1)));
        if (!storedEmail.isEmpty())
            QVERIFY(run(prefs->setString(keys::email(), storedEmail)));
        if (!storedPassword.isEmpty())
            QVERIFY(run(prefs->setString(keys::password(), storedPassword)));
        if (before)
            QVERIFY(run(prefs->setBool(keys::hasLoggedInBefore(), true)));

        LoginPage page(nullptr, false);
        LoginPageState *s = page.state();
        // Preparing the store may have read it, so counting starts here and covers the restoring
        // alone.
        secrets->reads = 0;
        run(s->restoreSavedLogin());
        // QTEST compares the value with the column of that name in the current row, so these
        // columns need no QFETCH.
        QTEST(secrets->reads > 0, "keyringRead");
        QTEST(s->email, "shownEmail");
        QTEST(s->password, "shownPassword");
        QTEST(s->rememberMeChecked, "remember");
        QTEST(s->autoLoginChecked, "autoBox");
        QTEST(s->autoLoginDone, "autoLoginDone");
        QVERIFY(s->savedLoginLoaded);
        // The two options exclude each other, both as restored and after each change below.
        QVERIFY(!(s->rememberMeChecked && s->autoLoginChecked));
        const auto boxes = page.findChildren<QCheckBox *>();
        QCOMPARE(boxes.size(), 2);
        // Ticking one box unticks the other.
        s->setRememberMe(true);
        QVERIFY(!s->autoLoginChecked);
        s->setAutoLogin(true);
        QVERIFY(!s->rememberMeChecked);
    }

    // Before the window's first paint the saved login reads only the
    // settings file: the keyring (libsecret, GIO, a D-Bus connection) waits
    // for the paint, then the password comes as before.
    void keyringWaitsForTheFirstFrame()
    {
        namespace keys = config::prefs;
        QVERIFY(run(prefs->setBool(keys::rememberAccount(), true)));
        QVERIFY(run(prefs->setString(keys::email(), QStringLiteral("a@b.com"))));
        QVERIFY(run(prefs->setString(keys::password(), QStringLiteral("pw"))));
        LoginPage page(nullptr, false);
        LoginPageState *s = page.state();
        secrets->reads = 0;
        // The frame is held back before the restoring starts, so the coroutine finds it still
        // outstanding and has to wait for it.
        FirstFrame::hold();
        // The task is kept and not run to its end here: it cannot finish before the frame has
        // passed. It begins to work at the call and stops at its first wait.
        QCoro::Task<> restoring = s->restoreSavedLogin();
        QTest::qWait(50);
        // Events have been handled for 50 ms, so a read that did not wait for the frame would have
        // been counted by now.
        QCOMPARE(secrets->reads, 0);
        QVERIFY(!s->savedLoginLoaded);
        FirstFrame::pass();
        run(std::move(restoring));
        QVERIFY(secrets->reads > 0);
        QCOMPARE(s->email, QStringLiteral("a@b.com"));
        QCOMPARE(s->password, QStringLiteral("pw"));
        QVERIFY(s->savedLoginLoaded);
    }

    void autoLoginWithAValidToken()
    {
        useBase();
        // Logging in through the client leaves a valid token behind, as an earlier session would.
        // This is also the single login request counted at the end.
        run(client->login(email, password));
        namespace keys = config::prefs;
        run(prefs->setBool(keys::autoLogin(), true));
        run(prefs->setString(keys::email(), email));
        run(prefs->setString(keys::password(), password));
        const bool signalBefore = loginSignal();
        LoginPage page(nullptr, false);
        run(page.state()->restoreSavedLogin());
        // The navigation can come after the restoring has finished, so it is awaited.
        QTRY_COMPARE(routes.size(), 1);
        QCOMPARE(routes[0].route, QStringLiteral("/home"));
        // The login page is replaced and not kept below the home page, so going back does not lead
        // to it.
        QVERIFY(routes[0].replaceAll);
        QTRY_VERIFY(loginSignal() != signalBefore);
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/passport/auth/login")), 1); // the stored password is never sent
        QCOMPARE(container->read(state::currentPageLabelProvider), PageLabel::dashboard);
    }

    void autoLoginWithARejectedToken()
    {
        useBase();
        // A token the simulator does not know, so the panel rejects it while the stored e-mail and
        // password are right.
        run(client->saveToken(QStringLiteral("bogus")));
        namespace keys = config::prefs;
        run(prefs->setBool(keys::autoLogin(), true));
        run(prefs->setString(keys::email(), email));
        run(prefs->setString(keys::password(), password));
        LoginPage page(nullptr, false);
        run(page.state()->restoreSavedLogin());
        // The rejected token must be gone from the client and from the secret store, or the next
        // start would try it again.
        QVERIFY(!client->getToken());
        QVERIFY(!secrets->items().contains(QStringLiteral("auth_token")));
        QVERIFY(page.state()->autoLoginDone);
        QVERIFY(!page.state()->isAutoLoggingIn);
        // The fields stay filled, so the user can log in by hand with one press.
        QCOMPARE(page.state()->email, email);
        QCOMPARE(page.state()->password, password);
        // Gives a late navigation the chance to appear before its absence is checked.
        QTest::qWait(20);
        QVERIFY(routes.isEmpty());
    }

    void manualLogin()
    {
        useBase();
        LoginPage page(nullptr, false);
        LoginPageState *s = page.state();
        // Both fields are empty: each gets its own message in the same attempt, and no request is
        // sent.
        run(s->submitLogin());
        QCOMPARE(s->emailError.value_or(QString()), QStringLiteral("Please input email address"));
        QCOMPARE(s->passwordError.value_or(QString()), QStringLiteral("Please input password"));
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/passport/auth/login")), 0);

        s->email = email;
        s->password = QStringLiteral("wrong-password");
        run(s->submitLogin());
        QVERIFY(s->errorMessage && !s->errorMessage->isEmpty());
        // The text is meant for the user, so the prefix of an exception's text must be stripped.
        QVERIFY(!s->errorMessage->contains(QLatin1String("Exception: ")));
        QVERIFY(routes.isEmpty());

        const bool signalBefore = loginSignal();
        // The e-mail and the page stay as they were after the refused attempt, which shows that a
        // second try from the same state works and clears the old message.
        s->password = password;
        s->setRememberMe(true);
        run(s->submitLogin());
        QVERIFY(!s->errorMessage);
        QCOMPARE(routes.size(), 1);
        QCOMPARE(routes[0].route, QStringLiteral("/home"));
        // The signal may be flipped after the navigation has been recorded, hence the wait here
        // and not above.
        QTRY_VERIFY(loginSignal() != signalBefore);
        QVERIFY(client->getToken());
        QCOMPARE(run(prefs->getBool(config::prefs::rememberAccount())), std::optional<bool>(true));
        // With "remember" ticked the password goes to the secret store, while the option itself
        // goes to the ordinary settings.
        QCOMPARE(secrets->items().value(QStringLiteral("password")), password);
        QVERIFY(!s->isLoading);
    }

    // The sign-in screen's brand header and its action button in each phase.
    void startupHeaderAndActionButton_data()
    {
        QTest::addColumn<int>("phase");
        // The size in pixels of the progress ring expected inside the button: 24 when it stands
        // alone, 16 beside the loading text.
        QTest::addColumn<int>("spinner"); // 0: none
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<QString>("text");
        QTest::newRow("busy") << int(StartupActionButton::Phase::busy) << 24 << false << QString();
        QTest::newRow("loading the configuration")
            << int(StartupActionButton::Phase::loadingConfig) << 16 << false << u"Loading config..."_s;
        QTest::newRow("ready") << int(StartupActionButton::Phase::ready) << 0 << true << u"Login"_s;
    }
    void startupHeaderAndActionButton()
    {
        QFETCH(int, phase);
        QFETCH(int, spinner);
        QFETCH(bool, enabled);
        QFETCH(QString, text);
        useBase();
        LoginPage page(nullptr, false);
        page.resize(500, 800);
        page.show();
        LoginPageState *s = page.state();
        // The page derives the button's phase from these flags. They are plain fields, so the page
        // learns of them through changed(), which is emitted by hand.
        s->isLoading = phase == int(StartupActionButton::Phase::busy);
        s->isCheckingConfig = phase == int(StartupActionButton::Phase::loadingConfig);
        s->configReady = !s->isCheckingConfig;
        Q_EMIT s->changed();

        auto *header = page.findChild<StartupBrandHeader *>();
        QVERIFY(header);
        QVERIFY(header->badge()->width() >= StartupBrandHeader::badgeSize);
        QCOMPARE(header->icon()->size(), QSize(StartupBrandHeader::iconSize, StartupBrandHeader::iconSize));
        QCOMPARE(header->title()->text(), u"岚桥云"_s);
        QVERIFY(header->title()->font().bold());

        auto *button = page.findChild<StartupActionButton *>(u"loginButton"_s);
        QVERIFY(button);
        QCOMPARE(int(button->phase()), phase);
        // The height is the same in each phase, so the form does not jump while the button
        // changes.
        QCOMPARE(button->height(), 56);
        QCOMPARE(button->isEnabled(), enabled);
        QCOMPARE(button->text(), text);
        const auto spinners = button->findChildren<widgets::Spinner *>();
        // Counts the rings, so one left over from an earlier phase would fail as well.
        QCOMPARE(spinners.size(), spinner ? 1 : 0);
        if (spinner) {
            QCOMPARE(spinners.first()->sizeHint(), QSize(spinner, spinner));
            QVERIFY(spinners.first()->isVisible());
        }
        if (enabled) {
            // Its press is the sign-in (here refused: the fields are empty).
            QTest::mouseClick(button, Qt::LeftButton);
            QTRY_COMPARE(s->emailError.value_or(QString()), u"Please input email address"_s);
        }

        // Ready without an action: shown, but disabled.
        std::unique_ptr<StartupActionButton> idle(StartupActionButton::ready(u"Go"_s, {}));
        QVERIFY(!idle->isEnabled());

        // Its label stands on the primary colour in the scheme's "on primary"
        // colour, also after a switch to the dark scheme (white on the dark
        // scheme's light blue could not be read).
        const widgets::KitPalette light = widgets::KitTheme::instance().palette();
        // The palette is shared by the whole process. The guard on the next line puts the light
        // one back, also when a comparison below fails and returns early.
        widgets::KitTheme::instance().setPalette(widgets::KitPalette::fixedDark());
        const auto restore = qScopeGuard([light] { widgets::KitTheme::instance().setPalette(light); });
        std::unique_ptr<StartupActionButton> dark(StartupActionButton::ready(u"Go"_s, [] { }));
        QVERIFY(dark->findChild<QLabel *>());
        // Covers the page's button, built before the switch, and one built after it, so both a
        // repaint and a fresh build must use the new scheme.
        for (QLabel *label : button->findChildren<QLabel *>() + dark->findChildren<QLabel *>())
            QCOMPARE(label->palette().color(QPalette::WindowText), widgets::KitPalette::fixedDark().onPrimary);
    }

    void loginWithoutAHost()
    {
        LoginPage page(nullptr, false);
        LoginPageState *s = page.state();
        s->email = email;
        s->password = password;
        // No base address is set, so the login looks for a host first. No configuration is
        // published, the search fails, and that is reported instead of a login error.
        run(s->submitLogin());
        QCOMPARE(s->errorMessage.value_or(QString()), QStringLiteral("Cannot connect to API, all hosts are unavailable"));
    }

    void customerServiceChoices()
    {
        QStringList opened;
        // Writes kind, address and token into one text, so a single comparison covers what the
        // page passed on.
        seam->openChat = [&](const QWidget *, const QString &kind, const QString &base, const QString &token) {
            opened << kind + QLatin1Char('|') + base + QLatin1Char('|') + token;
        };
        // init() has already applied the services, so the new openChat needs another apply() to
        // reach the page.
        seam.apply();
        LoginPage page(nullptr, false);
        LoginPageState *s = page.state();
        // Nothing has been loaded yet, so the page cannot know which service to open and says so
        // in place of opening one.
        s->openCustomerService();
        QCOMPARE(messages.snacks.last().text, QStringLiteral("Configuration is loading, please try again later"));
        // The setting is split as in chooseChat: the host becomes the https address and the rest
        // becomes the token.
        publishConfig(Json { { "crisp", "chatwoot://chat.example/tok" } });
        run(s->checkConfig());
        QVERIFY(s->customerServiceShown());
        s->openCustomerService();
        QCOMPARE(opened, QStringList { QStringLiteral("chatwoot|https://chat.example|tok") });
    }

    // At start-up the page is made inside the window before it is shown: it
    // is built once, when shown, for the window's width and the state as it
    // is by then.
    void loginInAHiddenWindowIsBuiltWhenShown()
    {
        // One width on each side of the 600 pixel border between the narrow and the wide layout.
        for (const int width : { 500, 1000 }) {
            QWidget window;
            window.resize(width, 700);
            auto *page = new LoginPage(&window, false);
            // The page has no size of its own yet, so the layout is judged by the window it was
            // made in.
            QCOMPARE(page->wideLayout(), width > 600);
            page->state()->email = QStringLiteral("early@b.com");
            Q_EMIT page->state()->changed();
            // Even a change of state builds nothing while the page is hidden, which saves building
            // a form that would be thrown away.
            QVERIFY(page->findChildren<QLineEdit *>().isEmpty());

            // There is no layout in the window to stretch the page, so it is sized by hand before
            // it is shown.
            page->resize(window.size());
            window.show();
            QCOMPARE(page->wideLayout(), width > 600);
            QLineEdit *email = page->findChild<QLineEdit *>();
            QVERIFY(email);
            QCOMPARE(email->text(), QStringLiteral("early@b.com"));
            // Shown, a change builds at once.
            page->state()->email = QStringLiteral("later@b.com");
            Q_EMIT page->state()->changed();
            const auto edits = page->findChildren<QLineEdit *>();
            // Looks through all fields, so the check does not depend on where the e-mail field
            // stands among them.
            QVERIFY(std::any_of(edits.begin(), edits.end(),
                                [](const QLineEdit *e) { return e->text() == QStringLiteral("later@b.com"); }));
        }
    }

    void screenshotsOfLogin()
    {
        publishConfig();
        // The last narrow and the first wide width: 600 itself still belongs to the narrow layout.
        for (int width : { 600, 601 }) {
            LoginPage page(nullptr, false);
            page.resize(width, 640);
            run(page.state()->checkConfig());
            // Set by hand after the check has succeeded, so that the picture also shows the error
            // banner.
            page.state()->errorMessage = QStringLiteral("Cannot get config, please check your network");
            Q_EMIT page.state()->changed();
            page.show();
            QCOMPARE(page.wideLayout(), width > 600);
            shoot(page, QStringLiteral("login-%1").arg(width));
        }
    }

    // ---- register and reset -------------------------------------------------------------

    void registerWithCountdown()
    {
        useBase();
        VirtualClock clock;
        ScopedDefaultClock scoped(clock);
        RegisterPage page(nullptr, false);
        page.resize(420, 760);
        RegisterPageState *s = page.state();
        run(s->loadGuestConfig());
        QVERIFY(!s->isLoadingConfig);
        QVERIFY(s->isEmailVerify);
        QVERIFY(!s->isInviteForce);
        // The suffixes come from the panel's guest configuration, and the first one is selected
        // without the user's doing.
        QCOMPARE(s->emailSuffixes, (QStringList { QStringLiteral("@tarnvale.test"), QStringLiteral("@mail.test") }));
        QCOMPARE(s->selectedSuffix, std::optional<QString>(QStringLiteral("@tarnvale.test")));

        // With an empty e-mail the code is refused before a request is made or the countdown
        // started.
        run(s->sendEmailCode());
        QCOMPARE(s->errorMessage.value_or(QString()), QStringLiteral("Please input email"));

        s->onEmailChanged(QStringLiteral("newbie@other.example"));
        QCOMPARE(s->emailController, QStringLiteral("newbie@tarnvale.test"));
        run(s->sendEmailCode());
        QVERIFY(!s->errorMessage);
        QVERIFY(s->countdown->isCountingDown);
        QCOMPARE(s->countdown->buttonText(), QStringLiteral("60Seconds"));
        QCOMPARE(messages.snacks.last().text, QStringLiteral("Email code sent successfully, please check your email"));
        // After 60 seconds the button shows 0 but is still locked. The next second unlocks it, so
        // the lock lasts 61 seconds in all.
        clock.advance(60000);
        QCOMPARE(s->countdown->buttonText(), QStringLiteral("0Seconds"));
        QVERIFY(s->countdown->isCountingDown);
        clock.advance(1000);
        QCOMPARE(s->countdown->buttonText(), QStringLiteral("Send"));
        QVERIFY(!s->countdown->isCountingDown);
        page.show();
        shoot(page, QStringLiteral("register"));

        // validate() checks the fields together and does not stop at the first error: the short
        // password and the missing code are both reported.
        s->password = QStringLiteral("short");
        QVERIFY(!s->validate());
        QCOMPARE(s->passwordError.value_or(QString()), QStringLiteral("Password must be at least 8 characters"));
        QCOMPARE(s->codeError.value_or(QString()), QStringLiteral("Please input the email code"));
        s->password = QStringLiteral("password8");
        // The code the simulator accepts; another one is refused, as the first row of
        // resetPassword shows.
        s->emailCode = QStringLiteral("246810");
        run(s->submit());
        QVERIFY2(!s->errorMessage, qPrintable(s->errorMessage.value_or(QString())));
        QCOMPARE(routes.size(), 1);
        // Registering is followed by a login with the same data, so the page ends at home and not
        // at the login form.
        QCOMPARE(routes[0].route, QStringLiteral("/home"));
        QCOMPARE(run(prefs->getString(config::prefs::email())), std::optional<QString>(QStringLiteral("newbie@tarnvale.test")));
        QCOMPARE(secrets->items().value(QStringLiteral("password")), QStringLiteral("password8"));
        // A registration stores "remember" and switches auto login off, which keeps the two
        // options exclusive in the store too.
        QCOMPARE(run(prefs->getBool(config::prefs::autoLogin())), std::optional<bool>(false));
        QCOMPARE(run(prefs->getBool(config::prefs::rememberAccount())), std::optional<bool>(true));
        // Remembered without a question.
        QCOMPARE(messages.dialogs.size(), 0);
        const Json sent = sim->requestsTo(QStringLiteral("/api/v1/passport/auth/register")).at(0);
        // The body is a form with the at sign encoded as %40. An invite code that was not given is
        // sent as an empty field and not left out.
        QCOMPARE(fromStd(sent.at("body").get<std::string>()),
                 QStringLiteral("email=newbie%40tarnvale.test&password=password8&invite_code=&email_code=246810"));
    }

    void registerAnsweredWith400AndData()
    {
        useBase();
        RegisterPage page(nullptr, false);
        RegisterPageState *s = page.state();
        run(s->loadGuestConfig());
        // The answer has an error status but carries data, the case that decides whether the page
        // goes by the status or by the body.
        sim->fault(Json { { "path", "/api/v1/passport/auth/register" },
                          { "status", 400 },
                          { "body", R"({"data":{"token":"t"},"message":"ok"})" },
                          { "content_type", "application/json" } });
        s->onEmailChanged(QStringLiteral("ghost"));
        s->password = QStringLiteral("password8");
        s->emailCode = QStringLiteral("246810");
        run(s->submit());
        // The 400 with "data" counted as a registration: remembered, logged in, home.
        QVERIFY2(!s->errorMessage, qPrintable(s->errorMessage.value_or(QString())));
        QCOMPARE(run(prefs->getString(config::prefs::email())), std::optional<QString>(QStringLiteral("ghost@tarnvale.test")));
        QCOMPARE(secrets->items().value(QStringLiteral("password")), QStringLiteral("password8"));
        QCOMPARE(run(prefs->getBool(config::prefs::rememberAccount())), std::optional<bool>(true));
        QCOMPARE(routes.size(), 1);
        QCOMPARE(routes[0].route, QStringLiteral("/home"));

        // A login that fails after the registration leaves the banner and the remembered e-mail.
        routes.clear();
        sim->fault(Json { { "path", "/api/v1/passport/auth/login" },
                          { "status", 500 },
                          { "body", R"({"message":"busy"})" },
                          { "content_type", "application/json" } });
        s->onEmailChanged(QStringLiteral("ghost2"));
        // Only the name has changed; the password and the code are still those of the first
        // attempt. The e-mail is stored before the login is tried, so it survives the login's
        // failure.
        run(s->submit());
        QCOMPARE(run(prefs->getString(config::prefs::email())), std::optional<QString>(QStringLiteral("ghost2@tarnvale.test")));
        QCOMPARE(s->errorMessage.value_or(QString()), QStringLiteral("busy"));
        QVERIFY(routes.isEmpty());
    }

    void registerFailureTexts()
    {
        useBase();
        RegisterPage page(nullptr, false);
        RegisterPageState *s = page.state();
        run(s->loadGuestConfig());
        // A status of 200 is not enough: without data the registration has failed. The answer has
        // no message either, so the built-in text follows the prefix.
        sim->fault(Json { { "path", "/api/v1/passport/auth/register" },
                          { "status", 200 },
                          { "body", R"({"data":null})" },
                          { "content_type", "application/json" },
                          { "times", 1 } });
        s->onEmailChanged(QStringLiteral("other"));
        s->password = QStringLiteral("password8");
        s->emailCode = QStringLiteral("246810");
        run(s->submit());
        QCOMPARE(s->errorMessage.value_or(QString()), QStringLiteral("Registration failed: 注册失败，请稍后重试"));
        // Nothing may be remembered for an account that was not created.
        QVERIFY(!run(prefs->getString(config::prefs::email())));
    }

    void guestConfigFailureKeepsDefaults()
    {
        useBase();
        sim->fault(Json { { "path", "/api/v1/guest/comm/config" }, { "status", 500 } });
        RegisterPage page(nullptr, false);
        run(page.state()->loadGuestConfig());
        // The failure is shown, but loading ends and the form stays usable with its defaults: no
        // e-mail code asked for and no suffix list.
        QCOMPARE(page.state()->errorMessage.value_or(QString()), QStringLiteral("获取配置失败，请稍后重试"));
        QVERIFY(!page.state()->isEmailVerify);
        QVERIFY(page.state()->emailSuffixes.isEmpty());
        QVERIFY(!page.state()->isLoadingConfig);
    }

    void pastedInviteCode()
    {
        RegisterPage page(nullptr, false);
        RegisterPageState *s = page.state();
        // The blanks around the copied link are dropped, and the code is taken from the part after
        // the number sign.
        run(s->pasteInviteCode(QStringLiteral("  https://panel.example/#/register?code=Ab12  ")));
        QCOMPARE(s->inviteCode, QStringLiteral("Ab12"));
        QCOMPARE(messages.snacks.last().text, QStringLiteral("Invite code auto-filled: Ab12"));
        // Text without a code leaves the field as it was, so a stray paste cannot wipe a code
        // already filled in.
        run(s->pasteInviteCode(QStringLiteral("hello")));
        QCOMPARE(s->inviteCode, QStringLiteral("Ab12"));
    }

    void resetPassword_data()
    {
        QTest::addColumn<QString>("code");
        QTest::addColumn<QString>("faultBody"); // "" for none
        QTest::addColumn<QString>("banner"); // "" for success
        // No fault is set for this row: the simulator itself refuses the code, and its message
        // follows the page's prefix.
        QTest::newRow("wrong code") << "000000"
                                    << ""
                                    << "Failed to reset password: 邮箱验证码有误";
        // With neither data nor a message in the answer the page supplies its own text after the
        // prefix.
        QTest::newRow("no data, no message") << "246810"
                                             << R"({"data":null})"
                                             << "Failed to reset password: 重置密码失败，请稍后重试";
        QTest::newRow("success") << "246810"
                                 << ""
                                 << "";
    }
    void resetPassword()
    {
        QFETCH(QString, code);
        QFETCH(QString, faultBody);
        QFETCH(QString, banner);
        useBase();
        if (!faultBody.isEmpty()) {
            sim->fault(Json { { "path", "/api/v1/passport/auth/forget" },
                              { "status", 200 },
                              { "body", faultBody.toStdString() },
                              { "content_type", "application/json" } });
        }
        ResetPasswordPage page;
        bool closed = false;
        // Replaces the closing of the page, so the test can see that it happens on success and not
        // after a failure.
        page.state()->closePage = [&] { closed = true; };
        ResetPasswordPageState *s = page.state();
        s->email = email;
        // One character is enough to pass: the success row goes through with it, so this page sets
        // no minimum length of its own.
        s->newPassword = QStringLiteral("x");
        run(s->submit());
        // The first attempt lacks the code and is stopped on the page; the next line checks that
        // no request was sent.
        QCOMPARE(s->codeError.value_or(QString()), QStringLiteral("Please input the email code"));
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/passport/auth/forget")), 0);
        s->emailCode = code;
        run(s->submit());
        QCOMPARE(s->errorMessage.value_or(QString()), banner);
        QCOMPARE(closed, banner.isEmpty());
        if (banner.isEmpty())
            QCOMPARE(messages.snacks.last().text, QStringLiteral("Password reset successfully, please login again"));
    }

    // ---- change password ------------------------------------------------------------------

    void changePasswordEndState()
    {
        useBase();
        run(client->login(email, password));
        // Set beforehand, so that the check at the end shows the plan's validity being taken away
        // and not merely missing.
        container->set(planValidityProvider, validPlan());
        ChangePasswordPage page;
        ChangePasswordPageState *s = page.state();
        s->currentPassword = password;
        // Five characters are one too few; the six used next pass the length rule and reach the
        // comparison with the confirmation.
        s->newPassword = QStringLiteral("12345");
        s->confirmPassword = QStringLiteral("12345");
        run(s->submit());
        QCOMPARE(s->newError.value_or(QString()), QStringLiteral("Password length cannot be less than 6"));
        s->newPassword = QStringLiteral("123456");
        s->confirmPassword = QStringLiteral("123457");
        run(s->submit());
        // The message of the first attempt must be cleared when the new password passes.
        QVERIFY(!s->newError);
        QCOMPARE(s->confirmError.value_or(QString()), QStringLiteral("Two input passwords do not match"));
        s->confirmPassword = QStringLiteral("123456");
        run(s->submit());
        const Json sent = sim->requestsTo(QStringLiteral("/api/v1/user/changePassword")).at(0);
        // This request is sent as JSON, unlike the registration, which is sent as a form.
        QVERIFY(fromStd(sent.at("headers").at("content-type").get<std::string>()).startsWith(QLatin1String("application/json")));
        // A changed password ends the session: the downloaded profile is removed, the token is
        // dropped in both places, the plan no longer counts as valid, and the user goes back to
        // the start.
        QCOMPARE(deleted, QList<qint64> { state::subscriptionProfileId });
        QVERIFY(!client->getToken());
        QVERIFY(!secrets->items().contains(QStringLiteral("auth_token")));
        QVERIFY(!container->read(planValidityProvider).valid);
        QCOMPARE(routes.size(), 1);
        QCOMPARE(routes[0].route, QStringLiteral("/"));
        QVERIFY(routes[0].replaceAll);
        // The first message is the one of interest, so later steps of ending the session may add
        // their own without failing the test.
        QCOMPARE(messages.snacks.first().text, QStringLiteral("Password changed successfully, please log in again"));
    }

    void changePasswordRefusals_data()
    {
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("snack");
        // Only the JSON value true counts as success. The text "true" and the number 1 are
        // refused, and as they bring no message, the page's own text appears after the prefix.
        QTest::newRow("true as text") << R"({"data":"true"})"
                                      << "Failed to change password: Failed to change password";
        QTest::newRow("the number 1") << R"({"data":1})"
                                      << "Failed to change password: Failed to change password";
        QTest::newRow("a message") << R"({"data":false,"message":"旧密码有误"})"
                                   << "Failed to change password: 旧密码有误";
    }
    void changePasswordRefusals()
    {
        QFETCH(QString, body);
        QFETCH(QString, snack);
        useBase();
        run(client->login(email, password));
        sim->fault(Json { { "path", "/api/v1/user/changePassword" },
                          { "status", 200 },
                          { "body", body.toStdString() },
                          { "content_type", "application/json" } });
        ChangePasswordPage page;
        ChangePasswordPageState *s = page.state();
        s->currentPassword = password;
        s->newPassword = s->confirmPassword = QStringLiteral("1234567");
        run(s->submit());
        QCOMPARE(messages.snacks.last().text, snack);
        // A refusal leaves the session, the profile and the typed password alone, so the user can
        // correct the entry and try again.
        QVERIFY(client->getToken());
        QVERIFY(deleted.isEmpty());
        QVERIFY(routes.isEmpty());
        QCOMPARE(s->currentPassword, password);
    }

    void changePasswordWithThePageClosed()
    {
        useBase();
        run(client->login(email, password));
        // The delay keeps the request under way while the page is deleted.
        sim->fault(Json { { "path", "/api/v1/user/changePassword" }, { "delay_ms", 300 } });
        auto *page = new ChangePasswordPage;
        page->state()->currentPassword = password;
        page->state()->newPassword = page->state()->confirmPassword = QStringLiteral("1234567");
        // The task is held by the test and outlives the page, so the rest of submit() has to
        // manage without the page's widgets.
        QCoro::Task<> running = page->state()->submit();
        delete page;
        // The panel has changed the password whether or not the page is still there, so the
        // session must end all the same. The time limit leaves room for the delayed answer.
        QTRY_VERIFY_WITH_TIMEOUT(!client->getToken(), 5000);
        QCOMPARE(deleted, QList<qint64> { state::subscriptionProfileId });
        // With the page gone there is nothing to navigate from, so no route is recorded.
        QVERIFY(routes.isEmpty());
    }

    // ---- traffic ---------------------------------------------------------------------------

    void trafficRecords()
    {
        useBase();
        TrafficDetailPage page(nullptr, false);
        // Tried before the login: the page reports the missing session as an error instead of an
        // empty list.
        run(page.state()->loadLog());
        QCOMPARE(page.state()->errorMessage.value_or(QString()), QStringLiteral("Not logged in, unable to get traffic log"));
        run(client->login(email, password));
        run(page.state()->loadLog());
        // The error of the first attempt has to disappear once the log has been loaded.
        QVERIFY(!page.state()->errorMessage);
        QCOMPARE(page.state()->logs.size(), 2);
        QCOMPARE(page.state()->logs[0].u, 10);
        QCOMPARE(labelTexts<QLabel>(page, QStringLiteral("rateChip")),
                 (QStringList { QStringLiteral("Magnification:1.50x"), QStringLiteral("Magnification:1.0x") }));
        QVERIFY(labelTexts<QLabel>(page).contains(QStringLiteral("1.50 KB")));

        // The user list is replaced as a whole, so the client's current token is written into it;
        // otherwise the request would fail for want of a session. The record has only "u" and
        // "server_rate", and decoding it must fail.
        sim->seed(
            Json { { "users",
                     Json::array({ Json { { "email", email.toStdString() },
                                          { "password", password.toStdString() },
                                          { "token", client->getToken()->toStdString() },
                                          { "traffic_log", Json::array({ Json { { "u", 1 }, { "server_rate", 1 } } }) } } }) } });
        run(page.state()->loadLog());
        QVERIFY(page.state()->errorMessage.value_or(QString()).startsWith(QLatin1String("Failed to get traffic log: ")));
        sim->seed(Json { { "users",
                           Json::array({ Json { { "email", email.toStdString() },
                                                { "password", password.toStdString() },
                                                { "token", client->getToken()->toStdString() },
                                                { "traffic_log", Json::array() } } }) } });
        // An empty log is a valid answer and gets its own text in place of an error.
        run(page.state()->loadLog());
        QCOMPARE(labelTexts<QLabel>(page, QStringLiteral("emptyText")), QStringList { QStringLiteral("No traffic record") });
    }

    void trafficRefreshRunsOnce()
    {
        useBase();
        run(client->login(email, password));
        VirtualClock clock;
        ScopedDefaultClock scoped(clock);
        TrafficDetailPage page(nullptr, false);
        sim->clearRequests();
        // Both calls are made before the event loop runs again, so the second finds the first
        // still under way and must not send a request of its own.
        QCoro::Task<> first = page.state()->refresh();
        QCoro::Task<> second = page.state()->refresh();
        QTRY_VERIFY(!page.state()->isLoading);
        // Loading is over but the refresh still counts as running until the clock has moved on by
        // 500 ms, which keeps the refresh locked for that long.
        QVERIFY(page.state()->isRefreshing);
        clock.advance(500);
        QTRY_VERIFY(!page.state()->isRefreshing);
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/stat/getTrafficLog")), 1);
    }

    // ---- start-up wiring -----------------------------------------------------------------------

    // The pages reach the program's services only through the app services:
    // no test overrides but the route table.
    void installWithServices(controller::AppServices services)
    {
        services.messages = &messages;
        services.goRoute = [this](const QWidget *, const QString &route, bool replaceAll) { routes.append({ route, replaceAll }); };
        // The stubs set by init() are dropped and the given services take their place as a whole,
        // so a field left empty there stays empty.
        seam.reset();
        seam.services() = services;
        seam.apply();
    }

    // Returns what the program itself would install, without stubs for profiles. Qt Test runs
    // private slots that take no argument and return nothing, so neither this helper nor the one
    // above is run as a test.
    controller::AppServices programServices()
    {
        controller::AppServices services;
        services.container = container.get();
        services.panel = client.get();
        services.resolver = resolver.get();
        return services;
    }

    void installedAreaSurvivesNullServices()
    {
        installWithServices({});
        QVERIFY(!controller::appAccountServices().deleteProfile); // no profile store to remove from
        QVERIFY(!controller::appAccountServices().updateTray);
        // Without a store the question is answered with no, the tray update does nothing, and the
        // removal fails with a text the caller can show.
        QVERIFY(!hasProfile(state::subscriptionProfileId));
        updateTray();
        QCOMPARE(failureOf(deleteProfile(state::subscriptionProfileId)), QStringLiteral("no profile store"));
        // The "My" page and a logout with nothing behind them: no crash, back to login.
        {
            // The inner block destroys the page before the logout, which is then run without a
            // page.
            AccountPage page(nullptr, false);
            page.state()->start();
            // With no panel to ask, loading has to end in an error and not go on for ever.
            QTRY_VERIFY(!page.state()->loading);
            QVERIFY(page.state()->error);
        }
        run(logout(nullptr));
        QCOMPARE(routes.last().route, QStringLiteral("/login"));
        QVERIFY(routes.last().replaceAll);
    }

    void installedLogoutEndsTheSession()
    {
        installWithServices(programServices());
        // The helper functions used by the pages must return the installed resolver itself, not
        // one of their own.
        QCOMPARE(&hostResolver(), resolver.get());
        useBase();
        run(client->login(email, password));
        run(prefs->setBool(config::prefs::hasLoggedInBefore(), true));
        config::Profile subscription = controller::newSubscriptionProfile(api() + QStringLiteral("/sub/x"));
        // Gives the session a stored subscription, as it would have after the home page's
        // download.
        container->set(state::profilesProvider, QList<config::Profile> { subscription });

        AccountPage page(nullptr, false);
        page.state()->start();
        QTRY_VERIFY(!page.state()->loading);
        QVERIFY2(!page.state()->error, qPrintable(page.state()->error.value_or(QString())));
        // The page's data came through the controller's refresh into the providers.
        QCOMPARE(container->read(userInfoProvider)->email, email);
        // The plan's validity is set later than the end of the page's loading, so it is awaited.
        QTRY_VERIFY(container->read(planValidityProvider).valid);

        // The recorded dialogs take their replies from this list; true confirms the logout.
        messages.answers = { true };
        run(page.state()->confirmLogoutAsync());
        QVERIFY(!client->getToken());
        QVERIFY(!container->read(userInfoProvider));
        QVERIFY(!container->read(subscribeInfoProvider));
        QVERIFY(!container->read(planValidityProvider).valid);
        // The mark of an earlier login is cleared too, so the next login page does not offer this
        // account again on its account.
        QCOMPARE(run(prefs->getBool(config::prefs::hasLoggedInBefore())), std::optional<bool>(false));
        QCOMPARE(routes.last().route, QStringLiteral("/login"));
        QVERIFY(routes.last().replaceAll);
    }

    void installedLoginStartsTheSubscriptionSync()
    {
        installWithServices(programServices());
        publishConfig();
        configSources() = { configUrl() };

        // The home page's sync as the shell runs it, with the profile store recorded.
        controller::AccountServices flows = accountFlowServices();
        QList<config::Profile> added;
        // Stands in for the download: the profile comes back stamped with the current time, as one
        // that has just been fetched.
        flows.downloadProfile = [](config::Profile p) -> QCoro::Task<config::Profile> {
            p.lastUpdateDate = QDateTime::currentDateTime();
            co_return p;
        };
        // Records the profile and also puts it into the provider, so that whatever reads the
        // stored profiles sees it as the real store would show it.
        flows.addProfile = [&](const config::Profile &p) {
            added.append(p);
            container->set(state::profilesProvider, QList<config::Profile> { p });
        };
        controller::HomePageState home(flows);
        // The pauses of the sync are set to zero, as they would only lengthen the test.
        home.settleMs = 0;
        home.afterDownloadMs = 0;
        QObject context;
        // Listening starts before the login, or the signal it sends would pass unheard. The
        // context is declared after home and so is destroyed before it.
        home.listenToAccountSignals(&context);

        LoginPage page(nullptr, false);
        LoginPageState *s = page.state();
        s->email = email;
        s->password = password;
        run(s->submitLogin()); // finds the host through the services' resolver first
        QVERIFY2(!s->errorMessage, qPrintable(s->errorMessage.value_or(QString())));
        QCOMPARE(routes.last().route, QStringLiteral("/home"));
        // No call in this test starts the sync: the profile arrives because the login's signal
        // reached the home page's state.
        QTRY_COMPARE(added.size(), 1);
        QCOMPARE(added[0].id, state::subscriptionProfileId);
        // The subscription address ends with the token of the session, which ties the added
        // profile to the account that has just logged in.
        QVERIFY(added[0].url.endsWith(QStringLiteral("/sub/") + *client->getToken()));
        QTRY_VERIFY(!home.syncRunning());
    }

    // The seed of the developer's run (scripts/run-sim.sh) stays one the
    // program can run on: host discovery, the More document, and a fresh
    // registration that ends with a valid plan and a profile to download.
    void developerSeedServesANewAccount()
    {
        // A second simulator with its own seed; the class's shared one is not involved, since both
        // the configuration source and the base address point here.
        PanelSimProcess dev(QStringLiteral(TV_TEST_DATA_DIR "/../../../tools/panel-sim/dev-seed.json"));
        QVERIFY(dev.started());
        configSources() = { dev.base() + QStringLiteral("/cfg/app.json") };
        QVERIFY(run(resolver->ensureApiHost()));
        QCOMPARE(apiBaseUrl(), std::optional<QString>(dev.base() + QStringLiteral("/api/v1")));
        client->applyBaseUrl();
        const std::optional<RemoteAppConfig> config = cachedRemoteConfig();
        QVERIFY(config);
        QCOMPARE(config->Carousel.size(), 2);
        const std::optional<MoreLinksConfig> more = run(fetchMoreLinksConfig(config->More));
        QVERIFY(more && !more->groups.isEmpty());
        QCOMPARE(more->groups[0].listedLinks().size(), 2);

        const QString fresh = QStringLiteral("fresh@example.test");
        // The invite code is empty and no e-mail code is passed, so this seed must allow a
        // registration that needs neither.
        run(client->register_(fresh, QStringLiteral("fresh-pass1"), QString(), std::nullopt));
        run(client->login(fresh, QStringLiteral("fresh-pass1")));
        const SubscribeResponse sub = run(client->getSubscribeShared());
        // A new account has to come with a plan already, or the developer's run would stop at the
        // offer to buy one.
        QVERIFY(planValidityOf(sub.data).valid);
        QVERIFY(sub.data.subscribeUrl && sub.data.subscribeUrl->contains(QStringLiteral("/sub/")));
    }

    // ---- "My" --------------------------------------------------------------------------------

    // The page's listeners: badge counts at start, a reload on every refresh
    // signal while the page is shown, and none after it has gone.
    void accountPageListeners()
    {
        useBase();
        run(client->login(email, password));
        sim->clearRequests();
        // With true as the second argument the page starts its loading itself. The other tests
        // pass false and call start() when they are ready.
        auto page = std::make_unique<AccountPage>(nullptr, true);
        QVERIFY(page->findChild<controller::AccountListeners *>());
        QTRY_VERIFY(sim->countOf(QStringLiteral("/api/v1/user/getStat")) >= 1);
        QTRY_VERIFY(sim->countOf(QStringLiteral("/api/v1/user/info")) >= 1);
        QTRY_VERIFY(!page->state()->loading);
        // Taken after the first loading has ended, so that a higher count is due to the signal.
        const int before = sim->countOf(QStringLiteral("/api/v1/user/info"));
        state::BoolSignalNotifier::toggle(*container, state::accountRefreshSignalProvider);
        QTRY_VERIFY(sim->countOf(QStringLiteral("/api/v1/user/info")) > before);
        QTRY_VERIFY(!page->state()->loading);
        // The page goes while its container lives on, so a listener that was not removed would
        // still be called by the next signal.
        page.reset();
        const int after = sim->countOf(QStringLiteral("/api/v1/user/info"));
        state::BoolSignalNotifier::toggle(*container, state::accountRefreshSignalProvider);
        // Gives an unwanted request time to arrive before the counts are compared.
        QTest::qWait(100);
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/info")), after);
    }

    void accountPage()
    {
        useBase();
        run(client->login(email, password));
        AccountPage page(nullptr, false);
        page.resize(480, 900);
        page.state()->start();
        QTRY_VERIFY(!page.state()->loading);
        QVERIFY2(!page.state()->error, qPrintable(page.state()->error.value_or(QString())));
        QCOMPARE(page.state()->userInfo->email, email);
        // The real count is kept in the counter, while the badge on the next line shows it capped
        // as "99+".
        QTRY_COMPARE(state::BadgeCounters::instance().unpaidOrderCount, 150);
        QTRY_VERIFY(labelTexts<QLabel>(page, QStringLiteral("badge")).contains(QStringLiteral("99+")));
        // No configuration: the open-ticket count is never taken.
        QCOMPARE(state::BadgeCounters::instance().openTicketCount, -1);
        QCOMPARE(labelTexts<QLabel>(page, QStringLiteral("trafficFigures")),
                 QStringList { QStringLiteral("1.50 GB / 10.00 GB") });
        // Without a configuration the customer service and the links are missing. The gift card is
        // in the list from accountEntries but is not drawn either.
        QCOMPARE(labelTexts<QLabel>(page, QStringLiteral("entryTitle")),
                 (QStringList { QStringLiteral("Orders"), QStringLiteral("Traffic detail"), QStringLiteral("My tickets"),
                                QStringLiteral("Invite management"), QStringLiteral("Knowledge Center"),
                                QStringLiteral("Change password"), QStringLiteral("Tools Settings") }));
        QCOMPARE(labelTexts<QLabel>(page, QStringLiteral("trailing")),
                 QStringList { QStringLiteral("Commission balance:¥5.60") });
        page.show();
        shoot(page, QStringLiteral("my"));

        // Cancelled logout leaves everything; confirmed logout ends the session.
        messages.answers = { false };
        // The first answer declines, so the token must still be there; what was asked is read from
        // the recorded dialog.
        run(page.state()->confirmLogoutAsync());
        QVERIFY(client->getToken());
        QCOMPARE(messages.dialogs.last().message, QStringLiteral("Are you sure you want to log out?"));
        QCOMPARE(messages.dialogs.last().actions.last().label, QStringLiteral("Yes"));
        // Makes the plan valid just before the confirmed logout, so its loss afterwards is the
        // logout's doing.
        container->set(planValidityProvider, validPlan());
        messages.answers = { true };
        run(page.state()->confirmLogoutAsync());
        QVERIFY(!client->getToken());
        QVERIFY(!container->read(planValidityProvider).valid);
        QVERIFY(!container->read(userInfoProvider));
        QCOMPARE(routes.last().route, QStringLiteral("/login"));
    }

    // The orders and tickets lists change what the badges count (an order
    // cancelled from its payment page): once such a list has closed, the
    // badges are read again and drawn as they now stand.
    void badgesFollowTheListsOnceTheyClose_data()
    {
        // The entry travels as an int, so the enum needs no registration as a metatype in this
        // test program.
        QTest::addColumn<int>("entry");
        QTest::addColumn<QString>("route");
        QTest::newRow("orders") << int(AccountEntry::orders) << routes::orders;
        QTest::newRow("tickets") << int(AccountEntry::myTickets) << routes::tickets;
    }

    void badgesFollowTheListsOnceTheyClose()
    {
        QFETCH(int, entry);
        QFETCH(QString, route);
        useBase();
        run(client->login(email, password));
        std::function<void()> closed;
        // Plays the list's page: it opens nothing and keeps the callback that the real page would
        // call when it closes.
        seam.routes().add(route, [&closed](const QWidget *, const controller::RouteRequest &request) { closed = request.closed; });
        AccountPage page(nullptr, false);
        page.resize(480, 900);
        page.state()->start();
        QTRY_VERIFY(labelTexts<QLabel>(page, QStringLiteral("badge")).contains(QStringLiteral("99+")));
        page.state()->openEntry(AccountEntry(entry));
        // The entry has to hand over such a callback, or the badges would not learn that the list
        // was closed.
        QVERIFY(closed);
        // The list counted afresh (no unpaid order left) and the panel's count
        // cannot be read now: the page shows the list's count.
        sim->fault(Json { { "path", "/api/v1/user/getStat" }, { "status", 500 } });
        // Counted before the list closes, so the wait below proves that the badge count was asked
        // for again.
        const int stats = sim->countOf(QStringLiteral("/api/v1/user/getStat"));
        state::BadgeCounters::instance().unpaidOrderCount = 0;
        closed();
        // First waits for the failing request, then for the badge to go: the failure must not
        // bring back the old number.
        QTRY_VERIFY(sim->countOf(QStringLiteral("/api/v1/user/getStat")) > stats);
        QTRY_VERIFY(!labelTexts<QLabel>(page, QStringLiteral("badge")).contains(QStringLiteral("99+")));
        // The handler refers to a variable of this function, so it is taken out before the
        // function returns.
        seam.routes().add(route, {});
    }

    // The tools and settings (language, theme, network) are reached only from
    // this page: without the account (the panel cannot be reached, or it sent
    // nothing) the page still offers their entry, and it opens them.
    void toolsStayReachableWithoutTheAccount_data()
    {
        QTest::addColumn<bool>("failed");
        QTest::newRow("panel unreachable") << true;
        QTest::newRow("no account data") << false;
    }

    void toolsStayReachableWithoutTheAccount()
    {
        QFETCH(bool, failed);
        useBase();
        run(client->login(email, password));
        int opened = 0;
        seam.routes().add(routes::tools, [&opened](const QWidget *, const controller::RouteRequest &) { ++opened; });
        AccountPage page(nullptr, false);
        page.resize(480, 700);
        page.show();
        AccountPageState *s = page.state();
        // The failure comes through a real request. The other case sets the state by hand:
        // finished, without an error and without an account.
        if (failed) {
            sim->fault(Json { { "path", "/api/v1/user/info" }, { "status", 502 } });
            s->start();
            QTRY_VERIFY(!s->loading);
            QVERIFY(s->error);
        } else {
            s->loading = false;
            s->error.reset();
            s->userInfo.reset();
            Q_EMIT s->changed();
        }
        // Looks for the entry by its property and takes a visible one. isVisibleTo() leaves out
        // buttons that exist in a part of the page now hidden, which the user could not press.
        const auto visibleTools = [&page]() -> QAbstractButton * {
            for (QAbstractButton *b : page.findChildren<QAbstractButton *>())
                if (b->property("entry") == int(AccountEntry::tools) && b->isVisibleTo(&page))
                    return b;
            return nullptr;
        };
        // The page draws a changed state on a later pass of the event loop, so the button is
        // awaited.
        QTRY_VERIFY(visibleTools());
        QVERIFY(labelTexts<QLabel>(page, QStringLiteral("entryTitle")).contains(QStringLiteral("Tools Settings")));
        shoot(page, failed ? QStringLiteral("my-unreachable") : QStringLiteral("my-empty"));
        visibleTools()->click();
        QCOMPARE(opened, 1);
        seam.routes().add(routes::tools, {});
    }

    // A refresh that fails (the panel cannot be reached) still offers the
    // logout, and the logout, being local, ends the session.
    void failedRefreshKeepsLogoutReachable_data()
    {
        QTest::addColumn<int>("status");
        QTest::newRow("server error") << 500;
        QTest::newRow("bad gateway") << 502;
    }

    void failedRefreshKeepsLogoutReachable()
    {
        QFETCH(int, status);
        useBase();
        run(client->login(email, password));
        // Only the account request fails; the login before it has succeeded, so there is a session
        // left to end.
        sim->fault(Json { { "path", "/api/v1/user/info" }, { "status", status } });
        AccountPage page(nullptr, false);
        page.resize(480, 700);
        page.show();
        page.state()->start();
        QTRY_VERIFY(!page.state()->loading);
        QVERIFY(page.state()->error);
        // The body follows the state on a later pass of the event loop.
        const auto visibleLogout = [&page]() -> QAbstractButton * {
            // A button of this name may also exist in the hidden part of the page, so the name
            // alone does not prove that it can be pressed.
            for (QAbstractButton *b : page.findChildren<QAbstractButton *>(QStringLiteral("logout")))
                if (b->isVisibleTo(&page))
                    return b;
            return nullptr;
        };
        QTRY_VERIFY(visibleLogout());
        QVERIFY(!labelTexts<QLabel>(page, QStringLiteral("errorText")).isEmpty());
        QAbstractButton *logoutButton = visibleLogout();
        QCOMPARE(logoutButton->text(), QStringLiteral("Logout"));
        messages.answers = { true };
        // The press starts the logout without waiting for it. The confirmation has been prepared
        // above, and the next line waits for the token to go.
        logoutButton->click();
        QTRY_VERIFY(!client->getToken());
        QCOMPARE(messages.dialogs.last().message, QStringLiteral("Are you sure you want to log out?"));
        QVERIFY(!container->read(userInfoProvider));
        QCOMPARE(run(prefs->getString(config::prefs::email())).value_or(QString()), QString());
        QCOMPARE(routes.last().route, QStringLiteral("/login"));
        QVERIFY(routes.last().replaceAll);
    }

    // The account's reloads rebuild the page's cards; the gift-card panel is
    // kept, so a code being typed is not lost.
    void giftCardCodeSurvivesReloads()
    {
        useBase();
        run(client->login(email, password));
        RemoteAppConfig config;
        // With this value the gift-card panel is shown, so the page asks the stub below for it.
        config.exchange = 2;
        setCachedRemoteConfig(config);
        int built = 0;
        // Counts how often the page builds the panel. The stub makes an empty field each time, so
        // a code that appears in a second panel must have been carried over by the page.
        seam->giftCardPanel = [&built](QWidget *parent, std::function<void()>) -> QWidget * {
            ++built;
            auto *panel = new QWidget(parent);
            auto *field = new QLineEdit(panel);
            field->setObjectName(QStringLiteral("giftCardCode"));
            return panel;
        };
        seam.apply();
        AccountPage page(nullptr, false);
        page.resize(480, 900);
        page.show();
        page.state()->start();
        QTRY_VERIFY(!page.state()->loading);
        QVERIFY2(!page.state()->error, qPrintable(page.state()->error.value_or(QString())));
        auto *field = page.findChild<QLineEdit *>(QStringLiteral("giftCardCode"));
        QVERIFY(field);
        // Typed through key events, as a user would, and not set on the field directly.
        QTest::keyClicks(field, QStringLiteral("GIFT-1234"));
        // A reload (loading, then content) and a refresh signal's reload.
        run(page.state()->reload(true));
        QTRY_VERIFY(!page.state()->loading);
        // The signal asks for the same reload from outside the page, the way other parts of the
        // program do.
        state::BoolSignalNotifier::toggle(*container, state::accountRefreshSignalProvider);
        QTRY_VERIFY(!page.state()->loading);
        QCoreApplication::processEvents();
        const QList<QLineEdit *> fields = page.findChildren<QLineEdit *>(QStringLiteral("giftCardCode"));
        // One field and one build together show that the same widget was kept, not that its text
        // was copied into a new one.
        QCOMPARE(fields.size(), 1);
        QCOMPARE(fields[0]->text(), QStringLiteral("GIFT-1234"));
        QVERIFY(fields[0]->isVisibleTo(&page));
        QCOMPARE(built, 1);
        // A language change builds the panel again, with the code.
        l10n::AppLocalizations::load(l10n::Locale { QStringLiteral("zh"), std::nullopt, QStringLiteral("CN") });
        QTRY_COMPARE(built, 2);
        auto *again = page.findChild<QLineEdit *>(QStringLiteral("giftCardCode"));
        QVERIFY(again);
        // The new panel started with an empty field, so the page has moved the code from the old
        // panel to it.
        QCOMPARE(again->text(), QStringLiteral("GIFT-1234"));
        // Back to English for the following tests, since the language is shared by the process.
        l10n::AppLocalizations::load(l10n::Locale { QStringLiteral("en"), std::nullopt, std::nullopt });
        // Without the exchange the panel goes.
        setCachedRemoteConfig(std::nullopt);
        // The reload is what makes the page look at the cached configuration again; clearing the
        // cache alone is not expected to remove the panel.
        run(page.state()->reload(true));
        QTRY_VERIFY(!page.state()->loading);
        QCoreApplication::processEvents();
        QVERIFY(!page.findChild<QLineEdit *>(QStringLiteral("giftCardCode")));
    }

    void configuredLinksOpenOnlyWebLinks()
    {
        AccountPage page(nullptr, false);
        RemoteAppConfig config;
        // A setting that is not a web address. It must be refused before it reaches the launcher,
        // with the same text as an unknown kind of link.
        config.host_source = QStringLiteral("javascript:alert(1)");
        config.Customer = QStringLiteral("https://t.example/group");
        setCachedRemoteConfig(config);
        page.state()->openConfiguredLink(QStringLiteral("website"));
        QVERIFY(launcher.opened.isEmpty());
        QCOMPARE(messages.snacks.last().text, QStringLiteral("Unknown link type"));
        page.state()->openConfiguredLink(QStringLiteral("group"));
        QCOMPARE(launcher.opened.size(), 1);
        QCOMPARE(launcher.openedExternal.last(), false); // the platform's default way
        // A web link the platform cannot open, and one whose opening fails:
        // the snack bar over the page that asked.
        launcher.canOpen = [](const QUrl &) { return false; };
        page.state()->openConfiguredLink(QStringLiteral("group"));
        // Still one opened link from before: the launcher was asked whether it could open this one
        // and then left alone.
        QCOMPARE(launcher.opened.size(), 1);
        QCOMPARE(messages.snacks.last().text, QStringLiteral("Unable to open link"));
        QCOMPARE(messages.snacks.last().durationMs, 4000);
        // The message belongs to the page that asked, so it can appear over that page.
        QCOMPARE(messages.snacks.last().context.data(), static_cast<const QObject *>(&page));
        // canOpen still says no at this point, yet the message carries the failure's own text.
        launcher.failure = QStringLiteral("no browser");
        page.state()->openConfiguredLink(QStringLiteral("group"));
        QCOMPARE(messages.snacks.last().text, QStringLiteral("Unable to open link: no browser"));
        // The launcher belongs to the class, and init() clears only its records, so the failure
        // and the stub have to be removed here.
        launcher.failure.reset();
        launcher.canOpen = {};
        // An empty address counts as not configured and gets the text of a missing link, not that
        // of a refused one.
        config.host_source.clear();
        setCachedRemoteConfig(config);
        page.state()->openConfiguredLink(QStringLiteral("website"));
        QCOMPARE(messages.snacks.last().text, QStringLiteral("Unable to get official website address"));
    }

    void renewPlanTimesOut()
    {
        VirtualClock clock;
        ScopedDefaultClock scoped(clock);
        // A promise that is started but not finished stands for a panel that does not answer.
        auto never = std::make_shared<QPromise<panel::PlanInfo>>();
        never->start();
        seam->fetchPlanDetail = [never](qint64) -> QCoro::Task<panel::PlanInfo> {
            // The future is passed as a parameter, so the coroutine keeps its own copy; the inner
            // lambda has no captures that could be gone when it resumes.
            return [](QFuture<panel::PlanInfo> f) -> QCoro::Task<panel::PlanInfo> { co_return co_await f; }(never->future());
        };
        seam.apply();
        AccountPage page(nullptr, false);
        QCoro::Task<> renewing = page.state()->renewPlan(1);
        // One millisecond before the limit nothing may be shown. The next millisecond completes 30
        // seconds and brings the message.
        clock.advance(29999);
        QVERIFY(messages.snacks.isEmpty());
        clock.advance(1);
        QTRY_COMPARE(messages.snacks.size(), 1);
        QCOMPARE(messages.snacks[0].text,
                 QStringLiteral("Failed to get plan info: Request timeout, please check your network "
                                "connection and try again"));
        // Finishes the fetch after the checks, so that the waiting coroutine can end and is not
        // left suspended.
        never->addResult(panel::PlanInfo());
        never->finish();
    }

    // The "My" page going while its renewal fetches the plan takes the
    // loading dialog (which the user cannot dismiss) with it; the fetch's
    // late answer then opens nothing.
    void renewLoadingDialogGoesWithThePage()
    {
        VirtualClock clock;
        ScopedDefaultClock scoped(clock);
        auto never = std::make_shared<QPromise<panel::PlanInfo>>();
        never->start();
        seam->fetchPlanDetail = [never](qint64) -> QCoro::Task<panel::PlanInfo> {
            return [](QFuture<panel::PlanInfo> f) -> QCoro::Task<panel::PlanInfo> { co_return co_await f; }(never->future());
        };
        int opened = 0;
        // Counts the purchase pages opened, which has to stay at zero when the answer comes too
        // late.
        seam->openPlanPurchase = [&opened](const QWidget *, const panel::PlanInfo &, bool) { ++opened; };
        seam.apply();
        widgets::Navigator navigator;
        navigator.resize(800, 600);
        // The dialog is opened on the application's navigator, so the test has to provide one. It
        // is a local object and is unset again on the last line.
        widgets::Navigator::setAppNavigator(&navigator);
        auto *holder = new QWidget;
        navigator.setContent(holder);
        navigator.show();
        // The page is a child of the navigator's content and can be deleted by itself while the
        // navigator stays.
        auto *page = new AccountPage(holder, false);
        page->resize(800, 600);
        page->show();
        QCoro::Task<> renewing = page->state()->renewPlan(1);
        // The loading dialog is there as soon as the call returns, before the event loop has run.
        QCOMPARE(navigator.routes().size(), 1);
        // Guarded pointers show when a route has really been deleted, which the number of routes
        // alone would not tell.
        QPointer<widgets::Route> first = navigator.routes().first();
        // A second renewal while the first fetches: one loading dialog.
        QCoro::Task<> again = page->state()->renewPlan(1);
        // The second renewal closes the first one's dialog and shows its own. The old route is
        // deleted later, so its end is awaited.
        QTRY_VERIFY(!first);
        QCOMPARE(navigator.routes().size(), 1);
        QPointer<widgets::Route> dialog = navigator.routes().first();
        QVERIFY(qobject_cast<widgets::DialogRoute *>(dialog.data()));
        delete page;
        QTRY_VERIFY(!dialog);
        QVERIFY(navigator.routes().isEmpty());
        // The answer arrives after the page has gone. Both tasks must come to their end without
        // opening a purchase page or another dialog.
        never->addResult(panel::PlanInfo());
        never->finish();
        QTRY_VERIFY(renewing.isReady() && again.isReady());
        QCOMPARE(opened, 0);
        QVERIFY(navigator.routes().isEmpty());
        widgets::Navigator::setAppNavigator(nullptr);
    }

    // ---- "More" --------------------------------------------------------------------------------

    void morePage()
    {
        // Three links for three cases: a web link that is listed, one without needConnected that
        // is not, and one that is listed but does not lead to the web.
        const Json links = Json::array(
            { Json { { "text", "Docs" }, { "icon", "" }, { "link", "https://docs.example" }, { "needConnected", true } },
              Json { { "text", "Hidden" }, { "icon", "" }, { "link", "https://h.example" } },
              Json { { "text", "Shell" }, { "icon", "" }, { "link", "file:///etc/passwd" }, { "needConnected", true } } });
        QImage picture(QSize(320, 90), QImage::Format_RGB32);
        // A single colour in a format without loss, so the pixel read from the banner later can be
        // compared exactly.
        picture.fill(QColor(0x3b6fd8));
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        picture.save(&buffer, "PNG");
        sim->seed(Json {
            { "documents",
              Json {
                  { "/more.json",
                    Json { { "json", Json { { "groups", Json::array({ Json { { "name", "Help" }, { "list", links } } }) } } } } },
                  { "/banner.png", Json { { "bytes_base64", png.toBase64().toStdString() } } } } } });
        RemoteAppConfig config;
        config.More = sim->base() + QStringLiteral("/more.json");
        CarouselItem item;
        item.Carouselimages = sim->base() + QStringLiteral("/banner.png");
        // The second item has no image and has to be dropped, which leaves one banner.
        config.Carousel = { item, CarouselItem {} };
        setCachedRemoteConfig(config);

        // The clock drives the one-second limit on refreshing; the documents and the picture still
        // load in real time.
        VirtualClock clock;
        ScopedDefaultClock scoped(clock);
        MorePage page(nullptr, false);
        page.resize(700, 600);
        page.show();
        page.state()->start();
        QTRY_VERIFY(!page.state()->loadingLinks && !page.state()->loadingConfig);
        QVERIFY(!page.state()->error);
        QCOMPARE(page.state()->carouselItems.size(), 1); // the item without an image is dropped
        QCOMPARE(page.state()->linksConfig->groups[0].listedLinks().size(), 2);
        const auto banners = page.findChildren<CarouselBanner *>();
        QCOMPARE(banners.size(), 1);
        // With a single picture there is nothing to slide to.
        QVERIFY(!banners[0]->autoPlays());
        // The banner's picture comes through the kit's network image view.
        QCOMPARE(banners[0]->views().size(), 1);
        QTRY_COMPARE(banners[0]->views()[0]->status(), widgets::NetworkImageView::Status::loaded);
        QCOMPARE(banners[0]->views()[0]->image().pixelColor(2, 2), QColor(0x3b6fd8));
        shoot(page, QStringLiteral("more"));

        // Index 1 is the "Shell" link, because "Hidden" is not listed and takes no place. Being
        // listed does not make it one that may be opened.
        page.state()->openLink(page.state()->linksConfig->groups[0].listedLinks()[1]);
        QVERIFY(launcher.opened.isEmpty());
        QCOMPARE(messages.snacks.last().text, QStringLiteral("Unknown link type"));
        page.state()->openLink(page.state()->linksConfig->groups[0].listedLinks()[0]);
        QCOMPARE(launcher.opened.size(), 1);

        // Refresh presses less than a second apart are refused.
        sim->clearRequests();
        // True means that the refresh was accepted and started.
        QVERIFY(page.state()->refreshThrottled());
        QTRY_VERIFY(!page.state()->loadingLinks && !page.state()->loadingConfig);
        clock.advance(500);
        // Half a second after the accepted press the refresh is refused, and the message on the
        // next line says why.
        QVERIFY(!page.state()->refreshThrottled());
        QCOMPARE(messages.snacks.last().text, QStringLiteral("Refresh too frequent, please try again later"));
        QCOMPARE(messages.snacks.last().durationMs, 1500);
        // Now a full second has passed since the accepted press. The refused one in between did
        // not start the second anew.
        clock.advance(500);
        QVERIFY(page.state()->refreshThrottled());
        QTRY_VERIFY(!page.state()->loadingLinks && !page.state()->loadingConfig);
        // Two accepted presses gave two fetches; the refused press sent nothing.
        QCOMPARE(sim->countOf(QStringLiteral("/more.json")), 2);

        // A link without "icon" fails the whole document.
        Json broken = links;
        broken[0].erase("icon");
        sim->seed(Json {
            { "documents",
              Json {
                  { "/more.json",
                    Json { { "json",
                             Json { { "groups", Json::array({ Json { { "name", "Help" }, { "list", broken } } }) } } } } } } } });
        // Calls refresh() directly, which is not held back by the limit although no time has
        // passed since the last press.
        run(page.state()->refresh());
        QCOMPARE(page.state()->error.value_or(QString()), QStringLiteral("Cannot get config, please try again later"));
    }

    void carouselSlidesToTheNextBanner()
    {
        VirtualClock clock;
        ScopedDefaultClock scoped(clock);
        CarouselItem first;
        // No documents are seeded for these pictures: the sliding depends on the number of views
        // and not on what they have loaded.
        first.Carouselimages = sim->base() + QStringLiteral("/a.png");
        CarouselItem second;
        second.Carouselimages = sim->base() + QStringLiteral("/b.png");
        CarouselBanner banner({ first, second });
        banner.resize(400, 180);
        banner.show();
        QVERIFY(banner.autoPlays());
        QCOMPARE(banner.views().size(), 2);
        QVERIFY(banner.views()[0]->isVisible());
        QVERIFY(!banner.views()[1]->isVisible());
        QCOMPARE(banner.views()[0]->width(), 400);
        // One millisecond short of the interval the first banner must still be the current one.
        clock.advance(CarouselBanner::autoPlayMs - 1);
        QCOMPARE(banner.index(), 0);
        clock.advance(1);
        // Mid-slide both show, side by side.
        QTRY_VERIFY(banner.views()[1]->isVisible() && banner.views()[1]->x() < 400);
        // The views stay exactly one width apart while they move, so there is neither a gap nor an
        // overlap between them.
        QCOMPARE(banner.views()[1]->x() - banner.views()[0]->x(), 400);
        // The slide itself runs in real time, hence the wait. The index changes when the slide is
        // over, so the position can be checked directly afterwards.
        QTRY_COMPARE_WITH_TIMEOUT(banner.index(), 1, 3000);
        QCOMPARE(banner.views()[1]->x(), 0);
        QVERIFY(!banner.views()[0]->isVisible());
    }

    void moreGridColumns()
    {
        LinkGrid grid;
        // Eight tiles are two more than one row holds at this width, so there has to be a second
        // row.
        for (int i = 0; i < 8; ++i) {
            auto *tile = new QWidget;
            tile->setFixedHeight(40);
            grid.addTile(tile);
        }
        grid.resize(960, 200);
        grid.show();
        QCOMPARE(grid.columns(), 6);
        // Direct children only, so that the list holds the tiles in the order they were added and
        // no widgets from inside them.
        const auto tiles = grid.findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
        // The sixth tile still stands in the first row; the seventh begins the second.
        QCOMPARE(tiles[5]->y(), tiles[0]->y());
        QVERIFY(tiles[6]->y() > tiles[0]->y());
        // Five gaps of 10 leave 910 for six tiles, which is 151.67 each, cut to whole pixels.
        QCOMPARE(tiles[0]->width(), 151);
    }
};

// Real widgets are created and painted here, so this program needs a full application object and
// not the one without a GUI that the account rules get by with.
QTEST_MAIN(TestAccountPages)
#include "tst_account_pages.moc"
