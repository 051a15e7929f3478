#pragma once

// One language's message table and the registration of the tables.
//
// A table is reachable when its name stands in the registration list of
// MessageTable.cpp (in the order en, ja, ko, ru, vi, zh_CN, zh_TW) with the
// function that builds it at first use. Tables live until the process ends;
// everything here runs on the GUI thread.

#include <QHash>
#include <QList>
#include <QString>
#include <QVariantList>
#include <functional>
#include <optional>
#include <utility>

namespace tv::l10n {

// A message: the arguments, in the order the key declares them, to the text.
// An argument enters a text by its ordinary text form (QVariant::toString: a
// whole number in decimal digits, a text unchanged).
using MessageFunction = std::function<QString(const QVariantList &args)>;

// A fixed text as a message without arguments: static UTF-8, decoded when
// shown (a table is built whole at start, where each allocation counts).
MessageFunction simpleMessage(const char *utf8);

// The text form in which an argument enters a message.
inline QString messageArgText(const QString &value)
{
    return value;
}
inline QString messageArgText(qint64 value)
{
    return QString::number(value);
}

// Key to message, keeping the order in which the keys were inserted.
class MessageMap
{
public:
    void reserve(qsizetype size);
    // A key is inserted once; a second insert of it is a fault of the table's
    // builder and keeps the first message.
    void insert(const QString &key, MessageFunction message);
    const MessageFunction *find(const QString &key) const;
    bool contains(const QString &key) const { return m_messages.contains(key); }
    qsizetype size() const { return m_keys.size(); }
    // The keys in insertion order.
    const QList<QString> &keys() const { return m_keys; }

private:
    QList<QString> m_keys;
    QHash<QString, MessageFunction> m_messages;
};

// One row of a built-in table: a fixed text, or the function that joins the
// arguments. Tables are arrays of these rows (data, not code, so the compiler
// stays fast on 928 rows).
struct MessageEntry
{
    const char *key;
    const char *text; // UTF-8, static (decoded when shown); null for a message with arguments
    QString (*format)(const QVariantList &args);
};

// The map of a table's rows, in their order.
MessageMap buildMessageMap(const MessageEntry *entries, qsizetype count);

struct MessageTable
{
    QString localeName;
    MessageMap messages;
};

// A language's loader. Tables are built at first use by findMessageTable, so
// every loader completes at once and does nothing.
using MessageLoader = std::function<void()>;

// Table name to loader, in table order.
const QList<std::pair<QString, MessageLoader>> &messageLoaders();
// True when messageLoaders holds exactly `name`.
bool hasMessageLoader(const QString &name);

// The table whose name equals `localeName` exactly, built at this first use
// when needed; nullptr when no table has that name.
const MessageTable *findMessageTable(const QString &localeName);

// True when findMessageTable gives a table for exactly `localeName`; any
// failure while finding or building it counts as false.
bool hasMessageTable(const QString &localeName);

// The table of the known name of `localeName` (itself, its canonical form or
// its language part, the first that has a table); nullptr when none has.
const MessageTable *resolveMessageTable(const QString &localeName);

} // namespace tv::l10n
