#pragma once

// Everything that runs before the first frame: the single-instance lock, the
// stored settings and their migration, the provider container with its
// overrides, the profiles, the message tables and the window set-up.
//
// Each step is named in a trace, so that a failure shows in the error view
// where start-up stopped. GUI thread only; each step waits for the previous.

#include "config/Config.h"
#include "l10n/Locale.h"
#include "state/Provider.h"
#include "state/StateRecords.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <functional>
#include <memory>
#include <stdexcept>

namespace tv::config {
class Preferences;
}
namespace tv::profiles {
class AppDatabase;
}
namespace tv::controller {
class GlobalState;
struct PackageInfo;
} // namespace tv::controller

namespace tv::app {

class WindowService;

// The operating system's major version (14 on a current macOS; on Linux the
// distribution's release, 12 on Debian 12; 0 when unknown).
int readOsMajorVersion();
// The platform's light or dark appearance, from its window colour.
state::Brightness readPlatformBrightness();

// The names of the steps passed so far, innermost last; the error view shows
// them as the stack trace.
class StartupTrace
{
public:
    void enter(const QString &step) { m_steps.append(step); }
    QString text() const;
    const QStringList &steps() const { return m_steps; }

private:
    QStringList m_steps;
};

// Another instance holds the lock: the process asks it to show and ends with 0.
class InstanceRunning : public std::runtime_error
{
public:
    InstanceRunning()
        : std::runtime_error("another instance is running")
    {
    }
};

struct BootstrapEnv
{
    config::Preferences *preferences = nullptr; // none: the process-wide store
    profiles::AppDatabase *database = nullptr; // none: the process-wide database
    std::function<state::Brightness()> brightness; // none: the platform's
    std::function<l10n::Locale()> platformLocale; // none: the platform's first preferred locale
    WindowService *window = nullptr; // none: no window set-up
    QString lockPath; // empty: lockFilePath(); the lock is taken first of all
    bool takeLock = true;
    QList<state::Override> extraOverrides; // after the 31 of start-up (the system colours, tests)
    // Overrides asked for only when the container is built (step 8), after
    // extraOverrides: values read beside the steps before it (the system colours).
    std::function<QList<state::Override>()> lateOverrides;
};

struct BootstrapResult
{
    std::unique_ptr<state::ProviderContainer> container;
    config::Config config;
    l10n::Locale locale;
};

// Takes the lock (InstanceRunning when another instance holds it; an error
// with the reason for any other failure), then runs the steps. Any error is
// raised to the caller with the trace holding the failed step.
QCoro::Task<BootstrapResult> bootstrapProviderContainer(controller::GlobalState &global, int osMajorVersion, BootstrapEnv env,
                                                        StartupTrace &trace);

} // namespace tv::app
