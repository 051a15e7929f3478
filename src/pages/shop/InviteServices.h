#pragma once

// What the gift-card panel and the invite pages reach beyond their widgets:
// the panel client, the snack bars, the clipboard, the save dialog and a wait
// on the clock. The running program uses the real ones; a test puts its own
// in place (panel client, message sink, save dialog).

#include "l10n/AppLocalizations.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace tv::panel {
class PanelApiClient;
}
namespace tv::state {
class UserMessages;
}

namespace tv::pages::shop {

struct InviteServices
{
    // The messages in the current language.
    static const l10n::AppLocalizations &msg() { return l10n::AppLocalizations::current(); }

    // The panel client: a test's, else the program's, else the process-wide one.
    static panel::PanelApiClient &client();
    static void setClientForTest(panel::PanelApiClient *client);

    // A snack bar from `context`; a test's sink records it instead.
    static void snack(const QWidget *context, const QString &text, qint64 durationMs = 4000);
    static void setMessageSinkForTest(state::UserMessages *sink);

    // Asks where to save `name` (downloads folder first): the chosen path, or
    // none when the user cancelled. The real one is the platform's dialog.
    using SaveDialog = std::function<std::optional<QString>(const QString &suggestedName, const QString &directory)>;
    static SaveDialog &saveDialog();

    // A wait on the default clock (virtual in tests).
    static QCoro::Task<> delay(qint64 ms);
};

// Starts a task that nobody waits for; it runs to its end.
inline void detachTask(QCoro::Task<> task)
{
    Q_UNUSED(task);
}

} // namespace tv::pages::shop
