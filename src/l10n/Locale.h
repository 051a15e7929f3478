#pragma once

// The application's own locale value: language, optional script, optional
// country, kept exactly as given. QLocale is not used for this because it
// rewrites what it is handed (it turns "zh" into zh_CN and unknown languages
// into C), while the choice of a message table depends on the codes as the
// user or the platform wrote them.

#include <QList>
#include <QString>
#include <optional>

namespace tv::l10n {

struct Locale
{
    QString languageCode;
    // Absent and present-but-empty differ: a locale whose country is present
    // and empty loads under its bare language code.
    std::optional<QString> scriptCode;
    std::optional<QString> countryCode;

    // Language, then "_" and the script, then "_" and the country; absent or
    // empty script and country are left out ("en", "zh_CN", "zh_Hans_CN").
    QString toString() const;

    friend bool operator==(const Locale &, const Locale &) = default;
};

// A stored locale text ("en", "zh_CN", "zh_Hans_CN") as a locale. None, an
// empty text and a text of more than three "_"-separated parts give none;
// nothing else is checked.
std::optional<Locale> localeFromString(const std::optional<QString> &text);

// A platform language tag ("zh-Hans-CN", "en_US", "C") as a locale: the first
// subtag is the language, a four-letter subtag the script, a two-letter or
// three-digit subtag the country; other subtags are ignored.
Locale localeFromLanguageTag(const QString &tag);

// The platform's first preferred locale; the undetermined locale "und" when
// the platform names none.
Locale platformPreferredLocale();
// All of the platform's preferred locales, most preferred first.
QList<Locale> platformPreferredLocales();

// The seven locales the application offers, in this order: en, ja, ko, ru,
// vi, zh with country CN, zh with country TW.
const QList<Locale> &supportedLocales();

} // namespace tv::l10n
