#pragma once

// The six navigation entries of the shell and the pages behind them.
//
// Every page is made through a plain function (state::PageBuilder). The
// shell keeps one builder per page in ShellPages; until an area library
// registers its page, the slot holds a page that shows only its title.

#include "state/Provider.h"
#include "state/StateRecords.h"

#include <QString>

class QWidget;

namespace tv::app {

// The views the shell hosts: the navigation pages and the account routes.
struct ShellPages
{
    state::PageBuilder dashboard;
    state::PageBuilder resources;
    state::PageBuilder logs;
    state::PageBuilder plans;
    state::PageBuilder more;
    state::PageBuilder account; // the "My" page
    state::PageBuilder login; // routes "/" and "/login"
    state::PageBuilder register_;
    state::PageBuilder resetPassword;
    state::PageBuilder changePassword;
};

// The process-wide set; starts with the title-only pages.
ShellPages &shellPages();
// Puts the area libraries' builders in place (PageRegistry.cpp).
void registerAreaPages(ShellPages &pages);

// A page that shows only `title` (a slot whose page is not built yet).
QWidget *createTitleOnlyPage(const QString &title, QWidget *parent);

// The six entries in their fixed order, with the pages of shellPages().
QList<state::NavigationItem> buildNavigationItems(bool openLogs = false, bool hasMoreContent = false);

// The title of an entry: the message of the label's name, except "My
// Profile" (profileDesc) for the profile entry. Looked up in the current
// language with the key itself as fallback.
QString navigationTitle(const state::NavigationItem &item);

// The panel's remote configuration has "More" content: a non-empty More text,
// or a carousel entry with a non-empty image. None counts as none.
bool hasMoreContent();

// The override that gives navigationItemsStateProvider its entries.
state::Override navigationItemsOverride();

} // namespace tv::app
