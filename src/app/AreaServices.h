#pragma once

// What the start-up hands to the page areas once the controller exists: the
// pages' part of the seam (controller::AppServices), bound to the running
// program and the shell (routes, side sheets, views of other areas).
// Also the few controller hooks whose work lives in an area (the GLOBAL
// mode's selection, the update check, the subscription clean-up).

#include <QCoro/QCoroTask>

namespace tv::controller {
struct AppServices;
class RouteRegistry;
}

namespace tv::app {

class AppView;

// The pages' part of the seam, before setAppServices: the table of the pages
// that one area opens in another by name (the program's, filled once), and
// what one area takes from another (views, the shop's operations, the
// notices, the campus-mode step), and the proxies area's node selection and
// delay tests.
void addPageServices(controller::AppServices &services);
// Every area's entries of that table, and the title-only page for a route
// that has none.
void addPageRoutes(controller::RouteRegistry &routes);

// Once, after setAppServices: the update dialog,
// the pages' image loading, the brightness followed for `view`.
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
