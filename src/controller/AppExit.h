#pragma once

// Leaving: the window's back or close (to the tray or out), and the orderly
// exit — the desktop's proxy and DNS put back first, pending settings
// written, the tray, the database and the core closed — under a watchdog that
// ends the process after 3 s whatever hangs. A part of AppController
// (ControllerContext.h says how the parts live).

#include "controller/ControllerContext.h"
#include "core/Completer.h"

#include <QCoro/QCoroTask>
#include <functional>

namespace tv::controller {

class DesktopProxyDns;

class AppExit
{
public:
    AppExit(ControllerContext &context, DesktopProxyDns &desktop);
    AppExit(const AppExit &) = delete;
    AppExit &operator=(const AppExit &) = delete;

    // Writes a pending debounced save now (none: nothing to write).
    std::function<QCoro::Task<>()> flushPendingSaves;

    QCoro::Task<> handleBackOrClose();
    // The orderly exit: runs once; a second call waits for the first.
    QCoro::Task<> exitApp();
    static constexpr qint64 exitWatchdogMs = 3000;
    bool isExiting() const { return m_exiting; }

private:
    state::ProviderContainer &c() const { return m_ctx.c(); }
    void exitProcess(int code);

    ControllerContext &m_ctx;
    DesktopProxyDns &m_desktop;
    bool m_exiting = false;
    bool m_processExited = false;
    core::Completer<bool> m_exited;
};

} // namespace tv::controller
