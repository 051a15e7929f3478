#pragma once
// A benchmark's goals: each is printed beside its figure on a line of its own
// ("GOAL", then the goal, the figure and whether it was met, tab-separated),
// which scripts/run-benchmarks.sh gathers into the run's closing table; a
// goal missed fails the benchmark's exit status. Goals on what the machine
// gives (time, CPU share, memory, rates) are not judged in a smoke run, which
// checks the work only; goals on the work (counts, the right result) are
// judged always.

#include "BenchSmoke.h"

#include <cstdarg>
#include <cstdio>
#include <string>

namespace tv::bench {

enum class GoalKind {
    measured, // a figure of the machine's speed or size: judged outside smoke runs
    work, // a count or a result: judged in every run
};

struct GoalTally
{
    int judged = 0;
    int missed = 0;
};

inline GoalTally &goalTally()
{
    static GoalTally tally;
    return tally;
}

// printf into a std::string.
inline std::string format(const char *pattern, ...) __attribute__((format(printf, 1, 2)));
inline std::string format(const char *pattern, ...)
{
    char text[512];
    va_list args;
    va_start(args, pattern);
    std::vsnprintf(text, sizeof text, pattern, args);
    va_end(args);
    return text;
}

// Records one goal: `what` names it with its bound ("first paint <= 120 ms"),
// `figure` is what was measured. True when met, or not judged in this run.
inline bool goal(const std::string &what, const std::string &figure, bool met, GoalKind kind = GoalKind::measured)
{
    const bool judged = kind == GoalKind::work || timeGoalsJudged();
    const char *verdict = !judged ? "not judged (smoke run)" : met ? "met" : "MISSED";
    GoalTally &tally = goalTally();
    if (judged) {
        ++tally.judged;
        if (!met)
            ++tally.missed;
    }
    std::printf("GOAL\t%s\t%s\t%s\n", what.c_str(), figure.c_str(), verdict);
    std::fflush(stdout);
    return met || !judged;
}

// A figure with an upper bound: "what <= bound unit".
inline bool atMost(const std::string &what, double figure, double bound, const char *unit, GoalKind kind = GoalKind::measured)
{
    return goal(format("%s <= %g%s%s", what.c_str(), bound, *unit ? " " : "", unit),
                format("%.2f%s%s", figure, *unit ? " " : "", unit), figure <= bound, kind);
}

// A figure with a lower bound: "what >= bound unit".
inline bool atLeast(const std::string &what, double figure, double bound, const char *unit, GoalKind kind = GoalKind::measured)
{
    return goal(format("%s >= %g%s%s", what.c_str(), bound, *unit ? " " : "", unit),
                format("%.2f%s%s", figure, *unit ? " " : "", unit), figure >= bound, kind);
}

// The exit status of a benchmark: 1 when its work failed (`workDone` false)
// or a judged goal was missed, which is named on the error stream.
inline int exitStatus(bool workDone)
{
    const GoalTally &tally = goalTally();
    if (tally.missed)
        std::fprintf(stderr, "%d of %d goal(s) missed\n", tally.missed, tally.judged);
    return workDone && tally.missed == 0 ? 0 : 1;
}

} // namespace tv::bench
