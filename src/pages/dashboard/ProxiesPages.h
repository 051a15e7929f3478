#pragma once

// The proxies area's pages and the services they call, for the shell to
// register and wire: the proxies page (the body of the node selection sheet),
// and the dashboard's node card that opens that sheet.

#include <QCoroTask>
#include <QString>
#include <functional>

class QWidget;

namespace tv::state {
class ProviderContainer;
}
namespace tv::controller {
class ProxySelection;
class DelayTester;
struct AppServices;
} // namespace tv::controller

namespace tv::pages::dashboard {

// What the proxies pages call; the start-up sets it once, tests set fakes.
struct ProxiesServices
{
    state::ProviderContainer *container = nullptr;
    controller::ProxySelection *selection = nullptr;
    controller::DelayTester *delays = nullptr;
    // The node card's subscription renewal (publishes its own notices through
    // `notify`: text and kind 1 success, 2 error, 3 in progress).
    std::function<QCoro::Task<>(std::function<void(const QString &, int)> notify)> updateSubscription;
    // Switches the home page to the plans tab.
    std::function<void()> openPlans;
    // Shows a snack bar on a red background for `ms` with one action.
    std::function<void(const QString &text, int ms, const QString &action, std::function<void()> onAction)> showErrorSnack;
};

void setProxiesServices(const ProxiesServices &services);
const ProxiesServices &proxiesServices();

// The proxies area over the running program's services, once after the
// start-up has set them: the groups computation on the core, the node
// selection and the delay tests (living until the next call), the core's own
// delay results into the tests' batched store, and the proxies services with
// the node card's subscription renewal, the plans tab and the error message.
// What a null service would be needed for is left out. A second call replaces
// the first; a call with no container or core takes everything down.
void installProxiesArea(const controller::AppServices &services);

// The route name of the proxies page (it has no navigation entry of its own).
inline constexpr const char *proxiesRouteName = "/proxies";

// Page builders (state::PageBuilder form).
QWidget *buildProxiesPage(QWidget *parent);
QWidget *buildNodeCard(QWidget *parent);

} // namespace tv::pages::dashboard
