#pragma once

// The texts of the interface: one getter per message key, named after the
// key (a key that is a C++ keyword takes a trailing underscore: `delete_`).
// A getter answers with the current language's text and falls back to its
// own English text, so it never returns an empty result for a missing table.
//
// The object holds no state of its own; the texts follow the current locale
// name of the message lookup. One process-wide instance lives until exit on
// the GUI thread. Widgets read their texts through AppLocalizations::current()
// and connect to localeChanged() to read them again after another load.

#include "l10n/Locale.h"

#include <QObject>
#include <QString>
#include <optional>

namespace tv::l10n {

class AppLocalizations : public QObject
{
    Q_OBJECT

public:
    // The process-wide instance, also before the first load (for connecting).
    static AppLocalizations &instance();

    // Makes `locale` the current language. The name is the locale's bare
    // language code when its country is present but empty, else its text
    // form, in canonical form; that name becomes the current locale name
    // whether or not a table serves it (none: the English texts show).
    // Completes at once; emits localeChanged when the texts may differ.
    static AppLocalizations &load(const Locale &locale);

    // The instance of the most recent load. Reading it before any load is a
    // programming error: it is logged, and the English texts show.
    static AppLocalizations &current();

#define TV_MESSAGE(key, text) QString key() const;
#define TV_MESSAGE_NAMED(id, key, text) QString id() const;
#define TV_MESSAGE_1(key, T0, a0, join) QString key(T0 a0) const;
#define TV_MESSAGE_2(key, T0, a0, T1, a1, join) QString key(T0 a0, T1 a1) const;
#include "l10n/MessageKeys.def"
#undef TV_MESSAGE
#undef TV_MESSAGE_NAMED
#undef TV_MESSAGE_1
#undef TV_MESSAGE_2

Q_SIGNALS:
    // The current locale name or the table that answers changed: re-read the
    // texts.
    void localeChanged();

private:
    AppLocalizations() = default;
    bool m_loaded = false;
};

// The locale to start with: the stored AppSettingProps.locale text parsed by
// localeFromString, else `platformLocale`.
Locale startupLocale(const std::optional<QString> &storedLocale, const Locale &platformLocale);

// The start-up load, run before the window is prepared: loads startupLocale
// of the stored text and the platform's first preferred locale.
AppLocalizations &loadStartupLocale(const std::optional<QString> &storedLocale);

// How the application's language follows the settings after start-up: the
// stored locale (or, without one, the platform's preferred locales) is
// resolved to one of supportedLocales, which is then loaded.
class AppLocalizationsDelegate
{
public:
    // True when the locale's language code is that of one of
    // supportedLocales; script and country are not compared.
    static bool supportsLocale(const Locale &locale);

    static AppLocalizations &load(const Locale &locale);

    // The entry of supportedLocales for the application locale `appLocale`
    // (none: follow `preferred`, most preferred first): the first candidate
    // with an entry of the same language and country gives that entry, else
    // the first entry of its language; no match at all gives en.
    static Locale resolve(const std::optional<Locale> &appLocale, const QList<Locale> &preferred);

    // Loads the resolved locale for the stored AppSettingProps.locale text.
    // Call it when the root window is first built and whenever the stored
    // locale changes; a load that changes nothing emits nothing.
    static AppLocalizations &applyLocaleSetting(const std::optional<QString> &storedLocale);
};

} // namespace tv::l10n
