#pragma once

// The time source behind every timer of the application: debounce, throttle,
// the one-second tick, time-outs. Code that waits asks a Clock instead of
// creating a QTimer, so tests can run it in virtual time.
//
//   SystemClock   the real one: QTimer on the thread that uses it (the GUI thread)
//   VirtualClock  for tests: time moves only when the test calls advance()
//
// Timers are one-shot; a repeating timer re-arms itself from its action.
// `defaultClock()` is the SystemClock unless a test put a VirtualClock in its
// place (ScopedDefaultClock). All of it lives on one event loop.

#include <QDateTime>
#include <QHash>
#include <QObject>
#include <functional>
#include <map>

class QTimer;

namespace tv {

class Clock
{
public:
    using TimerId = quint64;

    virtual ~Clock() = default;

    // Monotonic milliseconds; only differences mean anything.
    virtual qint64 elapsedMs() const = 0;
    // Wall-clock time, local.
    virtual QDateTime now() const = 0;
    // Runs `action` once after `delayMs` (0 or less: on the next turn). Never 0.
    virtual TimerId startTimer(qint64 delayMs, std::function<void()> action) = 0;
    // The action of a pending timer will not run. Unknown or finished ids are ignored.
    virtual void cancelTimer(TimerId id) = 0;
    virtual bool isTimerActive(TimerId id) const = 0;
};

class SystemClock final : public Clock
{
public:
    SystemClock();
    ~SystemClock() override;

    qint64 elapsedMs() const override;
    QDateTime now() const override;
    TimerId startTimer(qint64 delayMs, std::function<void()> action) override;
    void cancelTimer(TimerId id) override;
    bool isTimerActive(TimerId id) const override;

private:
    QObject m_owner; // parent of the pending QTimers
    QHash<TimerId, QTimer *> m_timers;
    TimerId m_nextId = 1;
};

class VirtualClock final : public Clock
{
public:
    // Starts at `start` (local time); the default is 2024-01-31 09:05:03.
    explicit VirtualClock(QDateTime start = {});

    qint64 elapsedMs() const override { return m_elapsedMs; }
    QDateTime now() const override { return m_start.addMSecs(m_elapsedMs); }
    TimerId startTimer(qint64 delayMs, std::function<void()> action) override;
    void cancelTimer(TimerId id) override;
    bool isTimerActive(TimerId id) const override;

    // Moves time forward by `ms`, running every timer that falls due on the
    // way at its own due time, earliest first (equal times in start order).
    // Timers started by those actions run too when they fall due in the span.
    void advance(qint64 ms);
    int pendingTimers() const { return int(m_timers.size()); }

private:
    struct Pending
    {
        qint64 due;
        TimerId id;
        std::function<void()> action;
    };
    QDateTime m_start;
    qint64 m_elapsedMs = 0;
    TimerId m_nextId = 1;
    std::map<TimerId, Pending> m_timers;
};

// The clock of the process-wide services (Debouncer::instance() and the like).
Clock &defaultClock();
SystemClock &systemClock();

// Puts `clock` in place of the default clock for its lifetime.
class ScopedDefaultClock
{
public:
    explicit ScopedDefaultClock(Clock &clock);
    ~ScopedDefaultClock();
    ScopedDefaultClock(const ScopedDefaultClock &) = delete;
    ScopedDefaultClock &operator=(const ScopedDefaultClock &) = delete;

private:
    Clock *m_previous;
};

} // namespace tv
