#include "app/ShellAdapters.h"

#include "app/MainWindow.h"
#include "app/Tray.h"
#include "l10n/AppLocalizations.h"
#include "widgets/InputDialogs.h"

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
    bool ok = false;
    const int port = text.trimmed().toInt(&ok);
    if (!ok || port < 1024 || port > 49151)
        return std::nullopt;
    return port;
}

QCoro::Task<std::optional<int>> WindowServicePort::askForPort(int busyPort, QString suggested)
{
    const l10n::AppLocalizations &t = l10n::AppLocalizations::current();
    widgets::TextInputDialog::Options options;
    options.title = t.tip();
    options.initialValue = suggested;
    options.labelText = QStringLiteral("端口 %1 已被其他程序占用，请输入新的端口号：").arg(busyPort);
    options.hintText = QStringLiteral("1024 - 49151");
    options.validator = [label = t.mixedPort()](const QString &text) -> std::optional<QString> {
        if (parseUserPort(text))
            return std::nullopt;
        return label + QStringLiteral(": 1024 - 49151");
    };
    auto *dialog = new widgets::TextInputDialog(options);
    const widgets::AppDialogOptions dialogOptions;
    const widgets::RouteResult result = co_await widgets::execAppDialog(dialog, dialogOptions);
    if (!result)
        co_return std::nullopt;
    co_return parseUserPort(result->toString());
}

void TrayManagerPort::updateTray(const state::TrayState &state, const std::optional<core::Traffic> &latest)
{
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
