/*
 * Draws and drives the small widgets that the shop pages share. Both busy widgets follow one
 * pattern: the page calls setBusy(true) before its work and setBusy(false) after it, and the
 * widget swaps its face for a spinner and refuses presses in between. Neither ends the busy state
 * by itself, so the page must do so on failure as well.
 */
#include "pages/shop/PurchaseWidgets.h"

#include "l10n/AppLocalizations.h"
#include "widgets/LoadBody.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace tv::pages::shop {

using widgets::KitTheme;

// ---- PurchaseBox ---------------------------------------------------------------

PurchaseBox::PurchaseBox(const QColor &fill, qreal radius, const std::optional<QColor> &border, QWidget *parent)
    : QWidget(parent)
    , m_fill(fill)
    , m_radius(radius)
    , m_border(border)
{
}

void PurchaseBox::setFill(const QColor &fill)
{
    m_fill = fill;
    update();
}

void PurchaseBox::setBorder(const std::optional<QColor> &border, qreal width)
{
    m_border = border;
    m_borderWidth = width;
    update();
}

void PurchaseBox::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The pen is centred on the outline, so half of it would fall outside the widget and be cut
    // off. A border 2 wide moves the outline in by 1 on each side.
    const qreal inset = m_border ? m_borderWidth / 2.0 : 0;
    const QRectF r = QRectF(rect()).adjusted(inset, inset, -inset, -inset);
    painter.setPen(m_border ? QPen(*m_border, m_borderWidth) : Qt::NoPen);
    painter.setBrush(m_fill);
    painter.drawRoundedRect(r, m_radius, m_radius);
}

// ---- BusyButton ----------------------------------------------------------------

BusyButton::BusyButton(Kind kind, const QString &text, QWidget *parent)
    : KitButton(kind, text, parent)
    , m_spinner(new widgets::Spinner(20, {}, 2, this))
    , m_label(text)
{
    m_spinner->hide();
}

void BusyButton::setBusy(bool busy)
{
    if (busy == m_busy)
        return;
    m_busy = busy;
    // The shown text is emptied while busy; m_label keeps the real one for the way back.
    setText(busy ? QString() : m_label);
    // Leaving the busy state enables the button whatever it was before, so a caller that wants it
    // disabled sets that afterwards.
    setEnabled(!busy);
    m_spinner->setVisible(busy);
    // Centres the spinner by hand, as no layout holds it: in a button 100 wide, a spinner 20 wide
    // starts at x = 40. resizeEvent repeats this when the size changes.
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

void BusyButton::setLabel(const QString &text)
{
    m_label = text;
    // While busy the new label is only stored, and setBusy(false) shows it.
    if (!m_busy)
        setText(text);
}

void BusyButton::resizeEvent(QResizeEvent *event)
{
    KitButton::resizeEvent(event);
    m_spinner->move((width() - m_spinner->width()) / 2, (height() - m_spinner->height()) / 2);
}

// ---- RefreshAction ---------------------------------------------------------------

RefreshAction::RefreshAction(std::function<void()> onPressed, QWidget *parent)
    : QWidget(parent)
    , m_button(new widgets::KitButton(0xE5D5 /* refresh */))
    , m_spinner(new widgets::Spinner(20, {}, 2))
{
    setObjectName(QStringLiteral("refreshAction"));
    m_button->setToolTip(l10n::AppLocalizations::current().refresh());
    m_button->setObjectName(QStringLiteral("refreshButton"));
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // Adding the button and the spinner to the layout makes this widget their parent, and so their
    // owner.
    layout->addWidget(m_button, 0, Qt::AlignCenter);
    layout->addWidget(m_spinner, 0, Qt::AlignCenter);
    m_spinner->hide();
    // The size is fixed to that of the button, so the title bar does not shift when the spinner
    // takes its place.
    setFixedSize(m_button->sizeHint());
    connect(m_button, &QAbstractButton::clicked, this, [onPressed = std::move(onPressed)] {
        if (onPressed)
            onPressed();
    });
}

void RefreshAction::setBusy(bool busy)
{
    m_busy = busy;
    m_button->setVisible(!busy);
    m_button->setEnabled(!busy);
    m_spinner->setVisible(busy);
}

// ---- labels ----------------------------------------------------------------------

void setLabelColor(QLabel *label, const QColor &color)
{
    QPalette palette = label->palette();
    // The theme's colour is read at the time of the call, so a label has to be coloured again to
    // follow a later theme change.
    palette.setColor(QPalette::WindowText, color.isValid() ? color : KitTheme::instance().palette().onSurface);
    label->setPalette(palette);
}

QLabel *styledLabel(const QString &text, widgets::TextStyle style, const QColor &color, bool bold, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    widgets::useTextStyle(label, style, [bold](QFont &font) {
        if (bold)
            font.setBold(true);
    });
    // Plain text keeps markup in the string from being interpreted; it is shown as written.
    label->setTextFormat(Qt::PlainText);
    setLabelColor(label, color);
    return label;
}

} // namespace tv::pages::shop
