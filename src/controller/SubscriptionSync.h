#pragma once

// The account's subscription profile (id 999999) following the panel: the
// home page's subscription check with its offline mode, its daily freshness
// rule and its fallback addresses; the rewriting of a subscription address
// onto the panel host that works now; and the start-up removal of profiles
// that duplicate the subscription profile.
//
// The log lines are the operator's fixed texts; AppLogger masks the addresses
// in them. Everything runs on the event loop.

#include "controller/AccountServices.h"
#include "panel/AccountData.h"

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tv::controller {

// The address with the scheme, host and port of the API base (`apiBaseUrl`
// unless given): same path, query and fragment; the address's own port and
// user information are dropped. Unchanged when the address or the base is
// empty, the base has no host, or either cannot be parsed (logged).
QString replaceSubscriptionHost(const QString &address);
QString replaceSubscriptionHost(const QString &address, const std::optional<QString> &apiBase);

// Whether two addresses are the same subscription on possibly different hosts:
// equal path and equal query.
bool isSameSubscriptionAddress(const QString &a, const QString &b);

// Run once at start: while the subscription profile has an address, every
// other profile whose address is that subscription address on any host is
// deleted (started, not awaited). Other profiles stay, whatever their address.
void cleanDuplicateSubscriptions(const AccountServices &services);

// The subscription check of the home page: the page owns one and marks it
// mounted and disposed as it comes and goes. Destroying it while a check runs
// ends that check at its next step.
class HomePageState
{
public:
    static constexpr qint64 freshSeconds = 86400;

    explicit HomePageState(AccountServices services);
    ~HomePageState();
    HomePageState(const HomePageState &) = delete;
    HomePageState &operator=(const HomePageState &) = delete;

    // The page's own marks: a check stops at its next step once disposed and
    // changes the page only while mounted.
    bool mounted = true;
    bool disposed = false;
    // Redraws the page when `checking` changes.
    std::function<void()> onCheckingChanged;
    // scheduleHomeTask: the automatic delay test of the current nodes.
    std::function<void()> scheduleHomeTask;
    // Pauses of the flows (the settle time before an apply, the pause after a
    // download).
    qint64 settleMs = 100;
    qint64 afterDownloadMs = 300;

    bool startedOnce() const { return m_startedOnce; }
    bool checking() const { return m_checking; }
    bool syncRunning() const { return bool(m_running); }

    // After each change of loginSignalProvider (logged first) and of
    // accountRefreshSignalProvider, while mounted and not disposed: a forced
    // check. The listeners end with `context`.
    void listenToAccountSignals(const QObject *context);

    // Without force it runs once per page life and never beside a running
    // sync; with force it waits for a running sync (raising its failure) and
    // then runs its own.
    QCoro::Task<> checkSubscription(bool force = false);
    QCoro::Task<> syncSubscription(bool force);
    QCoro::Task<> updateSubscriptionWithFallbacks(config::Profile profile, QString panelAddress);
    QCoro::Task<> loadSubscriptionWithFallbacks(QString panelAddress);
    QCoro::Task<> removeSubscriptionProfile();
    QCoro::Task<bool> hasUrlProfile();
    // Publishes the subscription and its plan state; true for a plan that has
    // not expired. False without a change while the page is gone.
    QCoro::Task<bool> checkPlan(panel::SubscribeInfo data);

private:
    struct Running;

    bool shown() const { return mounted && !disposed; }
    void setChecking(bool checking);
    void schedule();
    QCoro::Task<> sync(bool force, std::shared_ptr<bool> alive);

    AccountServices m_s;
    bool m_startedOnce = false;
    bool m_checking = false;
    std::shared_ptr<Running> m_running;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tv::controller
