#pragma once

// The Japanese message table.

#include "l10n/MessageTable.h"

namespace tv::l10n {

// The Japanese map: every key of the catalogue, in catalogue order.
MessageMap messagesJa();

// The Japanese table ("ja"), built with messagesJa at its first use
// and then kept.
const MessageTable &messageTableJa();

} // namespace tv::l10n
