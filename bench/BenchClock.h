#pragma once
// CPU clocks and an idle wait shared by the benchmarks that measure what a
// program costs at rest or under a stream (CPU time of a thread or of the
// whole process, beside the wall clock).

#include <QEventLoop>
#include <QTimer>
#include <ctime>

namespace tv::bench {

inline double cpuSeconds(clockid_t clock)
{
    timespec ts {};
    clock_gettime(clock, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// All threads of this process.
inline double processCpuSeconds()
{
    return cpuSeconds(CLOCK_PROCESS_CPUTIME_ID);
}

// The calling thread (the GUI thread, where a benchmark calls it).
inline double threadCpuSeconds()
{
    return cpuSeconds(CLOCK_THREAD_CPUTIME_ID);
}

// Runs the event loop for `ms` without spinning (the loop sleeps between events).
inline void spinFor(qint64 ms)
{
    QEventLoop loop;
    QTimer::singleShot(int(ms), &loop, &QEventLoop::quit);
    loop.exec();
}

} // namespace tv::bench
