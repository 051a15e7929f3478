/*
 * Creates the shop pages and hands them to the shell's ways of showing them: as a plain widget, as
 * an adaptive page or as a page or side sheet. The orders sheet is the one with wiring of its own,
 * between its page and the refresh button in its title.
 */
#include "pages/shop/PurchasePages.h"

#include "pages/shop/OrdersPage.h"
#include "pages/shop/PlanDetailPage.h"
#include "pages/shop/PlansPage.h"
#include "pages/shop/PurchaseEnv.h"
#include "pages/shop/PurchaseWidgets.h"
#include "widgets/Navigator.h"
#include "widgets/Sheets.h"

namespace tv::pages::shop {

QWidget *buildPlansPage(QWidget *parent)
{
    return new PlansPage(parent);
}

void openPlanPurchase(const QWidget *context, const panel::PlanInfo &plan, bool preferReset)
{
    widgets::openAdaptivePage(new PlanDetailPage(plan, preferReset), context);
}

void openOrdersSheet(const QWidget *context, const QString &title, double width, std::function<void()> closed)
{
    widgets::PageOrSideSheetOptions options;
    options.width = width;
    widgets::showPageOrSideSheet(
        context,
        [title](widgets::SheetType type) -> QWidget * {
            auto *page = new OrdersPage;
            // The button's callback holds the page weakly, so a press after the page is deleted
            // does nothing.
            QPointer<OrdersPage> target(page);
            auto *refresh = new RefreshAction([target] {
                if (target)
                    detach(target->refresh());
            });
            return new widgets::AdaptiveSheetScaffold(type, page, title, { refresh });
        },
        options,
        [closed = std::move(closed)](const widgets::RouteResult &) {
            // `closed` is optional, and the route's result is not passed on to it.
            if (closed)
                closed();
        });
}

} // namespace tv::pages::shop
