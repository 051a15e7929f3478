/*
 * Connects the support pages to the rest of the application: one function puts the notice center's
 * builder into the services record, the other registers two route handlers that open their page at
 * the requested width and report back when it closes.
 */
#include "app/SupportHooks.h"

#include "controller/AppServices.h"
#include "controller/RouteRegistry.h"
#include "pages/account/AccountPages.h"
#include "pages/support/KnowledgePages.h"
#include "pages/support/NoticeCenterPage.h"
#include "pages/support/TicketPages.h"
#include "widgets/Sheets.h"

namespace tv::app {

namespace {
widgets::RouteCallback whenClosed(const controller::RouteRequest &request)
{
    // The callback is copied out of the request, so it doesn't depend on how long the request
    // lives. The page's result is dropped, and an empty callback is allowed.
    return [closed = request.closed](const widgets::RouteResult &) {
        if (closed)
            closed();
    };
}
} // namespace

void addSupportServices(controller::AppServices &services)
{
    services.noticeCenterPage = pages::support::buildNoticeCenter;
}

void addSupportRoutes(controller::RouteRegistry &routes)
{
    routes.add(pages::account::routes::tickets, [](const QWidget *context, const controller::RouteRequest &request) {
        widgets::PageOrSideSheetOptions options;
        options.width = request.width;
        widgets::showPageOrSideSheet(context, pages::support::buildTicketList, options, whenClosed(request));
    });
    routes.add(pages::account::routes::knowledge, [](const QWidget *context, const controller::RouteRequest &request) {
        widgets::PageOrSideSheetOptions options;
        options.width = request.width;
        widgets::showPageOrSideSheet(context, pages::support::buildKnowledgeCenter, options, whenClosed(request));
    });
}

} // namespace tv::app
