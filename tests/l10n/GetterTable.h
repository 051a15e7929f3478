#pragma once

// Every getter of AppLocalizations by its key, callable with its arguments as
// a list, so tests can walk the whole catalogue.

#include "l10n/AppLocalizations.h"

#include <QHash>
#include <QString>
#include <QVariantList>
#include <functional>
#include <type_traits>

namespace tv::l10n::test {

using Getter = std::function<QString(const QVariantList &args)>;

struct GetterEntry
{
    const char *key;
    QString (*call)(const QVariantList &args);
};

// Plain function pointers in a data table: one function per getter, not one
// giant function, so the compiler stays fast.
inline const GetterEntry kGetters[] = {
#define TV_MESSAGE(key, text) {#key, [](const QVariantList &) { return AppLocalizations::instance().key(); }},
#define TV_MESSAGE_NAMED(id, key, text) {key, [](const QVariantList &) { return AppLocalizations::instance().id(); }},
#define TV_MESSAGE_1(key, T0, a0, join)                                                                                          \
    {#key, [](const QVariantList &a) { return AppLocalizations::instance().key(a.value(0).value<std::remove_cvref_t<T0>>()); }},
#define TV_MESSAGE_2(key, T0, a0, T1, a1, join)                                                                                  \
    {#key, [](const QVariantList &a) {                                                                                           \
         return AppLocalizations::instance().key(a.value(0).value<std::remove_cvref_t<T0>>(),                                    \
                                                 a.value(1).value<std::remove_cvref_t<T1>>());                                   \
     }},
#include "l10n/MessageKeys.def"
#undef TV_MESSAGE
#undef TV_MESSAGE_NAMED
#undef TV_MESSAGE_1
#undef TV_MESSAGE_2
};

inline QHash<QString, Getter> gettersByKey()
{
    QHash<QString, Getter> out;
    for (const GetterEntry &g : kGetters)
        out.insert(QString::fromLatin1(g.key), g.call);
    return out;
}

} // namespace tv::l10n::test
