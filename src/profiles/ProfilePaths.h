#pragma once

// Where profiles, their providers' files and the overwrite scripts live, all
// below AppPaths' support (home) directory, and the private folder of the
// plain-text scratch copies that the core reads.

#include <QByteArray>
#include <QString>

namespace tv::profiles {

// home / "profiles"
QString getProfilesDirPath();
// profiles directory / id + ".yaml"
QString getProfilePath(qint64 id);
// profiles directory / "providers" / id
QString getProvidersDirPath(qint64 id);
// home / "scripts"
QString getScriptsDirPath();
// scripts directory / id text + ".js"
QString getScriptPath(const QString &idText);

// The folder of the scratch copies: "scratch" in the application's cache
// directory, mode 0700, created when missing. A scratch copy holds a profile
// in plain text, so it never goes to the shared system temporary directory.
// Throws std::runtime_error when the folder cannot be made private (it is not
// a directory of this user, or a symbolic link stands in its place).
QString getScratchDirPath();
// A new name in the scratch folder ("temp" and a unique id); nothing is created.
QString getTempFilePath();

// The key of the stored profile files (the deployment setting TV_PROFILE_FILE_KEY).
QByteArray profileFileKey();

} // namespace tv::profiles
