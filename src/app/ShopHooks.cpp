#include "app/ShopHooks.h"

#include "app/Navigation.h"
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
    // The "My" page's orders entry opens the orders page; other routes keep
    // the sheet they had.
    account.openSheetRoute = [fallback = account.openSheetRoute](const QWidget *context, const QString &route,
                                                                  const QString &title, double width, bool refreshable) {
        if (route == pages::account::routes::orders)
            pages::shop::openOrdersSheet(context, title, width);
        else if (fallback)
            fallback(context, route, title, width, refreshable);
    };
}

} // namespace tv::app
