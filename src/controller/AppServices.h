#pragma once

// The running program's long-lived services, for code that is reached only
// through a plain function (the navigation's page builders, tray actions).
// The start-up sets them once after building them; tests set their fakes.
// Every pointer may be null until then.

namespace tv::state {
class ProviderContainer;
class UserMessages;
}
namespace tv::core {
class CoreController;
class HttpClient;
}
namespace tv::panel {
class PanelApiClient;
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
    core::HttpClient *http = nullptr;
    panel::PanelApiClient *panel = nullptr;
    state::UserMessages *messages = nullptr;
};

const AppServices &appServices();
void setAppServices(const AppServices &services);

} // namespace tv::controller
