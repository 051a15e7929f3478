/*
 * Shows the user's tickets as cards and lets them be created, opened and closed. Fetched tickets
 * land in m_tickets, rebuildCards turns them into widgets, and render sets the body state and the
 * buttons. The m_waiting and m_closing sets hold marks that can change without new data, and
 * updateCardMarks applies them to existing cards by ticket id. A first load that succeeds starts a
 * timer whose silent refreshes rebuild cards when something differs. Coroutines and timers test a
 * QPointer before using the page, as it may be gone by then.
 */
#include "pages/support/TicketListPage.h"

#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/support/SupportWidgets.h"
#include "panel/PanelError.h"
#include "panel/TicketOperations.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/Curves.h"
#include "widgets/ElidedLabel.h"
#include "widgets/KitTheme.h"
#include "widgets/LoadBody.h"
#include "widgets/Navigator.h"
#include "widgets/Painters.h"

#include <QComboBox>
#include <QDateTime>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QScrollBar>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tv::pages::support {

using namespace widgets;
using panel::Ticket;
using panel::TicketMessage;

namespace {

// An elevated card that runs `onTap` when clicked.
class TicketCard : public Tappable
{
public:
    using Tappable::Tappable;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        paintShadowedCard(p, rect(), KitTheme::instance().palette().surfaceContainerLow, 26);
    }
};

// A band with only its top corners rounded.
class HeaderBand : public QWidget
{
public:
    QColor fill;
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setClipRect(rect());
        QPainterPath path;
        // The shape reaches 12 below the widget while its corner radius is 11, so the lower
        // corners fall outside the clip. For a band 30 high, the path ends at 42 and its curve
        // starts at 31, leaving straight sides at the visible bottom edge.
        path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, 12), 11, 11);
        p.fillPath(path, fill);
    }
};

// A small red dot.
class Dot : public QWidget
{
public:
    explicit Dot(QWidget *parent = nullptr)
        : QWidget(parent)
    {
        setFixedSize(8, 8);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(KitTheme::instance().palette().error);
        p.drawEllipse(rect());
    }
};

struct LevelColors
{
    QColor band;
    QColor ink;
};

// Picks the band and text colours for a card. Levels other than 1 and 2 take the primary colours,
// so an unexpected value still gets a readable pair.
LevelColors levelColors(qint64 level)
{
    const KitPalette &pal = KitTheme::instance().palette();
    if (level == 2)
        return { withAlpha(pal.errorContainer, 128), pal.onErrorContainer };
    if (level == 1)
        return { withAlpha(pal.secondaryContainer, 128), pal.onSecondaryContainer };
    return { withAlpha(pal.primaryContainer, 128), pal.onPrimaryContainer };
}

// The create form as a modal dialog; none when it was dismissed.
QCoro::Task<std::optional<TicketForm>> formDialog(TicketForm start)
{
    const KitPalette &pal = KitTheme::instance().palette();
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    auto *titleField = new QLineEdit(start.title);
    titleField->setObjectName(QStringLiteral("ticketTitleField"));
    titleField->setPlaceholderText(texts().ticketTitle());
    auto *titleError = makeLabel(QString(), pal.error, KitTheme::instance().font(TextStyle::bodySmall));
    titleError->hide();
    auto *level = new QComboBox;
    level->setObjectName(QStringLiteral("ticketLevelField"));
    level->addItem(texts().low(), 0);
    level->addItem(texts().medium(), 1);
    level->addItem(texts().high(), 2);
    // Clamped because the index must exist: a level of 5 selects entry 2 and -1 selects entry 0.
    // Index and stored data agree because the entries were added in the order 0, 1, 2.
    level->setCurrentIndex(int(std::clamp<qint64>(start.level, 0, 2)));
    auto *contentField = new QPlainTextEdit(start.content);
    contentField->setObjectName(QStringLiteral("ticketContentField"));
    contentField->setPlaceholderText(texts().ticketContent());
    contentField->setFixedHeight(contentField->fontMetrics().lineSpacing() * 3 + 16);
    auto *contentError = makeLabel(QString(), pal.error, KitTheme::instance().font(TextStyle::bodySmall));
    contentError->hide();
    column->addWidget(makeLabel(texts().ticketTitle(), pal.onSurfaceVariant, KitTheme::instance().font(TextStyle::labelMedium)));
    column->addWidget(titleField);
    column->addWidget(titleError);
    column->addSpacing(6);
    column->addWidget(makeLabel(texts().priority(), pal.onSurfaceVariant, KitTheme::instance().font(TextStyle::labelMedium)));
    column->addWidget(level);
    column->addSpacing(6);
    column->addWidget(
        makeLabel(texts().ticketContent(), pal.onSurfaceVariant, KitTheme::instance().font(TextStyle::labelMedium)));
    column->addWidget(contentField);
    column->addWidget(contentError);
    auto *cancel = new KitButton(KitButton::Kind::text, texts().cancel());
    auto *create = new KitButton(KitButton::Kind::filled, texts().create());
    create->setObjectName(QStringLiteral("createTicketConfirm"));
    auto *dialog = new CommonDialog(texts().createTicket(), content, { cancel, create });
    dialog->setObjectName(QStringLiteral("createTicketDialog"));
    // Shared between the click handler and this coroutine. The result is read from here after the
    // dialog has closed, when its fields may no longer exist.
    auto form = std::make_shared<TicketForm>(start);
    // A message goes as soon as its field is edited again.
    QObject::connect(titleField, &QLineEdit::textChanged, titleError, &QWidget::hide);
    QObject::connect(contentField, &QPlainTextEdit::textChanged, contentError, &QWidget::hide);
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, [dialog] { Route::closeFrom(dialog, false); });
    QObject::connect(create, &QAbstractButton::clicked, dialog, [=] {
        // Trimmed before the check, so a title of spaces counts as empty. The dialog stays open
        // until title and content both have text; each empty one shows its own message.
        form->title = titleField->text().trimmed();
        form->level = level->currentData().toLongLong();
        form->content = contentField->toPlainText().trimmed();
        titleError->setText(texts().pleaseInputTicketTitle());
        titleError->setVisible(form->title.isEmpty());
        contentError->setText(texts().pleaseInputTicketContent());
        contentError->setVisible(form->content.isEmpty());
        if (!form->title.isEmpty() && !form->content.isEmpty())
            Route::closeFrom(dialog, true);
    });
    AppDialogOptions options;
    const RouteResult result = co_await execAppDialog(dialog, options);
    // An empty result means the dialog went away without a button. That and the false from Cancel
    // both count as dismissed.
    if (!result || !result->toBool())
        co_return std::nullopt;
    co_return *form;
}

// Asks before a ticket is closed. It yields true for the confirm button alone; Cancel and a
// dismissed dialog both give false.
QCoro::Task<bool> confirmDialog()
{
    const KitPalette &pal = KitTheme::instance().palette();
    auto *text = makeLabel(texts().confirmCloseTicket(), pal.onSurfaceVariant, KitTheme::instance().font(TextStyle::bodyMedium));
    text->setWordWrap(true);
    auto *cancel = new KitButton(KitButton::Kind::text, texts().cancel());
    auto *confirm = new KitButton(KitButton::Kind::filled, texts().confirm());
    confirm->setObjectName(QStringLiteral("closeTicketConfirm"));
    auto *dialog = new CommonDialog(texts().closeTicket(), text, { cancel, confirm });
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, [dialog] { Route::closeFrom(dialog, false); });
    QObject::connect(confirm, &QAbstractButton::clicked, dialog, [dialog] { Route::closeFrom(dialog, true); });
    AppDialogOptions options;
    const RouteResult result = co_await execAppDialog(dialog, options);
    co_return result && result->toBool();
}

// Copies the open-ticket state into the shared badge counters. Both kinds of refresh call it, so
// the badges follow the same data as the list.
void writeBadges(const QList<Ticket> &tickets)
{
    const panel::TicketBadges badges = panel::ticketBadges(tickets);
    state::BadgeCounters &counters = state::BadgeCounters::instance();
    counters.openTicket = badges.hasOpenTickets;
    counters.openTicketCount = badges.openTicketCount;
}

} // namespace

TicketListPage::TicketListPage(widgets::SheetType type, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ticketListPage"));
    // The dialogs are reached through these members rather than called directly, so createTicket
    // and closeTicket work with whatever is assigned here, as long as it can be awaited in the
    // same way.
    askForm = formDialog;
    confirmClose = confirmDialog;
    QPointer<TicketListPage> self(this);
    // The first show's load starts the automatic refresh; Retry loads alone.
    const ListPageFrame frame = buildListPageFrame(
        this, type, texts().myTickets(), makeEmptyView(glyph::inbox, texts().noTicket()),
        [self, first = true]() mutable {
            // The exchange passes true on the first call and false from then on, which is why the
            // lambda has to be mutable.
            if (self)
                detach(self->loadTickets(std::exchange(first, false)));
        },
        [self] {
            if (self)
                detach(self->loadTickets());
        });
    m_list = frame.list;
    m_listColumn = frame.column;
    // The large bottom margin lets the last card scroll clear of the floating create button, which
    // covers the lower right corner.
    m_listColumn->setContentsMargins(16, 16, 16, 88);
    m_body = frame.body;
    m_refresh = frame.refresh;
    m_refresh->setObjectName(QStringLiteral("ticketsRefresh"));
    // Parented to the page but not put in a layout, so that it can float above the list; placeFab
    // has to position it by hand.
    m_fab = new KitButton(KitButton::Kind::filled, texts().createTicket(), this);
    m_fab->setObjectName(QStringLiteral("createTicketButton"));
    m_fab->setGlyph(glyph::add);
    connect(m_fab, &QAbstractButton::clicked, this, [self] {
        if (self)
            detach(self->createTicket());
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &TicketListPage::applicationStateChanged);
    // Needs the body, the refresh button and the create button, so it runs after all of them have
    // been set.
    render();
}

TicketListPage::~TicketListPage()
{
    *m_alive = false;
    // Leaves no tick pending for a page that is being destroyed.
    stopAutoRefresh();
}

QString TicketListPage::bodyState() const
{
    return bodyStateText(m_loading, m_errorText.has_value(), m_tickets.isEmpty(), QStringLiteral("list"));
}

void TicketListPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeFab();
}

void TicketListPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFab();
}

void TicketListPage::placeFab()
{
    const QSize s = m_fab->sizeHint();
    // Keeps the button 16 from the right and bottom edges. On a 400 by 600 page, a button of 120
    // by 40 lands at x 264, y 544. It is recomputed on show and on each resize, since no layout
    // does it.
    m_fab->setGeometry(width() - s.width() - 16, height() - s.height() - 16, s.width(), s.height());
    m_fab->raise();
}

// Fetches the list for the user: the initial load shows the loading state, later ones mark the
// refresh button busy and keep the cards on screen. A call made while another load runs returns at
// once without fetching.
QCoro::Task<> TicketListPage::loadTickets(bool initial)
{
    if (m_refreshing || m_loadBusy)
        co_return;
    QPointer<TicketListPage> self(this);
    m_loadBusy = true;
    if (initial)
        m_loading = true;
    else
        m_refreshing = true;
    m_errorText.reset();
    render();
    try {
        const QList<Ticket> tickets = co_await panel::fetchTickets(supportClient());
        if (!self)
            co_return;
        QSet<qint64> waiting;
        for (const Ticket &ticket : tickets) {
            if (ticket.hasAnswerWaiting())
                waiting.insert(ticket.id);
        }
        m_tickets = tickets;
        m_loading = false;
        m_refreshing = false;
        // The first load starts from a clean set. Later loads add to it: with ticket 3 marked and
        // 5 newly waiting, both end up marked, even if the panel no longer reports 3.
        if (initial)
            m_waiting.clear();
        m_waiting.unite(waiting);
        rebuildCards();
        render();
        writeBadges(tickets);
        // The timer starts after an initial load has succeeded. A failed one goes to the handler
        // below and starts nothing.
        if (initial)
            startAutoRefresh();
    } catch (...) {
        const QString text = panel::failureText(std::current_exception());
        if (!self)
            co_return;
        m_errorText = text;
        m_loading = false;
        m_refreshing = false;
        render();
    }
    // Success and failure both arrive here with the page alive, since the paths where it is gone
    // have already returned. Without this reset, later loads and silent refreshes would all be
    // turned away.
    m_loadBusy = false;
}

void TicketListPage::startAutoRefresh()
{
    // Cancelling first means a repeated start restarts the interval instead of running two timers
    // side by side.
    stopAutoRefresh();
    scheduleTick();
}

void TicketListPage::scheduleTick()
{
    std::weak_ptr<bool> alive = m_alive;
    QPointer<TicketListPage> self(this);
    m_timer = supportClock().startTimer(refreshMs, [alive, self] {
        if (alive.expired() || !self)
            return;
        // The id is spent once the timer has fired. It is cleared before scheduleTick stores the
        // next one, so stopAutoRefresh cancels a timer that is really pending.
        self->m_timer = 0;
        self->scheduleTick();
        // Started after the next tick is booked, so a failed or slow request does not stop the
        // series. If the previous silent refresh is still running, this one returns straight away.
        detach(self->silentRefresh());
    });
}

void TicketListPage::stopAutoRefresh()
{
    if (m_timer)
        supportClock().cancelTimer(m_timer);
    m_timer = 0;
}

QCoro::Task<> TicketListPage::silentRefresh()
{
    // Gives way to a user's load as well as to an earlier poll, as either is already fetching the
    // same list.
    if (m_silentBusy || m_loadBusy)
        co_return;
    QPointer<TicketListPage> self(this);
    m_silentBusy = true;
    try {
        const QList<Ticket> tickets = co_await panel::fetchTickets(supportClient());
        if (!self)
            co_return;
        // Must be compared before the assignment below, after which the two lists would be equal.
        const bool changed = tickets != m_tickets;
        m_tickets = tickets;
        bool marked = false;
        for (const Ticket &ticket : tickets) {
            if (ticket.hasAnswerWaiting() && !m_waiting.contains(ticket.id)) {
                m_waiting.insert(ticket.id);
                marked = true;
            }
        }
        // A poll without news leaves the card widgets alone. A newly waiting answer forces a
        // rebuild as well, because its dot depends on m_waiting and not just on the ticket data.
        if (changed || marked) {
            rebuildCards();
            render();
        }
        writeBadges(tickets);
    } catch (...) {
        // A timer refresh that fails leaves the list as it is.
    }
    if (self)
        m_silentBusy = false;
}

// Stops polling while the application is not active. On return, the timer is started with a full
// interval ahead of it, provided tickets are on show and no error is; nothing is fetched at that
// moment.
void TicketListPage::applicationStateChanged(Qt::ApplicationState state)
{
    if (state == Qt::ApplicationActive) {
        if (!m_errorText && !m_tickets.isEmpty())
            startAutoRefresh();
    } else {
        stopAutoRefresh();
    }
}

QCoro::Task<> TicketListPage::createTicket()
{
    // m_creating stays set from here until the request is over, so a second click can't open
    // another form, and the create button is disabled for the same span.
    if (m_creating || !m_guard.allow())
        co_return;
    QPointer<TicketListPage> self(this);
    m_creating = true;
    render();
    const TicketForm start = m_form;
    const std::optional<TicketForm> form = co_await askForm(start);
    // The form can stay open for a long time, and the page may be closed meanwhile.
    if (!self)
        co_return;
    if (form) {
        // Kept until the panel takes it: a refusal or a failure opens the form again with it.
        m_form = *form;
        try {
            const bool created = co_await panel::createTicket(supportClient(), form->title, form->level, form->content);
            if (!self)
                co_return;
            if (created) {
                // Cleared once the panel has accepted the ticket, so the next form opens blank.
                // The reload then runs before the message, so the new ticket can already be in the
                // list when success is announced.
                m_form = TicketForm {};
                co_await loadTickets();
                if (self)
                    controller::userMessages().showSnack(texts().ticketCreatedSuccessfully(), 4000, state::SnackTone::plain,
                                                         this);
            } else {
                controller::userMessages().showSnack(texts().createTicketFailed(), 4000, state::SnackTone::plain, this);
            }
        } catch (...) {
            const QString text = panel::failureText(std::current_exception());
            if (self)
                controller::userMessages().showSnack(text, 4000, state::SnackTone::plain, this);
        }
    }
    // Also reached when the form was dismissed; m_form is untouched in that case and the next form
    // starts from the same draft as this one.
    if (self) {
        m_creating = false;
        render();
    }
}

// Takes the ticket by value so that the coroutine owns its copy. The card it came from may be
// rebuilt by a refresh while the confirmation dialog is open, and a reference could then dangle.
QCoro::Task<> TicketListPage::closeTicket(Ticket ticket)
{
    if (m_closing.contains(ticket.id) || !m_guard.allow())
        co_return;
    QPointer<TicketListPage> self(this);
    const bool confirmed = co_await confirmClose();
    if (!self || !confirmed)
        co_return;
    // Marked after the confirmation, so cancelling leaves the card as it was. From here the card
    // shows its spinner in place of the close button.
    m_closing.insert(ticket.id, true);
    updateCardMarks();
    try {
        const bool closed = co_await panel::closeTicket(supportClient(), ticket.id);
        if (!self)
            co_return;
        if (closed) {
            m_waiting.remove(ticket.id);
            co_await loadTickets();
            if (self)
                controller::userMessages().showSnack(texts().ticketClosed(), 4000, state::SnackTone::plain, this);
        } else {
            controller::userMessages().showSnack(texts().closeTicketFailed(), 4000, state::SnackTone::plain, this);
        }
    } catch (...) {
        const QString text = panel::failureText(std::current_exception());
        if (self)
            controller::userMessages().showSnack(text, 4000, state::SnackTone::plain, this);
    }
    if (self) {
        // The reload above may have rebuilt the cards while the id was still in m_closing, giving
        // the new card a spinner too. Marks are found by ticket id, so this call reaches whichever
        // cards exist now.
        m_closing.remove(ticket.id);
        updateCardMarks();
    }
}

void TicketListPage::openTicket(const Ticket &ticket)
{
    // Opening a ticket counts as reading its answer. remove tells whether a mark was there, so the
    // cards are left alone when none was.
    if (m_waiting.remove(ticket.id))
        updateCardMarks();
    PageOrSideSheetOptions options;
    options.width = 600;
    // The builder keeps just the id, because the reference may not last as long as the lambda. The
    // detail page fetches the ticket itself.
    const qint64 id = ticket.id;
    QPointer<TicketListPage> self(this);
    showPageOrSideSheet(
        this, [id](widgets::SheetType type) { return buildTicketDetail(type, id); }, options,
        [self](const RouteResult &) {
            // The list is reloaded however the detail page was left, since a reply or a close
            // there changes what the card shows. The route's result is ignored.
            if (self)
                detach(self->loadTickets());
        });
}

void TicketListPage::render()
{
    m_refresh->setBusy(m_refreshing);
    m_fab->setEnabled(!m_creating);
    m_fab->setGlyph(m_creating ? char32_t(0xE88B) : glyph::add); // hourglass_empty while creating
    showBodyState(m_body, bodyState(), m_errorText.value_or(QString()));
}

void TicketListPage::rebuildCards()
{
    // Empties the column down to its last item, which stays in place so that the cards inserted
    // below always come before it.
    while (m_listColumn->count() > 1) {
        QLayoutItem *item = m_listColumn->takeAt(0);
        // takeAt gives up both parts: the layout item is deleted here, while the card is left to
        // deleteLater so that it survives until control returns to the event loop.
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    for (int i = 0; i < m_tickets.size(); ++i)
        m_listColumn->insertWidget(i, ticketCard(m_tickets[i]));
}

// Builds the card for one ticket: coloured band, subject row and, if there are messages, a preview
// of the last. The ticketId property and the object names matter beyond styling, because
// updateCardMarks finds the card and its parts through them.
QWidget *TicketListPage::ticketCard(const Ticket &ticket)
{
    const KitPalette &pal = KitTheme::instance().palette();
    auto *card = new TicketCard;
    card->setObjectName(QStringLiteral("ticketCard"));
    card->setProperty("ticketId", ticket.id);
    card->setCursor(Qt::PointingHandCursor);
    QPointer<TicketListPage> self(this);
    // The ticket is captured by value, so the card keeps what it was built from even after
    // m_tickets has been replaced.
    card->onTap = [self, ticket] {
        if (self)
            self->openTicket(ticket);
    };
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(1, 1, 1, 14);
    column->setSpacing(8);
    const LevelColors colors = levelColors(ticket.level);
    auto *band = new HeaderBand;
    band->fill = colors.band;
    auto *brow = new QHBoxLayout(band);
    brow->setContentsMargins(14, 8, 14, 8);
    brow->setSpacing(6);
    brow->addWidget(makeLabel(KitTheme::iconText(glyph::flag), colors.ink, KitTheme::iconFont(16)));
    auto *priority = makeLabel(ticketPriorityText(ticket), colors.ink, KitTheme::instance().font(TextStyle::labelMedium));
    priority->setObjectName(QStringLiteral("ticketPriority"));
    brow->addWidget(priority);
    brow->addStretch(1);
    // The list writes every time, the epoch for 0 too (the detail says "Unknown time").
    const QString createdText
        = QDateTime::fromSecsSinceEpoch(ticket.createdAt).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm"));
    auto *created = makeLabel(createdText, withAlpha(colors.ink, 204), KitTheme::instance().font(TextStyle::labelSmall));
    created->setObjectName(QStringLiteral("ticketCreated"));
    brow->addWidget(created);
    column->addWidget(band);

    auto *row = new QHBoxLayout;
    row->setContentsMargins(14, 0, 10, 0);
    row->setSpacing(8);
    QFont bold = KitTheme::instance().font(TextStyle::titleSmall);
    bold.setWeight(QFont::Bold);
    auto *subject = new ElidingLabel(ticket.subject, bold, pal.onSurface);
    subject->setObjectName(QStringLiteral("ticketSubject"));
    row->addWidget(subject, 1);
    // The marks a click changes (the waiting dot, closing) are shown or hidden
    // by updateCardMarks on the same widgets.
    auto *dot = new Dot;
    dot->setObjectName(QStringLiteral("ticketWaitingDot"));
    row->addWidget(dot);
    // A ticket with a status other than 0 gets a chip and no spinner or close button, so
    // updateCardMarks has to cope with cards that lack them.
    if (ticket.status != 0) {
        row->addWidget(makeChip(ticket.statusText(), pal.surfaceContainerHighest, pal.onSurfaceVariant, glyph::done));
    } else {
        auto *spinner = new widgets::Spinner(20);
        spinner->setObjectName(QStringLiteral("ticketClosing"));
        row->addWidget(spinner);
        auto *close = new KitButton(KitButton::Kind::text, texts().closeTicket());
        close->setObjectName(QStringLiteral("ticketCloseButton"));
        close->setGlyph(glyph::close);
        close->setCompact(true);
        const Ticket copy = ticket;
        connect(close, &QAbstractButton::clicked, this, [self, copy] {
            if (self)
                detach(self->closeTicket(copy));
        });
        row->addWidget(close);
    }
    column->addLayout(row);
    // The preview dereferences messages and calls last(), and both depend on this check: last() on
    // an empty list is not allowed.
    if (ticket.messageCount() > 0) {
        auto *last = new ElidedLabel(ticket.messages->last().message, TextStyle::bodySmall, 2);
        last->setObjectName(QStringLiteral("ticketLastMessage"));
        last->setMaxLines(2);
        widgets::useTextStyle(last, TextStyle::bodySmall);
        last->setColor(withAlpha(pal.onSurfaceVariant, 200));
        auto *wrap = new QHBoxLayout;
        wrap->setContentsMargins(14, 0, 14, 0);
        wrap->addWidget(last);
        column->addLayout(wrap);
    }
    // Runs after the rows have been added to the card, because it looks up the dot, the spinner
    // and the button among the card's children.
    updateCardMarks(card, ticket.id);
    return card;
}

// Sets one card's marks from m_waiting and m_closing. Each lookup may come back null, which is
// normal for a closed ticket's missing parts. Spinner and close button take opposite values, so
// one of the two is shown.
void TicketListPage::updateCardMarks(QWidget *card, qint64 id)
{
    const bool closing = m_closing.contains(id);
    if (auto *dot = card->findChild<QWidget *>(QStringLiteral("ticketWaitingDot")))
        dot->setVisible(m_waiting.contains(id));
    if (auto *spinner = card->findChild<QWidget *>(QStringLiteral("ticketClosing")))
        spinner->setVisible(closing);
    if (auto *close = card->findChild<QWidget *>(QStringLiteral("ticketCloseButton")))
        close->setVisible(!closing);
}

// Applies the marks to the cards in place, so a click doesn't rebuild the list.
void TicketListPage::updateCardMarks()
{
    // The search covers direct children of m_list, so a card wrapped in another widget would no
    // longer be found. The id comes from the property that ticketCard set.
    for (QWidget *card : m_list->findChildren<QWidget *>(QStringLiteral("ticketCard"), Qt::FindDirectChildrenOnly))
        updateCardMarks(card, card->property("ticketId").toLongLong());
}

// Returns an unparented page, which the caller has to place or delete.
QWidget *buildTicketList(widgets::SheetType type)
{
    return new TicketListPage(type);
}

} // namespace tv::pages::support
