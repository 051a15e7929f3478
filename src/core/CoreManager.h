#pragma once

// The application's side of the core's events, and the operations they and the
// proxy pages trigger on the state providers:
//
//   CoreActions   refresh of the proxy groups (debounced, retried), the change
//                 of a group's selection, the per-second run time and traffic
//   CoreManager   the listener on the CoreEventBus that turns each event into
//                 state: logs, delays, connection records, providers, crashes
//
// The shell creates both once, after the state container, and hands in what
// only it knows (messages to the user, whether the window is in front, the
// global-mode selection rule). GUI thread only; timers run on a Clock (the
// Debouncer's), so tests drive them in virtual time.

#include "base/Clock.h"
#include "base/Debouncer.h"
#include "core/CoreController.h"
#include "core/CoreEventBus.h"

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <optional>

namespace tv::state {
class ProviderContainer;
}

namespace tv::core {

struct CoreShellHooks
{
    // Shows a non-empty text to the user (a passing message on the current page).
    std::function<void(const QString &)> showMessage;
    // The application is in the foreground (its life cycle is resumed).
    std::function<bool()> isForeground;
    // In global mode, re-applies a DIRECT or REJECT choice of the group GLOBAL.
    std::function<void()> applyGlobalModeSelection;
    // The core crashed while connected (after the status, the message and
    // the core's stop): what the application must undo of the run.
    std::function<void(const QString &message)> crashed;
};

// Where the core's delay results go instead of straight into the store, one
// store change each: the proxies area sets its batched store here, so a burst
// of results costs a few store changes. Process-wide; empty: the store.
using DelaySink = std::function<void(const Delay &)>;
void setDelaySink(DelaySink sink);

// Whole milliseconds between two instants given in microseconds, each rounded
// down to the millisecond first.
qint64 runTimeMs(qint64 startMicros, qint64 nowMicros);

class CoreActions : public QObject
{
    Q_OBJECT

public:
    CoreActions(state::ProviderContainer &container, CoreController &controller, Debouncer &debouncer, CoreShellHooks hooks = {},
                Clock *clock = nullptr, QObject *parent = nullptr);
    ~CoreActions() override;

    // Refreshes the groups 600 ms after the last of a burst of calls.
    void scheduleUpdateGroups();
    // Asks the core for the groups at once: up to 10 tries 800 ms apart while
    // the answer is empty; an empty list (and a log line) when all fail. An
    // error answer (the core's, or the link's refusal of a line too long)
    // ends the tries at once, and its text is shown to the user.
    QCoro::Task<> updateGroups();
    // Selects `proxyName` in `groupName`, then closes or resets the
    // connections (by the setting "closeConnections"), starts a network
    // check and schedules a groups refresh.
    QCoro::Task<> changeProxyAndRefresh(QString groupName, QString proxyName);
    // The group of groupsProvider with that name.
    std::optional<Group> getGroupByName(const QString &name) const;

    // The run time from the proxy's start (microseconds since the epoch), or
    // none while it is stopped.
    void updateRunTime(std::optional<qint64> startMicros);
    // One traffic sample and the totals from the core.
    QCoro::Task<> updateTraffic();

private:
    Clock &clock() const;

    state::ProviderContainer &m_container;
    CoreController &m_controller;
    Debouncer &m_debouncer;
    CoreShellHooks m_hooks;
    Clock *m_clock;
    // The latest updateGroups run; an earlier run that ends later drops its answer.
    quint64 m_groupsRun = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

class CoreManager : public QObject, public CoreEventListener
{
    Q_OBJECT

public:
    // Registers itself on the bus; removes itself when destroyed.
    CoreManager(state::ProviderContainer &container, CoreController &controller, CoreEventBus &bus, CoreActions &actions,
                Debouncer &debouncer, CoreShellHooks hooks = {}, QObject *parent = nullptr);
    ~CoreManager() override;

    void onLog(const Log &log) override;
    void onDelay(const Delay &delay) override;
    void onRequest(const TrackerInfo &connection) override;
    void onLoaded(const QString &providerName) override;
    void onCrash(const QString &message) override;

private:
    QCoro::Task<> refreshProvider(QString name);

    state::ProviderContainer &m_container;
    CoreController &m_controller;
    CoreEventBus &m_bus;
    CoreActions &m_actions;
    Debouncer &m_debouncer;
    CoreShellHooks m_hooks;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tv::core
