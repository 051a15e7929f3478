/*
 * Brings locale names into one form and finds the closest name that a caller's test accepts. Only
 * a separator at index 2 or 3 splits a name, so the rules go by position rather than by a list of
 * languages. Callers pass different tests, and the same order of forms applies to them all.
 */
#include "l10n/LocaleNames.h"

using namespace Qt::StringLiterals;

namespace tv::l10n {

namespace {

bool isSeparator(QChar c)
{
    return c == u'-' || c == u'_';
}

// Index of the separator after a two- or three-letter language, -1 for none.
qsizetype separatorIndex(const QString &name)
{
    if (name.size() >= 3 && isSeparator(name.at(2)))
        return 2;
    if (name.size() >= 4 && isSeparator(name.at(3)))
        return 3;
    return -1;
}

} // namespace

QString canonicalLocaleName(const QString &name)
{
    if (name == u"C")
        return u"en_ISO"_s;
    if (name.size() < 5)
        return name;
    const qsizetype sep = separatorIndex(name);
    if (sep < 0)
        return name;
    const QString language = name.left(sep);
    QString region = name.mid(sep + 1);
    // Only the region changes case: ZH-cn gives ZH_CN, and es-419 gives es_419.
    if (region.size() <= 3)
        region = region.toUpper();
    return language + u'_' + region;
}

QString localeLanguagePart(const QString &name)
{
    if (name.size() < 2)
        return name;
    const qsizetype sep = separatorIndex(name);
    if (sep >= 0)
        return name.left(sep).toLower();
    return name.size() < 4 ? name.toLower() : name;
}

std::optional<QString> knownLocaleName(const QString &name, const std::function<bool(const QString &)> &test)
{
    // From strict to loose: en-us is tried as en-us, en_US and en, so an exact name wins over its
    // language.
    if (test(name))
        return name;
    const QString canonical = canonicalLocaleName(name);
    if (test(canonical))
        return canonical;
    const QString language = localeLanguagePart(name);
    if (test(language))
        return language;
    return std::nullopt;
}

} // namespace tv::l10n
