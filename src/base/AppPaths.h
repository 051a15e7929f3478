#pragma once

// The application's four directories: support (the home directory of the
// database, "config.yaml", the profiles and scripts, the lock file and the
// preferences file), downloads, temporary and cache.
//
// Each directory is asked of the platform (QStandardPaths) at its first use,
// created when missing and then kept for the rest of the process. Tests point
// a directory elsewhere with setOverride before its first use, or rely on the
// private HOME and XDG folders that every test runs with.

#include <QMutex>
#include <QString>

#include <optional>

namespace tv {

class AppPaths
{
public:
    enum class Dir { support, downloads, temporary, cache };

    static AppPaths &instance();

    // The application support directory. Throws std::runtime_error when the
    // platform names none or it cannot be created.
    QString getHomeDirPath();

    // The downloads directory; none when the platform has none.
    std::optional<QString> getDownloadsDirPath();

    // The temporary directory. Throws std::runtime_error like getHomeDirPath.
    QString getTempDirPath();

    // A fresh path for a scratch file in the temporary directory; the file
    // itself is not created.
    QString getTempFilePath();

    // The application cache directory. Throws std::runtime_error like getHomeDirPath.
    QString getCacheDirPath();

    // Points a directory elsewhere (an empty path: back to the platform's) and
    // forgets what was resolved for it before.
    void setOverride(Dir dir, const QString &path);

private:
    AppPaths() = default;

    std::optional<QString> resolve(Dir dir);
    QString required(Dir dir);

    QMutex m_mutex;
    std::optional<QString> m_overrides[4];
    std::optional<QString> m_resolved[4];
};

} // namespace tv
