/*
 * Keeps the dashboard's callables and service pointers in one process-wide slot and resolves them
 * for the pages. Start-up takes the defaults, lays the application controller's operations over
 * them and stores the result whole; from then on callers go through the slot. The accessors look
 * in the slot first, then in the app services or a process singleton, and do so anew at each call,
 * so a replaced service is picked up by the next caller. The app services have to be set before
 * the container is asked for.
 */
#include "pages/dashboard/DashboardServices.h"

#include "base/Detach.h"
#include "controller/AppController.h"
#include "controller/AppServices.h"
#include "controller/GlobalState.h"
#include "controller/UpdateCheckController.h"
#include "core/CampusModeNames.h"
#include "core/DohResolver.h"
#include "pages/dashboard/ProxiesPages.h"
#include "pages/dashboard/UpdateCheckViews.h"
#include "panel/ApiHostResolver.h"
#include "panel/NoticesFetch.h"
#include "panel/PanelApiClient.h"
#include "profiles/ProfileFiles.h"
#include "profiles/ProfilePaths.h"
#include "state/Providers.h"

#include <QCoroFuture>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

namespace tv::pages {

namespace {

// A function-local static is built at first use, so callers do not depend on the start-up order of
// globals. The reference is to the one shared table: writing through it changes what later calls
// see.
DashboardServices &slot()
{
    static DashboardServices services;
    return services;
}

QCoro::Task<qint64> noticeFlagFromResolver()
{
    // A failed fetch leaves this task as an exception and reaches whoever awaits it.
    const panel::RemoteAppConfig config = co_await panel::ApiHostResolver::instance().getRemoteConfig();
    co_return config.notice;
}

QCoro::Task<QStringList> campusHostsFromResolver()
{
    const panel::RemoteAppConfig config = co_await panel::ApiHostResolver::instance().getRemoteConfig();
    co_return config.campusHosts;
}

QCoro::Task<QList<Json>> noticesFromPanel()
{
    // Looked up when the task runs, not when the defaults are made, so a panel client set later is
    // still used.
    panel::PanelApiClient *client = controller::appServices().panel;
    if (!client)
        client = &panel::PanelApiClient::instance();
    QList<Json> notices = co_await panel::fetchNotices(*client);
    co_return notices;
}

// The slot's core wins over the app services' one. Both may be unset, so callers must test the
// result for null.
core::CoreController *dashboardCore()
{
    return slot().core ? slot().core : controller::appServices().core;
}

// The profile's stored text, unscrambled, read on a worker; none when the
// file is missing or cannot be read.
std::optional<QByteArray> readProfileBytes(const QString &path)
{
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return profiles::scrambleProfileData(file.readAll());
}

// The server names of a profile for campus mode: its stored text, else the
// core's parse of the current profile.
QCoro::Task<QStringList> serverDomainsOfProfile(config::Profile profile)
{
    // The worker gets its own copy of the path and touches neither the coroutine's frame nor the
    // provider container.
    const QString path = profiles::getProfilePath(profile.id);
    QFuture<std::optional<QByteArray>> reading = QtConcurrent::run([path] { return readProfileBytes(path); });
    // Waits without blocking the event loop, which keeps the window responsive during a slow read.
    const std::optional<QByteArray> bytes = co_await reading;
    core::ProfileBytesReader reader = [bytes] { return bytes; };
    core::ServerNamesFallback fallback = []() -> QCoro::Task<QStringList> {
        // Read when the fallback runs, so this is the profile current at that moment and not
        // necessarily the one passed in.
        const std::optional<qint64> current = dashboardContainer().read(state::currentProfileIdProvider);
        // Stays empty without a core, and configServerDomains() is then given no way to parse.
        core::ProfileConfigReader parse;
        if (core::CoreController *coreController = dashboardCore())
            parse = [coreController](qint64 id) { return profiles::getProfileConfig(*coreController, id); };
        return core::configServerDomains(current, std::move(parse));
    };
    QStringList names = co_await core::profileServerDomains(std::move(reader), std::move(fallback));
    co_return names;
}

QCoro::Task<OrderedMap<QString, QString>> resolveOverDoh(QStringList names)
{
    OrderedMap<QString, QString> pairs = co_await core::DohResolver::instance().resolveDomains(std::move(names));
    co_return pairs;
}

} // namespace

void installDashboardArea(const controller::AppServices &app)
{
    // Starting from the defaults keeps the proxy toggle, mode change and page switch working when
    // there is no application controller; updateStatus and the restart operations then stay empty.
    DashboardServices s = defaultDashboardServices();
    s.container = app.container;
    s.global = app.global;
    s.core = app.core;
    if (controller::AppController *controller = app.app) {
        // The callables only start the controller's coroutines (which keep
        // what they need in their own frames), so a copy may go meanwhile.
        s.updateStatus = [controller](bool start) { return controller->updateStatus(start); };
        s.toggleSystemProxy = [controller] { controller->toggleSystemProxy(); };
        // The field returns nothing while changeMode() is a coroutine, so it is detached to run on
        // without a waiter.
        s.changeMode = [controller](Mode mode) { detach(controller->changeMode(mode)); };
        s.restartCore = [controller] { return controller->restartCore(); };
        s.resetCoreConfigAndRestart = [controller](std::function<void(const QString &)> notice) {
            return controller->resetCoreConfigAndRestart(std::move(notice));
        };
        s.toPage = [controller](PageLabel label) { controller->toPage(label); };
    }
    s.nodeCard = [](QWidget *parent) { return dashboard::buildNodeCard(parent); };
    // The card's account services are read when a card is made, so that it
    // follows what the program holds then.
    setDashboardServices(std::move(s));
    // Comes after the slot is stored because dashboardUpdates() looks in the slot for its
    // controller.
    dashboardUpdates().setShowUpdateDialog(&showUpdateDialog);
}

controller::AccountServices dashboardAccountServices()
{
    // An installed callable decides alone: none of the fallbacks below are applied to its result.
    if (slot().accountServices)
        return slot().accountServices();
    const controller::AppServices &app = controller::appServices();
    controller::AccountServices a = controller::accountServicesFor(app);
    // May stay none: the card then shows its failed view instead of loading.
    if (slot().container)
        a.container = slot().container;
    if (!a.panel)
        a.panel = &panel::PanelApiClient::instance();
    if (!app.resolver)
        a.useResolver(panel::ApiHostResolver::instance());
    // Passed on as it is, so it may be null; defaultClock() is not filled in here.
    a.clock = slot().clock;
    return a;
}

DashboardServices &dashboardServices()
{
    return slot();
}

void setDashboardServices(DashboardServices services)
{
    // Replaces the whole table. A field left unset in the argument becomes unset here too, so to
    // change one field, write through dashboardServices() instead.
    slot() = std::move(services);
}

DashboardServices defaultDashboardServices()
{
    // Fields not assigned below stay empty. Calling an empty std::function throws, so users of
    // updateStatus or restartCore must test them first.
    DashboardServices s;
    s.toggleSystemProxy = [] {
        // The callback gets a copy of the settings and returns the changed one, so the other proxy
        // settings are carried over.
        dashboardContainer().update(state::networkSettingProvider, [](config::NetworkProps props) {
            props.systemProxy = !props.systemProxy;
            return props;
        });
    };
    s.changeMode = [](Mode mode) {
        dashboardContainer().update(state::patchClashConfigProvider, [mode](config::ClashConfig patch) {
            patch.mode = mode;
            return patch;
        });
    };
    s.toPage = [](PageLabel label) { dashboardContainer().set(state::currentPageLabelProvider, label); };
    s.remoteNoticeFlag = noticeFlagFromResolver;
    s.fetchNotices = noticesFromPanel;
    s.remoteCampusHosts = campusHostsFromResolver;
    s.profileServerDomains = serverDomainsOfProfile;
    s.resolveDomains = resolveOverDoh;
    return s;
}

state::ProviderContainer &dashboardContainer()
{
    if (slot().container)
        return *slot().container;
    // The assertion is compiled out of release builds, so having a container is a precondition
    // there too.
    Q_ASSERT_X(controller::appServices().container, "dashboard", "no provider container");
    return *controller::appServices().container;
}

controller::GlobalState &dashboardGlobal()
{
    if (slot().global)
        return *slot().global;
    if (controller::appServices().global)
        return *controller::appServices().global;
    return controller::GlobalState::instance();
}

controller::UpdateCheckController &dashboardUpdates()
{
    return slot().updates ? *slot().updates : controller::UpdateCheckController::instance();
}

Clock &dashboardClock()
{
    return slot().clock ? *slot().clock : defaultClock();
}

} // namespace tv::pages
