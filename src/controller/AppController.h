#pragma once

// The application's controller: the operations that join the providers, the
// core, the stored settings and the database. Lives on the event loop.
//
// This holds the settings save and the tick's per-second callbacks so far;
// initialisation, the core's start and stop and the application of profiles
// build on them.

#include "base/Debouncer.h"
#include "config/Config.h"
#include "controller/GlobalState.h"
#include "state/Provider.h"

#include <QCoro/QCoroTask>

namespace tv::config {
class Preferences;
}
namespace tv::core {
class CoreController;
}

namespace tv::controller {

class AppController
{
public:
    struct Services
    {
        state::ProviderContainer *container = nullptr;
        GlobalState *global = nullptr;
        config::Preferences *preferences = nullptr;
        core::CoreController *core = nullptr;
        Debouncer *debouncer = nullptr; // none: Debouncer::instance()
    };

    explicit AppController(Services services);
    AppController(const AppController &) = delete;
    AppController &operator=(const AppController &) = delete;

    // The whole settings document as the providers hold it.
    config::Config config() const;

    // Writes the settings document 600 ms after the last of a burst of changes.
    void debounceSavePreferences();
    // What that debounce runs: saves the current document and waits for it.
    QCoro::Task<bool> saveConfigDebounced();
    // A pending debounced save runs now (at exit); nothing when none is pending.
    QCoro::Task<> flushPendingSaves();

    // The tick's callbacks, in this order.
    QCoro::Task<> updateRunTime();
    QCoro::Task<> updateTraffic();
    QList<GlobalState::TickCallback> tickCallbacks();

private:
    Debouncer &debouncer() const;

    Services m_s;
};

} // namespace tv::controller
