#pragma once

// The pieces of start-up the shell's main puts together before the first
// frame: the one provider container (runtime state, stored settings and the
// database's live queries), the tick's link to the core, and the desktop's
// URL launcher.

#include "state/AppState.h"
#include "state/Provider.h"

#include <memory>

namespace tv::config {
struct Config;
}
namespace tv::core {
class CoreController;
}
namespace tv::profiles {
class AppDatabase;
}

namespace tv::controller {

class GlobalState;

// The container with the 21 runtime overrides, the 10 settings overrides,
// (with a database) the database-backed providers fed from its live queries,
// and the caller's `extra` overrides last.
std::unique_ptr<state::ProviderContainer> createAppContainer(const state::AppState &appState, const config::Config &config,
                                                             profiles::AppDatabase *database,
                                                             const QList<state::Override> &extra = {});

// The tick sends startListener when it starts and stopListener when it stops.
void connectTickToCore(GlobalState &global, core::CoreController &core);

// Links open in the user's browser from now on (the launcher lives until exit).
void installDesktopUrlLauncher();

} // namespace tv::controller
