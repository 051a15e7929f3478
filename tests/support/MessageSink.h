#pragma once

// Points the program's one user-message front door (controller::userMessages)
// at a test's sink, leaving the other services as they are; null hands it back.

#include "controller/AppServices.h"
#include "state/UserMessages.h"

namespace tv::testing {

inline void routeUserMessages(state::UserMessages *sink)
{
    controller::AppServices services = controller::appServices();
    services.messages = sink;
    controller::setAppServices(services);
}

} // namespace tv::testing
