#pragma once

// "My tickets" (TicketListPage) and one ticket's conversation
// (TicketDetailPage), each in a file of its own; here what both share.
//
// The list refreshes itself every 15 s while the application is active,
// marks tickets with an answer waiting (marks are added by refreshes and
// removed only by opening or closing the ticket from here), feeds the menu
// badges, creates tickets and closes open ones. The detail polls its ticket
// every 5 s while it is shown and the ticket is open, adds only the bubbles
// of new messages, answers and closes. Both pages drop a second action
// within 2 s of the last one (TicketActionGuard). A reply or a new ticket
// that the panel refuses keeps the user's text; a refused close says so.

#include "pages/support/SupportServices.h"
#include "panel/TicketRecords.h"
#include "widgets/Sheets.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

namespace tv::pages::support {

// "Unknown time" for 0 or less, else the local time "yyyy-MM-dd HH:mm".
QString formatTicketTime(qint64 seconds);
// "Priority:" and the ticket's level.
QString ticketPriorityText(const panel::Ticket &ticket);

// What the create dialog asks for.
struct TicketForm
{
    QString title;
    qint64 level = 0;
    QString content;
};

// The frames the shell opens.
QWidget *buildTicketList(widgets::SheetType type);
QWidget *buildTicketDetail(widgets::SheetType type, qint64 id);

} // namespace tv::pages::support
