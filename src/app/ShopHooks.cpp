#include "app/ShopHooks.h"

#include "app/Navigation.h"
#include "controller/RouteRegistry.h"
#include "l10n/AppLocalizations.h"
#include "pages/account/AccountPages.h"
#include "pages/dashboard/DashboardServices.h"
#include "pages/shop/PurchasePages.h"
#include "panel/PanelApiClient.h"
#include "widgets/Navigator.h"

namespace tv::app {

QCoro::Task<Json> fetchPlanDetailJson(qint64 planId)
{
    const panel::PlanInfo plan = co_await panel::PanelApiClient::instance().fetchPlanDetail(planId);
    co_return plan.toJson();
}

void openPlanPurchasePage(const QWidget *context, const Json &plan, bool preferReset)
{
    pages::shop::openPlanPurchase(context, plan, preferReset);
}

void installShopHooks()
{
    pages::DashboardServices &dashboard = pages::dashboardServices();
    dashboard.fetchPlanDetail = fetchPlanDetailJson;
    dashboard.openPlanPurchase = openPlanPurchasePage;
    pages::account::AccountHooks &account = pages::account::accountHooks();
    account.fetchPlanDetail = fetchPlanDetailJson;
    account.openPlanDetail = [](const QWidget *context, const Json &plan) { openPlanPurchasePage(context, plan, false); };
}

void addShopRoutes(controller::RouteRegistry &routes)
{
    routes.add(pages::account::routes::orders, [](const QWidget *context, const controller::RouteRequest &request) {
        pages::shop::openOrdersSheet(context, request.title, request.width);
    });
}

} // namespace tv::app
