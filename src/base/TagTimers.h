#pragma once

// At most one pending timer per FunctionTag, on a Clock: the bookkeeping that
// the debouncer and the throttler share. Each decides for itself when a tag is
// free again (release), so their rules stay readable beside each other.

#include "base/Clock.h"
#include "base/Enums.h"

#include <QHash>
#include <functional>

namespace tv {

class TagTimers
{
public:
    // Without a clock, each start uses defaultClock() as it is at that moment.
    explicit TagTimers(Clock *clock = nullptr);
    ~TagTimers(); // cancels every pending timer
    TagTimers(const TagTimers &) = delete;
    TagTimers &operator=(const TagTimers &) = delete;

    // Starts the tag's timer (the caller has cancelled any earlier one); when
    // it fires, `fired` gets the timer's id. The tag stays pending until
    // release() or cancel().
    void start(FunctionTag tag, qint64 delayMs, std::function<void(Clock::TimerId)> fired);
    void cancel(FunctionTag tag);
    // Frees the tag when its pending timer still is `timer` (a later start owns it otherwise).
    void release(FunctionTag tag, Clock::TimerId timer);
    bool isPending(FunctionTag tag) const { return m_pending.contains(tag); }

private:
    struct Entry
    {
        Clock *clock;
        Clock::TimerId timer;
    };

    Clock *m_clock;
    QHash<FunctionTag, Entry> m_pending;
};

} // namespace tv
