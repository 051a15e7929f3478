#pragma once

// Running the built program in a test: a home of its own (settings, data,
// cache and runtime folders inside a temporary folder), drawing offscreen;
// a program that runs on should not look for updates (the update manifest's
// built-in address is outside, where tests never go).

#include "config/Config.h"
#include "config/Preferences.h"
#include "config/SecretStore.h"
#include "support/WaitTask.h"

#include <QDir>
#include <QFile>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <sys/stat.h>

namespace tv::test {

inline QProcessEnvironment privateEnvironment(const QTemporaryDir &home)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("HOME"), home.path());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral(".config")));
    env.insert(QStringLiteral("XDG_DATA_HOME"), home.filePath(QStringLiteral(".local/share")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), home.filePath(QStringLiteral(".cache")));
    QDir().mkpath(home.filePath(QStringLiteral("run")));
    ::chmod(QFile::encodeName(home.filePath(QStringLiteral("run"))).constData(), 0700);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    return env;
}

// Stored settings with the update check off, where the program of that home
// looks for them.
inline void storeSettingsWithoutUpdateCheck(const QTemporaryDir &home)
{
    const QString support = home.filePath(QStringLiteral(".local/share/Tarnvale/Tarnvale"));
    QDir().mkpath(support);
    config::Preferences preferences(
        [path = support + QStringLiteral("/preferences.json")] { return config::Preferences::openFile(path); },
        std::make_shared<config::MemorySecretStore>());
    config::Config settings;
    settings.appSettingProps.autoCheckUpdate = false;
    wait(preferences.saveConfig(settings));
    wait(preferences.setVersion());
}

} // namespace tv::test
