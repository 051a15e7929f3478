#pragma once

// The customer-service chats where the account pages open them: the login
// page's button and the "My" page's entry run the support area's launcher.

namespace tv::controller {
struct AppServices;
}

namespace tv::app {

// Puts the launcher into the pages' seam.
void addChatServices(controller::AppServices &services);

} // namespace tv::app
