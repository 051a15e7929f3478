#pragma once

// The support pages where the other areas open them: the notice center from
// the dashboard, "My tickets" and the knowledge center from the "My" page.

namespace tv::controller {
struct AppServices;
}

namespace tv::app {

// Installs the support pages into the dashboard's services and the account
// hooks (routes "/tickets" and "/knowledge"; other routes go where they went
// before), and binds the pages to the program's panel client and language
// setting. Called by installAreaServices after the areas have their own
// services.
void installSupportHooks(const controller::AppServices &services);

} // namespace tv::app
