#pragma once

// The application's controller: the operations that join the providers, the
// core, the stored settings and the database. Lives on the event loop.
//
// Road of a run: the shell builds the controller with its services, then
// `attach` runs `init` (account holders cleared, token restored, tray, due
// profile updates, window, store check, core start, start decision). From then
// on the root managers (RootManagers.h) call in when state changes, and the
// pages call the operations below.
//
// The controller is a facade over its parts, one per concern, each with its
// own header and test: ProfileApply (applying the current profile: the rules
// of serialised applications and of remembered inputs are written there),
// CoreLife (core starts, stops and the proxy's start), DesktopProxyDns (the
// desktop's proxy and DNS) and AppExit (leaving). What stays here is the
// start-up road, the settings' save, the tick and the small operations of the
// pages. ControllerContext.h holds what the parts share and the one rule of
// their lifetime: a coroutine checks the controller's liveness after each
// await, since its owner may destroy the controller at any of them.
//
// Work that belongs to other parts of the program (the panel's token, the
// subscription clean-up, the update check, the port dialog ...) comes in as
// callables in Hooks; a missing one is skipped.

#include "base/Clock.h"
#include "base/VM.h"
#include "config/Config.h"
#include "controller/AppExit.h"
#include "controller/ControllerContext.h"
#include "controller/CoreLife.h"
#include "controller/DesktopProxyDns.h"
#include "controller/GlobalState.h"
#include "controller/ProfileApply.h"
#include "coremodel/CoreMessages.h"
#include "coremodel/CoreParams.h"
#include "state/Provider.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <optional>

namespace tv::controller {

// The files of `directory` (direct entries only, links not followed) whose
// id (the name up to its first "." after the first character) is not one of `ids`.
// Subdirectories are never leftovers; a missing directory gives none.
QStringList leftoverFiles(const QString &directory, const QSet<qint64> &ids);

// Whether a profile is due for its automatic update at `now`.
bool isProfileUpdateDue(const config::Profile &profile, const QDateTime &now);

class AppController
{
public:
    using Services = ControllerServices;
    using Hooks = ControllerHooks;

    explicit AppController(Services services, Hooks hooks = {});
    ~AppController();
    AppController(const AppController &) = delete;
    AppController &operator=(const AppController &) = delete;

    // ---- settings

    // The whole settings document as the providers hold it.
    config::Config config() const;
    // Writes the settings document 600 ms after the last of a burst of changes.
    void debounceSavePreferences();
    // What that debounce runs: saves the current document and waits for it.
    QCoro::Task<bool> saveConfigDebounced();
    // A pending debounced save runs now (at exit); nothing when none is pending.
    QCoro::Task<> flushPendingSaves();

    // ---- the tick's callbacks, in this order

    QCoro::Task<> updateRunTime();
    QCoro::Task<> updateTraffic();
    QList<GlobalState::TickCallback> tickCallbacks();

    // ---- start-up

    // Once: runs init, then counts as attached. A second call throws.
    QCoro::Task<> attach();
    bool isAttached() const { return m_attached; }
    QCoro::Task<> init();
    QCoro::Task<> autoUpdateProfiles();
    // One profile's update (download, list, re-apply when current).
    QCoro::Task<> updateProfile(config::Profile profile);
    QCoro::Task<> checkPreferencesCache();
    QCoro::Task<> checkUpdateIfEnabled();
    void applyAutoLaunch(bool wanted);
    QCoro::Task<> decideStartOnInit();
    // (Re)arms the one-shot 20-minute timer of the automatic profile update.
    void startProfileAutoUpdateTimer();
    void cancelProfileAutoUpdateTimer();
    bool isProfileAutoUpdateTimerPending() const;
    static constexpr qint64 profileAutoUpdatePeriodMs = 20 * 60 * 1000;
    QCoro::Task<> initServicesAsync();
    // The root view's start after its first frame: attach (init), the
    // auto-update timer, then the service initialisation on a later turn.
    QCoro::Task<> postFrameStart();
    void clearAccountHolders();
    void clearGlobalUa();

    // ---- the core and the proxy (CoreLife)

    QCoro::Task<> updateStatus(bool start, bool restart = false) { return m_core.updateStatus(start, restart); }
    QCoro::Task<> handlePortConflict(int port) { return m_core.handlePortConflict(port); }
    // True when the core had to be restarted.
    QCoro::Task<bool> ensureCoreConnected() { return m_core.ensureCoreConnected(); }
    QCoro::Task<> stopCore(bool keepState = false) { return m_core.stopCore(keepState); }
    // The name the scripts and settings pages use for stopCore.
    QCoro::Task<> restartCore(bool keepState = false) { return stopCore(keepState); }
    QCoro::Task<> updateCoreStatus() { return m_core.updateCoreStatus(); }
    QCoro::Task<> updateCoreVersionOrGroups() { return m_core.updateCoreVersionOrGroups(); }
    QCoro::Task<> resetCoreConfigAndRestart(std::function<void(const QString &)> notice = {})
    {
        return m_core.resetCoreConfigAndRestart(std::move(notice));
    }
    QCoro::Task<> updateGroups() { return m_ctx.updateGroups(); }
    void scheduleUpdateGroups() { m_core.scheduleUpdateGroups(); }
    static constexpr qint64 connectingMinimumMs = CoreLife::connectingMinimumMs;

    // ---- applying the current profile (ProfileApply)

    QCoro::Task<> applyProfile(ApplyOptions options = {}) { return m_apply.applyProfile(std::move(options)); }
    void applyProfileDebounce(bool force = false, bool silent = false) { m_apply.applyProfileDebounce(force, silent); }
    QCoro::Task<bool> checkCurrentProfile() { return m_apply.checkCurrentProfile(); }
    QCoro::Task<> setupProfile(std::function<void()> onSetupSent = {}) { return m_apply.setupProfile(std::move(onSetupSent)); }
    QCoro::Task<> updateProviders() { return m_apply.updateProviders(); }
    core::SetupParams getSetupParams() { return m_apply.getSetupParams(); }
    static constexpr qint64 loadingMinimumMs = ProfileApply::loadingMinimumMs;
    // Turns a loading flag on / off (off no earlier than 1 s after on).
    void startLoading(LoadingTag tag) { m_apply.startLoading(tag); }
    void finishLoadingWithMinimumTime(LoadingTag tag) { m_apply.finishLoadingWithMinimumTime(tag); }

    // ---- mode, groups, profiles

    QCoro::Task<> changeMode(Mode mode);
    void updateCurrentGroupName(const QString &groupName);
    void updateCurrentSelectedMap(const QString &groupName, const QString &proxyName);
    std::optional<QString> getCurrentGroupName();
    std::optional<QString> getCurrentSelectedValue() { return getCurrentGroupName(); }
    int addSortNum();
    int addCheckIpNum() { return m_ctx.addCheckIpNum(); }
    QString getRealTestUrl(const std::optional<QString> &testUrl);
    std::optional<config::Profile> getCurrentProfile();
    QList<core::Group> getGroups();
    QList<core::Group> getCurrentGroups();
    std::optional<QString> getSelectedProxyName(const QString &groupName);
    int getProxiesColumns();
    void putProfile(const config::Profile &profile);
    void addProfile(const config::Profile &profile);
    void toPage(PageLabel label);
    void toggleSystemProxy() { m_desktop.toggleSystemProxy(); }
    void onCurrentProfileChanged();
    void onCoreRestarted();
    // The local address: none at once, the found one 300 ms later.
    QCoro::Task<> refreshLocalIp();

    // ---- developer operations

    QCoro::Task<> cleanUnusedFiles();
    QCoro::Task<> clearAllData();
    QCoro::Task<> forceCrashCore();

    // ---- listener bodies of the root managers

    void pushUpdateParams() { m_apply.pushUpdateParams(); }
    void followSystemProxy(const state::ProxyState &state) { m_desktop.followSystemProxy(state); }
    void followSystemDns(const std::optional<VM2<bool, bool>> &previous, const VM2<bool, bool> &next)
    {
        m_desktop.followSystemDns(previous, next);
    }
    void updateTray();
    void updateTrayTitle(const state::TrayTitleState &state);

    // ---- leaving (AppExit)

    QCoro::Task<> handleBackOrClose() { return m_exit.handleBackOrClose(); }
    // The orderly exit: runs once; a second call waits for the first.
    QCoro::Task<> exitApp() { return m_exit.exitApp(); }
    static constexpr qint64 exitWatchdogMs = AppExit::exitWatchdogMs;
    bool isExiting() const { return m_exit.isExiting(); }

    // Whether the last application failed (it is retried by the next unforced one).
    bool lastApplyFailed() const { return m_apply.lastApplyFailed(); }

    // ---- the parts, for their tests

    ProfileApply &applies() { return m_apply; }
    CoreLife &coreLife() { return m_core; }
    DesktopProxyDns &desktop() { return m_desktop; }
    AppExit &leaving() { return m_exit; }

private:
    Clock &clock() const { return m_ctx.clock(); }
    state::ProviderContainer &c() const { return m_ctx.c(); }

    // Declared first: the parts keep references to it.
    ControllerContext m_ctx;
    ProfileApply m_apply;
    CoreLife m_core;
    DesktopProxyDns m_desktop;
    AppExit m_exit;

    bool m_attached = false;
    bool m_attachStarted = false;
    std::optional<Clock::TimerId> m_autoUpdateTimer;
};

} // namespace tv::controller
