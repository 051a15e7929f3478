/*
 * Switches campus network mode by rewriting the stored settings and restarting the core. Enabling
 * collects address pairs first, from the remote lines or else by resolving the current profile's
 * server names, then merges them into the existing hosts and writes the patch and the DNS
 * override. Both tasks write the settings before the restart, so the core comes up with the new
 * values.
 */
#include "core/CampusMode.h"

#include "core/CampusHosts.h"
#include "l10n/AppLocalizations.h"
#include "state/Providers.h"

namespace tv::core {

OrderedMap<QString, QString> campusHostsFromLines(const QStringList &lines)
{
    OrderedMap<QString, QString> hosts;
    for (const QString &line : lines) {
        if (line.trimmed().isEmpty())
            continue;
        const QStringList parts = line.split(u' ');
        if (parts.size() != 2)
            continue;
        // The line has the address first, but the map is keyed by name, hence the swapped order.
        hosts.insert(parts.at(1), parts.at(0));
    }
    return hosts;
}

bool isCampusModeOn(const config::ClashConfig &patch, bool overrideDns)
{
    return patch.dns.useHosts && overrideDns;
}

namespace {

std::optional<config::Profile> findProfile(const QList<config::Profile> &profiles, std::optional<qint64> id)
{
    if (!id)
        return std::nullopt;
    for (const config::Profile &p : profiles) {
        if (p.id == *id)
            return p;
    }
    return std::nullopt;
}

// The pairs already in the hosts table: the unscrambled value when there is
// one (plain entries beside it are dropped), else the plain entries.
OrderedMap<QString, QString> baseHosts(const OrderedMap<QString, QString> &hosts)
{
    // An unreadable value unscrambles to an empty map, so the merge then starts from nothing.
    if (const QString *value = hosts.find(campusHostsKey()))
        return unscrambleCampusHosts(*value);
    return hosts;
}

} // namespace

QCoro::Task<void> enableCampusModeTask(CampusModeServices services)
{
    state::ProviderContainer &container = *services.container;
    const auto &texts = l10n::AppLocalizations::current();

    // A failure here passes through while the settings are still untouched.
    const QStringList lines = co_await services.remoteCampusHosts();
    OrderedMap<QString, QString> pairs = campusHostsFromLines(lines);
    if (pairs.isEmpty()) {
        const std::optional<config::Profile> profile
            = findProfile(container.read(state::profilesProvider), container.read(state::currentProfileIdProvider));
        if (profile) {
            const QStringList names = co_await services.profileServerDomains(*profile);
            if (names.isEmpty())
                throw CampusModeError(texts.failedToExtractDomain().toStdString());
            pairs = co_await services.resolveDomains(names);
            if (pairs.isEmpty())
                throw CampusModeError(texts.domainIpResolutionFailed().toStdString());
        }
        // Still empty only when no current profile was found, since the branch above throws for
        // its own empty results.
        if (pairs.isEmpty())
            throw CampusModeError(texts.noFoundSubscription().toStdString());
    }

    // The settings are read only now: a task that ran meanwhile is not undone.
    const config::ClashConfig patch = container.read(state::patchClashConfigProvider);
    OrderedMap<QString, QString> merged = baseHosts(patch.hosts);
    // A new address replaces the old one for the same name; names that are not in the new pairs
    // keep theirs.
    for (const auto &[name, address] : pairs)
        merged.insert(name, address);

    config::ClashConfig next = patch;
    next.dns.enable = false;
    next.dns.useHosts = true;
    // The whole table is replaced, so the scrambled value is its single entry.
    next.hosts = OrderedMap<QString, QString> { { campusHostsKey(), scrambleCampusHosts(merged) } };
    container.set(state::patchClashConfigProvider, next);
    container.set(state::overrideDnsProvider, true);
    co_await services.restartCore();
}

QCoro::Task<void> disableCampusModeTask(CampusModeServices services)
{
    state::ProviderContainer &container = *services.container;
    config::ClashConfig next = container.read(state::patchClashConfigProvider);
    // These are fixed values, not a restored earlier state: DNS ends up on and the hosts table
    // empty.
    next.dns.enable = true;
    next.dns.useHosts = false;
    next.hosts = {};
    container.set(state::patchClashConfigProvider, next);
    container.set(state::overrideDnsProvider, false);
    co_await services.restartCore();
}

} // namespace tv::core
