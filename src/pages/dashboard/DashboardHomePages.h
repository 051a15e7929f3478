#pragma once

// The pages of the dashboard area that the shell registers: the dashboard,
// the logs page and the resources page, each built by a plain function.
//
// They reach the program through the pages' seam (controller/AppServices.h),
// which the start-up sets before the first page is built.

#include "pages/dashboard/DashboardSupport.h"
#include "state/StateRecords.h"

class QWidget;

namespace tv::pages {

inline constexpr const char *dashboardRouteName = "/dashboard";
inline constexpr const char *logsRouteName = "/logs";
inline constexpr const char *resourcesRouteName = "/resources";

QWidget *buildDashboardPage(QWidget *parent);
QWidget *buildLogsPage(QWidget *parent);
QWidget *buildGeoResourcesPage(QWidget *parent);

inline state::PageBuilder dashboardPageBuilder()
{
    return { &buildDashboardPage };
}
inline state::PageBuilder logsPageBuilder()
{
    return { &buildLogsPage };
}
inline state::PageBuilder geoResourcesPageBuilder()
{
    return { &buildGeoResourcesPage };
}

} // namespace tv::pages
