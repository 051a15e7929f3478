/*
 * Runs an action once its tag has been quiet for a delay: each call drops the tag's waiting timer
 * and starts a new one, so the last action wins. One table, with an entry per waiting tag, is
 * shared by calls, cancels and the timers themselves.
 */
#include "app/base/Debouncer.h"

namespace tv {

Debouncer::Debouncer(Clock *clock)
    : m_clock(clock)
{
}

Debouncer::~Debouncer()
{
    // The timers' actions use this object, so none may fire after it.
    for (const Entry &e : std::as_const(m_pending))
        e.clock->cancelTimer(e.timer);
}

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

Clock &Debouncer::clock() const
{
    return m_clock ? *m_clock : defaultClock();
}

void Debouncer::call(FunctionTag tag, std::function<void()> action, std::optional<qint64> delayMs)
{
    cancel(tag);
    Clock &c = clock();
    const auto timer = c.startTimer(delayMs.value_or(defaultDelayMs(tag)), [this, tag, action = std::move(action)] {
        // The entry goes first, so an action that calls again for its tag keeps its new entry.
        m_pending.remove(tag);
        action();
    });
    m_pending.insert(tag, Entry { &c, timer });
}

void Debouncer::cancel(FunctionTag tag)
{
    const auto it = m_pending.constFind(tag);
    if (it == m_pending.cend())
        return;
    // Timer ids belong to the clock that gave them, and the default clock may have changed since.
    it->clock->cancelTimer(it->timer);
    m_pending.erase(it);
}

bool Debouncer::isPending(FunctionTag tag) const
{
    return m_pending.contains(tag);
}

} // namespace tv
