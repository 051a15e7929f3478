#include "app/InviteHooks.h"

#include "pages/account/AccountPages.h"
#include "pages/shop/GiftCardPanel.h"
#include "pages/shop/InvitePage.h"

namespace tv::app {

void installInviteHooks()
{
    pages::account::AccountHooks &account = pages::account::accountHooks();
    account.giftCardPanel = [](QWidget *parent, std::function<void()> redeemed) {
        return pages::shop::buildGiftCardPanel(parent, std::move(redeemed));
    };
    auto previous = account.openSheetRoute;
    account.openSheetRoute
        = [previous](const QWidget *context, const QString &route, const QString &title, double width, bool refreshable) {
              if (route == pages::account::routes::invite) {
                  pages::shop::openInvitePage(context);
                  return;
              }
              if (previous)
                  previous(context, route, title, width, refreshable);
          };
}

} // namespace tv::app
