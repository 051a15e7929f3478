#include "app/ShopHooks.h"

#include "app/Navigation.h"
#include "l10n/AppLocalizations.h"
#include "pages/account/AccountPages.h"
#include "pages/dashboard/DashboardServices.h"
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
    Q_UNUSED(preferReset);
    // The purchase view is its own page; until it is there the route shows
    // the plan's name as its title, so that the way there can be walked.
    const QString name = panel::PlanInfo::fromJson(plan).name;
    const QString title = name.isEmpty() ? l10n::AppLocalizations::current().planDetail() : name;
    widgets::openAdaptivePage(createTitleOnlyPage(title, nullptr), context);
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

} // namespace tv::app
