#pragma once

// What the settings pages share below their widgets: the provider container
// they read and replace settings in (the seam's), the
// messages in the current language, and the pages of other folders that the
// tools page opens (ToolsLinks), which the shell fills at start-up.
//
// The settings pages keep no copy of a setting: every row reads its value
// from the container when it is built and replaces the whole record through
// the container when the user changes it.

#include "base/Detach.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "state/Provider.h"
#include "state/StateRecords.h"

#include <QCoroTask>
#include <functional>

class QScrollArea;
class QWidget;

namespace tv::controller {
class GlobalState;
}
namespace tv::widgets {
class CommonScaffold;
}

namespace tv::pages::settings {

// The container of the application's seam (controller::AppServices).
// Reading it before the seam has one is a programming error (it fails
// loudly).
state::ProviderContainer &settingsContainer();

// Where confirm dialogs and toasts of the settings pages go.
controller::GlobalState &settingsGlobal();

// Pages that live in other folders and that the tools page opens. A builder
// left empty keeps its row, opening a page that shows only the row's title.
struct ToolsLinks
{
    state::PageBuilder basicConfig; // the basic configuration page
    state::PageBuilder advancedConfig; // the advanced configuration page
};
ToolsLinks &toolsLinks();

// Fills `page` with the common scaffold titled `title` (read again after each
// language change) around `body` in a vertical scroll area.
widgets::CommonScaffold *settingsFrame(QWidget *page, std::function<QString()> title, QWidget *body,
                                       QScrollArea **scroll = nullptr);

// A page that shows only its title (a page of another folder not built in).
QWidget *titleOnlySettingsPage(std::function<QString()> title);

} // namespace tv::pages::settings
