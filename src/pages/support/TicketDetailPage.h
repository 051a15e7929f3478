/*
 * Declares the page for a single ticket, whose coroutines load, poll, reply and close while the
 * accessors expose its state. The m_ticket member holds the last ticket fetched, and
 * m_headerShown, m_shownMessages and m_bubbles record what is on screen, so a refresh can compare
 * the two and rebuild just the differences. The flags and the error text decide what render shows.
 */
#pragma once

// One ticket's conversation: polling, replies and closing.

#include "pages/support/TicketPages.h"

class QLineEdit;
class QScrollArea;
class QVBoxLayout;
class QVariantAnimation;

namespace tv::widgets {
class KitButton;
class LoadBody;
class Spinner;
} // namespace tv::widgets

namespace tv::pages::support {

class TicketDetailPage : public QWidget
{
    Q_OBJECT
public:
    // Time between two polls in milliseconds.
    static constexpr qint64 refreshMs = 5000;

    TicketDetailPage(qint64 ticketId, widgets::SheetType type = widgets::SheetType::page, QWidget *parent = nullptr);
    ~TicketDetailPage() override;

    QCoro::Task<> loadTicket();
    QCoro::Task<> silentRefresh();
    QCoro::Task<> sendReply();
    QCoro::Task<> closeTicket();
    void startAutoRefresh();
    void scrollToEnd();

    qint64 ticketId() const { return m_id; }
    const std::optional<panel::Ticket> &ticket() const { return m_ticket; }
    bool loading() const { return m_loading; }
    bool sending() const { return m_sending; }
    std::optional<QString> errorText() const { return m_errorText; }
    QLineEdit *replyField() const { return m_replyField; }
    bool polling() const { return m_timer != 0; }
    QString bodyState() const; // "loading", "error", "conversation"
    int bubbleCount() const { return int(m_bubbles.size()); }
    // Bubbles built since the page was made (benchmarks: a poll without news builds none).
    int bubblesBuilt() const { return m_bubblesBuilt; }
    QScrollArea *conversation() const { return m_scroll; }
    bool replyBarShown() const;
    bool closeActionShown() const;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void applyTicket(const panel::Ticket &ticket);
    void render();
    void syncBubbles();
    void scheduleTick();
    void updateHeader();
    bool canPoll() const;

    qint64 m_id;
    // Empty until the first fetch succeeds; a failed load or poll leaves the last value in place.
    std::optional<panel::Ticket> m_ticket;
    bool m_loading = true;
    bool m_sending = false;
    std::optional<QString> m_errorText;
    qsizetype m_lastMessageCount = 0;
    // Pending poll tick, 0 when there is none.
    Clock::TimerId m_timer = 0;
    TicketActionGuard m_guard;
    bool m_initialised = false;
    // Timer callbacks keep a weak_ptr to this. It expires with the page's members, which are
    // destroyed before the QWidget base.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    int m_bubblesBuilt = 0;

    widgets::LoadBody *m_body;
    QWidget *m_conversationPage;
    QScrollArea *m_scroll;
    QVBoxLayout *m_column;
    QWidget *m_header = nullptr;
    // The ticket the header card was built from, compared by updateHeader.
    panel::Ticket m_headerShown;
    QWidget *m_noMessages = nullptr;
    QList<QWidget *> m_bubbles;
    // Runs parallel to m_bubbles: same length, same order.
    QList<panel::TicketMessage> m_shownMessages;
    QWidget *m_replyBar;
    QLineEdit *m_replyField;
    widgets::KitButton *m_send;
    widgets::Spinner *m_sendSpinner;
    widgets::KitButton *m_closeAction;
    QVariantAnimation *m_scrollAnimation;
};

} // namespace tv::pages::support
