#pragma once

// The controller's window and tray ports over the shell's real window service
// and tray manager. GUI thread only.

#include "controller/ShellPorts.h"

namespace tv::app {

class TrayManager;
class WindowService;

class WindowServicePort final : public controller::WindowPort
{
public:
    explicit WindowServicePort(WindowService &window)
        : m_window(window)
    {
    }
    QCoro::Task<> showWindow() override;
    QCoro::Task<> hideWindow() override;
    void closeWindow() override;
    // The port-conflict dialog over the application navigator.
    QCoro::Task<std::optional<int>> askForPort(int busyPort, QString suggested) override;

private:
    WindowService &m_window;
};

// A port in the range the port-conflict dialog accepts (1024 to 49151), or none.
std::optional<int> parseUserPort(const QString &text);

class TrayManagerPort final : public controller::TrayPort
{
public:
    // `tray` may be none (no system tray): every call does nothing then.
    explicit TrayManagerPort(TrayManager *tray)
        : m_tray(tray)
    {
    }
    void updateTray(const state::TrayState &state, const std::optional<core::Traffic> &latest) override;
    void updateTrayTitle(bool showTrayTitle, const std::optional<core::Traffic> &traffic) override;
    QCoro::Task<> destroyTray() override;

private:
    TrayManager *m_tray;
};

} // namespace tv::app
