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
#include "controller/AccountServices.h"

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
struct AppServices;
} // namespace tv::controller
namespace tv::core {
class CoreController;
}
namespace tv::widgets {
enum class SheetType;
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
    // AppController.resetCoreConfigAndRestart: leaves campus-network mode;
    // `notice` tells the page that asked, when it is still shown. None: the
    // campus task's own reset over restartCore, without a notice of its own.
    std::function<QCoro::Task<void>(std::function<void(const QString &)> notice)> resetCoreConfigAndRestart;
    // AppController.toPage (the plans tab from the subscription card).
    // None: currentPageLabelProvider is set directly.
    std::function<void(PageLabel)> toPage;

    // ---- the subscription card
    // What the card's logic runs on (providers, panel client, host discovery,
    // clock). None: the process's app services, read when a card is made.
    std::function<controller::AccountServices()> accountServices;
    // The plan's detail from the shop, for the card's plan button (may throw).
    std::function<QCoro::Task<panel::PlanInfo>(qint64 planId)> fetchPlanDetail;
    // Opens the purchase view of a fetched plan; `preferReset` offers the
    // reset package first. None: nothing opens (logged).
    std::function<void(const QWidget *context, const panel::PlanInfo &plan, bool preferReset)> openPlanPurchase;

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
    // The notice center page opened from the title bar (no notices: it loads
    // them) and the notice bar (the bar's notices), in the form it is shown in.
    std::function<QWidget *(widgets::SheetType type, QList<Json> notices)> noticeCenterPage;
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

// Fills the area's services from the running program's: the application
// controller's operations, the panel and campus defaults of
// defaultDashboardServices(), the node card of the proxies area and the
// subscription card's account services (container, panel client, host
// discovery, debouncer). Missing services leave their operations empty or on
// their defaults. Also hands the update dialog to the update check. The
// start-up calls it once, after it set the app services.
void installDashboardArea(const controller::AppServices &services);

// The subscription card's account services: the installed ones, else those of
// the process (container, panel client, host discovery, debouncer, clock).
controller::AccountServices dashboardAccountServices();

// The resolved process services.
state::ProviderContainer &dashboardContainer();
controller::GlobalState &dashboardGlobal();
controller::UpdateCheckController &dashboardUpdates();
Clock &dashboardClock();

} // namespace tv::pages
