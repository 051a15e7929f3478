#pragma once

// The support pages where the other areas open them: the notice center from
// the dashboard, "My tickets" and the knowledge center from the "My" page.

namespace tv::controller {
struct AppServices;
class RouteRegistry;
} // namespace tv::controller

namespace tv::app {

// Puts the notice center into the pages' seam.
void addSupportServices(controller::AppServices &services);

// The routes "/tickets" and "/knowledge": the ticket list and the knowledge
// center in a page or side sheet of the asked width.
void addSupportRoutes(controller::RouteRegistry &routes);

} // namespace tv::app
