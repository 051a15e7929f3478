// A 10,000-proxy / 50,000-rule profile (about 4 MB of YAML): scrambling alone,
// the stored-file round trip (scramble, write, read, unscramble), saving with
// the core's check, and the read-back through the core stand-in.

#include "base/AppPaths.h"
#include "core/CoreClient.h"
#include "core/CoreController.h"
#include "profiles/ProfileFiles.h"
#include "profiles/ProfilePaths.h"
#include "support/WaitTask.h"
#include "../BenchMain.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <memory>

using namespace tv;
using namespace tv::profiles;

namespace {

// The second figure is the smoke run's. Groups pick proxies 500 apart, so a proxy count below 50
// would leave some of the 50 groups empty.
const int proxyCount = bench::sized(10000, 500);
const int ruleCount = bench::sized(50000, 100);

QByteArray bigProfile()
{
    QByteArray yaml = "mixed-port: 7890\nmode: rule\nproxies:\n";
    for (int i = 0; i < proxyCount; ++i) {
        yaml += "  - {name: 'node-" + QByteArray::number(i) + " 香港', type: ss, server: 10." + QByteArray::number(i / 256 % 256)
            + "." + QByteArray::number(i % 256) + ".1, port: " + QByteArray::number(10000 + i)
            + ", cipher: aes-256-gcm, password: 'p" + QByteArray::number(i * 7919) + "', udp: true}\n";
    }
    yaml += "proxy-groups:\n";
    for (int g = 0; g < 50; ++g) {
        yaml += "  - {name: group-" + QByteArray::number(g) + ", type: select, proxies: [";
        // Group g takes proxies g, g + 500, g + 1000 and so on: 20 each at full size, one each in
        // a smoke run. Starting at g keeps the groups disjoint, and each name must match the proxy
        // list's spelling.
        for (int i = g; i < proxyCount; i += 500)
            yaml += (i == g ? "'node-" : ", 'node-") + QByteArray::number(i) + " 香港'";
        yaml += "]}\n";
    }
    yaml += "rules:\n";
    // The remainder must stay within the number of groups above, or a rule would name a group that
    // does not exist.
    for (int r = 0; r < ruleCount; ++r)
        yaml += "  - DOMAIN-SUFFIX,site-" + QByteArray::number(r) + ".example.com,group-" + QByteArray::number(r % 50) + "\n";
    return yaml;
}

// Built on the first call and shared by reference afterwards. main calls it before the benchmarks
// run, so building the text falls in no timed loop.
const QByteArray &profile()
{
    static const QByteArray yaml = bigProfile();
    return yaml;
}

// One running core-sim with its client and controller. The directory is declared first and so
// removed last, after the client whose socket lies in it.
struct CoreSim
{
    CoreSim()
    {
        tv::core::CoreClientOptions options;
        options.socketPath = dir.filePath(QStringLiteral("core.sock"));
        options.corePath = QStringLiteral(TV_BIN_DIR "/core-sim");
        client = std::make_unique<tv::core::CoreClient>(options);
        // startCore yields an error text; empty means the core is up.
        started = test::wait(client->startCore()).isEmpty();
        controller = std::make_unique<tv::core::CoreController>(*client);
    }
    ~CoreSim()
    {
        // The controller holds a reference to the client, so it goes first.
        controller.reset();
        test::wait(client->destroy());
    }
    QTemporaryDir dir;
    std::unique_ptr<tv::core::CoreClient> client;
    std::unique_ptr<tv::core::CoreController> controller;
    bool started = false;
};

std::unique_ptr<CoreSim> g_sim; // ended in main, while the application object lives

// Starts the core on first use, so a run filtered to other benchmarks starts none. A failed start
// is kept too: later callers see started == false and skip.
CoreSim &coreSim()
{
    if (!g_sim)
        g_sim = std::make_unique<CoreSim>();
    return *g_sim;
}

void BM_Scramble(benchmark::State &state)
{
    // Shares its buffer with profile() until the non-const data() below detaches it, so scrambling
    // in place leaves the common text intact.
    QByteArray data = profile();
    const QByteArray key = profileFileKey();
    for (auto _ : state) {
        scrambleInPlace(data.data(), data.size(), key);
        benchmark::DoNotOptimize(data.data());
    }
    // Gives the run its bytes_per_second counter, which main's reporter reads for the goal.
    state.SetBytesProcessed(int64_t(state.iterations()) * data.size());
    state.SetLabel("goal: >= 500 MB/s on one core");
}
BENCHMARK(BM_Scramble)->Unit(benchmark::kMillisecond);

void BM_StoreAndReadBack(benchmark::State &state)
{
    const QByteArray &yaml = profile();
    const QString path = getProfilePath(1);
    for (auto _ : state) {
        writeBytesEnsuringExists(path, scrambleProfileData(yaml));
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            state.SkipWithError("cannot read the stored file");
            break;
        }
        // The same call undoes the scrambling, so the size must come back equal.
        const QByteArray back = scrambleProfileData(file.readAll());
        if (back.size() != yaml.size()) {
            state.SkipWithError("read back a different size");
            break;
        }
        benchmark::DoNotOptimize(back.constData());
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * yaml.size());
}
BENCHMARK(BM_StoreAndReadBack)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SaveWithCoreCheck(benchmark::State &state)
{
    CoreSim &sim = coreSim();
    if (!sim.started) {
        state.SkipWithError("core-sim did not start");
        return;
    }
    config::Profile p;
    p.id = 2;
    for (auto _ : state)
        benchmark::DoNotOptimize(test::wait(saveProfileFile(*sim.controller, p, profile())));
    state.SetBytesProcessed(int64_t(state.iterations()) * profile().size());
}
// Wall time, because the core's share of the work runs in another process and is missing from this
// one's CPU time.
BENCHMARK(BM_SaveWithCoreCheck)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

void BM_GetProfileConfig(benchmark::State &state)
{
    CoreSim &sim = coreSim();
    if (!sim.started) {
        state.SkipWithError("core-sim did not start");
        return;
    }
    config::Profile p;
    p.id = 3;
    // Stores the file the loop reads back, outside the timing.
    test::wait(saveProfileFile(*sim.controller, p, profile()));
    for (auto _ : state) {
        const Json config = test::wait(getProfileConfig(*sim.controller, 3));
        if (config.at("rules").size() != size_t(ruleCount)) {
            state.SkipWithError("rules missing");
            break;
        }
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * profile().size());
}
BENCHMARK(BM_GetProfileConfig)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Set before any profile path is asked for, so the files land in the temporary directory.
    AppPaths::instance().setOverride(AppPaths::Dir::support, dir.filePath(QStringLiteral("home")));
    AppPaths::instance().setOverride(AppPaths::Dir::cache, dir.filePath(QStringLiteral("cache")));
    std::printf("profile: %.2f MB of YAML\n", double(profile().size()) / (1024.0 * 1024.0));
    bench::BenchArgs args(argc, argv);
    if (!bench::initBenchmarks(args))
        return 1;
    struct RateReporter : bench::CheckingReporter
    {
        // Stays -1 when a filter leaves the scramble benchmark out; its goal is then not judged.
        double scrambleBytesPerSecond = -1;
        void ReportRuns(const std::vector<Run> &runs) override
        {
            for (const Run &run : runs) {
                const auto rate = run.counters.find("bytes_per_second");
                // rfind with position 0 is a prefix test.
                if (run.benchmark_name().rfind("BM_Scramble", 0) == 0 && rate != run.counters.end())
                    scrambleBytesPerSecond = double(rate->second);
            }
            CheckingReporter::ReportRuns(runs);
        }
    } reporter;
    const int status = bench::runBenchmarks(reporter);
    benchmark::Shutdown();
    g_sim.reset();
    // Megabytes of 10^6 bytes here: at the goal, 4 MB take 8 ms.
    if (reporter.scrambleBytesPerSecond >= 0)
        bench::atLeast("profile file scramble on one core", reporter.scrambleBytesPerSecond / 1e6, 500, "MB/s");
    return bench::exitStatus(status == 0);
}
