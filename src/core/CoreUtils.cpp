/*
 * Decodes JSON either at once or on a pool thread, depending on the text's length, and deletes
 * paths that may be absent. Both roads of the decoding end in a JsonDecodeResult, which carries a
 * failure as text; only decodeJsonInBackground turns it back into an exception.
 */
#include "core/CoreUtils.h"


#include <QCoroFuture>
#include <QDir>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QThread>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <charconv>
#include <chrono>

namespace tv::core {

namespace {
// Atomic because several workers may raise it while another thread reads it.
std::atomic<int> g_backgroundDecodes { 0 };
}

qsizetype utf16Length(const QByteArray &utf8)
{
    qsizetype units = 0;
    for (const char c : utf8) {
        const auto b = static_cast<unsigned char>(c);
        // Continuation bytes (10xxxxxx) add nothing, and a lead byte from 0xF0 up stands for a
        // surrogate pair. One character each of 1, 2, 3 and 4 bytes gives 1 + 1 + 1 + 2 = 5 units
        // from 10 bytes.
        if ((b & 0xC0) != 0x80)
            units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

namespace {

JsonDecodeResult decodeNow(const QByteArray &bytes, const std::optional<JsonLimits> &limits)
{
    // A DecodeError becomes a value here, so it need not cross from the worker to the waiting
    // thread.
    try {
        if (limits)
            return JsonDecodeResult { parseJson(bytes, *limits), std::nullopt };
        return JsonDecodeResult { parseJson(bytes), std::nullopt };
    } catch (const DecodeError &e) {
        return JsonDecodeResult { Json(), std::string(e.what()) };
    }
}

QCoro::Task<JsonDecodeResult> readyResult(JsonDecodeResult result)
{
    co_return result;
}

QCoro::Task<JsonDecodeResult> resultOf(QFuture<JsonDecodeResult> future)
{
    JsonDecodeResult out;
    out = co_await future;
    co_return out;
}

// Not a coroutine itself: GCC 12 destroys locals of a coroutine that both
// returns early and awaits a worker twice, so the two roads are kept apart.
QCoro::Task<JsonDecodeResult> decodeMaybeInBackground(QByteArray text, std::optional<JsonLimits> limits = {})
{
    if (utf16Length(text) < backgroundDecodeThreshold)
        return readyResult(decodeNow(text, limits));
    // The worker gets its own reference to the text and hands the value back.
    QThread *gui = QThread::currentThread();
    // Everything is captured by value, since the worker may still run after this function has
    // returned.
    return resultOf(QtConcurrent::run([text, gui, limits]() -> JsonDecodeResult {
        if (QThread::currentThread() != gui)
            ++g_backgroundDecodes;
        return decodeNow(text, limits);
    }));
}

} // namespace

QCoro::Task<JsonDecodeResult> tryDecodeJsonInBackground(QByteArray text)
{
    return decodeMaybeInBackground(std::move(text));
}

QCoro::Task<JsonDecodeResult> tryDecodeJsonInBackground(QByteArray text, JsonLimits limits)
{
    return decodeMaybeInBackground(std::move(text), limits);
}

QCoro::Task<Json> decodeJsonInBackground(QByteArray text)
{
    JsonDecodeResult out;
    out = co_await tryDecodeJsonInBackground(std::move(text));
    if (out.error)
        throw DecodeError(*out.error);
    co_return std::move(out.value);
}

int backgroundJsonDecodeCount()
{
    return g_backgroundDecodes.load();
}

bool deleteIfExists(const QString &path, bool recursive)
{
    const QFileInfo info(path);
    // exists() follows links and is false for one whose target is gone, so the link itself is
    // tested too.
    if (!info.exists() && !info.isSymLink())
        return true;
    // A link to a directory goes to the plain remove below, which deletes the link and leaves the
    // target's contents alone.
    if (info.isDir() && !info.isSymLink()) {
        QDir dir(path);
        return recursive ? dir.removeRecursively() : dir.rmdir(path);
    }
    return QFile::remove(path);
}

} // namespace tv::core
