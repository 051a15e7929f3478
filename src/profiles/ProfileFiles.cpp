/*
 * Keeps profile configurations on disk in scrambled form and moves them between that store and the
 * core. Saving writes a plain scratch copy, has the core check it, and then stores the scrambled
 * bytes; reading goes the other way, from the stored file through a scratch copy to the core's
 * parsed configuration. The file reads and writes of both paths run on worker threads and answer
 * failures as text, which the coroutines turn back into ProfileError.
 */
#include "profiles/ProfileFiles.h"

#include "core/CoreController.h"
#include "profiles/ProfilePaths.h"

#include <QCoroFuture>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace tv::profiles {

namespace {

// The key repeated to a length that is a multiple of both the key's length and
// 64, so that the inner loop is a plain XOR of two buffers (vectorised).
QByteArray keyPattern(const QByteArray &key)
{
    // For a 10-byte key n runs 10, 20 and so on up to 320, the first multiple of 64. An empty key
    // gives an empty pattern.
    qsizetype n = key.size();
    while (n % 64 != 0)
        n += key.size();
    QByteArray pattern;
    pattern.reserve(n);
    while (pattern.size() < n)
        pattern += key;
    return pattern;
}

// A plain-text scratch copy for the core: created new (never an existing file
// or link) with mode 0600 in the private scratch folder, removed when the
// object goes, whichever way the operation ends.
class ScratchFile
{
public:
    ScratchFile()
        : m_path(getTempFilePath())
    {
    }
    ~ScratchFile() { QFile::remove(m_path); }
    ScratchFile(const ScratchFile &) = delete;
    ScratchFile &operator=(const ScratchFile &) = delete;

    const QString &path() const { return m_path; }

private:
    QString m_path;
};

// Empty when written, else why not.
QString writeNewFile(const QString &path, const QByteArray &bytes)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return QStringLiteral("cannot create %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    qsizetype done = 0;
    // write may take fewer bytes than offered: of 10000, a first call that takes 4096 leaves 5904
    // for the next, starting at offset 4096. A call interrupted by a signal is repeated.
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            // Read before close, which may set errno itself.
            const QString reason = QString::fromLocal8Bit(std::strerror(errno));
            ::close(fd);
            return QStringLiteral("cannot write %1: %2").arg(path, reason);
        }
        done += n;
    }
    // Some file systems report a failed write only at close, so its result counts too.
    if (::close(fd) != 0)
        return QStringLiteral("cannot write %1: %2").arg(path, QString::fromLocal8Bit(std::strerror(errno)));
    return {};
}

QString writeWhole(const QString &path, const QByteArray &bytes)
{
    try {
        writeBytesEnsuringExists(path, bytes);
    } catch (const ProfileError &e) {
        return e.text();
    }
    return {};
}

// Kept out of the coroutines: GCC 12 destroys a coroutine's local twice when
// a lambda that copies it is built inside a co_await expression.
QFuture<QString> writeScratchOnWorker(const QString &path, const QByteArray &plain)
{
    return QtConcurrent::run([path, plain] { return writeNewFile(path, plain); });
}

QFuture<QString> storeScrambledOnWorker(const QString &path, const QByteArray &plain)
{
    return QtConcurrent::run([path, plain] { return writeWhole(path, scrambleProfileData(plain)); });
}

struct ReadOutcome
{
    QByteArray plain;
    QString error;
};

QFuture<ReadOutcome> readPlainOnWorker(const QString &path)
{
    return QtConcurrent::run([path] {
        ReadOutcome out;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            out.error = QStringLiteral("cannot read %1: %2").arg(path, file.errorString());
            return out;
        }
        out.plain = file.readAll();
        // XOR with the same key undoes itself, so the call that scrambles also gives the plain
        // bytes back.
        scrambleInPlace(out.plain.data(), out.plain.size(), profileFileKey());
        return out;
    });
}

} // namespace

void scrambleInPlace(char *data, qsizetype size, const QByteArray &key)
{
    // The empty key must stop here: its pattern has length 0, and the block loop below would never
    // advance.
    if (key.isEmpty() || size <= 0)
        return;
    // One cached pattern per thread, rebuilt when the key differs, so worker threads need no lock.
    static thread_local QByteArray cachedKey;
    static thread_local QByteArray cachedPattern;
    if (cachedKey != key) {
        cachedKey = key;
        cachedPattern = keyPattern(key);
    }
    const auto *pattern = reinterpret_cast<const unsigned char *>(cachedPattern.constData());
    const qsizetype block = cachedPattern.size();
    auto *bytes = reinterpret_cast<unsigned char *>(data);
    qsizetype i = 0;
    // With a 64-byte pattern and 150 bytes, two blocks cover 0 to 127 and the tail loop does 128
    // to 149 with pattern bytes 0 to 21. Each block may restart at pattern byte 0 because the
    // pattern holds whole repeats of the key, so byte i meets key byte i modulo the key's length.
    for (; i + block <= size; i += block) {
        unsigned char *out = bytes + i;
        for (qsizetype j = 0; j < block; ++j)
            out[j] ^= pattern[j];
    }
    for (qsizetype j = 0; i < size; ++i, ++j)
        bytes[i] ^= pattern[j];
}

QByteArray scrambleProfileData(const QByteArray &bytes, const QByteArray &key)
{
    // Shares the data until data() detaches it, so the caller's bytes stay as they were.
    QByteArray out = bytes;
    if (!out.isEmpty())
        scrambleInPlace(out.data(), out.size(), key);
    return out;
}

QByteArray scrambleProfileData(const QByteArray &bytes)
{
    return scrambleProfileData(bytes, profileFileKey());
}

void writeBytesEnsuringExists(const QString &path, const QByteArray &bytes)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw ProfileError(QStringLiteral("cannot create the directory %1").arg(info.absolutePath()));
    // QSaveFile writes to a temporary file and puts it in place at commit, so a failed write
    // leaves an earlier file at this path intact.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw ProfileError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
    if (file.write(bytes) != bytes.size() || !file.commit())
        throw ProfileError(QStringLiteral("cannot write %1: %2").arg(path, file.errorString()));
}

QString getProfileFile(const config::Profile &profile, bool create)
{
    const QString path = getProfilePath(profile.id);
    if (create && !QFileInfo::exists(path))
        writeBytesEnsuringExists(path, {});
    return path;
}

QCoro::Task<config::Profile> saveProfileFile(core::CoreController &core, config::Profile profile, QByteArray bytes)
{
    const ScratchFile scratch;
    QString error;
    QFuture<QString> written = writeScratchOnWorker(scratch.path(), bytes);
    error = co_await written;
    if (!error.isEmpty())
        throw ProfileError(error);

    // A check the core does not answer is no acceptance: nothing is stored.
    core::Result<QString> checked;
    checked = co_await core.validateConfig(scratch.path());
    if (!checked.isSuccess())
        throw ProfileError(checked.message);

    QFuture<QString> stored = storeScrambledOnWorker(getProfilePath(profile.id), bytes);
    error = co_await stored;
    if (!error.isEmpty())
        throw ProfileError(error);
    // Stamped only after the store succeeded; a refused configuration leaves the stored file as it
    // was and returns no profile.
    profile.lastUpdateDate = QDateTime::currentDateTime();
    co_return profile;
}

QCoro::Task<Json> getProfileConfig(core::CoreController &core, qint64 id)
{
    const QString path = getProfilePath(id);
    if (!QFileInfo(path).isFile())
        throw ProfileError(QStringLiteral("Profile file not found"));
    ReadOutcome read;
    QFuture<ReadOutcome> reading = readPlainOnWorker(path);
    read = co_await reading;
    if (!read.error.isEmpty())
        throw ProfileError(read.error);

    // The inner scope ends the scratch file's life as soon as the core has answered, before the
    // result is processed.
    core::Result<Json> result;
    {
        const ScratchFile scratch;
        QFuture<QString> written = writeScratchOnWorker(scratch.path(), read.plain);
        const QString error = co_await written;
        if (!error.isEmpty())
            throw ProfileError(error);
        read.plain.clear();
        result = co_await core.getConfig(scratch.path());
    }
    if (!result.isSuccess())
        throw ProfileError(result.message);

    // An answer without data, or with something other than an object, becomes an empty object, so
    // the key access below works.
    Json config = result.data && result.data->is_object() ? std::move(*result.data) : Json::object();
    // The value under "rule" moves to "rules", replacing one already there; without "rule",
    // "rules" becomes null. The move comes before erase, which invalidates the iterator.
    Json rules;
    if (const auto it = config.find("rule"); it != config.end()) {
        rules = std::move(*it);
        config.erase(it);
    }
    config["rules"] = std::move(rules);
    co_return config;
}

QCoro::Task<> deleteProfileFiles(core::CoreController &core, qint64 id)
{
    const QString file = getProfilePath(id);
    // The profile file is removed directly, while the providers folder is handed to the core for
    // deletion.
    const QString providers = getProvidersDirPath(id);
    if (QFileInfo::exists(file))
        QFile::remove(file);
    co_await core.deleteFile(providers);
}

} // namespace tv::profiles
