/*
 * Builds the paths of profile, provider and script files from ids by joining text, without
 * touching the disk. The scratch folder differs: each request for it, including each new temporary
 * name, creates or checks the folder first and may throw.
 */
#include "profiles/ProfilePaths.h"

#include "base/AppPaths.h"
#include "core/CoreUtils.h"

#include <QDir>
#include <QFileInfo>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

#ifndef TV_PROFILE_FILE_KEY
#define TV_PROFILE_FILE_KEY "Vandrel4719@HarborLockSeal!"
#endif

namespace tv::profiles {

QString getProfilesDirPath()
{
    return AppPaths::instance().getHomeDirPath() + QStringLiteral("/profiles");
}

QString getProfilePath(qint64 id)
{
    return getProfilesDirPath() + u'/' + QString::number(id) + QStringLiteral(".yaml");
}

QString getProvidersDirPath(qint64 id)
{
    return getProfilesDirPath() + QStringLiteral("/providers/") + QString::number(id);
}

QString getScriptsDirPath()
{
    return AppPaths::instance().getHomeDirPath() + QStringLiteral("/scripts");
}

QString getScriptPath(const QString &idText)
{
    return getScriptsDirPath() + u'/' + idText + QStringLiteral(".js");
}

QString getScratchDirPath()
{
    const QString dir = AppPaths::instance().getCacheDirPath() + QStringLiteral("/scratch");
    const QByteArray native = QFile::encodeName(dir);
    // An existing entry is accepted here and examined below. mkdir makes one level only, so a
    // missing cache directory ends in the exception.
    if (::mkdir(native.constData(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create the scratch folder " + dir.toStdString());
    // lstat: a link in the folder's place is refused, not followed.
    struct stat st
    {
    };
    if (::lstat(native.constData(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::getuid())
        throw std::runtime_error("the scratch folder " + dir.toStdString() + " is not a private directory");
    // Reached only for a directory that this user owns. One found with mode 0755, for example, is
    // narrowed to 0700 before its path is handed out.
    if ((st.st_mode & 0777) != 0700 && ::chmod(native.constData(), 0700) != 0)
        throw std::runtime_error("cannot make the scratch folder " + dir.toStdString() + " private");
    return dir;
}

QString getTempFilePath()
{
    return getScratchDirPath() + QStringLiteral("/temp") + core::makeUniqueId();
}

QByteArray profileFileKey()
{
    return QByteArrayLiteral(TV_PROFILE_FILE_KEY);
}

} // namespace tv::profiles
