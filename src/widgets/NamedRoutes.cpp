#include "widgets/NamedRoutes.h"

namespace tv::widgets {

namespace {
NamedRouteHost *g_host = nullptr;
}

void setNamedRouteHost(NamedRouteHost *host)
{
    g_host = host;
}

NamedRouteHost *namedRouteHost()
{
    return g_host;
}

bool pushNamedRoute(const QString &name)
{
    return g_host && g_host->pushNamed(name);
}

bool replaceAllWithNamedRoute(const QString &name)
{
    return g_host && g_host->replaceAllNamed(name);
}

bool popNamedRoute()
{
    return g_host && g_host->popNamed();
}

} // namespace tv::widgets
