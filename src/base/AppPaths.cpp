/*
 * Finds each directory on demand and keeps the result: the path comes from an override or else
 * from the platform, is created when missing and is stored absolute. The getters share one locked
 * lookup and differ in how they treat a failure: downloads passes on the empty result, the others
 * throw. Overrides and results sit in two arrays indexed by the enum value.
 */
#include "base/AppPaths.h"

#include <QDir>
#include <QStandardPaths>
#include <QUuid>

#include <stdexcept>

namespace tv {

namespace {

QStandardPaths::StandardLocation locationOf(AppPaths::Dir dir)
{
    switch (dir) {
    case AppPaths::Dir::support:
        return QStandardPaths::AppDataLocation;
    case AppPaths::Dir::downloads:
        return QStandardPaths::DownloadLocation;
    case AppPaths::Dir::temporary:
        return QStandardPaths::TempLocation;
    case AppPaths::Dir::cache:
        return QStandardPaths::CacheLocation;
    }
    return QStandardPaths::TempLocation;
}

const char *nameOf(AppPaths::Dir dir)
{
    switch (dir) {
    case AppPaths::Dir::support:
        return "application support";
    case AppPaths::Dir::downloads:
        return "downloads";
    case AppPaths::Dir::temporary:
        return "temporary";
    case AppPaths::Dir::cache:
        return "cache";
    }
    return "";
}

} // namespace

AppPaths &AppPaths::instance()
{
    static AppPaths paths;
    return paths;
}

std::optional<QString> AppPaths::resolve(Dir dir)
{
    const auto i = static_cast<size_t>(dir);
    // Held through the platform query and the creation, so a second thread asking meanwhile waits
    // and then finds the stored path.
    QMutexLocker lock(&m_mutex);
    if (m_resolved[i])
        return m_resolved[i];
    const QString path = m_overrides[i] ? *m_overrides[i] : QStandardPaths::writableLocation(locationOf(dir));
    // A failure is not remembered: the next reader asks again.
    if (path.isEmpty() || !QDir().mkpath(path))
        return std::nullopt;
    // A relative override is tied to the current working directory here; a later change of that
    // directory does not move it.
    m_resolved[i] = QDir::cleanPath(QDir(path).absolutePath());
    return m_resolved[i];
}

QString AppPaths::required(Dir dir)
{
    const auto path = resolve(dir);
    if (!path)
        throw std::runtime_error(std::string("The ") + nameOf(dir) + " directory is not available");
    return *path;
}

QString AppPaths::getHomeDirPath()
{
    return required(Dir::support);
}

std::optional<QString> AppPaths::getDownloadsDirPath()
{
    return resolve(Dir::downloads);
}

QString AppPaths::getTempDirPath()
{
    return required(Dir::temporary);
}

QString AppPaths::getTempFilePath()
{
    // The random UUID keeps scratch files apart without checking what exists.
    return getTempDirPath() + u'/' + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString AppPaths::getCacheDirPath()
{
    return required(Dir::cache);
}

void AppPaths::setOverride(Dir dir, const QString &path)
{
    const auto i = static_cast<size_t>(dir);
    QMutexLocker lock(&m_mutex);
    m_overrides[i] = path.isEmpty() ? std::nullopt : std::optional<QString>(path);
    // Dropping the stored result lets an override work even after the first use; paths handed out
    // earlier stay as they were.
    m_resolved[i].reset();
}

} // namespace tv
