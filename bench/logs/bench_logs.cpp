// The logs page shown while core-sim sends 20,000 log lines a second for
// 10 s (TV_BENCH_LOG_RATE and TV_BENCH_SECONDS change both). The lines take
// the application's road: the core link (which reads them on its own
// thread), the event bus, the core manager, logsProvider (bounded to 1,000),
// the page. Printed: lines received, the whole program's CPU time (every
// thread; core-sim is a process of its own and not counted) as a share of
// one core (goal: 8 %), the main thread's share of it, repaints of the list
// per second, and the resident memory after the first second and at the end
// (the list must stay bounded).
//
// A timed tool rather than a Google Benchmark loop: the figure is a rate over
// a fixed run, not the time of a repeated body.

#include "base/AppPaths.h"
#include "base/Debouncer.h"
#include "core/CoreClient.h"
#include "core/CoreController.h"
#include "core/CoreEventBus.h"
#include "core/CoreManager.h"
#include "l10n/AppLocalizations.h"
#include "support/TestAppServices.h"
#include "pages/dashboard/LogsPage.h"
#include "state/Notifiers.h"
#include "state/Providers.h"
#include "support/WaitTask.h"
#include "../BenchGoals.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QListView>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <ctime>

#include "../BenchClock.h"

using namespace tv;
using tv::bench::cpuSeconds;
using tv::bench::processCpuSeconds;
using tv::bench::spinFor;
using tv::bench::threadCpuSeconds;

namespace {

// The lines a smoke run waits for: enough to have gone the whole road.
constexpr qint64 smokeLines = 100;

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> parts = statm.readAll().split(' ');
    if (parts.size() < 2)
        return 0;
    return double(parts.at(1).toLongLong()) * 4096.0 / (1024.0 * 1024.0);
}

// Counts the lines and hands them to the application's core manager (which
// listens on a bus of its own, so that each line is read once).
struct LogSink : core::CoreEventListener
{
    core::CoreManager *manager = nullptr;
    qint64 lines = 0;
    void onLog(const core::Log &log) override
    {
        ++lines;
        manager->onLog(log);
    }
    void onDelay(const core::Delay &) override { }
    void onRequest(const core::TrackerInfo &) override { }
    void onLoaded(const QString &) override { }
    void onCrash(const QString &) override { }
};

struct PaintCounter : QObject
{
    int paints = 0;
    bool eventFilter(QObject *, QEvent *event) override
    {
        if (event->type() == QEvent::Paint)
            ++paints;
        return false;
    }
};

} // namespace

int main(int argc, char **argv)
{
    qputenv("QT_QPA_PLATFORM", QByteArrayLiteral("offscreen"));
    const int rate = qEnvironmentVariableIsSet("TV_BENCH_LOG_RATE") ? qEnvironmentVariableIntValue("TV_BENCH_LOG_RATE") : 20000;
    const int seconds = qEnvironmentVariableIsSet("TV_BENCH_SECONDS") ? qEnvironmentVariableIntValue("TV_BENCH_SECONDS") : bench::sized(10, 1);
    qputenv("TV_CORE_SIM_LOG_RATE", QByteArray::number(rate));
    QApplication app(argc, argv);
    l10n::AppLocalizations::load(l10n::Locale { QStringLiteral("en"), std::nullopt, std::nullopt });

    QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/tvbench-logs-XXXXXX"));
    const QString home = dir.filePath(QStringLiteral("home"));
    QDir().mkpath(home);
    AppPaths::instance().setOverride(AppPaths::Dir::support, home);

    state::ProviderContainer container;
    state::FixedListNotifier::replaceEmpty(container, state::logsProvider, 1000);
    test::TestAppServices seam;
    seam->container = &container;
    seam.apply();

    core::CoreEventBus bus;
    core::CoreClientOptions options;
    options.socketPath = dir.filePath(QStringLiteral("core.sock"));
    options.corePath = QStringLiteral(TV_BIN_DIR "/core-sim");
    options.bus = &bus;
    core::CoreClient client(options);
    core::CoreController controller(client);
    Debouncer debouncer;
    core::CoreActions actions(container, controller, debouncer);
    core::CoreEventBus managerBus;
    int messages = 0;
    core::CoreShellHooks hooks;
    hooks.showMessage = [&messages](const QString &) { ++messages; };
    core::CoreManager manager(container, controller, managerBus, actions, debouncer, hooks);
    LogSink sink;
    sink.manager = &manager;
    bus.addListener(&sink);
    const QString started = test::wait(client.startCore());
    if (!started.isEmpty()) {
        std::fprintf(stderr, "core-sim did not start: %s\n", qPrintable(started));
        return 1;
    }
    test::wait(controller.init(14));

    pages::LogsPage page;
    page.resize(800, 900);
    page.show();
    PaintCounter counter;
    page.listView()->viewport()->installEventFilter(&counter);
    QCoreApplication::processEvents();

    controller.startLog();
    // The first second fills the list to its bound; measure after it.
    QEventLoop warm;
    QTimer::singleShot(1000, &warm, &QEventLoop::quit);
    warm.exec();
    const double rssStart = residentMegabytes();
    const qint64 linesStart = sink.lines;
    const int paintsStart = counter.paints;
    const double cpuStart = cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
    const double processCpuStart = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
    QElapsedTimer wall;
    wall.start();
    double rssPeak = rssStart;
    QTimer sampler;
    QObject::connect(&sampler, &QTimer::timeout, [&] { rssPeak = std::max(rssPeak, residentMegabytes()); });
    sampler.start(500);
    QEventLoop run;
    QTimer::singleShot(bench::smoke() ? bench::smokePatienceMs : seconds * 1000, &run, &QEventLoop::quit);
    // A smoke run lasts its window and until some lines came, however slowly.
    QTimer smokeDone;
    QObject::connect(&smokeDone, &QTimer::timeout, [&] {
        if (wall.elapsed() >= seconds * 1000 && sink.lines - linesStart >= smokeLines)
            run.quit();
    });
    if (bench::smoke())
        smokeDone.start(50);
    run.exec();
    const double cpu = cpuSeconds(CLOCK_THREAD_CPUTIME_ID) - cpuStart;
    const double processCpu = cpuSeconds(CLOCK_PROCESS_CPUTIME_ID) - processCpuStart;
    const double elapsed = double(wall.elapsed()) / 1000.0;
    const double rssEnd = residentMegabytes();
    controller.stopLog();
    const qint64 lines = sink.lines - linesStart;
    const double cpuShare = 100.0 * cpu / elapsed;
    const double processShare = 100.0 * processCpu / elapsed;
    const double paintsPerSecond = double(counter.paints - paintsStart) / elapsed;

    std::printf("logs page under %d lines/s for %.1f s\n", rate, elapsed);
    std::printf("  lines received          %lld (%.0f per second)\n", static_cast<long long>(lines), double(lines) / elapsed);
    std::printf("  rows in the list        %d\n", page.model()->rowCount());
    std::printf("  whole program CPU       %.1f %% of one core   (goal <= 8 %%)\n", processShare);
    std::printf("  of it the main thread   %.1f %% of one core\n", cpuShare);
    std::printf("  list repaints           %.1f per second       (goal <= 10)\n", paintsPerSecond);
    std::printf("  resident memory         %.1f MB after 1 s, %.1f MB at the end, %.1f MB peak\n", rssStart, rssEnd, rssPeak);
    std::printf("  payloads masked         %d\n", page.model()->maskCount());
    std::printf("  messages shown          %d\n", messages);
    bench::atMost(bench::format("logs page at %d lines/s: whole program CPU", rate), processShare, 8, "% of a core");
    bench::atMost(bench::format("logs page at %d lines/s: list repaints a second", rate), paintsPerSecond, 10, "");
    bench::atMost("logs page: rows kept in the list", page.model()->rowCount(), 1000, "", bench::GoalKind::work);
    test::wait(client.destroy());
    // The log stop's answer (or its end as the core went) resumes its
    // request on a later turn of the event loop: given here, before leaving.
    QCoreApplication::sendPostedEvents();
    // A run that received nothing measured nothing.
    return bench::exitStatus(lines > 0);
}
