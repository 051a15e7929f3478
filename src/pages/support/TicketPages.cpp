#include "pages/support/TicketPages.h"

#include "l10n/AppLocalizations.h"
#include "pages/support/SupportWidgets.h"
#include "panel/PanelError.h"
#include "panel/TicketOperations.h"
#include "state/Providers.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/Curves.h"
#include "widgets/ElidedLabel.h"
#include "widgets/KitTheme.h"
#include "widgets/MessageManager.h"
#include "widgets/Navigator.h"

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
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tv::pages::support {

using namespace widgets;
using panel::Ticket;
using panel::TicketMessage;

namespace {

const l10n::AppLocalizations &t()
{
    return l10n::AppLocalizations::current();
}

const QColor failureRed(0xF4, 0x43, 0x36);
const QColor successGreen(0x4C, 0xAF, 0x50);

// An elevated card that runs `onTap` when clicked.
class TicketCard : public Tappable
{
public:
    using Tappable::Tappable;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const KitPalette &pal = KitTheme::instance().palette();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -3), 12, 12);
        p.fillPath(path.translated(0, 2), withAlpha(pal.shadow, 26));
        p.fillPath(path, pal.surfaceContainerLow);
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

LevelColors levelColors(qint64 level)
{
    const KitPalette &pal = KitTheme::instance().palette();
    if (level == 2)
        return { withAlpha(pal.errorContainer, 128), pal.onErrorContainer };
    if (level == 1)
        return { withAlpha(pal.secondaryContainer, 128), pal.onSecondaryContainer };
    return { withAlpha(pal.primaryContainer, 128), pal.onPrimaryContainer };
}

QString priorityText(const Ticket &ticket)
{
    return t().priority() + QStringLiteral(":") + ticket.levelText();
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
    titleField->setPlaceholderText(t().ticketTitle());
    auto *titleError = makeLabel(QString(), pal.error, KitTheme::instance().font(TextStyle::bodySmall));
    titleError->hide();
    auto *level = new QComboBox;
    level->setObjectName(QStringLiteral("ticketLevelField"));
    level->addItem(t().low(), 0);
    level->addItem(t().medium(), 1);
    level->addItem(t().high(), 2);
    level->setCurrentIndex(int(std::clamp<qint64>(start.level, 0, 2)));
    auto *contentField = new QPlainTextEdit(start.content);
    contentField->setObjectName(QStringLiteral("ticketContentField"));
    contentField->setPlaceholderText(t().ticketContent());
    contentField->setFixedHeight(contentField->fontMetrics().lineSpacing() * 3 + 16);
    auto *contentError = makeLabel(QString(), pal.error, KitTheme::instance().font(TextStyle::bodySmall));
    contentError->hide();
    column->addWidget(makeLabel(t().ticketTitle(), pal.onSurfaceVariant, KitTheme::instance().font(TextStyle::labelMedium)));
    column->addWidget(titleField);
    column->addWidget(titleError);
    column->addSpacing(6);
    column->addWidget(makeLabel(t().priority(), pal.onSurfaceVariant, KitTheme::instance().font(TextStyle::labelMedium)));
    column->addWidget(level);
    column->addSpacing(6);
    column->addWidget(makeLabel(t().ticketContent(), pal.onSurfaceVariant, KitTheme::instance().font(TextStyle::labelMedium)));
    column->addWidget(contentField);
    column->addWidget(contentError);
    auto *cancel = new KitButton(KitButton::Kind::text, t().cancel());
    auto *create = new KitButton(KitButton::Kind::filled, t().create());
    create->setObjectName(QStringLiteral("createTicketConfirm"));
    auto *dialog = new CommonDialog(t().createTicket(), content, { cancel, create });
    dialog->setObjectName(QStringLiteral("createTicketDialog"));
    auto form = std::make_shared<TicketForm>(start);
    // A message goes as soon as its field is edited again.
    QObject::connect(titleField, &QLineEdit::textChanged, titleError, &QWidget::hide);
    QObject::connect(contentField, &QPlainTextEdit::textChanged, contentError, &QWidget::hide);
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, [dialog] { Route::closeFrom(dialog, false); });
    QObject::connect(create, &QAbstractButton::clicked, dialog, [=] {
        form->title = titleField->text().trimmed();
        form->level = level->currentData().toLongLong();
        form->content = contentField->toPlainText().trimmed();
        titleError->setText(t().pleaseInputTicketTitle());
        titleError->setVisible(form->title.isEmpty());
        contentError->setText(t().pleaseInputTicketContent());
        contentError->setVisible(form->content.isEmpty());
        if (!form->title.isEmpty() && !form->content.isEmpty())
            Route::closeFrom(dialog, true);
    });
    AppDialogOptions options;
    const RouteResult result = co_await execAppDialog(dialog, options);
    if (!result || !result->toBool())
        co_return std::nullopt;
    co_return *form;
}

QCoro::Task<bool> confirmDialog()
{
    const KitPalette &pal = KitTheme::instance().palette();
    auto *text = makeLabel(t().confirmCloseTicket(), pal.onSurfaceVariant, KitTheme::instance().font(TextStyle::bodyMedium));
    text->setWordWrap(true);
    auto *cancel = new KitButton(KitButton::Kind::text, t().cancel());
    auto *confirm = new KitButton(KitButton::Kind::filled, t().confirm());
    confirm->setObjectName(QStringLiteral("closeTicketConfirm"));
    auto *dialog = new CommonDialog(t().closeTicket(), text, { cancel, confirm });
    QObject::connect(cancel, &QAbstractButton::clicked, dialog, [dialog] { Route::closeFrom(dialog, false); });
    QObject::connect(confirm, &QAbstractButton::clicked, dialog, [dialog] { Route::closeFrom(dialog, true); });
    AppDialogOptions options;
    const RouteResult result = co_await execAppDialog(dialog, options);
    co_return result && result->toBool();
}

void writeBadges(const QList<Ticket> &tickets)
{
    const panel::TicketBadges badges = panel::ticketBadges(tickets);
    state::BadgeCounters &counters = state::BadgeCounters::instance();
    counters.openTicket = badges.hasOpenTickets;
    counters.openTicketCount = badges.openTicketCount;
}

} // namespace

QString formatTicketTime(qint64 seconds)
{
    if (seconds <= 0)
        return t().unknownTime();
    const QDateTime time = QDateTime::fromMSecsSinceEpoch(seconds * 1000).toLocalTime();
    if (!time.isValid())
        return t().timeError();
    return time.toString(QStringLiteral("yyyy-MM-dd HH:mm"));
}

// ---- TicketListPage

TicketListPage::TicketListPage(widgets::SheetType type, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("ticketListPage"));
    askForm = formDialog;
    confirmClose = confirmDialog;
    m_body = new QStackedWidget;
    m_loadingView = makeLoadingView();
    m_emptyView = makeEmptyView(glyph::inbox, t().noTicket(), QString());
    m_list = new QWidget;
    m_listColumn = new QVBoxLayout(m_list);
    m_listColumn->setContentsMargins(16, 16, 16, 88);
    m_listColumn->setSpacing(12);
    m_listColumn->addStretch(1);
    m_body->addWidget(m_loadingView);
    m_body->addWidget(m_emptyView);
    m_body->addWidget(makeScroll(m_list));
    QPointer<TicketListPage> self(this);
    m_refresh = new BusyIconButton(glyph::refresh, t().refresh(), [self] {
        if (self)
            detach(self->loadTickets());
    });
    m_refresh->setObjectName(QStringLiteral("ticketsRefresh"));
    auto *frame = new AdaptiveSheetScaffold(type, m_body, t().myTickets(), { m_refresh });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);
    m_fab = new KitButton(KitButton::Kind::filled, t().createTicket(), this);
    m_fab->setObjectName(QStringLiteral("createTicketButton"));
    m_fab->setGlyph(glyph::add);
    connect(m_fab, &QAbstractButton::clicked, this, [self] {
        if (self)
            detach(self->createTicket());
    });
    connect(qApp, &QGuiApplication::applicationStateChanged, this, &TicketListPage::applicationStateChanged);
    render();
}

TicketListPage::~TicketListPage()
{
    *m_alive = false;
    stopAutoRefresh();
}

QString TicketListPage::bodyState() const
{
    if (m_loading)
        return QStringLiteral("loading");
    if (m_errorText)
        return QStringLiteral("error");
    return m_tickets.isEmpty() ? QStringLiteral("empty") : QStringLiteral("list");
}

void TicketListPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    placeFab();
    if (!m_initialised) {
        m_initialised = true;
        detach(loadTickets(true));
    }
}

void TicketListPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFab();
}

void TicketListPage::placeFab()
{
    const QSize s = m_fab->sizeHint();
    m_fab->setGeometry(width() - s.width() - 16, height() - s.height() - 16, s.width(), s.height());
    m_fab->raise();
}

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
        if (initial)
            m_waiting.clear();
        m_waiting.unite(waiting);
        rebuildCards();
        render();
        writeBadges(tickets);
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
    m_loadBusy = false;
}

void TicketListPage::startAutoRefresh()
{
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
        self->m_timer = 0;
        self->scheduleTick();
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
    if (m_silentBusy || m_loadBusy)
        co_return;
    QPointer<TicketListPage> self(this);
    m_silentBusy = true;
    try {
        const QList<Ticket> tickets = co_await panel::fetchTickets(supportClient());
        if (!self)
            co_return;
        const bool changed = tickets != m_tickets;
        m_tickets = tickets;
        bool marked = false;
        for (const Ticket &ticket : tickets) {
            if (ticket.hasAnswerWaiting() && !m_waiting.contains(ticket.id)) {
                m_waiting.insert(ticket.id);
                marked = true;
            }
        }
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
    if (m_creating || !m_guard.allow())
        co_return;
    QPointer<TicketListPage> self(this);
    m_creating = true;
    render();
    const TicketForm start = m_form;
    const std::optional<TicketForm> form = co_await askForm(start);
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
                m_form = TicketForm {};
                co_await loadTickets();
                if (self)
                    showSnack(this, t().ticketCreatedSuccessfully(), 4000);
            } else {
                showSnack(this, t().createTicketFailed(), 4000);
            }
        } catch (...) {
            const QString text = panel::failureText(std::current_exception());
            if (self)
                showSnack(this, text, 4000);
        }
    }
    if (self) {
        m_creating = false;
        render();
    }
}

QCoro::Task<> TicketListPage::closeTicket(Ticket ticket)
{
    if (m_closing.contains(ticket.id) || !m_guard.allow())
        co_return;
    QPointer<TicketListPage> self(this);
    const bool confirmed = co_await confirmClose();
    if (!self || !confirmed)
        co_return;
    m_closing.insert(ticket.id, true);
    rebuildCards();
    try {
        const bool closed = co_await panel::closeTicket(supportClient(), ticket.id);
        if (!self)
            co_return;
        if (closed) {
            m_waiting.remove(ticket.id);
            co_await loadTickets();
            if (self)
                showSnack(this, t().ticketClosed(), 4000);
        } else {
            showSnack(this, t().closeTicketFailed(), 4000);
        }
    } catch (...) {
        const QString text = panel::failureText(std::current_exception());
        if (self)
            showSnack(this, text, 4000);
    }
    if (self) {
        m_closing.remove(ticket.id);
        rebuildCards();
    }
}

void TicketListPage::openTicket(const Ticket &ticket)
{
    if (m_waiting.remove(ticket.id))
        rebuildCards();
    PageOrSideSheetOptions options;
    options.width = 600;
    const qint64 id = ticket.id;
    QPointer<TicketListPage> self(this);
    showPageOrSideSheet(
        this, [id](widgets::SheetType type) { return buildTicketDetail(type, id); }, options,
        [self](const RouteResult &) {
            if (self)
                detach(self->loadTickets());
        });
}

void TicketListPage::render()
{
    m_refresh->setBusy(m_refreshing);
    m_fab->setEnabled(!m_creating);
    m_fab->setGlyph(m_creating ? char32_t(0xE88B) : glyph::add); // hourglass_empty while creating
    QPointer<TicketListPage> self(this);
    showBodyState(m_body, m_errorView, bodyState(), m_loadingView, m_emptyView, m_body->widget(2), QString(),
                  m_errorText.value_or(QString()), [self] {
                      if (self)
                          detach(self->loadTickets());
                  });
}

void TicketListPage::rebuildCards()
{
    while (m_listColumn->count() > 1) {
        QLayoutItem *item = m_listColumn->takeAt(0);
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    for (int i = 0; i < m_tickets.size(); ++i)
        m_listColumn->insertWidget(i, ticketCard(m_tickets[i]));
}

QWidget *TicketListPage::ticketCard(const Ticket &ticket)
{
    const KitPalette &pal = KitTheme::instance().palette();
    auto *card = new TicketCard;
    card->setObjectName(QStringLiteral("ticketCard"));
    card->setProperty("ticketId", ticket.id);
    card->setCursor(Qt::PointingHandCursor);
    QPointer<TicketListPage> self(this);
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
    auto *priority = makeLabel(priorityText(ticket), colors.ink, KitTheme::instance().font(TextStyle::labelMedium));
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
    if (m_waiting.contains(ticket.id)) {
        auto *dot = new Dot;
        dot->setObjectName(QStringLiteral("ticketWaitingDot"));
        row->addWidget(dot);
    }
    if (ticket.status != 0) {
        row->addWidget(makeChip(ticket.statusText(), pal.surfaceContainerHighest, pal.onSurfaceVariant, glyph::done));
    } else if (m_closing.contains(ticket.id)) {
        row->addWidget(new Spinner(20));
    } else {
        auto *close = new KitButton(KitButton::Kind::text, t().closeTicket());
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
    if (ticket.messageCount() > 0) {
        auto *last = new ElidedLabel(ticket.messages->last().message, TextStyle::bodySmall, 2);
        last->setObjectName(QStringLiteral("ticketLastMessage"));
        last->setMaxLines(2);
        last->setFont(KitTheme::instance().font(TextStyle::bodySmall));
        last->setColor(withAlpha(pal.onSurfaceVariant, 200));
        auto *wrap = new QHBoxLayout;
        wrap->setContentsMargins(14, 0, 14, 0);
        wrap->addWidget(last);
        column->addLayout(wrap);
    }
    return card;
}

// ---- TicketDetailPage

namespace {

// One message: a bubble with the text and, under it, the time.
QWidget *bubble(const TicketMessage &message)
{
    const KitPalette &pal = KitTheme::instance().palette();
    auto *row = new QWidget;
    row->setObjectName(message.isMe ? QStringLiteral("bubbleMine") : QStringLiteral("bubbleTheirs"));
    auto *h = new QHBoxLayout(row);
    h->setContentsMargins(0, 0, 0, 0);
    auto *box = new RoundedBox(message.isMe ? pal.primaryContainer : pal.surfaceContainerHigh, 8);
    auto *v = new QVBoxLayout(box);
    v->setContentsMargins(12, 8, 12, 8);
    v->setSpacing(4);
    auto *text = makeLabel(message.message, message.isMe ? pal.onPrimaryContainer : pal.onSurface,
                           KitTheme::instance().font(TextStyle::bodyMedium));
    text->setObjectName(QStringLiteral("bubbleText"));
    text->setWordWrap(true);
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(text);
    auto *time = makeLabel(formatTicketTime(message.createdAt), withAlpha(pal.onSurfaceVariant, 170),
                           KitTheme::instance().font(TextStyle::labelSmall));
    time->setAlignment(message.isMe ? Qt::AlignRight : Qt::AlignLeft);
    v->addWidget(time);
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    box->setMaximumWidth(520);
    if (message.isMe)
        h->addStretch(1);
    h->addWidget(box, 4);
    if (!message.isMe)
        h->addStretch(1);
    return row;
}

} // namespace

TicketDetailPage::TicketDetailPage(qint64 ticketId, widgets::SheetType type, QWidget *parent)
    : QWidget(parent)
    , m_id(ticketId)
{
    setObjectName(QStringLiteral("ticketDetailPage"));
    const KitPalette &pal = KitTheme::instance().palette();
    m_body = new QStackedWidget;
    m_loadingView = makeLoadingView();
    m_conversationPage = new QWidget;
    auto *pageColumn = new QVBoxLayout(m_conversationPage);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);
    auto *content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(8);
    m_column->addStretch(1);
    m_scroll = makeScroll(content);
    m_scroll->setObjectName(QStringLiteral("ticketConversation"));
    pageColumn->addWidget(m_scroll, 1);

    m_replyBar = new RoundedBox(pal.surface, 0);
    m_replyBar->setObjectName(QStringLiteral("ticketReplyBar"));
    auto *bar = new QHBoxLayout(m_replyBar);
    bar->setContentsMargins(16, 16, 16, 16);
    bar->setSpacing(16);
    m_replyField = new QLineEdit;
    m_replyField->setObjectName(QStringLiteral("ticketReplyField"));
    m_replyField->setPlaceholderText(t().inputReplyContent());
    m_replyField->setMinimumHeight(40);
    bar->addWidget(m_replyField, 1);
    m_sendSpinner = new Spinner(20);
    m_sendSpinner->hide();
    bar->addWidget(m_sendSpinner);
    m_send = new KitButton(KitButton::Kind::filled, t().send());
    m_send->setObjectName(QStringLiteral("ticketSendButton"));
    bar->addWidget(m_send);
    pageColumn->addWidget(m_replyBar);
    m_replyBar->hide();
    m_body->addWidget(m_loadingView);
    m_body->addWidget(m_conversationPage);

    QPointer<TicketDetailPage> self(this);
    connect(m_replyField, &QLineEdit::returnPressed, this, [self] {
        if (self)
            detach(self->sendReply());
    });
    connect(m_send, &QAbstractButton::clicked, this, [self] {
        if (self)
            detach(self->sendReply());
    });
    m_closeAction = new KitButton(glyph::close);
    m_closeAction->setObjectName(QStringLiteral("ticketCloseAction"));
    m_closeAction->setToolTip(t().closeTicket());
    m_closeAction->hide();
    connect(m_closeAction, &QAbstractButton::clicked, this, [self] {
        if (self)
            detach(self->closeTicket());
    });
    auto *refresh = new KitButton(glyph::refresh);
    refresh->setObjectName(QStringLiteral("ticketRefresh"));
    refresh->setToolTip(t().refresh());
    connect(refresh, &QAbstractButton::clicked, this, [self] {
        if (self)
            detach(self->loadTicket());
    });
    auto *frame = new AdaptiveSheetScaffold(type, m_body, t().ticketDetail(), { m_closeAction, refresh });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);

    m_scrollAnimation = new QVariantAnimation(this);
    m_scrollAnimation->setDuration(300);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { m_scroll->verticalScrollBar()->setValue(v.toInt()); });
    render();
}

TicketDetailPage::~TicketDetailPage()
{
    *m_alive = false;
    if (m_timer)
        supportClock().cancelTimer(m_timer);
}

QString TicketDetailPage::bodyState() const
{
    if (m_loading)
        return QStringLiteral("loading");
    if (m_errorText)
        return QStringLiteral("error");
    return QStringLiteral("conversation");
}

bool TicketDetailPage::replyBarShown() const
{
    return !m_replyBar->isHidden();
}

bool TicketDetailPage::closeActionShown() const
{
    return !m_closeAction->isHidden();
}

void TicketDetailPage::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_initialised) {
        m_initialised = true;
        detach(loadTicket());
        startAutoRefresh();
    }
}

QCoro::Task<> TicketDetailPage::loadTicket()
{
    QPointer<TicketDetailPage> self(this);
    m_loading = true;
    m_errorText.reset();
    render();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        try {
            const Ticket ticket = co_await panel::fetchTicket(supportClient(), m_id);
            if (!self)
                co_return;
            m_loading = false;
            applyTicket(ticket);
            render();
            scrollToEnd();
            co_return;
        } catch (...) {
            const QString text = panel::failureText(std::current_exception());
            if (!self)
                co_return;
            if (attempt == 3) {
                m_errorText = text;
                m_loading = false;
                render();
                co_return;
            }
        }
        co_await sleepOn(supportClock(), 1000);
        if (!self)
            co_return;
    }
}

bool TicketDetailPage::canPoll() const
{
    // Nothing to learn while nobody sees the page, nor from a closed ticket.
    if (!isVisible() || (window() && window()->isMinimized()))
        return false;
    return !(m_ticket && !m_ticket->isOpen());
}

void TicketDetailPage::startAutoRefresh()
{
    if (m_timer)
        supportClock().cancelTimer(m_timer);
    m_timer = 0;
    scheduleTick();
}

void TicketDetailPage::scheduleTick()
{
    std::weak_ptr<bool> alive = m_alive;
    QPointer<TicketDetailPage> self(this);
    m_timer = supportClock().startTimer(refreshMs, [alive, self] {
        if (alive.expired() || !self)
            return;
        self->m_timer = 0;
        if (self->m_ticket && !self->m_ticket->isOpen())
            return; // a closed ticket changes no more: the poll ends here
        self->scheduleTick();
        if (!self->m_loading && !self->m_sending && self->canPoll())
            detach(self->silentRefresh());
    });
}

QCoro::Task<> TicketDetailPage::silentRefresh()
{
    QPointer<TicketDetailPage> self(this);
    try {
        const Ticket ticket = co_await panel::fetchTicket(supportClient(), m_id);
        if (!self)
            co_return;
        const qsizetype old = m_lastMessageCount;
        applyTicket(ticket);
        render();
        if (old > 0 && old < m_lastMessageCount)
            scrollToEnd();
    } catch (...) {
        // A poll that fails keeps the last ticket shown.
    }
}

void TicketDetailPage::applyTicket(const Ticket &ticket)
{
    m_ticket = ticket;
    m_lastMessageCount = ticket.messageCount();
    updateHeader();
    syncBubbles();
    const bool open = ticket.isOpen();
    m_replyBar->setVisible(open);
    m_closeAction->setVisible(open);
    if (!open && m_timer) {
        supportClock().cancelTimer(m_timer);
        m_timer = 0;
    }
}

void TicketDetailPage::updateHeader()
{
    const Ticket &ticket = *m_ticket;
    if (m_header && m_headerShown.subject == ticket.subject && m_headerShown.status == ticket.status
        && m_headerShown.level == ticket.level && m_headerShown.createdAt == ticket.createdAt)
        return;
    m_headerShown = ticket;
    const KitPalette &pal = KitTheme::instance().palette();
    auto *card = new RoundedBox(pal.surfaceContainerLow, 12, withAlpha(pal.outlineVariant, 150));
    card->setObjectName(QStringLiteral("ticketHeader"));
    auto *v = new QVBoxLayout(card);
    v->setContentsMargins(16, 14, 16, 14);
    v->setSpacing(10);
    auto *top = new QHBoxLayout;
    QFont bold = KitTheme::instance().font(TextStyle::titleMedium);
    bold.setWeight(QFont::Bold);
    auto *subject = makeLabel(ticket.subject, pal.onSurface, bold);
    subject->setObjectName(QStringLiteral("ticketHeaderSubject"));
    subject->setWordWrap(true);
    top->addWidget(subject, 1);
    const bool open = ticket.status == 0;
    top->addWidget(makeChip(ticket.statusText(), open ? pal.primaryContainer : pal.surfaceContainerHighest,
                            open ? pal.onPrimaryContainer : pal.onSurfaceVariant));
    v->addLayout(top);
    auto *bottom = new QHBoxLayout;
    const QColor fill = ticket.level == 2 ? pal.errorContainer
        : ticket.level == 1               ? pal.secondaryContainer
                                          : pal.surfaceContainerHighest;
    const QColor ink = ticket.level == 2 ? pal.onErrorContainer
        : ticket.level == 1              ? pal.onSecondaryContainer
                                         : pal.onSurfaceVariant;
    bottom->addWidget(makeChip(priorityText(ticket), fill, ink, glyph::flag));
    bottom->addStretch(1);
    bottom->addWidget(makeLabel(formatTicketTime(ticket.createdAt), withAlpha(pal.onSurfaceVariant, 200),
                                KitTheme::instance().font(TextStyle::labelSmall)));
    v->addLayout(bottom);
    if (m_header) {
        delete m_column->replaceWidget(m_header, card);
        m_header->deleteLater();
    } else {
        m_column->insertWidget(0, card);
        m_column->insertSpacing(1, 8);
    }
    m_header = card;
}

void TicketDetailPage::syncBubbles()
{
    const QList<TicketMessage> messages = m_ticket->messages.value_or(QList<TicketMessage> {});
    // The messages shown so far are kept as long as they come back unchanged:
    // a poll without news builds nothing, one new message builds one bubble.
    qsizetype same = 0;
    while (same < m_shownMessages.size() && same < messages.size() && m_shownMessages[same] == messages[same])
        ++same;
    while (m_bubbles.size() > same) {
        QWidget *b = m_bubbles.takeLast();
        m_column->removeWidget(b);
        b->deleteLater();
    }
    m_shownMessages = messages.mid(0, same);
    const int base = 2; // header and its spacing
    for (qsizetype i = same; i < messages.size(); ++i) {
        QWidget *b = bubble(messages[i]);
        m_column->insertWidget(base + int(i), b);
        m_bubbles.append(b);
        m_shownMessages.append(messages[i]);
        ++m_bubblesBuilt;
    }
    if (messages.isEmpty() && !m_noMessages) {
        m_noMessages = makeLabel(t().noTicket(), withAlpha(KitTheme::instance().palette().onSurfaceVariant, 170),
                                 KitTheme::instance().font(TextStyle::bodyMedium));
        m_noMessages->setObjectName(QStringLiteral("ticketNoMessages"));
        static_cast<QLabel *>(m_noMessages)->setAlignment(Qt::AlignCenter);
        m_column->insertWidget(base, m_noMessages);
    } else if (!messages.isEmpty() && m_noMessages) {
        m_column->removeWidget(m_noMessages);
        m_noMessages->deleteLater();
        m_noMessages = nullptr;
    }
}

void TicketDetailPage::scrollToEnd()
{
    std::weak_ptr<bool> alive = m_alive;
    QPointer<TicketDetailPage> self(this);
    supportClock().startTimer(300, [alive, self] {
        if (alive.expired() || !self)
            return;
        QScrollBar *bar = self->m_scroll->verticalScrollBar();
        self->m_scrollAnimation->stop();
        self->m_scrollAnimation->setStartValue(bar->value());
        self->m_scrollAnimation->setEndValue(bar->maximum());
        self->m_scrollAnimation->start();
    });
}

QCoro::Task<> TicketDetailPage::sendReply()
{
    if (m_sending || !m_guard.allow())
        co_return;
    const QString text = m_replyField->text().trimmed();
    if (text.isEmpty())
        co_return;
    QPointer<TicketDetailPage> self(this);
    m_sending = true;
    render();
    try {
        const bool taken = co_await panel::replyTicket(supportClient(), m_id, text);
        if (!self)
            co_return;
        if (taken) {
            m_replyField->clear();
            co_await silentRefresh();
            if (self)
                scrollToEnd();
        } else {
            // The panel did not take it: the text stays for another try.
            showSnack(this, t().replyFailed() + QStringLiteral(":") + t().replyTicketFailed(), 4000, failureRed);
        }
    } catch (...) {
        const QString failure = panel::failureText(std::current_exception());
        if (self)
            showSnack(this, t().replyFailed() + QStringLiteral(":") + failure, 4000, failureRed);
    }
    if (self) {
        m_sending = false;
        render();
    }
}

QCoro::Task<> TicketDetailPage::closeTicket()
{
    if (!m_guard.allow())
        co_return;
    QPointer<TicketDetailPage> self(this);
    try {
        const bool closed = co_await panel::closeTicket(supportClient(), m_id);
        if (!self)
            co_return;
        if (closed) {
            showSnack(this, t().ticketClosed(), 4000, successGreen);
            Route::closeFrom(this, true);
        } else {
            showSnack(this, t().failedToCloseTicket(), 4000, failureRed);
        }
    } catch (...) {
        const QString failure = panel::failureText(std::current_exception());
        if (self)
            showSnack(this, t().failedToCloseTicket() + QStringLiteral(":") + failure, 4000, failureRed);
    }
}

void TicketDetailPage::render()
{
    m_send->setEnabled(!m_sending);
    m_sendSpinner->setVisible(m_sending);
    QPointer<TicketDetailPage> self(this);
    showBodyState(m_body, m_errorView, bodyState(), m_loadingView, nullptr, m_conversationPage, QString(),
                  m_errorText.value_or(QString()), [self] {
                      if (self)
                          detach(self->loadTicket());
                  });
}

QWidget *buildTicketList(widgets::SheetType type)
{
    return new TicketListPage(type);
}

QWidget *buildTicketDetail(widgets::SheetType type, qint64 id)
{
    return new TicketDetailPage(id, type);
}

} // namespace tv::pages::support
