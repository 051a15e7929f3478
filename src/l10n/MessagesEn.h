#pragma once

// The English message table: the catalogue of MessageKeys.def with its
// English texts.

#include "l10n/MessageTable.h"

namespace tv::l10n {

// The number of keys of the catalogue; every table holds exactly these.
inline constexpr qsizetype messageKeyCount = 0
#define TV_MESSAGE(key, text) +1
#define TV_MESSAGE_NAMED(id, key, text) +1
#define TV_MESSAGE_1(key, T0, a0, join) +1
#define TV_MESSAGE_2(key, T0, a0, T1, a1, join) +1
#include "l10n/MessageKeys.def"
#undef TV_MESSAGE
#undef TV_MESSAGE_NAMED
#undef TV_MESSAGE_1
#undef TV_MESSAGE_2
    ;

// The English map: every key of the catalogue, in catalogue order.
MessageMap messagesEn();

// The English table, built with messagesEn at its first use and then kept.
const MessageTable &messageTableEn();

} // namespace tv::l10n
