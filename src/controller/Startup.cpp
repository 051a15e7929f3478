/*
 * Wires the start-up pieces together: it gathers the overrides for one provider container, gives
 * the global tick its two listener actions on the core, and registers the launcher for links.
 */
#include "controller/Startup.h"

#include "config/Config.h"
#include "controller/DatabaseProviders.h"
#include "controller/DesktopUrlLauncher.h"
#include "controller/GlobalState.h"
#include "core/CoreController.h"
#include "state/Links.h"

namespace tv::controller {

std::unique_ptr<state::ProviderContainer> createAppContainer(const state::AppState &appState, const config::Config &config,
                                                             profiles::AppDatabase *database,
                                                             const QList<state::Override> &extra)
{
    QList<state::Override> overrides = state::appStateOverrides(appState);
    overrides += state::configOverrides(config);
    // A null database is allowed: the container is then built without the overrides for its live
    // queries.
    if (database)
        overrides += databaseOverrides(*database);
    overrides += extra;
    return std::make_unique<state::ProviderContainer>(std::move(overrides));
}

void connectTickToCore(GlobalState &global, core::CoreController &core)
{
    // Both actions hold this bare pointer, so the core must outlive any tick that can still call
    // them.
    core::CoreController *link = &core;
    global.setListenerActions([link] { return link->startListener(); }, [link] { return link->stopListener(); });
}

void installDesktopUrlLauncher()
{
    static DesktopUrlLauncher launcher;
    state::setUrlLauncher(&launcher);
}

} // namespace tv::controller
