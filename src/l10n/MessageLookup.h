#pragma once

// The process-wide lookup state behind every message: the current locale
// name, the registry of loaded tables and the lookup that reads them. Until
// the first locale with a table is loaded, every lookup answers with its
// fallback text. GUI thread only; nothing here waits.

#include "l10n/MessageTable.h"

#include <QString>
#include <QVariantList>
#include <optional>

namespace tv::l10n {

// Registers the table that `localeName` leads to (through its known name among
// the loaders) and installs the table registry as the active lookup at the
// first success. False, with nothing changed, when no table serves the name.
// Completes at once.
bool initializeMessages(const QString &localeName);

// The text of `key` in the table of the current locale name, with `args` put
// in. `fallback` is returned while nothing is registered, while the current
// locale name leads to no registered table, and when that table lacks the
// key. An empty `key` looks up `fallback` itself (texts formed at run time).
QString lookupMessage(const QString &fallback, const QString &key = {}, const QVariantList &args = {});

// The current locale name: none until the first load; every load sets it,
// also one whose locale has no table.
std::optional<QString> currentLocaleName();
void setCurrentLocaleName(const QString &localeName);

// The table that answers lookups now; nullptr while the fallback texts show.
const MessageTable *currentMessageTable();

// The current language as one of the seven table names, for outside services
// (the customer chat): zh_TW only for exactly zh_TW, any other zh name gives
// zh_CN, an unknown language en.
QString currentMessageLocaleName();

} // namespace tv::l10n
