#pragma once

// What every part of the application controller reads: the services and hooks
// it was built with, the one liveness flag and the clock pauses of the whole
// controller, and the few small steps the parts share.
//
// The parts (ProfileApply, CoreLife, DesktopProxyDns, AppExit) are members of
// AppController and live exactly as long as it does. Its owner may destroy it
// while one of its coroutines awaits, so the rule for them all: a coroutine
// takes `alive()` before its first await and checks it after each one; once
// it reads false, it touches nothing of the controller again (its parts, its
// context and its services may be gone). The start-up road, the application's
// road, core starts and the exit keep it. The controller's destructor turns
// the flag off and ends the pauses before any part goes.

#include "base/Clock.h"
#include "base/Debouncer.h"
#include "base/Enums.h"
#include "core/Completer.h"
#include "core/CoreConfigGenerator.h"
#include "profiles/ProfileUpdate.h"
#include "state/Provider.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <stdexcept>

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

class GlobalState;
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

struct ControllerServices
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

struct ControllerHooks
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

class ControllerContext
{
public:
    ControllerContext(ControllerServices services, ControllerHooks hooks);
    ControllerContext(const ControllerContext &) = delete;
    ControllerContext &operator=(const ControllerContext &) = delete;

    ControllerServices s;
    ControllerHooks h;
    // Waits on the clock; they end when the controller goes.
    core::Pauses pauses;

    // False once the controller is being destroyed.
    std::shared_ptr<bool> alive() const { return m_alive; }
    // First thing of the controller's destructor: the flag goes off, then the
    // pauses end (their coroutines find the flag off and stop).
    void retire();

    state::ProviderContainer &c() const { return *s.container; }
    Clock &clock() const;
    Debouncer &debouncer() const;

    // Shared steps of the parts.
    int addCheckIpNum();
    QCoro::Task<> updateGroups();

private:
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// ---- helpers of the parts' implementation files

void controllerLog(const QString &message, LogLevel level = LogLevel::info);

// Runs a task that nobody waits for; its failure is logged.
QCoro::Task<> detachedTask(QString what, std::function<QCoro::Task<>()> task);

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

} // namespace tv::controller
