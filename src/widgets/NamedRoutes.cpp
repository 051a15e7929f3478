#include "widgets/NamedRoutes.h"

#include "widgets/Navigator.h"

#include <QVariant>
#include <QWidget>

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

bool inPoppableNamedRoute(const QWidget *widget)
{
    if (!g_host || !g_host->canPopNamed())
        return false;
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const QVariant name = w->property("routeName");
        // The home shell is where the way back ends; its pages never lead back.
        if (name.isValid())
            return name.toString() == g_host->currentRouteName() && name.toString() != routes::home();
        // A page inside a navigator of its own is that navigator's business.
        if (qobject_cast<const Navigator *>(w) && w != widget)
            return false;
    }
    return false;
}

} // namespace tv::widgets
