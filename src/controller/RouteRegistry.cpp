/*
 * Looks up a page's opener by route name and runs it, falling back to a shared opener when there
 * is none. The bool result tells the caller whether an opener ran.
 */
#include "controller/RouteRegistry.h"

#include "controller/AppServices.h"

namespace tv::controller {

void RouteRegistry::add(const QString &route, Opener opener)
{
    m_openers.insert(route, std::move(opener));
}

void RouteRegistry::setFallback(Opener opener)
{
    m_fallback = std::move(opener);
}

bool RouteRegistry::contains(const QString &route) const
{
    return m_openers.contains(route);
}

bool RouteRegistry::open(const QWidget *context, const QString &route, const RouteRequest &request) const
{
    // A copy: the opener may replace the table's entries while it runs.
    Opener opener = m_openers.value(route);
    // Empty for an unknown route, and also for one added with an empty function, which contains()
    // still reports.
    if (!opener)
        opener = m_fallback;
    if (!opener)
        return false;
    opener(context, request);
    return true;
}

bool openRoute(const QWidget *context, const QString &route, const RouteRequest &request)
{
    const RouteRegistry *routes = appServices().routes;
    return routes && routes->open(context, route, request);
}

} // namespace tv::controller
