#pragma once

// Delays an action until calls for its tag have stopped for a while: only the
// last call of a burst runs, the delay after it. Each FunctionTag has at most
// one pending timer, so unrelated operations never delay each other.
//
//   Debouncer::instance().call(FunctionTag::savePreferences, [this] { save(); });
//
// The arguments of "the last call" are whatever the last action captured.
// Timers run on a Clock (defaultClock() unless one is given), on the event loop.

#include "base/Clock.h"
#include "base/Enums.h"
#include "base/TagTimers.h"

#include <functional>
#include <optional>

namespace tv {

class Debouncer
{
public:
    // Without a clock, each call uses defaultClock() as it is at that moment.
    explicit Debouncer(Clock *clock = nullptr);
    ~Debouncer();
    Debouncer(const Debouncer &) = delete;
    Debouncer &operator=(const Debouncer &) = delete;

    // The process-wide instance, created at first use.
    static Debouncer &instance();

    // The delay of a tag when the caller gives none: 300 ms for updateStatus and
    // handleWill, 5 s for updateDelay and loadedProvider, 600 ms for the others.
    static qint64 defaultDelayMs(FunctionTag tag);

    // Restarts the tag's timer; when it fires, `action` runs (the earlier
    // actions of the burst never do). The tag is free again before `action`
    // runs, so an action that fails or calls again behaves.
    void call(FunctionTag tag, std::function<void()> action, std::optional<qint64> delayMs = std::nullopt);
    // The pending action of the tag, if any, will not run.
    void cancel(FunctionTag tag);
    bool isPending(FunctionTag tag) const;

private:
    TagTimers m_timers;
};

} // namespace tv
