/*
 * Connects the pages of each area to the program's shared services. During start-up
 * addPageServices() fills the service set with routes, page builders and tasks; the caller then
 * publishes that set, and installAreaServices() joins the parts that need the view or the HTTP
 * client. At shutdown uninstallAreaServices() must run while the container and the core still
 * exist. The free functions at the end serve as controller hooks and find their objects at the
 * moment of the call.
 */
#include "app/AreaServices.h"

#include "app/AppShell.h"
#include "app/AppView.h"
#include "app/ChatHooks.h"
#include "app/InviteHooks.h"
#include "app/Navigation.h"
#include "app/SettingsHooks.h"
#include "app/ShopHooks.h"
#include "app/SupportHooks.h"
#include "pages/dashboard/DashboardCards.h"
#include "pages/dashboard/UpdateCheckViews.h"
#include "panel/NoticesFetch.h"
#include "core/HttpClient.h"
#include "widgets/NetworkImageView.h"
#include "state/Providers.h"
#include "widgets/NamedRoutes.h"
#include "widgets/Navigator.h"
#include "controller/AccountServices.h"
#include "controller/AppController.h"
#include "controller/AppServices.h"
#include "controller/DelayTests.h"
#include "controller/ProxySelection.h"
#include "controller/RouteRegistry.h"
#include "controller/SubscriptionSync.h"
#include "controller/UpdateCheckController.h"
#include "pages/dashboard/ProxiesPages.h"
#include "pages/profiles/ProfilesPages.h"
#include "panel/ApiHostResolver.h"
#include "panel/PanelApiClient.h"
#include "panel/UpdateCheck.h"

#include <QCoreApplication>

namespace tv::app {

// A function-local static is built at the first call and lives until the process ends, so the
// pointer stored in the services stays valid.
controller::RouteRegistry &appRoutes()
{
    static controller::RouteRegistry routes;
    return routes;
}

void addPageRoutes(controller::RouteRegistry &routes)
{
    addShopRoutes(routes);
    addSupportRoutes(routes);
    addInviteRoutes(routes);
    addSettingsRoutes(routes);
    // A page whose area is not built in shows only its title.
    routes.setFallback([](const QWidget *context, const controller::RouteRequest &request) {
        widgets::openAdaptivePage(createTitleOnlyPage(request.title, nullptr), context,
                                  [closed = request.closed](const widgets::RouteResult &) {
                                      // The caller may leave this callback empty. It learns only
                                      // that the page was closed; the route's result is ignored.
                                      if (closed)
                                          closed();
                                  });
    });
}

void addPageServices(controller::AppServices &services)
{
    addPageRoutes(appRoutes());
    services.routes = &appRoutes();
    services.fetchNotices = []() -> QCoro::Task<QList<Json>> {
        QList<Json> notices = co_await panel::fetchNotices(controller::appPanel());
        co_return notices;
    };
    // The dashboard's views of other areas, and the campus-mode step the
    // settings' row shares with the dashboard's card.
    services.nodeCard = [](QWidget *parent) { return pages::dashboard::buildNodeCard(parent); };
    services.changeCampusMode = &pages::changeCampusMode;
    // Built without a parent, as are the two pages below, so whoever asks for one has to place it
    // in a parent or delete it.
    services.overwriteScriptsPage = [] { return pages::profiles::buildOverwriteScriptsPage(nullptr); };
    services.addedRulesPage = [] { return pages::profiles::buildAddedRulesPage(nullptr); };
    services.landingProxyPage = [] { return pages::profiles::buildLandingProxyPage(nullptr); };
    // The home page's check ends with the nodes' delay tests.
    services.homeTask = [] {
        // Looked up when the task runs, because the delay tester is installed only below. Without
        // one the task does nothing.
        if (controller::DelayTester *delays = controller::appServices().delays)
            delays->autoTestDelays({});
    };
    // The node selection and the delay tests over the program's core.
    pages::dashboard::installProxiesArea(services);
    addShopServices(services);
    addSupportServices(services);
    addInviteServices(services);
    addChatServices(services);
    addSettingsServices(services);
}

// Expects services.http to be set already, as the image loader is built over it.
void installAreaServices(const controller::AppServices &services, AppView &view)
{
    controller::appUpdates().setShowUpdateDialog(&pages::showUpdateDialog);
    // The pages' images load through the program's HTTP client.
    widgets::setImageFetch(core::bytesFetchOver(services.http));
    installSettingsHooks(services.container, &view);
}

void uninstallAreaServices()
{
    // The node selection and delay tests point into the container and the
    // core: they go first.
    controller::AppServices none;
    // An empty service set passed to the installing function takes the place of the earlier one.
    pages::dashboard::installProxiesArea(none);
}

void runApplyGlobalModeSelection()
{
    // Null before the registry is filled and after it is emptied, in which case the call does
    // nothing.
    if (controller::ProxySelection *selection = controller::appServices().selection)
        selection->applyGlobalModeSelection();
}

QCoro::Task<> checkUpdateNow()
{
    // Both sources are singletons, so the check can run without the registry.
    panel::UpdateCheckSources sources;
    sources.client = &panel::PanelApiClient::instance();
    sources.resolver = &panel::ApiHostResolver::instance();
    const QString version = QCoreApplication::applicationVersion();
    std::optional<panel::UpdateInfo> info = co_await panel::fetchUpdateInfo(sources, version);
    // An empty result is handed on as well, leaving the controller to decide what no information
    // means.
    co_await controller::UpdateCheckController::instance().handleUpdateInfo(std::move(info));
}

QCoro::Task<> cleanDuplicateSubscriptionsNow()
{
    const controller::AppServices &app = controller::appServices();
    if (app.container)
        controller::cleanDuplicateSubscriptions(controller::accountServicesFor(app));
    // Nothing is awaited here; co_return makes the function a coroutine, so it fits the hook that
    // expects a task.
    co_return;
}

} // namespace tv::app
