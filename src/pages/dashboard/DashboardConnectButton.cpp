#include "pages/dashboard/DashboardConnectButton.h"

#include "widgets/AnimatedViews.h"
#include "widgets/Curves.h"
#include "widgets/KitTheme.h"
#include "widgets/Navigator.h"
#include "widgets/Scaffold.h"

#include <QEvent>
#include <QHideEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QShowEvent>
#include <cmath>

namespace tv::pages {

using widgets::KitTheme;

namespace {
constexpr char32_t powerIcon = 0xE8AC; // power_settings_new (stopped)
constexpr char32_t stopIcon = 0xE047; // stop (running)
// Room around the disc for the ring and the halo when they grow.
constexpr double growRoom = 1.2;
constexpr double maxScale = 1.15;
constexpr double discShare = 0.85; // the disc's radius against the ring's

// The halo's radius at scale `scale`.
double haloRadius(double diameter, double scale)
{
    return 0.9 * diameter / 2 * scale * growRoom;
}

// A square picture of side 2 r (device pixels follow `dpr`), transparent,
// with its painter set up around the centre.
QPixmap blankLayer(double radius, double dpr)
{
    const int side = int(std::ceil(2 * radius * dpr));
    QPixmap pixmap(side, side);
    pixmap.setDevicePixelRatio(dpr);
    pixmap.fill(Qt::transparent);
    return pixmap;
}

// Whether a full page lies over `widget` in one of the navigators around it:
// then nothing of the button shows and a frame would be drawn for nobody.
bool coveredByPage(const QWidget *widget)
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        auto *nav = qobject_cast<const widgets::Navigator *>(w->parentWidget());
        if (!nav)
            continue;
        const QList<widgets::Route *> routes = nav->routes();
        const qsizetype own = routes.indexOf(qobject_cast<widgets::Route *>(const_cast<QWidget *>(w)));
        for (qsizetype i = own + 1; i < routes.size(); ++i) {
            const widgets::Route *route = routes.at(i);
            if (qobject_cast<const widgets::PageRoute *>(route) && !route->isClosing() && route->progress() >= 1.0
                && route->geometry().contains(w->geometry()))
                return true;
        }
    }
    return false;
}
} // namespace

DashboardConnectButton::Values DashboardConnectButton::valuesAt(double t)
{
    const double c = widgets::curves::easeInOut.transform(std::clamp(t, 0.0, 1.0));
    return { 1.0 + 0.15 * c, 0.3 + 0.4 * c, 1.0 + 0.08 * c, 0.15 + 0.2 * c };
}

double DashboardConnectButton::progressAt(qint64 elapsedMs)
{
    const qint64 phase = std::max<qint64>(elapsedMs, 0) % (2 * passMs);
    return phase < passMs ? double(phase) / passMs : double(2 * passMs - phase) / passMs;
}

DashboardConnectButton::DashboardConnectButton(double diameter, double iconSize, bool running, QWidget *parent)
    : QAbstractButton(parent)
    , m_diameter(diameter)
    , m_iconSize(iconSize)
{
    setObjectName(QStringLiteral("connectButton"));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    // Its size is its own: a short window scrolls the dashboard instead.
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // It fills its square with the page's colour itself, so a frame repaints
    // the button alone and not every view of the window beneath it.
    setAttribute(Qt::WA_OpaquePaintEvent);
    connect(&KitTheme::instance(), &KitTheme::changed, this, qOverload<>(&QWidget::update));
    setRunning(running);
}

DashboardConnectButton::~DashboardConnectButton()
{
    if (m_watchedWindow)
        m_watchedWindow->removeEventFilter(this);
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
    return widgets::FrameClock::instance().isFollowed(this);
}

void DashboardConnectButton::setRunning(bool running)
{
    if (running == m_running)
        return;
    m_running = running;
    // Each run starts its pulse from the beginning; stopped, it rests there.
    m_elapsedBeforeMs = 0;
    m_clock.invalidate();
    m_t = 0;
    m_step = 0;
    followVisibility();
    update();
}

bool DashboardConnectButton::canBeSeen() const
{
    const QWidget *w = window();
    return isVisible() && w && !w->isMinimized();
}

void DashboardConnectButton::followVisibility()
{
    const bool animate = m_running && canBeSeen();
    if (animate == isAnimating())
        return;
    if (animate) {
        m_clock.start();
        widgets::FrameClock::instance().follow(this, [this] { return tick(); });
    } else {
        if (m_clock.isValid())
            m_elapsedBeforeMs += m_clock.elapsed();
        m_clock.invalidate();
        widgets::FrameClock::instance().leave(this);
        releaseFrames();
    }
}

void DashboardConnectButton::releaseFrames()
{
    // Nobody sees the pulse: its frames are drawn again when it shows.
    if (m_running) {
        m_frameCache.clear();
        m_layersKey.clear();
    }
}

static_assert(DashboardConnectButton::frameMs == widgets::FrameClock::frameMs);

bool DashboardConnectButton::tick()
{
    if (!m_running || !m_clock.isValid())
        return false;
    // Under a full page the pulse keeps its time but draws nothing.
    if (coveredByPage(this))
        return false;
    // The pulse shows one of its steps: the frame of each is drawn once.
    const int step = int(std::lround(progressAt(m_elapsedBeforeMs + m_clock.elapsed()) * stepsPerPass));
    if (step == m_step)
        return false;
    m_step = step;
    m_t = double(step) / stepsPerPass;
    // Drawn by the frame clock in this wake-up of the loop, with the other
    // views that moved: a deferred update would cost a second wake-up a frame.
    return true;
}

void DashboardConnectButton::showEvent(QShowEvent *event)
{
    QAbstractButton::showEvent(event);
    // Polishing (before the first show) clears the flag set in the constructor.
    setAttribute(Qt::WA_OpaquePaintEvent);
    // The window's minimising reaches the button through its state changes.
    widgets::followWindowEvents(this, m_watchedWindow);
    followVisibility();
}

void DashboardConnectButton::hideEvent(QHideEvent *event)
{
    QAbstractButton::hideEvent(event);
    followVisibility();
    // A spontaneous hide (the window unmapped) leaves isVisible() true.
    if (event->spontaneous() && isAnimating()) {
        m_elapsedBeforeMs += m_clock.elapsed();
        m_clock.invalidate();
        widgets::FrameClock::instance().leave(this);
        releaseFrames();
    }
}

bool DashboardConnectButton::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow) {
        switch (event->type()) {
        case QEvent::WindowStateChange:
        case QEvent::Show:
        case QEvent::Hide:
            // After the change has landed in the window's state.
            QMetaObject::invokeMethod(this, &DashboardConnectButton::followVisibility, Qt::QueuedConnection);
            break;
        default:
            break;
        }
    }
    return QAbstractButton::eventFilter(watched, event);
}

QSize DashboardConnectButton::sizeHint() const
{
    const int side = int(std::ceil(m_diameter * growRoom));
    return { side, side };
}

QSize DashboardConnectButton::minimumSizeHint() const
{
    return sizeHint();
}

bool DashboardConnectButton::hitButton(const QPoint &pos) const
{
    // The tap area is the round of the full diameter.
    const QPointF delta = QPointF(pos) - QRectF(rect()).center();
    return std::hypot(delta.x(), delta.y()) <= m_diameter / 2;
}

void DashboardConnectButton::makeLayers(const QColor &background)
{
    const widgets::KitPalette &pal = KitTheme::instance().palette();
    const double dpr = devicePixelRatioF();
    const QString key = QStringLiteral("%1/%2/%3/%4/%5/%6/%7/%8/%9")
                            .arg(m_diameter)
                            .arg(m_running)
                            .arg(pal.primary.rgba())
                            .arg(pal.surfaceContainerLowest.rgba())
                            .arg(pal.surfaceContainerHigh.rgba())
                            .arg(dpr)
                            .arg(background.rgba())
                            .arg(pal.dark)
                            .arg(QStringLiteral("%1x%2").arg(width()).arg(height()));
    if (key == m_layersKey)
        return;
    m_layersKey = key;
    ++m_layersMade;
    // The finished frames belong to the old layers.
    m_frameCache.assign(m_running ? stepsPerPass + 1 : 1, QImage());

    // The halo at full strength and its largest size; drawn scaled, at the
    // strength of the moment as opacity.
    const double halo = haloRadius(m_diameter, maxScale);
    m_halo = blankLayer(halo, dpr);
    {
        QPainter p(&m_halo);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(halo, halo);
        QRadialGradient glow(centre, halo);
        glow.setColorAt(0.0, widgets::withAlpha(pal.primary, 255));
        glow.setColorAt(0.75, widgets::withAlpha(pal.primary, 127));
        glow.setColorAt(1.0, widgets::withAlpha(pal.primary, 0));
        p.setPen(Qt::NoPen);
        p.setBrush(glow);
        p.drawEllipse(centre, halo, halo);
    }

    // The outer ring at its largest size (a thin primary border).
    const double ring = m_diameter / 2 * maxScale;
    m_ring = blankLayer(ring, dpr);
    {
        QPainter p(&m_ring);
        p.setRenderHint(QPainter::Antialiasing);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(widgets::withAlpha(pal.primary, 120), 1.5 * maxScale));
        p.drawEllipse(QPointF(ring, ring), ring - 1, ring - 1);
    }

    // The core disc with its diagonal gradient, at its largest size.
    const double disc = m_diameter / 2 * discShare;
    m_disc = blankLayer(disc, dpr);
    {
        QPainter p(&m_disc);
        p.setRenderHint(QPainter::Antialiasing);
        const QPointF centre(disc, disc);
        QLinearGradient fill(centre - QPointF(disc, disc), centre + QPointF(disc, disc));
        if (m_running) {
            fill.setColorAt(0, pal.primary.lighter(115));
            fill.setColorAt(1, pal.primary.darker(115));
        } else {
            fill.setColorAt(0, pal.surfaceContainerLowest);
            fill.setColorAt(1, pal.surfaceContainerHigh);
        }
        p.setPen(Qt::NoPen);
        p.setBrush(fill);
        p.drawEllipse(centre, disc, disc);
    }
}

void DashboardConnectButton::drawFrame(QPainter &p, const Values &v, const QColor &background) const
{
    const widgets::KitPalette &pal = KitTheme::instance().palette();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    const QPointF centre = QRectF(rect()).center();
    const double d = m_diameter;
    const double scale = m_running ? v.scale : 1.0;
    p.fillRect(rect(), background);

    // Halo: 0.9 d, glowing by G while running, by H while stopped.
    double strength = m_running ? v.glow : v.halo;
    if (pal.dark)
        strength *= m_running ? 0.6 : 0.5;
    const double halo = haloRadius(d, scale);
    p.setOpacity(std::clamp(strength, 0.0, 1.0));
    p.drawPixmap(QRectF(centre.x() - halo, centre.y() - halo, 2 * halo, 2 * halo), m_halo, QRectF(m_halo.rect()));
    p.setOpacity(1.0);

    // Outer ring: d, a thin primary border, scaled while running.
    const double ringRadius = d / 2 * scale;
    p.drawPixmap(QRectF(centre.x() - ringRadius, centre.y() - ringRadius, 2 * ringRadius, 2 * ringRadius), m_ring,
                 QRectF(m_ring.rect()));

    // Core disc with a diagonal gradient, breathing with the pulse.
    const double discRadius = d / 2 * (m_running ? discShare * v.pulse / 1.08 : discShare);
    if (isDown()) {
        p.setPen(Qt::NoPen);
        p.setBrush(m_running ? pal.primary.darker(125) : pal.surfaceContainerHighest);
        p.drawEllipse(centre, discRadius, discRadius);
    } else {
        p.drawPixmap(QRectF(centre.x() - discRadius, centre.y() - discRadius, 2 * discRadius, 2 * discRadius), m_disc,
                     QRectF(m_disc.rect()));
    }

    p.setFont(KitTheme::iconFont(int(m_iconSize)));
    p.setPen(m_running ? pal.onPrimary : pal.primary);
    p.drawText(QRectF(centre.x() - m_iconSize, centre.y() - m_iconSize, 2 * m_iconSize, 2 * m_iconSize), Qt::AlignCenter,
               KitTheme::iconText(m_running ? stopIcon : powerIcon));
}

void DashboardConnectButton::paintEvent(QPaintEvent *)
{
    // The page beneath: the button lies on the plain body of its scaffold.
    const widgets::CommonScaffold *scaffold = widgets::CommonScaffold::maybeOf(this);
    const QColor background = scaffold ? scaffold->backgroundColor() : KitTheme::instance().palette().surface;
    makeLayers(background);
    ++m_frames;
    QPainter p(this);
    if (isDown()) {
        drawFrame(p, values(), background);
        return;
    }
    // A frame is drawn once per step of the pulse and shown from then on.
    QImage &frame = m_frameCache[std::clamp(m_step, 0, int(m_frameCache.size()) - 1)];
    if (frame.isNull()) {
        const double dpr = devicePixelRatioF();
        frame = QImage((QSizeF(size()) * dpr).toSize(), QImage::Format_RGB32);
        frame.setDevicePixelRatio(dpr);
        QPainter fp(&frame);
        drawFrame(fp, values(), background);
        ++m_framesMade;
    }
    p.drawImage(0, 0, frame);
}

} // namespace tv::pages
