#include "app/AreaServices.h"

#include "app/AppShell.h"
#include "app/AppView.h"
#include "app/ChatHooks.h"
#include "app/InviteHooks.h"
#include "app/Navigation.h"
#include "app/SettingsHooks.h"
#include "app/ShopHooks.h"
#include "app/SupportHooks.h"
#include "pages/account/AccountPages.h"
#include "pages/dashboard/DashboardCards.h"
#include "pages/dashboard/DashboardServices.h"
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
#include "pages/settings/CampusModeItem.h"
#include "pages/settings/ConfigPages.h"
#include "panel/ApiHostResolver.h"
#include "panel/PanelApiClient.h"
#include "panel/UpdateCheck.h"

#include <QCoreApplication>

namespace tv::app {

pages::account::AccountHooks shellAccountHooks()
{
    pages::account::AccountHooks hooks;
    hooks.goRoute = [](const QWidget *, const QString &route, bool replaceAll) {
        if (replaceAll)
            widgets::replaceAllWithNamedRoute(route);
        else
            widgets::pushNamedRoute(route);
    };
    hooks.selectDashboard = [] {
        if (state::ProviderContainer *c = controller::appServices().container)
            c->set(state::currentPageLabelProvider, PageLabel::dashboard);
    };
    hooks.toPlans = [] {
        if (controller::AppController *app = controller::appServices().app)
            app->toPage(PageLabel::plans);
    };
    return hooks;
}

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
                                      if (closed)
                                          closed();
                                  });
    });
}

void addPageServices(controller::AppServices &services)
{
    addPageRoutes(appRoutes());
    services.routes = &appRoutes();
}

void installAreaServices(const controller::AppServices &services, AppView &view)
{
    // The home page's subscription check runs on the account flows' services.
    HomePage::setAccountServicesSource([] { return controller::accountServicesFor(controller::appServices()); });
    HomePage::setHomeTask([] {
        if (controller::DelayTester *delays = pages::dashboard::proxiesServices().delays)
            delays->autoTestDelays({});
    });
    pages::dashboard::installProxiesArea(services);
    pages::installDashboardArea(services);
    pages::account::installAccountArea(services, shellAccountHooks());
    installShopHooks();
    installSupportHooks();
    installInviteHooks();
    installChatHooks();
    // The profiles area, and the dashboard's shortcut cards that open its pages.
    pages::profiles::installProfilesArea(services);
    pages::DashboardServices &dashboard = pages::dashboardServices();
    dashboard.overwriteScriptsPage = [] { return pages::profiles::buildOverwriteScriptsPage(nullptr); };
    dashboard.addedRulesPage = [] { return pages::profiles::buildAddedRulesPage(nullptr); };
    dashboard.landingProxyPage = [] { return pages::profiles::buildLandingProxyPage(nullptr); };
    // The quick-setting sheets of the dashboard show the settings area's rows;
    // the advanced configuration page opens the same rules and scripts pages
    // as the dashboard's shortcut cards.
    pages::dashboardServices().quickSettingRows = &pages::settings::quickSettingRows;
    pages::settings::ConfigServices config;
    config.globalRulesPage = []() -> QWidget * {
        const auto &build = pages::dashboardServices().addedRulesPage;
        return build ? build() : nullptr;
    };
    config.overwriteScriptsPage = []() -> QWidget * {
        const auto &build = pages::dashboardServices().overwriteScriptsPage;
        return build ? build() : nullptr;
    };
    pages::settings::setConfigServices(std::move(config));
    // The settings' campus-mode row switches the mode as the dashboard's card does.
    pages::settings::setCampusModeChange(&pages::changeCampusMode);
    installSettingsHooks(services.container, &view);
}

void uninstallAreaServices()
{
    // The node selection and delay tests point into the container and the
    // core: they go first.
    pages::dashboard::installProxiesArea({});
}

void runApplyGlobalModeSelection()
{
    if (controller::ProxySelection *selection = pages::dashboard::proxiesServices().selection)
        selection->applyGlobalModeSelection();
}

QCoro::Task<> checkUpdateNow()
{
    panel::UpdateCheckSources sources;
    sources.client = &panel::PanelApiClient::instance();
    sources.resolver = &panel::ApiHostResolver::instance();
    const QString version = QCoreApplication::applicationVersion();
    std::optional<panel::UpdateInfo> info = co_await panel::fetchUpdateInfo(sources, version);
    co_await controller::UpdateCheckController::instance().handleUpdateInfo(std::move(info));
}

QCoro::Task<> cleanDuplicateSubscriptionsNow()
{
    const controller::AppServices &app = controller::appServices();
    if (app.container)
        controller::cleanDuplicateSubscriptions(controller::accountServicesFor(app));
    co_return;
}

} // namespace tv::app
