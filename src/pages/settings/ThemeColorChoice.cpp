/*
 * Paints a round swatch whose ring, check mark and shadow all follow one number, m_progress.
 * setSelected() runs an animation that moves the number towards 0 or 1, each step asks for a
 * repaint, and paintEvent() derives the whole picture from it. The button does not select itself
 * on a click: it runs the action, and the owner decides.
 */
#include "pages/settings/ThemeColorChoice.h"

#include "widgets/KitTheme.h"

#include <QPainter>
#include <QVariantAnimation>

namespace tv::pages::settings {

ColorChoiceButton::ColorChoiceButton(std::optional<qint64> color, bool selected, std::function<void()> action, QWidget *parent)
    : QAbstractButton(parent)
    , m_color(color)
    , m_selected(selected)
    , m_progress(selected ? 1.0 : 0.0)
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("colorChoice"));
    setCursor(Qt::PointingHandCursor);
    m_animation->setDuration(150);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_progress = v.toDouble();
        update();
    });
    if (action)
        connect(this, &QAbstractButton::clicked, this, [action] { action(); });
}

void ColorChoiceButton::setSelected(bool selected)
{
    if (selected == m_selected)
        return;
    m_selected = selected;
    m_animation->stop();
    // Starts from the progress reached so far, so a change in mid-animation turns back smoothly
    // instead of jumping.
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(selected ? 1.0 : 0.0);
    m_animation->start();
}

QColor ColorChoiceButton::swatchColor() const
{
    if (m_color)
        return QColor::fromRgba(QRgb(*m_color));
    return widgets::KitTheme::instance().palette().primary;
}

void ColorChoiceButton::paintEvent(QPaintEvent *)
{
    const widgets::KitPalette &pal = widgets::KitTheme::instance().palette();
    const QColor swatch = swatchColor();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double side = std::min(width(), height());
    // The largest centred square, so the swatch stays round in a cell that is not square.
    const QRectF full((width() - side) / 2, (height() - side) / 2, side, side);
    // The shadow in the swatch colour at 40 %: blur 4 growing to 8 with spread 2.
    const double blur = 4 + 4 * m_progress;
    const double spread = 2 * m_progress;
    // The disc gives up room for its shadow: in a 48-pixel square it measures 40 unselected (blur
    // 4) and 32 selected (blur 8).
    const QRectF disc = full.adjusted(blur, blur, -blur, -blur);
    for (int i = int(std::ceil(blur)); i >= 1; --i) {
        QColor shadow = swatch;
        shadow.setAlphaF(0.4 / blur);
        p.setPen(Qt::NoPen);
        p.setBrush(shadow);
        p.drawEllipse(disc.adjusted(-i - spread, -i - spread + 1, i + spread, i + spread + 1));
    }
    p.setBrush(swatch);
    p.drawEllipse(disc);
    if (m_progress > 0) {
        // The 3-pixel ring and the check mark (20).
        QColor ring = pal.onSurface;
        ring.setAlphaF(m_progress);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(ring, 3));
        // Inset by half the pen width, which keeps the 3-pixel stroke inside the disc.
        p.drawEllipse(disc.adjusted(1.5, 1.5, -1.5, -1.5));
        QColor check = swatch.lightnessF() > 0.6 ? QColor(Qt::black) : QColor(Qt::white);
        check.setAlphaF(m_progress);
        p.setPen(check);
        p.setFont(widgets::KitTheme::iconFont(20));
        p.drawText(disc, Qt::AlignCenter, widgets::KitTheme::iconText(0xE5CA));
    }
}

} // namespace tv::pages::settings
