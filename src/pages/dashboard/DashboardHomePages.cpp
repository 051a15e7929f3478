#include "pages/dashboard/DashboardHomePages.h"

#include "controller/AppServices.h"
#include "pages/dashboard/DashboardPage.h"
#include "pages/dashboard/GeoResourcesPage.h"
#include "pages/dashboard/LogsPage.h"

namespace tv::pages {

QWidget *buildDashboardPage(QWidget *parent)
{
    // The debouncer of the running program, so that taps join the other
    // updateStatus calls.
    return new DashboardPage(controller::appServices().debouncer, parent);
}

QWidget *buildLogsPage(QWidget *parent)
{
    return new LogsPage(parent);
}

QWidget *buildGeoResourcesPage(QWidget *parent)
{
    return new GeoResourcesPage(parent);
}

} // namespace tv::pages
