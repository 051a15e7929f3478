/*
 * Connects the pages' customer-service hook to the support area's launcher, passing the context
 * widget and user-data flag through unchanged.
 */
#include "app/ChatHooks.h"

#include "controller/AppServices.h"
#include "pages/support/ChatPages.h"

namespace tv::app {

void addChatServices(controller::AppServices &services)
{
    services.openCustomerService
        = [](const QWidget *context, bool withUserData) { pages::support::openCustomerService(context, withUserData); };
}

} // namespace tv::app
