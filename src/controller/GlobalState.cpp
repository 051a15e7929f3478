#include "controller/GlobalState.h"

#include "base/AppLogger.h"

#include <stdexcept>

namespace tv::controller {

GlobalState::GlobalState(Clock *clock)
    : m_clock(clock)
{
}

GlobalState::~GlobalState()
{
    *m_alive = false;
    cancelTimer();
}

GlobalState &GlobalState::instance()
{
    static GlobalState state;
    return state;
}

Clock &GlobalState::clock() const
{
    return m_clock ? *m_clock : defaultClock();
}

// ---- messages

void GlobalState::showMessage(const QString &text, std::optional<state::MessageAction> action)
{
    if (text.isEmpty() || !m_messages)
        return;
    m_messages->showMessage(text, std::move(action));
}

QCoro::Task<std::optional<bool>> GlobalState::showConfirmDialog(QString message, std::optional<QString> title)
{
    if (!m_messages)
        co_return std::nullopt;
    state::ConfirmDialogModel dialog = state::buildConfirmDialog(message, title);
    co_return co_await m_messages->showConfirmDialog(std::move(dialog));
}

void GlobalState::setPackageInfo(PackageInfo info)
{
    if (m_packageInfo)
        throw std::logic_error("the package information is set once");
    m_packageInfo = std::move(info);
}

// ---- the tick

bool GlobalState::isProxyRunning() const
{
    return m_startTime && *m_startTime < clock().now();
}

void GlobalState::setListenerActions(ListenerAction start, ListenerAction stop)
{
    m_startListener = std::move(start);
    m_stopListener = std::move(stop);
}

QCoro::Task<> GlobalState::startTick(QList<TickCallback> callbacks)
{
    // A restart keeps the old start time: the run time goes on counting.
    if (!m_startTime)
        m_startTime = clock().now();
    m_ticking = true;
    if (m_startListener)
        co_await m_startListener();
    tickLoop(std::move(callbacks)); // not awaited: the loop runs on its own
}

QCoro::Task<> GlobalState::stopTick()
{
    m_startTime.reset();
    m_ticking = false;
    ++m_stopCount;
    if (m_stopListener)
        co_await m_stopListener();
    cancelTimer();
}

void GlobalState::cancelTimer()
{
    if (!m_tickTimer)
        return;
    clock().cancelTimer(*m_tickTimer);
    m_tickTimer.reset();
}

bool GlobalState::isTimerPending() const
{
    return m_tickTimer && clock().isTimerActive(*m_tickTimer);
}

QCoro::Task<> GlobalState::tickLoop(std::optional<QList<TickCallback>> callbacks)
{
    if (isTimerPending() || m_passRunning)
        co_return;
    if (callbacks)
        m_tickCallbacks = std::move(*callbacks);
    if (m_tickCallbacks.isEmpty())
        co_return;

    m_passRunning = true;
    ++m_passCount;
    const int stopsBefore = m_stopCount;
    const std::shared_ptr<bool> alive = m_alive;
    const QList<TickCallback> pass = m_tickCallbacks; // unchanged while the pass runs
    for (const TickCallback &callback : pass) {
        if (!*alive)
            co_return;
        // One failing callback (say, an undecodable traffic answer) must not
        // stop the run time and the other figures for the rest of the run.
        try {
            co_await callback();
        } catch (const std::exception &e) {
            AppLogger::instance().log(QStringLiteral("tick ===> ") + QString::fromUtf8(e.what()), LogLevel::warning);
        } catch (...) {
            AppLogger::instance().log(QStringLiteral("tick ===> unknown error"), LogLevel::warning);
        }
    }
    // Gone while the pass ran (the program is ending): nothing more to arm.
    if (!*alive)
        co_return;
    m_passRunning = false;

    // Stopped during the pass (and not started again): the loop ends here.
    if (m_stopCount != stopsBefore && !m_ticking)
        co_return;
    m_tickTimer = clock().startTimer(tickPeriodMs, [this] {
        m_tickTimer.reset();
        tickLoop();
    });
}

} // namespace tv::controller
