#pragma once
// The main step of a Google Benchmark binary of ours: the smoke arguments, and
// an exit status that says whether any benchmark reported an error (a skipped
// benchmark is a broken benchmark, and run-benchmarks.sh names it). Its goals
// (BenchGoals.h) are judged after the runs: main returns
// exitStatus(runBenchmarks(...) == 0).

#include "BenchGoals.h"
#include "BenchSmoke.h"

#include <benchmark/benchmark.h>
#include <cstdio>

namespace tv::bench {

class CheckingReporter : public benchmark::ConsoleReporter
{
public:
    int errors = 0;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs)
            if (run.error_occurred)
                ++errors;
        ConsoleReporter::ReportRuns(runs);
    }
};

// Initializes the library with the smoke arguments added where asked.
inline bool initBenchmarks(BenchArgs &args)
{
    benchmark::Initialize(&args.argc, args.argv.data());
    return !benchmark::ReportUnrecognizedArguments(args.argc, args.argv.data());
}

// Runs the registered benchmarks through `reporter`; 1 when one reported an error.
inline int runBenchmarks(CheckingReporter &reporter)
{
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.errors)
        std::fprintf(stderr, "%d benchmark(s) reported an error\n", reporter.errors);
    return reporter.errors ? 1 : 0;
}

} // namespace tv::bench
