/*
 * Turns a ticket's raw values into the short texts shown on the ticket pages.
 */
#include "pages/support/TicketPages.h"

#include "l10n/Texts.h"

#include <QDateTime>

namespace tv::pages::support {

QString formatTicketTime(qint64 seconds)
{
    if (seconds <= 0)
        return texts().unknownTime();
    // Qt takes milliseconds here; the local shift makes one ticket read differently in another
    // time zone.
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(seconds * 1000).toLocalTime();
    if (!time.isValid())
        return texts().timeError();
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

QString ticketPriorityText(const panel::Ticket &ticket)
{
    return texts().priority() + QStringLiteral(":") + ticket.levelText();
}

} // namespace tv::pages::support
