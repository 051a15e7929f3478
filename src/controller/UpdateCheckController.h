#pragma once

// The application's side of the update check: the pending update and the
// update-available flag behind the dashboard's badge, and what happens with a
// found update (the dialog, then the download link in the browser). The
// dialog itself is a view; it comes in as a callable. Lives on the event loop,
// one per process, for the life of the process.

#include "panel/UpdateCheck.h"

#include <QCoroTask>
#include <QObject>
#include <functional>
#include <optional>

namespace tv::controller {

class GlobalState;

class UpdateCheckController : public QObject
{
    Q_OBJECT
public:
    // (release notes, platform label, version) -> true "Go to download",
    // false "Cancel", none dismissed.
    using ShowUpdateDialog = std::function<QCoro::Task<std::optional<bool>>(QString, QString, QString)>;

    explicit UpdateCheckController(QObject *parent = nullptr);

    static UpdateCheckController &instance();

    void setShowUpdateDialog(ShowUpdateDialog dialog) { m_showDialog = std::move(dialog); }
    // Where messages and confirm dialogs go; GlobalState::instance() when none.
    void setGlobalState(GlobalState *global) { m_global = global; }
    // The processor the running program is built for (QSysInfo's build ABI);
    // tests replace it.
    void setBuildAbi(QString abi) { m_buildAbi = std::move(abi); }

    bool updateAvailable() const { return m_updateAvailable; }
    const std::optional<panel::UpdateInfo> &pendingUpdate() const { return m_pending; }

    // "macOS (Apple Silicon)" for an arm64/aarch64 build, else "macOS (Intel)".
    QString platformLabel() const;

    QCoro::Task<> handleUpdateInfo(std::optional<panel::UpdateInfo> info, bool userInitiated = false);
    // The pending update shown again; nothing without one.
    QCoro::Task<> showPendingUpdate();

Q_SIGNALS:
    // Once, when the flag turns true; it never turns back while the program runs.
    void updateAvailableChanged(bool available);

private:
    GlobalState &global() const;
    QCoro::Task<> handleFound(panel::UpdateInfo info);

    ShowUpdateDialog m_showDialog;
    GlobalState *m_global = nullptr;
    QString m_buildAbi;
    bool m_updateAvailable = false;
    std::optional<panel::UpdateInfo> m_pending;
};

} // namespace tv::controller
