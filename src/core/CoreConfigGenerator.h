#pragma once

// Turning a profile into the configuration the core runs: read the profile's
// configuration back through the core, run its overwrite script (script mode)
// or take its added rules (standard mode), chain the active landing proxy in
// front of every node, then build the document (CoreConfig.h) on a worker.
//
// The profile reading and the script engine belong to the profiles library,
// one level up; they come in as callables (CoreConfigSources), filled by the
// application controller. So do the current settings (CoreConfigSettings),
// read anew for every generation.

#include "base/Enums.h"
#include "base/Json.h"
#include "config/ClashConfig.h"
#include "config/Profile.h"
#include "state/StateRecords.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace tv::core {

struct CoreConfigSources
{
    // The profile's stored configuration read back through the core
    // ("getConfig"); raises for a missing file or the core's error.
    std::function<QCoro::Task<Json>(qint64 profileId)> getProfileConfig;
    // The script's text; none when it has no file.
    std::function<QCoro::Task<std::optional<QString>>(config::Script script)> readScript;
    // Runs the script's main() on the configuration; raises the engine's
    // error, also for a time-out, and for a result that is no configuration.
    std::function<QCoro::Task<Json>(QString script, Json configuration)> runOverwriteScript;
    // The copy of a configuration that a script may see (no server details).
    std::function<Json(const Json &configuration)> redactProxyConfig;
    // The preference "landing_proxy"; none when absent.
    std::function<QCoro::Task<std::optional<QString>>()> readLandingProxy;
    // A landing entry's password from the secret store; none when none is kept.
    std::function<QCoro::Task<std::optional<QString>>(QString id)> readLandingPassword;
};

struct CoreConfigSettings
{
    QString profilesPath; // getProfilesDirPath()
    QString defaultUA; // buildSubscriptionUserAgent
    bool appendSystemDns = false; // network settings
    RouteMode routeMode = RouteMode::config; // network settings
    bool overrideDns = false; // overrideDnsProvider
};

// The document for `setup`'s profile; an empty one when it names no profile.
// `patch` is the core-configuration patch with its TUN enable flag already the
// really active TUN state. Raises the failures of reading the profile, of the
// script and of building the document; a failing landing proxy is left out.
QCoro::Task<Json> generateCoreConfig(config::ClashConfig patch, state::SetupState setup, CoreConfigSettings settings,
                                     CoreConfigSources sources);

// The id the preference "landing_proxy" names as active; none when it names
// none or cannot be read.
std::optional<QString> landingActiveId(const std::optional<QString> &preference);

// Chains the active landing proxy of `preference` behind every node of
// `configuration`: each node N gets a copy "N → label" dialled through N,
// groups use the copies, and the global group offers the copies and "DIRECT".
// `storedPassword` is the secret store's password of the active entry.
// Nothing changes without an active entry with an address; a failure midway
// keeps what was changed so far and is not raised.
void injectLandingProxy(Json &configuration, const std::optional<QString> &preference,
                        const std::optional<QString> &storedPassword);

} // namespace tv::core
