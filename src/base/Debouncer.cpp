/*
 * Delays actions per tag, with the pending state held in the tag timers. A new call replaces the
 * tag's timer, and its callback gives the tag back before it runs the action.
 */
#include "base/Debouncer.h"

namespace tv {

Debouncer::Debouncer(Clock *clock)
    : m_timers(clock)
{
}

Debouncer::~Debouncer() = default;

Debouncer &Debouncer::instance()
{
    static Debouncer debouncer;
    return debouncer;
}

qint64 Debouncer::defaultDelayMs(FunctionTag tag)
{
    switch (tag) {
    case FunctionTag::updateStatus:
    case FunctionTag::handleWill:
        return 300;
    case FunctionTag::updateDelay:
    case FunctionTag::loadedProvider:
        return 5000;
    default:
        return 600;
    }
}

void Debouncer::call(FunctionTag tag, std::function<void()> action, std::optional<qint64> delayMs)
{
    // Drops the earlier action: two updateStatus calls 100 ms apart run only the second action,
    // 300 ms after its call.
    m_timers.cancel(tag);
    m_timers.start(tag, delayMs.value_or(defaultDelayMs(tag)), [this, tag, action = std::move(action)](Clock::TimerId timer) {
        // Free before running, so an action that fails or calls again behaves.
        m_timers.release(tag, timer);
        action();
    });
}

void Debouncer::cancel(FunctionTag tag)
{
    m_timers.cancel(tag);
}

bool Debouncer::isPending(FunctionTag tag) const
{
    return m_timers.isPending(tag);
}

} // namespace tv
