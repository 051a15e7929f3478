#pragma once

// The Korean message table: every key of the catalogue, in catalogue order.

#include "l10n/MessageTable.h"

namespace tv::l10n {

// The Korean map.
MessageMap messagesKo();

// The Korean table, built with messagesKo at its first use and then kept.
const MessageTable &messageTableKo();

} // namespace tv::l10n
