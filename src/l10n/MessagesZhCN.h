#pragma once

// The simplified Chinese message table.

#include "l10n/MessageTable.h"

namespace tv::l10n {

// The simplified Chinese map: every key of the catalogue, in catalogue order.
MessageMap messagesZhCn();

// The simplified Chinese table ("zh_CN"), built with messagesZhCn at its first use
// and then kept.
const MessageTable &messageTableZhCn();

} // namespace tv::l10n
