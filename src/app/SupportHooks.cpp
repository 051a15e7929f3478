#include "app/SupportHooks.h"

#include "controller/AppServices.h"
#include "pages/account/AccountPages.h"
#include "pages/dashboard/DashboardServices.h"
#include "pages/support/KnowledgePages.h"
#include "pages/support/NoticeCenterPage.h"
#include "pages/support/SupportServices.h"
#include "pages/support/TicketPages.h"
#include "state/Providers.h"
#include "widgets/Sheets.h"

namespace tv::app {

void installSupportHooks(const controller::AppServices &services)
{
    pages::support::SupportServices &support = pages::support::supportServices();
    support.client = services.panel;
    state::ProviderContainer *container = services.container;
    support.storedLocale = [container]() -> std::optional<QString> {
        if (!container)
            return std::nullopt;
        return container->read(state::appSettingProvider).locale;
    };

    pages::dashboardServices().noticeCenterPage = pages::support::buildNoticeCenter;

    pages::account::AccountHooks &account = pages::account::accountHooks();
    auto previous = account.openSheetRoute;
    account.openSheetRoute
        = [previous](const QWidget *context, const QString &route, const QString &title, double width, bool refreshable) {
              widgets::PageOrSideSheetOptions options;
              options.width = width;
              if (route == pages::account::routes::tickets) {
                  widgets::showPageOrSideSheet(context, pages::support::buildTicketList, options);
                  return;
              }
              if (route == pages::account::routes::knowledge) {
                  widgets::showPageOrSideSheet(context, pages::support::buildKnowledgeCenter, options);
                  return;
              }
              if (previous)
                  previous(context, route, title, width, refreshable);
          };
}

} // namespace tv::app
