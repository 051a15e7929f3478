#pragma once

// The settings pages where the rest of the program expects them: the tools
// page behind the My page's "/tools" route, and the login page's language
// and theme menus.

class QObject;

namespace tv::state {
class ProviderContainer;
}
namespace tv::controller {
struct AppServices;
class RouteRegistry;
} // namespace tv::controller

namespace tv::app {

// The login page's menus and the dashboard's quick-setting rows into the
// pages' seam.
void addSettingsServices(controller::AppServices &services);
// Called by installAreaServices. With a container, the system brightness is
// followed from then on, for as long as `owner` lives.
void installSettingsHooks(state::ProviderContainer *container = nullptr, QObject *owner = nullptr);

// The route "/tools": the tools page, a side sheet 350 wide over the dimmed
// barrier, a full page in mobile view.
void addSettingsRoutes(controller::RouteRegistry &routes);

} // namespace tv::app
