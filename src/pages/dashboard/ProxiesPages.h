#pragma once

// The proxies area's pages and the services they call, for the shell to
// register and wire: the proxies page (the body of the node selection sheet),
// and the dashboard's node card that opens that sheet.

class QWidget;

#include <QCoroTask>
#include <QString>
#include <functional>

namespace tv::controller {
struct AppServices;
}

namespace tv::pages::dashboard {

// The proxies area over the running program's services, before the start-up
// sets the seam: the groups computation on the core, the node selection and
// the delay tests (living until the next call, put into `services`), the
// core's own delay results into the tests' batched store. What a null
// service would be needed for is left out. A second call replaces the first;
// a call with no container or core takes everything down.
void installProxiesArea(controller::AppServices &services);

// The node card's subscription renewal over the seam's account services
// (publishes its own notices through `notify`: text and kind 1 success, 2
// error, 3 in progress).
QCoro::Task<> renewSubscription(std::function<void(const QString &, int)> notify);

// The route name of the proxies page (it has no navigation entry of its own).
inline constexpr const char *proxiesRouteName = "/proxies";

// Page builders (state::PageBuilder form).
QWidget *buildProxiesPage(QWidget *parent);
QWidget *buildNodeCard(QWidget *parent);

} // namespace tv::pages::dashboard
