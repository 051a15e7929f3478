#pragma once

// The application's named routes ("/", "/login", "/home", ...). The shell
// installs the host that owns them; a page moves between them by name, so
// that no page library needs the shell's headers. Every call answers false
// while no host is installed. GUI thread only.

#include <QString>

class QWidget;

namespace tv::widgets {

namespace routes {
inline QString root()
{
    return QStringLiteral("/");
}
inline QString login()
{
    return QStringLiteral("/login");
}
inline QString home()
{
    return QStringLiteral("/home");
}
inline QString register_()
{
    return QStringLiteral("/register");
}
inline QString resetPassword()
{
    return QStringLiteral("/reset_password");
}
inline QString changePassword()
{
    return QStringLiteral("/change_password");
}
} // namespace routes

class NamedRouteHost
{
public:
    virtual ~NamedRouteHost() = default;
    // Shows the named route above the current ones; false for an unknown name.
    virtual bool pushNamed(const QString &name) = 0;
    // Removes every route and shows the named one alone.
    virtual bool replaceAllNamed(const QString &name) = 0;
    // Removes the top route; false when it is the only one.
    virtual bool popNamed() = 0;
    virtual QString currentRouteName() const = 0;
    // Whether popNamed() would remove the top route (there is one beneath it).
    virtual bool canPopNamed() const { return false; }
};

void setNamedRouteHost(NamedRouteHost *host);
NamedRouteHost *namedRouteHost();

bool pushNamedRoute(const QString &name);
bool replaceAllWithNamedRoute(const QString &name);
bool popNamedRoute();
// Whether `widget` lies in the named route on top of the stack and that route
// can be left with popNamedRoute() (a route view carries its name in the
// "routeName" property).
bool inPoppableNamedRoute(const QWidget *widget);

} // namespace tv::widgets
