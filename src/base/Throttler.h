#pragma once

// Lets one run of an action through per window: the first call for a tag opens
// a window of `delay` and the action runs once at its end; calls inside the
// window are dropped (not queued). Used for the render pause (5 s) and the
// refresh of the logs page (300 ms).
//
// Timers run on a Clock (defaultClock() unless one is given), on the event loop.

#include "base/Clock.h"
#include "base/Enums.h"
#include "base/TagTimers.h"

#include <functional>
#include <optional>

namespace tv {

class Throttler
{
public:
    explicit Throttler(Clock *clock = nullptr);
    ~Throttler();
    Throttler(const Throttler &) = delete;
    Throttler &operator=(const Throttler &) = delete;

    static Throttler &instance();

    // 5 s for renderPause, 300 ms for logs, 600 ms for the others.
    static qint64 defaultDelayMs(FunctionTag tag);

    // True when a run of the tag is already pending (this call is dropped);
    // otherwise schedules `action` after the delay and answers false.
    bool call(FunctionTag tag, std::function<void()> action, std::optional<qint64> delayMs = std::nullopt);
    // Drops the pending run of the tag, so the next call schedules again.
    void cancel(FunctionTag tag);
    bool isPending(FunctionTag tag) const;

private:
    TagTimers m_timers;
};

} // namespace tv
