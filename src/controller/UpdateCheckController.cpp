/*
 * Takes the user from a found update to its download link. handleUpdateInfo deals with a missing
 * result itself and passes a found one to handleFound, which stores it, raises the flag, asks
 * through the dialog callable and opens the link. showPendingUpdate sends the stored value down
 * the same path again.
 */
#include "controller/UpdateCheckController.h"

#include "controller/GlobalState.h"
#include "l10n/AppLocalizations.h"
#include "state/Links.h"

#include <QSysInfo>
#include <QUrl>

namespace tv::controller {

namespace {
constexpr int snackMs = 3000;
}

UpdateCheckController::UpdateCheckController(QObject *parent)
    : QObject(parent)
    , m_buildAbi(QSysInfo::buildAbi())
{
}

UpdateCheckController &UpdateCheckController::instance()
{
    static UpdateCheckController controller;
    return controller;
}

GlobalState &UpdateCheckController::global() const
{
    return m_global ? *m_global : GlobalState::instance();
}

QString UpdateCheckController::platformLabel() const
{
    const bool arm = m_buildAbi.contains(QLatin1String("arm64")) || m_buildAbi.contains(QLatin1String("aarch64"));
    return arm ? QStringLiteral("macOS (Apple Silicon)") : QStringLiteral("macOS (Intel)");
}

QCoro::Task<> UpdateCheckController::handleUpdateInfo(std::optional<panel::UpdateInfo> info, bool userInitiated)
{
    const auto &t = l10n::AppLocalizations::current();
    // A check that the user did not ask for ends silently when it brought no result.
    if (!info) {
        if (userInitiated) {
            const QString message = t.checkUpdateError();
            const QString title = t.checkUpdate();
            co_await global().showConfirmDialog(message, title);
        }
        co_return;
    }
    // The text outlives the handlers because C++ allows no co_await inside a catch block; the
    // dialog has to wait until after them.
    QString failure;
    try {
        co_await handleFound(*info);
        co_return;
    } catch (const std::exception &e) {
        failure = QString::fromUtf8(e.what());
    } catch (...) {
        failure = QStringLiteral("unknown error");
    }
    if (userInitiated) {
        const QString message = QStringLiteral("处理更新信息失败: ") + failure;
        const QString title = t.checkUpdate();
        co_await global().showConfirmDialog(message, title);
    }
}

QCoro::Task<> UpdateCheckController::handleFound(panel::UpdateInfo info)
{
    // Stored before the dialog opens, so a cancelled or dismissed update can still be shown again
    // by showPendingUpdate.
    m_pending = info;
    if (!m_updateAvailable) {
        m_updateAvailable = true;
        Q_EMIT updateAvailableChanged(true);
    }
    const QString label = platformLabel();
    std::optional<bool> answer;
    if (m_showDialog)
        answer = co_await m_showDialog(info.body, label, info.version);
    // Only an explicit true goes on; false, a dismissed dialog and an unset callable all end here.
    if (answer != std::optional<bool>(true))
        co_return;
    const auto &t = l10n::AppLocalizations::current();
    state::UserMessages *messages = global().userMessages();
    if (!info.downloadUrl || info.downloadUrl->isEmpty()) {
        if (messages)
            messages->showSnack(t.updateApiNoDownloadLink(label), snackMs);
        co_return;
    }
    bool opened = false;
    try {
        // StrictMode makes a malformed link invalid instead of letting QUrl repair it.
        const QUrl url(*info.downloadUrl, QUrl::StrictMode);
        state::UrlLauncher *launcher = state::urlLauncher();
        // Only https, and only on the manifest's or the remote configuration's host.
        if (url.isValid() && panel::isAllowedDownloadLink(url, info.linkHosts) && launcher && launcher->canLaunch(url))
            opened = launcher->launch(url, false) || true;
    } catch (...) {
        opened = false;
    }
    if (!opened && messages)
        messages->showSnack(t.unableToOpenLink(), snackMs);
}

QCoro::Task<> UpdateCheckController::showPendingUpdate()
{
    // Passing false keeps failures silent. The flag is already true by now, so its signal is not
    // emitted again.
    if (m_pending)
        co_await handleUpdateInfo(m_pending, false);
}

} // namespace tv::controller
