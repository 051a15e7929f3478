#pragma once

// The panel's ticket operations. Each reads the session token first (without
// one it fails with its "not logged in" text, unsent), and every failure
// leaves as a PanelError whose text starts with the operation's "failed" text
// (panelErrorText). The list and the detail take only 2xx replies (another
// status is the client's HTTP error: the reply's own "message" is shown);
// reply, close and create judge the status themselves:
//   - a "message" with a null "data" fails with the message; reply and
//     create also fail with it when the status is not 200;
//   - a 200 reply with "data" gives its result, anything else the
//     operation's "abnormal data" text.

#include "panel/TicketRecords.h"

#include <QCoroTask>
#include <QList>

namespace tv::panel {

class PanelApiClient;

// GET "/user/ticket/fetch": "data" a list. A ticket that does not read (a
// field of the wrong type) is left out and logged; the others are kept.
QCoro::Task<QList<Ticket>> fetchTickets(PanelApiClient &client);
// GET "/user/ticket/fetch?id=": one ticket with its messages.
QCoro::Task<Ticket> fetchTicket(PanelApiClient &client, qint64 id);
// POST "/user/ticket/reply" (form: id, message): "data", a boolean.
QCoro::Task<bool> replyTicket(PanelApiClient &client, qint64 id, QString message);
// POST "/user/ticket/close" (form: id): "data", a boolean.
QCoro::Task<bool> closeTicket(PanelApiClient &client, qint64 id);
// POST "/user/ticket/save" (form: subject, level, message): "data", a boolean.
QCoro::Task<bool> createTicket(PanelApiClient &client, QString subject, qint64 level, QString message);

// The ticket list's badges: an answer waiting on any ticket, and the number
// of open tickets.
struct TicketBadges
{
    bool hasOpenTickets = false;
    int openTicketCount = 0;
};
TicketBadges ticketBadges(const QList<Ticket> &tickets);

} // namespace tv::panel
