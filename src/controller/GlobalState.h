#pragma once

// The process-wide state that does not live in providers: where messages and
// dialogs go, facts read once at start, the start time of the running proxy,
// the one-second tick and the inputs of the last applied profile.
//
// The tick runs its callbacks one after another, each awaited, and then arms a
// one-shot timer of 1 s on the clock: the period is 1 s plus the time of the
// callbacks, and passes never overlap. A callback that fails is logged and the
// pass goes on; the tick keeps running. Everything runs on the event loop.

#include "base/Clock.h"
#include "state/StateRecords.h"
#include "state/UserMessages.h"

#include <QCoro/QCoroTask>
#include <QDateTime>
#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

namespace tv::controller {

struct PackageInfo
{
    QString appName;
    QString version;
};

class GlobalState
{
public:
    using TickCallback = std::function<QCoro::Task<>()>;
    // The core's startListener / stopListener; the answer is not used.
    using ListenerAction = std::function<QCoro::Task<bool>()>;

    static constexpr qint64 tickPeriodMs = 1000;

    // Without a clock, defaultClock() as it is at each call.
    explicit GlobalState(Clock *clock = nullptr);
    ~GlobalState();
    GlobalState(const GlobalState &) = delete;
    GlobalState &operator=(const GlobalState &) = delete;

    // The process-wide instance, created at first use.
    static GlobalState &instance();

    // ---- messages (the shown window's; none: nothing is shown)

    void setUserMessages(state::UserMessages *messages) { m_messages = messages; }
    state::UserMessages *userMessages() const { return m_messages; }
    // A toast; nothing for an empty text or without a window.
    void showMessage(const QString &text, std::optional<state::MessageAction> action = std::nullopt);
    // The common confirm dialog: true, false, or none (dismissed, or no window).
    QCoro::Task<std::optional<bool>> showConfirmDialog(QString message, std::optional<QString> title = std::nullopt);

    // ---- facts of the run

    bool isPreRelease = true;
    bool initStartPending = true;
    // Set once at start; a second set is a programming error (throws).
    void setPackageInfo(PackageInfo info);
    const std::optional<PackageInfo> &packageInfo() const { return m_packageInfo; }

    // The inputs of the last profile application that the core accepted.
    std::optional<state::SetupState> lastSetupState;

    // ---- the proxy's clock and the tick

    // Set while the proxy runs (kept across a restart).
    const std::optional<QDateTime> &startTime() const { return m_startTime; }
    // The start time is set and lies before now.
    bool isProxyRunning() const;

    // The core actions sent at the start and the stop of the tick.
    void setListenerActions(ListenerAction start, ListenerAction stop);

    // Sets the start time when unset, waits for startListener, then starts the
    // loop with the callbacks without waiting for it.
    QCoro::Task<> startTick(QList<TickCallback> callbacks);
    // Clears the start time, waits for stopListener, cancels the pending timer.
    // A pass under way finishes; no timer is armed after it.
    QCoro::Task<> stopTick();
    // Cancels the pending timer, if any.
    void cancelTimer();
    // One pass: nothing while a timer is pending or a pass runs; given
    // callbacks replace the list; an empty list ends the loop.
    QCoro::Task<> tickLoop(std::optional<QList<TickCallback>> callbacks = std::nullopt);

    bool isTimerPending() const;
    bool isPassRunning() const { return m_passRunning; }
    int passCount() const { return m_passCount; }

    Clock &clock() const;

private:
    Clock *m_clock;
    state::UserMessages *m_messages = nullptr;
    std::optional<PackageInfo> m_packageInfo;
    std::optional<QDateTime> m_startTime;

    ListenerAction m_startListener;
    ListenerAction m_stopListener;
    QList<TickCallback> m_tickCallbacks;
    std::optional<Clock::TimerId> m_tickTimer;
    bool m_ticking = false;
    int m_stopCount = 0;
    bool m_passRunning = false;
    int m_passCount = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tv::controller
