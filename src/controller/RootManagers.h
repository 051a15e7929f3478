#pragma once

// The root managers: the objects that turn changes of shared state into their
// effects (saving the settings, telling the core, the system proxy and DNS,
// the tray, re-applying the profile). Each installs its listeners when it is
// made and removes them when it goes (the listeners are bound to it). The
// shell makes them in this order, outermost first, before the controller is
// attached: WindowListener, TrayListener, ProxyManager, AppStateManager,
// CoreListeners; RootManagers makes all five. Listeners that run at once (the
// proxy state, openLogs) act on the state start-up seeded.
//
// Window, tray and lifecycle events arrive from the shell through the public
// handlers; the managers never touch widgets.

#include "base/Debouncer.h"
#include "controller/CoreCrash.h"
#include "core/CoreEventBus.h"

#include <QObject>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

namespace tv::state {
class ProviderContainer;
}
namespace tv::core {
class CoreActions;
class CoreController;
class CoreManager;
} // namespace tv::core

namespace tv::controller {

class AppController;

class WindowListener : public QObject
{
    Q_OBJECT

public:
    WindowListener(state::ProviderContainer &container, AppController &controller, Debouncer &debouncer,
                   QObject *parent = nullptr);

    // The window's close button, and a back request no page took.
    void onWindowClose();
    // The platform asks the application to quit.
    void onShouldTerminate();

private:
    AppController &m_controller;
};

class TrayListener : public QObject
{
    Q_OBJECT

public:
    TrayListener(state::ProviderContainer &container, AppController &controller, QObject *parent = nullptr);
};

class ProxyManager : public QObject
{
    Q_OBJECT

public:
    ProxyManager(state::ProviderContainer &container, AppController &controller, QObject *parent = nullptr);
};

class AppStateManager : public QObject
{
    Q_OBJECT

public:
    // `hasWindow`: the system DNS follows the TUN state only on a desktop.
    AppStateManager(state::ProviderContainer &container, AppController &controller, bool hasWindow,
                    std::function<void()> onResumed = {}, QObject *parent = nullptr);

    // The platform's application lifecycle: "resumed", "inactive", "paused",
    // "hidden", "detached".
    void onLifecycleChanged(const QString &state);

private:
    std::function<void()> m_onResumed;
};

// The CoreManager of the root: the core's events into the providers (through
// core::CoreManager on the bus), and the listeners that tell the core.
class CoreListeners : public QObject
{
    Q_OBJECT

public:
    CoreListeners(state::ProviderContainer &container, AppController &controller, core::CoreController &core,
                  core::CoreEventBus &bus, core::CoreActions &actions, Debouncer &debouncer, CoreCrashHooks crashHooks = {},
                  std::function<void(const QString &)> showMessage = {}, QObject *parent = nullptr);
    ~CoreListeners() override;

private:
    std::unique_ptr<CoreCrashFollower> m_crash;
    std::unique_ptr<core::CoreManager> m_events;
};

// Passes each new list of connection kinds ("wifi", "ethernet", "vpn", ...)
// to the controller; a list equal to the one before is dropped.
class ConnectivityListener : public QObject
{
    Q_OBJECT

public:
    ConnectivityListener(state::ProviderContainer &container, AppController &controller, QObject *parent = nullptr);

    void onConnectivityChanged(const QStringList &kinds);

private:
    state::ProviderContainer &m_container;
    AppController &m_controller;
    std::optional<QStringList> m_last;
    bool m_hadVpn = false;
};

// The account page's listeners; what they run (the account refresh, the
// badge counts) is the account page's own and comes in as callables.
class AccountListeners : public QObject
{
    Q_OBJECT

public:
    struct Hooks
    {
        std::function<void()> loadBadgeCounts; // started, not awaited
        std::function<void()> refreshAccountData; // on every refresh signal
        // Takes user and subscription already held into the page; false when
        // either is missing (the page then refreshes).
        std::function<bool()> takeHeldAccountData;
        std::function<bool()> isShown; // none: always
    };

    AccountListeners(state::ProviderContainer &container, Hooks hooks, QObject *parent = nullptr);

private:
    Hooks m_hooks;
};

// All five root managers, made in their order.
class RootManagers
{
public:
    struct Parts
    {
        state::ProviderContainer *container = nullptr;
        AppController *controller = nullptr;
        core::CoreController *core = nullptr;
        core::CoreEventBus *bus = nullptr;
        core::CoreActions *actions = nullptr;
        Debouncer *debouncer = nullptr;
        bool hasWindow = false;
        std::function<void()> onResumed;
        // What a crash of the connected core tells the user (see CoreCrash.h).
        std::function<void(const QString &)> showMessage;
        CoreCrashHooks crashHooks;
    };

    explicit RootManagers(Parts parts);
    ~RootManagers();

    WindowListener &window() { return *m_window; }
    AppStateManager &appState() { return *m_appState; }

private:
    // Destroyed innermost first.
    std::unique_ptr<WindowListener> m_window;
    std::unique_ptr<TrayListener> m_tray;
    std::unique_ptr<ProxyManager> m_proxy;
    std::unique_ptr<AppStateManager> m_appState;
    std::unique_ptr<CoreListeners> m_core;
};

} // namespace tv::controller
