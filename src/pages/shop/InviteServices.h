#pragma once

// What the gift-card panel and the invite pages reach beyond their widgets:
// the panel client, the clipboard, the save dialog and a wait on the clock.
// The running program uses the real ones; a test puts its own in place
// (panel client, save dialog).

#include "base/Detach.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace tv::panel {
class PanelApiClient;
}

namespace tv::pages::shop {

struct InviteServices
{

    // The panel client: a test's, else the program's, else the process-wide one.
    static panel::PanelApiClient &client();
    static void setClientForTest(panel::PanelApiClient *client);

    // Asks where to save `name` (downloads folder first): the chosen path, or
    // none when the user cancelled. The real one is the platform's dialog.
    using SaveDialog = std::function<std::optional<QString>(const QString &suggestedName, const QString &directory)>;
    static SaveDialog &saveDialog();

    // A wait on the default clock (virtual in tests).
    static QCoro::Task<> delay(qint64 ms);
};

} // namespace tv::pages::shop
