#pragma once

// A value that arrives later, awaited by any number of coroutines, with an
// optional time-out per wait. Completing twice keeps the first value. Waiters
// resume on a later turn of the event loop, never inside complete(), so the
// code that completes (a socket's read handler) is not re-entered.
//
// Copies share one state and own it: keep a copy to complete it, hand out
// waits (wait()) to the coroutines. A wait does not own the state, so a
// coroutine cannot keep alive what it waits for: when the last copy goes
// without completing (its owner is destroyed), or when an owner calls
// cancel(), every waiting coroutine resumes at once with none. A coroutine
// resumed that way may find its owner gone: it checks before touching it.
//
// Main-thread only.

#include "base/Clock.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <coroutine>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace tv {

template<typename T> class Completer
{
    // What one wait gets: shared by the waiting coroutine's awaiter, its
    // time-out and the completer, whichever ends the wait first.
    struct Slot
    {
        bool done = false;
        std::optional<T> value; // none: timed out, cancelled or completed empty
    };

    // One waiting coroutine: called with the value when the completer
    // completes (resume later, or now when `now`), or with null when it is
    // cancelled (resume now). `take`: the value may be moved out.
    struct Waiter
    {
        std::shared_ptr<Slot> slot;
        std::coroutine_handle<> handle;
        Clock::TimerId timer = 0;
        Clock *clock = nullptr;

        void operator()(std::optional<T> *value, bool now, bool take) const
        {
            if (slot->done)
                return;
            slot->done = true;
            if (timer)
                clock->cancelTimer(timer);
            if (!value) {
                handle.resume();
                return;
            }
            if (take)
                slot->value = std::move(*value);
            else
                slot->value = *value;
            if (now) {
                handle.resume();
                return;
            }
            QMetaObject::invokeMethod(
                QCoreApplication::instance(), [h = handle] { h.resume(); }, Qt::QueuedConnection);
        }
    };

    struct State
    {
        bool completed = false;
        std::optional<T> value;
        // The waiters in the order they came; the first kept in place (most
        // completers have one).
        std::optional<Waiter> first;
        std::vector<Waiter> more;

        // The last owner went: whoever still waits ends now.
        ~State() { cancelWaiters(); }

        void add(Waiter waiter)
        {
            if (!first && more.empty())
                first = std::move(waiter);
            else
                more.push_back(std::move(waiter));
        }

        // Takes the waiters out and calls `call(waiter, isLast)` for each.
        template<typename F> void drain(F call)
        {
            std::optional<Waiter> one = std::move(first);
            first.reset();
            std::vector<Waiter> rest = std::move(more);
            more.clear();
            const size_t count = (one ? 1 : 0) + rest.size();
            size_t seen = 0;
            if (one)
                call(*one, ++seen == count);
            for (Waiter &w : rest)
                call(w, ++seen == count);
        }

        void cancelWaiters()
        {
            drain([](const Waiter &w, bool) { w(nullptr, true, false); });
        }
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
        State &state = *m_state;
        state.drain([&state](const Waiter &w, bool) { w(&state.value, false, false); });
    }

    // Completes with a value and resumes the waiting coroutines before it
    // returns, the last of them with the value moved to it: the completer
    // itself keeps none, so a wait begun later finds none. For a caller that
    // runs at the top of an event-loop turn (a hand-over from another
    // thread), touches nothing of its own after the call, and whose value has
    // exactly one reader; it saves each waiter a turn of the event loop.
    // Does nothing when completed already.
    void handOver(std::optional<T> value)
    {
        if (m_state->completed)
            return;
        std::shared_ptr<State> state = m_state; // a resumed waiter may drop the last other copy
        state->completed = true;
        state->value = std::move(value);
        state->drain([&state](const Waiter &w, bool last) { w(&state->value, true, last); });
        state->value.reset();
    }

    // Completes empty and resumes every waiting coroutine now, with none:
    // for an owner that is going and will run no event loop turn for them.
    void cancel()
    {
        if (m_state->completed)
            return;
        m_state->completed = true;
        m_state->value.reset();
        m_state->cancelWaiters();
    }

    class Awaiter
    {
    public:
        Awaiter(const std::shared_ptr<State> &state, Clock *clock, qint64 timeoutMs)
            : m_state(state)
            , m_clock(clock)
            , m_timeoutMs(timeoutMs)
        {
        }

        bool await_ready()
        {
            const std::shared_ptr<State> state = m_state.lock();
            if (state && state->completed)
                m_slot->value = state->value;
            // A state whose owners are gone never completes.
            return !state || state->completed || m_timeoutMs == 0;
        }

        void await_suspend(std::coroutine_handle<> h)
        {
            const std::shared_ptr<State> state = m_state.lock();
            std::shared_ptr<Slot> slot = m_slot;
            Clock::TimerId timer = 0;
            Clock *clock = m_clock;
            if (m_timeoutMs > 0) {
                timer = clock->startTimer(m_timeoutMs, [slot, h] {
                    if (slot->done)
                        return;
                    slot->done = true;
                    h.resume();
                });
            }
            state->add(Waiter { std::move(slot), h, timer, clock });
        }

        // None when the wait timed out, was cancelled or the completer completed empty.
        std::optional<T> await_resume() { return std::move(m_slot->value); }

    private:
        std::weak_ptr<State> m_state;
        Clock *m_clock;
        qint64 m_timeoutMs;
        std::shared_ptr<Slot> m_slot = std::make_shared<Slot>();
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

// Timed pauses that end with their owner. `co_await pauses.sleep(ms, clock)`
// is true when the time passed, false when the owner went first: cancel()
// (and the destructor) resume every pause still running at once, and a
// coroutine that gets false must not touch its owner again. A plain
// sleepFor() on a clock that outlives the owner would resume a coroutine of
// a destroyed object, or never end it when the clock drops its timers.
//
// The owner cancels before its members go (first in its destructor), so the
// coroutines resumed there unwind while everything they may still read is
// alive. Main-thread only.
class Pauses
{
    struct Pending
    {
        Clock *clock;
        Clock::TimerId timer;
        std::coroutine_handle<> handle;
        bool *passed;
    };

public:
    Pauses() = default;
    Pauses(const Pauses &) = delete;
    Pauses &operator=(const Pauses &) = delete;
    ~Pauses() { cancel(); }

    // Ends every running pause now (each resumes with false).
    void cancel()
    {
        auto pending = std::move(m_pending);
        m_pending.clear();
        for (auto &[id, p] : pending) {
            p.clock->cancelTimer(p.timer);
            *p.passed = false;
            p.handle.resume();
        }
    }

    bool isEmpty() const { return m_pending.empty(); }

    class Awaiter
    {
    public:
        Awaiter(Pauses *pauses, qint64 delayMs, Clock *clock)
            : m_pauses(pauses)
            , m_delayMs(delayMs)
            , m_clock(clock)
        {
        }
        bool await_ready() const noexcept { return false; }
        void await_suspend(std::coroutine_handle<> h)
        {
            Pauses *pauses = m_pauses;
            const quint64 id = pauses->m_nextId++;
            // The timer cannot outlive the pauses: cancel() stops it first.
            const Clock::TimerId timer = m_clock->startTimer(m_delayMs, [pauses, id] {
                const auto it = pauses->m_pending.find(id);
                if (it == pauses->m_pending.end())
                    return;
                const Pending p = it->second;
                pauses->m_pending.erase(it);
                *p.passed = true;
                p.handle.resume();
            });
            pauses->m_pending.emplace(id, Pending { m_clock, timer, h, &m_passed });
        }
        bool await_resume() const noexcept { return m_passed; }

    private:
        Pauses *m_pauses;
        qint64 m_delayMs;
        Clock *m_clock;
        bool m_passed = false;
    };

    // co_await pauses.sleep(ms): true when the time passed, false when cancelled.
    Awaiter sleep(qint64 delayMs, Clock &clock = defaultClock()) { return Awaiter(this, delayMs, &clock); }

private:
    std::map<quint64, Pending> m_pending;
    quint64 m_nextId = 0;
};

} // namespace tv
