// The core's life in virtual time over a scripted core: starts and their
// "connecting" time, joined starts, the proxy's start and stop with the port
// check, and stopCore keeping the proxy's state.

#include "ControllerFixture.h"

#include "l10n/AppLocalizations.h"
#include "state/Notifiers.h"

#include <QTcpServer>

using namespace tv;
using namespace tv::controller;
using namespace tv::core;
using namespace tv::state;
using namespace Qt::StringLiterals;
using tv::test::ControllerFixture;
using tv::test::freePort;
using tv::test::setPort;

class TestCoreLife : public QObject
{
    Q_OBJECT

private Q_SLOTS:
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
        QCoro::Task<> start = f.controller->coreLife().updateCoreStatus();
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
        QCoro::Task<> a = f.controller->coreLife().updateCoreStatus();
        QCoro::Task<> b = f.controller->coreLife().updateCoreStatus();
        QCoro::Task<> c = f.controller->coreLife().updateCoreStatus();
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
        f.drive(f.controller->coreLife().updateStatus(true));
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
        f.drive(f.controller->coreLife().updateStatus(true, true));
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
        f.drive(f.controller->coreLife().updateStatus(true));
        QCOMPARE(f.link.stopCalls, 1);
        QCOMPARE(f.link.startCalls, 1);
        QVERIFY(f.global.startTime().has_value());
        QCOMPARE(f.link.count(ActionMethod::setupConfig), 1);

        FixedListNotifier::add(f.c(), trafficsProvider, Traffic { {}, 1, 2 });
        f.c().set(totalTrafficProvider, Traffic { {}, 5, 6 });
        const int checks = f.c().read(checkIpNumProvider);
        f.drive(f.controller->coreLife().updateStatus(false));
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
        f.drive(f.controller->coreLife().stopCore(keepState));
        QCOMPARE(f.link.stopCalls, 1);
        QCOMPARE(f.c().read(coreStatusProvider), CoreStatus::connected);
        QCOMPARE(f.global.startTime().has_value(), runsAfter);
        QCOMPARE(f.link.count(ActionMethod::setupConfig), 1);
        f.drive(f.global.stopTick());
    }

    // Leaving campus-network mode: DNS back on, hosts off and emptied, the
    // override off, the core restarted, then the notice to the page that
    // asked (or, without one, the controller's own notice).
    void resetCoreConfigAndRestartLeavesCampusMode_data()
    {
        QTest::addColumn<bool>("pageNotice");
        QTest::newRow("to the page") << true;
        QTest::newRow("the controller's notice") << false;
    }
    void resetCoreConfigAndRestartLeavesCampusMode()
    {
        QFETCH(bool, pageNotice);
        ControllerFixture f;
        QStringList notices;
        f.hooks.showNotice = [&notices](const QString &text) { notices << u"controller: "_s + text; };
        f.rebuild();
        setPort(f.c(), freePort());
        config::ClashConfig patch = f.c().read(patchClashConfigProvider);
        patch.dns.enable = false;
        patch.dns.useHosts = true;
        patch.hosts = OrderedMap<QString, QString> { { u"a.example"_s, u"1.2.3.4"_s } };
        f.c().set(patchClashConfigProvider, patch);
        f.c().set(overrideDnsProvider, true);

        std::function<void(const QString &)> notice;
        if (pageNotice)
            notice = [&notices](const QString &text) { notices << u"page: "_s + text; };
        f.drive(f.controller->resetCoreConfigAndRestart(notice));
        const config::ClashConfig after = f.c().read(patchClashConfigProvider);
        QVERIFY(after.dns.enable);
        QVERIFY(!after.dns.useHosts);
        QVERIFY(after.hosts.isEmpty());
        QVERIFY(!f.c().read(overrideDnsProvider));
        QCOMPARE(f.link.stopCalls, 1);
        QCOMPARE(f.c().read(coreStatusProvider), CoreStatus::connected);
        const QString text = l10n::AppLocalizations::current().campusNetworkDisabled();
        QVERIFY(!text.isEmpty());
        QCOMPARE(notices, QStringList { (pageNotice ? u"page: "_s : u"controller: "_s) + text });
    }

    // The core-status chip's restart: asked by the status, and the chip's
    // task ends with the restart it started.
    void confirmRestartCore_data()
    {
        QTest::addColumn<CoreStatus>("status");
        QTest::addColumn<std::optional<bool>>("answer");
        QTest::addColumn<QString>("question"); // empty: not asked
        QTest::addColumn<int>("restarts");
        const std::optional<bool> yes = true, no = false, dismissed;
        const QString force = u"Are you sure you want to force restart the core?"_s;
        const QString restart = u"Are you sure you want to restart the core?"_s;
        QTest::newRow("connecting: nothing") << CoreStatus::connecting << yes << QString() << 0;
        QTest::newRow("connected, yes") << CoreStatus::connected << yes << force << 1;
        QTest::newRow("connected, no") << CoreStatus::connected << no << force << 0;
        QTest::newRow("disconnected, yes") << CoreStatus::disconnected << yes << restart << 1;
        QTest::newRow("disconnected, dismissed") << CoreStatus::disconnected << dismissed << restart << 0;
    }
    void confirmRestartCore()
    {
        QFETCH(CoreStatus, status);
        QFETCH(std::optional<bool>, answer);
        QFETCH(QString, question);
        QFETCH(int, restarts);
        l10n::AppLocalizations::load(l10n::Locale { u"en"_s, std::nullopt, std::nullopt });
        ControllerFixture f;
        f.c().set(coreStatusProvider, status);
        f.messages.answers = { answer };
        int restarted = 0;
        core::Completer<bool> gate;
        QCoro::Task<> task = controller::confirmRestartCore(f.c(), f.global, [&]() -> QCoro::Task<> {
            ++restarted;
            co_await gate.wait();
        });
        QCoreApplication::processEvents();
        QCOMPARE(f.messages.dialogs.size(), question.isEmpty() ? 0 : 1);
        if (!question.isEmpty()) {
            QCOMPARE(f.messages.dialogs[0].message, question);
            QVERIFY(!f.messages.dialogs[0].title.isEmpty()); // the default title, none given
        }
        QCOMPARE(restarted, restarts);
        QCOMPARE(task.isReady(), restarts == 0);
        gate.complete(true);
        f.drive(std::move(task));
    }
};

QTEST_GUILESS_MAIN(TestCoreLife)
#include "tst_core_life.moc"
