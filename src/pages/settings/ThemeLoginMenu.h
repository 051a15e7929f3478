#pragma once

// The login page's theme button and its menu (theme mode, pure black, the
// theme colour and the scheme variant), and the login colour dialog: the same
// settings as the theme page, one tap away before logging in.

#include "config/AppSettings.h"
#include "pages/settings/ToolsMenu.h"

#include <QWidget>

namespace tv::widgets {
class CommonDialog;
}

namespace tv::pages::settings {

class ColorChoiceButton;

// The dot the theme button carries: amber for light, indigo for dark, none for system.
std::optional<QColor> themeModeDot(config::ThemeMode mode);

class LoginThemeButton : public FrostedMenuButton
{
    Q_OBJECT
public:
    explicit LoginThemeButton(QWidget *parent = nullptr);
    LoginMenuRoute *openMenu();
    // What a choice in the menu does ("system", "light", "dark", "pureBlack",
    // "color", "schemeVariant").
    void choose(const QString &value);

private:
    void refresh();
};

// The colour dialog: the system colour and the user's colours as round
// swatches; a tap stores the colour and closes, "Cancel" closes.
class LoginThemeColorDialog : public QWidget
{
    Q_OBJECT
public:
    explicit LoginThemeColorDialog(bool wide, QWidget *parent = nullptr);
    QList<ColorChoiceButton *> swatches() const { return m_swatches; }
    int columns() const { return m_columns; }

private:
    QList<ColorChoiceButton *> m_swatches;
    int m_columns;
};

// Opens the colour dialog from `context` (wide when the window is wider than 768).
void showLoginThemeColorDialog(const QWidget *context);
// Opens the scheme variant dialog from `context`.
void chooseSchemeVariant(const QWidget *context);

} // namespace tv::pages::settings
