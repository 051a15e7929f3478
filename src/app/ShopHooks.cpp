/*
 * Joins the shop pages and the panel client to the seams other areas use. The two functions are
 * stored as service callbacks, so a caller can fetch a plan and then open its purchase page
 * without depending on the shop area; the orders page is reached by route name instead.
 */
#include "app/ShopHooks.h"

#include "app/Navigation.h"
#include "controller/AppServices.h"
#include "controller/RouteRegistry.h"
#include "l10n/AppLocalizations.h"
#include "pages/account/AccountPages.h"
#include "pages/shop/PurchasePages.h"
#include "panel/PanelApiClient.h"
#include "widgets/Navigator.h"

namespace tv::app {

QCoro::Task<panel::PlanInfo> fetchShopPlanDetail(qint64 planId)
{
    // The plan is passed on unchanged, and an exception from the panel client reaches whoever
    // awaits this task.
    co_return co_await panel::PanelApiClient::instance().fetchPlanDetail(planId);
}

void openPlanPurchasePage(const QWidget *context, const panel::PlanInfo &plan, bool preferReset)
{
    pages::shop::openPlanPurchase(context, plan, preferReset);
}

void addShopServices(controller::AppServices &services)
{
    services.fetchPlanDetail = fetchShopPlanDetail;
    services.openPlanPurchase = openPlanPurchasePage;
}

void addShopRoutes(controller::RouteRegistry &routes)
{
    routes.add(pages::account::routes::orders, [](const QWidget *context, const controller::RouteRequest &request) {
        pages::shop::openOrdersSheet(context, request.title, request.width, request.closed);
    });
}

} // namespace tv::app
