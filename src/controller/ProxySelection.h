#pragma once

// The user's choice of node in a proxy group: the tap rules by group type,
// storing the choice in the current profile, the "GLOBAL" rule (never left on
// DIRECT or REJECT while it has another member) and the switch of the core,
// which waits for one quiet time for the whole application.
//
// A switch that the core refuses or leaves unanswered is reported to the user
// and the stored choice goes back to what it was, so the display never shows
// a node the core does not use. GUI thread only.

#include "base/Debouncer.h"
#include "config/Profile.h"
#include "coremodel/ProxiesData.h"
#include "state/Provider.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <functional>
#include <memory>
#include <optional>

namespace tv::core {
class CoreController;
}

namespace tv::controller {

// How long a switch may wait for the core's answer before it counts as failed.
inline constexpr qint64 changeProxyTimeoutMs = 10000;

struct ProxySelectionHooks
{
    // Publishes and stores a changed profile (the profiles notifier's setProfile).
    std::function<void(const config::Profile &)> setProfile;
    // A toast for the user.
    std::function<void(const QString &)> showMessage;
    // Refreshes the groups after the usual quiet time.
    std::function<void()> scheduleUpdateGroups;
};

// The node a choice for `groupName` is stored as: "DIRECT" or "REJECT" for
// "GLOBAL" become its first other member (when it has one).
std::optional<QString> globalSubstitute(const QList<core::Group> &groups, const QString &groupName, const QString &proxyName);

class ProxySelection : public QObject
{
    Q_OBJECT

public:
    ProxySelection(state::ProviderContainer &container, core::CoreController &core, Debouncer &debouncer,
                   ProxySelectionHooks hooks, QObject *parent = nullptr);
    ~ProxySelection() override;

    // A tap on a node card: Selector groups take the node; URLTest and Fallback
    // groups are fixed to it, or released when it is their fixed node already;
    // LoadBalance and Relay cannot be chosen in (a toast says so).
    void onSelect(const QString &groupName, GroupType groupType, const QString &proxyName);
    // Stores the choice in the current profile (after the "GLOBAL" rule).
    void updateCurrentSelectedMap(const QString &groupName, const QString &proxyName);
    // Switches the core 600 ms after the last call; one pending switch for all groups.
    void changeProxyDebounce(const QString &groupName, const QString &proxyName);
    // Stores the proxies page's front group in the current profile when it differs.
    void updateCurrentGroupName(const QString &groupName);
    // In global mode, a "GLOBAL" group on DIRECT or REJECT is moved to a real member.
    void applyGlobalModeSelection();

    // Switches the core now, then closes or resets the connections, asks for a
    // new IP check and schedules a groups refresh. False (and a message, and
    // the earlier stored choice back) when the core refused or did not answer.
    QCoro::Task<bool> changeProxyAndRefresh(QString groupName, QString proxyName);

    // The text shown when a switch fails.
    static QString failureText(const QString &groupName, const QString &proxyName, const QString &reason);

Q_SIGNALS:
    void changeFailed(const QString &groupName, const QString &proxyName, const QString &reason);

private:
    void store(const QString &groupName, const std::optional<QString> &proxyName);
    std::optional<QString> storedChoice(const QString &groupName) const;

    state::ProviderContainer &m_container;
    core::CoreController &m_core;
    Debouncer &m_debouncer;
    ProxySelectionHooks m_hooks;
    // The stored choice of a group before the user's changes that have not
    // reached the core yet: what a failed switch restores.
    QHash<QString, std::optional<QString>> m_before;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tv::controller
