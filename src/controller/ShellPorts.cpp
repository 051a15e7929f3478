/*
 * Test doubles for the window and the tray: they note what was asked of them in plain fields and
 * finish without waiting, so a test can read it back.
 */
#include "controller/ShellPorts.h"

namespace tv::controller {

QCoro::Task<> RecordingWindowPort::showWindow()
{
    calls.append(QStringLiteral("show"));
    co_return;
}

QCoro::Task<> RecordingWindowPort::hideWindow()
{
    calls.append(QStringLiteral("hide"));
    co_return;
}

QCoro::Task<std::optional<int>> RecordingWindowPort::askForPort(int busyPort, QString suggested)
{
    calls.append(QStringLiteral("askForPort %1 %2").arg(busyPort).arg(suggested));
    co_return portAnswer;
}

QCoro::Task<> RecordingTrayPort::destroyTray()
{
    ++destroyed;
    co_return;
}

} // namespace tv::controller
