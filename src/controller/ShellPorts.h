#pragma once

// What the controller needs of the window and the tray. The shell implements
// both over its widgets; without a window or a tray (a headless run, or a
// platform without one) the controller gets none and skips those steps.
// RecordingWindowPort and RecordingTrayPort stand in for them in tests.

#include "coremodel/Delay.h"
#include "state/StateRecords.h"

#include <QCoro/QCoroTask>
#include <QStringList>
#include <optional>

namespace tv::controller {

class WindowPort
{
public:
    virtual ~WindowPort() = default;

    virtual QCoro::Task<> showWindow() = 0;
    virtual QCoro::Task<> hideWindow() = 0;
    // Closes the window, if any is shown; the process ends right after.
    virtual void closeWindow() = 0;
    // The modal port-conflict dialog, prefilled with `suggested`: the new port,
    // or none when it was cancelled.
    virtual QCoro::Task<std::optional<int>> askForPort(int busyPort, QString suggested) = 0;
};

class TrayPort
{
public:
    virtual ~TrayPort() = default;

    // Rebuilds the icon, tool tip and menu from the tray state and the latest
    // traffic sample.
    virtual void updateTray(const state::TrayState &state, const std::optional<core::Traffic> &latest) = 0;
    // The title next to the icon (traffic figures), or none when it is off.
    virtual void updateTrayTitle(bool showTrayTitle, const std::optional<core::Traffic> &traffic) = 0;
    // Takes the icon away.
    virtual QCoro::Task<> destroyTray() = 0;
};

class RecordingWindowPort final : public WindowPort
{
public:
    QStringList calls; // "show", "hide", "close", "askForPort <port> <suggested>"
    std::optional<int> portAnswer; // what askForPort answers

    QCoro::Task<> showWindow() override;
    QCoro::Task<> hideWindow() override;
    void closeWindow() override { calls.append(QStringLiteral("close")); }
    QCoro::Task<std::optional<int>> askForPort(int busyPort, QString suggested) override;
};

class RecordingTrayPort final : public TrayPort
{
public:
    QList<state::TrayState> updates;
    QList<bool> titles; // showTrayTitle of each title update
    int destroyed = 0;

    void updateTray(const state::TrayState &state, const std::optional<core::Traffic> &) override { updates.append(state); }
    void updateTrayTitle(bool showTrayTitle, const std::optional<core::Traffic> &) override { titles.append(showTrayTitle); }
    QCoro::Task<> destroyTray() override;
};

} // namespace tv::controller
