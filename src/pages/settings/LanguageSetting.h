#pragma once

// The interface language: the stored text of AppSettingProps.locale (none:
// follow the system), the language row of the tools page and the language
// button of the login page. Both write the same field; the shell loads the
// language's messages when it changes, and every open view follows
// (widgets/Retranslate.h).

#include "l10n/Locale.h"
#include "pages/settings/ToolsMenu.h"

#include <QWidget>
#include <optional>

namespace tv::widgets {
class ListItem;
}

namespace tv::pages::settings {

// The stored form of a locale: language, script and country, each present
// part joined by "_" ("en", "zh_CN", "zh_Hans_CN").
QString localeText(const l10n::Locale &locale);

// The name shown for a stored text: the message keyed by the text itself
// (the text when there is none); "Default" for none.
QString languageName(const std::optional<QString> &stored);

// Stores `locale` (none: follow the system) as a copy of the settings with
// only `locale` replaced.
void storeLocale(const std::optional<QString> &locale);

// The options of the language dialog: "" stands for "Default", then the
// seven supported locales' texts.
QVariantList languageOptions();
// The option the dialog marks for a stored text: its supported locale's
// text, else "" ("Default").
QString markedLanguageOption(const std::optional<QString> &stored);

// The tools page's "Language" row: rebuilt when the stored locale changes.
// Closing its dialog without a choice leaves the language as it is.
class LanguageItem : public QWidget
{
    Q_OBJECT
public:
    explicit LanguageItem(QWidget *parent = nullptr);
    widgets::ListItem *row() const { return m_row; }

private:
    void rebuild();
    widgets::ListItem *m_row = nullptr;
};

// The login page's language button: the language icon and, when a locale is
// stored, its name; a menu of "Default" and the seven languages.
class LoginLanguageButton : public FrostedMenuButton
{
    Q_OBJECT
public:
    explicit LoginLanguageButton(QWidget *parent = nullptr);
    // Opens the menu (a press does the same).
    LoginMenuRoute *openMenu();

private:
    void refresh();
};

} // namespace tv::pages::settings
