#pragma once

// The traditional Chinese message table.

#include "l10n/MessageTable.h"

namespace tv::l10n {

// The traditional Chinese map: every key of the catalogue, in catalogue order.
MessageMap messagesZhTw();

// The traditional Chinese table ("zh_TW"), built with messagesZhTw at its first use
// and then kept.
const MessageTable &messageTableZhTw();

} // namespace tv::l10n
