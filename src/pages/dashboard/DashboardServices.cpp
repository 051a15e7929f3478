#include "pages/dashboard/DashboardServices.h"

#include "controller/AppServices.h"
#include "controller/GlobalState.h"
#include "controller/UpdateCheckController.h"
#include "panel/ApiHostResolver.h"
#include "panel/NoticesFetch.h"
#include "panel/PanelApiClient.h"
#include "state/Providers.h"

namespace tv::pages {

namespace {

DashboardServices &slot()
{
    static DashboardServices services;
    return services;
}

QCoro::Task<qint64> noticeFlagFromResolver()
{
    const panel::RemoteAppConfig config = co_await panel::ApiHostResolver::instance().getRemoteConfig();
    co_return config.notice;
}

QCoro::Task<QStringList> campusHostsFromResolver()
{
    const panel::RemoteAppConfig config = co_await panel::ApiHostResolver::instance().getRemoteConfig();
    co_return config.campusHosts;
}

QCoro::Task<QList<Json>> noticesFromPanel()
{
    panel::PanelApiClient *client = controller::appServices().panel;
    if (!client)
        client = &panel::PanelApiClient::instance();
    QList<Json> notices = co_await panel::fetchNotices(*client);
    co_return notices;
}

} // namespace

DashboardServices &dashboardServices()
{
    return slot();
}

void setDashboardServices(DashboardServices services)
{
    slot() = std::move(services);
}

DashboardServices defaultDashboardServices()
{
    DashboardServices s;
    s.toggleSystemProxy = [] {
        dashboardContainer().update(state::networkSettingProvider, [](config::NetworkProps props) {
            props.systemProxy = !props.systemProxy;
            return props;
        });
    };
    s.changeMode = [](Mode mode) {
        dashboardContainer().update(state::patchClashConfigProvider, [mode](config::ClashConfig patch) {
            patch.mode = mode;
            return patch;
        });
    };
    s.remoteNoticeFlag = noticeFlagFromResolver;
    s.fetchNotices = noticesFromPanel;
    s.remoteCampusHosts = campusHostsFromResolver;
    return s;
}

state::ProviderContainer &dashboardContainer()
{
    if (slot().container)
        return *slot().container;
    Q_ASSERT_X(controller::appServices().container, "dashboard", "no provider container");
    return *controller::appServices().container;
}

controller::GlobalState &dashboardGlobal()
{
    if (slot().global)
        return *slot().global;
    if (controller::appServices().global)
        return *controller::appServices().global;
    return controller::GlobalState::instance();
}

controller::UpdateCheckController &dashboardUpdates()
{
    return slot().updates ? *slot().updates : controller::UpdateCheckController::instance();
}

Clock &dashboardClock()
{
    return slot().clock ? *slot().clock : defaultClock();
}

} // namespace tv::pages
