#pragma once

// The customer-service chats where the account pages open them: the login
// page's button and the "My" page's entry run the support area's launcher.

namespace tv::app {

// Installs the launcher into the account hooks.
void installChatHooks();

} // namespace tv::app
