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

#include <QCoroTask>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QWidget;

namespace tv {
class Clock;
class Debouncer;
} // namespace tv
namespace tv::state {
class ProviderContainer;
class UserMessages;
} // namespace tv::state
namespace tv::config {
class SecretStore;
}
namespace tv::core {
class CoreActions;
class CoreController;
class HttpClient;
} // namespace tv::core
namespace tv::panel {
class ApiHostResolver;
class PanelApiClient;
struct RemoteAppConfig;
} // namespace tv::panel
namespace tv::profiles {
class AppDatabase;
class ProfilesNotifier;
} // namespace tv::profiles
namespace tv::webview {
class WebView;
}

namespace tv::controller {

class AppController;
class GlobalState;
class RouteRegistry;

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
// A wait of `ms` on appClock() (virtual in tests).
QCoro::Task<> appDelay(qint64 ms);

} // namespace tv::controller
