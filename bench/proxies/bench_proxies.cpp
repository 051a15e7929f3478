// The proxies page served by core-sim at 1,000, 10,000, 50,000 and 100,000
// nodes (a timed tool; prints its figures). Without TV_BENCH_NODES it runs
// itself once per size, each run a process of its own (so that its resident
// memory is its own), then once more with an answer longer than the link
// takes; with TV_BENCH_NODES=N it measures N nodes:
//   - from the moment the last byte of the proxies answer (5.2 MB per 10,000
//     nodes, every field a real core gives) has reached the application's
//     socket, through the program's own road (the link reads it, the
//     controller computes the groups on a worker, the groups provider is
//     set) to the page's own first paint of the grid (no paint forced).
//     core-sim notes when the kernel has taken the answer's last byte
//     (TV_CORE_SIM_STAMP), on the same monotonic clock. Goals: 120 ms at
//     10,000 nodes, 600 ms at 100,000;
//   - warm: the same road again after a change of the group's choice (the
//     program's road after a selection), to the grid's paint. Goal: 60 ms at
//     10,000 nodes;
//   - the resident memory the answer added, per 10,000 nodes; the parent
//     judges that it grows linearly with the node count;
//   - at 10,000 nodes: scrolling the whole grid (paints, widgets created
//     meanwhile: none) and a delay test of every node whose results arrive
//     spread over about a second (repaints per second, target at most 10,
//     and the main thread's time in handling them, target at most 1 s).
// With TV_BENCH_REFUSE=1 the answer is longer than the link's line cap: the
// refusal must reach the asker as an error, and leave nothing resident.
// A run fails when the work was not done: the groups and their member counts
// must be those of the generated profile.

#include "base/AppPaths.h"
#include "controller/DelayTests.h"
#include "controller/ProxyGroups.h"
#include "core/CoreClient.h"
#include "core/CoreController.h"
#include "core/CoreEventBus.h"
#include "pages/dashboard/ProxiesPage.h"
#include "pages/dashboard/ProxiesPages.h"
#include "pages/dashboard/ProxiesTabView.h"
#include "state/DerivedProviders.h"
#include "support/TestAppServices.h"
#include "support/WaitTask.h"
#include "../BenchGoals.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <map>
#include <unistd.h>

using namespace tv;

namespace {

// The system-wide monotonic clock, as core-sim stamps it.
qint64 monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

double ms(qint64 ns)
{
    return double(ns) / 1e6;
}

// When core-sim had handed the last byte of the `nth` getProxies answer to
// the kernel; 0 when it has not said (waits a little for its note).
qint64 lastByteNs(const QString &stampPath, int nth)
{
    QElapsedTimer waited;
    waited.start();
    do {
        QFile file(stampPath);
        if (file.open(QIODevice::ReadOnly)) {
            int seen = 0;
            for (const QByteArray &line : file.readAll().split('\n')) {
                const QList<QByteArray> parts = line.split(' ');
                if (parts.size() == 3 && parts[0] == "getProxies" && ++seen == nth)
                    return parts[2].toLongLong();
            }
        }
        QThread::msleep(5);
    } while (waited.elapsed() < 3000);
    return 0;
}

// CPU time of the whole process (every thread) so far: the program's own
// work for an answer, whatever the machine's load makes of its wall time.
double processCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

// CPU time of the calling (main) thread so far.
double threadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

double residentMb()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    return parts.size() > 1 ? double(parts[1].toLongLong()) * double(sysconf(_SC_PAGESIZE)) / 1e6 : 0;
}

// Notes the time of every paint of the watched widget.
class PaintClock : public QObject
{
public:
    PaintClock(const QElapsedTimer *clock, QList<qint64> *times)
        : m_clock(clock)
        , m_times(times)
    {
    }
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            m_times->append(m_clock->elapsed());
        return false;
    }

private:
    const QElapsedTimer *m_clock;
    QList<qint64> *m_times;
};

// The instant of the first paint of any proxies grid's viewport after
// `arm()`, whichever grid the page shows by then: the page's own paint, as
// the window system asks for it.
class GridPaintWatch : public QObject
{
public:
    void arm() { m_paintNs = 0; }
    qint64 paintNs() const { return m_paintNs; }
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Paint && m_paintNs == 0 && watched->parent()
            && qobject_cast<pages::dashboard::ProxyGridView *>(watched->parent()))
            m_paintNs = monotonicNs();
        return false;
    }

private:
    qint64 m_paintNs = 0;
};

// Runs the event loop until the watch has seen a paint (or 20 s passed).
bool waitForPaint(const GridPaintWatch &watch)
{
    QElapsedTimer waited;
    waited.start();
    QTimer tick; // wakes the loop now and then
    tick.start(20);
    while (watch.paintNs() == 0 && waited.elapsed() < 20000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    return watch.paintNs() != 0;
}

QCoro::Task<> runBurst(controller::DelayTester &delays, QList<core::Proxy> nodes, bool *done)
{
    QCoro::Task<> run = delays.testProxiesDelay(std::move(nodes), std::nullopt);
    co_await std::move(run);
    *done = true;
}

QCoro::Task<QString> proxiesRefusal(core::CoreController &core)
{
    try {
        co_await core.fetchProxiesData();
    } catch (const core::ProxiesAnswerError &e) {
        co_return QString::fromUtf8(e.what());
    }
    co_return QString();
}

// The goals of one size: cold and warm first paint, in ms (0: none).
struct SizeGoals
{
    double cold = 0;
    double warm = 0;
};

SizeGoals goalsFor(int nodes)
{
    if (nodes == 10000)
        return { 120, 60 };
    if (nodes == 100000)
        return { 600, 0 };
    return {};
}

// One size, in this process.
int measure(int nodeCount, bool refuse)
{
    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tvbench-XXXXXX"));
    const QString stampPath = dir.filePath(QStringLiteral("stamps"));
    qputenv("TV_CORE_SIM_STAMP", QFile::encodeName(stampPath));
    qputenv("TV_CORE_SIM_NODES", QByteArray::number(nodeCount));
    const QString home = dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    AppPaths::instance().setOverride(AppPaths::Dir::support, home);
    QFile config(QDir(home).filePath(QStringLiteral("config.yaml")));
    if (config.open(QIODevice::WriteOnly))
        config.write("mixed-port: 0\n");
    config.close();

    core::CoreEventBus bus;
    core::CoreClientOptions options;
    options.socketPath = dir.filePath(QStringLiteral("core.sock"));
    options.corePath = QStringLiteral(TV_BIN_DIR "/core-sim");
    options.bus = &bus;
    // A cap below the answer (about 520 bytes a node): the line is refused.
    if (refuse)
        options.maxLineBytes = qint64(nodeCount) * 256;
    core::CoreClient client(options);
    if (!test::wait(client.startCore()).isEmpty()) {
        std::fprintf(stderr, "core-sim did not start\n");
        return 1;
    }
    core::CoreController core(client);
    controller::installGroupsComputer(core);
    test::wait(core.init(1));
    test::wait(core.setupConfig(core::SetupParams()));

    if (refuse) {
        // The refused answer: an error that says why, and nothing of it kept.
        const double before = residentMb();
        const QString why = test::wait(proxiesRefusal(core));
        QCoreApplication::processEvents();
        const double after = residentMb();
        std::printf("%d nodes over a line cap of %.1f MB: refused with \"%s\"; resident %.1f MB before, %.1f MB after\n",
                    nodeCount, double(options.maxLineBytes) / 1e6, qPrintable(why), before, after);
        const bool told = bench::goal("a refused proxies answer reaches its asker as an error", why.isEmpty() ? "no error" : "an error",
                                      !why.isEmpty(), bench::GoalKind::work);
        bench::atMost("a refused proxies answer: resident memory left behind", after - before, 4, "MB");
        test::wait(client.destroy());
        return bench::exitStatus(told);
    }

    state::ProviderContainer c;
    config::Profile profile;
    profile.id = 1;
    c.set(state::profilesProvider, QList<config::Profile> { profile });
    c.set(state::currentProfileIdProvider, std::optional<qint64>(1));
    config::ProxiesStyleProps style = c.read(state::proxiesStyleSettingProvider);
    style.sortType = ProxiesSortType::delay;
    style.layout = ProxiesLayout::tight;
    c.set(state::proxiesStyleSettingProvider, style);
    controller::DelayTester delays(c, core);
    test::TestAppServices seam;
    seam->container = &c;
    seam->delays = &delays;
    seam.apply();

    auto *page = qobject_cast<pages::dashboard::ProxiesPage *>(pages::dashboard::buildProxiesPage(nullptr));
    page->resize(560, 900);
    page->show();
    GridPaintWatch paints;
    QApplication::instance()->installEventFilter(&paints);
    QApplication::processEvents();
    const double residentBefore = residentMb();

    // 1. The program's road from the answer's last byte to the page's own
    // first paint: the link reads the line, the controller computes the
    // groups on its worker while the main thread waits in its event loop,
    // the groups provider is set, the page paints when the window system
    // asks it to.
    const QString testUrl = c.read(state::realTestUrlProvider(std::nullopt));
    const qint64 askedNs = monotonicNs();
    const double askedCpu = processCpuMs();
    const QList<core::Group> groups = test::wait(core.getProxies(ProxiesSortType::delay, {}, testUrl, {}));
    const qint64 groupsNs = monotonicNs();
    paints.arm();
    c.set(state::groupsProvider, groups);
    const bool painted = waitForPaint(paints);
    const qint64 paintNs = paints.paintNs();
    const double coldCpu = processCpuMs() - askedCpu;
    const qint64 lastNs = lastByteNs(stampPath, 1);
    pages::dashboard::ProxyGridView *grid = page->viewOf(QStringLiteral("Proxy"));

    // The work: the generated profile's three groups with all their members.
    auto members = [&](const char *name) {
        for (const core::Group &g : groups) {
            if (g.name == QLatin1String(name))
                return int(g.all.size());
        }
        return -1;
    };
    const int rows = grid ? grid->model()->rowCount() : -1;
    std::printf("answer: %d nodes; groups: %d (Proxy %d, Auto %d, GLOBAL %d members); nodes in the Proxy grid: %d\n", nodeCount,
                int(groups.size()), members("Proxy"), members("Auto"), members("GLOBAL"), rows);
    const bool workDone = painted && groups.size() == 3 && members("Proxy") == nodeCount + 1 && members("Auto") == nodeCount
                      && members("GLOBAL") == nodeCount + 4 && rows == nodeCount + 1;
    if (!workDone || lastNs == 0 || lastNs < askedNs || lastNs > groupsNs) {
        std::fprintf(stderr, "the proxies road did not run as expected (groups, counts, the paint or core-sim's stamp)\n");
        return 1;
    }
    const double residentShown = residentMb();
    const double firstPaintMs = ms(paintNs - lastNs);
    std::printf("request -> answer's last byte out of core-sim: %.1f ms (the core's own work, not counted)\n", ms(lastNs - askedNs));
    std::printf("last byte -> groups computed: %.1f ms; -> provider set and the page's first paint: %.1f ms more\n",
                ms(groupsNs - lastNs), ms(paintNs - groupsNs));
    std::printf("%d nodes: answer's last byte -> first paint %.1f ms; the program's CPU (every thread) from the ask to "
                "the paint: %.1f ms\n",
                nodeCount, firstPaintMs, coldCpu);
    const SizeGoals goals = goalsFor(nodeCount);
    if (goals.cold > 0)
        bench::atMost(bench::format("proxies page, %d nodes: answer's last byte -> first paint", nodeCount), firstPaintMs, goals.cold,
                      "ms");
    const double perTenThousand = (residentShown - residentBefore) * 10000.0 / nodeCount;
    std::printf("resident memory: %.1f MB before the answer, %.1f MB with the page showing it: %.2f MB per 10,000 nodes\n",
                residentBefore, residentShown, perTenThousand);
    std::printf("RESIDENT\t%d\t%.3f\n", nodeCount, residentShown - residentBefore);

    // The same road again, warm, after a change of the group's choice (so
    // that the answer differs and the page paints it): last byte -> paint.
    if (!bench::smoke()) {
        QList<double> again;
        QList<double> computed;
        QList<double> cpu;
        const core::Group &proxy = *std::find_if(groups.begin(), groups.end(),
                                                 [](const core::Group &g) { return g.name == QLatin1String("Proxy"); });
        for (int round = 2; round <= 6; ++round) {
            core::ChangeProxyParams change;
            change.groupName = QStringLiteral("Proxy");
            change.proxyName = proxy.all.at(round).name;
            test::wait(core.changeProxy(change));
            const double cpu0 = processCpuMs();
            const QList<core::Group> more = test::wait(core.getProxies(ProxiesSortType::delay, {}, testUrl, {}));
            const qint64 readyNs = monotonicNs();
            paints.arm();
            c.set(state::groupsProvider, more);
            const bool shown = waitForPaint(paints);
            const qint64 last = lastByteNs(stampPath, round);
            if (more.size() != groups.size() || last == 0 || !shown) {
                std::fprintf(stderr, "a warm round did not run as expected\n");
                return 1;
            }
            again.append(ms(paints.paintNs() - last));
            cpu.append(processCpuMs() - cpu0);
            computed.append(ms(readyNs - last));
        }
        std::sort(again.begin(), again.end());
        std::sort(computed.begin(), computed.end());
        std::sort(cpu.begin(), cpu.end());
        const double warm = again[again.size() / 2];
        std::printf("again, warm, after a change of choice, median of %d: last byte -> groups %.1f ms, -> first paint %.1f ms; "
                    "the program's CPU from the ask to the paint %.1f ms\n",
                    int(again.size()), computed[computed.size() / 2], warm, cpu[cpu.size() / 2]);
        if (goals.warm > 0)
            bench::atMost(bench::format("proxies page, %d nodes, warm: answer's last byte -> first paint", nodeCount), warm,
                          goals.warm, "ms");
    }
    grid = page->viewOf(QStringLiteral("Proxy"));
    if (nodeCount > 10000 || !grid) {
        QApplication::instance()->removeEventFilter(&paints);
        delete page;
        test::wait(client.destroy());
        return bench::exitStatus(grid != nullptr);
    }

    // 2. Scrolling the whole grid, a page at a time, each step to the
    // grid's own paint.
    const int widgetsBefore = int(QApplication::allWidgets().size());
    const int paintsBefore = grid->paintCount();
    QElapsedTimer t;
    t.start();
    int steps = 0;
    bool scrolled = true;
    for (int y = 0; y <= grid->maxScroll() && scrolled; y += grid->viewport()->height()) {
        paints.arm();
        grid->jumpTo(y);
        scrolled = y == 0 || waitForPaint(paints); // the first step may not move
        ++steps;
    }
    QApplication::instance()->removeEventFilter(&paints);
    if (!scrolled) {
        std::fprintf(stderr, "the grid did not paint a step of the scroll\n");
        return 1;
    }
    std::printf("scroll through %d rows: %d paints in %.1f ms (%.3f ms a frame), widgets created: %d (goal: none)\n",
                (grid->model()->rowCount() + grid->columns() - 1) / grid->columns(), grid->paintCount() - paintsBefore,
                double(t.nsecsElapsed()) / 1e6, double(t.nsecsElapsed()) / 1e6 / std::max(1, steps),
                int(QApplication::allWidgets().size()) - widgetsBefore);
    bench::atMost("proxies grid: widgets created while scrolling", int(QApplication::allWidgets().size()) - widgetsBefore, 0, "",
                  bench::GoalKind::work);
    grid->jumpTo(0);
    QApplication::processEvents();

    // 3. The delay burst.
    QList<core::Proxy> nodes = grid->model()->nodes();
    const int paints0 = grid->paintCount();
    const int writes0 = delays.store().writes();
    const double cpu0 = threadCpuMs();
    t.restart();
    bool done = false;
    QCoro::Task<> task = runBurst(delays, nodes, &done);
    // Repaints per second: the most paints in any one-second span.
    QList<qint64> paintTimes;
    PaintClock paintClock(&t, &paintTimes);
    grid->viewport()->installEventFilter(&paintClock);
    // Wakes the loop now and then; processEvents with a time limit would not
    // wait for events at all but spin, and the spinning would count as the
    // main thread's work.
    QTimer tick;
    tick.start(50);
    while (!done && t.elapsed() < 60000)
        QApplication::processEvents(QEventLoop::WaitForMoreEvents);
    const double burstMs = double(t.nsecsElapsed()) / 1e6;
    grid->viewport()->removeEventFilter(&paintClock);
    int worstWindow = 0;
    for (qsizetype i = 0, j = 0; i < paintTimes.size(); ++i) {
        while (paintTimes[i] - paintTimes[j] >= 1000)
            ++j;
        worstWindow = std::max(worstWindow, int(i - j + 1));
    }
    const int burstPaints = grid->paintCount() - paints0;
    const core::DelayMap store = c.read(state::delayDataSourceProvider);
    int results = 0;
    for (const auto &byUrl : store)
        for (const auto &v : byUrl)
            results += v.value_or(0) != 0 ? 1 : 0;
    std::printf("delay burst: %d results in %.0f ms; store writes %d; repaints %d (%.1f/s; worst second %d; target <= 10/s)\n",
                results, burstMs, delays.store().writes() - writes0, burstPaints, burstPaints * 1000.0 / burstMs, worstWindow);
    std::printf("main thread CPU time during the burst: %.0f ms (target <= 1000)\n", threadCpuMs() - cpu0);

    delete page;
    test::wait(client.destroy());
    return bench::exitStatus(done);
}

// Runs this program once per size and once for the refusal, each in a
// process of its own, passing their reports through; then judges the
// resident memory's growth.
int runSizes(const char *self)
{
    const QList<int> sizes = bench::smoke() ? QList<int> { 50 } : QList<int> { 1000, 10000, 50000, 100000 };
    std::map<int, double> resident; // nodes -> MB the answer added
    bool failed = false;
    auto run = [&](int nodes, bool refuse) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TV_BENCH_NODES"), QString::number(nodes));
        if (refuse)
            env.insert(QStringLiteral("TV_BENCH_REFUSE"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        child.start(QString::fromLocal8Bit(self), QStringList());
        std::printf("== %d nodes%s\n", nodes, refuse ? ", the answer over the line cap" : "");
        std::fflush(stdout);
        child.waitForFinished(600000);
        for (const QByteArray &line : child.readAllStandardOutput().split('\n')) {
            if (line.startsWith("RESIDENT\t")) {
                const QList<QByteArray> parts = line.split('\t');
                resident[parts.value(1).toInt()] = parts.value(2).toDouble();
                continue;
            }
            if (!line.isEmpty())
                std::printf("%s\n", line.constData());
        }
        std::fflush(stdout);
        if (child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
            std::printf("the run of %d nodes failed (exit %d)\n", nodes, child.exitCode());
            failed = true;
        }
    };
    for (const int nodes : sizes)
        run(nodes, false);
    run(bench::sized(100000, 2000), true);
    std::printf("== resident memory the answer added\n");
    for (const auto &[nodes, mb] : resident)
        std::printf("  %6d nodes: %7.1f MB, %.2f MB per 10,000 nodes\n", nodes, mb, mb * 10000.0 / nodes);
    // Linear: the cost of the nodes from 10,000 to 100,000 per node near
    // that of the first 10,000 (which carry the page's own start too).
    if (resident.count(10000) && resident.count(100000)) {
        const double first = resident[10000];
        const double rest = (resident[100000] - resident[10000]) / 9.0;
        std::printf("  each further 10,000 nodes (10,000 -> 100,000): %.2f MB; the first 10,000: %.2f MB\n", rest, first);
        bench::atMost("proxies page: resident memory per further 10,000 nodes, times that of the first 10,000", rest / first, 1.25,
                      "x");
    }
    return bench::exitStatus(!failed);
}

} // namespace

int main(int argc, char **argv)
{
    if (!qEnvironmentVariableIsSet("TV_BENCH_NODES"))
        return runSizes(argv[0]);
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TV_CORE_SIM_FULL_PROXIES", "1"); // the answer at the size a real core gives
    qputenv("TV_CORE_SIM_DELAY_MIN", "40");
    qputenv("TV_CORE_SIM_DELAY_MAX", "1000");
    qputenv("TV_CORE_SIM_DELAY_FAIL_PERCENT", "10");
    qputenv("TV_CORE_SIM_DELAY_ANSWER_AFTER", "1");
    QApplication app(argc, argv);
    return measure(qEnvironmentVariableIntValue("TV_BENCH_NODES"), qEnvironmentVariableIntValue("TV_BENCH_REFUSE") != 0);
}
