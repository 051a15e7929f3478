/*
 * Both functions forward to the message lookup, which takes the English text first and the key
 * second, the reverse of message().
 */
#include "panel/PanelTexts.h"

#include "l10n/MessageLookup.h"

namespace tv::panel::texts {

QString message(const char *key, const char *english)
{
    return l10n::lookupMessage(QString::fromUtf8(english), QString::fromLatin1(key));
}

QString requestFailedRetries()
{
    return l10n::lookupMessage(QStringLiteral("Request failed, retried 3 times"), QStringLiteral("requestFailedRetries"),
                               {qint64(3)});
}

} // namespace tv::panel::texts
