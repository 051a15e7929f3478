/*
 * Animates a page that grows out of a widget's rectangle until it fills the navigator, and back.
 * openContainerPage measures the source widget in the navigator's coordinates, wraps the page in a
 * ContainerTransitionRoute and pushes it; ContainerTransition::open does so for its own row. On a
 * progress change the route works out the frame, places the page in it, sets the page's opacity
 * and repaints the surface behind it.
 */
#include "widgets/ContainerTransition.h"

#include "widgets/Curves.h"
#include "widgets/KitTheme.h"

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QVBoxLayout>

namespace tv::widgets {

namespace {
// Clamps to 0 and 1 outside the range. For the range 0.2 to 0.4, t = 0.3 gives 0.5. Needs from <
// to.
double linearPiece(double t, double from, double to)
{
    if (t <= from)
        return 0;
    if (t >= to)
        return 1;
    return (t - from) / (to - from);
}
} // namespace

double containerPageOpacity(double t, bool flipped)
{
    return flipped ? linearPiece(t, 0.6, 0.8) : linearPiece(t, 0.2, 0.4);
}

double containerColorBlend(double t, bool flipped)
{
    return containerPageOpacity(t, flipped);
}

QRectF containerRect(const QRectF &begin, const QRectF &end, double t, bool closing, bool interrupted)
{
    // An interrupted close keeps the entering curve, so the rectangle shrinks from where it stood
    // instead of jumping to the flipped curve's position.
    const double c = closing && !interrupted ? curves::fastOutSlowIn.flipped(t) : curves::fastOutSlowIn.transform(t);
    auto lerp = [c](double a, double b) { return a + (b - a) * c; };
    return { QPointF(lerp(begin.left(), end.left()), lerp(begin.top(), end.top())),
             QSizeF(lerp(begin.width(), end.width()), lerp(begin.height(), end.height())) };
}

ContainerTransitionRoute::ContainerTransitionRoute(QWidget *page, const QRectF &begin, QWidget *parent)
    : Route(parent)
    , m_page(page)
    , m_begin(begin)
{
    page->setParent(this);
    setDurations(durationMs, durationMs);
}

void ContainerTransitionRoute::resizeEvent(QResizeEvent *event)
{
    Route::resizeEvent(event);
    progressChanged();
}

void ContainerTransitionRoute::progressChanged()
{
    const bool closing = !isEntering();
    // Decided on the first call after closing starts and then kept: a close that begins part-way,
    // say at 0.5, stays on the entering schedules to its end.
    if (closing && !m_wasClosing && progress() > 0 && progress() < 1)
        m_interrupted = true;
    m_wasClosing = closing;
    const double t = progress();
    const bool flipped = closing && !m_interrupted;
    const QRectF frame = t >= 1 ? QRectF(rect()) : containerRect(m_begin, QRectF(rect()), t, closing, m_interrupted);
    m_page->setGeometry(frame.toRect());
    const double opacity = t >= 1 ? 1.0 : containerPageOpacity(t, flipped);
    if (opacity < 1.0) {
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(m_page->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(m_page);
            m_page->setGraphicsEffect(effect);
        }
        effect->setOpacity(opacity);
    } else if (m_page->graphicsEffect()) {
        // Qt deletes the old effect here, so a fully opaque page is drawn directly.
        m_page->setGraphicsEffect(nullptr);
    }
    update();
}

void ContainerTransitionRoute::paintEvent(QPaintEvent *)
{
    const double t = progress();
    const QRectF frame = t >= 1 ? QRectF(rect()) : containerRect(m_begin, QRectF(rect()), t, !isEntering(), m_interrupted);
    QPainter p(this);
    p.fillRect(frame, KitTheme::instance().palette().surface);
}

ContainerTransition::ContainerTransition(QWidget *closed, std::function<QWidget *()> openBuilder,
                                         std::function<void(const RouteResult &)> onClosed, QWidget *parent)
    : QWidget(parent)
    , m_closed(closed)
    , m_openBuilder(std::move(openBuilder))
    , m_onClosed(std::move(onClosed))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(closed);
}

Route *ContainerTransition::open()
{
    m_route = openContainerPage(this, m_openBuilder(), [this](const RouteResult &result) {
        if (m_onClosed)
            m_onClosed(result);
    });
    return m_route;
}

Route *openContainerPage(QWidget *from, QWidget *page, RouteCallback done)
{
    Navigator *nav = Navigator::of(from);
    if (!nav) {
        // This function takes over the page, so without a navigator it must delete it; done is not
        // called then.
        delete page;
        return nullptr;
    }
    const QRectF begin(from->mapTo(nav, QPoint(0, 0)), QSizeF(from->size()));
    auto *route = new ContainerTransitionRoute(page, begin);
    route->onFinished(std::move(done));
    return nav->push(route);
}

} // namespace tv::widgets
