// The link to the core: action round trips per second through CoreClient and
// core-sim on one connection (answered one after the other, and with many
// in flight), decoding a 5 MB getProxies answer of 10,000 proxies, and the
// same answer fetched from core-sim and decoded.

#include "base/AppPaths.h"
#include "base/Json.h"
#include "core/CoreClient.h"
#include "core/CoreController.h"
#include "core/CoreEventBus.h"
#include "coremodel/ProxiesData.h"
#include "support/WaitTask.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>
#include <vector>

using namespace tv;
using namespace tv::core;

namespace {

constexpr int proxyCount = 10000;
constexpr int roundTripsPerBatch = 2000;
constexpr int inFlight = 64;

// core-sim behind a CoreClient, in a private folder, with a 10,000-proxy
// configuration loaded.
struct Link
{
    QTemporaryDir dir { QDir::tempPath() + QStringLiteral("/tvbench-XXXXXX") };
    CoreEventBus bus;
    std::unique_ptr<CoreClient> client;
    std::unique_ptr<CoreController> controller;
    bool ok = false;

    Link()
    {
        const QString home = dir.filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        AppPaths::instance().setOverride(AppPaths::Dir::support, home);
        QFile config(QDir(home).filePath(QStringLiteral("config.yaml")));
        if (!config.open(QIODevice::WriteOnly))
            return;
        QByteArray yaml = "proxies:\n";
        QByteArray members;
        for (int i = 0; i < proxyCount; ++i) {
            yaml += "  - {name: node-" + QByteArray::number(i)
                + ", type: ss, server: 127.0.0.1, port: " + QByteArray::number(1000 + i % 50000) + "}\n";
            members += (i ? ", node-" : "node-") + QByteArray::number(i);
        }
        yaml += "proxy-groups:\n  - {name: Main, type: select, proxies: [" + members + "]}\n";
        config.write(yaml);
        config.close();

        CoreClientOptions options;
        options.socketPath = dir.filePath(QStringLiteral("core.sock"));
        options.corePath = QStringLiteral(TV_BIN_DIR "/core-sim");
        options.bus = &bus;
        client = std::make_unique<CoreClient>(options);
        controller = std::make_unique<CoreController>(*client);
        const QString started = test::wait(client->startCore());
        if (!started.isEmpty()) {
            std::fprintf(stderr, "core-sim did not start: %s\n", qPrintable(started));
            return;
        }
        test::wait(controller->init(14));
        const Result<QString> setup = test::wait(controller->setupConfig(SetupParams()));
        ok = setup.isSuccess();
        if (!ok)
            std::fprintf(stderr, "setupConfig failed: %s\n", qPrintable(setup.message));
    }
    ~Link()
    {
        if (client)
            test::wait(client->destroy());
    }
};

Link *g_link = nullptr;

QCoro::Task<int> sequentialRoundTrips(CoreClient &client, int count)
{
    int answered = 0;
    for (int i = 0; i < count; ++i) {
        std::optional<Json> answer = co_await client.invoke(ActionMethod::getIsInit);
        answered += answer.has_value();
    }
    co_return answered;
}

QCoro::Task<int> pipelinedRoundTrips(CoreClient &client, int count)
{
    int answered = 0;
    for (int sent = 0; sent < count; sent += inFlight) {
        std::vector<QCoro::Task<std::optional<Json>>> window;
        for (int i = 0; i < inFlight && sent + i < count; ++i)
            window.push_back(client.invoke(ActionMethod::getIsInit));
        for (auto &task : window) {
            std::optional<Json> answer = co_await std::move(task);
            answered += answer.has_value();
        }
    }
    co_return answered;
}

// One action answered before the next is sent.
void BM_RoundTripsSequential(benchmark::State &state)
{
    if (!g_link || !g_link->ok) {
        state.SkipWithError("no core-sim link");
        return;
    }
    for (auto _ : state) {
        const int answered = test::wait(sequentialRoundTrips(*g_link->client, roundTripsPerBatch));
        if (answered != roundTripsPerBatch)
            state.SkipWithError("an action went unanswered");
    }
    state.counters["round_trips_per_s"]
        = benchmark::Counter(double(state.iterations()) * roundTripsPerBatch, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoundTripsSequential)->Unit(benchmark::kMillisecond)->UseRealTime();

// 64 actions in flight on the same connection.
void BM_RoundTripsPipelined(benchmark::State &state)
{
    if (!g_link || !g_link->ok) {
        state.SkipWithError("no core-sim link");
        return;
    }
    for (auto _ : state) {
        const int answered = test::wait(pipelinedRoundTrips(*g_link->client, roundTripsPerBatch));
        if (answered != roundTripsPerBatch)
            state.SkipWithError("an action went unanswered");
    }
    state.counters["round_trips_per_s"]
        = benchmark::Counter(double(state.iterations()) * roundTripsPerBatch, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoundTripsPipelined)->Unit(benchmark::kMillisecond)->UseRealTime();

// A getProxies answer as a full core gives it: 10,000 proxies with their
// delay history and flags, about 5 MB of JSON text.
QByteArray bigProxiesAnswer()
{
    Json proxies = Json::object();
    Json all = Json::array();
    Json members = Json::array();
    for (int i = 0; i < proxyCount; ++i) {
        const std::string name = "HK " + std::to_string(i) + " | IPLC premium line 0" + std::to_string(i % 10);
        Json history = Json::array();
        for (int h = 0; h < 3; ++h)
            history.push_back(
                { { "time", "2024-05-01T10:0" + std::to_string(h) + ":00.123456789+08:00" }, { "delay", 100 + (i + h) % 400 } });
        proxies[name] = { { "name", name },
                          { "type", "Shadowsocks" },
                          { "id", "6c1f4a6e-" + std::to_string(100000 + i) + "-4f6b-9a1e-2d3c4b5a6f70" },
                          { "udp", true },
                          { "xudp", false },
                          { "tfo", false },
                          { "mptcp", false },
                          { "smux", false },
                          { "alive", true },
                          { "interface", "" },
                          { "dialer-proxy", "" },
                          { "routing-mark", 0 },
                          { "prefer", "" },
                          { "history", history },
                          { "extra", Json::object() } };
        all.push_back(name);
        members.push_back(name);
    }
    proxies["Main"] = { { "name", "Main" }, { "type", "Selector" }, { "all", members }, { "now", members[0] } };
    all.push_back("Main");
    const Json answer = { { "proxies", proxies }, { "all", all } };
    return QByteArray::fromStdString(answer.dump());
}

void BM_DecodeProxiesAnswer(benchmark::State &state)
{
    const QByteArray text = bigProxiesAnswer();
    qint64 groups = 0;
    for (auto _ : state) {
        const ProxiesData data = ProxiesData::fromJson(parseJson(text));
        groups += data.proxies.size();
    }
    benchmark::DoNotOptimize(groups);
    state.counters["answer_MB"] = double(text.size()) / (1024.0 * 1024.0);
    state.counters["proxies"] = proxyCount;
}
BENCHMARK(BM_DecodeProxiesAnswer)->Unit(benchmark::kMillisecond);

// getProxies of the 10,000-proxy configuration from core-sim, decoded.
void BM_FetchProxiesFromCore(benchmark::State &state)
{
    if (!g_link || !g_link->ok) {
        state.SkipWithError("no core-sim link");
        return;
    }
    qint64 seen = 0;
    for (auto _ : state) {
        const ProxiesData data = test::wait(g_link->controller->fetchProxiesData());
        seen += data.proxies.size();
    }
    benchmark::DoNotOptimize(seen);
    state.counters["proxies"] = double(seen) / double(std::max<qint64>(1, state.iterations()));
}
BENCHMARK(BM_FetchProxiesFromCore)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        Link link;
        g_link = &link;
        benchmark::RunSpecifiedBenchmarks();
        g_link = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
