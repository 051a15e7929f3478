#pragma once

// The plans, purchase, orders and payment pages for the shell: the "Plans"
// navigation page, the purchase page of a fetched plan and the orders sheet
// of the "My" page.

#include "panel/ShopRecords.h"

#include <QString>
#include <functional>

class QWidget;

namespace tv::pages::shop {

// The "Plans" entry of the navigation (state::PageBuilder form).
QWidget *buildPlansPage(QWidget *parent);

// Opens the plan detail page of `plan` beside `context`; `preferReset`
// chooses the traffic-reset package first.
void openPlanPurchase(const QWidget *context, const panel::PlanInfo &plan, bool preferReset);

// Opens the orders page beside `context` as a page or a side sheet of
// `width`, titled `title`, with the refresh action that reloads it silently.
void openOrdersSheet(const QWidget *context, const QString &title, double width, std::function<void()> closed = {});

} // namespace tv::pages::shop
