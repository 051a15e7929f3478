// The controller's road in virtual time over a scripted core: the start
// decision, core starts, the proxy's start and stop with the port check, the
// application of profiles with its loading flag and serialisation, mode
// changes, the clean-up, the system proxy and DNS, and the exit.

#include "ControllerFixture.h"
#include "config/Preferences.h"
#include "controller/FrameworkErrorLogger.h"
#include "controller/RootManagers.h"
#include "controller/SerialChanges.h"
#include "core/ConfigScramble.h"
#include "core/CoreConfig.h"
#include "state/Notifiers.h"

#include <QDir>
#include <QFile>
#include <QTcpServer>

using namespace tv;
using namespace tv::controller;
using namespace tv::core;
using namespace tv::state;
using namespace Qt::StringLiterals;
using tv::test::ControllerFixture;
using tv::test::LogCapture;

namespace {

// A keyring that answers nothing until released.
class StuckSecretStore : public config::SecretStore
{
public:
    QCoro::Task<std::optional<QString>> read(QString) override
    {
        co_await hold();
        co_return std::nullopt;
    }
    QCoro::Task<bool> write(QString, QString) override
    {
        co_await hold();
        co_return true;
    }
    QCoro::Task<bool> remove(QString) override
    {
        co_await hold();
        co_return true;
    }
    bool stuck() const { return m_waiting > 0; }
    void release() { m_release.complete(true); }

private:
    QCoro::Task<> hold()
    {
        ++m_waiting;
        co_await m_release.wait();
        --m_waiting;
    }
    core::Completer<bool> m_release;
    int m_waiting = 0;
};


config::AppSettingProps withAutoRun(config::AppSettingProps s, bool autoRun)
{
    s.autoRun = autoRun;
    return s;
}

void setPort(ProviderContainer &c, int port)
{
    config::ClashConfig patch = c.read(patchClashConfigProvider);
    patch.mixedPort = port;
    c.set(patchClashConfigProvider, patch);
}

// A free port on 127.0.0.1 (taken and given back at once).
int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

void touch(const QString &path)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
}

} // namespace

class TestAppController : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void profileDueTable_data()
    {
        QTest::addColumn<bool>("autoUpdate");
        QTest::addColumn<int>("updatedHoursAgo"); // -1: never
        QTest::addColumn<int>("periodHours");
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("due");
        QTest::newRow("never updated") << true << -1 << 24 << u"https://a.test/s"_s << true;
        QTest::newRow("never updated, no url") << true << -1 << 24 << QString() << false;
        QTest::newRow("23 h of 24") << true << 23 << 24 << u"https://a.test/s"_s << false;
        QTest::newRow("25 h of 24") << true << 25 << 24 << u"https://a.test/s"_s << true;
        QTest::newRow("exactly 24 h") << true << 24 << 24 << u"https://a.test/s"_s << false;
        QTest::newRow("auto update off") << false << 48 << 24 << u"https://a.test/s"_s << false;
    }
    void profileDueTable()
    {
        QFETCH(bool, autoUpdate);
        QFETCH(int, updatedHoursAgo);
        QFETCH(int, periodHours);
        QFETCH(QString, url);
        QFETCH(bool, due);
        const QDateTime now = QDateTime(QDate(2025, 3, 1), QTime(12, 0));
        config::Profile p;
        p.id = 1;
        p.autoUpdate = autoUpdate;
        p.url = url;
        p.autoUpdateDuration = std::chrono::hours(periodHours);
        if (updatedHoursAgo >= 0)
            p.lastUpdateDate = now.addSecs(-3600LL * updatedHoursAgo);
        QCOMPARE(isProfileUpdateDue(p, now), due);
    }

    // The start decision: cancelled by an earlier restart, a start through
    // the restart path, or only the forced application; a failing restart
    // start is tried once more without the flag.
    void startDecision_data()
    {
        QTest::addColumn<bool>("pending");
        QTest::addColumn<bool>("autoRun");
        QTest::addColumn<bool>("busyPortOnce");
        QTest::addColumn<QString>("logLine");
        QTest::addColumn<int>("setups");
        QTest::addColumn<bool>("ticking");
        QTest::newRow("cancelled") << false << true << false << u"init status cancel"_s << 0 << false;
        QTest::newRow("auto run starts") << true << true << false << u"init status"_s << 1 << true;
        QTest::newRow("no auto run applies only") << true << false << false << u"init status"_s << 1 << false;
    }
    void startDecision()
    {
        QFETCH(bool, pending);
        QFETCH(bool, autoRun);
        QFETCH(QString, logLine);
        QFETCH(int, setups);
        QFETCH(bool, ticking);
        ControllerFixture f;
        LogCapture logs;
        setPort(f.c(), freePort());
        f.c().update(appSettingProvider, [&](config::AppSettingProps s) { return withAutoRun(s, autoRun); });
        f.global.initStartPending = pending;
        f.drive(f.controller->decideStartOnInit());
        QVERIFY2(logs.has(logLine), qPrintable(logs.lines.join(u'\n')));
        QCOMPARE(f.link.count(ActionMethod::setupConfig), setups);
        QCOMPARE(f.global.startTime().has_value(), ticking);
        QCOMPARE(f.link.count(ActionMethod::startListener), ticking ? 1 : 0);
        if (autoRun && pending)
            QVERIFY(!f.global.initStartPending);
        f.drive(f.global.stopTick());
    }

    // init in its order ends with initProvider true; a silent launch hides
    // the window; a stored global user agent is gone.
    void initRoad()
    {
        for (const bool silent : { false, true }) {
            ControllerFixture f;
            f.c().update(appSettingProvider, [&](config::AppSettingProps s) {
                s.silentLaunch = silent;
                s.autoCheckUpdate = false;
                return s;
            });
            f.c().update(patchClashConfigProvider, [](config::ClashConfig p) {
                p.globalUa = u"agent/1"_s;
                return p;
            });
            f.drive(f.controller->attach());
            QVERIFY(f.controller->isAttached());
            QCOMPARE(f.errorLoggerInstalls, 1); // first thing in init
            QVERIFY(f.c().read(initProvider));
            QCOMPARE(f.c().read(coreStatusProvider), CoreStatus::connected);
            QVERIFY(!f.c().read(patchClashConfigProvider).globalUa.has_value());
            QCOMPARE(f.window.calls.value(0), silent ? u"hide"_s : u"show"_s);
            QCOMPARE(f.tray.updates.size(), 1);
            QVERIFY_THROWS_EXCEPTION(std::logic_error, f.drive(f.controller->attach()));
        }
    }

    // The core start shows "connecting" for at least 300 ms; a start that
    // fails ends "disconnected" with its error shown, also when it throws.
    void coreStartStatus_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("throws");
        QTest::addColumn<CoreStatus>("status");
        QTest::addColumn<QString>("toast");
        QTest::newRow("connects") << QString() << false << CoreStatus::connected << QString();
        QTest::newRow("error text") << u"bind failed"_s << false << CoreStatus::disconnected << u"bind failed"_s;
        QTest::newRow("throws") << QString() << true << CoreStatus::disconnected << u"the core executable is missing"_s;
    }
    void coreStartStatus()
    {
        QFETCH(QString, answer);
        QFETCH(bool, throws);
        QFETCH(CoreStatus, status);
        QFETCH(QString, toast);
        ControllerFixture f;
        f.link.startAnswer = answer;
        f.link.startThrows = throws;
        QCoro::Task<> start = f.controller->updateCoreStatus();
        QCoreApplication::processEvents();
        QCOMPARE(f.c().read(coreStatusProvider), CoreStatus::connecting);
        f.clock.advance(299);
        QCoreApplication::processEvents();
        QCOMPARE(f.c().read(coreStatusProvider), CoreStatus::connecting);
        f.clock.advance(1);
        bool raised = false;
        try {
            f.drive(std::move(start));
        } catch (const std::exception &) {
            raised = true;
        }
        QCOMPARE(raised, throws);
        QCOMPARE(f.c().read(coreStatusProvider), status);
        QCOMPARE(f.messages.messages.value(0), toast);
    }

    // Core starts are serialised: two requests while one runs join one next start.
    void coreStartsJoin()
    {
        ControllerFixture f;
        QCoro::Task<> a = f.controller->updateCoreStatus();
        QCoro::Task<> b = f.controller->updateCoreStatus();
        QCoro::Task<> c = f.controller->updateCoreStatus();
        f.drive(std::move(a));
        f.drive(std::move(b));
        f.drive(std::move(c));
        QCOMPARE(f.link.startCalls, 2);
    }

    // A busy mixed port opens the dialog prefilled with port + 1; a new port
    // is written and started through the restart path; the same port or a
    // cancel leaves the proxy stopped.
    void portConflict_data()
    {
        QTest::addColumn<int>("answerOffset"); // -1: cancelled
        QTest::addColumn<bool>("started");
        QTest::newRow("next port") << 1 << true;
        QTest::newRow("same port") << 0 << false;
        QTest::newRow("cancelled") << -1 << false;
    }
    void portConflict()
    {
        QFETCH(int, answerOffset);
        QFETCH(bool, started);
        QTcpServer other;
        QVERIFY(other.listen(QHostAddress::LocalHost, 0));
        const int busy = other.serverPort();
        ControllerFixture f;
        setPort(f.c(), busy);
        f.c().set(runTimeProvider, std::optional<qint64>(5000));
        int chosen = busy + answerOffset;
        if (answerOffset == 1) {
            // The offered port must itself be free for the restart to pass.
            chosen = freePort();
        }
        if (answerOffset >= 0)
            f.window.portAnswer = chosen;
        f.drive(f.controller->updateStatus(true));
        QCOMPARE(f.window.calls.value(0), u"askForPort %1 %2"_s.arg(busy).arg(busy + 1));
        QCOMPARE(f.global.startTime().has_value(), started);
        QCOMPARE(f.c().read(patchClashConfigProvider).mixedPort, started ? chosen : busy);
        QCOMPARE(f.link.count(ActionMethod::setupConfig), started ? 1 : 0);
        if (!started)
            QVERIFY(!f.c().read(runTimeProvider).has_value());
        f.drive(f.global.stopTick());
    }

    // Our own running core's listener on the mixed port is no conflict.
    void ownListenerIsNoConflict()
    {
        QTcpServer ours;
        QVERIFY(ours.listen(QHostAddress::LocalHost, 0));
        ControllerFixture f;
        setPort(f.c(), ours.serverPort());
        f.drive(f.global.startTick({}));
        f.drive(f.controller->updateStatus(true, true));
        QVERIFY(f.window.calls.isEmpty());
        QCOMPARE(f.link.count(ActionMethod::setupConfig), 1);
        f.drive(f.global.stopTick());
    }

    // A start with a core that has not connected back restarts the core
    // first and then starts through the restart path; stop resets the figures.
    void startWithCoreDownThenStop()
    {
        ControllerFixture f;
        setPort(f.c(), freePort());
        f.c().set(initProvider, true);
        f.link.ready = false;
        f.drive(f.controller->updateStatus(true));
        QCOMPARE(f.link.stopCalls, 1);
        QCOMPARE(f.link.startCalls, 1);
        QVERIFY(f.global.startTime().has_value());
        QCOMPARE(f.link.count(ActionMethod::setupConfig), 1);

        FixedListNotifier::add(f.c(), trafficsProvider, Traffic { {}, 1, 2 });
        f.c().set(totalTrafficProvider, Traffic { {}, 5, 6 });
        const int checks = f.c().read(checkIpNumProvider);
        f.drive(f.controller->updateStatus(false));
        QVERIFY(!f.global.startTime().has_value());
        QVERIFY(!f.c().read(runTimeProvider).has_value());
        QCOMPARE(f.c().read(trafficsProvider).items().size(), 0);
        QCOMPARE(f.c().read(trafficsProvider).maxLength(), trafficsBound);
        QCOMPARE(f.c().read(totalTrafficProvider), Traffic());
        QCOMPARE(f.c().read(checkIpNumProvider), checks + 1);
        QCOMPARE(f.link.count(ActionMethod::resetTraffic), 1);
        QCOMPARE(f.link.count(ActionMethod::stopListener), 1);
    }

    // stopCore keeps the proxy's state: stopped stays stopped with the
    // profile forced; running (or keepState) runs again.
    void stopCoreKeepsState_data()
    {
        QTest::addColumn<bool>("running");
        QTest::addColumn<bool>("keepState");
        QTest::addColumn<bool>("runsAfter");
        QTest::newRow("stopped") << false << false << false;
        QTest::newRow("stopped, keep state") << false << true << true;
        QTest::newRow("running") << true << false << true;
    }
    void stopCoreKeepsState()
    {
        QFETCH(bool, running);
        QFETCH(bool, keepState);
        QFETCH(bool, runsAfter);
        ControllerFixture f;
        setPort(f.c(), freePort());
        if (running) {
            f.drive(f.global.startTick(f.controller->tickCallbacks()));
            f.clock.advance(1);
        }
        f.drive(f.controller->stopCore(keepState));
        QCOMPARE(f.link.stopCalls, 1);
        QCOMPARE(f.c().read(coreStatusProvider), CoreStatus::connected);
        QCOMPARE(f.global.startTime().has_value(), runsAfter);
        QCOMPARE(f.link.count(ActionMethod::setupConfig), 1);
        f.drive(f.global.stopTick());
    }

    // The loading flag stays on for at least 1 s; a long application turns
    // it off at its end; a silent one never turns it on.
    void loadingFlag_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<int>("setupMs");
        QTest::addColumn<int>("offAtMs");
        QTest::newRow("quick") << false << 200 << 1000;
        QTest::newRow("slow") << false << 3000 << 3000;
        QTest::newRow("silent") << true << 200 << -1;
    }
    void loadingFlag()
    {
        QFETCH(bool, silent);
        QFETCH(int, setupMs);
        QFETCH(int, offAtMs);
        ControllerFixture f;
        f.link.held = { ActionMethod::setupConfig };
        ApplyOptions options;
        options.force = true;
        options.silent = silent;
        const qint64 t0 = f.clock.elapsedMs();
        QCoro::Task<> apply = f.controller->applyProfile(options);
        QTRY_VERIFY(f.link.count(ActionMethod::setupConfig) == 1); // the file is written on a worker
        f.clock.advance(setupMs - (f.clock.elapsedMs() - t0));
        f.link.hold.complete(true);
        f.drive(std::move(apply), 1);
        QList<qint64> offAt;
        bool on = f.c().read(loadingProvider(LoadingTag::proxies));
        if (silent) {
            QVERIFY(!on);
            return;
        }
        while (on && f.clock.elapsedMs() - t0 < 5000) {
            f.clock.advance(1);
            on = f.c().read(loadingProvider(LoadingTag::proxies));
        }
        QVERIFY(!on);
        QVERIFY2(qAbs(f.clock.elapsedMs() - t0 - offAtMs) <= 2, qPrintable(QString::number(f.clock.elapsedMs() - t0)));
    }

    // The answer of setupConfig: success stores the inputs and asks for an
    // IP check; a configuration-file error is only logged; any other answer
    // is a toast. Only a success counts as applied.
    void setupAnswer_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<bool>("applied");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<QString>("warning");
        QTest::newRow("accepted") << QString() << true << QString() << QString();
        QTest::newRow("missing file") << u"stat /home/u/.config/x/config.yaml: no such file or directory"_s << false << QString()
                                      << u"配置文件相关错误（已静默处理）: stat"_s;
        QTest::newRow("yaml error any case") << u"YAML: Unmarshal errors"_s << false << QString() << u"YAML: Unmarshal"_s;
        QTest::newRow("other") << u"proxy group Main: missing proxies"_s << false << u"proxy group Main: missing proxies"_s
                               << QString();
    }
    void setupAnswer()
    {
        QFETCH(QString, answer);
        QFETCH(bool, applied);
        QFETCH(QString, toast);
        QFETCH(QString, warning);
        ControllerFixture f;
        LogCapture logs;
        f.link.respond = [&](ActionMethod m, const Json &) -> std::optional<Json> {
            if (m == ActionMethod::setupConfig)
                return Json(answer.toStdString());
            return std::nullopt;
        };
        f.c().set(currentProfileIdProvider, std::optional<qint64>());
        const int checks = f.c().read(checkIpNumProvider);
        f.drive(f.controller->applyProfile(ApplyOptions::forced()));
        QCOMPARE(f.global.lastSetupState.has_value(), applied);
        QCOMPARE(f.controller->lastApplyFailed(), !applied);
        QCOMPARE(f.c().read(checkIpNumProvider), checks + (applied ? 1 : 0));
        QCOMPARE(f.messages.messages.value(0), toast);
        if (!warning.isEmpty())
            QVERIFY2(logs.has(warning) && logs.lines.last().startsWith(u"W "_s), qPrintable(logs.lines.join(u'\n')));
        // The file the core reads is the scrambled YAML.
        QFile file(getCoreConfigPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(unscrambleConfigText(file.readAll().toStdString()).has_value());
    }

    // Nothing applied yet: an unforced application does nothing; after an
    // accepted one it runs only when the inputs changed; after a failed one
    // the next unforced one runs again.
    void unforcedApplications()
    {
        ControllerFixture f;
        f.c().set(currentProfileIdProvider, std::optional<qint64>(7));
        f.drive(f.controller->applyProfile());
        QCOMPARE(f.link.count(ActionMethod::setupConfig), 0);

        QString answer = u"boom"_s;
        f.link.respond = [&](ActionMethod m, const Json &) -> std::optional<Json> {
            if (m == ActionMethod::setupConfig)
                return Json(answer.toStdString());
            if (m == ActionMethod::getConfig)
                return Json(std::string(R"({"code":0,"data":{}})"));
            return std::nullopt;
        };
        config::Profile p;
        p.id = 7;
        p.url = QString();
        f.c().set(profilesProvider, QList<config::Profile> { p });
        f.drive(f.controller->applyProfile(ApplyOptions::forced()));
        const int afterFailure = f.link.count(ActionMethod::setupConfig);
        QVERIFY(f.controller->lastApplyFailed());
        answer.clear();
        f.drive(f.controller->applyProfile());
        QCOMPARE(f.link.count(ActionMethod::setupConfig), afterFailure + 1);
        QVERIFY(!f.controller->lastApplyFailed());
        f.drive(f.controller->applyProfile());
        QCOMPARE(f.link.count(ActionMethod::setupConfig), afterFailure + 1);
        f.c().set(overrideDnsProvider, !f.c().read(overrideDnsProvider));
        f.drive(f.controller->applyProfile());
        QCOMPARE(f.link.count(ActionMethod::setupConfig), afterFailure + 2);
    }

    // Applications never overlap: requests made while one runs are joined
    // into one next run, and every joined callback still runs.
    void applicationsAreSerialised()
    {
        ControllerFixture f;
        f.link.held = { ActionMethod::setupConfig };
        int sentCallbacks = 0;
        auto counting = [&] {
            ApplyOptions o = ApplyOptions::forced();
            o.silent = true;
            o.onSetupSent = [&] { ++sentCallbacks; };
            return o;
        };
        QCoro::Task<> first = f.controller->applyProfile(counting());
        QTRY_COMPARE(f.link.count(ActionMethod::setupConfig), 1);
        QCoro::Task<> second = f.controller->applyProfile(counting());
        QCoro::Task<> third = f.controller->applyProfile(counting());
        f.settle();
        QCOMPARE(f.link.count(ActionMethod::setupConfig), 1);
        f.link.held.clear();
        f.link.hold.complete(true);
        f.drive(std::move(first));
        f.drive(std::move(second));
        f.drive(std::move(third));
        QCOMPARE(f.link.count(ActionMethod::setupConfig), 2);
        QCOMPARE(f.link.maxInFlight, 1);
        QCOMPARE(sentCallbacks, 3);
    }

    // The mode goes into the patch; global also re-applies the GLOBAL
    // selection; the IP check counter moves in every case.
    void modeChange_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<int>("globalSelections");
        QTest::newRow("global") << Mode::global << 1;
        QTest::newRow("rule") << Mode::rule << 0;
        QTest::newRow("direct") << Mode::direct << 0;
    }
    void modeChange()
    {
        QFETCH(Mode, mode);
        QFETCH(int, globalSelections);
        ControllerFixture f;
        int selections = 0;
        AppController::Services s;
        s.container = f.container.get();
        s.global = &f.global;
        s.core = &f.core;
        s.debouncer = &f.debouncer;
        AppController::Hooks h;
        h.applyGlobalModeSelection = [&] { ++selections; };
        AppController controller(s, h);
        const int checks = f.c().read(checkIpNumProvider);
        f.drive(controller.changeMode(mode));
        QCOMPARE(f.c().read(patchClashConfigProvider).mode, mode);
        QCOMPARE(selections, globalSelections);
        QCOMPARE(f.c().read(checkIpNumProvider), checks + 1);
    }

    // Files of no profile or script are left over; subdirectories stay.
    void leftovers()
    {
        QTemporaryDir dir;
        const QString profiles = dir.filePath(u"profiles"_s);
        for (const QString &name : { u"1.yaml"_s, u"2.yaml"_s, u"3.yaml"_s, u"notes.txt"_s, u"12.bak.yaml"_s, u".hidden"_s })
            touch(profiles + u'/' + name);
        QDir().mkpath(profiles + u"/providers/1/proxies"_s);
        QDir().mkpath(profiles + u"/providers/9"_s);
        QStringList names;
        for (const QString &path : leftoverFiles(profiles, { 1, 2 }))
            names << QFileInfo(path).fileName();
        names.sort();
        QCOMPARE(names, (QStringList { u".hidden"_s, u"12.bak.yaml"_s, u"3.yaml"_s, u"notes.txt"_s }));
        QVERIFY(leftoverFiles(profiles + u"/providers"_s, { 1 }).isEmpty());
        QVERIFY(leftoverFiles(dir.filePath(u"missing"_s), {}).isEmpty());
    }

    // The clean-up asks the core to delete each leftover and raises the
    // first refusal after all were answered.
    void cleanUnusedFiles()
    {
        ControllerFixture f;
        const QString profiles = getProfilesDirPath();
        touch(profiles + u"/1.yaml"_s);
        touch(profiles + u"/3.yaml"_s);
        touch(profiles + u"/4.yaml"_s);
        config::Profile p;
        p.id = 1;
        f.c().set(profilesProvider, QList<config::Profile> { p });
        QStringList deleted;
        f.link.respond = [&](ActionMethod m, const Json &data) -> std::optional<Json> {
            if (m != ActionMethod::deleteFile)
                return std::nullopt;
            const QString path = QString::fromStdString(data.get<std::string>());
            deleted << QFileInfo(path).fileName();
            return Json(path.endsWith(u"4.yaml"_s) ? std::string("busy") : std::string());
        };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, f.drive(f.controller->cleanUnusedFiles()));
        deleted.sort();
        QCOMPARE(deleted, (QStringList { u"3.yaml"_s, u"4.yaml"_s }));
    }

    // The system DNS follows (TUN really on, automatic DNS) only on change.
    void systemDnsMatrix_data()
    {
        QTest::addColumn<bool>("prevTun");
        QTest::addColumn<bool>("prevAuto");
        QTest::addColumn<bool>("tun");
        QTest::addColumn<bool>("autoDns");
        QTest::addColumn<QList<bool>>("calls"); // restore flags
        QTest::newRow("both on") << false << true << true << true << QList<bool> { false };
        QTest::newRow("tun off") << true << true << false << true << QList<bool> { true };
        QTest::newRow("auto off") << true << true << true << false << QList<bool> { true };
        QTest::newRow("unchanged on") << true << true << true << true << QList<bool> {};
        QTest::newRow("unchanged off") << false << false << false << false << QList<bool> {};
        QTest::newRow("tun without auto") << false << false << true << false << QList<bool> { true };
    }
    void systemDnsMatrix()
    {
        QFETCH(bool, prevTun);
        QFETCH(bool, prevAuto);
        QFETCH(bool, tun);
        QFETCH(bool, autoDns);
        QFETCH(QList<bool>, calls);
        ControllerFixture f;
        f.controller->followSystemDns(VM2<bool, bool>(prevTun, prevAuto), VM2<bool, bool>(tun, autoDns));
        QCOMPARE(f.systemDns.calls, calls);
    }

    // The proxy manager clears a stale system proxy at once, sets it when the
    // proxy starts with the setting on, sets it again for a new port and
    // clears it when the setting goes off.
    void systemProxyFollowsState()
    {
        ControllerFixture f;
        f.c().update(networkSettingProvider, [](config::NetworkProps n) {
            n.systemProxy = true;
            return n;
        });
        setPort(f.c(), 7892);
        ProxyManager manager(f.c(), *f.controller);
        QCOMPARE(f.systemProxy.calls.size(), 1);
        QCOMPARE(f.systemProxy.calls[0].method, u"clear"_s);
        f.c().set(runTimeProvider, std::optional<qint64>(0));
        QCOMPARE(f.systemProxy.calls.last().method, u"set"_s);
        QCOMPARE(f.systemProxy.calls.last().port, 7892);
        setPort(f.c(), 7893);
        QCOMPARE(f.systemProxy.calls.last().method, u"set"_s);
        QCOMPARE(f.systemProxy.calls.last().port, 7893);
        f.controller->toggleSystemProxy();
        QCOMPARE(f.systemProxy.calls.last().method, u"clear"_s);
        QCOMPARE(f.systemProxy.calls.size(), 4);
    }

    // The exit runs once, flushes a pending settings save, clears the system
    // proxy and DNS, removes the tray, and ends the process after 3 s even
    // when the core never stops.
    void exitWatchdogWithHungCore()
    {
        ControllerFixture f;
        f.link.destroyHangs = true;
        int saves = 0;
        f.debouncer.call(FunctionTag::savePreferences, [&] { ++saves; });
        QCoro::Task<> exit1 = f.controller->exitApp();
        QCoro::Task<> exit2 = f.controller->exitApp();
        QCoreApplication::processEvents();
        QVERIFY(!f.debouncer.isPending(FunctionTag::savePreferences));
        QCOMPARE(f.systemProxy.calls.size(), 1);
        QCOMPARE(f.systemProxy.calls[0].method, u"clear"_s);
        QCOMPARE(f.systemDns.calls, QList<bool> { true });
        QCOMPARE(f.tray.destroyed, 1);
        QCOMPARE(f.link.destroyCalls, 1);
        f.clock.advance(2999);
        QVERIFY(f.exits.isEmpty());
        f.clock.advance(1);
        QCOMPARE(f.exits, QList<int> { 0 });
        QVERIFY(f.window.calls.contains(u"close"_s));
        f.clock.advance(5000);
        QCOMPARE(f.exits.size(), 1);
        QCOMPARE(saves, 0); // a flushed save runs the controller's own save, not the burst's action
    }

    // An exit waiting for a core that never stops ends when the controller
    // and its core go (touching neither), so no coroutine is left suspended.
    void exitEndsWithItsController()
    {
        std::optional<QCoro::Task<>> exit;
        {
            ControllerFixture f;
            f.link.destroyHangs = true;
            exit.emplace(f.controller->exitApp());
            QCoreApplication::processEvents();
            QCOMPARE(f.link.destroyCalls, 1);
            QVERIFY(!exit->isReady());
        }
        QVERIFY(exit->isReady());
    }

    // A coroutine paused on the clock, or waiting for a core start it
    // joined, ends when its controller goes (the clock is still there).
    void clockWaitsEndWithTheirController_data()
    {
        QTest::addColumn<QString>("what");
        QTest::newRow("core start") << u"start"_s;
        QTest::newRow("core start joined") << u"joined"_s;
        QTest::newRow("stop and start again") << u"stop"_s;
        QTest::newRow("local address") << u"localIp"_s;
    }
    void clockWaitsEndWithTheirController()
    {
        QFETCH(QString, what);
        std::optional<QCoro::Task<>> first;
        std::optional<QCoro::Task<>> second;
        {
            ControllerFixture f;
            if (what == u"start"_s) {
                first.emplace(f.controller->updateCoreStatus());
            } else if (what == u"joined"_s) {
                first.emplace(f.controller->updateCoreStatus());
                second.emplace(f.controller->updateCoreStatus());
            } else if (what == u"stop"_s) {
                first.emplace(f.controller->stopCore(true));
            } else {
                first.emplace(f.controller->refreshLocalIp());
            }
            QCoreApplication::processEvents();
            f.clock.advance(100);
            QCoreApplication::processEvents();
            QVERIFY(!first->isReady());
            f.controller.reset();
            QVERIFY(first->isReady());
            QVERIFY(!second || second->isReady());
            // The pauses' timers went with them: nothing resumes later.
            f.clock.advance(10000);
            QCoreApplication::processEvents();
        }
    }

    // A pending save that waits on a stuck keyring: the desktop's proxy and
    // DNS are put back at once anyway, and the watchdog still ends the process.
    void exitClearsTheDesktopBeforeASlowSave()
    {
        QTemporaryDir dir;
        auto secrets = std::make_shared<StuckSecretStore>();
        const QString file = dir.filePath(u"preferences.json"_s);
        config::Preferences prefs([file] { return config::Preferences::openFile(file); }, secrets);
        ControllerFixture f({}, &prefs);
        f.debouncer.call(FunctionTag::savePreferences, [] {});
        QCoro::Task<> exit = f.controller->exitApp();
        QCoreApplication::processEvents();
        QVERIFY(secrets->stuck());
        QCOMPARE(f.systemProxy.calls.size(), 1);
        QCOMPARE(f.systemProxy.calls[0].method, u"clear"_s);
        QCOMPARE(f.systemDns.calls, QList<bool> { true });
        QVERIFY(f.exits.isEmpty());
        f.clock.advance(3000);
        QCOMPARE(f.exits, QList<int> { 0 });
        // The keyring answers late; the exit ends its own road once.
        secrets->release();
        for (int i = 0; i < 1000 && !exit.isReady(); ++i) {
            QCoreApplication::processEvents();
            f.clock.advance(10);
        }
        QVERIFY(exit.isReady());
    }

    // The errors the toolkit reports reach the application's log in the form
    // "exception: ... stack: ..."; its warnings and debug messages keep the
    // handler before and never fill the user's logs list.
    void frameworkErrorsAreLogged_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("logged");
        QTest::newRow("critical") << int(QtCriticalMsg) << true;
        QTest::newRow("warning") << int(QtWarningMsg) << false;
        QTest::newRow("debug") << int(QtDebugMsg) << false;
    }
    void frameworkErrorsAreLogged()
    {
        QFETCH(int, type);
        QFETCH(bool, logged);
        QCOMPARE(frameworkErrorLine(u"boom"_s, u"a.cpp:3 f()"_s), u"exception: boom stack: a.cpp:3 f()"_s);
        LogCapture capture;
        const QtMessageHandler before = qInstallMessageHandler(&frameworkErrorLogger);
        const QString text = u"QPainter::begin: Paint device returned engine == 0"_s;
        switch (QtMsgType(type)) {
        case QtCriticalMsg:
            qCritical("%s", qPrintable(text));
            break;
        case QtWarningMsg:
            qWarning("%s", qPrintable(text));
            break;
        default:
            qDebug("%s", qPrintable(text));
            break;
        }
        qInstallMessageHandler(before);
        QCOMPARE(capture.has(u"exception: "_s + text + u" stack: "_s), logged);
    }

    // The intranet address is read at start, not only on a network change:
    // none at once, the preferred interface's address 300 ms later.
    void localAddressIsReadAtStart()
    {
        ControllerFixture f;
        ConnectivityListener listener(f.c(), *f.controller);
        QCOMPARE(f.c().read(state::localIpProvider), std::optional<QString>());
        f.clock.advance(300);
        QCoreApplication::processEvents();
        QCOMPARE(f.c().read(state::localIpProvider), std::optional<QString>(u"192.0.2.7"_s));
        f.localIp.clear(); // no interface has an address
        listener.onConnectivityChanged({ u"wifi"_s });
        f.clock.advance(300);
        QCoreApplication::processEvents();
        QCOMPARE(f.c().read(state::localIpProvider), std::optional<QString>(QString()));
    }

    // Desktop proxy changes run one at a time: a clear asked for while a set
    // runs waits for it, and of the requests waiting only the newest is made.
    void systemChangesRunOneAtATime()
    {
        SerialChanges changes;
        QStringList events;
        core::Completer<bool> setDone;
        const auto slowSet = [&]() -> QCoro::Task<bool> {
            events << u"set start"_s;
            co_await setDone.wait();
            events << u"set end"_s;
            co_return true;
        };
        const auto quick = [&](QString name) {
            return [&events, name]() -> QCoro::Task<bool> {
                events << name;
                co_return name != u"fails"_s;
            };
        };
        QCoro::Task<bool> first = changes.request(slowSet);
        QCoro::Task<bool> dropped = changes.request(quick(u"fails"_s));
        QCoro::Task<bool> last = changes.request(quick(u"clear"_s));
        QCOMPARE(events, QStringList { u"set start"_s });
        QVERIFY(changes.isRunning());
        setDone.complete(true);
        QTRY_VERIFY(last.isReady());
        QCOMPARE(events, (QStringList { u"set start"_s, u"set end"_s, u"clear"_s }));
        QVERIFY(first.isReady() && dropped.isReady());
        QVERIFY(tv::test::wait(std::move(first)));
        QVERIFY(tv::test::wait(std::move(dropped))); // answered by the newer request made in its place
        QVERIFY(tv::test::wait(std::move(last)));
        QVERIFY(!changes.isRunning());
    }

    // Closing: hidden with minimizeOnExit, the exit road without it, nothing
    // while back requests are blocked.
    void backOrClose_data()
    {
        QTest::addColumn<bool>("block");
        QTest::addColumn<bool>("minimize");
        QTest::addColumn<QString>("windowCall");
        QTest::addColumn<int>("exits");
        QTest::newRow("blocked") << true << false << QString() << 0;
        QTest::newRow("minimize") << false << true << u"hide"_s << 0;
        QTest::newRow("exit") << false << false << u"close"_s << 1;
    }
    void backOrClose()
    {
        QFETCH(bool, block);
        QFETCH(bool, minimize);
        QFETCH(QString, windowCall);
        QFETCH(int, exits);
        ControllerFixture f;
        f.c().set(backBlockProvider, block);
        f.c().update(appSettingProvider, [&](config::AppSettingProps s) {
            s.minimizeOnExit = minimize;
            return s;
        });
        f.drive(f.controller->handleBackOrClose());
        QCOMPARE(f.window.calls.value(0), windowCall);
        QCOMPARE(f.exits.size(), exits);
    }

    // A switch of the current profile after start-up drops the delays,
    // applies the new profile and starts bounded lists of 500; before the
    // end of start-up it changes nothing.
    void currentProfileChange()
    {
        for (const bool initialised : { false, true }) {
            ControllerFixture f;
            f.c().set(initProvider, initialised);
            DelayDataSourceNotifier::setDelay(f.c(), Delay { {}, u"alpha"_s, u"https://t.test"_s, 12 });
            f.controller->onCurrentProfileChanged();
            f.settle();
            QTRY_COMPARE(f.link.count(ActionMethod::setupConfig), initialised ? 1 : 0);
            QCOMPARE(f.c().read(delayDataSourceProvider).isEmpty(), initialised);
            QCOMPARE(f.c().read(logsProvider).maxLength(), initialised ? profileListsBound : logsBound);
        }
    }
};

QTEST_GUILESS_MAIN(TestAppController)
#include "tst_app_controller.moc"
