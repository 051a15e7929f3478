#pragma once

// The Russian message table: every key of the catalogue, in catalogue order.

#include "l10n/MessageTable.h"

namespace tv::l10n {

// The Russian map.
MessageMap messagesRu();

// The Russian table, built with messagesRu at its first use and then kept.
const MessageTable &messageTableRu();

} // namespace tv::l10n
