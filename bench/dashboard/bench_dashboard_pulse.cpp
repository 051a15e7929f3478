// What the connect button's pulse costs while the user keeps the dashboard
// open with the proxy running (a timed tool; prints its figures). The
// program's window at its default size (680x580) shows the home page with the
// dashboard; the run time ticks every second and the speeds change, as they
// do while running. Measured over TV_BENCH_SECONDS (10 s; 1 s in a smoke
// run):
//
// 1. The process's CPU time (all threads) as a share of one core, goal <= 3 %,
//    with the frames the button drew and the frame rate. The run fails when
//    the pulse did not move (too few frames, or the values stood still) or
//    composed a frame more than once per step.
// 2. The same with the window minimised: frames drawn (goal 0) and CPU.

#include "../BenchSmoke.h"
#include "app/AppView.h"
#include "app/Navigation.h"
#include "controller/AppServices.h"
#include "controller/GlobalState.h"
#include "l10n/AppLocalizations.h"
#include "pages/dashboard/DashboardConnectButton.h"
#include "pages/dashboard/DashboardServices.h"
#include "state/AppState.h"
#include "state/Notifiers.h"
#include "state/Providers.h"
#include "widgets/NamedRoutes.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

void spinFor(qint64 ms)
{
    QEventLoop loop;
    QTimer::singleShot(int(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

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
    double seconds = 0;
    double minScale = 10;
    double maxScale = 0;
};

// The frames a smoke run waits for (with a moving scale) before it judges.
constexpr int smokeFrames = 10;

// Runs the loop for `ms`, sampling the pulse's scale every 250 ms. A smoke
// run that `waitsForPulse` goes on until the pulse drew smokeFrames frames and
// moved, however slowly the machine draws them.
Run measure(pages::DashboardConnectButton *button, FrameCounter &counter, qint64 ms, bool waitsForPulse)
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
    const double cpu0 = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    sampler.start();
    if (tv::bench::smoke() && waitsForPulse) {
        QEventLoop loop;
        QTimer::singleShot(tv::bench::smokePatienceMs, &loop, &QEventLoop::quit);
        QTimer check;
        QObject::connect(&check, &QTimer::timeout, [&] {
            if (wall.elapsed() >= ms && counter.frames - frames0 >= smokeFrames && run.maxScale - run.minScale >= 0.02)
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
    return run;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication qapp(argc, argv);
    l10n::AppLocalizations::load(l10n::Locale { u"en"_s, std::nullopt, std::nullopt });
    const qint64 seconds = qEnvironmentVariableIsSet("TV_BENCH_SECONDS") ? qEnvironmentVariable("TV_BENCH_SECONDS").toLongLong()
                                                                         : tv::bench::sized(10, 1);

    // The program's providers and the dashboard's services, as the start-up
    // installs them (no core: the pulse follows the run time alone).
    QList<state::Override> overrides = state::appStateOverrides(state::AppState::initial(14, state::Brightness::light));
    overrides.append(state::configOverrides(config::Config {}));
    overrides.append(app::navigationItemsOverride());
    state::ProviderContainer container(overrides);
    controller::GlobalState global;
    controller::AppServices services;
    services.container = &container;
    services.global = &global;
    controller::setAppServices(services);
    pages::installDashboardArea(services);
    pages::DashboardServices dashboard = pages::dashboardServices();
    dashboard.remoteNoticeFlag = {};
    dashboard.fetchNotices = {};
    dashboard.remoteCampusHosts = {};
    pages::setDashboardServices(dashboard);
    container.set(state::initProvider, true);
    container.set(state::profilesProvider, QList<config::Profile> { config::Profile {} });
    container.set(state::runTimeProvider, std::optional<qint64>(0));

    app::AppView view(container);
    view.resize(680, 580);
    view.show();
    widgets::replaceAllWithNamedRoute(widgets::routes::home());
    // While running, the clock and the speeds change once a second.
    qint64 runTime = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        runTime += 1000;
        container.set(state::runTimeProvider, std::optional<qint64>(runTime));
        core::Traffic sample;
        sample.up = runTime % 7000;
        sample.down = runTime % 13000;
        state::FixedListNotifier::add(container, state::trafficsProvider, std::move(sample));
    });
    tick.start(1000);
    spinFor(500); // the first frames, fonts and pictures

    auto *button = view.findChild<pages::DashboardConnectButton *>();
    if (!button || !button->isVisible()) {
        std::fprintf(stderr, "the dashboard's connect button is not shown\n");
        return 1;
    }
    FrameCounter counter;
    button->installEventFilter(&counter);
    const Run shown = measure(button, counter, seconds * 1000, true);
    std::printf("connect pulse, dashboard shown at 680x580 while running, %.1f s\n", shown.seconds);
    std::printf("  CPU %.2f %% of one core (goal <= 3 %%)\n", 100 * shown.cpuShare);
    std::printf("  %d frames, %.1f a second; scale %.3f .. %.3f; %d frames composed (at most %d, one a step)\n", shown.frames,
                shown.frames / shown.seconds, shown.minScale, shown.maxScale, button->framesComposed(),
                pages::DashboardConnectButton::stepsPerPass + 1);

    view.showMinimized();
    spinFor(200);
    const Run minimised = measure(button, counter, std::max<qint64>(seconds * 1000 / 2, 500), false);
    std::printf("window minimised, %.1f s\n", minimised.seconds);
    std::printf("  %d frames (goal 0), CPU %.2f %% of one core\n", minimised.frames, 100 * minimised.cpuShare);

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
    if (!tv::bench::smoke() && shown.cpuShare > 0.03)
        std::fprintf(stderr, "goal missed: %.2f %% of one core\n", 100 * shown.cpuShare);
    if (button->framesComposed() > pages::DashboardConnectButton::stepsPerPass + 1) {
        std::fprintf(stderr, "error: %d frames composed for %d steps\n", button->framesComposed(),
                     pages::DashboardConnectButton::stepsPerPass + 1);
        ++errors;
    }
    if (minimised.frames > 0 && view.isMinimized()) {
        std::fprintf(stderr, "error: %d frames drawn while minimised\n", minimised.frames);
        ++errors;
    }
    return errors == 0 ? 0 : 1;
}
