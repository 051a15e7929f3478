// What the connect button's pulse and the notice bar's scrolling line cost
// while the user keeps the dashboard open with the proxy running (a timed
// tool; prints its figures). The program's window at its default size
// (680x580) shows the home page with the dashboard and a notice in its bar,
// connected to a core (core-sim) over the program's core link:
// every second, as the program's tick does, the run time moves and the
// traffic and the totals are asked of the core, and a delay test of the
// selected node goes over the link, its result into the delay store. All of
// it is counted in the process's CPU. Measured over TV_BENCH_SECONDS (10 s;
// 1 s in a smoke run):
//
// 1. The process's CPU time (all threads) as a share of one core, goal <= 3 %,
//    with the frames the button and the notice line drew and their rates.
//    The run fails when the pulse or the line did not move (too few frames,
//    or the values stood still), the pulse composed a frame more than once
//    per step or the line took the picture beneath it more than once.
// 2. The same with the window minimised: frames drawn (goal 0) and CPU.
//
// It measures offscreen and under an X server of its own (Xvfb, the xcb
// platform), each in a run of this program of its own; without Xvfb only
// offscreen.

#include "../BenchGoals.h"
#include "../XServer.h"
#include "base/Json.h"
#include "base/AppPaths.h"
#include "core/CoreClient.h"
#include "core/CoreController.h"
#include "core/CoreEventBus.h"
#include "support/WaitTask.h"
#include "app/AppView.h"
#include "app/Navigation.h"
#include "controller/AppServices.h"
#include "controller/GlobalState.h"
#include "l10n/AppLocalizations.h"
#include "pages/dashboard/DashboardConnectButton.h"
#include "pages/dashboard/DashboardNotices.h"
#include "pages/dashboard/ProxiesPages.h"
#include "state/AppState.h"
#include "state/Notifiers.h"
#include "state/Providers.h"
#include "widgets/MarqueeView.h"
#include "widgets/NamedRoutes.h"

#include <QApplication>
#include <QProcess>
#include <QDir>
#include <QTemporaryDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <vector>

#include "../BenchClock.h"

using namespace tv;
using tv::bench::cpuSeconds;
using tv::bench::processCpuSeconds;
using tv::bench::spinFor;
using tv::bench::threadCpuSeconds;
using namespace Qt::StringLiterals;

namespace {

// Counts the paint events of one widget: the frames it drew.
class FrameCounter : public QObject
{
public:
    int frames = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++frames;
        return false;
    }
};

struct Run
{
    double cpuShare = 0; // of one core
    int frames = 0;
    int lineFrames = 0; // of the notice line
    double seconds = 0;
    double minScale = 10;
    double maxScale = 0;
};

// The frames a smoke run waits for (with a moving scale) before it judges.
constexpr int smokeFrames = 10;

// Runs the loop for `ms`, sampling the pulse's scale every 250 ms. A smoke
// run that `waitsForPulse` goes on until the pulse drew smokeFrames frames and
// moved, however slowly the machine draws them.
Run measure(pages::DashboardConnectButton *button, FrameCounter &counter, FrameCounter &lineCounter, qint64 ms,
            bool waitsForPulse)
{
    Run run;
    QTimer sampler;
    sampler.setInterval(250);
    QObject::connect(&sampler, &QTimer::timeout, [&] {
        const double s = button->values().scale;
        run.minScale = std::min(run.minScale, s);
        run.maxScale = std::max(run.maxScale, s);
    });
    const int frames0 = counter.frames;
    const int lineFrames0 = lineCounter.frames;
    const double cpu0 = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    sampler.start();
    if (tv::bench::smoke() && waitsForPulse) {
        QEventLoop loop;
        QTimer::singleShot(tv::bench::smokePatienceMs, &loop, &QEventLoop::quit);
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (wall.elapsed() >= ms && counter.frames - frames0 >= smokeFrames
                && lineCounter.frames - lineFrames0 >= smokeFrames && run.maxScale - run.minScale >= 0.02)
                loop.quit();
        });
        check.start(50);
        loop.exec();
    } else {
        spinFor(ms);
    }
    sampler.stop();
    run.seconds = wall.elapsed() / 1000.0;
    run.cpuShare = (processCpuSeconds() - cpu0) / run.seconds;
    run.frames = counter.frames - frames0;
    run.lineFrames = lineCounter.frames - lineFrames0;
    return run;
}

// One second of the program's tick over the core link: the traffic, the
// totals, and a delay test of the selected node.
QCoro::Task<> coreTick(core::CoreController &core, state::ProviderContainer &container, int *ticks)
{
    core::Traffic traffic = co_await core.getTraffic(false);
    state::FixedListNotifier::add(container, state::trafficsProvider, std::move(traffic));
    core::Traffic total = co_await core.getTotalTraffic(false);
    container.set(state::totalTrafficProvider, std::move(total));
    const core::Delay delay = co_await core.getDelay(u"https://www.gstatic.com/generate_204"_s, u"node-1"_s);
    container.update(state::delayDataSourceProvider, [&delay](core::DelayMap map) {
        map[delay.url][delay.name] = delay.value;
        return map;
    });
    ++*ticks;
}

} // namespace

// Runs this program once per platform (offscreen, and X11 under an Xvfb of
// its own), each run printing its figures and goals; fails when one does.
int measureOnEachPlatform(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    struct Platform
    {
        QString name;
        QProcessEnvironment env;
    };
    QList<Platform> platforms;
    QProcessEnvironment offscreen = QProcessEnvironment::systemEnvironment();
    offscreen.insert(u"QT_QPA_PLATFORM"_s, u"offscreen"_s);
    offscreen.remove(u"DISPLAY"_s);
    platforms.append({ u"offscreen"_s, offscreen });
    tv::bench::XServer xserver;
    QString why;
    const QString display = xserver.start(&why);
    if (display.isEmpty()) {
        std::printf("X11 (xcb) not measured: %s\n", qPrintable(why));
    } else {
        QProcessEnvironment xcb = QProcessEnvironment::systemEnvironment();
        xcb.insert(u"QT_QPA_PLATFORM"_s, u"xcb"_s);
        xcb.insert(u"DISPLAY"_s, display);
        xcb.remove(u"WAYLAND_DISPLAY"_s);
        platforms.append({ u"X11 (xcb, Xvfb %1)"_s.arg(display), xcb });
    }
    std::fflush(stdout);
    int failed = 0;
    for (Platform &platform : platforms) {
        platform.env.insert(u"TV_BENCH_PULSE_PLATFORM"_s, platform.name);
        QProcess run;
        run.setProcessEnvironment(platform.env);
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(QCoreApplication::applicationFilePath(), {});
        if (!run.waitForFinished(-1) || run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
            std::fprintf(stderr, "error: the run on %s failed\n", qPrintable(platform.name));
            ++failed;
        }
    }
    return failed ? 1 : 0;
}

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("TV_BENCH_PULSE_PLATFORM"))
        return measureOnEachPlatform(argc, argv);
    const std::string platform = qEnvironmentVariable("TV_BENCH_PULSE_PLATFORM").toStdString();
    QApplication qapp(argc, argv);
    l10n::AppLocalizations::load(l10n::Locale { u"en"_s, std::nullopt, std::nullopt });
    const qint64 seconds = qEnvironmentVariableIsSet("TV_BENCH_SECONDS") ? qEnvironmentVariable("TV_BENCH_SECONDS").toLongLong()
                                                                         : tv::bench::sized(10, 1);

    // The core, over the program's link.
    QTemporaryDir dir(QDir::tempPath() + u"/tvbench-pulse-XXXXXX"_s);
    const QString home = dir.filePath(u"home"_s);
    QDir().mkpath(home);
    AppPaths::instance().setOverride(AppPaths::Dir::support, home);
    core::CoreEventBus bus;
    core::CoreClientOptions options;
    options.socketPath = dir.filePath(u"core.sock"_s);
    options.corePath = QStringLiteral(TV_BIN_DIR "/core-sim");
    options.bus = &bus;
    core::CoreClient client(options);
    if (const QString started = test::wait(client.startCore()); !started.isEmpty()) {
        std::fprintf(stderr, "core-sim did not start: %s\n", qPrintable(started));
        return 1;
    }
    core::CoreController core(client);
    test::wait(core.init(14));

    // The program's providers and the dashboard's services, as the start-up
    // installs them.
    QList<state::Override> overrides = state::appStateOverrides(state::AppState::initial(14, state::Brightness::light));
    overrides.append(state::configOverrides(config::Config {}));
    overrides.append(app::navigationItemsOverride());
    state::ProviderContainer container(overrides);
    controller::GlobalState global;
    controller::AppServices services;
    services.container = &container;
    services.global = &global;
    services.nodeCard = [](QWidget *parent) { return pages::dashboard::buildNodeCard(parent); };
    // No notices are fetched (none is set).
    controller::setAppServices(services);
    container.set(state::initProvider, true);
    container.set(state::profilesProvider, QList<config::Profile> { config::Profile {} });
    container.set(state::runTimeProvider, std::optional<qint64>(0));
    // A notice in the bar: its line scrolls for as long as the dashboard is open.
    pages::DashboardNoticeState::instance().setShownNotices({ parseJson(
        QByteArray("{'show':1,'title':'Maintenance','content':'<p>Nodes in Frankfurt restart tonight at 02:00 for about "
                   "ten minutes; the others stay up.</p>'}")
            .replace('\'', '"')) });

    app::AppView view(container);
    view.resize(680, 580);
    view.show();
    widgets::replaceAllWithNamedRoute(widgets::routes::home());
    // While running, the program's tick: the clock, and the core's traffic,
    // totals and a delay, once a second.
    qint64 runTime = 0;
    int coreTicks = 0;
    std::vector<QCoro::Task<>> ticking;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        runTime += 1000;
        container.set(state::runTimeProvider, std::optional<qint64>(runTime));
        ticking.push_back(coreTick(core, container, &coreTicks));
    });
    tick.start(1000);
    spinFor(500); // the first frames, fonts and pictures

    auto *button = view.findChild<pages::DashboardConnectButton *>();
    if (!button || !button->isVisible()) {
        std::fprintf(stderr, "the dashboard's connect button is not shown\n");
        return 1;
    }
    auto *line = view.findChild<widgets::MarqueeView *>(u"noticeText"_s);
    if (!line || !line->isVisible() || !line->isTicking()) {
        std::fprintf(stderr, "the notice bar's line is not shown scrolling\n");
        return 1;
    }
    FrameCounter counter;
    button->installEventFilter(&counter);
    FrameCounter lineCounter;
    line->installEventFilter(&lineCounter);
    const double offset0 = line->offset();
    const Run shown = measure(button, counter, lineCounter, seconds * 1000, true);
    const double offset1 = line->offset();
    std::printf("[%s] connect pulse and notice line, dashboard shown at 680x580 while running, %.1f s\n", platform.c_str(),
                shown.seconds);
    std::printf("  CPU %.2f %% of one core (goal <= 3 %%)\n", 100 * shown.cpuShare);
    std::printf("  pulse: %d frames, %.1f a second; scale %.3f .. %.3f; %d frames composed (at most %d, one a step)\n",
                shown.frames, shown.frames / shown.seconds, shown.minScale, shown.maxScale, button->framesComposed(),
                pages::DashboardConnectButton::stepsPerPass + 1);
    std::printf("  notice line: %d frames, %.1f a second; backdrop taken %d time(s); text laid out %d time(s)\n",
                shown.lineFrames, shown.lineFrames / shown.seconds, line->backdropCount(), line->layoutCount());

    view.showMinimized();
    spinFor(200);
    const Run minimised = measure(button, counter, lineCounter, std::max<qint64>(seconds * 1000 / 2, 500), false);
    std::printf("[%s] window minimised, %.1f s\n", platform.c_str(), minimised.seconds);
    std::printf("  %d frames of the pulse and %d of the line (goal 0), CPU %.2f %% of one core\n", minimised.frames,
                minimised.lineFrames, 100 * minimised.cpuShare);

    int errors = 0;
    // The pulse must have moved: about 20 frames a second and a changing scale
    // (a smoke run counts the frames, not their rate).
    if (shown.frames < (tv::bench::smoke() ? smokeFrames : shown.seconds * 10)) {
        std::fprintf(stderr, "error: the pulse drew %d frames in %.1f s\n", shown.frames, shown.seconds);
        ++errors;
    }
    if (shown.maxScale - shown.minScale < 0.02) {
        std::fprintf(stderr, "error: the pulse's scale stood still (%.3f .. %.3f)\n", shown.minScale, shown.maxScale);
        ++errors;
    }
    // The line must have scrolled: most frames move it a pixel (a smoke run
    // counts the frames, not their rate).
    if (shown.lineFrames < (tv::bench::smoke() ? smokeFrames : shown.seconds * 10) || offset1 == offset0) {
        std::fprintf(stderr, "error: the notice line drew %d frames in %.1f s (offset %.1f .. %.1f)\n", shown.lineFrames,
                     shown.seconds, offset0, offset1);
        ++errors;
    }
    tv::bench::atMost("dashboard shown with the notice line, whole process CPU [" + platform + "]", 100 * shown.cpuShare, 3,
                      "% of a core");
    tv::bench::atMost("frames drawn while minimised [" + platform + "]", minimised.frames + minimised.lineFrames, 0, "",
                      tv::bench::GoalKind::work);
    // The picture beneath the line is taken once for the window's size and theme.
    tv::bench::atMost("notice line backdrops taken [" + platform + "]", line->backdropCount(), 2, "",
                      tv::bench::GoalKind::work);
    if (button->framesComposed() > pages::DashboardConnectButton::stepsPerPass + 1) {
        std::fprintf(stderr, "error: %d frames composed for %d steps\n", button->framesComposed(),
                     pages::DashboardConnectButton::stepsPerPass + 1);
        ++errors;
    }
    tick.stop();
    for (QCoro::Task<> &task : ticking)
        test::wait(std::move(task));
    std::printf("core ticks over the link: %d\n", coreTicks);
    if (coreTicks < int(shown.seconds)) {
        std::fprintf(stderr, "error: %d core ticks in %.1f s\n", coreTicks, shown.seconds + minimised.seconds);
        ++errors;
    }
    test::wait(client.destroy());
    return tv::bench::exitStatus(errors == 0);
}
