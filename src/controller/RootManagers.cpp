/*
 * Turns provider changes and shell events into calls on the controller and the core. Each
 * constructor binds its listeners to the object being made, and their lambdas hold the controller,
 * core or debouncer by reference, so these must outlive the managers. Profile, proxy, DNS and tray
 * effects go through the controller, the log switch goes straight to the core, and account work
 * runs through callables. RootManagers builds its managers outermost first and takes them down in
 * reverse; it does not make the connectivity and account listeners.
 */
#include "controller/RootManagers.h"

#include "base/AppLogger.h"
#include "controller/AppController.h"
#include "core/CoreController.h"
#include "core/CoreManager.h"
#include "state/DerivedProviders.h"
#include "state/Providers.h"

namespace tv::controller {

// ---- WindowListener -----------------------------------------------------------

WindowListener::WindowListener(state::ProviderContainer &container, AppController &controller, Debouncer &debouncer,
                               QObject *parent)
    : QObject(parent)
    , m_controller(controller)
{
    auto autoLaunch = state::select(state::appSettingProvider, [](const config::AppSettingProps &s) { return s.autoLaunch; });
    // `wanted` is captured by value because the debounced call runs after this listener has
    // returned, when the reference it was given may no longer be valid.
    container.listen(autoLaunch, this, [&controller, &debouncer](const std::optional<bool> &, const bool &wanted) {
        debouncer.call(FunctionTag::autoLaunch, [&controller, wanted] { controller.applyAutoLaunch(wanted); });
    });
}

void WindowListener::onWindowClose()
{
    m_controller.handleBackOrClose();
}

// Goes straight to exitApp, whereas onWindowClose leaves the choice between going back and closing
// to the controller.
void WindowListener::onShouldTerminate()
{
    m_controller.exitApp();
}

// ---- TrayListener -------------------------------------------------------------

TrayListener::TrayListener(state::ProviderContainer &container, AppController &controller, QObject *parent)
    : QObject(parent)
{
    // The new state serves only as a trigger here, since updateTray takes no argument; the title
    // listener below passes its value on.
    container.listen(
        state::trayStateProvider, this,
        [&controller](const std::optional<state::TrayState> &, const state::TrayState &) { controller.updateTray(); });
    container.listen(state::trayTitleStateProvider, this,
                     [&controller](const std::optional<state::TrayTitleState> &, const state::TrayTitleState &next) {
                         controller.updateTrayTitle(next);
                     });
}

// ---- ProxyManager -------------------------------------------------------------

ProxyManager::ProxyManager(state::ProviderContainer &container, AppController &controller, QObject *parent)
    : QObject(parent)
{
    // At once: a system proxy left set by a run that crashed is cleared at start.
    state::ListenOptions now;
    now.fireImmediately = true;
    container.listen(
        state::proxyStateProvider, this,
        [&controller](const std::optional<state::ProxyState> &, const state::ProxyState &next) {
            controller.followSystemProxy(next);
        },
        now);
}

// ---- AppStateManager ----------------------------------------------------------

AppStateManager::AppStateManager(state::ProviderContainer &container, AppController &controller, bool hasWindow,
                                 std::function<void()> onResumed, QObject *parent)
    : QObject(parent)
    , m_onResumed(std::move(onResumed))
{
    container.listen(state::configProvider, this, [&controller](const std::optional<config::Config> &, const config::Config &) {
        controller.debounceSavePreferences();
    });
    container.listen(state::needUpdateGroupsProvider, this,
                     [&controller](const std::optional<VM3<bool, int, ProxiesSortType>> &,
                                   const VM3<bool, int, ProxiesSortType> &) { controller.scheduleUpdateGroups(); });
    if (hasWindow) {
        // Hands over the earlier pair as well as the new one, so followSystemDns can compare the
        // two; the earlier one is optional and may be none.
        container.listen(state::autoSetSystemDnsStateProvider, this,
                         [&controller](const std::optional<VM2<bool, bool>> &previous, const VM2<bool, bool> &next) {
                             controller.followSystemDns(previous, next);
                         });
    }
}

// Logs every state it is given, but only "resumed" has an effect, and only when a callback was
// supplied.
void AppStateManager::onLifecycleChanged(const QString &lifecycleState)
{
    AppLogger::instance().log(lifecycleState);
    // The network detection never leaves its first state, so a resume asks
    // for no new IP check; it only resumes drawing.
    if (lifecycleState == QLatin1String("resumed") && m_onResumed)
        m_onResumed();
}

// ---- CoreListeners ------------------------------------------------------------

namespace {

// The returned hooks keep a reference to `crash`, so whoever holds them must be destroyed before
// the follower is.
core::CoreShellHooks crashShellHooks(CoreCrashFollower &crash, const CoreCrashHooks &crashHooks,
                                     std::function<void(const QString &)> showMessage)
{
    core::CoreShellHooks hooks;
    hooks.showMessage = std::move(showMessage);
    hooks.isForeground = crashHooks.isForeground;
    hooks.crashed = [&crash](const QString &message) { crash.onCrashed(message); };
    return hooks;
}

} // namespace

// m_crash has to be declared before m_events: members are built in declaration order, and the
// hooks given to the CoreManager dereference m_crash. Destruction runs the other way, so the
// CoreManager goes first and its `crashed` hook never outlives the follower. `crashHooks` is
// passed on without a move because both initialisers read it.
CoreListeners::CoreListeners(state::ProviderContainer &container, AppController &controller, core::CoreController &core,
                             core::CoreEventBus &bus, core::CoreActions &actions, Debouncer &debouncer,
                             CoreCrashHooks crashHooks, std::function<void(const QString &)> showMessage, QObject *parent)
    : QObject(parent)
    , m_crash(std::make_unique<CoreCrashFollower>(controller, crashHooks))
    , m_events(std::make_unique<core::CoreManager>(container, core, bus, actions, debouncer,
                                                   crashShellHooks(*m_crash, crashHooks, std::move(showMessage))))
{
    // No setup state and a setup state without a profile both map to none, so the listener sees
    // them as the same value.
    auto profileId = state::select(state::currentSetupStateProvider, [](const std::optional<state::SetupState> &s) {
        return s ? s->profileId : std::optional<qint64>();
    });
    container.listen(profileId, this, [&controller](const std::optional<std::optional<qint64>> &, const std::optional<qint64> &) {
        controller.onCurrentProfileChanged();
    });
    container.listen(state::updateParamsProvider, this,
                     [&controller](const std::optional<config::UpdateParams> &, const config::UpdateParams &) {
                         controller.pushUpdateParams();
                     });
    auto openLogs = state::select(state::appSettingProvider, [](const config::AppSettingProps &s) { return s.openLogs; });
    state::ListenOptions now;
    now.fireImmediately = true;
    // Running at once brings the core's logging in line with the stored setting at start, instead
    // of waiting for the user to toggle it.
    container.listen(
        openLogs, this,
        [&core](const std::optional<bool> &, const bool &on) {
            if (on)
                core.startLog();
            else
                core.stopLog();
        },
        now);
}

// Defaulted here and not in the header, where CoreManager is only forward declared: unique_ptr
// needs the complete type to delete it.
CoreListeners::~CoreListeners() = default;

// ---- ConnectivityListener -----------------------------------------------------

ConnectivityListener::ConnectivityListener(state::ProviderContainer &container, AppController &controller, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_controller(controller)
{
    // The platform reports only changes: without this the intranet address
    // stays unknown until the network first changes.
    m_controller.refreshLocalIp();
}

void ConnectivityListener::onConnectivityChanged(const QStringList &kinds)
{
    // m_last is none before the first event, so that event passes even with an empty list. The
    // comparison respects order: "wifi, vpn" after "vpn, wifi" counts as a change.
    if (m_last && *m_last == kinds)
        return;
    m_last = kinds;
    AppLogger::instance().log(QStringLiteral("connectivityChanged [") + kinds.join(QStringLiteral(", ")) + u']');
    m_controller.refreshLocalIp();
    // Example from the start, with m_hadVpn false: "wifi" asks for a check; "wifi, vpn" does not,
    // and sets m_hadVpn; "ethernet, vpn" then asks again.
    const bool hasVpn = kinds.contains(QStringLiteral("vpn"));
    // A VPN that came or went changes the public address only once it has
    // settled; the next event with the same VPN state asks for the check.
    if (hasVpn == m_hadVpn)
        m_controller.addCheckIpNum();
    // Set only after the comparison above, which would otherwise always find the two equal.
    m_hadVpn = hasVpn;
}

// ---- AccountListeners ---------------------------------------------------------

AccountListeners::AccountListeners(state::ProviderContainer &container, Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
{
    if (m_hooks.loadBadgeCounts)
        m_hooks.loadBadgeCounts();
    container.listen(state::accountRefreshSignalProvider, this, [this](const std::optional<bool> &, const bool &) {
        // A signal that comes while the page is hidden is dropped here, not kept for later.
        if ((!m_hooks.isShown || m_hooks.isShown()) && m_hooks.refreshAccountData)
            m_hooks.refreshAccountData();
    });
    // The first load ignores isShown. Without a takeHeldAccountData hook nothing counts as held,
    // so the refresh runs.
    const bool held = m_hooks.takeHeldAccountData && m_hooks.takeHeldAccountData();
    if (!held && m_hooks.refreshAccountData)
        m_hooks.refreshAccountData();
}

// ---- RootManagers ---------------------------------------------------------------

RootManagers::RootManagers(Parts p)
{
    // These three are required, as the managers below dereference them without a further check.
    Q_ASSERT(p.container && p.controller && p.debouncer);
    m_window = std::make_unique<WindowListener>(*p.container, *p.controller, *p.debouncer);
    m_tray = std::make_unique<TrayListener>(*p.container, *p.controller);
    m_proxy = std::make_unique<ProxyManager>(*p.container, *p.controller);
    m_appState = std::make_unique<AppStateManager>(*p.container, *p.controller, p.hasWindow, p.onResumed);
    // The core parts count only together: if one is null, m_core stays empty and the other four
    // managers still run.
    if (p.core && p.bus && p.actions)
        m_core = std::make_unique<CoreListeners>(*p.container, *p.controller, *p.core, *p.bus, *p.actions, *p.debouncer,
                                                 p.crashHooks, p.showMessage);
}

// The explicit resets spell out the teardown order, so it does not depend on how the members are
// declared.
RootManagers::~RootManagers()
{
    m_core.reset();
    m_appState.reset();
    m_proxy.reset();
    m_tray.reset();
    m_window.reset();
}

} // namespace tv::controller
