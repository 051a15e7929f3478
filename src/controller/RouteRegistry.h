#pragma once

// The pages one area opens in another by name (the "My" page opening the
// orders, the tickets, the invite or the tools page): one table, filled by
// the start-up with an entry per page, read by whoever opens one. An area
// never compares route names of another; it adds its entry here.
// GUI thread only; owned by the application (or a test) and reached through
// AppServices::routes.

#include <QHash>
#include <QString>
#include <functional>

class QWidget;

namespace tv::controller {

// How the opener asks for the page: its title, the width of the side sheet it
// opens in (0: the page's own), whether the sheet has a refresh action, and
// what runs once the page has closed (an opener whose records the page can
// change reloads them there).
struct RouteRequest
{
    QString title;
    double width = 0;
    bool refreshable = false;
    std::function<void()> closed;
};

class RouteRegistry
{
public:
    using Opener = std::function<void(const QWidget *context, const RouteRequest &request)>;

    // Registers (or replaces) the page of `route`.
    void add(const QString &route, Opener opener);
    // What opens a route that has no entry; none: nothing opens.
    void setFallback(Opener opener);

    bool contains(const QString &route) const;
    // Opens `route` from `context`: its entry, else the fallback. False when
    // neither exists.
    bool open(const QWidget *context, const QString &route, const RouteRequest &request = {}) const;

private:
    QHash<QString, Opener> m_openers;
    Opener m_fallback;
};

// Opens `route` through AppServices::routes; false when nothing opened it.
bool openRoute(const QWidget *context, const QString &route, const RouteRequest &request = {});

} // namespace tv::controller
