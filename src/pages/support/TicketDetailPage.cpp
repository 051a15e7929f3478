/*
 * Shows one support ticket as a header card over a column of message bubbles, with a reply bar and
 * a close button while the ticket is open. The full load, the timer poll and a sent reply share
 * one path: the fetched ticket goes through applyTicket, which updates header, bubbles and
 * visibility, and render then sets the body state and the send controls. Requests are coroutines
 * that can outlive the page, so they test a QPointer after a wait before touching members. Timer
 * callbacks also hold a weak reference to m_alive. Polling starts at the first show and ends once
 * the ticket comes back closed.
 */
#include "pages/support/TicketDetailPage.h"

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
    // Plain text keeps markup in a message literal: "<b>hi</b>" is shown with its tags instead of
    // being rendered as bold.
    text->setTextFormat(Qt::PlainText);
    text->setTextInteractionFlags(Qt::TextSelectableByMouse);
    v->addWidget(text);
    auto *time = makeLabel(formatTicketTime(message.createdAt), withAlpha(pal.onSurfaceVariant, 170),
                           KitTheme::instance().font(TextStyle::labelSmall));
    time->setAlignment(message.isMe ? Qt::AlignRight : Qt::AlignLeft);
    v->addWidget(time);
    // The Maximum policy stops the box from growing past its size hint, so a short message gets a
    // short bubble; the 520 cap makes long text wrap.
    box->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    box->setMaximumWidth(520);
    // The stretch goes in before the box for own messages and after it for the others, which
    // pushes own bubbles to the right edge and the rest to the left.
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
    m_conversationPage = new QWidget;
    auto *pageColumn = new QVBoxLayout(m_conversationPage);
    pageColumn->setContentsMargins(0, 0, 0, 0);
    pageColumn->setSpacing(0);
    auto *content = new QWidget;
    m_column = new QVBoxLayout(content);
    m_column->setContentsMargins(16, 16, 16, 16);
    m_column->setSpacing(8);
    // This stretch stays the last item, since header and bubbles are inserted by index in front of
    // it. It takes up spare height, so a short conversation sits at the top.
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
    m_replyField->setPlaceholderText(texts().inputReplyContent());
    m_replyField->setMinimumHeight(40);
    bar->addWidget(m_replyField, 1);
    m_sendSpinner = new widgets::Spinner(20);
    m_sendSpinner->hide();
    bar->addWidget(m_sendSpinner);
    m_send = new KitButton(KitButton::Kind::filled, texts().send());
    m_send->setObjectName(QStringLiteral("ticketSendButton"));
    bar->addWidget(m_send);
    pageColumn->addWidget(m_replyBar);
    // Hidden until applyTicket has seen an open ticket; the close button below starts out the same
    // way, so neither is offered before the status is known.
    m_replyBar->hide();
    m_body = new LoadBody(m_conversationPage);

    QPointer<TicketDetailPage> self(this);
    // The body calls this to load the conversation. The captured QPointer turns the call into a
    // no-op once the page is gone.
    m_body->setLoader([self] {
        if (self)
            detach(self->loadTicket());
    });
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
    m_closeAction->setToolTip(texts().closeTicket());
    m_closeAction->hide();
    connect(m_closeAction, &QAbstractButton::clicked, this, [self] {
        if (self)
            detach(self->closeTicket());
    });
    auto *refresh = new KitButton(glyph::refresh);
    refresh->setObjectName(QStringLiteral("ticketRefresh"));
    refresh->setToolTip(texts().refresh());
    connect(refresh, &QAbstractButton::clicked, this, [self] {
        if (self)
            detach(self->loadTicket());
    });
    auto *frame = new AdaptiveSheetScaffold(type, m_body, texts().ticketDetail(), { m_closeAction, refresh });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(frame);

    // One animation object is reused for each scroll, so a new scroll can stop the one still
    // running instead of competing with it for the scroll bar.
    m_scrollAnimation = new QVariantAnimation(this);
    m_scrollAnimation->setDuration(300);
    m_scrollAnimation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_scrollAnimation, &QVariantAnimation::valueChanged, this,
            [this](const QVariant &v) { m_scroll->verticalScrollBar()->setValue(v.toInt()); });
    // Comes last because render uses the send button, the spinner and the body created above. As
    // m_loading starts out true, the page opens in the loading state before any request has gone
    // out.
    render();
}

TicketDetailPage::~TicketDetailPage()
{
    *m_alive = false;
    // Cancels the pending poll. The delayed scroll keeps no timer id, so it can't be cancelled
    // here and relies on the checks in its own callback.
    if (m_timer)
        supportClock().cancelTimer(m_timer);
}

QString TicketDetailPage::bodyState() const
{
    // The third argument, which the ticket list fills with "has no tickets", is fixed to false
    // here: a ticket without messages still counts as a conversation and gets its own label from
    // syncBubbles.
    return bodyStateText(m_loading, m_errorText.has_value(), false, QStringLiteral("conversation"));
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
    // The body started the first load as it was shown.
    if (!m_initialised) {
        m_initialised = true;
        startAutoRefresh();
    }
}

// Loads with the loading state on show and tries up to three times. With three failures the course
// is: try, wait, try, wait, try, error. The error text is set by the third failure alone, so the
// page stays in its loading state through the earlier ones.
QCoro::Task<> TicketDetailPage::loadTicket()
{
    QPointer<TicketDetailPage> self(this);
    m_loading = true;
    m_errorText.reset();
    render();
    for (int attempt = 1; attempt <= 3; ++attempt) {
        try {
            const Ticket ticket = co_await panel::fetchTicket(supportClient(), m_id);
            // The coroutine frame lives on after the page is deleted, so this test must come
            // before any member is used. The fetched ticket is a local of the frame and stays
            // valid either way.
            if (!self)
                co_return;
            m_loading = false;
            applyTicket(ticket);
            render();
            scrollToEnd();
            co_return;
        } catch (...) {
            // Read first, while the handler is still running: std::current_exception gives the
            // failure only inside it.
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
        // The pause stands after the try block because C++ does not allow co_await inside a catch
        // handler. The page may be closed during the wait, hence another check before the next
        // attempt.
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
    // With no ticket loaded yet this is true, so a poll may also fetch the first one.
    return !(m_ticket && !m_ticket->isOpen());
}

void TicketDetailPage::startAutoRefresh()
{
    if (m_timer)
        supportClock().cancelTimer(m_timer);
    // Zero means that no tick is pending, which is what polling() reports.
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
        // The timer has fired, so its id is spent. Clearing it first keeps polling() and a later
        // cancel from referring to it, also when the next line ends the poll.
        self->m_timer = 0;
        if (self->m_ticket && !self->m_ticket->isOpen())
            return; // a closed ticket changes no more: the poll ends here
        // Each timer fires once, so the next tick is booked here, before the decision to fetch. A
        // tick skipped because of a load, a reply or a hidden page therefore costs one interval
        // and does not stop the polling.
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
        // Taken before applyTicket overwrites the count. Going from 4 to 5 messages scrolls down,
        // 5 to 5 leaves the reader's position alone, and 0 to 1 does not scroll either, because
        // old must be above zero.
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
    // Stored first, since updateHeader and syncBubbles read m_ticket rather than the parameter,
    // and updateHeader dereferences it without a test.
    m_ticket = ticket;
    m_lastMessageCount = ticket.messageCount();
    updateHeader();
    syncBubbles();
    const bool open = ticket.isOpen();
    m_replyBar->setVisible(open);
    m_closeAction->setVisible(open);
    // Covers a ticket found closed by a load or a reply while a tick is pending. A tick that is
    // running has already booked the next one, and its fetch ends up here too.
    if (!open && m_timer) {
        supportClock().cancelTimer(m_timer);
        m_timer = 0;
    }
}

void TicketDetailPage::updateHeader()
{
    const Ticket &ticket = *m_ticket;
    // Rebuilds the card only when one of the four values it displays has changed. Anything new
    // shown in the header has to join this comparison, or the card would go on showing the old
    // value.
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
    // Level 2 gets the error colours, level 1 the secondary ones, and any other value the neutral
    // surface. The ink below must follow the same cases to stay readable on its fill.
    const QColor fill = ticket.level == 2 ? pal.errorContainer
        : ticket.level == 1               ? pal.secondaryContainer
                                          : pal.surfaceContainerHighest;
    const QColor ink = ticket.level == 2 ? pal.onErrorContainer
        : ticket.level == 1              ? pal.onSecondaryContainer
                                         : pal.onSurfaceVariant;
    bottom->addWidget(makeChip(ticketPriorityText(ticket), fill, ink, glyph::flag));
    bottom->addStretch(1);
    bottom->addWidget(makeLabel(formatTicketTime(ticket.createdAt), withAlpha(pal.onSurfaceVariant, 200),
                                KitTheme::instance().font(TextStyle::labelSmall)));
    v->addLayout(bottom);
    if (m_header) {
        // replaceWidget hands back the old layout item, which belongs to the caller and is deleted
        // at once. The old card is not deleted along with it, so it goes separately through
        // deleteLater.
        delete m_column->replaceWidget(m_header, card);
        m_header->deleteLater();
    } else {
        // The first header takes index 0 and its spacing index 1, which is where the base of 2 in
        // syncBubbles comes from. Later headers replace the card in place, so these indexes hold.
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
    // Removes everything from the first difference on, last bubble first. With A, B, C shown and
    // A, B, D, E fetched, same is 2: C goes, then D is inserted at index 4 and E at 5, and A and B
    // keep their widgets.
    while (m_bubbles.size() > same) {
        QWidget *b = m_bubbles.takeLast();
        m_column->removeWidget(b);
        b->deleteLater();
    }
    // Cut down to the kept part and then refilled in step with m_bubbles, so that entry i in both
    // lists stands for the same message.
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
        m_noMessages = makeLabel(texts().noTicket(), withAlpha(KitTheme::instance().palette().onSurfaceVariant, 170),
                                 KitTheme::instance().font(TextStyle::bodyMedium));
        m_noMessages->setObjectName(QStringLiteral("ticketNoMessages"));
        static_cast<QLabel *>(m_noMessages)->setAlignment(Qt::AlignCenter);
        // The label takes the place of the first bubble. When messages arrive, they are inserted
        // in front of it and the branch below removes it.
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
    // The delay gives the layout time to take in new bubbles. The scroll bar's maximum is read
    // when the timer fires, not when the scroll is asked for, so their height counts.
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
    // While a reply is under way the guard is not even asked, because the first condition already
    // ends the call. Enter and the send button both lead here.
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
            // Fetches the ticket at once so the reply appears without waiting for the next tick.
            // The wait can outlast the page, so self is tested again afterwards.
            co_await silentRefresh();
            if (self)
                scrollToEnd();
        } else {
            // The panel did not take it: the text stays for another try.
            controller::userMessages().showSnack(texts().replyFailed() + QStringLiteral(":") + texts().replyTicketFailed(), 4000,
                                                 state::SnackTone::error, this);
        }
    } catch (...) {
        const QString failure = panel::failureText(std::current_exception());
        if (self)
            controller::userMessages().showSnack(texts().replyFailed() + QStringLiteral(":") + failure,
                                                 4000, state::SnackTone::error, this);
    }
    // Reached after success, refusal and failure alike, so the send button becomes usable again in
    // each case.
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
            // The message is shown before the route closes, while this page can still serve as its
            // context. Nothing touches the page after closeFrom.
            controller::userMessages().showSnack(texts().ticketClosed(), 4000, state::SnackTone::success, this);
            Route::closeFrom(this, true);
        } else {
            controller::userMessages().showSnack(texts().failedToCloseTicket(), 4000, state::SnackTone::error, this);
        }
    } catch (...) {
        const QString failure = panel::failureText(std::current_exception());
        if (self)
            controller::userMessages().showSnack(texts().failedToCloseTicket() + QStringLiteral(":")
                                                     + failure,
                                                 4000, state::SnackTone::error, this);
    }
}

void TicketDetailPage::render()
{
    m_send->setEnabled(!m_sending);
    m_sendSpinner->setVisible(m_sending);
    showBodyState(m_body, bodyState(), m_errorText.value_or(QString()));
}

// The page is made without a parent; whoever calls this has to place or delete it.
QWidget *buildTicketDetail(widgets::SheetType type, qint64 id)
{
    return new TicketDetailPage(id, type);
}

} // namespace tv::pages::support
