#pragma once

// What the dashboard's pages call outside themselves, in one place: the
// application controller's operations, the panel's notices and remote
// configuration, the campus-mode helpers and the clock. The start-up fills it
// (defaultDashboardServices() covers what the libraries below already offer);
// tests put fakes in. GUI thread only.

#include "base/Clock.h"
#include "base/Enums.h"
#include "base/Json.h"
#include "base/OrderedMap.h"
#include "config/Profile.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace tv::state {
class ProviderContainer;
}
namespace tv::controller {
class GlobalState;
class UpdateCheckController;
}
namespace tv::core {
class CoreController;
}

namespace tv::pages {

struct DashboardServices
{
    // ---- the application controller
    // AppController.updateStatus: starts (true) or stops (false) the proxy.
    std::function<QCoro::Task<void>(bool)> updateStatus;
    // AppController.toggleSystemProxy.
    std::function<void()> toggleSystemProxy;
    // AppController.changeMode.
    std::function<void(Mode)> changeMode;
    // AppController.restartCore.
    std::function<QCoro::Task<void>()> restartCore;

    // ---- the panel
    // The remote configuration's "notice" flag (may throw).
    std::function<QCoro::Task<qint64>()> remoteNoticeFlag;
    // The panel's notices (may throw).
    std::function<QCoro::Task<QList<Json>>()> fetchNotices;
    // The remote configuration's "campusHosts" lines (may throw).
    std::function<QCoro::Task<QStringList>()> remoteCampusHosts;
    // The server names of a profile and their addresses (campus mode).
    std::function<QCoro::Task<QStringList>(config::Profile)> profileServerDomains;
    std::function<QCoro::Task<OrderedMap<QString, QString>>(QStringList)> resolveDomains;

    // ---- views that live elsewhere
    // The node card of the top card; none leaves its place empty.
    std::function<QWidget *(QWidget *parent)> nodeCard;
    // The notice center page opened from the title bar and the notice bar.
    std::function<QWidget *(QList<Json> notices)> noticeCenterPage;
    // Pages opened by the shortcut cards.
    std::function<QWidget *()> overwriteScriptsPage;
    std::function<QWidget *()> addedRulesPage;
    std::function<QWidget *()> landingProxyPage;
    // Rows of the TUN, system-proxy and VPN sheets (the settings pages').
    std::function<QList<QWidget *>(DashboardWidget card)> quickSettingRows;

    // ---- process services
    state::ProviderContainer *container = nullptr; // none: appServices().container
    controller::GlobalState *global = nullptr; // none: appServices().global, else GlobalState::instance()
    controller::UpdateCheckController *updates = nullptr; // none: UpdateCheckController::instance()
    core::CoreController *core = nullptr; // none: appServices().core
    Clock *clock = nullptr; // none: defaultClock()
};

// The process's services (empty callables until the start-up sets them).
DashboardServices &dashboardServices();
void setDashboardServices(DashboardServices services);

// What the libraries below offer without the application controller: the
// system-proxy toggle and the mode change through the settings providers, the
// notices and remote configuration through the panel client and resolver, the
// campus helpers through the profiles and DNS-over-HTTPS code.
DashboardServices defaultDashboardServices();

// The resolved process services.
state::ProviderContainer &dashboardContainer();
controller::GlobalState &dashboardGlobal();
controller::UpdateCheckController &dashboardUpdates();
Clock &dashboardClock();

} // namespace tv::pages
