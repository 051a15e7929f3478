/*
 * Parses locale texts into language, script and country, writes them back, and supplies the
 * platform's and the application's locale lists. Stored texts are read by position, platform tags
 * by the shape of each subtag. Neither parser changes letter case or checks a code against a list,
 * so matching is left to the callers.
 */
#include "l10n/Locale.h"

#include <QLocale>
#include <algorithm>

using namespace Qt::StringLiterals;

namespace tv::l10n {

QString Locale::toString() const
{
    QString out = languageCode;
    if (scriptCode && !scriptCode->isEmpty())
        out += u'_' + *scriptCode;
    if (countryCode && !countryCode->isEmpty())
        out += u'_' + *countryCode;
    return out;
}

std::optional<Locale> localeFromString(const std::optional<QString> &text)
{
    // An empty stored text means the same as none: follow the platform.
    if (!text || text->isEmpty())
        return std::nullopt;
    // Empty parts are kept, so en_ gives a present but empty country, which loads as plain en.
    const QStringList parts = text->split(u'_');
    switch (parts.size()) {
    case 1:
        return Locale { parts.at(0), std::nullopt, std::nullopt };
    // The second part is taken as the country whatever its shape: zh_Hant gives country Hant.
    case 2:
        return Locale { parts.at(0), std::nullopt, parts.at(1) };
    case 3:
        return Locale { parts.at(0), parts.at(1), parts.at(2) };
    default:
        return std::nullopt;
    }
}

namespace {

bool isAsciiLetters(QStringView s)
{
    // True for an empty text, so callers check the length first.
    return std::all_of(s.begin(), s.end(), [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); });
}

bool isAsciiDigits(QStringView s)
{
    return std::all_of(s.begin(), s.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

} // namespace

Locale localeFromLanguageTag(const QString &tag)
{
    // POSIX names may carry an encoding or modifier ("de_DE.UTF-8@euro").
    // Plain scans: this runs at every start, before the first frame, where
    // compiling two patterns cost about a millisecond.
    QString name = tag;
    const auto cut = std::find_if(name.cbegin(), name.cend(), [](QChar c) { return c == u'.' || c == u'@'; });
    name.truncate(cut - name.cbegin());
    name.replace(u'_', u'-');

    const QStringList subtags = name.split(u'-');
    Locale locale { subtags.value(0), std::nullopt, std::nullopt };
    for (qsizetype i = 1; i < subtags.size(); ++i) {
        const QString &part = subtags.at(i);
        // A script counts only before the country. In zh-yue-Hant-HK, yue fits neither shape and
        // is skipped, Hant becomes the script and HK the country; es-419 takes 419 as its country.
        if (!locale.scriptCode && !locale.countryCode && part.size() == 4 && isAsciiLetters(part))
            locale.scriptCode = part;
        else if (!locale.countryCode && ((part.size() == 2 && isAsciiLetters(part)) || (part.size() == 3 && isAsciiDigits(part))))
            locale.countryCode = part;
    }
    return locale;
}

QList<Locale> platformPreferredLocales()
{
    QList<Locale> out;
    for (const QString &tag : QLocale::system().uiLanguages()) {
        if (!tag.isEmpty())
            out.append(localeFromLanguageTag(tag));
    }
    return out;
}

Locale platformPreferredLocale()
{
    const QList<Locale> preferred = platformPreferredLocales();
    if (preferred.isEmpty())
        return Locale { u"und"_s, std::nullopt, std::nullopt };
    return preferred.first();
}

const QList<Locale> &supportedLocales()
{
    // The order matters: resolve() falls back to the first entry of a language, so zh_HK gives
    // zh_CN, and to the very first entry, en, when nothing matches.
    static const QList<Locale> locales {
        { u"en"_s, std::nullopt, std::nullopt }, { u"ja"_s, std::nullopt, std::nullopt }, { u"ko"_s, std::nullopt, std::nullopt },
        { u"ru"_s, std::nullopt, std::nullopt }, { u"vi"_s, std::nullopt, std::nullopt }, { u"zh"_s, std::nullopt, u"CN"_s },
        { u"zh"_s, std::nullopt, u"TW"_s },
    };
    return locales;
}

} // namespace tv::l10n
