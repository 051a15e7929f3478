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
// Two rules beyond the obvious ones:
//   - profile applications are serialised: one runs at a time, requests that
//     arrive meanwhile are joined into one next run (the newest wins), so
//     "config.yaml" is never written by two at once. The same holds for core
//     starts.
//   - the inputs of an application (lastSetupState) are remembered only once
//     the core accepted the written configuration; after a failed application
//     the next unforced one runs again.
//
// Work that belongs to other parts of the program (the panel's token, the
// subscription clean-up, the update check, the port dialog ...) comes in as
// callables in Hooks; a missing one is skipped.

#include "base/Clock.h"
#include "base/Debouncer.h"
#include "base/VM.h"
#include "config/Config.h"
#include "controller/GlobalState.h"
#include "controller/SerialChanges.h"
#include "core/Completer.h"
#include "core/CoreConfigGenerator.h"
#include "coremodel/CoreMessages.h"
#include "coremodel/CoreParams.h"
#include "profiles/ProfileUpdate.h"
#include "state/Provider.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <functional>
#include <memory>
#include <optional>

namespace tv::config {
class Preferences;
class SecretStore;
} // namespace tv::config
namespace tv::core {
class CoreController;
class CoreActions;
class SystemProxy;
class SystemDns;
class CorePrivileges;
} // namespace tv::core
namespace tv::profiles {
class ProfilesNotifier;
class AppDatabase;
} // namespace tv::profiles

namespace tv::controller {

class LaunchAtLogin;
class WindowPort;
class TrayPort;

struct ApplyOptions
{
    bool force = false; // skip the check whether anything changed
    bool silent = false; // no loading flag
    std::function<void()> onSetupSent = {}; // right after setupConfig was sent

    static ApplyOptions forced() { return { true, false, {} }; }
};

// The files of `directory` (direct entries only, links not followed) whose
// id (the name up to its first "." after the first character) is not one of `ids`.
// Subdirectories are never leftovers; a missing directory gives none.
QStringList leftoverFiles(const QString &directory, const QSet<qint64> &ids);

// Whether a profile is due for its automatic update at `now`.
bool isProfileUpdateDue(const config::Profile &profile, const QDateTime &now);

// Whether something other than a stopped socket answers on 127.0.0.1:port.
bool isPortInUse(int port);

class AppController
{
public:
    struct Services
    {
        state::ProviderContainer *container = nullptr;
        GlobalState *global = nullptr;
        config::Preferences *preferences = nullptr;
        core::CoreController *core = nullptr;
        Debouncer *debouncer = nullptr; // none: Debouncer::instance()
        core::CoreActions *actions = nullptr; // groups refresh
        profiles::ProfilesNotifier *profiles = nullptr;
        profiles::AppDatabase *database = nullptr;
        config::SecretStore *secrets = nullptr; // landing proxy passwords
        // Desktop services; none where the platform has none.
        core::SystemProxy *systemProxy = nullptr;
        core::SystemDns *systemDns = nullptr;
        core::CorePrivileges *privileges = nullptr;
        LaunchAtLogin *launchAtLogin = nullptr;
        WindowPort *window = nullptr;
        TrayPort *tray = nullptr;
    };

    struct Hooks
    {
        // Ends the process with the code (closing the window first is done here).
        std::function<void(int)> exitProcess;
        std::function<QCoro::Task<>()> restoreToken;
        std::function<QCoro::Task<>()> cleanDuplicateSubscriptions;
        // fetchUpdateInfo and handleUpdateInfo.
        std::function<QCoro::Task<>()> checkUpdate;
        std::function<QCoro::Task<bool>()> ensureApiHost;
        // In global mode, re-applies the GLOBAL group's selection.
        std::function<void()> applyGlobalModeSelection;
        // The campus mode's notice dialog.
        std::function<void(QString)> showNotice;
        // How profiles are downloaded (none: the HTTP service).
        profiles::Downloader download;
        // The configuration generation's sources (none: the profiles library's).
        std::function<core::CoreConfigSources()> coreConfigSources;
        // Where the key-value store keeps its file (removed on a corrupt cache).
        QString preferencesFile;
        // The local address of the preferred interface (the shell's
        // getLocalIpAddress, the one ranking of the interfaces). None: "".
        std::function<QString()> localIpAddress;
        // Routes the toolkit's warnings and errors to the log
        // (installFrameworkErrorLogger); none in tests, whose own handler stays.
        std::function<void()> installFrameworkErrorLogger;
    };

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

    // ---- the core and the proxy

    QCoro::Task<> updateStatus(bool start, bool restart = false);
    QCoro::Task<> handlePortConflict(int port);
    // True when the core had to be restarted.
    QCoro::Task<bool> ensureCoreConnected();
    QCoro::Task<> stopCore(bool keepState = false);
    // The name the scripts and settings pages use for stopCore.
    QCoro::Task<> restartCore(bool keepState = false) { return stopCore(keepState); }
    QCoro::Task<> updateCoreStatus();
    QCoro::Task<> updateCoreVersionOrGroups();
    QCoro::Task<> resetCoreConfigAndRestart();
    QCoro::Task<> updateGroups();
    void scheduleUpdateGroups();
    static constexpr qint64 connectingMinimumMs = 300;

    // ---- applying the current profile

    QCoro::Task<> applyProfile(ApplyOptions options = {});
    void applyProfileDebounce(bool force = false, bool silent = false);
    QCoro::Task<bool> checkCurrentProfile();
    QCoro::Task<> setupProfile(std::function<void()> onSetupSent = {});
    QCoro::Task<> updateProviders();
    core::SetupParams getSetupParams();
    static constexpr qint64 loadingMinimumMs = 1000;
    // Turns a loading flag on / off (off no earlier than 1 s after on).
    void startLoading(LoadingTag tag);
    void finishLoadingWithMinimumTime(LoadingTag tag);

    // ---- mode, groups, profiles

    QCoro::Task<> changeMode(Mode mode);
    void updateCurrentGroupName(const QString &groupName);
    void updateCurrentSelectedMap(const QString &groupName, const QString &proxyName);
    std::optional<QString> getCurrentGroupName();
    std::optional<QString> getCurrentSelectedValue() { return getCurrentGroupName(); }
    int addSortNum();
    int addCheckIpNum();
    QString getRealTestUrl(const std::optional<QString> &testUrl);
    std::optional<config::Profile> getCurrentProfile();
    QList<core::Group> getGroups();
    QList<core::Group> getCurrentGroups();
    std::optional<QString> getSelectedProxyName(const QString &groupName);
    int getProxiesColumns();
    void putProfile(const config::Profile &profile);
    void addProfile(const config::Profile &profile);
    void toPage(PageLabel label);
    void toggleSystemProxy();
    void onCurrentProfileChanged();
    void onCoreRestarted();
    // The local address: none at once, the found one 300 ms later.
    QCoro::Task<> refreshLocalIp();

    // ---- developer operations

    QCoro::Task<> cleanUnusedFiles();
    QCoro::Task<> clearAllData();
    QCoro::Task<> forceCrashCore();

    // ---- listener bodies of the root managers

    void pushUpdateParams();
    void followSystemProxy(const state::ProxyState &state);
    void followSystemDns(const std::optional<VM2<bool, bool>> &previous, const VM2<bool, bool> &next);
    void updateTray();
    void updateTrayTitle(const state::TrayTitleState &state);

    // ---- leaving

    QCoro::Task<> handleBackOrClose();
    // The orderly exit: runs once; a second call waits for the first.
    QCoro::Task<> exitApp();
    static constexpr qint64 exitWatchdogMs = 3000;
    bool isExiting() const { return m_exiting; }

    // Whether the last application failed (it is retried by the next unforced one).
    bool lastApplyFailed() const { return m_lastApplyFailed; }

private:
    struct ApplyRequest
    {
        bool silent = true;
        QList<std::function<void()>> onSetupSent;
        core::Completer<bool> done;
    };

    Debouncer &debouncer() const;
    Clock &clock() const;
    state::ProviderContainer &c() const { return *m_s.container; }
    struct CoreStartRequest
    {
        std::exception_ptr error;
        core::Completer<bool> done;
    };

    QCoro::Task<> applyProfileTask(std::shared_ptr<ApplyRequest> request);
    QCoro::Task<> applySteps(std::shared_ptr<ApplyRequest> request);
    QCoro::Task<> pushUpdateParamsNow();
    QCoro::Task<> runCoreStart();
    core::CoreConfigSources coreConfigSources();
    core::CoreConfigSettings coreConfigSettings();
    QCoro::Task<core::Result<bool>> enableTunWithPrivileges(bool wanted);
    void exitProcess(int code);

    Services m_s;
    Hooks m_h;
    bool m_attached = false;
    bool m_attachStarted = false;

    std::shared_ptr<ApplyRequest> m_nextApply;
    bool m_applyRunning = false;
    // The desktop's proxy and DNS change one at a time, the exit's clear too.
    SerialChanges m_proxyChanges;
    SerialChanges m_dnsChanges;
    bool m_lastApplyFailed = false;

    std::shared_ptr<CoreStartRequest> m_nextCoreStart;
    bool m_coreStartRunning = false;

    struct LoadingMark
    {
        std::optional<qint64> startMs;
        std::optional<Clock::TimerId> timer;
    };
    QHash<int, LoadingMark> m_loading;

    std::optional<Clock::TimerId> m_autoUpdateTimer;
    bool m_exiting = false;
    bool m_processExited = false;
    core::Completer<bool> m_exited;
    // Waits on the clock; they end when the controller goes.
    core::Pauses m_pauses;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tv::controller
