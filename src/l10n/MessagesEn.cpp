#include "l10n/MessagesEn.h"

#include "l10n/EnglishTexts.h"

using namespace Qt::StringLiterals;

namespace tv::l10n {

namespace {

// The catalogue as plain data: a fixed text, or the function that joins the
// arguments. A table of data rather than one long function keeps the compiler
// fast on a catalogue of this size.
struct Entry
{
    const char *key;
    const char *text; // UTF-8; null for a message with arguments
    QString (*format)(const QVariantList &args);
};

const Entry kEntries[] = {
#define TV_MESSAGE(key, text) {#key, text, nullptr},
#define TV_MESSAGE_NAMED(id, key, text) {key, text, nullptr},
#define TV_MESSAGE_1(key, T0, a0, join)                                                                                          \
    {#key, nullptr, [](const QVariantList &args) { return english::key(args.value(0).toString()); }},
#define TV_MESSAGE_2(key, T0, a0, T1, a1, join)                                                                                  \
    {#key, nullptr, [](const QVariantList &args) { return english::key(args.value(0).toString(), args.value(1).toString()); }},
#include "l10n/MessageKeys.def"
#undef TV_MESSAGE
#undef TV_MESSAGE_NAMED
#undef TV_MESSAGE_1
#undef TV_MESSAGE_2
};

} // namespace

MessageMap messagesEn()
{
    MessageMap m;
    m.reserve(messageKeyCount);
    for (const Entry &e : kEntries) {
        const QString key = QString::fromLatin1(e.key);
        if (e.format)
            m.insert(key, e.format);
        else
            m.insert(key, simpleMessage(QString::fromUtf8(e.text)));
    }
    return m;
}

const MessageTable &messageTableEn()
{
    static const MessageTable table { u"en"_s, messagesEn() };
    return table;
}

} // namespace tv::l10n
