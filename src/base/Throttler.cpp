#include "base/Throttler.h"

namespace tv {

Throttler::Throttler(Clock *clock)
    : m_timers(clock)
{
}

Throttler::~Throttler() = default;

Throttler &Throttler::instance()
{
    static Throttler throttler;
    return throttler;
}

qint64 Throttler::defaultDelayMs(FunctionTag tag)
{
    switch (tag) {
    case FunctionTag::renderPause:
        return 5000;
    case FunctionTag::logs:
        return 300;
    default:
        return 600;
    }
}

bool Throttler::call(FunctionTag tag, std::function<void()> action, std::optional<qint64> delayMs)
{
    if (m_timers.isPending(tag))
        return true;
    m_timers.start(tag, delayMs.value_or(defaultDelayMs(tag)), [this, tag, action = std::move(action)](Clock::TimerId timer) {
        // The window closes after the run, also when the action throws. An
        // action that cancelled and called again owns the tag now: leave it.
        struct Reopen
        {
            TagTimers &timers;
            FunctionTag tag;
            Clock::TimerId timer;
            ~Reopen() { timers.release(tag, timer); }
        } reopen { m_timers, tag, timer };
        action();
    });
    return false;
}

void Throttler::cancel(FunctionTag tag)
{
    m_timers.cancel(tag);
}

bool Throttler::isPending(FunctionTag tag) const
{
    return m_timers.isPending(tag);
}

} // namespace tv
