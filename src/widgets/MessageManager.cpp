/*
 * Hosts the application's content widget and lays toasts and snack bars over it. For toasts the
 * queue and timing live in m_state: its callback runs syncToast(), which makes the card match the
 * first shown message, and the card's signals go back to the state by message id. Snack bars are
 * queued here: snack() appends, pumpSnack() shows the next one and starts its timer, and
 * dismissSnack() ends it and pumps again. placeOverlays() positions both kinds, on creation and on
 * each resize.
 */
#include "widgets/MessageManager.h"

#include "base/AppLogger.h"
#include "widgets/Buttons.h"
#include "widgets/ElidedLabel.h"
#include "widgets/KitTheme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRandomGenerator>
#include <QVariantAnimation>

using namespace Qt::StringLiterals;

namespace tv::widgets {

namespace {

// Minutes and seconds wrap at 60 while hours grow freely, and the milliseconds are written as six
// digits of microseconds: 3723045 gives 1:02:03.045000.
QString durationText(qint64 ms)
{
    const qint64 hours = ms / 3600000, minutes = (ms / 60000) % 60, seconds = (ms / 1000) % 60, micros = (ms % 1000) * 1000;
    return u"%1:%2:%3.%4"_s.arg(hours)
        .arg(minutes, 2, 10, QLatin1Char('0'))
        .arg(seconds, 2, 10, QLatin1Char('0'))
        .arg(micros, 6, 10, QLatin1Char('0'));
}

void fadeIn(QWidget *widget, int ms)
{
    auto *effect = new QGraphicsOpacityEffect(widget);
    effect->setOpacity(0);
    widget->setGraphicsEffect(effect);
    auto *anim = new QVariantAnimation(widget);
    anim->setStartValue(0.0);
    anim->setEndValue(1.0);
    anim->setDuration(ms);
    QObject::connect(anim, &QVariantAnimation::valueChanged, widget, [effect](const QVariant &v) {
        // Fade-through: the incoming view stays hidden for the first part.
        effect->setOpacity(std::clamp((v.toDouble() - 0.35) / 0.65, 0.0, 1.0));
    });
    // Removing the effect also deletes it, so the finished widget paints directly again instead of
    // through an offscreen picture.
    QObject::connect(anim, &QVariantAnimation::finished, widget, [widget] { widget->setGraphicsEffect(nullptr); });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

} // namespace

QString CommonMessage::toString() const
{
    const QString action = actionState ? u"MessageActionState(label: "_s + actionState->label + u")"_s : u"null"_s;
    return u"CommonMessage(id: "_s + id + u", text: "_s + text + u", duration: "_s + durationText(durationMs)
        + u", actionState: "_s + action + u")"_s;
}

QString generateUuidV4()
{
    quint8 bytes[16];
    auto *random = QRandomGenerator::global();
    for (quint8 &b : bytes)
        b = quint8(random->bounded(256));
    // The high half of byte 6 holds the version and the top two bits of byte 8 the variant: 0xAB
    // becomes 0x4B, and 0xFF becomes 0xBF.
    bytes[6] = quint8((bytes[6] & 0x0F) | 0x40);
    bytes[8] = quint8((bytes[8] & 0x3F) | 0x80);
    QString out;
    for (int i = 0; i < 16; ++i) {
        // Hyphens before these bytes give groups of 8, 4, 4, 4 and 12 digits.
        if (i == 4 || i == 6 || i == 8 || i == 10)
            out += QLatin1Char('-');
        out += u"%1"_s.arg(bytes[i], 2, 16, QLatin1Char('0'));
    }
    return out;
}

// ---- MessageManager

MessageManager::MessageManager(QWidget *child, Clock *clock, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_clock(clock ? clock : &defaultClock())
    , m_state(m_clock, &generateUuidV4)
{
    child->setParent(this);
    m_state.setOnShownChanged([this] { syncToast(); });
    connect(&KitTheme::instance(), &KitTheme::overlayTopOffsetChanged, this, &MessageManager::placeOverlays);
}

MessageManager::~MessageManager()
{
    // The callback captures this, so it is removed before the members are torn down. The snack
    // timer is cancelled for the same reason, as the clock can outlive the host.
    m_state.setOnShownChanged({});
    if (m_snackTimer)
        m_clock->cancelTimer(m_snackTimer);
}

MessageManager *MessageManager::of(const QWidget *context)
{
    // The search starts at the context itself and ends at the nearest host; a null context, or one
    // outside any host, gives null.
    for (QWidget *w = const_cast<QWidget *>(context); w; w = w->parentWidget()) {
        if (auto *host = qobject_cast<MessageManager *>(w))
            return host;
    }
    return nullptr;
}

void MessageManager::message(const QString &text, std::optional<state::MessageAction> action)
{
    AppLogger::instance().log(u"message: "_s + text, LogLevel::info);
    m_state.message(text, std::move(action));
}

namespace {
CommonMessage commonMessage(const state::MessageManagerState::Message &m)
{
    // The duration is the full display time of a toast, not the time it has left.
    return CommonMessage { m.id, m.text, MessageManager::toastMs, m.action };
}
} // namespace

QList<CommonMessage> MessageManager::shownMessages() const
{
    QList<CommonMessage> list;
    for (const auto &m : m_state.shown())
        list.append(commonMessage(m));
    return list;
}

QList<CommonMessage> MessageManager::queuedMessages() const
{
    QList<CommonMessage> list;
    for (const auto &m : m_state.waiting())
        list.append(commonMessage(m));
    return list;
}

void MessageManager::dismissMessage(const QString &id)
{
    m_state.dismissMessage(id);
}

void MessageManager::runAction(const QString &id)
{
    m_state.runAction(id);
}

// A card already showing the first message is kept, so a change elsewhere in the state does not
// restart its fade.
void MessageManager::syncToast()
{
    const auto &shown = m_state.shown();
    if (shown.isEmpty()) {
        // A swipe gets here from within the card's own mouse handler, so the card may only be
        // deleted later. The pointer is cleared at once because the old card lives on until the
        // event loop runs.
        if (m_toast)
            m_toast->deleteLater();
        m_toast = nullptr;
    } else if (!m_toast || m_toast->message().id != shown.first().id) {
        showToast(commonMessage(shown.first()));
    }
    Q_EMIT shownChanged();
}

void MessageManager::showToast(const CommonMessage &message)
{
    if (m_toast)
        m_toast->deleteLater();
    auto *toast = new ToastCard(message, this);
    m_toast = toast;
    connect(toast, &ToastCard::dismissed, this, &MessageManager::dismissMessage);
    connect(toast, &ToastCard::actionPressed, this, &MessageManager::runAction);
    // Placed before it is shown, so the card never appears at a default position.
    placeOverlays();
    toast->show();
    toast->raise();
    fadeIn(toast, 300);
}

QRect MessageManager::toastRect(const QSize &size, int height, double topOffset)
{
    // At most 500 wide with 12 free on either side: a host 1000 wide with a top offset of 40 puts
    // the toast at x 488, y 48, and a host 300 wide gives it a width of 276.
    const int width = std::max(0, std::min(size.width() - 24, 500));
    return { size.width() - 12 - width, int(topOffset) + 8, width, height };
}

void MessageManager::placeOverlays()
{
    if (m_toast) {
        // Keep this width equal to the one in toastRect(), because the height is measured for it.
        const int w = std::max(0, std::min(width() - 24, 500));
        const int h = std::max(54, m_toast->heightForWidth(w));
        const QRect r = toastRect(size(), h, KitTheme::instance().overlayTopOffset());
        const int s = ToastCard::shadow;
        // The widget is larger than the card by the shadow on each side, so a card of 500 by 54
        // takes 520 by 74.
        m_toast->setGeometry(r.adjusted(-s, -s, s, s));
    }
    if (m_snackBar) {
        const int w = std::max(0, std::min(width() - 24, 600));
        const int h = std::max(48, m_snackBar->heightForWidth(w));
        m_snackBar->setGeometry((width() - w) / 2, height() - 12 - h, w, h);
    }
}

void MessageManager::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The host has no layout, so the child is stretched to fill it by hand.
    m_child->setGeometry(rect());
    placeOverlays();
}

void MessageManager::snack(const SnackMessage &snack)
{
    // Stale entries go first, so that one nobody will see neither blocks an equal text nor takes
    // up a waiting place.
    dropStaleSnacks();
    if (snack.bound && !snack.context)
        return;
    // Only the text is compared; an equal text with another duration or background is still a
    // duplicate.
    const auto same = [&](const SnackMessage &m) { return m.text == snack.text; };
    if ((m_shownSnack && same(*m_shownSnack)) || std::any_of(m_snackQueue.cbegin(), m_snackQueue.cend(), same))
        return;
    // The snack bar on screen is not counted here and is not pushed out by a full queue.
    if (m_snackQueue.size() >= maxWaiting)
        m_snackQueue.removeFirst();
    m_snackQueue.append(snack);
    pumpSnack();
}

void MessageManager::dismissSnack()
{
    if (!m_shownSnack)
        return;
    m_clock->cancelTimer(m_snackTimer);
    m_snackTimer = 0;
    // Must be empty before pumpSnack() runs, which does nothing while a snack bar is shown.
    m_shownSnack.reset();
    if (m_snackBar)
        m_snackBar->deleteLater();
    m_snackBar = nullptr;
    // If another snack bar was waiting, snackChanged is emitted twice, in here and below, both
    // times with the new one already shown.
    pumpSnack();
    Q_EMIT snackChanged();
}

void MessageManager::dropStaleSnacks()
{
    // The context pointer turns null when its object is destroyed; bound tells that case from a
    // message that never had a context. The snack bar on screen is outside the queue and stays up.
    m_snackQueue.removeIf([](const SnackMessage &m) { return m.bound && !m.context; });
}

void MessageManager::pumpSnack()
{
    dropStaleSnacks();
    if (m_shownSnack || m_snackQueue.isEmpty())
        return;
    m_shownSnack = m_snackQueue.takeFirst();
    m_snackTimer = m_clock->startTimer(m_shownSnack->durationMs, [this] { dismissSnack(); });
    m_snackBar = new SnackBar(*m_shownSnack, this);
    placeOverlays();
    m_snackBar->show();
    m_snackBar->raise();
    fadeIn(m_snackBar, 250);
    Q_EMIT snackChanged();
}

// ---- ToastCard

ToastCard::ToastCard(const CommonMessage &message, QWidget *parent)
    : QWidget(parent)
    , m_message(message)
    , m_label(new ElidedLabel(message.text, TextStyle::labelLarge, 3))
{
    setObjectName(u"toast"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(shadow + 16, shadow + 8, shadow + 16, shadow + 8);
    row->setSpacing(16);
    m_label->setColor(KitTheme::instance().palette().onSurfaceVariant);
    // The label was made without a parent; adding it to this widget's layout gives it one, and the
    // stretch gives it the width the button leaves.
    row->addWidget(m_label, 1);
    if (message.actionState) {
        auto *button = new KitButton(KitButton::Kind::tonal, message.actionState->label);
        button->setCompact(true);
        connect(button, &KitButton::clicked, this, [this] { Q_EMIT actionPressed(m_message.id); });
        row->addWidget(button);
    }
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void ToastCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Only the painted card and its shadow follow the drag; the widget keeps its geometry.
    p.translate(m_dragOffset, 0);
    const QRectF card = QRectF(rect()).adjusted(shadow, shadow, -shadow, -shadow);
    // A soft shadow under the card (elevation 10).
    for (int i = shadow; i > 0; i -= 2) {
        QPainterPath shade;
        shade.addRoundedRect(card.adjusted(-i / 2.0, -i / 4.0, i / 2.0, i), 14 + i, 14 + i);
        p.fillPath(shade, QColor(0, 0, 0, 6));
    }
    QPainterPath path;
    path.addRoundedRect(card, 14, 14);
    p.fillPath(path, KitTheme::instance().palette().surfaceContainerHigh);
}

void ToastCard::mousePressEvent(QMouseEvent *event)
{
    m_dragStart = event->position().x();
    m_dragOffset = 0;
}

void ToastCard::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragStart)
        return;
    // The widget itself stays in place during a drag, so positions in its own coordinates can be
    // compared with the press point.
    m_dragOffset = event->position().x() - *m_dragStart;
    for (QWidget *child : findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->move(child->pos());
    update();
}

void ToastCard::mouseReleaseEvent(QMouseEvent *)
{
    // Decided before the offset is reset. Either direction counts: at a widget width of 520, a
    // drag of 180 dismisses the toast and one of 170 lets the card jump back.
    const bool swiped = std::abs(m_dragOffset) > width() / 3.0;
    m_dragStart.reset();
    m_dragOffset = 0;
    update();
    if (swiped)
        Q_EMIT dismissed(m_message.id);
}

// ---- SnackBar

SnackBar::SnackBar(const SnackMessage &snack, QWidget *parent)
    : QWidget(parent)
    , m_snack(snack)
    , m_label(new ElidedLabel(snack.text, TextStyle::bodyMedium, 2))
{
    setObjectName(u"snackBar"_s);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(16, 14, 16, 14);
    // White text goes with a background given by the message; otherwise the theme's colour made
    // for its inverse surface is used.
    m_label->setColor(snack.background.isValid() ? QColor(Qt::white) : KitTheme::instance().palette().onInverseSurface);
    row->addWidget(m_label, 1);
    QSizePolicy policy = sizePolicy();
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void SnackBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 4, 4);
    p.fillPath(path, m_snack.background.isValid() ? m_snack.background : KitTheme::instance().palette().inverseSurface);
}

} // namespace tv::widgets
