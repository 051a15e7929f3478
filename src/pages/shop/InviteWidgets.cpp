/*
 * Paints and lays out three small pieces for other screens: a rounded panel, a label that draws
 * one icon glyph, and a button that can trade its glyph for a spinner. The button's setters only
 * store a flag and then call one function that derives the whole look from the flags, so the order
 * in which they are called does not matter.
 */
#include "pages/shop/InviteWidgets.h"

#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/LoadBody.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>

namespace tv::pages::shop {

using widgets::KitTheme;

InviteCard::InviteCard(const QString &objectName, QWidget *parent, const QColor &fill)
    : QWidget(parent)
    , m_fill(fill)
{
    setObjectName(objectName);
}

void InviteCard::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    path.addRoundedRect(QRectF(rect()), 14, 14);
    // An invalid fill stands for the theme's colour, which is looked up at each paint; a valid one
    // is used as given.
    p.fillPath(path, m_fill.isValid() ? m_fill : KitTheme::instance().palette().surfaceContainerLow);
}

QLabel *inviteIconLabel(char32_t glyph, int px, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(KitTheme::iconText(glyph), parent);
    label->setFont(KitTheme::iconFont(px));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, color.isValid() ? color : KitTheme::instance().palette().onSurfaceVariant);
    label->setPalette(pal);
    return label;
}

GlyphBusyButton::GlyphBusyButton(int kind, char32_t glyph, const QString &text, QWidget *parent)
    : QWidget(parent)
    , m_button(new widgets::KitButton(widgets::KitButton::Kind(kind), text, this))
    , m_spinner(new widgets::Spinner(
          16, kind == int(widgets::KitButton::Kind::filled) ? KitTheme::instance().palette().onPrimary : QColor(), 0, this))
    , m_glyph(glyph)
{
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_button);
    m_button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    m_button->setMinimumHeight(40);
    m_spinner->hide();
    // The inner button's click is passed on as this widget's own signal. A disabled button takes
    // no user clicks, so none are sent while busy.
    connect(m_button, &QAbstractButton::clicked, this, &GlyphBusyButton::clicked);
    apply();
}

void GlyphBusyButton::setBusy(bool busy)
{
    m_busy = busy;
    apply();
}

void GlyphBusyButton::setAllowed(bool enabled)
{
    m_allowed = enabled;
    apply();
}

void GlyphBusyButton::resizeEvent(QResizeEvent *)
{
    // The spinner is not in the layout, so its place has to be worked out again when the size
    // changes.
    apply();
}

void GlyphBusyButton::apply()
{
    m_button->setGlyph(m_busy ? 0 : m_glyph);
    m_button->setEnabled(m_allowed && !m_busy);
    m_spinner->setVisible(m_busy);
    if (m_busy) {
        // Over the start of the button, where the glyph stands.
        m_spinner->move(m_button->x() + 16, m_button->y() + (m_button->height() - m_spinner->height()) / 2);
        m_spinner->raise();
    }
}

} // namespace tv::pages::shop
