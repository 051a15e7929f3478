#pragma once

// "My tickets" and one ticket's conversation.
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
#include <QHash>
#include <QPointer>
#include <QSet>
#include <QWidget>
#include <functional>
#include <optional>

class QLineEdit;
class QScrollArea;
class QStackedWidget;
class QVBoxLayout;
class QVariantAnimation;

namespace tv::widgets {
class KitButton;
}

namespace tv::pages::support {

class BusyIconButton;
class Spinner;

// "Unknown time" for 0 or less, else the local time "yyyy-MM-dd HH:mm".
QString formatTicketTime(qint64 seconds);

// What the create dialog asks for.
struct TicketForm
{
    QString title;
    qint64 level = 0;
    QString content;
};

class TicketListPage : public QWidget
{
    Q_OBJECT
public:
    static constexpr qint64 refreshMs = 15000;

    explicit TicketListPage(widgets::SheetType type = widgets::SheetType::page, QWidget *parent = nullptr);
    ~TicketListPage() override;

    QCoro::Task<> loadTickets(bool initial = false);
    QCoro::Task<> silentRefresh();
    void startAutoRefresh();
    void stopAutoRefresh();
    QCoro::Task<> createTicket();
    QCoro::Task<> closeTicket(panel::Ticket ticket);
    void openTicket(const panel::Ticket &ticket);
    void applicationStateChanged(Qt::ApplicationState state);

    // Seams for tests: the create form (none: dismissed) and the close
    // confirmation. Defaults: the modal dialogs.
    std::function<QCoro::Task<std::optional<TicketForm>>(TicketForm start)> askForm;
    std::function<QCoro::Task<bool>()> confirmClose;

    const QList<panel::Ticket> &tickets() const { return m_tickets; }
    bool loading() const { return m_loading; }
    bool refreshing() const { return m_refreshing; }
    bool creating() const { return m_creating; }
    std::optional<QString> errorText() const { return m_errorText; }
    const QSet<qint64> &waitingReplyIds() const { return m_waiting; }
    bool isClosing(qint64 id) const { return m_closing.contains(id); }
    bool autoRefreshRunning() const { return m_timer != 0; }
    QString bodyState() const; // "loading", "error", "list", "empty"
    // The form kept after a refused or failed creation.
    const TicketForm &keptForm() const { return m_form; }
    widgets::KitButton *createButton() const { return m_fab; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void render();
    void rebuildCards();
    void placeFab();
    void scheduleTick();
    QWidget *ticketCard(const panel::Ticket &ticket);

    QList<panel::Ticket> m_tickets;
    bool m_loading = true;
    bool m_refreshing = false;
    bool m_creating = false;
    std::optional<QString> m_errorText;
    QHash<qint64, bool> m_closing;
    QSet<qint64> m_waiting;
    Clock::TimerId m_timer = 0;
    bool m_silentBusy = false;
    bool m_loadBusy = false;
    TicketActionGuard m_guard;
    TicketForm m_form;
    bool m_initialised = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QStackedWidget *m_body;
    QWidget *m_loadingView;
    QWidget *m_emptyView;
    QWidget *m_errorView = nullptr;
    QWidget *m_list;
    QVBoxLayout *m_listColumn;
    BusyIconButton *m_refresh;
    widgets::KitButton *m_fab;
};

class TicketDetailPage : public QWidget
{
    Q_OBJECT
public:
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
    std::optional<panel::Ticket> m_ticket;
    bool m_loading = true;
    bool m_sending = false;
    std::optional<QString> m_errorText;
    qsizetype m_lastMessageCount = 0;
    Clock::TimerId m_timer = 0;
    TicketActionGuard m_guard;
    bool m_initialised = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    int m_bubblesBuilt = 0;

    QStackedWidget *m_body;
    QWidget *m_loadingView;
    QWidget *m_errorView = nullptr;
    QWidget *m_conversationPage;
    QScrollArea *m_scroll;
    QVBoxLayout *m_column;
    QWidget *m_header = nullptr;
    panel::Ticket m_headerShown;
    QWidget *m_noMessages = nullptr;
    QList<QWidget *> m_bubbles;
    QList<panel::TicketMessage> m_shownMessages;
    QWidget *m_replyBar;
    QLineEdit *m_replyField;
    widgets::KitButton *m_send;
    Spinner *m_sendSpinner;
    widgets::KitButton *m_closeAction;
    QVariantAnimation *m_scrollAnimation;
};

// The frames the shell opens.
QWidget *buildTicketList(widgets::SheetType type);
QWidget *buildTicketDetail(widgets::SheetType type, qint64 id);

} // namespace tv::pages::support
