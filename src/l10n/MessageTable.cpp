/*
 * Builds the message maps and finds the table for a locale name. Plain texts and formatted
 * messages both become functions, so a lookup calls either kind the same way. The loader list and
 * the table searches all read registrations(), so a name has a loader exactly when it has an entry
 * there.
 */
#include "l10n/MessageTable.h"

#include "l10n/LocaleNames.h"
#include "l10n/MessagesEn.h"
#include "l10n/MessagesJa.h"
#include "l10n/MessagesKo.h"
#include "l10n/MessagesRu.h"
#include "l10n/MessagesVi.h"
#include "l10n/MessagesZhCN.h"
#include "l10n/MessagesZhTW.h"

#include <QtDebug>

using namespace Qt::StringLiterals;

namespace tv::l10n {

MessageFunction simpleMessage(const char *utf8)
{
    // Only the pointer is captured, so the text must outlive the function, as a string literal
    // does; it is decoded on each call.
    return [utf8](const QVariantList &) { return QString::fromUtf8(utf8); };
}

MessageMap buildMessageMap(const MessageEntry *entries, qsizetype count)
{
    MessageMap m;
    m.reserve(count);
    for (qsizetype i = 0; i < count; ++i) {
        const MessageEntry &e = entries[i];
        const QString key = QString::fromLatin1(e.key);
        // An entry with a format function uses it, and its text is then ignored.
        if (e.format)
            m.insert(key, e.format);
        else
            m.insert(key, simpleMessage(e.text));
    }
    return m;
}

void MessageMap::reserve(qsizetype size)
{
    m_keys.reserve(size);
    m_messages.reserve(size);
}

void MessageMap::insert(const QString &key, MessageFunction message)
{
    // Checked before either container changes, so both hold the same keys.
    if (m_messages.contains(key)) {
        qWarning("l10n: message key %s inserted twice; the first message is kept", qUtf8Printable(key));
        return;
    }
    m_keys.append(key);
    m_messages.insert(key, std::move(message));
}

const MessageFunction *MessageMap::find(const QString &key) const
{
    const auto it = m_messages.constFind(key);
    return it == m_messages.cend() ? nullptr : &it.value();
}

namespace {

struct Registration
{
    QString name;
    // Kept as a function, so listing the names or loaders calls no table function.
    const MessageTable &(*table)();
};

// The languages whose tables are built in, in table order. A language joins
// by one line here, at its place in the order en, ja, ko, ru, vi, zh_CN,
// zh_TW; a table that lacks a key leaves the getter's English text showing.
const QList<Registration> &registrations()
{
    static const QList<Registration> list {
        { u"en"_s, &messageTableEn },
        { u"ja"_s, &messageTableJa },
        { u"ko"_s, &messageTableKo },
        { u"ru"_s, &messageTableRu },
        { u"vi"_s, &messageTableVi },
        { u"zh_CN"_s, &messageTableZhCn },
        { u"zh_TW"_s, &messageTableZhTw },
    };
    return list;
}

} // namespace

const QList<std::pair<QString, MessageLoader>> &messageLoaders()
{
    static const QList<std::pair<QString, MessageLoader>> loaders = [] {
        QList<std::pair<QString, MessageLoader>> out;
        for (const Registration &r : registrations())
            out.append({ r.name, [] {} });
        return out;
    }();
    return loaders;
}

bool hasMessageLoader(const QString &name)
{
    const auto &loaders = messageLoaders();
    return std::any_of(loaders.begin(), loaders.end(), [&](const auto &entry) { return entry.first == name; });
}

const MessageTable *findMessageTable(const QString &localeName)
{
    for (const Registration &r : registrations()) {
        // load() compares these addresses and the registry keeps them, so each table function must
        // return one lasting object.
        if (r.name == localeName)
            return &r.table();
    }
    return nullptr;
}

bool hasMessageTable(const QString &localeName)
{
    // The search calls the table function; if that throws, the name counts as having no table and
    // knownLocaleName goes on to the next form.
    try {
        return findMessageTable(localeName) != nullptr;
    } catch (...) {
        return false;
    }
}

const MessageTable *resolveMessageTable(const QString &localeName)
{
    const std::optional<QString> known = knownLocaleName(localeName, hasMessageTable);
    return known ? findMessageTable(*known) : nullptr;
}

} // namespace tv::l10n
