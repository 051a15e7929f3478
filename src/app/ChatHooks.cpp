#include "app/ChatHooks.h"

#include "pages/account/AccountPages.h"
#include "pages/support/ChatPages.h"

namespace tv::app {

void installChatHooks()
{
    pages::account::accountHooks().openCustomerService
        = [](const QWidget *context, bool withUserData) { pages::support::openCustomerService(context, withUserData); };
}

} // namespace tv::app
