#pragma once

// The gift-card panel and the invite page where the "My" page expects them:
// the panel in the pages' seam, and the invite route opened as the invite
// page in a side sheet of 450 (a page on narrow windows).

namespace tv::controller {
struct AppServices;
class RouteRegistry;
} // namespace tv::controller

namespace tv::app {

// Puts the gift-card panel into the pages' seam.
void addInviteServices(controller::AppServices &services);

// The route "/invite": the invite page.
void addInviteRoutes(controller::RouteRegistry &routes);

} // namespace tv::app
