/*
 * Supplies the gift-card panel and the invite route by forwarding to the shop pages, so the
 * account pages reach both through the seam and the route table.
 */
#include "app/InviteHooks.h"

#include "controller/AppServices.h"
#include "controller/RouteRegistry.h"
#include "pages/account/AccountPages.h"
#include "pages/shop/GiftCardPanel.h"
#include "pages/shop/InvitePage.h"

namespace tv::app {

void addInviteServices(controller::AppServices &services)
{
    services.giftCardPanel = [](QWidget *parent, std::function<void()> redeemed) {
        return pages::shop::buildGiftCardPanel(parent, std::move(redeemed));
    };
}

void addInviteRoutes(controller::RouteRegistry &routes)
{
    routes.add(pages::account::routes::invite,
               [](const QWidget *context, const controller::RouteRequest &request) {
                   // Hands on the request's closed callback, so the invite page receives it from
                   // whoever opened the route.
                   pages::shop::openInvitePage(context, request.closed);
               });
}

} // namespace tv::app
