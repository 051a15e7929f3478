#pragma once
// TV_BENCH_SMOKE=1 runs a benchmark once on a tiny input: the tests' check
// that every benchmark still runs to the end (scripts/run-benchmarks.sh
// --smoke). The figures of such a run mean nothing.

#include <cstdlib>
#include <string>
#include <vector>

namespace tv::bench {

inline bool smoke()
{
    const char *v = std::getenv("TV_BENCH_SMOKE");
    return v && *v && std::string(v) != "0";
}

// Whether the time goals judge this run: not in a smoke run, which checks
// that the work was done, not how fast (it runs beside the other tests, on a
// loaded machine, and in sanitized builds).
inline bool timeGoalsJudged()
{
    return !smoke();
}

// A smoke run's window ends when the tiny work is done, never on the clock
// alone: a loaded machine or a sanitized build may take many times longer
// than the figures assume. This only ends a run that would never get there,
// well inside the 300 s that run-benchmarks.sh allows each binary.
inline constexpr int smokePatienceMs = 120000;

// The full size of an input, or its tiny size in a smoke run.
inline int sized(int full, int tiny)
{
    return smoke() ? tiny : full;
}

// The arguments for benchmark::Initialize: in a smoke run each benchmark runs
// for the shortest time the library allows.
struct BenchArgs
{
    std::vector<char *> argv;
    int argc = 0;
    std::string minTime = "--benchmark_min_time=0.000001";
    BenchArgs(int count, char **values)
    {
        argv.assign(values, values + count);
        if (smoke())
            argv.push_back(minTime.data());
        argc = int(argv.size());
        argv.push_back(nullptr);
    }
};

} // namespace tv::bench
