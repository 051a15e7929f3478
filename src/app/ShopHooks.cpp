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

QCoro::Task<panel::PlanInfo> fetchShopPlanDetail(qint64 planId)
{
    co_return co_await panel::PanelApiClient::instance().fetchPlanDetail(planId);
}

void openPlanPurchasePage(const QWidget *context, const panel::PlanInfo &plan, bool preferReset)
{
    pages::shop::openPlanPurchase(context, plan, preferReset);
}

void installShopHooks()
{
    pages::DashboardServices &dashboard = pages::dashboardServices();
    dashboard.fetchPlanDetail = fetchShopPlanDetail;
    dashboard.openPlanPurchase = openPlanPurchasePage;
    pages::account::AccountHooks &account = pages::account::accountHooks();
    account.fetchPlanDetail = fetchShopPlanDetail;
    account.openPlanDetail
        = [](const QWidget *context, const panel::PlanInfo &plan) { openPlanPurchasePage(context, plan, false); };
}

void addShopRoutes(controller::RouteRegistry &routes)
{
    routes.add(pages::account::routes::orders, [](const QWidget *context, const controller::RouteRequest &request) {
        pages::shop::openOrdersSheet(context, request.title, request.width, request.closed);
    });
}

} // namespace tv::app
