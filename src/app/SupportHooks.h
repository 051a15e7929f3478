#pragma once

// The support pages where the other areas open them: the notice center from
// the dashboard, "My tickets" and the knowledge center from the "My" page.

namespace tv::controller {
class RouteRegistry;
}

namespace tv::app {

// Installs the notice center into the dashboard's services. Called by
// installAreaServices after the areas have their own services.
void installSupportHooks();

// The routes "/tickets" and "/knowledge": the ticket list and the knowledge
// center in a page or side sheet of the asked width.
void addSupportRoutes(controller::RouteRegistry &routes);

} // namespace tv::app
