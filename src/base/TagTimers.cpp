/*
 * Keeps one clock and timer id per tag. A fired timer leaves its entry in place, so the owner
 * calls release to free the tag.
 */
#include "base/TagTimers.h"

#include <memory>

namespace tv {

TagTimers::TagTimers(Clock *clock)
    : m_clock(clock)
{
}

TagTimers::~TagTimers()
{
    for (const Entry &e : std::as_const(m_pending))
        e.clock->cancelTimer(e.timer);
}

void TagTimers::start(FunctionTag tag, qint64 delayMs, std::function<void(Clock::TimerId)> fired)
{
    Clock &c = m_clock ? *m_clock : defaultClock();
    // The callback needs an id that startTimer has yet to return, so both share this cell.
    auto id = std::make_shared<Clock::TimerId>(0);
    *id = c.startTimer(delayMs, [id, fired = std::move(fired)] { fired(*id); });
    m_pending.insert(tag, Entry { &c, *id });
}

void TagTimers::cancel(FunctionTag tag)
{
    const auto it = m_pending.constFind(tag);
    if (it == m_pending.cend())
        return;
    it->clock->cancelTimer(it->timer);
    m_pending.erase(it);
}

void TagTimers::release(FunctionTag tag, Clock::TimerId timer)
{
    const auto it = m_pending.constFind(tag);
    // A late release for timer 1 leaves timer 2 pending.
    if (it != m_pending.cend() && it->timer == timer)
        m_pending.erase(it);
}

} // namespace tv
