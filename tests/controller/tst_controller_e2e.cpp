// The main road without a window, in a fresh temporary home, with the real
// core stand-in (core-sim), the real database, settings file and desktop
// proxy settings (GSettings, keyfile backend): a profile is applied (scrambled
// "config.yaml", groups reported by the core), the proxy starts and sets the
// system proxy, traffic arrives, a node is changed, a delay is tested, the
// proxy stops, and the exit clears the proxy. Then a run that ended without
// its exit leaves the proxy set, and the next start clears it.

#include "../core/CoreSimFixture.h"
#include "config/Preferences.h"
#include "config/SecretStore.h"
#include "controller/AppController.h"
#include "controller/GlobalState.h"
#include "controller/RootManagers.h"
#include "controller/ShellPorts.h"
#include "controller/Startup.h"
#include "core/ConfigScramble.h"
#include "core/CoreConfig.h"
#include "core/CoreController.h"
#include "core/CoreManager.h"
#include "core/SystemProxy.h"
#include "core/SystemProxyGnome.h"
#include "profiles/AppDatabase.h"
#include "profiles/ProfileFiles.h"
#include "profiles/ProfileList.h"
#include "profiles/ProfilePaths.h"
#include "profiles/ProfilesDao.h"
#include "state/DerivedProviders.h"
#include "state/Providers.h"
#include "state/UserMessages.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>

using namespace tv;
using namespace tv::controller;
using namespace tv::core;
using namespace tv::state;
using namespace coretest;
using namespace Qt::StringLiterals;

namespace {

const QByteArray kProfile = "proxies:\n"
                            "  - {name: alpha, type: ss, server: 127.0.0.1, port: 1}\n"
                            "  - {name: beta, type: trojan, server: 127.0.0.1, port: 2}\n"
                            "proxy-groups:\n"
                            "  - {name: Main, type: select, proxies: [alpha, beta, DIRECT]}\n"
                            "rules:\n"
                            "  - MATCH,Main\n";

// What the desktop reads (the gsettings tool, from the keyfile).
QString desktopProxy(const QString &key, const QString &schema = u"org.gnome.system.proxy"_s)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(u"gsettings"_s), { u"get"_s, schema, key });
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// One run of the program: everything main builds, over one core stand-in.
struct Run
{
    CoreSimFixture &sim;
    profiles::AppDatabase database;
    config::Preferences preferences;
    std::unique_ptr<ProviderContainer> container;
    GlobalState global;
    Debouncer debouncer;
    CoreController core;
    CoreActions actions;
    profiles::ProfilesDao dao { database };
    profiles::ProfilesNotifier profilesNotifier;
    GnomeSystemProxy systemProxy;
    RecordingTrayPort tray;
    RecordingWindowPort window;
    RecordingUserMessages messages;
    QList<int> exits;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<RootManagers> managers;

    // The crash path's view of the shell: in front or not, and what the tray told.
    bool foreground = true;
    QStringList notifications;

    Run(CoreSimFixture &fixture, int mixedPort, SystemProxy *proxy = nullptr)
        : sim(fixture)
        , database(fixture.home)
        , preferences([path = fixture.path(u"preferences.json"_s)] { return config::Preferences::openFile(path); },
                      std::make_shared<config::MemorySecretStore>())
        , container(createAppContainer(AppState::initial(14, Brightness::light), seeded(mixedPort), &database))
        , core(*fixture.client)
        , actions(*container, core, debouncer)
        , profilesNotifier(*container, dao)
    {
        core.setGeoDataSource(fixture.path(u"assets"_s));
        connectTickToCore(global, core);
        global.setUserMessages(&messages);
        AppController::Services s;
        s.container = container.get();
        s.global = &global;
        s.preferences = &preferences;
        s.core = &core;
        s.debouncer = &debouncer;
        s.actions = &actions;
        s.profiles = &profilesNotifier;
        s.database = &database;
        s.systemProxy = proxy ? proxy : &systemProxy;
        s.window = &window;
        s.tray = &tray;
        AppController::Hooks h;
        h.exitProcess = [this](int code) { exits.append(code); };
        controller = std::make_unique<AppController>(s, std::move(h));
        RootManagers::Parts parts;
        parts.container = container.get();
        parts.controller = controller.get();
        parts.core = &core;
        parts.bus = &fixture.bus;
        parts.actions = &actions;
        parts.debouncer = &debouncer;
        parts.hasWindow = true;
        parts.showMessage = [this](const QString &text) { global.showMessage(text); };
        parts.crashHooks.isForeground = [this] { return foreground; };
        parts.crashHooks.notify = [this](const QString &title, const QString &text) { notifications << title + u": "_s + text; };
        managers = std::make_unique<RootManagers>(parts);
    }
    ~Run()
    {
        managers.reset();
        controller.reset();
    }

    static config::Config seeded(int mixedPort)
    {
        config::Config config;
        config.patchClashConfig.mixedPort = mixedPort;
        config.networkProps.systemProxy = true;
        return config;
    }

    QStringList groupNames()
    {
        QStringList names;
        for (const Group &g : container->read(groupsProvider))
            names << g.name;
        return names;
    }
};

void putGeoAssets(const CoreSimFixture &sim)
{
    QDir().mkpath(sim.path(u"assets"_s));
    for (const QString &name : CoreController::geoDataFileNames()) {
        QFile f(sim.path(u"assets/"_s + name));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("geo");
    }
}

void setDesktopProxyMode(const QString &mode)
{
    QProcess::execute(QStandardPaths::findExecutable(u"gsettings"_s), { u"set"_s, u"org.gnome.system.proxy"_s, u"mode"_s, mode });
}

void useSimProfile(Run &run)
{
    profiles::writeBytesEnsuringExists(profiles::getProfilePath(1), profiles::scrambleProfileData(kProfile));
    config::Profile profile;
    profile.id = 1;
    profile.label = u"Sim"_s;
    profile.lastUpdateDate = QDateTime::currentDateTime();
    run.profilesNotifier.setProfile(profile);
    run.container->set(currentProfileIdProvider, std::optional<qint64>(1));
}

bool desktopProxyUsable()
{
    return !QStandardPaths::findExecutable(u"gsettings"_s).isEmpty() && desktopProxy(u"mode"_s).startsWith(u'\'');
}

} // namespace

class TestControllerEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        if (!desktopProxyUsable())
            QSKIP("the desktop proxy schema or the gsettings tool is missing");
    }

    void roadFromProfileToExit()
    {
        CoreSimFixture sim;
        AppPaths::instance().setOverride(AppPaths::Dir::cache, sim.path(u"cache"_s));
        putGeoAssets(sim);
        const int port = freePort();
        Run run(sim, port);

        // A profile whose content is in place, made current.
        profiles::writeBytesEnsuringExists(profiles::getProfilePath(1), profiles::scrambleProfileData(kProfile));
        config::Profile profile;
        profile.id = 1;
        profile.label = u"Sim"_s;
        profile.lastUpdateDate = QDateTime::currentDateTime();
        run.profilesNotifier.setProfile(profile);
        run.container->set(currentProfileIdProvider, std::optional<qint64>(1));

        // Start-up: the core starts, the profile is applied (not started).
        await(run.controller->attach());
        QVERIFY(run.container->read(initProvider));
        QCOMPARE(run.container->read(coreStatusProvider), CoreStatus::connected);
        QVERIFY(run.messages.messages.isEmpty());
        QFile written(getCoreConfigPath());
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray text = written.readAll();
        QVERIFY(!text.contains("alpha"));
        const std::optional<std::string> yaml = unscrambleConfigText(text.toStdString());
        QVERIFY(yaml && yaml->find("alpha") != std::string::npos);
        QTRY_VERIFY_WITH_TIMEOUT(run.groupNames().contains(u"Main"_s), 10000);
        QVERIFY(run.global.lastSetupState.has_value());
        QCOMPARE(desktopProxy(u"mode"_s), u"'none'"_s);

        // Start: the listener, the tick and the system proxy.
        await(run.controller->updateStatus(true));
        QVERIFY(run.global.startTime().has_value());
        QTRY_COMPARE_WITH_TIMEOUT(desktopProxy(u"mode"_s), u"'manual'"_s, 10000);
        QCOMPARE(desktopProxy(u"port"_s, u"org.gnome.system.proxy.http"_s), QString::number(port));

        // Traffic through the mixed port reaches the samples.
        QTcpSocket client;
        client.connectToHost(QHostAddress::LocalHost, quint16(port));
        QVERIFY(client.waitForConnected(5000));
        client.write("GET http://example.test/ HTTP/1.1\r\nHost: example.test\r\n\r\n");
        client.waitForBytesWritten(2000);
        const auto sawTraffic = [&] {
            for (const Traffic &t : run.container->read(trafficsProvider).items()) {
                if (t.up > 0)
                    return true;
            }
            return false;
        };
        QTRY_VERIFY_WITH_TIMEOUT(sawTraffic(), 10000);
        QVERIFY(run.container->read(runTimeProvider).has_value());

        // Another node of the group, then a delay test of it. As a tap does, the
        // choice is stored first, so an apply that follows keeps it.
        run.controller->updateCurrentSelectedMap(u"Main"_s, u"beta"_s);
        await(run.actions.changeProxyAndRefresh(u"Main"_s, u"beta"_s));
        const auto mainNow = [&]() -> QString {
            for (const Group &g : run.container->read(groupsProvider)) {
                if (g.name == u"Main"_s)
                    return g.now.value_or(QString());
            }
            return {};
        };
        QTRY_COMPARE_WITH_TIMEOUT(mainNow(), u"beta"_s, 10000);
        const Delay delay = await(run.core.getDelay(u"https://probe.test/t"_s, u"beta"_s));
        QVERIFY(delay.value.has_value());
        QVERIFY(*delay.value > 0);

        // Stop, then exit: the system proxy is cleared, the core is gone.
        await(run.controller->updateStatus(false));
        QVERIFY(!run.container->read(runTimeProvider).has_value());
        QTRY_COMPARE_WITH_TIMEOUT(desktopProxy(u"mode"_s), u"'none'"_s, 10000);
        await(run.systemProxy.set(port, {})); // as if still set: the exit must clear it
        await(run.controller->exitApp());
        QCOMPARE(run.exits, QList<int> { 0 });
        QCOMPARE(desktopProxy(u"mode"_s), u"'none'"_s);
        QVERIFY(!sim.client->isReady());
        AppPaths::instance().setOverride(AppPaths::Dir::cache, QString());
    }

    // The core crashes while the proxy runs (core-sim's crash action): the
    // desktop's proxy goes back to what the user had at once, the run state
    // stops, the user is told (on the page in the foreground, by the tray
    // otherwise), and the next Start starts a new core on its first press.
    void crashWhileConnected_data()
    {
        QTest::addColumn<bool>("foreground");
        QTest::newRow("foreground") << true;
        QTest::newRow("background") << false;
    }
    void crashWhileConnected()
    {
        QFETCH(bool, foreground);
        CoreSimFixture sim;
        AppPaths::instance().setOverride(AppPaths::Dir::cache, sim.path(u"cache"_s));
        putGeoAssets(sim);
        const int port = freePort();
        setDesktopProxyMode(u"auto"_s);
        Run run(sim, port);
        run.foreground = foreground;
        useSimProfile(run);
        await(run.controller->attach());
        await(run.controller->updateStatus(true));
        QTRY_COMPARE_WITH_TIMEOUT(desktopProxy(u"mode"_s), u"'manual'"_s, 10000);
        QCOMPARE(run.container->read(coreStatusProvider), CoreStatus::connected);
        const qsizetype shownBefore = run.messages.messages.size();

        QCoro::Task<bool> crash = run.core.crash();
        Q_UNUSED(crash);
        QTRY_COMPARE_WITH_TIMEOUT(run.container->read(coreStatusProvider), CoreStatus::disconnected, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(desktopProxy(u"mode"_s), u"'auto'"_s, 5000);
        QVERIFY(!run.container->read(isStartProvider));
        QVERIFY(!run.container->read(runTimeProvider).has_value());
        QVERIFY(!run.global.startTime().has_value());
        // The core's own text ("socket done") on the page in front, the tray's note otherwise.
        const QString crashText = u"socket done"_s;
        QCOMPARE(run.messages.messages.mid(shownBefore).contains(crashText), foreground);
        QCOMPARE(run.notifications.size(), foreground ? 0 : 1);
        if (!foreground)
            QVERIFY2(run.notifications.first().contains(crashText), qPrintable(run.notifications.first()));
        QTest::qWait(300);
        QCOMPARE(desktopProxy(u"mode"_s), u"'auto'"_s);

        // Start, once: a new core, the proxy runs and is set again.
        await(run.controller->updateStatus(true));
        QTRY_VERIFY_WITH_TIMEOUT(run.global.startTime().has_value(), 10000);
        QTRY_COMPARE_WITH_TIMEOUT(run.container->read(coreStatusProvider), CoreStatus::connected, 10000);
        QTRY_COMPARE_WITH_TIMEOUT(desktopProxy(u"mode"_s), u"'manual'"_s, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(run.container->read(runTimeProvider).has_value(), 5000);
        await(run.controller->exitApp());
        QCOMPARE(desktopProxy(u"mode"_s), u"'auto'"_s);
        setDesktopProxyMode(u"none"_s);
        AppPaths::instance().setOverride(AppPaths::Dir::cache, QString());
    }

    // The desktop backend of Linux puts back only what its own process set,
    // so the proxy left by a run that crashed is followed with the recording
    // proxy: the next run asks for the clear at once, before anything else.
    void startAfterCrashClearsTheProxy()
    {
        CoreSimFixture sim;
        AppPaths::instance().setOverride(AppPaths::Dir::cache, sim.path(u"cache"_s));
        putGeoAssets(sim);
        const int port = freePort();
        RecordingSystemProxy proxy;
        {
            Run first(sim, port, &proxy);
            await(first.controller->attach());
            await(first.controller->updateStatus(true));
            QTRY_VERIFY_WITH_TIMEOUT(!proxy.calls.isEmpty() && proxy.calls.last().method == u"set"_s, 10000);
            QCOMPARE(proxy.calls.last().port, port);
            // The run ends without its exit (a crash): no more ticks, the
            // core goes, the proxy stays set.
            QTRY_VERIFY(!first.global.isPassRunning());
            first.global.cancelTimer();
            await(sim.client->stopCore(true));
        }
        QCOMPARE(proxy.calls.last().method, u"set"_s);
        const qsizetype before = proxy.calls.size();

        Run second(sim, port, &proxy);
        QCOMPARE(proxy.calls.size(), before + 1);
        QCOMPARE(proxy.calls.last().method, u"clear"_s);
        await(second.controller->attach());
        QVERIFY(second.container->read(initProvider));
        QVERIFY(!second.global.startTime().has_value());
        QCOMPARE(proxy.calls.last().method, u"clear"_s);
        await(second.controller->exitApp());
        QCOMPARE(second.exits, QList<int> { 0 });
        AppPaths::instance().setOverride(AppPaths::Dir::cache, QString());
    }
};

QTEST_GUILESS_MAIN(TestControllerEndToEnd)
#include "tst_controller_e2e.moc"
