/*
 * A single held flag gates deferred work, and opening the gate signals the waiters.
 */
#include "base/FirstFrame.h"

namespace tv {

FirstFrame &FirstFrame::instance()
{
    static FirstFrame *gate = new FirstFrame; // outlives every waiter
    return *gate;
}

void FirstFrame::hold()
{
    instance().m_held = true;
}

void FirstFrame::pass()
{
    FirstFrame &gate = instance();
    if (!gate.m_held)
        return;
    // Cleared before the signal, so slots already see passed() as true.
    gate.m_held = false;
    Q_EMIT gate.passedNow();
}

bool FirstFrame::passed()
{
    return !instance().m_held;
}

} // namespace tv
