#include "app/SupportHooks.h"

#include "controller/AppServices.h"
#include "controller/RouteRegistry.h"
#include "pages/account/AccountPages.h"
#include "pages/support/KnowledgePages.h"
#include "pages/support/NoticeCenterPage.h"
#include "pages/support/TicketPages.h"
#include "widgets/Sheets.h"

namespace tv::app {

void addSupportServices(controller::AppServices &services)
{
    services.noticeCenterPage = pages::support::buildNoticeCenter;
}

void addSupportRoutes(controller::RouteRegistry &routes)
{
    routes.add(pages::account::routes::tickets, [](const QWidget *context, const controller::RouteRequest &request) {
        widgets::PageOrSideSheetOptions options;
        options.width = request.width;
        widgets::showPageOrSideSheet(context, pages::support::buildTicketList, options);
    });
    routes.add(pages::account::routes::knowledge, [](const QWidget *context, const controller::RouteRequest &request) {
        widgets::PageOrSideSheetOptions options;
        options.width = request.width;
        widgets::showPageOrSideSheet(context, pages::support::buildKnowledgeCenter, options);
    });
}

} // namespace tv::app
