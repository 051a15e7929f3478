#include "controller/AppServices.h"

#include "base/Clock.h"
#include "controller/AppController.h"
#include "panel/ApiHostResolver.h"
#include "panel/PanelApiClient.h"
#include "state/Provider.h"
#include "state/Providers.h"

#include <QCoroFuture>
#include <QPromise>
#include <memory>

namespace tv::controller {

namespace {
AppServices g_services;
}

const AppServices &appServices()
{
    return g_services;
}

void setAppServices(const AppServices &services)
{
    g_services = services;
}

Clock &appClock()
{
    return g_services.clock ? *g_services.clock : defaultClock();
}

panel::PanelApiClient &appPanel()
{
    return g_services.panel ? *g_services.panel : panel::PanelApiClient::instance();
}

panel::ApiHostResolver &appResolver()
{
    return g_services.resolver ? *g_services.resolver : panel::ApiHostResolver::instance();
}

QCoro::Task<panel::RemoteAppConfig> appRemoteConfig()
{
    if (g_services.remoteConfig) {
        // The callable is copied first: a test may replace the seam meanwhile.
        const auto fetch = g_services.remoteConfig;
        panel::RemoteAppConfig config = co_await fetch();
        co_return config;
    }
    panel::RemoteAppConfig config = co_await appResolver().getRemoteConfig();
    co_return config;
}

void appToPage(PageLabel label)
{
    if (g_services.toPage)
        g_services.toPage(label);
    else if (g_services.app)
        g_services.app->toPage(label);
    else if (g_services.container)
        g_services.container->set(state::currentPageLabelProvider, label);
}

QCoro::Task<> appDelay(qint64 ms)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    appClock().startTimer(ms, [promise] { promise->finish(); });
    co_await future;
}

} // namespace tv::controller
