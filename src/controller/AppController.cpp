#include "controller/AppController.h"

#include "base/AppLogger.h"
#include "base/AppPaths.h"
#include "config/Preferences.h"
#include "config/SecretStore.h"
#include "controller/LaunchAtLogin.h"
#include "controller/SafeRun.h"
#include "controller/ShellPorts.h"
#include "core/CoreConfig.h"
#include "core/CoreController.h"
#include "core/CoreManager.h"
#include "core/CorePrivileges.h"
#include "core/HttpService.h"
#include "core/LandingProxy.h"
#include "core/SystemDns.h"
#include "core/SystemProxy.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "panel/AccountProviders.h"
#include "profiles/AppDatabase.h"
#include "profiles/ProfileFiles.h"
#include "profiles/ProfileList.h"
#include "profiles/ProfilePaths.h"
#include "profiles/ProfileUpdate.h"
#include "profiles/ScriptRunner.h"
#include "profiles/ScriptStore.h"
#include "state/DerivedProviders.h"
#include "state/Notifiers.h"
#include "state/Providers.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QHostAddress>
#include <QTcpSocket>
#include <QtConcurrent/QtConcurrentRun>
#include <stdexcept>

namespace tv::controller {

namespace {

void log(const QString &message, LogLevel level = LogLevel::info)
{
    AppLogger::instance().log(message, level);
}

QString exceptionText(std::exception_ptr error)
{
    return errorText(std::move(error));
}

// Runs a task that nobody waits for; its failure is logged.
QCoro::Task<> detached(QString what, std::function<QCoro::Task<>()> task)
{
    try {
        co_await task();
    } catch (...) {
        log(what + QStringLiteral(" ===> ") + exceptionText(std::current_exception()), LogLevel::warning);
    }
}

// The loaded value of an async provider, waiting for it while it loads.
// Raises the provider's error.
template<typename T>
QCoro::Task<T> loadedValue(state::ProviderContainer &container, state::ProviderRef<state::AsyncValue<T>> provider)
{
    state::AsyncValue<T> value = container.read(provider);
    if (value.isLoading()) {
        QObject context;
        core::Completer<state::AsyncValue<T>> arrived;
        auto subscription = container.listen(
            provider, &context, [arrived](const std::optional<state::AsyncValue<T>> &, const state::AsyncValue<T> &next) mutable {
                if (!next.isLoading())
                    arrived.complete(next);
            });
        const std::optional<state::AsyncValue<T>> got = co_await arrived.wait();
        subscription.close();
        if (got)
            value = *got;
    }
    if (value.hasError())
        throw std::runtime_error(value.errorText().toStdString());
    if (!value.hasValue())
        throw std::runtime_error("the value did not load");
    co_return value.value();
}

} // namespace

// ---- helpers ------------------------------------------------------------------

QStringList leftoverFiles(const QString &directory, const QSet<qint64> &ids)
{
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

bool isPortInUse(int port)
{
    if (port <= 0 || port > 65535)
        return false;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    const bool connected = socket.waitForConnected(1000);
    socket.abort();
    return connected;
}

// ---- construction -------------------------------------------------------------

AppController::AppController(Services services, Hooks hooks)
    : m_s(services)
    , m_h(std::move(hooks))
{
    Q_ASSERT(m_s.container && m_s.global);
}

AppController::~AppController()
{
    *m_alive = false;
    // Coroutines paused on the clock, and those waiting for a core start,
    // end now: the clock outlives the controller and would resume them on
    // a controller that is gone. Each finds the controller gone and stops.
    m_pauses.cancel();
    if (m_nextCoreStart)
        m_nextCoreStart->done.cancel();
    // The log list lives in the container, which may go with the controller.
    if (m_attached)
        state::detachAppLogger();
    cancelProfileAutoUpdateTimer();
    for (const LoadingMark &mark : std::as_const(m_loading)) {
        if (mark.timer)
            clock().cancelTimer(*mark.timer);
    }
}

Debouncer &AppController::debouncer() const
{
    return m_s.debouncer ? *m_s.debouncer : Debouncer::instance();
}

Clock &AppController::clock() const
{
    return m_s.global->clock();
}

// ---- settings -------------------------------------------------------------------

config::Config AppController::config() const
{
    return m_s.container->read(state::configProvider);
}

void AppController::debounceSavePreferences()
{
    debouncer().call(FunctionTag::savePreferences, [this] { saveConfigDebounced(); });
}

QCoro::Task<bool> AppController::saveConfigDebounced()
{
    if (!m_s.preferences)
        co_return false;
    config::Config current = config();
    co_return co_await m_s.preferences->saveConfig(std::move(current));
}

QCoro::Task<> AppController::flushPendingSaves()
{
    if (!debouncer().isPending(FunctionTag::savePreferences))
        co_return;
    debouncer().cancel(FunctionTag::savePreferences);
    co_await saveConfigDebounced();
}

// ---- the tick -------------------------------------------------------------------

QCoro::Task<> AppController::updateRunTime()
{
    const auto &start = m_s.global->startTime();
    if (!start) {
        m_s.container->set(state::runTimeProvider, std::optional<qint64>());
        co_return;
    }
    const qint64 now = m_s.global->clock().now().toMSecsSinceEpoch();
    m_s.container->set(state::runTimeProvider, std::optional<qint64>(now - start->toMSecsSinceEpoch()));
}

QCoro::Task<> AppController::updateTraffic()
{
    if (!m_s.core)
        co_return;
    const bool onlyProxy = m_s.container->read(state::appSettingProvider).onlyStatisticsProxy;
    core::Traffic traffic = co_await m_s.core->getTraffic(onlyProxy);
    state::FixedListNotifier::add(*m_s.container, state::trafficsProvider, std::move(traffic));
    core::Traffic total = co_await m_s.core->getTotalTraffic(onlyProxy);
    m_s.container->set(state::totalTrafficProvider, std::move(total));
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
    if (m_attachStarted)
        throw std::logic_error("the controller is attached once");
    m_attachStarted = true;
    const auto alive = m_alive;
    co_await init();
    if (!*alive)
        co_return;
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
    if (!patch.globalUa)
        return;
    config::ClashConfig next = patch;
    next.globalUa.reset();
    c().set(state::patchClashConfigProvider, std::move(next));
}

QCoro::Task<> AppController::init()
{
    if (m_h.installFrameworkErrorLogger)
        m_h.installFrameworkErrorLogger();
    try {
        clearAccountHolders();
    } catch (...) {
        log(QStringLiteral("clearAccountHolders ===> ") + exceptionText(std::current_exception()), LogLevel::warning);
    }
    try {
        clearGlobalUa();
    } catch (...) {
        log(QStringLiteral("clearGlobalUa ===> ") + exceptionText(std::current_exception()), LogLevel::warning);
    }
    if (m_h.restoreToken) {
        try {
            co_await m_h.restoreToken();
        } catch (...) {
            // The login page asks again; an unreadable token is no reason to stop.
        }
    }

    if (m_h.cleanDuplicateSubscriptions)
        detached(QStringLiteral("cleanDuplicateSubscriptions"), m_h.cleanDuplicateSubscriptions);
    updateTray();
    detached(QStringLiteral("autoUpdateProfiles"), [this] { return autoUpdateProfiles(); });
    detached(QStringLiteral("checkUpdateIfEnabled"), [this] { return checkUpdateIfEnabled(); });
    const config::AppSettingProps settings = c().read(state::appSettingProvider);
    if (m_s.launchAtLogin)
        applyAutoLaunch(settings.autoLaunch);
    if (m_s.window) {
        if (settings.silentLaunch)
            detached(QStringLiteral("hideWindow"), [this] { return m_s.window->hideWindow(); });
        else
            detached(QStringLiteral("showWindow"), [this] { return m_s.window->showWindow(); });
    }

    co_await checkPreferencesCache();
    const auto alive = m_alive;
    co_await updateCoreStatus();
    if (!*alive)
        co_return;
    co_await updateCoreVersionOrGroups();
    co_await decideStartOnInit();
    c().set(state::initProvider, true);
}

QCoro::Task<> AppController::updateProfile(config::Profile profile)
{
    if (!m_s.profiles || !m_s.core)
        co_return;
    std::function<void()> applyLater = [this] { applyProfileDebounce(); };
    co_await profiles::updateListedProfile(c(), *m_s.profiles, *m_s.core, std::move(profile), std::move(applyLater),
                                           m_h.download);
}

QCoro::Task<> AppController::autoUpdateProfiles()
{
    const QList<config::Profile> list = c().read(state::profilesProvider);
    for (const config::Profile &profile : list) {
        if (!isProfileUpdateDue(profile, clock().now()))
            continue;
        try {
            co_await updateProfile(profile);
        } catch (...) {
            log(exceptionText(std::current_exception()), LogLevel::warning);
        }
    }
}

void AppController::startProfileAutoUpdateTimer()
{
    cancelProfileAutoUpdateTimer();
    m_autoUpdateTimer = clock().startTimer(profileAutoUpdatePeriodMs, [this, alive = m_alive] {
        if (!*alive)
            return;
        m_autoUpdateTimer.reset();
        detached(QStringLiteral("autoUpdateProfiles"), [this, alive]() -> QCoro::Task<> {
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

bool AppController::isProfileAutoUpdateTimerPending() const
{
    return m_autoUpdateTimer && clock().isTimerActive(*m_autoUpdateTimer);
}

QCoro::Task<> AppController::checkPreferencesCache()
{
    if (!m_s.preferences || co_await m_s.preferences->isAvailable())
        co_return;
    const std::optional<bool> answer = co_await m_s.global->showConfirmDialog(texts().cacheCorrupt(), texts().tip());
    if (answer == true && !m_h.preferencesFile.isEmpty() && QFileInfo(m_h.preferencesFile).isFile())
        QFile::remove(m_h.preferencesFile);
    co_await exitApp();
}

QCoro::Task<> AppController::checkUpdateIfEnabled()
{
    if (!c().read(state::appSettingProvider).autoCheckUpdate || !m_h.checkUpdate)
        co_return;
    co_await m_h.checkUpdate();
}

void AppController::applyAutoLaunch(bool wanted)
{
    controller::applyAutoLaunch(m_s.launchAtLogin, wanted);
}

QCoro::Task<> AppController::decideStartOnInit()
{
    if (!m_s.global->initStartPending) {
        log(QStringLiteral("init status cancel"));
        co_return;
    }
    log(QStringLiteral("init status"));
    if (m_s.global->isProxyRunning() || c().read(state::appSettingProvider).autoRun) {
        bool failed = false;
        try {
            co_await updateStatus(true, true);
        } catch (...) {
            failed = true;
        }
        if (failed)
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
    if (failed)
        co_await applyProfile();
}

QCoro::Task<> AppController::postFrameStart()
{
    const auto alive = m_alive;
    co_await attach();
    if (!*alive)
        co_return;
    startProfileAutoUpdateTimer();
    clock().startTimer(0, [this, alive = m_alive] {
        if (*alive)
            initServicesAsync();
    });
}

QCoro::Task<> AppController::initServicesAsync()
{
    try {
        if (!co_await m_pauses.sleep(0, clock()))
            co_return;
        try {
            const bool found = m_h.ensureApiHost ? co_await m_h.ensureApiHost() : true;
            if (!found)
                log(QStringLiteral("警告: 无法获取有效的API配置"));
        } catch (...) {
            log(QStringLiteral("应用初始化失败: ") + exceptionText(std::current_exception()));
        }
    } catch (...) {
        log(QStringLiteral("异步初始化服务失败: ") + exceptionText(std::current_exception()));
    }
}

// ---- the core and the proxy -----------------------------------------------------

QCoro::Task<> AppController::updateStatus(bool start, bool restart)
{
    if (!start) {
        co_await m_s.global->stopTick();
        if (m_s.core)
            m_s.core->resetTraffic();
        state::TrafficsNotifier::clear(c());
        c().set(state::totalTrafficProvider, core::Traffic());
        c().set(state::runTimeProvider, std::optional<qint64>());
        addCheckIpNum();
        co_return;
    }

    const int port = c().read(state::patchClashConfigProvider).mixedPort;
    // While our own proxy runs, its core holds the port: that is no conflict.
    const bool ownListener = m_s.global->startTime().has_value() && m_s.core && m_s.core->isClientReady();
    if (!ownListener && isPortInUse(port)) {
        co_await handlePortConflict(port);
        co_return;
    }
    if (restart) {
        m_s.global->initStartPending = false;
        ApplyOptions options;
        options.force = true;
        options.onSetupSent = [this, alive = m_alive] {
            if (*alive)
                m_s.global->startTick(tickCallbacks());
        };
        co_await applyProfile(std::move(options));
        co_return;
    }
    if (co_await ensureCoreConnected())
        co_return;
    if (!c().read(state::initProvider))
        co_return;
    auto callbacks = tickCallbacks();
    co_await m_s.global->startTick(std::move(callbacks));
    applyProfileDebounce(true, true);
}

QCoro::Task<> AppController::handlePortConflict(int port)
{
    co_await m_s.global->stopTick();
    c().set(state::runTimeProvider, std::optional<qint64>());
    if (!m_s.window)
        co_return;
    const QString suggested = QString::number(port + 1);
    const std::optional<int> chosen = co_await m_s.window->askForPort(port, suggested);
    if (!chosen || *chosen == port)
        co_return;
    config::ClashConfig patch = c().read(state::patchClashConfigProvider);
    patch.mixedPort = *chosen;
    c().set(state::patchClashConfigProvider, std::move(patch));
    co_await updateStatus(true, true);
}

QCoro::Task<bool> AppController::ensureCoreConnected()
{
    if (!m_s.core || m_s.core->isClientReady())
        co_return false;
    co_await stopCore(true);
    co_return true;
}

QCoro::Task<> AppController::stopCore(bool keepState)
{
    c().set(state::coreStatusProvider, CoreStatus::disconnected);
    const auto alive = m_alive;
    if (m_s.core)
        co_await m_s.core->shutdown(true);
    if (!*alive)
        co_return;
    co_await updateCoreStatus();
    if (!*alive)
        co_return;
    co_await updateCoreVersionOrGroups();
    if (!*alive)
        co_return;
    if (!keepState && !c().read(state::isStartProvider)) {
        ApplyOptions forced = ApplyOptions::forced();
        co_await applyProfile(std::move(forced));
        co_return;
    }
    co_await updateStatus(true, true);
}

QCoro::Task<> AppController::updateCoreStatus()
{
    // Starts are serialised: a request made while one runs joins the next start.
    if (!m_nextCoreStart)
        m_nextCoreStart = std::make_shared<CoreStartRequest>();
    const std::shared_ptr<CoreStartRequest> request = m_nextCoreStart;
    const auto alive = m_alive;
    if (!m_coreStartRunning) {
        m_coreStartRunning = true;
        while (m_nextCoreStart) {
            const std::shared_ptr<CoreStartRequest> next = std::exchange(m_nextCoreStart, nullptr);
            try {
                co_await runCoreStart();
            } catch (...) {
                next->error = std::current_exception();
            }
            if (!*alive) {
                // The controller went during the start: whoever joined it ends now.
                next->done.cancel();
                co_return;
            }
            next->done.complete(true);
        }
        m_coreStartRunning = false;
    }
    co_await request->done.wait();
    if (!*alive)
        co_return;
    if (request->error)
        std::rethrow_exception(request->error);
}

QCoro::Task<> AppController::runCoreStart()
{
    c().set(state::coreStatusProvider, CoreStatus::connecting);
    if (!m_s.core) {
        c().set(state::coreStatusProvider, CoreStatus::disconnected);
        co_return;
    }
    // The start and the shortest connecting time run side by side.
    QCoro::Task<QString> start = m_s.core->startCore();
    if (!co_await m_pauses.sleep(connectingMinimumMs, clock()))
        co_return; // the controller went; the start ends on its own
    const auto alive = m_alive;
    QString error;
    try {
        error = co_await std::move(start);
    } catch (...) {
        if (!*alive)
            co_return;
        // Never left at "connecting": the start is over, and it failed.
        error = exceptionText(std::current_exception());
        c().set(state::coreStatusProvider, CoreStatus::disconnected);
        m_s.global->showMessage(error);
        throw;
    }
    if (!*alive)
        co_return;
    if (!error.isEmpty()) {
        c().set(state::coreStatusProvider, CoreStatus::disconnected);
        m_s.global->showMessage(error);
        co_return;
    }
    c().set(state::coreStatusProvider, CoreStatus::connected);
}

QCoro::Task<> AppController::updateCoreVersionOrGroups()
{
    if (!m_s.core)
        co_return;
    if (co_await m_s.core->getIsInit()) {
        co_await updateGroups();
        co_return;
    }
    const QString home = AppPaths::instance().getHomeDirPath();
    const QStringList missing = m_s.core->copyGeoDataFiles(home);
    if (!missing.isEmpty()) {
        // The core cannot resolve geo rules without them: say so rather than
        // going on as if nothing happened.
        const QString text = QStringLiteral("Cannot copy the geo data files: ") + missing.join(QStringLiteral(", "));
        log(text, LogLevel::error);
        m_s.global->showMessage(text);
    }
    co_await m_s.core->init(c().read(state::versionProvider));
}

QCoro::Task<> AppController::resetCoreConfigAndRestart()
{
    config::ClashConfig patch = c().read(state::patchClashConfigProvider);
    patch.dns.enable = true;
    patch.dns.useHosts = false;
    patch.hosts = {};
    c().set(state::patchClashConfigProvider, std::move(patch));
    c().set(state::overrideDnsProvider, false);
    const auto alive = m_alive;
    co_await stopCore(false);
    if (!*alive)
        co_return;
    if (m_h.showNotice)
        m_h.showNotice(texts().campusNetworkDisabled());
}

QCoro::Task<> AppController::updateGroups()
{
    if (m_s.actions)
        co_await m_s.actions->updateGroups();
}

void AppController::scheduleUpdateGroups()
{
    if (m_s.actions)
        m_s.actions->scheduleUpdateGroups();
}

// ---- applying the current profile ------------------------------------------------

QCoro::Task<bool> AppController::checkCurrentProfile()
{
    const std::optional<qint64> id = c().read(state::currentProfileIdProvider);
    if (!id)
        co_return false;
    // A failed application is tried again by the next one.
    if (m_lastApplyFailed)
        co_return true;
    const state::SetupState current = co_await loadedValue(c(), state::setupStateProvider(id));
    co_return state::SetupState::needsReapply(current, m_s.global->lastSetupState);
}

QCoro::Task<> AppController::applyProfile(ApplyOptions options)
{
    if (!options.force && !co_await checkCurrentProfile())
        co_return;
    // Join the next run; the newest request's flags win, and every waiting
    // request's onSetupSent is kept (a restart's tick must still start).
    if (!m_nextApply)
        m_nextApply = std::make_shared<ApplyRequest>();
    const std::shared_ptr<ApplyRequest> request = m_nextApply;
    request->silent = options.silent;
    if (options.onSetupSent)
        request->onSetupSent.append(std::move(options.onSetupSent));
    if (!m_applyRunning) {
        m_applyRunning = true;
        while (m_nextApply) {
            const std::shared_ptr<ApplyRequest> next = std::exchange(m_nextApply, nullptr);
            try {
                co_await applyProfileTask(next);
            } catch (...) {
                log(QStringLiteral("applyProfile ===> ") + exceptionText(std::current_exception()), LogLevel::warning);
            }
            next->done.complete(true);
        }
        m_applyRunning = false;
    }
    co_await request->done.wait();
}

void AppController::applyProfileDebounce(bool force, bool silent)
{
    debouncer().call(FunctionTag::applyProfile, [this, force, silent, alive = m_alive] {
        if (!*alive)
            return;
        ApplyOptions options;
        options.force = force;
        options.silent = silent;
        applyProfile(std::move(options));
    });
}

QCoro::Task<> AppController::applyProfileTask(std::shared_ptr<ApplyRequest> request)
{
    const std::optional<LoadingTag> tag = request->silent ? std::nullopt : std::optional<LoadingTag>(LoadingTag::proxies);
    SafeRunOptions options;
    options.silent = true;
    options.onStart = [this, tag] {
        if (tag)
            startLoading(*tag);
    };
    options.onEnd = [this, tag] {
        if (tag)
            finishLoadingWithMinimumTime(*tag);
    };
    auto task = [this, request] { return applySteps(request); };
    co_await safeRun(*m_s.global, std::move(task), std::move(options));
}

QCoro::Task<> AppController::applySteps(std::shared_ptr<ApplyRequest> request)
{
    const QList<std::function<void()>> callbacks = request->onSetupSent;
    std::function<void()> onSetupSent;
    if (!callbacks.isEmpty()) {
        onSetupSent = [callbacks] {
            for (const auto &callback : callbacks)
                callback();
        };
    }
    co_await setupProfile(std::move(onSetupSent));
    co_await updateGroups();
    co_await updateProviders();
}

QCoro::Task<core::Result<bool>> AppController::enableTunWithPrivileges(bool wanted)
{
    if (!m_s.privileges) {
        c().set(state::realTunEnableProvider, false);
        co_return core::Result<bool>::success(false);
    }
    std::function<void()> restart = [this, alive = m_alive] {
        if (*alive)
            detached(QStringLiteral("restartCore"), [this] { return stopCore(); });
    };
    co_return co_await core::enableTunWithPrivileges(wanted, c(), *m_s.privileges, std::move(restart));
}

QCoro::Task<> AppController::setupProfile(std::function<void()> onSetupSent)
{
    log(QStringLiteral("setup ===>"));
    std::optional<config::Profile> profile = c().read(state::currentProfileProvider);
    if (profile && m_s.core) {
        std::optional<config::Profile> updated = co_await profiles::checkAndUpdateProfile(*m_s.core, *profile, m_h.download);
        if (updated) {
            profile = updated;
            if (m_s.profiles)
                m_s.profiles->setProfile(*updated);
        }
    }
    const config::ClashConfig patch = c().read(state::patchClashConfigProvider);
    const core::Result<bool> tun = co_await enableTunWithPrivileges(patch.tun.enable);
    if (tun.isError())
        co_return; // the privilege step restarts the core, which applies again

    config::ClashConfig effective = patch;
    effective.tun.enable = c().read(state::realTunEnableProvider);
    const std::optional<qint64> id = profile ? std::optional<qint64>(profile->id) : std::nullopt;
    const state::SetupState setup = co_await loadedValue(c(), state::setupStateProvider(id));

    // From here on "config.yaml" changes: until the core has taken it, the
    // application counts as failed and the next one runs again.
    m_lastApplyFailed = true;
    Json document = co_await core::generateCoreConfig(effective, setup, coreConfigSettings(), coreConfigSources());
    co_await core::writeCoreConfigFile(std::move(document));
    if (!m_s.core)
        co_return;
    const core::SetupParams params = getSetupParams();
    const core::Result<QString> answer = co_await m_s.core->setupConfig(params, std::move(onSetupSent));
    if (answer.isSuccess()) {
        m_s.global->lastSetupState = setup;
        m_lastApplyFailed = false;
        addCheckIpNum();
        co_return;
    }
    if (core::isConfigFileError(answer.message)) {
        log(QStringLiteral("配置文件相关错误（已静默处理）: ") + answer.message, LogLevel::warning);
        co_return;
    }
    throw std::runtime_error(answer.message.toStdString());
}

QCoro::Task<> AppController::updateProviders()
{
    if (!m_s.core)
        co_return;
    QList<core::ExternalProvider> list = co_await m_s.core->getExternalProviders();
    c().set(state::providersProvider, std::move(list));
}

core::SetupParams AppController::getSetupParams()
{
    core::SetupParams params;
    params.selectedMap = c().read(state::selectedMapProvider);
    params.testUrl = c().read(state::appSettingProvider).testUrl;
    return params;
}

core::CoreConfigSources AppController::coreConfigSources()
{
    if (m_h.coreConfigSources)
        return m_h.coreConfigSources();
    core::CoreConfigSources sources;
    core::CoreController *coreController = m_s.core;
    sources.getProfileConfig = [coreController](qint64 id) { return profiles::getProfileConfig(*coreController, id); };
    sources.readScript = [](config::Script script) { return profiles::readScriptContent(std::move(script)); };
    sources.runOverwriteScript = [](QString script, Json configuration) {
        return profiles::runOverwriteScript(std::move(script), std::move(configuration));
    };
    sources.redactProxyConfig = [](const Json &configuration) { return profiles::redactProxyConfig(configuration); };
    config::Preferences *preferences = m_s.preferences;
    sources.readLandingProxy = [preferences]() -> QCoro::Task<std::optional<QString>> {
        if (!preferences)
            co_return std::nullopt;
        co_return co_await preferences->getString(config::prefs::landingProxy());
    };
    config::SecretStore *secrets = m_s.secrets;
    sources.readLandingPassword = [secrets](QString id) -> QCoro::Task<std::optional<QString>> {
        if (!secrets)
            co_return std::nullopt;
        co_return co_await secrets->read(core::landingPasswordName(id));
    };
    return sources;
}

core::CoreConfigSettings AppController::coreConfigSettings()
{
    core::CoreConfigSettings settings;
    settings.profilesPath = profiles::getProfilesDirPath();
    const auto &package = m_s.global->packageInfo();
    settings.defaultUA = core::buildSubscriptionUserAgent(package ? package->version : QString());
    const config::NetworkProps network = c().read(state::networkSettingProvider);
    settings.appendSystemDns = network.appendSystemDns;
    settings.routeMode = network.routeMode;
    settings.overrideDns = c().read(state::overrideDnsProvider);
    return settings;
}

void AppController::startLoading(LoadingTag tag)
{
    LoadingMark &mark = m_loading[int(tag)];
    if (mark.timer)
        clock().cancelTimer(*mark.timer);
    mark.timer.reset();
    mark.startMs = clock().elapsedMs();
    c().set(state::loadingProvider(tag), true);
}

void AppController::finishLoadingWithMinimumTime(LoadingTag tag)
{
    LoadingMark &mark = m_loading[int(tag)];
    if (mark.startMs) {
        const qint64 elapsed = clock().elapsedMs() - *mark.startMs;
        if (elapsed < loadingMinimumMs) {
            const qint64 startedAt = *mark.startMs;
            mark.timer = clock().startTimer(loadingMinimumMs - elapsed, [this, tag, startedAt, alive = m_alive] {
                if (!*alive)
                    return;
                LoadingMark &current = m_loading[int(tag)];
                current.timer.reset();
                if (current.startMs == startedAt)
                    c().set(state::loadingProvider(tag), false);
            });
            return;
        }
    }
    c().set(state::loadingProvider(tag), false);
}

// ---- mode, groups, profiles -------------------------------------------------------

QCoro::Task<> AppController::changeMode(Mode mode)
{
    config::ClashConfig patch = c().read(state::patchClashConfigProvider);
    patch.mode = mode;
    c().set(state::patchClashConfigProvider, std::move(patch));
    if (mode == Mode::global) {
        updateCurrentGroupName(QStringLiteral("GLOBAL"));
        if (m_h.applyGlobalModeSelection)
            m_h.applyGlobalModeSelection();
    }
    addCheckIpNum();
    co_return;
}

void AppController::updateCurrentGroupName(const QString &groupName)
{
    const std::optional<config::Profile> profile = getCurrentProfile();
    if (!profile || profile->currentGroupName == groupName || !m_s.profiles)
        return;
    config::Profile next = *profile;
    next.currentGroupName = groupName;
    m_s.profiles->setProfile(next);
}

void AppController::updateCurrentSelectedMap(const QString &groupName, const QString &proxyName)
{
    const std::optional<config::Profile> profile = getCurrentProfile();
    if (!profile || !m_s.profiles)
        return;
    config::Profile next = *profile;
    next.selectedMap.insert(groupName, proxyName);
    m_s.profiles->setProfile(next);
}

std::optional<QString> AppController::getCurrentGroupName()
{
    const std::optional<config::Profile> profile = getCurrentProfile();
    return profile ? profile->currentGroupName : std::nullopt;
}

int AppController::addSortNum()
{
    const int previous = c().read(state::sortNumProvider);
    c().set(state::sortNumProvider, previous + 1);
    return previous;
}

int AppController::addCheckIpNum()
{
    const int previous = c().read(state::checkIpNumProvider);
    c().set(state::checkIpNumProvider, previous + 1);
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
    if (m_s.profiles)
        m_s.profiles->setProfile(profile);
    if (c().read(state::currentProfileIdProvider) == profile.id)
        applyProfileDebounce();
}

void AppController::addProfile(const config::Profile &profile)
{
    if (m_s.profiles)
        m_s.profiles->setProfile(profile);
    if (!c().read(state::currentProfileIdProvider))
        c().set(state::currentProfileIdProvider, std::optional<qint64>(profile.id));
}

void AppController::toPage(PageLabel label)
{
    c().set(state::currentPageLabelProvider, label);
}

void AppController::toggleSystemProxy()
{
    config::NetworkProps network = c().read(state::networkSettingProvider);
    network.systemProxy = !network.systemProxy;
    c().set(state::networkSettingProvider, std::move(network));
}

void AppController::onCurrentProfileChanged()
{
    if (!c().read(state::initProvider))
        return;
    c().set(state::delayDataSourceProvider, core::DelayMap());
    ApplyOptions options;
    options.force = true;
    applyProfile(std::move(options));
    state::resetListsForProfileChange(c());
}

void AppController::onCoreRestarted()
{
    state::FixedListNotifier::replaceEmpty(c(), state::requestsProvider, c().read(state::requestsProvider).maxLength());
    state::FixedListNotifier::replaceEmpty(c(), state::logsProvider, c().read(state::logsProvider).maxLength());
    c().set(state::delayDataSourceProvider, core::DelayMap());
}

QCoro::Task<> AppController::refreshLocalIp()
{
    c().set(state::localIpProvider, std::optional<QString>());
    if (co_await m_pauses.sleep(300, clock()))
        c().set(state::localIpProvider, std::optional<QString>(m_h.localIpAddress ? m_h.localIpAddress() : QString()));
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
        out += leftoverFiles(QDir(profilesDir).filePath(QStringLiteral("providers")), profileIds);
        out += leftoverFiles(scriptsDir, scriptIds);
        return out;
    };
    QFuture<QStringList> search = QtConcurrent::run(std::move(findLeftovers));
    const QStringList paths = co_await search;
    if (paths.isEmpty() || !m_s.core)
        co_return;
    // All deletions at once; the first error is raised once all have answered.
    std::vector<QCoro::Task<QString>> deletions;
    deletions.reserve(paths.size());
    for (const QString &path : paths)
        deletions.push_back(m_s.core->deleteFile(path));
    QString firstError;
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
    const std::optional<bool> answer = co_await m_s.global->showConfirmDialog(question);
    if (answer != true)
        co_return;
    if (m_s.preferences)
        co_await m_s.preferences->clear();
    log(QStringLiteral("clear preferences"));
    const QString home = AppPaths::instance().getHomeDirPath();
    QString databaseFile = QDir(home).filePath(profiles::AppDatabase::fileName());
    if (m_s.database) {
        databaseFile = m_s.database->path();
        co_await m_s.database->close();
    }
    if (QFileInfo(databaseFile).isFile() && !QFile::remove(databaseFile))
        throw std::runtime_error("cannot delete the database file");
    // A fresh installation has no profiles directory: nothing to delete there.
    const QString profilesDir = profiles::getProfilesDirPath();
    if (QFileInfo(profilesDir).isDir() && m_s.core) {
        QStringList entries;
        QDirIterator it(profilesDir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                        QDirIterator::Subdirectories);
        while (it.hasNext())
            entries.append(it.next());
        for (const QString &entry : entries)
            co_await m_s.core->deleteFile(entry);
    }
    if (m_s.preferences)
        co_await m_s.preferences->clear();
    co_await exitApp();
}

QCoro::Task<> AppController::forceCrashCore()
{
    const QString question = texts().confirmForceCrashCore();
    const std::optional<bool> answer = co_await m_s.global->showConfirmDialog(question);
    if (answer != true || !m_s.core)
        co_return;
    m_s.core->crash();
}

// ---- listener bodies ------------------------------------------------------------

void AppController::pushUpdateParams()
{
    debouncer().call(FunctionTag::updateConfig, [this, alive = m_alive] {
        if (!*alive)
            return;
        SafeRunOptions options;
        options.silent = true;
        safeRun(
            *m_s.global, [this] { return pushUpdateParamsNow(); }, std::move(options));
    });
}

QCoro::Task<> AppController::pushUpdateParamsNow()
{
    const config::UpdateParams params = c().read(state::updateParamsProvider);
    const core::Result<bool> tun = co_await enableTunWithPrivileges(params.tun.enable);
    if (tun.isError())
        co_return;
    config::UpdateParams effective = params;
    effective.tun.enable = c().read(state::realTunEnableProvider);
    if (!m_s.core)
        co_return;
    const QString answer = co_await m_s.core->updateConfig(effective);
    if (!answer.isEmpty())
        throw std::runtime_error(answer.toStdString());
}

void AppController::followSystemProxy(const state::ProxyState &proxyState)
{
    if (!m_s.systemProxy)
        return;
    core::SystemProxy *proxy = m_s.systemProxy;
    SerialChanges::Change change;
    if (proxyState.isStart && proxyState.systemProxy)
        change = [proxy, port = proxyState.port, bypass = proxyState.bassDomain] { return proxy->set(port, bypass); };
    else
        change = [proxy] { return proxy->clear(); };
    // Nobody waits for the answer; the change runs on to its end.
    QCoro::Task<bool> requested = m_proxyChanges.request(std::move(change));
    Q_UNUSED(requested);
}

void AppController::followSystemDns(const std::optional<VM2<bool, bool>> &previous, const VM2<bool, bool> &next)
{
    if (previous && valueEqual(*previous, next))
        return;
    if (!m_s.systemDns)
        return;
    const bool restore = !(next.a && next.b);
    core::SystemDns *dns = m_s.systemDns;
    SerialChanges::Change change = [dns, restore] { return dns->setDns(restore); };
    QCoro::Task<bool> requested = m_dnsChanges.request(std::move(change));
    Q_UNUSED(requested);
}

void AppController::updateTray()
{
    if (!m_s.tray)
        return;
    const FixedList<core::Traffic> traffics = c().read(state::trafficsProvider);
    const QList<core::Traffic> items = traffics.items();
    const std::optional<core::Traffic> latest = items.isEmpty() ? std::nullopt : std::optional<core::Traffic>(items.last());
    m_s.tray->updateTray(c().read(state::trayStateProvider), latest);
}

void AppController::updateTrayTitle(const state::TrayTitleState &titleState)
{
    if (m_s.tray)
        m_s.tray->updateTrayTitle(titleState.showTrayTitle, titleState.traffic);
}

// ---- leaving ---------------------------------------------------------------------

QCoro::Task<> AppController::handleBackOrClose()
{
    if (c().read(state::backBlockProvider))
        co_return;
    if (!c().read(state::appSettingProvider).minimizeOnExit) {
        co_await exitApp();
        co_return;
    }
    if (m_s.preferences) {
        config::Config current = config();
        co_await m_s.preferences->saveConfig(std::move(current));
    }
    if (m_s.window)
        co_await m_s.window->hideWindow();
}

void AppController::exitProcess(int code)
{
    if (m_processExited)
        return;
    m_processExited = true;
    if (m_s.window)
        m_s.window->closeWindow();
    if (m_h.exitProcess)
        m_h.exitProcess(code);
    else
        QCoreApplication::exit(code);
}

QCoro::Task<> AppController::exitApp()
{
    if (m_exiting) {
        co_await m_exited.wait();
        co_return;
    }
    m_exiting = true;
    // Each step below may end only after the controller is gone (its owner
    // destroyed it meanwhile): then nothing more is done here.
    const auto alive = m_alive;
    // Whatever hangs below (a system tool, the core), the process ends in 3 s.
    clock().startTimer(exitWatchdogMs, [this, alive = m_alive] {
        if (*alive)
            exitProcess(0);
    });
    try {
        // The desktop's proxy and DNS are put back first: a save that waits
        // on a slow keyring must not leave them pointing at a port about to
        // close when the watchdog ends the process.
        // Behind a change still running, not beside it.
        core::SystemDns *systemDns = m_s.systemDns;
        core::SystemProxy *systemProxy = m_s.systemProxy;
        SerialChanges::Change restoreDns = [systemDns] { return systemDns->setDns(true); };
        SerialChanges::Change clearProxy = [systemProxy] { return systemProxy->clear(); };
        QCoro::Task<bool> dns = systemDns ? m_dnsChanges.request(std::move(restoreDns)) : QCoro::Task<bool>();
        QCoro::Task<bool> proxy = systemProxy ? m_proxyChanges.request(std::move(clearProxy)) : QCoro::Task<bool>();
        QCoro::Task<> tray = m_s.tray ? m_s.tray->destroyTray() : QCoro::Task<>();
        // Changes made just before leaving are still written.
        co_await flushPendingSaves();
        if (!*alive)
            co_return;
        if (m_s.systemDns)
            co_await std::move(dns);
        if (!*alive)
            co_return;
        if (m_s.systemProxy)
            co_await std::move(proxy);
        if (!*alive)
            co_return;
        if (m_s.tray)
            co_await std::move(tray);
        if (!*alive)
            co_return;
        if (m_s.database)
            co_await m_s.database->close();
        if (!*alive)
            co_return;
        if (m_s.core)
            co_await m_s.core->destroy();
        if (!*alive)
            co_return;
        log(QStringLiteral("exit"));
    } catch (...) {
        if (!*alive)
            co_return;
        log(QStringLiteral("exit ===> ") + exceptionText(std::current_exception()), LogLevel::warning);
    }
    exitProcess(0);
    m_exited.complete(true);
}

} // namespace tv::controller
