/*
 * Runs delayed actions on a real or a virtual clock under one rule: a timer leaves the table
 * before its action runs, so the action may start or cancel timers itself. The real clock keeps a
 * QTimer per id, while the virtual one keeps due times and fires them only as time is advanced. A
 * process-wide pointer selects the default clock.
 */
#include "base/Clock.h"

#include <QElapsedTimer>
#include <QTimer>
#include <algorithm>
#include <limits>

namespace tv {

namespace {
// Null means the system clock. The pointer does not own its clock, which must outlive its use
// here.
Clock *g_default = nullptr;
} // namespace

SystemClock::SystemClock() = default;

SystemClock::~SystemClock()
{
    // The timers are children of m_owner and go with it.
    m_timers.clear();
}

qint64 SystemClock::elapsedMs() const
{
    // Shared by all instances and started by the first call, which reads about 0.
    static QElapsedTimer started = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return started.elapsed();
}

QDateTime SystemClock::now() const
{
    return QDateTime::currentDateTime();
}

Clock::TimerId SystemClock::startTimer(qint64 delayMs, std::function<void()> action)
{
    const TimerId id = m_nextId++;
    auto *timer = new QTimer(&m_owner);
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, &m_owner, [this, id, timer, action = std::move(action)] {
        // Forget the timer before the action runs: the action may start a new
        // timer or cancel this one, and either must see it finished.
        m_timers.remove(id);
        // Deleted later because the timer is still emitting the signal that runs this code.
        timer->deleteLater();
        action();
    });
    m_timers.insert(id, timer);
    // QTimer takes an int here, so longer delays are cut to 2147483647 ms, about 24.8 days.
    timer->start(int(std::clamp<qint64>(delayMs, 0, std::numeric_limits<int>::max())));
    return id;
}

void SystemClock::cancelTimer(TimerId id)
{
    if (QTimer *timer = m_timers.take(id)) {
        timer->stop();
        timer->deleteLater();
    }
}

bool SystemClock::isTimerActive(TimerId id) const
{
    return m_timers.contains(id);
}

VirtualClock::VirtualClock(QDateTime start)
    : m_start(start.isValid() ? start : QDateTime(QDate(2024, 1, 31), QTime(9, 5, 3), Qt::LocalTime))
{
}

Clock::TimerId VirtualClock::startTimer(qint64 delayMs, std::function<void()> action)
{
    const TimerId id = m_nextId++;
    // The due time is absolute: 300 ms asked for at 200 falls due at 500.
    m_timers.emplace(id, Pending { m_elapsedMs + qMax<qint64>(0, delayMs), id, std::move(action) });
    return id;
}

void VirtualClock::cancelTimer(TimerId id)
{
    m_timers.erase(id);
}

bool VirtualClock::isTimerActive(TimerId id) const
{
    return m_timers.count(id) != 0;
}

// With timers due at 100 and 300, advance(250) from 0 runs the first at 100 and stops at 250; the
// second stays pending.
void VirtualClock::advance(qint64 ms)
{
    const qint64 target = m_elapsedMs + qMax<qint64>(0, ms);
    // Each round searches afresh, since the last action may have added or removed timers.
    for (;;) {
        auto next = m_timers.end();
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            if (it->second.due <= target && (next == m_timers.end() || it->second.due < next->second.due))
                next = it; // ids grow, so the first of equal due times is the earliest started
        }
        if (next == m_timers.end())
            break;
        m_elapsedMs = qMax(m_elapsedMs, next->second.due);
        // Moved out before the erase destroys the entry that holds it.
        auto action = std::move(next->second.action);
        m_timers.erase(next);
        action();
    }
    m_elapsedMs = target;
}

SystemClock &systemClock()
{
    static SystemClock clock;
    return clock;
}

Clock &defaultClock()
{
    return g_default ? *g_default : systemClock();
}

ScopedDefaultClock::ScopedDefaultClock(Clock &clock)
    : m_previous(g_default)
{
    g_default = &clock;
}

ScopedDefaultClock::~ScopedDefaultClock()
{
    // Nested scopes must end in reverse order, or a clock already replaced comes back.
    g_default = m_previous;
}

} // namespace tv
