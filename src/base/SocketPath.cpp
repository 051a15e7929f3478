/*
 * Picks a path for a Unix socket that fits in the socket address. socketPathIn tries the caller's
 * folder first and falls back to privateSocketDir, which walks the temporary folders and lets
 * takePrivateSocketDir create or check each candidate. Failures travel up as text: an empty
 * problem means success there, while an empty path means failure here.
 */
#include "base/SocketPath.h"

#include <QDir>
#include <QFile>
#include <cerrno>
#include <cstring>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace tv {

namespace {

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

} // namespace

QString takePrivateSocketDir(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    // EEXIST is no failure: whatever already has the name must pass the checks below.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        return QStringLiteral("cannot create %1: %2").arg(path, errnoText(errno));
    struct stat st {};
    // lstat does not follow a link, so a link to a folder fails the S_ISDIR test; stat would let
    // it through.
    if (::lstat(native.constData(), &st) != 0)
        return QStringLiteral("cannot read %1: %2").arg(path, errnoText(errno));
    if (!S_ISDIR(st.st_mode))
        return QStringLiteral("%1 is not a folder").arg(path);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("%1 belongs to another user").arg(path);
    // Any group or other bit refuses the folder: 0750 leaves 050, 0700 leaves 0.
    if ((st.st_mode & 077) != 0)
        return QStringLiteral("%1 is open to other users (mode %2)").arg(path, QString::number(st.st_mode & 0777, 8));
    return {};
}

int maxSocketPathBytes()
{
    // The address's field less its NUL, and one byte less again: Qt's local
    // server refuses a name that fills the field exactly.
    return int(sizeof(sockaddr_un {}.sun_path)) - 2;
}

bool fitsSocketAddress(const QString &path)
{
    // Counts encoded bytes, not characters: in UTF-8 an "é" takes two.
    return !path.isEmpty() && QFile::encodeName(path).size() <= maxSocketPathBytes();
}

QString privateSocketDir(QString *error)
{
    const QString name = QStringLiteral("tarnvale-") + QString::number(::geteuid());
    // "/tmp" is there on every system this runs on; TMPDIR may be deep (on
    // macOS it always is, under /var/folders) but is the user's choice first.
    // A name of the socket needs room after the folder: 40 bytes are kept.
    QStringList roots { QDir::tempPath() };
    if (roots.first() != QLatin1String("/tmp"))
        roots << QStringLiteral("/tmp");
    QString reasons;
    for (const QString &root : roots) {
        const QString dir = QDir(root).filePath(name);
        // On Linux the folder may take 106 - 40 = 66 bytes.
        if (QFile::encodeName(dir).size() > maxSocketPathBytes() - 40) {
            reasons += (reasons.isEmpty() ? QString() : QStringLiteral("; ")) + dir + QStringLiteral(" is too long");
            continue;
        }
        const QString problem = takePrivateSocketDir(dir);
        if (problem.isEmpty())
            return dir;
        reasons += (reasons.isEmpty() ? QString() : QStringLiteral("; ")) + problem;
    }
    if (error)
        *error = QStringLiteral("no private folder for sockets: ") + reasons;
    return {};
}

SocketPathChoice socketPathIn(const QString &dir, const QString &name)
{
    const QString wanted = QDir(dir).filePath(name);
    // An empty `dir` is ruled out by itself, since QDir would resolve the name against the current
    // directory.
    if (!dir.isEmpty() && fitsSocketAddress(wanted))
        return { wanted, {} };
    const QString why = dir.isEmpty() ? QStringLiteral("no folder was given for the socket %1").arg(name)
                                      : QStringLiteral("the socket path %1 is %2 bytes long, longer than a socket path may be (%3 bytes)")
                                            .arg(wanted)
                                            .arg(QFile::encodeName(wanted).size())
                                            .arg(maxSocketPathBytes());
    QString error;
    const QString fallback = privateSocketDir(&error);
    if (fallback.isEmpty())
        return { {}, why + QStringLiteral("; ") + error };
    const QString path = QDir(fallback).filePath(name);
    // A 66-byte folder and the slash leave 39 bytes on Linux, so a longer name can still fail
    // here.
    if (!fitsSocketAddress(path))
        return { {}, why + QStringLiteral("; the name is too long for %1 as well").arg(fallback) };
    return { path, why + QStringLiteral("; using %1 instead").arg(path) };
}

} // namespace tv
