#pragma once

// Campus network mode without its card and dialogs: switching it on pins
// name-to-address pairs for the proxy servers in the hosts table of the
// core-configuration patch (one scrambled value under "_encrypted"), turns the
// patch's own DNS off with its hosts table on, makes the application's DNS
// section replace the profile's ("overrideDnsProvider") and restarts the core.
// Switching it off undoes all of that and restarts the core.
//
// The pairs come from the service's remote configuration ("campusHosts"
// lines), else from resolving the current profile's server names over
// DNS-over-HTTPS. What lives in higher libraries (the remote configuration,
// the profile's file, the restart) comes in as callables. GUI thread only.

#include "base/OrderedMap.h"
#include "config/ClashConfig.h"
#include "config/Profile.h"

#include <QCoroTask>
#include <QStringList>
#include <functional>
#include <stdexcept>

namespace tv::state {
class ProviderContainer;
}

namespace tv::core {

// The pairs of "campusHosts" lines, in order: a line is the address, one
// blank and the name (split at every single blank, exactly two parts); blank
// and other lines are skipped. A later line for a name replaces its address.
OrderedMap<QString, QString> campusHostsFromLines(const QStringList &lines);

// The mode is on exactly when the patch's DNS uses its hosts table and the
// application's DNS section replaces the profile's.
bool isCampusModeOn(const config::ClashConfig &patch, bool overrideDns);

// A failure that the user is shown as it is (the message texts).
class CampusModeError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

struct CampusModeServices
{
    state::ProviderContainer *container = nullptr;
    // The "campusHosts" lines of the remote application configuration (the
    // cached one, else a discovery run, which may throw).
    std::function<QCoro::Task<QStringList>()> remoteCampusHosts;
    // The server names of a profile (profileServerDomains with its file and the
    // core's parse).
    std::function<QCoro::Task<QStringList>(config::Profile)> profileServerDomains;
    // The names with their addresses (DohResolver::resolveDomains).
    std::function<QCoro::Task<OrderedMap<QString, QString>>(QStringList)> resolveDomains;
    // Stops the core, starts it again and applies the profile again.
    std::function<QCoro::Task<void>()> restartCore;
};

// Throws CampusModeError with the text of noFoundSubscription,
// failedToExtractDomain or domainIpResolutionFailed before anything changed;
// failures of the remote configuration and of the restart pass through.
QCoro::Task<void> enableCampusModeTask(CampusModeServices services);
QCoro::Task<void> disableCampusModeTask(CampusModeServices services);

} // namespace tv::core
