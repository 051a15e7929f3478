#include "controller/AppExit.h"

#include "config/Config.h"
#include "config/Preferences.h"
#include "controller/DesktopProxyDns.h"
#include "controller/SafeRun.h"
#include "controller/ShellPorts.h"
#include "core/CoreController.h"
#include "profiles/AppDatabase.h"
#include "state/DerivedProviders.h"
#include "state/Providers.h"

#include <QCoreApplication>
#include <QCoro/QCoroFuture>

namespace tv::controller {

AppExit::AppExit(ControllerContext &context, DesktopProxyDns &desktop)
    : m_ctx(context)
    , m_desktop(desktop)
{
}

QCoro::Task<> AppExit::handleBackOrClose()
{
    if (c().read(state::backBlockProvider))
        co_return;
    if (!c().read(state::appSettingProvider).minimizeOnExit) {
        co_await exitApp();
        co_return;
    }
    if (m_ctx.s.preferences) {
        config::Config current = c().read(state::configProvider);
        co_await m_ctx.s.preferences->saveConfig(std::move(current));
    }
    if (m_ctx.s.window)
        co_await m_ctx.s.window->hideWindow();
}

void AppExit::exitProcess(int code)
{
    if (m_processExited)
        return;
    m_processExited = true;
    if (m_ctx.s.window)
        m_ctx.s.window->closeWindow();
    if (m_ctx.h.exitProcess)
        m_ctx.h.exitProcess(code);
    else
        QCoreApplication::exit(code);
}

QCoro::Task<> AppExit::exitApp()
{
    if (m_exiting) {
        co_await m_exited.wait();
        co_return;
    }
    m_exiting = true;
    // Each step below may end only after the controller is gone (its owner
    // destroyed it meanwhile): then nothing more is done here.
    const auto alive = m_ctx.alive();
    // Whatever hangs below (a system tool, the core), the process ends in 3 s.
    m_ctx.clock().startTimer(exitWatchdogMs, [this, alive = m_ctx.alive()] {
        if (*alive)
            exitProcess(0);
    });
    try {
        // The desktop's proxy and DNS are put back first: a save that waits
        // on a slow keyring must not leave them pointing at a port about to
        // close when the watchdog ends the process.
        // Behind a change still running, not beside it.
        QCoro::Task<bool> dns = m_desktop.restoreDns();
        QCoro::Task<bool> proxy = m_desktop.clearProxy();
        QCoro::Task<> tray = m_ctx.s.tray ? m_ctx.s.tray->destroyTray() : QCoro::Task<>();
        // Changes made just before leaving are still written.
        if (flushPendingSaves)
            co_await flushPendingSaves();
        if (!*alive)
            co_return;
        if (m_ctx.s.systemDns)
            co_await std::move(dns);
        if (!*alive)
            co_return;
        if (m_ctx.s.systemProxy)
            co_await std::move(proxy);
        if (!*alive)
            co_return;
        if (m_ctx.s.tray)
            co_await std::move(tray);
        if (!*alive)
            co_return;
        if (m_ctx.s.database)
            co_await m_ctx.s.database->close();
        if (!*alive)
            co_return;
        if (m_ctx.s.core)
            co_await m_ctx.s.core->destroy();
        if (!*alive)
            co_return;
        controllerLog(QStringLiteral("exit"));
    } catch (...) {
        if (!*alive)
            co_return;
        controllerLog(QStringLiteral("exit ===> ") + errorText(std::current_exception()), LogLevel::warning);
    }
    exitProcess(0);
    m_exited.complete(true);
}


} // namespace tv::controller
