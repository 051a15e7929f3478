/*
 * Sends the support-ticket requests and turns the replies into records, booleans or one kind of
 * error. An operation picks its three texts, builds a request and passes both to ticketData, which
 * checks the session, sends, and judges status, "data" and "message". The two fetches decode the
 * returned JSON themselves, while reply, close and create share flagOperation for a boolean. What
 * is thrown during the exchange is caught by the operation or by flagOperation and rethrown
 * through panelError. The badge count and the level and status texts work on tickets already read
 * and need no client.
 */
#include "panel/TicketOperations.h"

#include "l10n/Texts.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelContent.h"
#include "panel/PanelRequests.h"

TV_RECORD_INSTANTIATE(tv::panel::TicketMessage);
TV_RECORD_INSTANTIATE(tv::panel::Ticket);

namespace tv::panel {

namespace {

// Filled by position at the start of an operation, so the order failed, abnormal, notLoggedIn
// matters: all three are QString and a swap would still compile.
struct OpTexts
{
    QString failed;
    QString abnormal;
    QString notLoggedIn;
};

// Decides when a reply's "message" becomes the error. For status 422 with both "data" and
// "message", nullData ends in the abnormal text, while nullDataOrNot200 throws the message.
enum class MessageRule { nullData, nullDataOrNot200 };

// The "data" of a reply that passed the common steps.
QCoro::Task<Json> ticketData(PanelApiClient &client, HttpRequest request, MessageRule rule, OpTexts t)
{
    if (!client.getToken())
        throw PanelError(t.notLoggedIn);
    const HttpReply reply = co_await client.send(std::move(request));
    // A body that is not a JSON object is treated like a missing one, so it ends in the abnormal
    // text below.
    const Json *body = reply.body && reply.body->is_object() ? &*reply.body : nullptr;
    const Json *data = nullptr;
    if (body) {
        // An explicit null counts as absent. The pointer reaches into reply, which stays alive in
        // this coroutine until the value is copied out by co_return.
        if (auto it = body->find("data"); it != body->end() && !it->is_null())
            data = &*it;
        if (auto it = body->find("message"); it != body->end() && !it->is_null()) {
            // A message beside usable data on a 200 reply is ignored under both rules, so a
            // success note from the panel does not turn into an error.
            if (!data || (rule == MessageRule::nullDataOrNot200 && reply.status != 200))
                throw PanelError(asTextOrEmpty(*it));
        }
    }
    // Exactly 200 is needed: a 201 with "data" still falls through to the abnormal text.
    if (reply.status == 200 && data)
        co_return *data;
    throw PanelError(t.abnormal);
}

// Takes only a JSON boolean; 1 or "true" raises DecodeError instead of being converted. A false is
// a valid result, not a failure.
bool booleanData(const Json &data)
{
    if (!data.is_boolean())
        throw DecodeError("\"data\" is not a boolean");
    return data.get<bool>();
}

// Request and texts are taken by value because they must outlive the suspension; t.failed is still
// read after the reply or an exception comes back.
QCoro::Task<bool> flagOperation(PanelApiClient &client, HttpRequest request, MessageRule rule, OpTexts t)
{
    try {
        const Json data = co_await ticketData(client, std::move(request), rule, t);
        co_return booleanData(data);
    } catch (...) {
        std::rethrow_exception(panelError(std::current_exception(), t.failed));
    }
}

} // namespace

// Looks the text up at each call, so it follows a language change. A level outside 0 to 2 still
// gives a text and does not throw.
QString Ticket::levelText() const
{
    switch (level) {
    case 0:
        return texts().low();
    case 1:
        return texts().medium();
    case 2:
        return texts().high();
    default:
        return texts().unknown();
    }
}

QString Ticket::statusText() const
{
    switch (status) {
    case 0:
        return texts().ticketStatusPending();
    case 1:
        return texts().ticketStatusClosed();
    case 2:
        return texts().ticketStatusProcessed();
    default:
        return texts().unknown();
    }
}

QCoro::Task<QList<Ticket>> fetchTickets(PanelApiClient &client)
{
    const OpTexts t { texts().getTicketListFailed(), texts().getTicketListFailedServerError(),
                      texts().notLoggedInCannotGetTicketList() };
    try {
        HttpRequest request = getRequest(QStringLiteral("/user/ticket/fetch"));
        const Json data = co_await ticketData(client, std::move(request), MessageRule::nullData, t);
        // Checked before the loop because a JSON object can be iterated too, and its values would
        // then be taken for tickets. An empty list passes and returns no tickets.
        if (!data.is_array())
            throw DecodeError("\"data\" is not a list");
        QList<Ticket> tickets;
        tickets.reserve(qsizetype(data.size()));
        // A ticket the panel wrote wrongly fails the list with the reading
        // error, as the ticket detail does.
        for (const Json &entry : data) {
            if (!entry.is_object())
                throw DecodeError("a ticket is not an object");
            tickets.append(tv::fromJson<Ticket>(entry));
        }
        co_return tickets;
    } catch (...) {
        std::rethrow_exception(panelError(std::current_exception(), t.failed));
    }
}

QCoro::Task<Ticket> fetchTicket(PanelApiClient &client, qint64 id)
{
    const OpTexts t { texts().getTicketDetailFailed(), texts().getTicketDetailFailedServerError(),
                      texts().notLoggedInCannotGetTicketDetail() };
    try {
        // Same path as the list; the id in the query is what makes a single object the expected
        // "data", so a list is refused below.
        HttpRequest request = getRequest(QStringLiteral("/user/ticket/fetch?id=") + QString::number(id));
        const Json data = co_await ticketData(client, std::move(request), MessageRule::nullData, t);
        if (!data.is_object())
            throw DecodeError("\"data\" is not an object");
        co_return tv::fromJson<Ticket>(data);
    } catch (...) {
        std::rethrow_exception(panelError(std::current_exception(), t.failed));
    }
}

QCoro::Task<bool> replyTicket(PanelApiClient &client, qint64 id, QString message)
{
    const OpTexts t { texts().replyTicketFailed(), texts().replyTicketFailedServerError(), texts().notLoggedInCannotReplyTicket() };
    HttpRequest request = formRequest(QStringLiteral("/user/ticket/reply"),
                                      { { QStringLiteral("id"), QString::number(id) }, { QStringLiteral("message"), message } });
    const bool ok = co_await flagOperation(client, std::move(request), MessageRule::nullDataOrNot200, t);
    co_return ok;
}

// Uses nullData, unlike reply and create: a non-200 reply that carries "data" fails with the
// abnormal text even if it also has a "message".
QCoro::Task<bool> closeTicket(PanelApiClient &client, qint64 id)
{
    const OpTexts t { texts().closeTicketFailed(), texts().closeTicketFailedServerError(), texts().notLoggedInCannotCloseTicket() };
    HttpRequest request = formRequest(QStringLiteral("/user/ticket/close"), { { QStringLiteral("id"), QString::number(id) } });
    const bool ok = co_await flagOperation(client, std::move(request), MessageRule::nullData, t);
    co_return ok;
}

// The level goes out as decimal text without a range check here, so the caller chooses a value
// that levelText can name.
QCoro::Task<bool> createTicket(PanelApiClient &client, QString subject, qint64 level, QString message)
{
    const OpTexts t { texts().createTicketFailed(), texts().createTicketFailedServerError(), texts().notLoggedInCannotCreateTicket() };
    HttpRequest request = formRequest(QStringLiteral("/user/ticket/save"),
                                      { { QStringLiteral("subject"), subject },
                                        { QStringLiteral("level"), QString::number(level) },
                                        { QStringLiteral("message"), message } });
    const bool ok = co_await flagOperation(client, std::move(request), MessageRule::nullDataOrNot200, t);
    co_return ok;
}

// The flag and the count follow different tests. Two pending tickets, one of them answered, plus a
// closed answered one give true and 2; two pending tickets without an answer give false and 2.
TicketBadges ticketBadges(const QList<Ticket> &tickets)
{
    TicketBadges badges;
    for (const Ticket &ticket : tickets) {
        if (ticket.hasAnswerWaiting())
            badges.hasOpenTickets = true;
        if (ticket.status == 0)
            ++badges.openTicketCount;
    }
    return badges;
}

} // namespace tv::panel
