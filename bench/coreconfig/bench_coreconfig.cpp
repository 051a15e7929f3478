// The configuration file of a very large subscription: 10,000 nodes, 50
// groups and 50,000 rules. buildCoreConfig + YAML + scrambling + writing the
// file, against the floor of nlohmann parsing and dumping the same document
// as JSON, in the same run. Goal: at most twice the floor, and at most three
// times the YAML text's size of memory above the baseline.

#include "core/CoreConfig.h"
#include "core/YamlWriter.h"

#include <QFileInfo>
#include <QTemporaryDir>
#include <atomic>
#include <benchmark/benchmark.h>
#include "../BenchMain.h"
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <map>
#include <new>

using namespace tv;
using namespace tv::core;

// ---- bytes in use through operator new, and their peak (libyaml's own
// buffers are a few fixed kilobytes and not counted).
namespace {
// Constant-initialized, so the counters are ready for allocations made while other globals are
// still being set up. Atomic, since any thread may allocate.
std::atomic<long long> g_inUse { 0 };
std::atomic<long long> g_peak { 0 };

// Counts the block's usable size, not the size asked for, because that is what can be read back
// from the pointer when it is freed. A request for 0 bytes becomes 1, as malloc(0) may return
// null, which would look like a failure.
void *counted(size_t size)
{
    void *p = std::malloc(size ? size : 1);
    if (!p)
        throw std::bad_alloc();
    const long long now = g_inUse += static_cast<long long>(malloc_usable_size(p));
    long long peak = g_peak.load();
    // Raises the peak without a lock. A failed exchange reloads `peak`: with now = 500 and a
    // stored 400 that another thread raised to 450, the loop tries again; had it become 600, the
    // loop would end.
    while (now > peak && !g_peak.compare_exchange_weak(peak, now)) { }
    return p;
}

void uncounted(void *p)
{
    if (!p)
        return;
    // The size must be read before the block is freed.
    g_inUse -= static_cast<long long>(malloc_usable_size(p));
    std::free(p);
}
} // namespace

// The plain, array and sized forms all go through the same pair, so each block adds and subtracts
// the same amount.
void *operator new(size_t size)
{
    return counted(size);
}
void *operator new[](size_t size)
{
    return counted(size);
}
void operator delete(void *p) noexcept
{
    uncounted(p);
}
void operator delete[](void *p) noexcept
{
    uncounted(p);
}
// The size passed in is ignored: it may be smaller than the usable size that was added, and the
// count would drift upwards.
void operator delete(void *p, size_t) noexcept
{
    uncounted(p);
}
void operator delete[](void *p, size_t) noexcept
{
    uncounted(p);
}

namespace {

const int kProxies = bench::sized(10000, 100);
const int kGroups = bench::sized(50, 5);
const int kRules = bench::sized(50000, 100);
const int kAddedRules = bench::sized(200, 5);

// For a format with exactly one int; text beyond 127 bytes is cut off.
std::string numbered(const char *format, int i)
{
    char buffer[128];
    std::snprintf(buffer, sizeof buffer, format, i);
    return buffer;
}

Json largeProfile()
{
    Json doc = Json::object();
    doc["mixed-port"] = 7890;
    doc["allow-lan"] = false;
    doc["mode"] = "rule";
    doc["dns"] = Json::parse(R"({"enable": true, "ipv6": false, "enhanced-mode": "fake-ip",
        "nameserver": ["https://dns.alidns.com/dns-query", "223.5.5.5"], "fallback": ["tls://8.8.4.4"]})");
    Json proxies = Json::array();
    const char *types[] = { "ss", "vmess", "trojan", "hysteria2" };
    for (int i = 0; i < kProxies; ++i) {
        Json p = Json::object();
        p["name"] = numbered("🇭🇰 香港 %05d | IPLC", i);
        p["type"] = types[i % 4];
        p["server"] = numbered("edge-%d.nodes.example.net", i);
        p["port"] = 20000 + i % 30000;
        p["cipher"] = "aes-128-gcm";
        p["password"] = numbered("8f1c2a7e-%08d-4b1d-9f3a", i);
        p["udp"] = true;
        p["skip-cert-verify"] = false;
        proxies.push_back(std::move(p));
    }
    Json groups = Json::array();
    for (int g = 0; g < kGroups; ++g) {
        Json group = Json::object();
        group["name"] = numbered("Group %02d", g);
        // Groups 9, 19, 29, 39 and 49 are url-test; a smoke run has only groups 0 to 4, so none.
        group["type"] = g % 10 == 9 ? "url-test" : "select";
        Json members = Json::array();
        // Twice an even share: 10000 / 50 * 2 = 400 members. Each group starts 97 nodes after the
        // one before, so neighbours overlap, and the modulo wraps at the end of the list: in a
        // smoke run group 4 takes nodes 88 to 99, then 0 to 27.
        for (int i = 0; i < kProxies / kGroups * 2; ++i)
            members.push_back(proxies[size_t((g * 97 + i) % kProxies)]["name"]);
        members.push_back("DIRECT");
        group["proxies"] = std::move(members);
        if (g % 10 == 9) {
            group["url"] = "https://www.gstatic.com/generate_204";
            group["interval"] = 300;
        }
        groups.push_back(std::move(group));
    }
    Json rules = Json::array();
    // One short of the total, which leaves room for the closing MATCH rule.
    for (int i = 0; i < kRules - 1; ++i) {
        switch (i % 4) {
        case 0:
            rules.push_back(numbered("DOMAIN-SUFFIX,site%d.example.com,Group 01", i));
            break;
        case 1:
            rules.push_back(numbered("DOMAIN-KEYWORD,keyword%d,DIRECT", i));
            break;
        case 2:
            // Here i is always 2 more than a multiple of 4, so the octet takes only 64 values (2,
            // 6, ... 254) and the rules repeat.
            rules.push_back(numbered("IP-CIDR,10.%d.0.0/16,DIRECT,no-resolve", i % 256));
            break;
        default:
            rules.push_back(numbered("GEOSITE,category-%d,REJECT", i % 500));
        }
    }
    rules.push_back("MATCH,Group 00");
    // Moved only now, because the groups above copy their member names out of `proxies`.
    doc["proxies"] = std::move(proxies);
    doc["proxy-groups"] = std::move(groups);
    doc["proxy-providers"] = Json::parse(R"({"extra": {"type": "http", "url": "https://sub.example.com/p?token=abc",
        "interval": 3600, "path": "./p.yaml", "health-check": {"enable": true, "url": "https://t.example/204"}}})");
    doc["rules"] = std::move(rules);
    return doc;
}

// The initializers run in the order of declaration: the text needs the profile and the path needs
// the directory, so the order must stay.
struct Fixture
{
    Json profile = largeProfile();
    std::string jsonText = profile.dump();
    QList<config::Rule> added;
    QTemporaryDir dir;
    QString path = dir.filePath(QStringLiteral("config.yaml"));

    Fixture()
    {
        for (int i = 0; i < kAddedRules; ++i) {
            // Every 20th added rule targets MATCH, starting with the first: 10 of 200, or 1 of 5
            // in a smoke run.
            const QString target = i % 20 == 0 ? QStringLiteral("MATCH") : QStringLiteral("DIRECT");
            added.append(
                config::Rule { {}, i + 1, QStringLiteral("DOMAIN-SUFFIX,added%1.example,").arg(i) + target, std::nullopt });
        }
    }

    // Returns a full copy of the profile, so that a caller can move it into buildCoreConfig and
    // leave the fixture whole for the next round.
    MakeRealProfileState input() const
    {
        MakeRealProfileState s;
        s.profilesPath = QStringLiteral("/home/user/profiles");
        s.profileId = 999999;
        s.rawConfig = profile;
        s.addedRules = added;
        s.defaultUA = QStringLiteral("Tarnvale/v0.1.0");
        return s;
    }
};

Fixture &fixture()
{
    static Fixture f;
    return f;
}

// The floor: nlohmann reading and writing the same document as JSON text.
void BM_JsonParseDump(benchmark::State &state)
{
    const std::string &text = fixture().jsonText;
    for (auto _ : state) {
        const Json doc = Json::parse(text);
        std::string out = doc.dump();
        // Keeps the compiler from dropping the dump as unused.
        benchmark::DoNotOptimize(out.data());
    }
    state.counters["MB"] = double(text.size()) / 1e6;
}
BENCHMARK(BM_JsonParseDump)->Unit(benchmark::kMillisecond)->MinTime(2.0);

// buildCoreConfig + YAML + scrambling + the file; the profile's copy (which
// the application gets by moving the core's answer in) is made outside the time.
void BM_CoreConfigFile(benchmark::State &state)
{
    Fixture &f = fixture();
    for (auto _ : state) {
        state.PauseTiming();
        MakeRealProfileState input = f.input();
        state.ResumeTiming();
        const Json document = buildCoreConfig(std::move(input));
        writeCoreConfigFileNow(document, f.path);
    }
    state.counters["file_MB"] = double(QFileInfo(f.path).size()) / 1e6;
}
BENCHMARK(BM_CoreConfigFile)->Unit(benchmark::kMillisecond)->MinTime(2.0);

class RatioReporter : public bench::CheckingReporter
{
public:
    std::map<std::string, double> ms; // by function name, without the arguments

    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            const std::string name = r.benchmark_name();
            // Names carry their settings after a slash, as in "BM_JsonParseDump/min_time:2.000",
            // and main looks them up without. The time is per iteration in the benchmark's own
            // unit, here milliseconds.
            ms[name.substr(0, name.find('/'))] = r.GetAdjustedRealTime();
        }
        CheckingReporter::ReportRuns(runs);
    }
};

// Measures one build and write by the allocation counters. The input is copied before the baseline
// is taken, so the copy belongs to the baseline; the YAML text made for its size is already freed
// by then.
void reportMemory()
{
    Fixture &f = fixture();
    MakeRealProfileState input = f.input();
    const size_t yamlBytes = toYaml(buildCoreConfig(f.input())).size();
    const long long baseline = g_inUse.load();
    // Drops the higher peak that the benchmarks left behind.
    g_peak = baseline;
    {
        const Json document = buildCoreConfig(std::move(input));
        writeCoreConfigFileNow(document, f.path);
    }
    const double above = double(g_peak.load() - baseline);
    std::printf("memory: YAML text %.2f MB, peak above baseline %.2f MB = %.2fx the text (goal <= 3x)\n", double(yamlBytes) / 1e6,
                above / 1e6, above / double(yamlBytes));
    bench::atMost("core configuration: peak memory above baseline, times the YAML text", above / double(yamlBytes), 3, "x");
}

} // namespace

int main(int argc, char **argv)
{
    bench::BenchArgs args(argc, argv);
    if (!bench::initBenchmarks(args))
        return 1;
    // Builds the fixture now, so that the first benchmark does not pay for it.
    fixture();
    RatioReporter reporter;
    const int status = bench::runBenchmarks(reporter);
    // A benchmark that did not run, for example because it was filtered out, reads as 0 here; the
    // ratio is then skipped and the exit status is 1.
    const double floor = reporter.ms["BM_JsonParseDump"];
    const double ours = reporter.ms["BM_CoreConfigFile"];
    if (floor > 0 && ours > 0) {
        std::printf("time: JSON parse+dump %.1f ms, buildCoreConfig+YAML+scramble+write %.1f ms = %.2fx the floor (goal <= 2x)\n",
                    floor, ours, ours / floor);
        bench::atMost("core configuration file: time, times the JSON parse+dump floor", ours / floor, 2, "x");
    }
    reportMemory();
    benchmark::Shutdown();
    // Must come after both goals are recorded, since it reads their tally.
    return bench::exitStatus(status == 0 && floor > 0 && ours > 0);
}
