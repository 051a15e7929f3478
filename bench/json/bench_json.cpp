// Cost of the JSON entry point on hostile and on large honest input: objects
// of many keys (refused above the limit, linear below it), nesting far beyond
// the limit, and a 32 MB core answer line.

#include "base/Json.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include "../BenchMain.h"
#include <string>

using namespace tv;

namespace {

std::string manyKeys(int count)
{
    std::string out = "{";
    for (int i = 0; i < count; ++i)
        out += (i > 0 ? ",\"key" : "\"key") + std::to_string(i) + "\":" + std::to_string(i);
    return out + '}';
}

template<bool Ordered> Json parse(const std::string &text)
{
    return Ordered ? parseJson(text) : parseJsonUnordered(text);
}

// 100,000 keys: refused once the 10,001st key is read.
template<bool Ordered> void BM_RejectManyKeys(benchmark::State &state)
{
    const std::string text = manyKeys(100000);
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(parse<Ordered>(text));
        } catch (const DecodeError &) {
        }
    }
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(text.size()));
}
BENCHMARK(BM_RejectManyKeys<true>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RejectManyKeys<false>)->Unit(benchmark::kMillisecond);

// 10,000 keys, the most an object may hold.
template<bool Ordered> void BM_ParseLimitKeys(benchmark::State &state)
{
    const std::string text = manyKeys(10000);
    for (auto _ : state)
        benchmark::DoNotOptimize(parse<Ordered>(text));
}
BENCHMARK(BM_ParseLimitKeys<true>)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseLimitKeys<false>)->Unit(benchmark::kMillisecond);

// 9 MB of "[": refused at depth 129.
void BM_RejectDeep(benchmark::State &state)
{
    const std::string text(size_t(bench::sized(9 * 1024 * 1024, 4096)), '[');
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(parseJsonUnordered(text));
        } catch (const DecodeError &) {
        }
    }
}
BENCHMARK(BM_RejectDeep)->Unit(benchmark::kMillisecond);

// A core answer line of 32 MB: 200,000 proxies of about 160 bytes each.
void BM_ParseLongCoreLine(benchmark::State &state)
{
    std::string line = R"({"method":"getProxies","id":"getProxies#1","data":{"proxies":{)";
    const size_t target = size_t(bench::sized(32, 1)) * 1024 * 1024;
    for (int i = 0; line.size() < target; ++i) {
        if (line.back() != '{')
            line += ',';
        line += "\"node-" + std::to_string(i) + R"(":{"name":"node-)" + std::to_string(i)
            + R"(","type":"Shadowsocks","udp":true,"history":[{"time":"2024-01-31T09:05:03Z","delay":120}],"alive":true})";
        if (i % 9000 == 8999)
            line += "},\"more-" + std::to_string(i) + "\":{"; // each object within the key limit
    }
    line += R"(}},"code":0})";
    for (auto _ : state)
        benchmark::DoNotOptimize(parseJson(line));
    state.SetBytesProcessed(qint64(state.iterations()) * qint64(line.size()));
}
BENCHMARK(BM_ParseLongCoreLine)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char **argv)
{
    bench::BenchArgs args(argc, argv);
    if (!bench::initBenchmarks(args))
        return 1;
    std::printf("goal: no time goals set: the figures show the limits refuse hostile input in linear time\n");
    bench::CheckingReporter reporter;
    const int status = bench::runBenchmarks(reporter);
    benchmark::Shutdown();
    return status;
}
