#pragma once

// The profiles area's pages for the shell and the other areas: the added
// rules page, the overwrite scripts page and the landing proxy page (each a
// plain QWidget *(QWidget *parent) builder, framed for the way the kit shows
// a page built at that moment: a full page with a back button in the narrow
// layout, a side sheet otherwise), and the area's installation at start-up.

#include <QWidget>

namespace tv::controller {
struct AppServices;
}

namespace tv::pages::profiles {

// The global rules the configuration generation adds to the running profile.
QWidget *buildAddedRulesPage(QWidget *parent);
// The overwrite scripts with their apply and cancel flows.
QWidget *buildOverwriteScriptsPage(QWidget *parent);
// The landing proxies and the active one.
QWidget *buildLandingProxyPage(QWidget *parent);

// Opens one of the pages from `context` the way the dashboard's shortcut cards
// and the advanced settings do: a side sheet 400 wide on wide windows, a page
// in the mobile view.
void openAddedRulesPage(const QWidget *context);
void openOverwriteScriptsPage(const QWidget *context);
void openLandingProxyPage(const QWidget *context);

} // namespace tv::pages::profiles
