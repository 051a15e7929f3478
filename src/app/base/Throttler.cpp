/*
 * Runs the first action given for a tag when its delay ends and drops the ones that come
 * meanwhile, so a steady stream of calls still gets its runs. An entry in the pending table blocks
 * the tag until the action has returned or thrown, or until a cancel.
 */
#include "app/base/Throttler.h"

#include <memory>

namespace tv {

Throttler::Throttler(Clock *clock)
    : m_clock(clock)
{
}

Throttler::~Throttler()
{
    for (const Entry &e : std::as_const(m_pending))
        e.clock->cancelTimer(e.timer);
}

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

Clock &Throttler::clock() const
{
    return m_clock ? *m_clock : defaultClock();
}

// Returns true when the call was dropped, false when it started a timer. With a 600 ms delay,
// calls at 0, 200 and 500 run only the first action, at 600.
bool Throttler::call(FunctionTag tag, std::function<void()> action, std::optional<qint64> delayMs)
{
    if (m_pending.contains(tag))
        return true;
    Clock &c = clock();
    // The timer's action needs its own id, known only after startTimer returns, so both sides
    // share this cell.
    auto self = std::make_shared<Clock::TimerId>(0);
    *self = c.startTimer(delayMs.value_or(defaultDelayMs(tag)), [this, tag, self, action = std::move(action)] {
        // The window closes after the run, also when the action throws. An
        // action that cancelled and called again owns the tag now: leave it.
        struct Reopen
        {
            Throttler *throttler;
            FunctionTag tag;
            Clock::TimerId timer;
            ~Reopen()
            {
                const auto it = throttler->m_pending.constFind(tag);
                if (it != throttler->m_pending.cend() && it->timer == timer)
                    throttler->m_pending.erase(it);
            }
        } reopen { this, tag, *self };
        // The tag still counts as pending here: a call for it from inside the action is dropped
        // unless the action cancels first.
        action();
    });
    m_pending.insert(tag, Entry { &c, *self });
    return false;
}

void Throttler::cancel(FunctionTag tag)
{
    const auto it = m_pending.constFind(tag);
    if (it == m_pending.cend())
        return;
    it->clock->cancelTimer(it->timer);
    m_pending.erase(it);
}

bool Throttler::isPending(FunctionTag tag) const
{
    return m_pending.contains(tag);
}

} // namespace tv
