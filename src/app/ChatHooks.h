#pragma once

// The customer-service chats where the account pages open them: the login
// page's button and the "My" page's entry run the support area's launcher.

namespace tv::controller {
struct AppServices;
}

namespace tv::app {

// Installs the launcher into the account hooks and gives the chats the
// account data of the providers. A developer's run against the stand-ins may
// point the Crisp chat at a loopback host with TARNVALE_CRISP_BASE (the embed
// page below it, the client at <base>/client/l.js); any other host is ignored.
void installChatHooks(const controller::AppServices &services);

} // namespace tv::app
