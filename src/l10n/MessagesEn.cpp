/*
 * Turns the rows of MessageKeys.def into the static English table: the list is included once with
 * macros that make each key one row, and the map is built from these rows at first use.
 */
#include "l10n/MessagesEn.h"

#include "l10n/EnglishTexts.h"

using namespace Qt::StringLiterals;

namespace tv::l10n {

namespace {

// args.value(i) gives an invalid QVariant past the end of the list, so a missing argument enters
// the text empty instead of failing.
const MessageEntry kEntries[] = {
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
    return buildMessageMap(kEntries, qsizetype(std::size(kEntries)));
}

const MessageTable &messageTableEn()
{
    static const MessageTable table { u"en"_s, messagesEn() };
    return table;
}

} // namespace tv::l10n
