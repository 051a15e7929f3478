/*
 * Drives the application's start-up, periodic updates, profile and group changes and data clean-up
 * by reading and writing providers in a container and calling whichever services are present.
 * Start-up runs from postFrameStart() through attach() to init(), which ends by setting
 * initProvider; until then onCurrentProfileChanged() does nothing. Applying profiles, running the
 * core and exiting belong to the parts m_apply, m_core and m_exit, which share m_ctx and reach
 * back here through callables set in the constructor. The controller may be destroyed while a
 * coroutine waits, so a coroutine that goes on to touch members takes m_ctx.alive() before its
 * first co_await and tests it after each one.
 */
#include "controller/AppController.h"

#include "base/AppLogger.h"
#include "base/AppPaths.h"
#include "config/Preferences.h"
#include "controller/LaunchAtLogin.h"
#include "controller/SafeRun.h"
#include "controller/ShellPorts.h"
#include "core/CoreController.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "panel/AccountProviders.h"
#include "profiles/AppDatabase.h"
#include "profiles/ProfileList.h"
#include "profiles/ProfilePaths.h"
#include "profiles/ProfileUpdate.h"
#include "profiles/ScriptStore.h"
#include "state/DerivedProviders.h"
#include "state/Notifiers.h"
#include "state/Providers.h"

#include <QCoro/QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>
#include <stdexcept>

namespace tv::controller {

namespace {

void log(const QString &message, LogLevel level = LogLevel::info)
{
    controllerLog(message, level);
}

} // namespace

// ---- helpers ------------------------------------------------------------------

QStringList leftoverFiles(const QString &directory, const QSet<qint64> &ids)
{
    // A file is left over when its base name is not a number or is a number outside `ids`. With
    // ids {12}, "12.yaml" is kept, while "13.yaml", "notes.txt" and ".12" are returned.
    // Subdirectories are not entered, and a missing directory gives an empty list.
    QStringList out;
    QDir dir(directory);
    if (!dir.exists())
        return out;
    const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir())
            continue;
        const QString name = entry.fileName();
        // The id runs up to the first "." after the first character, so that
        // "123.tar.gz" belongs to id 123; a leading dot is part of the name.
        const qsizetype dot = name.indexOf(u'.', 1);
        const QString base = dot > 0 ? name.left(dot) : name;
        bool isNumber = false;
        const qint64 id = base.toLongLong(&isNumber);
        if (!isNumber || !ids.contains(id))
            out.append(entry.filePath());
    }
    return out;
}

// Due means auto-update is on, the period has fully passed and there is a url to download from.
// The comparison is strict: with a period of 24 hours and a last update at 10:00, the profile is
// not yet due at exactly 10:00 the next day, but is one millisecond later. A profile that was
// never updated is due at once.
bool isProfileUpdateDue(const config::Profile &profile, const QDateTime &now)
{
    if (!profile.autoUpdate)
        return false;
    if (profile.lastUpdateDate) {
        const qint64 periodMs = std::chrono::duration_cast<std::chrono::milliseconds>(profile.autoUpdateDuration).count();
        if (!(profile.lastUpdateDate->addMSecs(periodMs) < now))
            return false;
    }
    return !profile.url.isEmpty();
}

// ---- construction -------------------------------------------------------------

AppController::AppController(Services services, Hooks hooks)
    : m_ctx(services, std::move(hooks))
    , m_apply(m_ctx)
    , m_core(m_ctx, m_apply)
    , m_desktop(m_ctx)
    , m_exit(m_ctx, m_desktop)
{
    // m_core is built with a reference to m_apply, so calls in the other direction go through
    // callables set once all the parts exist. They capture `this`, so the controller must stay at
    // one address for as long as the parts can call them.
    m_apply.restartCore = [this] { return m_core.stopCore(); };
    m_core.tickCallbacks = [this] { return tickCallbacks(); };
    m_exit.flushPendingSaves = [this] { return flushPendingSaves(); };
}

AppController::~AppController()
{
    // Coroutines paused on the clock, and those waiting for a core start,
    // end now: the clock outlives the controller and would resume them on
    // a controller that is gone. Each finds the controller gone and stops.
    m_ctx.retire();
    // Comes after retire(), because a waiter that resumes here must already see the controller as
    // gone.
    m_core.cancelWaiters();
    m_apply.cancelWaiters();
    // The log list lives in the container, which may go with the controller.
    if (m_attached)
        state::detachAppLogger();
    cancelProfileAutoUpdateTimer();
}

// ---- settings -------------------------------------------------------------------

config::Config AppController::config() const
{
    return m_ctx.s.container->read(state::configProvider);
}

// Calls under the same tag replace each other, so a burst of setting changes ends in one save.
// flushPendingSaves() looks for this same tag, so the two must stay in step.
void AppController::debounceSavePreferences()
{
    m_ctx.debouncer().call(FunctionTag::savePreferences, [this] { saveConfigDebounced(); });
}

QCoro::Task<bool> AppController::saveConfigDebounced()
{
    if (!m_ctx.s.preferences)
        co_return false;
    // The configuration is read when the save runs, not when it was requested, so the latest
    // settings are the ones written.
    config::Config current = config();
    co_return co_await m_ctx.s.preferences->saveConfig(std::move(current));
}

// Writes a waiting save at once instead of leaving it to the debouncer; m_exit calls it through
// its callable. With nothing pending it writes nothing.
QCoro::Task<> AppController::flushPendingSaves()
{
    if (!m_ctx.debouncer().isPending(FunctionTag::savePreferences))
        co_return;
    // Cancelled before saving, or the debounced call would write the same settings a second time.
    m_ctx.debouncer().cancel(FunctionTag::savePreferences);
    co_await saveConfigDebounced();
}

// ---- the tick -------------------------------------------------------------------

QCoro::Task<> AppController::updateRunTime()
{
    const auto &start = m_ctx.s.global->startTime();
    // No start time means nothing is running: the run time becomes null, not 0. Otherwise it is
    // the difference in milliseconds, so a start at 1,000 and a present time of 61,500 give
    // 60,500.
    if (!start) {
        m_ctx.s.container->set(state::runTimeProvider, std::optional<qint64>());
        co_return;
    }
    const qint64 now = m_ctx.s.global->clock().now().toMSecsSinceEpoch();
    m_ctx.s.container->set(state::runTimeProvider, std::optional<qint64>(now - start->toMSecsSinceEpoch()));
}

QCoro::Task<> AppController::updateTraffic()
{
    if (!m_ctx.s.core)
        co_return;
    // The controller may go while the core answers (the program ending
    // during a tick): nothing of it is touched after that.
    const auto alive = m_ctx.alive();
    // Read once for both requests, so that the current and the total traffic count the same
    // connections even if the setting changes between them.
    const bool onlyProxy = m_ctx.s.container->read(state::appSettingProvider).onlyStatisticsProxy;
    core::Traffic traffic = co_await m_ctx.s.core->getTraffic(onlyProxy);
    if (!*alive)
        co_return;
    // The newest sample goes to the end of the list, which is where updateTray() takes it from.
    state::FixedListNotifier::add(*m_ctx.s.container, state::trafficsProvider, std::move(traffic));
    core::Traffic total = co_await m_ctx.s.core->getTotalTraffic(onlyProxy);
    if (!*alive)
        co_return;
    m_ctx.s.container->set(state::totalTrafficProvider, std::move(total));
}

QList<GlobalState::TickCallback> AppController::tickCallbacks()
{
    return {
        [this] { return updateRunTime(); },
        [this] { return updateTraffic(); },
    };
}

// ---- start-up -------------------------------------------------------------------

QCoro::Task<> AppController::attach()
{
    // Thrown inside a coroutine, so the caller sees it when awaiting the task, not at the call
    // itself.
    if (m_attachStarted)
        throw std::logic_error("the controller is attached once");
    // Set before the first co_await, so that a second call made while init() is still running is
    // refused too.
    m_attachStarted = true;
    const auto alive = m_ctx.alive();
    co_await init();
    if (!*alive)
        co_return;
    // Set only once init() has finished. The destructor detaches the logger on this flag alone, so
    // a controller that ended during start-up does not detach a logger it never attached.
    m_attached = true;
    state::attachAppLogger(c());
}

void AppController::clearAccountHolders()
{
    c().set(panel::userInfoProvider, std::optional<panel::UserInfo>());
    c().set(panel::subscribeInfoProvider, std::optional<panel::SubscribeInfo>());
}

void AppController::clearGlobalUa()
{
    const config::ClashConfig patch = c().read(state::patchClashConfigProvider);
    // Without a value nothing is written, so the provider is not set needlessly at each start.
    if (!patch.globalUa)
        return;
    config::ClashConfig next = patch;
    next.globalUa.reset();
    c().set(state::patchClashConfigProvider, std::move(next));
}

// Each early clean-up step catches its own failure, so one that fails does not stop the start. The
// detached tasks run alongside, while the last four steps are awaited in order because each may
// end the controller or prepare the next. An error from one of those four leaves initProvider
// false and reaches the caller of attach().
QCoro::Task<> AppController::init()
{
    // Taken before the first await: the owner may destroy the controller at
    // any of them, and then nothing more is done here.
    const auto alive = m_ctx.alive();
    if (m_ctx.h.installFrameworkErrorLogger)
        m_ctx.h.installFrameworkErrorLogger();
    try {
        clearAccountHolders();
    } catch (...) {
        log(QStringLiteral("clearAccountHolders ===> ") + errorText(std::current_exception()), LogLevel::warning);
    }
    try {
        clearGlobalUa();
    } catch (...) {
        log(QStringLiteral("clearGlobalUa ===> ") + errorText(std::current_exception()), LogLevel::warning);
    }
    if (m_ctx.h.restoreToken) {
        try {
            co_await m_ctx.h.restoreToken();
        } catch (...) {
            // The login page asks again; an unreadable token is no reason to stop.
        }
        if (!*alive)
            co_return;
    }

    if (m_ctx.h.cleanDuplicateSubscriptions)
        detachedTask(QStringLiteral("cleanDuplicateSubscriptions"), m_ctx.h.cleanDuplicateSubscriptions);
    updateTray();
    // Not awaited: downloads and the update check depend on the network and must not hold up the
    // window or the core.
    detachedTask(QStringLiteral("autoUpdateProfiles"), [this] { return autoUpdateProfiles(); });
    detachedTask(QStringLiteral("checkUpdateIfEnabled"), [this] { return checkUpdateIfEnabled(); });
    const config::AppSettingProps settings = c().read(state::appSettingProvider);
    if (m_ctx.s.launchAtLogin)
        applyAutoLaunch(settings.autoLaunch);
    if (m_ctx.s.window) {
        if (settings.silentLaunch)
            detachedTask(QStringLiteral("hideWindow"), [this] { return m_ctx.s.window->hideWindow(); });
        else
            detachedTask(QStringLiteral("showWindow"), [this] { return m_ctx.s.window->showWindow(); });
    }

    co_await checkPreferencesCache();
    if (!*alive)
        co_return;
    co_await updateCoreStatus();
    if (!*alive)
        co_return;
    co_await updateCoreVersionOrGroups();
    if (!*alive)
        co_return;
    co_await decideStartOnInit();
    if (!*alive)
        co_return;
    // Set last, since it opens the way for onCurrentProfileChanged(). Set earlier, a profile
    // change could start an apply that competes with the one in decideStartOnInit().
    c().set(state::initProvider, true);
}

QCoro::Task<> AppController::updateProfile(config::Profile profile)
{
    if (!m_ctx.s.profiles || !m_ctx.s.core)
        co_return;
    // Applying goes through a callable that returns at once, so this task ends without waiting for
    // the profile to be applied.
    std::function<void()> applyLater = [this] { applyProfileDebounce(); };
    co_await profiles::updateListedProfile(c(), *m_ctx.s.profiles, *m_ctx.s.core, std::move(profile), std::move(applyLater),
                                           m_ctx.h.download);
}

QCoro::Task<> AppController::autoUpdateProfiles()
{
    // The loop walks a copy, because each update may put a changed profile back into the list
    // being read. Updates run one after another, and a failed one is logged so that the remaining
    // profiles still get their turn.
    const QList<config::Profile> list = c().read(state::profilesProvider);
    for (const config::Profile &profile : list) {
        // The time is read anew for each profile, since the downloads before it may have taken a
        // while.
        if (!isProfileUpdateDue(profile, clock().now()))
            continue;
        try {
            co_await updateProfile(profile);
        } catch (...) {
            log(errorText(std::current_exception()), LogLevel::warning);
        }
    }
}

// The timer is started again only after a pass has finished, so a slow pass is never overtaken by
// the next timed one. Cancelling first keeps it to one timer however often this is called.
void AppController::startProfileAutoUpdateTimer()
{
    cancelProfileAutoUpdateTimer();
    m_autoUpdateTimer = clock().startTimer(profileAutoUpdatePeriodMs, [this, alive = m_ctx.alive()] {
        if (!*alive)
            return;
        // The timer has fired, so its id is dropped before the pass begins; otherwise a later
        // cancel would be given a spent id.
        m_autoUpdateTimer.reset();
        detachedTask(QStringLiteral("autoUpdateProfiles"), [this, alive]() -> QCoro::Task<> {
            co_await autoUpdateProfiles();
            if (*alive)
                startProfileAutoUpdateTimer();
        });
    });
}

void AppController::cancelProfileAutoUpdateTimer()
{
    if (m_autoUpdateTimer)
        clock().cancelTimer(*m_autoUpdateTimer);
    m_autoUpdateTimer.reset();
}

// False while a timed pass is running as well, because the id is dropped when the timer fires and
// set again only after the pass.
bool AppController::isProfileAutoUpdateTimerPending() const
{
    return m_autoUpdateTimer && clock().isTimerActive(*m_autoUpdateTimer);
}

QCoro::Task<> AppController::checkPreferencesCache()
{
    const auto alive = m_ctx.alive();
    // The order matters: the store must exist before it is asked, and the alive flag is tested
    // only after the wait. The dialog therefore appears only for a store that exists but reports
    // itself unavailable.
    if (!m_ctx.s.preferences || co_await m_ctx.s.preferences->isAvailable() || !*alive)
        co_return;
    const std::optional<bool> answer = co_await m_ctx.s.global->showConfirmDialog(texts().cacheCorrupt(), texts().tip());
    if (!*alive)
        co_return;
    // A dismissed dialog gives null, which counts as a refusal. The answer decides only whether
    // the file is deleted; the program exits either way.
    if (answer == true && !m_ctx.h.preferencesFile.isEmpty() && QFileInfo(m_ctx.h.preferencesFile).isFile())
        QFile::remove(m_ctx.h.preferencesFile);
    co_await exitApp();
}

QCoro::Task<> AppController::checkUpdateIfEnabled()
{
    if (!c().read(state::appSettingProvider).autoCheckUpdate || !m_ctx.h.checkUpdate)
        co_return;
    co_await m_ctx.h.checkUpdate();
}

void AppController::applyAutoLaunch(bool wanted)
{
    // The namespace is needed: without it the name would find this method, not the free function.
    controller::applyAutoLaunch(m_ctx.s.launchAtLogin, wanted);
}

// Does nothing unless a start is pending. With the proxy running or autoRun set it starts the
// core, otherwise it only applies the profile. Either way a failed first attempt is followed by
// one plainer attempt, whose error goes on to init().
QCoro::Task<> AppController::decideStartOnInit()
{
    if (!m_ctx.s.global->initStartPending) {
        log(QStringLiteral("init status cancel"));
        co_return;
    }
    log(QStringLiteral("init status"));
    const auto alive = m_ctx.alive();
    if (m_ctx.s.global->isProxyRunning() || c().read(state::appSettingProvider).autoRun) {
        bool failed = false;
        try {
            co_await updateStatus(true, true);
        } catch (...) {
            // Only noted here, because C++ does not allow co_await inside a catch block; the
            // second attempt follows after it.
            failed = true;
        }
        if (failed && *alive)
            co_await updateStatus(true);
        co_return;
    }
    bool failed = false;
    try {
        ApplyOptions forced = ApplyOptions::forced();
        co_await applyProfile(std::move(forced));
    } catch (...) {
        failed = true;
    }
    if (failed && *alive)
        co_await applyProfile();
}

QCoro::Task<> AppController::postFrameStart()
{
    const auto alive = m_ctx.alive();
    co_await attach();
    if (!*alive)
        co_return;
    // Started after attach(), which has already launched an update pass of its own, so the first
    // timed pass comes one full period later.
    startProfileAutoUpdateTimer();
    // The zero delay moves the service start to a later turn of the event loop, so this task
    // finishes without waiting for the host lookup.
    clock().startTimer(0, [this, alive = m_ctx.alive()] {
        if (*alive)
            initServicesAsync();
    });
}

QCoro::Task<> AppController::initServicesAsync()
{
    try {
        // sleep() gives false when the controller has been retired, and then no member may be
        // touched.
        if (!co_await m_ctx.pauses.sleep(0, clock()))
            co_return;
        try {
            // Without a hook the host counts as found, so no warning is logged. The inner catch
            // covers this lookup, the outer one the wait before it.
            const bool found = m_ctx.h.ensureApiHost ? co_await m_ctx.h.ensureApiHost() : true;
            if (!found)
                log(QStringLiteral("警告: 无法获取有效的API配置"));
        } catch (...) {
            log(QStringLiteral("应用初始化失败: ") + errorText(std::current_exception()));
        }
    } catch (...) {
        log(QStringLiteral("异步初始化服务失败: ") + errorText(std::current_exception()));
    }
}

// ---- mode, groups, profiles -------------------------------------------------------

QCoro::Task<> AppController::changeMode(Mode mode)
{
    config::ClashConfig patch = c().read(state::patchClashConfigProvider);
    patch.mode = mode;
    // Stored before the group is changed and the hook runs, so that both already see the new mode.
    // Only global mode touches the group; for the other modes the profile keeps the group it had.
    c().set(state::patchClashConfigProvider, std::move(patch));
    if (mode == Mode::global) {
        updateCurrentGroupName(QStringLiteral("GLOBAL"));
        if (m_ctx.h.applyGlobalModeSelection)
            m_ctx.h.applyGlobalModeSelection();
    }
    addCheckIpNum();
    // Nothing is awaited, and QCoro tasks start at once, so the whole change is done when the call
    // returns.
    co_return;
}

void AppController::updateCurrentGroupName(const QString &groupName)
{
    const std::optional<config::Profile> profile = getCurrentProfile();
    // An unchanged name is not written again. A profile with no group yet holds null, which
    // differs from any name, so its first group is stored.
    if (!profile || profile->currentGroupName == groupName || !m_ctx.s.profiles)
        return;
    config::Profile next = *profile;
    next.currentGroupName = groupName;
    m_ctx.s.profiles->setProfile(next);
}

void AppController::updateCurrentSelectedMap(const QString &groupName, const QString &proxyName)
{
    const std::optional<config::Profile> profile = getCurrentProfile();
    if (!profile || !m_ctx.s.profiles)
        return;
    config::Profile next = *profile;
    // Replaces the earlier choice for this group and leaves the other groups' choices alone.
    next.selectedMap.insert(groupName, proxyName);
    m_ctx.s.profiles->setProfile(next);
}

std::optional<QString> AppController::getCurrentGroupName()
{
    const std::optional<config::Profile> profile = getCurrentProfile();
    // Null has two meanings here: there is no current profile, or the current one has no group
    // chosen.
    return profile ? profile->currentGroupName : std::nullopt;
}

// Returns the value from before the increase: with 4 stored it returns 4 and leaves 5.
int AppController::addSortNum()
{
    const int previous = c().read(state::sortNumProvider);
    c().set(state::sortNumProvider, previous + 1);
    return previous;
}

QString AppController::getRealTestUrl(const std::optional<QString> &testUrl)
{
    return c().read(state::realTestUrlProvider(testUrl));
}

std::optional<config::Profile> AppController::getCurrentProfile()
{
    return c().read(state::currentProfileProvider);
}

QList<core::Group> AppController::getGroups()
{
    return c().read(state::groupsProvider);
}

QList<core::Group> AppController::getCurrentGroups()
{
    return c().read(state::currentGroupsStateProvider).value;
}

std::optional<QString> AppController::getSelectedProxyName(const QString &groupName)
{
    return c().read(state::getSelectedProxyNameProvider(groupName));
}

int AppController::getProxiesColumns()
{
    return c().read(state::getProxiesColumnsProvider);
}

void AppController::putProfile(const config::Profile &profile)
{
    if (m_ctx.s.profiles)
        m_ctx.s.profiles->setProfile(profile);
    // Checked after the profile is stored, so that the apply works from the new content. With no
    // current profile the id is null and equals no profile's id, so nothing is applied.
    if (c().read(state::currentProfileIdProvider) == profile.id)
        applyProfileDebounce();
}

void AppController::addProfile(const config::Profile &profile)
{
    if (m_ctx.s.profiles)
        m_ctx.s.profiles->setProfile(profile);
    // An existing choice is kept; only the first profile added while none is current becomes
    // current.
    if (!c().read(state::currentProfileIdProvider))
        c().set(state::currentProfileIdProvider, std::optional<qint64>(profile.id));
}

void AppController::toPage(PageLabel label)
{
    c().set(state::currentPageLabelProvider, label);
}

void AppController::onCurrentProfileChanged()
{
    // During start-up decideStartOnInit() applies the profile itself, so a change seen before then
    // is ignored.
    if (!c().read(state::initProvider))
        return;
    // The measured delays belong to the previous profile's proxies and would be shown against the
    // wrong ones.
    c().set(state::delayDataSourceProvider, core::DelayMap());
    ApplyOptions options;
    options.force = true;
    // Not awaited: it runs up to its first wait, and the lists are then reset while the apply is
    // still going on.
    applyProfile(std::move(options));
    state::resetListsForProfileChange(c());
}

void AppController::onCoreRestarted()
{
    // Each list is emptied but keeps its own maximum length, so a limit of 500 remains 500 after
    // the restart.
    state::FixedListNotifier::replaceEmpty(c(), state::requestsProvider, c().read(state::requestsProvider).maxLength());
    state::FixedListNotifier::replaceEmpty(c(), state::logsProvider, c().read(state::logsProvider).maxLength());
    c().set(state::delayDataSourceProvider, core::DelayMap());
}

QCoro::Task<> AppController::refreshLocalIp()
{
    // Null stands for an address still being looked up, while the empty string set below means the
    // lookup hook is absent. The 300 ms pause leaves the null visible in between, and nothing is
    // set if the controller ends during it.
    c().set(state::localIpProvider, std::optional<QString>());
    if (co_await m_ctx.pauses.sleep(300, clock()))
        c().set(state::localIpProvider, std::optional<QString>(m_ctx.h.localIpAddress ? m_ctx.h.localIpAddress() : QString()));
}

// ---- developer operations ---------------------------------------------------------

QCoro::Task<> AppController::cleanUnusedFiles()
{
    QSet<qint64> profileIds;
    for (const config::Profile &p : c().read(state::profilesProvider))
        profileIds.insert(p.id);
    const state::ProviderRef<state::AsyncValue<QList<config::Script>>> scriptsRef(state::scriptsProvider);
    const QList<config::Script> scripts = co_await loadedValue(c(), scriptsRef);
    QSet<qint64> scriptIds;
    for (const config::Script &s : scripts)
        scriptIds.insert(s.id);
    const QString profilesDir = profiles::getProfilesDirPath();
    const QString scriptsDir = profiles::getScriptsDirPath();
    // Built outside the co_await: GCC 12 destroys a lambda's copies twice there.
    auto findLeftovers = [profilesDir, scriptsDir, profileIds, scriptIds] {
        QStringList out = leftoverFiles(profilesDir, profileIds);
        // leftoverFiles() does not descend, so this subdirectory needs a call of its own. Its
        // files are matched against profile ids too.
        out += leftoverFiles(QDir(profilesDir).filePath(QStringLiteral("providers")), profileIds);
        out += leftoverFiles(scriptsDir, scriptIds);
        return out;
    };
    QFuture<QStringList> search = QtConcurrent::run(std::move(findLeftovers));
    const QStringList paths = co_await search;
    if (paths.isEmpty() || !m_ctx.s.core)
        co_return;
    // All deletions at once; the first error is raised once all have answered.
    std::vector<QCoro::Task<QString>> deletions;
    deletions.reserve(paths.size());
    for (const QString &path : paths)
        deletions.push_back(m_ctx.s.core->deleteFile(path));
    QString firstError;
    // An empty answer means the file was deleted; anything else is the error text. Every task is
    // awaited before the throw, so one failure does not cut the other deletions short.
    for (auto &deletion : deletions) {
        const QString answer = co_await std::move(deletion);
        if (firstError.isEmpty() && !answer.isEmpty())
            firstError = answer;
    }
    if (!firstError.isEmpty())
        throw std::runtime_error(firstError.toStdString());
}

QCoro::Task<> AppController::clearAllData()
{
    const QString question = texts().confirmClearAllData();
    const std::optional<bool> answer = co_await m_ctx.s.global->showConfirmDialog(question);
    // Only an explicit yes goes on; a dismissed dialog gives null and changes nothing.
    if (answer != true)
        co_return;
    if (m_ctx.s.preferences)
        co_await m_ctx.s.preferences->clear();
    log(QStringLiteral("clear preferences"));
    const QString home = AppPaths::instance().getHomeDirPath();
    QString databaseFile = QDir(home).filePath(profiles::AppDatabase::fileName());
    if (m_ctx.s.database) {
        // The path of the open database takes precedence over the default one under the home
        // directory, so the file actually in use is the one deleted.
        databaseFile = m_ctx.s.database->path();
        // Closed before the file is removed, since Windows refuses to delete a file that is still
        // open.
        co_await m_ctx.s.database->close();
    }
    // A missing file is fine, but one that cannot be deleted stops here, with the preferences
    // already cleared, the profile files still in place and the program still running.
    if (QFileInfo(databaseFile).isFile() && !QFile::remove(databaseFile))
        throw std::runtime_error("cannot delete the database file");
    // A fresh installation has no profiles directory: nothing to delete there.
    const QString profilesDir = profiles::getProfilesDirPath();
    if (QFileInfo(profilesDir).isDir() && m_ctx.s.core) {
        QStringList entries;
        QDirIterator it(profilesDir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        // The paths are collected before anything is deleted, so that the iterator does not walk a
        // tree that is changing under it.
        while (it.hasNext())
            entries.append(it.next());
        for (const QString &entry : entries)
            co_await m_ctx.s.core->deleteFile(entry);
    }
    // Cleared a second time because a save that ran during the waits above would have written the
    // settings back.
    if (m_ctx.s.preferences)
        co_await m_ctx.s.preferences->clear();
    co_await exitApp();
}

QCoro::Task<> AppController::forceCrashCore()
{
    const QString question = texts().confirmForceCrashCore();
    const std::optional<bool> answer = co_await m_ctx.s.global->showConfirmDialog(question);
    if (answer != true || !m_ctx.s.core)
        co_return;
    m_ctx.s.core->crash();
}

// ---- listener bodies ------------------------------------------------------------

void AppController::updateTray()
{
    if (!m_ctx.s.tray)
        return;
    const FixedList<core::Traffic> traffics = c().read(state::trafficsProvider);
    const QList<core::Traffic> items = traffics.items();
    // Before the first tick there is no traffic sample, and the tray is then given null instead of
    // a zero reading.
    const std::optional<core::Traffic> latest = items.isEmpty() ? std::nullopt : std::optional<core::Traffic>(items.last());
    m_ctx.s.tray->updateTray(c().read(state::trayStateProvider), latest);
}

void AppController::updateTrayTitle(const state::TrayTitleState &titleState)
{
    if (m_ctx.s.tray)
        m_ctx.s.tray->updateTrayTitle(titleState.showTrayTitle, titleState.traffic);
}

} // namespace tv::controller
