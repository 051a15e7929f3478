#include "pages/dashboard/DashboardConnectButton.h"

#include "widgets/Curves.h"
#include "widgets/KitTheme.h"

#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QVariantAnimation>
#include <cmath>

namespace tv::pages {

using widgets::KitTheme;

namespace {
constexpr char32_t powerIcon = 0xE8AC; // power_settings_new (stopped)
constexpr char32_t stopIcon = 0xE047; // stop (running)
// Room around the disc for the ring and the halo when they grow.
constexpr double growRoom = 1.2;
} // namespace

DashboardConnectButton::Values DashboardConnectButton::valuesAt(double t)
{
    const double c = widgets::curves::easeInOut.transform(std::clamp(t, 0.0, 1.0));
    return { 1.0 + 0.15 * c, 0.3 + 0.4 * c, 1.0 + 0.08 * c, 0.15 + 0.2 * c };
}

DashboardConnectButton::DashboardConnectButton(double diameter, double iconSize, bool running, QWidget *parent)
    : QAbstractButton(parent)
    , m_diameter(diameter)
    , m_iconSize(iconSize)
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("connectButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    m_animation->setStartValue(0.0);
    m_animation->setEndValue(1.0);
    m_animation->setDuration(passMs);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_t = v.toDouble();
        update();
    });
    // Forward and backward without end: each pass turns the direction round.
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        if (!m_running)
            return;
        m_animation->setDirection(m_animation->direction() == QAbstractAnimation::Forward ? QAbstractAnimation::Backward
                                                                                          : QAbstractAnimation::Forward);
        m_animation->start();
    });
    connect(&KitTheme::instance(), &KitTheme::changed, this, qOverload<>(&QWidget::update));
    setRunning(running);
}

void DashboardConnectButton::setDiameter(double diameter, double iconSize)
{
    if (diameter == m_diameter && iconSize == m_iconSize)
        return;
    m_diameter = diameter;
    m_iconSize = iconSize;
    updateGeometry();
    update();
}

bool DashboardConnectButton::isAnimating() const
{
    return m_animation->state() == QAbstractAnimation::Running;
}

void DashboardConnectButton::setRunning(bool running)
{
    if (running == m_running && (running == isAnimating()))
        return;
    m_running = running;
    if (running) {
        m_animation->setDirection(QAbstractAnimation::Forward);
        m_animation->start();
    } else {
        m_animation->stop();
        m_t = 0;
    }
    update();
}

QSize DashboardConnectButton::sizeHint() const
{
    const int side = int(std::ceil(m_diameter * growRoom));
    return { side, side };
}

bool DashboardConnectButton::hitButton(const QPoint &pos) const
{
    // The tap area is the round of the full diameter.
    const QPointF delta = QPointF(pos) - QRectF(rect()).center();
    return std::hypot(delta.x(), delta.y()) <= m_diameter / 2;
}

void DashboardConnectButton::paintEvent(QPaintEvent *)
{
    const widgets::KitPalette &pal = KitTheme::instance().palette();
    const bool dark = pal.dark;
    const Values v = values();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QPointF centre = QRectF(rect()).center();
    const double d = m_diameter;
    const double scale = m_running ? v.scale : 1.0;

    // Halo: 0.9 d, glowing by G while running, by H while stopped.
    double strength = m_running ? v.glow : v.halo;
    if (dark)
        strength *= m_running ? 0.6 : 0.5;
    const double haloRadius = 0.9 * d / 2 * scale * growRoom;
    QRadialGradient glow(centre, haloRadius);
    glow.setColorAt(0.0, widgets::withAlpha(pal.primary, int(255 * strength)));
    glow.setColorAt(0.75, widgets::withAlpha(pal.primary, int(255 * strength * 0.5)));
    glow.setColorAt(1.0, widgets::withAlpha(pal.primary, 0));
    p.setPen(Qt::NoPen);
    p.setBrush(glow);
    p.drawEllipse(centre, haloRadius, haloRadius);

    // Outer ring: d, a thin primary border, scaled while running.
    const double ringRadius = d / 2 * scale;
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(widgets::withAlpha(pal.primary, 120), 1.5));
    p.drawEllipse(centre, ringRadius - 1, ringRadius - 1);

    // Core disc with a diagonal gradient.
    const double discRadius = d / 2 * (m_running ? 0.85 * v.pulse / 1.08 : 0.85);
    QLinearGradient fill(centre - QPointF(discRadius, discRadius), centre + QPointF(discRadius, discRadius));
    if (m_running) {
        fill.setColorAt(0, pal.primary.lighter(115));
        fill.setColorAt(1, pal.primary.darker(115));
    } else {
        fill.setColorAt(0, pal.surfaceContainerLowest);
        fill.setColorAt(1, pal.surfaceContainerHigh);
    }
    p.setPen(Qt::NoPen);
    p.setBrush(fill);
    if (isDown())
        p.setBrush(m_running ? pal.primary.darker(125) : pal.surfaceContainerHighest);
    p.drawEllipse(centre, discRadius, discRadius);

    p.setFont(KitTheme::iconFont(int(m_iconSize)));
    p.setPen(m_running ? pal.onPrimary : pal.primary);
    p.drawText(QRectF(centre.x() - m_iconSize, centre.y() - m_iconSize, 2 * m_iconSize, 2 * m_iconSize),
               Qt::AlignCenter, KitTheme::iconText(m_running ? stopIcon : powerIcon));
}

} // namespace tv::pages
