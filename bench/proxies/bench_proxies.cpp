// The proxies page with a 10,000-node profile served by core-sim (a timed
// tool; prints its figures):
//   - from the moment the last byte of the proxies answer (5.2 MB, every field
//     a real core gives) has reached the application's socket, through the
//     program's own road (the link reads it, the controller computes the
//     groups on a worker, the groups provider is set) to the page's first paint
//     (goal: 120 ms). core-sim notes when the kernel has taken the answer's
//     last byte (TV_CORE_SIM_STAMP), on the same monotonic clock;
//   - scrolling the whole grid: paints, and widgets created meanwhile (none);
//   - a delay test of all 10,000 nodes whose results arrive spread over about
//     a second: repaints per second (target: at most 10) and the main
//     thread's busy time in handling them (target: at most 1 s in all).
// It fails when the work was not done: the groups and their member counts
// must be those of the generated profile.

#include "base/AppPaths.h"
#include "controller/DelayTests.h"
#include "controller/ProxyGroups.h"
#include "core/CoreClient.h"
#include "core/CoreController.h"
#include "core/CoreEventBus.h"
#include "pages/dashboard/ProxiesPage.h"
#include "pages/dashboard/ProxiesPages.h"
#include "state/DerivedProviders.h"
#include "support/WaitTask.h"
#include "../BenchSmoke.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>

using namespace tv;

namespace {

const int nodeCount = tv::bench::sized(10000, 50);

// The system-wide monotonic clock, as core-sim stamps it.
qint64 monotonicNs()
{
    timespec ts {};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return qint64(ts.tv_sec) * 1000000000 + ts.tv_nsec;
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

// CPU time of the calling (main) thread so far.
double threadCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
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

QCoro::Task<> runBurst(controller::DelayTester &delays, QList<core::Proxy> nodes, bool *done)
{
    QCoro::Task<> run = delays.testProxiesDelay(std::move(nodes), std::nullopt);
    co_await std::move(run);
    *done = true;
}

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("TV_CORE_SIM_NODES", QByteArray::number(nodeCount));
    qputenv("TV_CORE_SIM_FULL_PROXIES", "1"); // the answer at the size a real core gives
    qputenv("TV_CORE_SIM_DELAY_MIN", "40");
    qputenv("TV_CORE_SIM_DELAY_MAX", "1000");
    qputenv("TV_CORE_SIM_DELAY_FAIL_PERCENT", "10");
    qputenv("TV_CORE_SIM_DELAY_ANSWER_AFTER", "1");
    QApplication app(argc, argv);

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tvbench-XXXXXX"));
    const QString stampPath = dir.filePath(QStringLiteral("stamps"));
    qputenv("TV_CORE_SIM_STAMP", QFile::encodeName(stampPath));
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
    core::CoreClient client(options);
    if (!test::wait(client.startCore()).isEmpty()) {
        std::fprintf(stderr, "core-sim did not start\n");
        return 1;
    }
    core::CoreController core(client);
    controller::installGroupsComputer(core);
    test::wait(core.init(1));
    test::wait(core.setupConfig(core::SetupParams()));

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
    pages::dashboard::ProxiesServices services;
    services.container = &c;
    services.delays = &delays;
    pages::dashboard::setProxiesServices(services);

    auto *page = qobject_cast<pages::dashboard::ProxiesPage *>(pages::dashboard::buildProxiesPage(nullptr));
    page->resize(560, 900);
    page->show();
    QApplication::processEvents();

    // 1. The program's road from the answer's last byte to the first paint:
    // the link reads the line, the controller computes the groups on its
    // worker while the main thread waits in its event loop, the groups
    // provider is set, the page paints.
    const QString testUrl = c.read(state::realTestUrlProvider(std::nullopt));
    const qint64 askedNs = monotonicNs();
    const QList<core::Group> groups = test::wait(core.getProxies(ProxiesSortType::delay, {}, testUrl, {}));
    const qint64 groupsNs = monotonicNs();
    c.set(state::groupsProvider, groups);
    QElapsedTimer t;
    t.start();
    pages::dashboard::ProxyGridView *grid = nullptr;
    while (!(grid = page->viewOf(QStringLiteral("Proxy"))) || grid->paintCount() == 0) {
        if (grid)
            grid->viewport()->repaint();
        QApplication::processEvents();
        if (t.elapsed() > 10000)
            break;
    }
    const qint64 paintNs = monotonicNs();
    const qint64 lastNs = lastByteNs(stampPath, 1);
    auto ms = [](qint64 ns) { return double(ns) / 1e6; };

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
    const bool workDone = groups.size() == 3 && members("Proxy") == nodeCount + 1 && members("Auto") == nodeCount
                      && members("GLOBAL") == nodeCount + 4 && rows == nodeCount + 1;
    if (!workDone || lastNs == 0 || lastNs < askedNs || lastNs > groupsNs) {
        std::fprintf(stderr, "the proxies road did not run as expected (groups, counts or core-sim's stamp)\n");
        return 1;
    }
    const double firstPaintMs = ms(paintNs - lastNs);
    std::printf("request -> answer's last byte out of core-sim: %.1f ms (the core's own work, not counted)\n", ms(lastNs - askedNs));
    std::printf("last byte -> groups computed: %.1f ms; -> provider set and first paint: %.1f ms more\n", ms(groupsNs - lastNs),
                ms(paintNs - groupsNs));
    std::printf("answer's last byte -> first paint: %.1f ms (goal <= 120: %s)\n", firstPaintMs,
                firstPaintMs <= 120 ? "met" : "NOT met");

    // The same road again, warm (for the record): last byte -> groups.
    if (!tv::bench::smoke()) {
        QList<double> again;
        for (int round = 2; round <= 5; ++round) {
            const QList<core::Group> more = test::wait(core.getProxies(ProxiesSortType::delay, {}, testUrl, {}));
            const qint64 readyNs = monotonicNs();
            const qint64 last = lastByteNs(stampPath, round);
            if (more.size() != groups.size() || last == 0)
                return 1;
            again.append(ms(readyNs - last));
        }
        std::sort(again.begin(), again.end());
        std::printf("again, warm: last byte -> groups computed, median of %d: %.1f ms\n", int(again.size()),
                    again[again.size() / 2]);
    }

    // 2. Scrolling the whole grid, a page at a time.
    const int widgetsBefore = int(QApplication::allWidgets().size());
    const int paintsBefore = grid->paintCount();
    t.restart();
    int steps = 0;
    for (int y = 0; y <= grid->maxScroll(); y += grid->viewport()->height()) {
        grid->jumpTo(y);
        grid->viewport()->repaint();
        ++steps;
    }
    std::printf("scroll through %d rows: %d paints in %.1f ms (%.3f ms a frame), widgets created: %d (goal: none)\n",
                (grid->model()->rowCount() + grid->columns() - 1) / grid->columns(), grid->paintCount() - paintsBefore,
                double(t.nsecsElapsed()) / 1e6, double(t.nsecsElapsed()) / 1e6 / std::max(1, steps),
                int(QApplication::allWidgets().size()) - widgetsBefore);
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
    const int paints = grid->paintCount() - paints0;
    const core::DelayMap store = c.read(state::delayDataSourceProvider);
    int results = 0;
    for (const auto &byUrl : store)
        for (const auto &v : byUrl)
            results += v.value_or(0) != 0 ? 1 : 0;
    std::printf("delay burst: %d results in %.0f ms; store writes %d; repaints %d (%.1f/s; worst second %d; target <= 10/s)\n",
                results, burstMs, delays.store().writes() - writes0, paints, paints * 1000.0 / burstMs, worstWindow);
    std::printf("main thread CPU time during the burst: %.0f ms (target <= 1000)\n", threadCpuMs() - cpu0);

    delete page;
    test::wait(client.destroy());
    return 0;
}
