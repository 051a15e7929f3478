/*
 * Start-up before the first frame runs as one coroutine whose steps feed each other: the lock
 * guards the writes, the migrated configuration goes into the container, and the container
 * receives the profiles. Each entry in the trace is made before its step's work, so after an
 * exception the newest name is the step that failed. The environment argument can replace the
 * stores, the brightness, the locale and the window; whatever it leaves empty falls back to the
 * process-wide or platform source.
 */
#include "app/Bootstrap.h"

#include "app/MainWindow.h"
#include "app/Navigation.h"
#include "app/SingleInstance.h"
#include "app/Theme.h"
#include "base/AppPaths.h"
#include "config/Migration.h"
#include "config/Preferences.h"
#include "controller/GlobalState.h"
#include "controller/Startup.h"
#include "l10n/AppLocalizations.h"
#include "profiles/AppDatabase.h"
#include "profiles/MigrationWriter.h"
#include "profiles/ProfileList.h"
#include "profiles/ProfilesDao.h"
#include "state/AppState.h"
#include "state/Providers.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QGuiApplication>
#include <QOperatingSystemVersion>
#include <QPalette>
#include <QSysInfo>

namespace tv::app {

int readOsMajorVersion()
{
    // Not positive where the toolkit has no version for the running system, as on Linux; the
    // distribution's release string is then used.
    const int major = QOperatingSystemVersion::current().majorVersion();
    if (major > 0)
        return major;
    bool ok = false;
    // Only the part before the first dot is parsed: "24.04" gives 24, while a release that isn't a
    // number fails the conversion and gives 0.
    const int release = QSysInfo::productVersion().section(QLatin1Char('.'), 0, 0).toInt(&ok);
    return ok ? release : 0;
}

state::Brightness readPlatformBrightness()
{
    // Lightness runs from 0 to 255, so a window colour in the lower half counts as dark.
    const QColor window = QGuiApplication::palette().color(QPalette::Window);
    return window.lightness() < 128 ? state::Brightness::dark : state::Brightness::light;
}

QString StartupTrace::text() const
{
    QStringList lines;
    // Walks backwards so the latest step is numbered 0: steps A, B, C give "#0 C", "#1 B", "#2 A".
    // With no steps the index starts at -1 and the text is empty.
    for (qsizetype i = m_steps.size() - 1, n = 0; i >= 0; --i, ++n)
        lines.append(QStringLiteral("#%1 %2").arg(n).arg(m_steps.at(i)));
    return lines.join(QLatin1Char('\n'));
}

// The global state and the trace are held by reference across suspensions, so both must outlive
// the task, as must the objects that the environment points to. The environment itself is taken by
// value and lives in the coroutine's frame.
QCoro::Task<BootstrapResult> bootstrapProviderContainer(controller::GlobalState &global, int osMajorVersion, BootstrapEnv env,
                                                        StartupTrace &trace)
{
    // The lock comes before anything is written (settings, migration,
    // database), so a second instance changes nothing.
    if (env.takeLock) {
        trace.enter(QStringLiteral("acquireSingleInstanceLock"));
        const QString path = env.lockPath.isEmpty() ? lockFilePath() : env.lockPath;
        const LockOutcome lock = acquireSingleInstanceLock(path);
        // Raised as its own type so that the caller can tell a second instance from a real
        // failure. It derives from runtime_error, so a handler for it has to come before the
        // general one.
        if (lock.kind == LockOutcome::Kind::heldElsewhere)
            throw InstanceRunning();
        if (!lock.acquired())
            throw std::runtime_error(lock.reason.toStdString());
    }

    trace.enter(QStringLiteral("bootstrap step 1: read the platform brightness"));
    const state::Brightness brightness = env.brightness ? env.brightness() : readPlatformBrightness();

    trace.enter(QStringLiteral("bootstrap step 2: initial AppState"));
    const state::AppState appState = state::AppState::initial(osMajorVersion, brightness);

    // Steps 3, 7 and 8 (the runtime, settings and database overrides) meet in
    // one container built at step 8.

    trace.enter(QStringLiteral("bootstrap step 4: package information"));
    // Reads the name and version from the application object, so these must be set on it before
    // this coroutine starts.
    global.setPackageInfo({ QCoreApplication::applicationName(), QCoreApplication::applicationVersion() });

    trace.enter(QStringLiteral("bootstrap step 5: Preferences.getConfigMap"));
    config::Preferences &preferences = env.preferences ? *env.preferences : config::Preferences::instance();
    std::optional<Json> stored = co_await preferences.getConfigMap();

    trace.enter(QStringLiteral("bootstrap step 6: Migration.migrateIfNeeded"));
    profiles::AppDatabase &database = env.database ? *env.database : profiles::AppDatabase::instance();
    profiles::DatabaseMigrationSink sink(database, preferences);
    config::Migration migration(preferences, [] { return AppPaths::instance().getHomeDirPath(); });
    // The stored map is moved in and not usable afterwards; from here on the returned
    // configuration is the one that counts. The sink and the migration are locals of the coroutine
    // frame, so they stay alive while this waits.
    config::Config config = co_await migration.migrateIfNeeded(std::move(stored), sink);

    // The profiles are read on the database's worker (its first use opens the
    // database) while this thread builds the container and loads the
    // messages, which need no profile.
    trace.enter(QStringLiteral("bootstrap step 9: profiles (read started)"));
    // Only started here; the result is awaited after the messages are loaded.
    QFuture<QList<config::Profile>> profilesRead = database.profilesDao().getAll();

    trace.enter(QStringLiteral("bootstrap step 8: provider container"));
    // The order is fixed: navigation items, then the caller's extra overrides, then the late ones,
    // which are requested only now so they can use values obtained during the earlier steps.
    QList<state::Override> extra { navigationItemsOverride() };
    extra.append(env.extraOverrides);
    if (env.lateOverrides)
        extra.append(env.lateOverrides());
    auto container = controller::createAppContainer(appState, config, &database, extra);
    // The first frame's colours are computed on a worker meanwhile as well.
    prefetchCurrentScheme(*container);

    trace.enter(QStringLiteral("bootstrap step 10: choose the locale"));
    const l10n::Locale platform = env.platformLocale ? env.platformLocale() : l10n::platformPreferredLocale();
    // Combines the language setting from the migrated configuration with the platform's choice,
    // which is why it can't run before the migration.
    const l10n::Locale locale = l10n::startupLocale(config.appSettingProps.locale, platform);

    trace.enter(QStringLiteral("bootstrap step 11: AppLocalizations.load"));
    l10n::AppLocalizations::load(locale);

    trace.enter(QStringLiteral("bootstrap step 9: profiles"));
    const QList<config::Profile> loaded = co_await profilesRead;
    // The short-lived notifier puts the list into the container, so the container must exist by
    // now and the read must have finished.
    profiles::ProfilesNotifier(*container, database.profilesDao()).setProfiles(loaded);

    if (env.window) {
        trace.enter(QStringLiteral("bootstrap step 12: setupWindow"));
        env.window->setupWindow(osMajorVersion, config.windowProps);
    }

    BootstrapResult result;
    result.container = std::move(container);
    // Moved out last, because the locale choice and the window set-up above still read the
    // configuration.
    result.config = std::move(config);
    result.locale = locale;
    co_return result;
}

} // namespace tv::app
