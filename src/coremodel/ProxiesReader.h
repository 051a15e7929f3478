#pragma once

// The core's "getProxies" answer read in one pass from its bytes into records.
//
// The answer of a large subscription is megabytes of JSON (10,000 nodes give
// 5.2 MB). Read into a JSON tree first and into records afterwards, it paid
// for the tree, a walk over it and copies on the way; this reader builds the
// entries ProxiesData keeps straight from the text, each container at its
// final size, and of a plain proxy's entry (nearly all of the bytes: id,
// flags, delay history) only what the program reads, the rest checked and
// left in the text until asked for. It reads and refuses exactly what parseJson followed by
// ProxiesData::fromJson does, within the same limits (depth, keys per object,
// counted the same way: a repeated key counts again, and its last value wins);
// only the messages of a refusal differ.

#include "coremodel/CoreMessages.h"
#include "coremodel/Log.h"
#include "coremodel/ProxiesData.h"

#include <QByteArrayView>

#include <memory>
#include <optional>

namespace tv::core {

// The proxies data of `text`, a JSON object; throws DecodeError wherever
// ProxiesData::fromJson(parseJson(text, limits)) throws. A plain proxy's
// entry keeps its Proxy record and its place in `text`, whose bytes the
// entries share (ProxyEntry); every other entry its JSON value.
ProxiesData readProxiesData(const QByteArray &text, const JsonLimits &limits);

// The entries of a "getProxies" answer read while its line arrives: the
// link hands it each longer prefix of the line, and it reads every entry of
// the answer's "proxies" object as soon as its last byte is there, so that
// little is left to read once the line has ended (an answer of 100,000 nodes
// is 47 MB; read after its end it kept the page waiting most of a second).
// It reads only the usual form ("method" before "data", "proxies" an object
// in "data"); it declines any other line at its first bytes, and a line it
// cannot read (malformed, over a limit) as soon as it meets the fault, and
// drops what it read: the line is then read whole as before, which reads or
// refuses it as before. Entries read this way are those readProxiesAnswer
// reads from the whole line.
class ProxiesAnswerFeed
{
public:
    explicit ProxiesAnswerFeed(const JsonLimits &limits);
    ~ProxiesAnswerFeed();
    ProxiesAnswerFeed(const ProxiesAnswerFeed &) = delete;
    ProxiesAnswerFeed &operator=(const ProxiesAnswerFeed &) = delete;

    // `line` holds the first `size` bytes of the line (earlier calls were
    // handed a prefix of the same bytes, maybe at another address); `whole`:
    // the line ends there. Reads the entries these bytes complete.
    void feed(const char *line, qsizetype size, bool whole = false);
    // The whole "proxies" object has been read.
    bool ready() const;
    // This line is left to the usual reading.
    bool declined() const;
    // Entries read so far.
    qsizetype entryCount() const;
    // Drops what was read, for the next line.
    void reset();

    struct State;

private:
    friend std::optional<ActionResult> readProxiesAnswer(const QByteArray &, const JsonLimits &, ProxiesAnswerFeed *);
    std::unique_ptr<State> d;
};

// One line of the core link, when it is an answer to "getProxies" (a
// non-empty id, "method" before "data", "data" an object) whose data reads as
// ProxiesData: the answer with its records in `proxiesData` and a null `data`.
// None for any other line, and for one this reader does not take (a repeated
// envelope key, a refusal): the caller reads those the usual way
// (takeActionResult over parseJson), which reads or refuses them as before.
// `fed`: the feed that was handed this line as it arrived; the entries it
// read (when it read them all) are taken from it instead of read again.
std::optional<ActionResult> readProxiesAnswer(const QByteArray &line, const JsonLimits &limits, ProxiesAnswerFeed *fed = nullptr);

// One line of the core link, when it is a log event
// ({"method": .., "data": {"type": "log", "data": {"LogLevel": ..,
// "Payload": ..}}, "id": ""} in any order of keys), read by the same reader
// straight into its record, as Log::fromJson over the event's data gives it
// (stamped with the time of reading). A flood of log lines is most of what a
// busy core sends, and a JSON tree per line cost most of their reading. None
// for any other line and for one this reader does not take (a repeated key,
// a value of another type, a refusal): the caller reads those the usual way.
std::optional<Log> readLogEvent(QByteArrayView line, const JsonLimits &limits);

} // namespace tv::core
