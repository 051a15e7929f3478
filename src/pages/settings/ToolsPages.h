#pragma once

// The settings pages for the shell: the builders of the pages the tools page
// and the My page open, and the two menus of the login page. Each builder
// has the state::PageBuilder form (a plain function of the parent).

#include <QWidget>
#include <functional>

namespace tv::pages::settings {

QWidget *buildToolsPage(QWidget *parent);
QWidget *buildApplicationSettingsPage(QWidget *parent);
QWidget *buildThemePage(QWidget *parent);
// Computes the theme page's colour-box schemes (the colours of the theme
// settings, at the kit's brightness and variant) on a worker thread, so that
// the page's first open finds them ready; the shell calls it once the window
// has painted. `done` runs on the GUI thread when they are cached.
void prefetchThemeSchemes(std::function<void()> done = {});
QWidget *buildDeveloperPage(QWidget *parent);
QWidget *buildAboutPage(QWidget *parent);

// The login page's language button and theme button (its top bar).
QWidget *buildLoginLanguageMenu(QWidget *parent);
QWidget *buildThemeModeMenu(QWidget *parent);

} // namespace tv::pages::settings
