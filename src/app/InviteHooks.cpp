#include "app/InviteHooks.h"

#include "pages/account/AccountPages.h"
#include "pages/shop/GiftCardPanel.h"

namespace tv::app {

void installInviteHooks()
{
    pages::account::AccountHooks &account = pages::account::accountHooks();
    account.giftCardPanel = [](QWidget *parent, std::function<void()> redeemed) {
        return pages::shop::buildGiftCardPanel(parent, std::move(redeemed));
    };
}

} // namespace tv::app
