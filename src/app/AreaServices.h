#pragma once

// What the start-up hands to the page areas once the controller exists: each
// area's services bound to the running program, and the shell's own
// operations the areas call (routes, side sheets, the home page's tabs).
// Also the few controller hooks whose work lives in an area (the GLOBAL
// mode's selection, the update check, the subscription clean-up).

#include <QCoro/QCoroTask>

namespace tv::controller {
struct AppServices;
class RouteRegistry;
}

namespace tv::pages::account {
struct AccountHooks;
}

namespace tv::app {

class AppView;

// What only the shell does for the account pages: named routes, pages of
// other areas opened by route (a page that shows only its title until its
// area exists), the home page's tabs.
pages::account::AccountHooks shellAccountHooks();

// The pages' part of the seam, before setAppServices: the table of the pages
// that one area opens in another by name (the program's, filled once).
void addPageServices(controller::AppServices &services);
// Every area's entries of that table, and the title-only page for a route
// that has none.
void addPageRoutes(controller::RouteRegistry &routes);

// Once, after setAppServices; `view` is the application view the areas' routes go to.
void installAreaServices(const controller::AppServices &services, AppView &view);
// Before the services go at the end of the run.
void uninstallAreaServices();

// In global mode, the GLOBAL group's stored selection applied again (nothing
// before the proxies area is installed).
void runApplyGlobalModeSelection();
// The update check: the manifest fetched and handed to the update controller.
QCoro::Task<> checkUpdateNow();
// The start-up removal of profiles that duplicate the subscription profile.
QCoro::Task<> cleanDuplicateSubscriptionsNow();

} // namespace tv::app
