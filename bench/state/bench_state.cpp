// Throughput of the runtime state: log events through the bounded list and the
// provider notification, and the proxy groups state recomputed over 5,000 nodes.

#include "state/AppState.h"
#include "state/DerivedProviders.h"
#include "state/Notifiers.h"

#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <cstdio>
#include "../BenchMain.h"

using namespace tv;
using namespace tv::state;

namespace {

const int logEvents = bench::sized(100000, 100);
const int groupCount = bench::sized(50, 5);
const int nodesPerGroup = bench::sized(100, 5); // 5,000 nodes

// 100,000 core log events, each published as a new list object with one more
// line (FixedListNotifier::add), with a listener on the logs and one on the
// tray title as the application has them.
void BM_LogEvents(benchmark::State &state)
{
    ProviderContainer c(appStateOverrides(AppState::initial(13, Brightness::light)));
    QObject context;
    qint64 seen = 0;
    c.listen(logsProvider, &context, [&seen](const auto &, const FixedList<core::Log> &next) { seen += next.size(); });
    core::Log log;
    log.payload = QStringLiteral("[TCP] 127.0.0.1:50000 --> example.com:443 match DomainSuffix(example.com) using Proxy[HK-01]");
    log.dateTime = QStringLiteral("2024-01-31 09:05:03");
    for (auto _ : state) {
        for (int i = 0; i < logEvents; ++i)
            FixedListNotifier::add(c, logsProvider, log);
    }
    benchmark::DoNotOptimize(seen);
    state.counters["events"] = logEvents;
    state.counters["per_event"]
        = benchmark::Counter(double(state.iterations()) * logEvents, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_LogEvents)->Unit(benchmark::kMillisecond);

QList<core::Group> makeGroups(int round)
{
    QList<core::Group> groups;
    for (int g = 0; g < groupCount; ++g) {
        core::Group group;
        group.name = QStringLiteral("Group %1").arg(g);
        group.type = g % 5 == 4 ? GroupType::URLTest : GroupType::Selector;
        group.now = QStringLiteral("HK-%1-%2").arg(g).arg(round % nodesPerGroup);
        group.testUrl = QStringLiteral("http://test.example/%1").arg(g % 3);
        for (int n = 0; n < nodesPerGroup; ++n) {
            core::Proxy p;
            p.name = QStringLiteral("HK-%1-%2").arg(g).arg(n);
            p.type = QStringLiteral("Shadowsocks");
            group.all.append(p);
        }
        // Every fifth group uses the next one as a member: nested selections.
        if (g + 1 < groupCount) {
            core::Proxy nested;
            nested.name = QStringLiteral("Group %1").arg(g + 1);
            nested.type = QStringLiteral("Selector");
            group.all.append(nested);
        }
        groups.append(group);
    }
    return groups;
}

// The views of the proxies page: the tab state, the tray, and one delay per
// node (as every node card shows its delay). One operation is a new groups
// list from the core and everything that follows from it.
struct GroupsBench
{
    GroupsBench()
        : c(appStateOverrides(AppState::initial(13, Brightness::light)))
    {
        config::Profile p;
        p.id = 1;
        for (int g = 0; g + 1 < groupCount; g += 5)
            p.selectedMap.insert(QStringLiteral("Group %1").arg(g), QStringLiteral("Group %1").arg(g + 1));
        c.set(profilesProvider, QList<config::Profile> { p });
        c.set(currentProfileIdProvider, std::optional<qint64>(1));
        c.set(groupsProvider, makeGroups(0));
        auto ignore = [this](const auto &, const auto &) { ++calls; };
        c.listen(proxiesTabStateProvider, &context, ignore);
        c.listen(trayStateProvider, &context, ignore);
        c.listen(filterGroupsStateProvider(QStringLiteral("hk-1")), &context, ignore);
        for (const core::Group &g : c.read(groupsProvider)) {
            for (const core::Proxy &p : g.all)
                c.listen(getDelayProvider(DelayQuery { {}, p.name, g.testUrl }), &context, ignore);
        }
    }
    ProviderContainer c;
    QObject context;
    qint64 calls = 0;
};

void BM_GroupsRecompute(benchmark::State &state)
{
    GroupsBench b;
    int round = 1;
    for (auto _ : state)
        b.c.set(groupsProvider, makeGroups(round++));
    benchmark::DoNotOptimize(b.calls);
    state.counters["nodes"] = groupCount * nodesPerGroup;
}
BENCHMARK(BM_GroupsRecompute)->Unit(benchmark::kMillisecond);

// One delay result arriving while 5,000 node cards watch their delays.
void BM_DelayResult(benchmark::State &state)
{
    GroupsBench b;
    int value = 1;
    for (auto _ : state) {
        DelayDataSourceNotifier::setDelay(
            b.c, core::Delay { {}, QStringLiteral("HK-7-7"), QStringLiteral("http://test.example/1"), value++ });
    }
    benchmark::DoNotOptimize(b.calls);
}
BENCHMARK(BM_DelayResult)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::BenchArgs args(argc, argv);
    if (!bench::initBenchmarks(args))
        return 1;
    std::printf("goal: no goals set: figures for the record\n");
    bench::CheckingReporter reporter;
    const int status = bench::runBenchmarks(reporter);
    benchmark::Shutdown();
    return status;
}
