#pragma once

// The pages of the dashboard area that the shell registers: the dashboard,
// the logs page and the resources page, each built by a plain function.
//
// Before the first page is built the start-up calls installDashboardArea with
// the program's services (see DashboardServices.h).

#include "pages/dashboard/DashboardServices.h"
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
