#include "controller/CoreCrash.h"

#include "base/AppLogger.h"
#include "controller/AppController.h"
#include "l10n/AppLocalizations.h"

#include <QCoroTask>

namespace tv::controller {

namespace {

QCoro::Task<> stopRun(AppController *controller, std::shared_ptr<bool> alive)
{
    try {
        co_await controller->updateStatus(false);
    } catch (const std::exception &e) {
        if (*alive)
            AppLogger::instance().log(QStringLiteral("stop after the core's crash: ") + QString::fromUtf8(e.what()),
                                      LogLevel::error);
    }
}

} // namespace

CoreCrashFollower::CoreCrashFollower(AppController &controller, CoreCrashHooks hooks)
    : m_controller(controller)
    , m_hooks(std::move(hooks))
{
}

CoreCrashFollower::~CoreCrashFollower()
{
    *m_alive = false;
}

void CoreCrashFollower::onCrashed(const QString &message)
{
    AppLogger::instance().log(QStringLiteral("the core ended while connected: ") + message, LogLevel::error);
    // The stop's first steps (the run time, and with it the desktop's proxy
    // and DNS) happen before this returns; the rest runs on by itself.
    QCoro::Task<> stop = stopRun(&m_controller, m_alive);
    Q_UNUSED(stop);
    const bool foreground = !m_hooks.isForeground || m_hooks.isForeground();
    if (!foreground && m_hooks.notify) {
        const l10n::AppLocalizations &t = l10n::AppLocalizations::current();
        m_hooks.notify(t.coreStatus(), message.isEmpty() ? t.disconnected() : t.disconnected() + QStringLiteral(": ") + message);
    }
}

} // namespace tv::controller
