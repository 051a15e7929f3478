#include "FakeCoreClient.h"
#include "base/AppLogger.h"
#include "controller/AppController.h"
#include "controller/GlobalState.h"
#include "core/CoreController.h"
#include "state/AppState.h"
#include "state/Providers.h"
#include "support/WaitTask.h"

#include <coroutine>
#include <QTest>
#include <stdexcept>

using namespace tv;
using namespace tv::controller;
using namespace tv::core;
using namespace tv::state;
using namespace Qt::StringLiterals;
using tv::test::FakeCoreClient;
using tv::test::wait;

namespace {

// Waits `ms` of virtual time: the coroutine resumes inside the clock's advance().
struct VirtualDelay
{
    VirtualClock &clock;
    qint64 ms;
    bool await_ready() const { return false; }
    void await_suspend(std::coroutine_handle<> handle) { clock.startTimer(ms, [handle] { handle.resume(); }); }
    void await_resume() const {}
};

// The controller over a fake core whose traffic answers count up.
struct Fixture
{
    VirtualClock clock;
    GlobalState global { &clock };
    FakeCoreClient client;
    CoreController core { client };
    ProviderContainer container { appStateOverrides(AppState {}) };
    AppController controller { { &container, &global, nullptr, &core, nullptr } };
    int trafficAnswers = 0;
    QByteArray trafficText; // when set, every traffic answer

    Fixture()
    {
        client.respond = [this](ActionMethod m, const Json &) -> std::optional<Json> {
            switch (m) {
            case ActionMethod::getTraffic: {
                ++trafficAnswers;
                if (!trafficText.isNull())
                    return Json(trafficText.toStdString());
                return Json(u"{\"up\":%1,\"down\":%2}"_s.arg(trafficAnswers).arg(trafficAnswers * 10).toStdString());
            }
            case ActionMethod::getTotalTraffic:
                return Json(std::string(R"({"up":100,"down":1000})"));
            case ActionMethod::startListener:
            case ActionMethod::stopListener:
                return Json(true);
            default:
                return std::nullopt;
            }
        };
        global.setListenerActions([this] { return core.startListener(); }, [this] { return core.stopListener(); });
    }

    QList<Traffic> samples() { return container.read(trafficsProvider).items(); }
};

struct LogCapture
{
    QStringList lines;
    LogCapture()
    {
        AppLogger::instance().setWriter([this](const QString &line) { lines.append(line); });
    }
    ~LogCapture() { AppLogger::instance().setWriter({}); }
};

} // namespace

class TestTick : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Start, 3.5 s, stop: the run time went through about 0, 1000, 2000 and
    // 3000; four samples; no pass after the stop.
    void runTimeAndTraffic()
    {
        Fixture f;
        QList<std::optional<qint64>> runTimes;
        f.container.listen(
            runTimeProvider, this,
            [&](const std::optional<std::optional<qint64>> &, const std::optional<qint64> &next) { runTimes.append(next); });
        wait(f.global.startTick(f.controller.tickCallbacks()));
        QCOMPARE(f.client.count(ActionMethod::startListener), 1);
        QVERIFY(f.global.startTime().has_value());
        f.clock.advance(3500);
        QCOMPARE(runTimes, (QList<std::optional<qint64>> { 0, 1000, 2000, 3000 }));
        QCOMPARE(f.samples().size(), 4);
        QCOMPARE(f.samples().last().up, 4);
        QCOMPARE(f.samples().last().down, 40);
        QCOMPARE(f.container.read(totalTrafficProvider).down, 1000);

        wait(f.global.stopTick());
        QCOMPARE(f.client.count(ActionMethod::stopListener), 1);
        QVERIFY(!f.global.startTime().has_value());
        QVERIFY(!f.global.isTimerPending());
        f.clock.advance(5000);
        QCOMPARE(f.global.passCount(), 4);
        QCOMPARE(f.clock.pendingTimers(), 0);
    }

    // The period is 1 s plus the time the callbacks take.
    void periodIncludesCallbackTime()
    {
        VirtualClock clock;
        GlobalState global(&clock);
        QList<qint64> passes;
        GlobalState::TickCallback slow = [&]() -> QCoro::Task<> {
            passes.append(clock.elapsedMs());
            co_await VirtualDelay { clock, 300 };
        };
        wait(global.startTick({ slow }));
        clock.advance(4000);
        QCOMPARE(passes, (QList<qint64> { 0, 1300, 2600, 3900 }));
        wait(global.stopTick());
        clock.advance(1000); // the pass under way ends; no new one starts
        QCOMPARE(passes.size(), 4);
        QVERIFY(!global.isPassRunning());
    }

    // A failing callback is logged; the other callbacks still run and the
    // tick goes on.
    void failingCallbackKeepsTicking()
    {
        Fixture f;
        LogCapture log;
        f.trafficText = "not json";
        wait(f.global.startTick(f.controller.tickCallbacks()));
        f.clock.advance(2000);
        QCOMPARE(f.global.passCount(), 3);
        QCOMPARE(f.container.read(runTimeProvider), std::optional<qint64>(2000));
        QCOMPARE(log.lines.size(), 3);
        QVERIFY(log.lines[0].startsWith(u"[APP] tick ===> "_s));
        QVERIFY(f.samples().isEmpty());

        // Answers that decode again are picked up by the running tick.
        f.trafficText = "";
        f.clock.advance(1000);
        QCOMPARE(f.samples().size(), 1);
        QCOMPARE(f.samples()[0].up, 0); // an empty answer is 0 and 0
        QCOMPARE(f.samples()[0].down, 0);
        wait(f.global.stopTick());
    }

    // Two starts without a stop: one loop, one timer; a restart keeps the
    // start time, so the run time goes on counting.
    void secondStartAndRestart()
    {
        Fixture f;
        wait(f.global.startTick(f.controller.tickCallbacks()));
        const QDateTime started = *f.global.startTime();
        f.clock.advance(500);
        wait(f.global.startTick(f.controller.tickCallbacks()));
        QCOMPARE(f.clock.pendingTimers(), 1);
        QCOMPARE(f.global.passCount(), 1);
        QCOMPARE(*f.global.startTime(), started);
        f.clock.advance(500);
        QCOMPARE(f.global.passCount(), 2);
        QCOMPARE(f.container.read(runTimeProvider), std::optional<qint64>(1000));
        wait(f.global.stopTick());
    }

    // A stop during a pass ends the loop after it; a start during a pass
    // keeps it going.
    void stopOrRestartDuringPass_data()
    {
        QTest::addColumn<bool>("restart");
        QTest::newRow("stop") << false;
        QTest::newRow("stop and start") << true;
    }
    void stopOrRestartDuringPass()
    {
        QFETCH(bool, restart);
        VirtualClock clock;
        GlobalState global(&clock);
        int passes = 0;
        GlobalState::TickCallback slow = [&]() -> QCoro::Task<> {
            ++passes;
            co_await VirtualDelay { clock, 300 };
        };
        wait(global.startTick({ slow }));
        QVERIFY(global.isPassRunning());
        wait(global.stopTick());
        if (restart)
            wait(global.startTick({ slow })); // the pass is running: no second loop
        clock.advance(3000);
        QCOMPARE(passes, restart ? 3 : 1);
        if (restart)
            wait(global.stopTick());
    }

    // More than 30 samples: the list keeps the last 30.
    void samplesAreBounded()
    {
        Fixture f;
        wait(f.global.startTick(f.controller.tickCallbacks()));
        f.clock.advance(34000);
        const QList<Traffic> samples = f.samples();
        QCOMPARE(samples.size(), 30);
        QCOMPARE(samples.first().up, 6);
        QCOMPARE(samples.last().up, 35);
        wait(f.global.stopTick());
    }

    void packageInfoIsSetOnce()
    {
        GlobalState global;
        global.setPackageInfo({ u"Tarnvale"_s, u"1.0"_s });
        QVERIFY_THROWS_EXCEPTION(std::logic_error, global.setPackageInfo({ u"x"_s, u"2"_s }));
        QCOMPARE(global.packageInfo()->version, u"1.0"_s);
    }
};

QTEST_GUILESS_MAIN(TestTick)
#include "tst_tick.moc"
