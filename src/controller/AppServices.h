#pragma once

// The running program's long-lived services, for code that is reached only
// through a plain function (the navigation's page builders, tray actions).
// The start-up sets them once after building them; tests set their fakes.
// Every pointer may be null until then.

namespace tv {
class Debouncer;
}
namespace tv::state {
class ProviderContainer;
class UserMessages;
}
namespace tv::config {
class SecretStore;
}
namespace tv::core {
class CoreActions;
class CoreController;
class HttpClient;
}
namespace tv::panel {
class ApiHostResolver;
class PanelApiClient;
}
namespace tv::profiles {
class AppDatabase;
class ProfilesNotifier;
}

namespace tv::controller {

class AppController;
class GlobalState;

struct AppServices
{
    state::ProviderContainer *container = nullptr;
    AppController *app = nullptr;
    GlobalState *global = nullptr;
    core::CoreController *core = nullptr;
    core::CoreActions *actions = nullptr;
    core::HttpClient *http = nullptr;
    panel::PanelApiClient *panel = nullptr;
    panel::ApiHostResolver *resolver = nullptr;
    profiles::AppDatabase *database = nullptr;
    profiles::ProfilesNotifier *profiles = nullptr;
    Debouncer *debouncer = nullptr;
    state::UserMessages *messages = nullptr;
    config::SecretStore *secrets = nullptr;
};

const AppServices &appServices();
void setAppServices(const AppServices &services);

// The one front door for what the user is told (snack bars, toasts, confirm
// dialogs): the services' messages, else the global state's (a test sets
// either), else a sink that only logs, so a message is never lost in silence.
state::UserMessages &userMessages();

} // namespace tv::controller
