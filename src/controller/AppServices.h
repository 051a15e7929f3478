#pragma once

// The one seam through which pages (and code reached only through a plain
// function: the navigation's page builders, tray actions) reach what lies
// outside them: the running program's long-lived services, the panel's
// operations, the clock, the two-button question, the file dialogs, the web
// views and the navigation between areas.
//
// Rules: the start-up sets it once after building the services; a test sets
// its fakes once (tests/support/TestAppServices.h). A page reads it when it
// needs a service and keeps no copy of its own; no area adds a locator of its
// own beside it. Every pointer and callable may be empty: an empty callable
// means the real one (noted beside it), an empty pointer that the service is
// not there (a gallery, a test without it).

#include "base/Enums.h"

#include <QByteArray>
#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <optional>

class QWidget;

namespace tv {
class Clock;
class Debouncer;
template<typename K, typename V>
class OrderedMap;
// As in base/Json.h (the full header stays in the files that read JSON).
using Json = nlohmann::ordered_json;
} // namespace tv
namespace tv::state {
class ProviderContainer;
class UserMessages;
} // namespace tv::state
namespace tv::config {
class Preferences;
class SecretStore;
struct Profile;
} // namespace tv::config
namespace tv::core {
class CoreActions;
class CoreController;
class HttpClient;
} // namespace tv::core
namespace tv::panel {
class ApiHostResolver;
class PanelApiClient;
struct PlanInfo;
struct RemoteAppConfig;
} // namespace tv::panel
namespace tv::profiles {
class AppDatabase;
class ProfilesNotifier;
} // namespace tv::profiles
namespace tv::webview {
class WebView;
}
namespace tv::widgets {
enum class SheetType;
}

namespace tv::controller {

class AppController;
class DelayTester;
class GlobalState;
class ProxySelection;
class RouteRegistry;
class UpdateCheckController;
struct AccountServices;

// A question with two answers: true for the emphasised (filled) button,
// false for the other, none when dismissed.
struct ChoiceQuestion
{
    QString title;
    QString text;
    QString returnLabel; // outlined, answers false
    QString confirmLabel; // filled, answers true
    bool warning = true; // orange header and confirm button
    int maxWidth = 360;
    int maxHeight = 400;
};

struct AppServices
{
    // ---- the program's services
    state::ProviderContainer *container = nullptr;
    AppController *app = nullptr;
    GlobalState *global = nullptr;
    core::CoreController *core = nullptr;
    core::CoreActions *actions = nullptr;
    core::HttpClient *http = nullptr;
    panel::PanelApiClient *panel = nullptr; // none: PanelApiClient::instance()
    panel::ApiHostResolver *resolver = nullptr; // none: ApiHostResolver::instance()
    profiles::AppDatabase *database = nullptr;
    profiles::ProfilesNotifier *profiles = nullptr;
    Debouncer *debouncer = nullptr;
    // Everything the user is told goes here (read through userMessages());
    // a test points it at its recording sink.
    state::UserMessages *messages = nullptr;
    config::SecretStore *secrets = nullptr;
    config::Preferences *preferences = nullptr; // none: Preferences::instance()
    UpdateCheckController *updates = nullptr; // none: UpdateCheckController::instance()
    // The node selection and the delay tests of the proxies area (made by
    // its installProxiesArea); none: selecting and testing do nothing.
    ProxySelection *selection = nullptr;
    DelayTester *delays = nullptr;

    // ---- the application controller's operations (read through the app*
    // functions below: the given one, else the controller's, else as noted)
    // Starts (true) or stops (false) the proxy; else nothing.
    std::function<QCoro::Task<void>(bool start)> updateStatus;
    // Else the system-proxy setting flipped in the providers.
    std::function<void()> toggleSystemProxy;
    // Else the core patch's mode set in the providers.
    std::function<void(Mode)> changeMode;
    // Restarts the core (the current profile applied again): the empty text,
    // or why the core refused the configuration. Else nothing.
    std::function<QCoro::Task<QString>()> restartCore;
    // Leaves campus-network mode: the core's configuration reset and the core
    // restarted; `notice` tells the page that asked (while it is shown). Else
    // nothing (the campus task restarts the core itself).
    std::function<QCoro::Task<void>(std::function<void(const QString &)> notice)> resetCoreConfigAndRestart;
    // The account flows' services (providers, panel client, host discovery,
    // the controller's profile operations). Else accountServicesFor(appServices()).
    std::function<AccountServices()> accountServices;

    // ---- what pages reach outside their widgets
    Clock *clock = nullptr; // none: defaultClock()
    // The two-button question over `context`; none: a modal dialog.
    std::function<QCoro::Task<std::optional<bool>>(const QWidget *context, ChoiceQuestion question)> ask;
    // The open dialog: one file of the given extensions; none when cancelled.
    // None: the platform's dialog.
    std::function<std::optional<QString>(QWidget *parent, const QStringList &extensions)> openFile;
    // The save dialog for `suggestedName` in `directory`: the chosen path, or
    // none when cancelled. None: the platform's dialog.
    std::function<std::optional<QString>(const QString &suggestedName, const QString &directory)> saveFile;
    // The in-app web view. None: the web-view module's (webview::createWebView).
    std::function<webview::WebView *(QWidget *parent, QString *error)> createWebView;
    // Whether the in-app web view can be used. None: the module loads.
    std::function<bool()> webViewAvailable;
    // The panel's remote configuration. None: the resolver's getRemoteConfig.
    std::function<QCoro::Task<panel::RemoteAppConfig>()> remoteConfig;
    // The panel's notices (may throw). None: no notice is fetched (the
    // start-up sets the panel's).
    std::function<QCoro::Task<QList<Json>>()> fetchNotices;
    // A plan's detail from the shop (may throw). None: fails.
    std::function<QCoro::Task<panel::PlanInfo>(qint64 planId)> fetchPlanDetail;
    // The body of an address (the code editor's import); throws on failure.
    // None: the application's HTTP service.
    std::function<QCoro::Task<QByteArray>(QUrl url)> fetchBytes;
    // Campus mode: the server names of a profile and their addresses. None:
    // the profile's stored text (else the core's parse), DNS over HTTPS.
    std::function<QCoro::Task<QStringList>(config::Profile)> profileServerDomains;
    std::function<QCoro::Task<OrderedMap<QString, QString>>(QStringList)> resolveDomains;
    // Switches campus mode on or off for a view that stays its context (asks
    // first when switching on): none when declined, else whether it
    // succeeded. None: nothing changes.
    std::function<QCoro::Task<std::optional<bool>>(QWidget *context, bool enable)> changeCampusMode;

    // ---- the account pages' operations (none: the account area's own defaults)
    // Shows a named route from `context`: `replaceAll` removes every other
    // page, else it is pushed. None: the application navigator's named routes.
    std::function<void(const QWidget *context, const QString &route, bool replaceAll)> goRoute;
    // Removes a profile. None: the account services' (fails without one).
    std::function<QCoro::Task<>(qint64 id)> deleteProfile;
    // Whether a profile with this id is stored. None: looked up in profilesProvider.
    std::function<bool(qint64 id)> hasProfile;
    // Opens a customer-service chat ("crisp", "chatwoot", "salesmartly").
    std::function<void(const QWidget *context, const QString &kind, const QString &baseUrl, const QString &token)> openChat;
    // The customer-service launcher; `withUserData` from the "My" page.
    std::function<void(const QWidget *context, bool withUserData)> openCustomerService;
    // Opens the purchase view of a fetched plan; `preferReset` offers the
    // reset package first. None: the route of the plan's detail.
    std::function<void(const QWidget *context, const panel::PlanInfo &plan, bool preferReset)> openPlanPurchase;
    // What the home page runs once it has checked the subscription (the
    // nodes' delay tests). None: nothing.
    std::function<void()> homeTask;

    // ---- views one area shows inside another (none: left out)
    std::function<QWidget *(QWidget *parent)> nodeCard;
    // The notice center, in the form it is shown in (no notices: it loads them).
    std::function<QWidget *(widgets::SheetType type, QList<Json> notices)> noticeCenterPage;
    std::function<QWidget *()> overwriteScriptsPage;
    std::function<QWidget *()> addedRulesPage;
    std::function<QWidget *()> landingProxyPage;
    // Rows of the TUN, system-proxy and VPN quick-setting sheets.
    std::function<QList<QWidget *>(DashboardWidget card)> quickSettingRows;
    // The start page's language and theme menus.
    std::function<QWidget *(QWidget *parent)> languageMenu;
    std::function<QWidget *(QWidget *parent)> themeMenu;
    // The "My" page's gift card panel, given what to run after a redemption.
    std::function<QWidget *(QWidget *parent, std::function<void()> redeemed)> giftCardPanel;

    // ---- navigation
    // A home page tab. None: the application controller's toPage, else
    // currentPageLabelProvider is set directly.
    std::function<void(PageLabel)> toPage;
    // The pages of one area that another opens by name; none: none opens.
    RouteRegistry *routes = nullptr;
};

const AppServices &appServices();
void setAppServices(const AppServices &services);

// The one front door for what the user is told (snack bars, toasts, confirm
// dialogs): the services' messages, else the global state's (a test sets
// either), else a sink that only logs, so a message is never lost in silence.
state::UserMessages &userMessages();

// What every page takes from the seam, resolved: the given one, else the
// process-wide default.
Clock &appClock();
panel::PanelApiClient &appPanel();
panel::ApiHostResolver &appResolver();
// The remote configuration through `remoteConfig`, else the resolver.
QCoro::Task<panel::RemoteAppConfig> appRemoteConfig();
// Switches the home page to `label` (see toPage).
void appToPage(PageLabel label);
GlobalState &appGlobal(); // the given one, else GlobalState::instance()
UpdateCheckController &appUpdates();
config::Preferences &appPreferences();
// The controller's operations (see updateStatus … accountServices).
QCoro::Task<> appUpdateStatus(bool start);
void appToggleSystemProxy();
void appChangeMode(Mode mode);
QCoro::Task<QString> appRestartCore();
// The given reset, else the controller's, else none.
std::function<QCoro::Task<void>(std::function<void(const QString &)> notice)> appResetCoreConfigAndRestart();
AccountServices appAccountServices();
// A wait of `ms` on appClock() (virtual in tests).
QCoro::Task<> appDelay(qint64 ms);

} // namespace tv::controller
