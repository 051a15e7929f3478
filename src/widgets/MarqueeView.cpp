/*
 * Draws one line of text as an endless band by copying two cached pictures, the text and what lies
 * beneath the view. Setters and change events rebuild the text picture, while showing, hiding and
 * window state decide whether the frame clock calls step(). Each step derives the offset from
 * elapsed time, renews a missing or outdated backdrop and asks for a repaint only if the text
 * moved by a device pixel. The backdrop and the opaque-paint attribute must change together, since
 * the attribute promises Qt that the view fills its whole rectangle.
 */
#include "widgets/MarqueeView.h"

#include "widgets/AnimatedViews.h"
#include "widgets/KitTheme.h"
#include "widgets/Navigator.h"

#include <QEvent>
#include <QPainter>
#include <cmath>

namespace tv::widgets {

MarqueeView::MarqueeView(QWidget *parent)
    : QWidget(parent)
{
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    // The width hint is ignored, so a long text never widens the layout; only the height is fixed.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    // A new theme paints the views beneath anew.
    connect(&KitTheme::instance(), &KitTheme::changed, this, [this] {
        dropBackdrop();
        update();
    });
}

void MarqueeView::setText(const QString &text)
{
    if (text == m_text)
        return;
    m_text = text;
    // The width must be known before followVisibility(), which starts the clock only for a
    // positive one.
    relayout();
    m_startMicros = elapsedMicros();
    m_offset = 0;
    // No real offset gives -1, so the next step counts as a move even at offset 0.
    m_shownOffset = -1;
    followVisibility();
    update();
}

void MarqueeView::setTextColor(const QColor &color)
{
    if (color == m_color)
        return;
    m_color = color;
    // The colour is baked into the text picture, so the picture has to be drawn again.
    relayout();
    update();
}

bool MarqueeView::isTicking() const
{
    return FrameClock::instance().isFollowed(this);
}

void MarqueeView::setElapsedSource(std::function<qint64()> source)
{
    m_elapsedSource = std::move(source);
    // Readings of two sources have unrelated origins; taking the start anew keeps the offset from
    // jumping.
    m_startMicros = elapsedMicros();
}

qint64 MarqueeView::elapsedMicros() const
{
    if (m_elapsedSource)
        return m_elapsedSource();
    return m_started.isValid() ? m_started.nsecsElapsed() / 1000 : 0;
}

void MarqueeView::relayout()
{
    if (m_text.isEmpty()) {
        m_picture = QPixmap();
        m_textWidth = 0;
        return;
    }
    ++m_layouts;
    const QFontMetricsF metrics(font());
    m_textWidth = std::ceil(metrics.horizontalAdvance(m_text));
    const double dpr = devicePixelRatioF();
    const int h = int(std::ceil(metrics.height()));
    // Rounded up to whole device pixels so the last column is not cut: a width of 101 at ratio 1.5
    // needs 152.
    QPixmap picture(QSize(int(std::ceil(m_textWidth * dpr)), int(std::ceil(h * dpr))));
    picture.setDevicePixelRatio(dpr);
    picture.fill(Qt::transparent);
    QPainter p(&picture);
    p.setFont(font());
    p.setPen(m_color.isValid() ? m_color : palette().color(QPalette::WindowText));
    p.drawText(QPointF(0, metrics.ascent()), m_text);
    p.end();
    m_picture = picture;
}

void MarqueeView::startTicking()
{
    if (m_textWidth <= 0)
        return;
    // Started once and never restarted, so after a hide the text reappears where it would have
    // scrolled to by then.
    if (!m_started.isValid())
        m_started.start();
    if (!isTicking())
        FrameClock::instance().follow(this, [this] { return step(); });
}

void MarqueeView::stopTicking()
{
    FrameClock::instance().leave(this);
}

void MarqueeView::tick()
{
    if (step())
        update();
}

// The offset comes from elapsed time, not from counting frames, so late or skipped frames do not
// slow the text. At ratio 1.5, offsets 2.5 and 2.6 both floor to device pixel 3, and the second
// frame returns false.
bool MarqueeView::step()
{
    if (m_textWidth <= 0)
        return false;
    m_offset = marqueeOffset(elapsedMicros() - m_startMicros, m_textWidth);
    // At 40 px/s most frames move one pixel; a frame that moved none draws nothing.
    const int shown = int(std::floor(m_offset * devicePixelRatioF()));
    if (shown == m_shownOffset)
        return false;
    m_shownOffset = shown;
    // Scrolled within its page (or moved to another): what lies beneath has changed.
    if (!m_backdrop.isNull()
        && (backdropBase() != m_backdropBase || !m_backdropBase || mapTo(m_backdropBase, QPoint()) != m_backdropOrigin))
        dropBackdrop();
    if (m_backdrop.isNull() && isVisible())
        takeBackdrop();
    return true;
}

QWidget *MarqueeView::backdropBase() const
{
    if (Route *route = Route::of(this))
        return route;
    return window();
}

void MarqueeView::takeBackdrop()
{
    QWidget *base = backdropBase();
    if (!base || base == this || width() <= 0 || height() <= 0)
        return;
    // The views beneath drawn into the picture, this one without its text,
    // over the window's colour (a route may leave its background to the window).
    m_takingBackdrop = true;
    // Qt may skip painting beneath an opaque widget, which would leave a hole in the picture, so
    // the attribute is cleared before rendering.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
    const double dpr = devicePixelRatioF();
    QPixmap picture(QSize(int(std::ceil(width() * dpr)), int(std::ceil(height() * dpr))));
    picture.setDevicePixelRatio(dpr);
    picture.fill(window()->palette().color(QPalette::Window));
    const QPoint origin = mapTo(base, QPoint(0, 0));
    base->render(&picture, QPoint(), QRegion(QRect(origin, size())), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    m_takingBackdrop = false;
    m_backdrop = picture;
    m_backdropBase = base;
    m_backdropOrigin = origin;
    ++m_backdrops;
    // From now on paintEvent() covers the whole rectangle with the backdrop, so the views beneath
    // need no repaint.
    setAttribute(Qt::WA_OpaquePaintEvent, true);
}

void MarqueeView::dropBackdrop()
{
    if (m_backdrop.isNull())
        return;
    m_backdrop = QPixmap();
    // Without the picture the views beneath must paint again, or old pixels would stay behind the
    // text.
    setAttribute(Qt::WA_OpaquePaintEvent, false);
}

QSize MarqueeView::sizeHint() const
{
    return { 100, int(std::ceil(QFontMetricsF(font()).height())) };
}

QSize MarqueeView::minimumSizeHint() const
{
    return { 0, sizeHint().height() };
}

void MarqueeView::paintEvent(QPaintEvent *)
{
    // Rendering the base also paints this view; returning here keeps the text out of its own
    // backdrop.
    if (m_takingBackdrop)
        return;
    QPainter p(this);
    if (!m_backdrop.isNull())
        p.drawPixmap(0, 0, m_backdrop);
    if (m_picture.isNull())
        return;
    p.setClipRect(rect());
    // The picture's height is in device pixels, so it is divided by its ratio first: 30 at 1.5 is
    // 20, which in a view 40 high gives y = 10.
    const double y = std::round((height() - m_picture.height() / m_picture.devicePixelRatio()) / 2);
    const double step = m_textWidth + gap;
    const double dpr = devicePixelRatioF();
    // Snapped to device pixels with the same floor as step(), so what is drawn matches what step()
    // compared.
    const double x0 = -std::floor(m_offset * dpr) / dpr;
    // Copies repeat until the view is full. With a text of 200, offset 120, ratio 1 and a view of
    // 500, they start at -120, 180 and 480.
    for (double x = x0; x < width(); x += step)
        p.drawPixmap(QPointF(x, y), m_picture);
}

void MarqueeView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The window's minimising reaches the view through its state changes.
    followWindowEvents(this, m_watchedWindow);
    followVisibility();
}

void MarqueeView::followVisibility()
{
    const QWidget *w = window();
    if (!m_text.isEmpty() && m_textWidth > 0 && isVisible() && w && !w->isMinimized())
        startTicking();
    else
        stopTicking();
}

bool MarqueeView::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watchedWindow && event->type() == QEvent::WindowStateChange) {
        // After the change has landed in the window's state.
        QMetaObject::invokeMethod(this, &MarqueeView::followVisibility, Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

void MarqueeView::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    stopTicking();
    // What lies beneath can change while the view is hidden, so the next show takes a new picture.
    dropBackdrop();
}

void MarqueeView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    dropBackdrop();
}

void MarqueeView::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    // Only moves within the parent arrive here; step() notices when an ancestor moves instead.
    dropBackdrop();
}

void MarqueeView::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::PaletteChange
        || event->type() == QEvent::StyleChange) {
        dropBackdrop();
        // With a colour set, a palette change leaves the text picture valid; without one the text
        // uses the palette's colour.
        if (event->type() == QEvent::FontChange || !m_color.isValid())
            relayout();
        updateGeometry();
        update();
    }
}

} // namespace tv::widgets
