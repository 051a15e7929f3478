/*
 * Turns a locale into the language the interface shows. A load puts the locale's name into
 * canonical form, registers its table with the message lookup, makes the name current and then
 * signals, so slots already read the new texts. The getters keep nothing: each call passes its key
 * and English text to lookupMessage. Start-up loads the stored or platform locale as it is, while
 * later settings changes first go through resolve, which picks a supported locale.
 */
#include "l10n/AppLocalizations.h"

#include "l10n/EnglishTexts.h"
#include "l10n/LocaleNames.h"
#include "l10n/MessageLookup.h"

#include <QtDebug>

using namespace Qt::StringLiterals;

namespace tv::l10n {

AppLocalizations &AppLocalizations::instance()
{
    static AppLocalizations *object = new AppLocalizations; // lives until exit, never destroyed
    return *object;
}

AppLocalizations &AppLocalizations::load(const Locale &locale)
{
    // With an empty country the script is dropped too: zh, Hans and an empty country load as zh,
    // where toString() would give zh_Hans.
    const QString name = locale.countryCode && locale.countryCode->isEmpty() ? locale.languageCode : locale.toString();
    // C becomes en_ISO here, and the language part of that, en, finds the English table; C itself
    // would lead to none.
    const QString localeName = canonicalLocaleName(name);

    const std::optional<QString> previousName = currentLocaleName();
    const MessageTable *previousTable = currentMessageTable();

    // Whether a table serves the name does not matter here: without one the
    // English texts show until a load of a name with a table.
    initializeMessages(localeName);
    setCurrentLocaleName(localeName);

    AppLocalizations &self = instance();
    // Set before the signal, so a slot that calls current() gets no warning.
    self.m_loaded = true;
    // The first load always signals, as there is no previous name to equal; loading en twice
    // signals once.
    if (previousName != localeName || previousTable != currentMessageTable())
        Q_EMIT self.localeChanged();
    return self;
}

AppLocalizations &AppLocalizations::current()
{
    AppLocalizations &self = instance();
    if (!self.m_loaded)
        qWarning("l10n: AppLocalizations::current() read before the first load; English texts show");
    return self;
}

// #key makes the getter's name its lookup key, so renaming a getter in the list also changes the
// key the tables must hold.
#define TV_MESSAGE(key, text)                                                                                                    \
    QString AppLocalizations::key() const                                                                                        \
    {                                                                                                                            \
        return lookupMessage(QStringLiteral(text), QStringLiteral(#key));                                                        \
    }
#define TV_MESSAGE_NAMED(id, key, text)                                                                                          \
    QString AppLocalizations::id() const                                                                                         \
    {                                                                                                                            \
        return lookupMessage(QStringLiteral(text), QStringLiteral(key));                                                         \
    }
// The English join is made on every call, also when a table answers, because lookupMessage puts no
// arguments into its fallback. The table's function gets the raw values instead and forms its own
// text.
#define TV_MESSAGE_1(key, T0, a0, join)                                                                                          \
    QString AppLocalizations::key(T0 a0) const                                                                                   \
    {                                                                                                                            \
        return lookupMessage(english::key(messageArgText(a0)), QStringLiteral(#key), QVariantList { QVariant(a0) });             \
    }
#define TV_MESSAGE_2(key, T0, a0, T1, a1, join)                                                                                  \
    QString AppLocalizations::key(T0 a0, T1 a1) const                                                                            \
    {                                                                                                                            \
        return lookupMessage(english::key(messageArgText(a0), messageArgText(a1)), QStringLiteral(#key),                         \
                             QVariantList { QVariant(a0), QVariant(a1) });                                                       \
    }
#include "l10n/MessageKeys.def"
#undef TV_MESSAGE
#undef TV_MESSAGE_NAMED
#undef TV_MESSAGE_1
#undef TV_MESSAGE_2

Locale startupLocale(const std::optional<QString> &storedLocale, const Locale &platformLocale)
{
    return localeFromString(storedLocale).value_or(platformLocale);
}

AppLocalizations &loadStartupLocale(const std::optional<QString> &storedLocale)
{
    return AppLocalizations::load(startupLocale(storedLocale, platformPreferredLocale()));
}

bool AppLocalizationsDelegate::supportsLocale(const Locale &locale)
{
    const QList<Locale> &supported = supportedLocales();
    return std::any_of(supported.begin(), supported.end(),
                       [&](const Locale &entry) { return entry.languageCode == locale.languageCode; });
}

AppLocalizations &AppLocalizationsDelegate::load(const Locale &locale)
{
    return AppLocalizations::load(locale);
}

Locale AppLocalizationsDelegate::resolve(const std::optional<Locale> &appLocale, const QList<Locale> &preferred)
{
    // A stored locale replaces the platform's list: stored fr gives en even when the platform
    // prefers ja.
    const QList<Locale> candidates = appLocale ? QList<Locale> { *appLocale } : preferred;
    const QList<Locale> &supported = supportedLocales();
    for (const Locale &candidate : candidates) {
        const Locale *sameLanguage = nullptr;
        for (const Locale &entry : supported) {
            if (entry.languageCode != candidate.languageCode)
                continue;
            // An absent and an empty country count as equal, and the script is not compared:
            // zh_Hant_TW gives zh_TW.
            if (entry.countryCode.value_or(QString()) == candidate.countryCode.value_or(QString()))
                return entry;
            if (!sameLanguage)
                sameLanguage = &entry;
        }
        // A language match ends the search before the next candidate: zh_HK followed by ja gives
        // zh_CN, the first zh entry.
        if (sameLanguage)
            return *sameLanguage;
    }
    return supported.first();
}

AppLocalizations &AppLocalizationsDelegate::applyLocaleSetting(const std::optional<QString> &storedLocale)
{
    return load(resolve(localeFromString(storedLocale), platformPreferredLocales()));
}

} // namespace tv::l10n
