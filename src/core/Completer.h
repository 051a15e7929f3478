#pragma once

// A value that arrives later, awaited by any number of coroutines, with an
// optional time-out per wait. Completing twice keeps the first value. Waiters
// resume on a later turn of the event loop, never inside complete(), so the
// code that completes (a socket's read handler) is not re-entered.
//
// Copies share one state: keep a copy to complete it, hand out copies to wait.
// Main-thread only.

#include "base/Clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace tv::core {

template<typename T> class Completer
{
    struct State
    {
        bool completed = false;
        std::optional<T> value;
        std::vector<std::function<void()>> waiters;
    };

public:
    Completer()
        : m_state(std::make_shared<State>())
    {
    }

    bool isCompleted() const { return m_state->completed; }
    const std::optional<T> &value() const { return m_state->value; }

    // Completes with a value, or empty (none). Does nothing when completed already.
    void complete(std::optional<T> value = std::nullopt)
    {
        if (m_state->completed)
            return;
        m_state->completed = true;
        m_state->value = std::move(value);
        auto waiters = std::move(m_state->waiters);
        m_state->waiters.clear();
        for (auto &w : waiters)
            w();
    }

    class Awaiter
    {
    public:
        Awaiter(std::shared_ptr<State> state, Clock *clock, qint64 timeoutMs)
            : m_state(std::move(state))
            , m_clock(clock)
            , m_timeoutMs(timeoutMs)
        {
        }

        bool await_ready() const noexcept { return m_state->completed || m_timeoutMs == 0; }

        void await_suspend(std::coroutine_handle<> h)
        {
            auto done = std::make_shared<bool>(false);
            auto timedOut = m_timedOut;
            Clock::TimerId timer = 0;
            Clock *clock = m_clock;
            if (m_timeoutMs > 0) {
                timer = clock->startTimer(m_timeoutMs, [done, timedOut, h] {
                    if (*done)
                        return;
                    *done = true;
                    *timedOut = true;
                    h.resume();
                });
            }
            m_state->waiters.push_back([done, h, timer, clock] {
                if (*done)
                    return;
                *done = true;
                if (timer)
                    clock->cancelTimer(timer);
                QMetaObject::invokeMethod(
                    QCoreApplication::instance(), [h] { h.resume(); }, Qt::QueuedConnection);
            });
        }

        // None when the wait timed out or the completer completed empty.
        std::optional<T> await_resume() const
        {
            if (*m_timedOut || !m_state->completed)
                return std::nullopt;
            return m_state->value;
        }

    private:
        std::shared_ptr<State> m_state;
        Clock *m_clock;
        qint64 m_timeoutMs;
        std::shared_ptr<bool> m_timedOut = std::make_shared<bool>(false);
    };

    // co_await completer.wait(): the value, or none. timeoutMs < 0: no limit.
    Awaiter wait(qint64 timeoutMs = -1, Clock &clock = defaultClock()) const { return Awaiter(m_state, &clock, timeoutMs); }

private:
    std::shared_ptr<State> m_state;
};

// co_await sleepFor(ms): resumes after the delay on the given clock.
class SleepAwaiter
{
public:
    SleepAwaiter(qint64 delayMs, Clock &clock)
        : m_delayMs(delayMs)
        , m_clock(&clock)
    {
    }
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> h)
    {
        m_clock->startTimer(m_delayMs, [h] { h.resume(); });
    }
    void await_resume() const noexcept { }

private:
    qint64 m_delayMs;
    Clock *m_clock;
};

inline SleepAwaiter sleepFor(qint64 delayMs, Clock &clock = defaultClock())
{
    return SleepAwaiter(delayMs, clock);
}

} // namespace tv::core
