/*
 * Answers message lookups from one shared state. initializeMessages fills the registry and
 * setCurrentLocaleName chooses the name; a table answers only when both have been done and the
 * name leads to a registered entry. The two steps are separate, so a name without a table can
 * still be current. Nothing is locked, so calls must stay on one thread.
 */
#include "l10n/MessageLookup.h"

#include "l10n/LocaleNames.h"

using namespace Qt::StringLiterals;

namespace tv::l10n {

namespace {

struct LookupState
{
    std::optional<QString> currentLocaleName;
    // False while the placeholder answers every lookup with its fallback;
    // set at the first successful initializeMessages and never cleared.
    bool registryActive = false;
    // Locale name to table; entries are added, never removed or replaced.
    QHash<QString, const MessageTable *> registry;

    // The table chosen for `cachedFor`, reused until the current locale name
    // or the registry changes, so a known name is chosen once per change.
    std::optional<QString> cachedFor;
    qsizetype cachedRegistrySize = -1;
    const MessageTable *cachedTable = nullptr;
};

LookupState &state()
{
    static LookupState s;
    return s;
}

const MessageTable *tableForCurrentName()
{
    LookupState &s = state();
    if (!s.registryActive || !s.currentLocaleName)
        return nullptr;
    // The size serves as the registry's version, which holds only because entries are never
    // removed or replaced.
    if (s.cachedFor == s.currentLocaleName && s.cachedRegistrySize == s.registry.size())
        return s.cachedTable;

    // After a load of en_US only en is registered; the name is tried as en_US, then as en, which
    // is found. When no form is registered, the null result is cached too.
    const QString &name = *s.currentLocaleName;
    const QString known
        = knownLocaleName(name, [&](const QString &candidate) { return s.registry.contains(candidate); }).value_or(name);
    s.cachedFor = s.currentLocaleName;
    s.cachedRegistrySize = s.registry.size();
    s.cachedTable = s.registry.value(known, nullptr);
    return s.cachedTable;
}

} // namespace

bool initializeMessages(const QString &localeName)
{
    const std::optional<QString> available = knownLocaleName(localeName, hasMessageLoader);
    if (!available)
        return false;

    for (const auto &[name, loader] : messageLoaders()) {
        if (name == *available) {
            loader();
            break;
        }
    }

    LookupState &s = state();
    s.registryActive = true;
    if (!s.registry.contains(*available)) {
        const QString canonical = canonicalLocaleName(*available);
        if (const MessageTable *table = resolveMessageTable(canonical)) {
            s.registry.insert(*available, table);
            s.registry.insert(canonical, table);
        }
    }
    return true;
}

QString lookupMessage(const QString &fallback, const QString &key, const QVariantList &args)
{
    const MessageTable *table = tableForCurrentName();
    if (!table)
        return fallback;
    const MessageFunction *message = table->messages.find(key.isEmpty() ? fallback : key);
    // The fallback is returned as it is, without args, so callers join them in beforehand.
    if (!message)
        return fallback;
    return (*message)(args);
}

std::optional<QString> currentLocaleName()
{
    return state().currentLocaleName;
}

void setCurrentLocaleName(const QString &localeName)
{
    // The cache needs no reset, as the next lookup compares the names. No signal is sent from
    // here; load() does that.
    state().currentLocaleName = localeName;
}

const MessageTable *currentMessageTable()
{
    return tableForCurrentName();
}

QString currentMessageLocaleName()
{
    static const QHash<QString, QString> names {
        { u"zh_CN"_s, u"zh_CN"_s }, { u"zh_TW"_s, u"zh_TW"_s }, { u"zh"_s, u"zh_CN"_s }, { u"en"_s, u"en"_s },
        { u"ja"_s, u"ja"_s },       { u"ko"_s, u"ko"_s },       { u"ru"_s, u"ru"_s },    { u"vi"_s, u"vi"_s },
    };
    const QString current = state().currentLocaleName.value_or(u"en"_s);
    if (const auto it = names.constFind(current); it != names.cend())
        return it.value();
    // zh_HK is not listed, so its language part zh gives zh_CN; fr_FR gives fr, which is not
    // listed either, and ends as en.
    const QString language = current.section(u'_', 0, 0);
    return names.value(language, u"en"_s);
}

} // namespace tv::l10n
