#pragma once

// Small routines of the core link that other parts use as well: unique ids,
// bounded retries, JSON decoding off the GUI thread, deleting when present.

#include "base/Clock.h"
#include "base/Ids.h"
#include "base/Json.h"
#include "core/Completer.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>
#include <stdexcept>

namespace tv::core {

// Unique ids live in base (base/Ids.h); the link's code names them here too.
using tv::makeUniqueId;
using tv::uniqueIdMaxBytes;
using tv::writeUniqueId;

// Lines of this many characters (UTF-16 code units) or more are decoded on a
// worker thread.
constexpr qsizetype backgroundDecodeThreshold = 50 * 1024;

// Length in UTF-16 code units of UTF-8 text, without converting it.
qsizetype utf16Length(const QByteArray &utf8);

// Decodes JSON text; a text at or above the threshold is decoded on a worker
// thread and the value handed back here. Throws DecodeError.
QCoro::Task<Json> decodeJsonInBackground(QByteArray text);

// The same without throwing: the value, or the reason it could not be read.
struct JsonDecodeResult
{
    Json value;
    std::optional<std::string> error;
};
QCoro::Task<JsonDecodeResult> tryDecodeJsonInBackground(QByteArray text);
// The same within the given limits.
QCoro::Task<JsonDecodeResult> tryDecodeJsonInBackground(QByteArray text, JsonLimits limits);

// How many decodes ran on a worker thread so far (for tests and diagnostics).
int backgroundJsonDecodeCount();

// Deletes a file or directory when it exists (a directory only with `recursive`
// or when empty). Answers false only when something was there and stays.
bool deleteIfExists(const QString &path, bool recursive = false);

class RetryError : public std::runtime_error
{
public:
    RetryError()
        : std::runtime_error("retry error")
    {
    }
};

// Runs `task` up to `maxTries` times while `retryTest` holds for its result,
// waiting `delayMs` after each such try; when the last try still passes the
// test, waits once more and throws RetryError ("retry error").
template<typename T>
QCoro::Task<T> retryWhile(std::function<bool(const T &)> retryTest, std::function<QCoro::Task<T>()> task, int maxTries = 3,
                          qint64 delayMs = 200, Clock *clock = nullptr)
{
    Clock &c = clock ? *clock : defaultClock();
    for (int attempt = 0; attempt < maxTries; ++attempt) {
        std::optional<T> result;
        result = co_await task();
        if (!retryTest(*result))
            co_return std::move(*result);
        co_await sleepFor(delayMs, c);
    }
    throw RetryError();
}

} // namespace tv::core
