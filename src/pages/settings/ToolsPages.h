#pragma once

// The settings pages for the shell: the builders of the pages the tools page
// and the My page open, and the two menus of the login page. Each builder
// has the state::PageBuilder form (a plain function of the parent).

#include <QWidget>

namespace tv::pages::settings {

QWidget *buildToolsPage(QWidget *parent);
QWidget *buildApplicationSettingsPage(QWidget *parent);
QWidget *buildThemePage(QWidget *parent);
QWidget *buildDeveloperPage(QWidget *parent);
QWidget *buildAboutPage(QWidget *parent);

// The login page's language button and theme button (its top bar).
QWidget *buildLoginLanguageMenu(QWidget *parent);
QWidget *buildThemeModeMenu(QWidget *parent);

} // namespace tv::pages::settings
