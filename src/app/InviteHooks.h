#pragma once

// The gift-card panel and the invite page where the "My" page expects them:
// the panel in the account hooks, and the invite route opened as the invite
// page in a side sheet of 450 (a page on narrow windows).

namespace tv::controller {
class RouteRegistry;
}

namespace tv::app {

// Installs the gift-card panel into the account hooks. Called by
// installAreaServices after the account area is installed.
void installInviteHooks();

// The route "/invite": the invite page.
void addInviteRoutes(controller::RouteRegistry &routes);

} // namespace tv::app
