#pragma once

// The shop's panel operations where the account pages and the dashboard's
// subscription card expect them: the plan detail behind "Renew Plan" and
// "Buy reset", and the page a fetched plan opens.

#include "panel/ShopRecords.h"

#include <QCoroTask>

class QWidget;

namespace tv::controller {
struct AppServices;
class RouteRegistry;
} // namespace tv::controller

namespace tv::app {

// The plan of `planId` from the panel, for the pages' hooks.
QCoro::Task<panel::PlanInfo> fetchShopPlanDetail(qint64 planId);

// Opens the purchase page of a fetched plan beside `context`.
void openPlanPurchasePage(const QWidget *context, const panel::PlanInfo &plan, bool preferReset);

// Puts both into the pages' seam (fetchPlanDetail, openPlanPurchase).
void addShopServices(controller::AppServices &services);

// The shop's pages that other areas open by name: the orders page.
void addShopRoutes(controller::RouteRegistry &routes);

} // namespace tv::app
