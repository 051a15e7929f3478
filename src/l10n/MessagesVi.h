#pragma once

// The Vietnamese message table: every key of the catalogue, in catalogue order.

#include "l10n/MessageTable.h"

namespace tv::l10n {

// The Vietnamese map.
MessageMap messagesVi();

// The Vietnamese table, built with messagesVi at its first use and then kept.
const MessageTable &messageTableVi();

} // namespace tv::l10n
