#pragma once

// The shop's panel operations where the account pages and the dashboard's
// subscription card expect them: the plan detail behind "Renew Plan" and
// "Buy reset", and the page a fetched plan opens.

#include "panel/ShopRecords.h"

#include <QCoroTask>

class QWidget;

namespace tv::controller {
class RouteRegistry;
}

namespace tv::app {

// The plan of `planId` from the panel, for the pages' hooks.
QCoro::Task<panel::PlanInfo> fetchShopPlanDetail(qint64 planId);

// Opens the purchase page of a fetched plan beside `context`.
void openPlanPurchasePage(const QWidget *context, const panel::PlanInfo &plan, bool preferReset);

// Installs both into the dashboard's services and the account hooks. Called
// by installAreaServices after the areas have their own services.
void installShopHooks();

// The shop's pages that other areas open by name: the orders page.
void addShopRoutes(controller::RouteRegistry &routes);

} // namespace tv::app
