#pragma once

// Row ids and order keys of the stored data.
//
// An id is a positive 64-bit number that grows with time:
//   bits 63..22  milliseconds since 2024-01-01 00:00:00 UTC
//   bits 21..12  node number, always 1 (so bit 12 is set)
//   bits 11..0   sequence within the millisecond
// The layout and the epoch are part of the database format: never change them.
//
// Unique ids of the session (request ids, selection keys, temporary names)
// are texts: microseconds since the Unix epoch in decimal, then 8 random
// letters a-z.
//
// Order keys are texts over 62 digits that sort as plain text; a key can always
// be made strictly between two others, so moving one entry of a user-ordered
// list rewrites that entry's key only.

#include <QString>

#include <functional>
#include <optional>

namespace tv {

class IdGenerator
{
public:
    // Milliseconds since the Unix epoch. Tests hand in their own clock.
    using Clock = std::function<qint64()>;

    static constexpr qint64 epochMs = 1704067200000; // 2024-01-01 00:00:00 UTC
    static constexpr int nodeShift = 12;
    static constexpr int timeShift = 22;
    static constexpr qint64 node = 1;
    static constexpr int sequenceMask = 0xFFF;

    explicit IdGenerator(Clock clock = {});

    // The generator of the event loop of the interface. A background worker
    // makes its own IdGenerator; one generator is not meant for two threads.
    static IdGenerator &instance();

    // The next id, greater than every id this generator handed out before.
    // After 4096 ids in one millisecond it waits for the next millisecond.
    // Throws std::invalid_argument when the clock reads earlier than the last
    // id's millisecond; the generator's state is then unchanged.
    qint64 nextId();

private:
    Clock m_clock;
    qint64 m_lastTimestamp = -1;
    int m_sequence = 0;
};

// A key strictly between `a` and `b` (none: before everything / after
// everything); "a0" for an empty list. Throws std::runtime_error for an invalid
// key or when `a` is not below `b`.
QString nextOrderKey(const std::optional<QString> &a, const std::optional<QString> &b);

// A unique id as above.
QString makeUniqueId();
// The same text written to `out`, which holds at least `uniqueIdMaxBytes`;
// gives the number of bytes written.
inline constexpr int uniqueIdMaxBytes = 32;
int writeUniqueId(char *out);

} // namespace tv
