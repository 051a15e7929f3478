#pragma once

// Support tickets as the panel sends them ("/user/ticket/fetch"): a ticket
// with its level, status and reply state, and the messages of its
// conversation. Integer fields take any JSON number (a real one truncated
// toward zero); a value of another type, a subject or message that is not a
// text, or an "is_me" that is not a boolean fails the read (DecodeError).

#include "base/Record.h"
#include "panel/ShopRecords.h"

#include <QList>
#include <QString>
#include <optional>

namespace tv::panel {

struct TicketMessage : tv::Record<TicketMessage>
{
    qint64 id = 0;
    qint64 userId = 0;
    qint64 ticketId = 0;
    QString message;
    qint64 createdAt = 0; // seconds since the epoch
    qint64 updatedAt = 0;
    bool isMe = false;

    static constexpr const char *typeName = "TicketMessage";
    static constexpr auto fields()
    {
        using shopcodec::Number;
        return std::tuple {
            tv::field<Number>(&TicketMessage::id, "id"),
            tv::field<Number>(&TicketMessage::userId, "userId", "user_id"),
            tv::field<Number>(&TicketMessage::ticketId, "ticketId", "ticket_id"),
            tv::field(&TicketMessage::message, "message"),
            tv::field<Number>(&TicketMessage::createdAt, "createdAt", "created_at"),
            tv::field<Number>(&TicketMessage::updatedAt, "updatedAt", "updated_at"),
            tv::field(&TicketMessage::isMe, "isMe", "is_me"),
        };
    }
};

struct Ticket : tv::Record<Ticket>
{
    qint64 id = 0;
    qint64 userId = 0;
    QString subject;
    qint64 level = 0; // 0 low, 1 medium, 2 high
    qint64 status = 0; // 0 pending (the only open state), 1 closed, 2 processed
    qint64 replyStatus = 0; // 1: the service answered
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    std::optional<QList<TicketMessage>> messages; // only the detail carries them

    static constexpr const char *typeName = "Ticket";
    static constexpr auto fields()
    {
        using shopcodec::Number;
        return std::tuple {
            tv::field<Number>(&Ticket::id, "id"),
            tv::field<Number>(&Ticket::userId, "userId", "user_id"),
            tv::field(&Ticket::subject, "subject"),
            tv::field<Number>(&Ticket::level, "level"),
            tv::field<Number>(&Ticket::status, "status"),
            tv::field<Number>(&Ticket::replyStatus, "replyStatus", "reply_status"),
            tv::field<Number>(&Ticket::createdAt, "createdAt", "created_at"),
            tv::field<Number>(&Ticket::updatedAt, "updatedAt", "updated_at"),
            tv::field(&Ticket::messages, "messages", "message"),
        };
    }

    // Only an open ticket (status 0) can be answered or closed.
    bool isOpen() const { return status == 0; }
    // The service answered and the ticket is still open.
    bool hasAnswerWaiting() const { return replyStatus == 1 && status == 0; }
    qsizetype messageCount() const { return messages ? messages->size() : 0; }

    // "Low", "Medium", "High", else "Unknown", in the current language.
    QString levelText() const;
    // "Pending", "Closed", "Processed", else "Unknown".
    QString statusText() const;
};

} // namespace tv::panel

TV_RECORD_EXTERN(tv::panel::TicketMessage);
TV_RECORD_EXTERN(tv::panel::Ticket);
