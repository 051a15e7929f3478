#pragma once

// "My tickets": the list, its automatic refresh, creating and closing tickets.

#include "pages/support/TicketPages.h"

#include <QHash>
#include <QSet>

class QVBoxLayout;

namespace tv::widgets {
class KitButton;
class LoadBody;
} // namespace tv::widgets

namespace tv::pages::support {

class BusyIconButton;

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
    // The waiting dots and the closing marks, on the cards shown.
    void updateCardMarks();
    void updateCardMarks(QWidget *card, qint64 id);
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
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    widgets::LoadBody *m_body;
    QWidget *m_list;
    QVBoxLayout *m_listColumn;
    BusyIconButton *m_refresh;
    widgets::KitButton *m_fab;
};

} // namespace tv::pages::support
