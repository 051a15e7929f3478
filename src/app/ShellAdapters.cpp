/*
 * Translates the controller's port calls into calls on the window service and the tray manager.
 * The coroutine methods that only forward finish without suspending; askForPort() is the one that
 * waits, for the user's answer in the dialog.
 */
#include "app/ShellAdapters.h"

#include "app/MainWindow.h"
#include "app/Tray.h"
#include "pages/settings/PortsDialog.h"

namespace tv::app {

QCoro::Task<> WindowServicePort::showWindow()
{
    m_window.showWindow();
    co_return;
}

QCoro::Task<> WindowServicePort::hideWindow()
{
    m_window.hideWindow();
    co_return;
}

void WindowServicePort::closeWindow()
{
    m_window.closeWindow();
}

std::optional<int> parseUserPort(const QString &text)
{
    // The flag is needed because toInt() also returns 0 on failure. Surrounding blanks are
    // dropped: " 8080 " gives 8080, while "80", "49152" and an empty text give none.
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    if (!ok || port < 1024 || port > 49151)
        return std::nullopt;
    return port;
}

QCoro::Task<std::optional<int>> WindowServicePort::askForPort(int busyPort, QString suggested)
{
    // The settings area's dialog: not dismissible, prefilled with the next
    // port within range (the suggestion follows from the busy port there).
    Q_UNUSED(suggested);
    co_return co_await pages::settings::askForNewMixedPort(busyPort);
}

void TrayManagerPort::updateTray(const state::TrayState &state, const std::optional<core::Traffic> &latest)
{
    // Without a traffic sample the tray receives a default-constructed one, so the manager needs
    // no case for a missing value.
    if (m_tray)
        m_tray->update(state, latest.value_or(core::Traffic()));
}

void TrayManagerPort::updateTrayTitle(bool showTrayTitle, const std::optional<core::Traffic> &traffic)
{
    if (m_tray)
        m_tray->updateTrayTitle(showTrayTitle, traffic.value_or(core::Traffic()));
}

QCoro::Task<> TrayManagerPort::destroyTray()
{
    if (m_tray)
        m_tray->destroy();
    co_return;
}

} // namespace tv::app
