// The controller's road in virtual time over a scripted core: the start
// decision and init, mode changes, the clean-up, the start's local address,
// a profile switch, and coroutines that end with their controller. Each part
// has its own suite: tst_profile_apply, tst_core_life, tst_desktop_proxy_dns,
// tst_app_exit.

#include "ControllerFixture.h"
#include "config/Preferences.h"
#include "controller/FrameworkErrorLogger.h"
#include "controller/RootManagers.h"
#include "core/CoreConfig.h"
#include "state/Notifiers.h"

#include <QDir>
#include <QFile>
#include <QSettings>

using namespace tv;
using namespace tv::controller;
using namespace tv::core;
using namespace tv::state;
using namespace Qt::StringLiterals;
using tv::test::ControllerFixture;
using tv::test::LogCapture;
using tv::test::freePort;
using tv::test::setPort;

namespace {

config::AppSettingProps withAutoRun(config::AppSettingProps s, bool autoRun)
{
    s.autoRun = autoRun;
    return s;
}

// Confirm dialogs stay open until the gate opens; they answer its value.
class HoldingMessages : public UserMessages
{
public:
    core::Completer<bool> gate;
    QCoro::Task<std::optional<bool>> showConfirmDialog(ConfirmDialogModel) override
    {
        const std::optional<bool> answer = co_await gate.wait();
        co_return answer;
    }
    void showMessage(const QString &, std::optional<MessageAction>) override { }
    void showSnack(const QString &, int, SnackTone, const QObject *) override { }
};

QCoro::Task<> waitOn(core::Completer<bool> &gate)
{
    co_await gate.wait();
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

    // init awaits the token, the preferences' dialog, the core's start, its
    // version and the start decision; its owner may destroy the controller at
    // any of them. Once the await ends it does nothing more: no core start,
    // no action sent, start-up not marked done.
    void initEndsWithItsController_data()
    {
        QTest::addColumn<QString>("await");
        QTest::newRow("token") << u"token"_s;
        QTest::newRow("preferences dialog") << u"dialog"_s;
        QTest::newRow("core start") << u"start"_s;
        QTest::newRow("core version") << u"version"_s;
        QTest::newRow("start decision") << u"decision"_s;
    }
    void initEndsWithItsController()
    {
        QFETCH(QString, await);
        core::Completer<bool> gate;
        HoldingMessages dialogs;
        config::Preferences unavailable([] { return std::unique_ptr<QSettings>(); }, nullptr);
        ControllerFixture f({}, await == u"dialog"_s ? &unavailable : nullptr);
        setPort(f.c(), freePort());
        if (await == u"token"_s) {
            f.hooks.restoreToken = [&gate] { return waitOn(gate); };
            f.rebuild();
        } else if (await == u"dialog"_s) {
            f.global.setUserMessages(&dialogs);
        } else if (await == u"version"_s) {
            f.link.held = { ActionMethod::getIsInit };
        } else if (await == u"decision"_s) {
            f.link.held = { ActionMethod::setupConfig };
        }
        QCoro::Task<> init = f.controller->init();
        // On to the await: the core start's pause is 300 ms, the file is
        // written on a worker.
        const auto waiting = [&] {
            if (await == u"token"_s || await == u"dialog"_s)
                return !init.isReady();
            if (await == u"start"_s)
                return f.link.startCalls == 1;
            return f.link.count(await == u"version"_s ? ActionMethod::getIsInit : ActionMethod::setupConfig) == 1;
        };
        for (int i = 0; i < 300 && !waiting(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (!waiting()) {
                f.clock.advance(10);
                QTest::qWait(1);
            }
        }
        QVERIFY(waiting());
        QVERIFY(!init.isReady());
        const int startCalls = f.link.startCalls;
        const qsizetype sent = f.link.sent.size();
        const qsizetype trayCalls = f.tray.updates.size();
        f.controller.reset();
        gate.complete(true);
        dialogs.gate.complete(false);
        f.link.held.clear();
        f.link.hold.complete(true);
        for (int i = 0; i < 100 && !init.isReady(); ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            f.clock.advance(20);
        }
        f.settle();
        QVERIFY(init.isReady());
        QCOMPARE(f.link.startCalls, startCalls);
        QCOMPARE(f.link.sent.size(), sent);
        QCOMPARE(f.tray.updates.size(), trayCalls);
        QVERIFY(!f.c().read(initProvider));
        QVERIFY(f.exits.isEmpty());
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
