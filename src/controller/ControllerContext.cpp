/*
 * Gives the controller's parts their shared services, with fallbacks for absent ones, and ends
 * their work through one liveness flag.
 */
#include "controller/ControllerContext.h"

#include "base/AppLogger.h"
#include "controller/GlobalState.h"
#include "controller/SafeRun.h"
#include "core/CoreManager.h"
#include "state/Providers.h"

namespace tv::controller {

ControllerContext::ControllerContext(ControllerServices services, ControllerHooks hooks)
    : s(services)
    , h(std::move(hooks))
{
    // Both are dereferenced unchecked later; the other services may be null.
    Q_ASSERT(s.container && s.global);
}

void ControllerContext::retire()
{
    *m_alive = false;
    // Comes after the flag, so a coroutine woken by the cancel already finds the controller gone.
    pauses.cancel();
}

Clock &ControllerContext::clock() const
{
    return s.global->clock();
}

Debouncer &ControllerContext::debouncer() const
{
    return s.debouncer ? *s.debouncer : Debouncer::instance();
}

// Returns the value before the increment: 4 gives 4 and stores 5.
int ControllerContext::addCheckIpNum()
{
    const int previous = c().read(state::checkIpNumProvider);
    c().set(state::checkIpNumProvider, previous + 1);
    return previous;
}

QCoro::Task<> ControllerContext::updateGroups()
{
    if (s.actions)
        co_await s.actions->updateGroups();
}

void controllerLog(const QString &message, LogLevel level)
{
    AppLogger::instance().log(message, level);
}

// `task` is taken by value because a lambda's captures must outlive its suspended coroutine;
// exceptions end here as a logged warning.
QCoro::Task<> detachedTask(QString what, std::function<QCoro::Task<>()> task)
{
    try {
        co_await task();
    } catch (...) {
        controllerLog(what + QStringLiteral(" ===> ") + errorText(std::current_exception()), LogLevel::warning);
    }
}

} // namespace tv::controller
