/*
 * Stacks routes as child widgets over a content page, animates them in and out, and makes blurred
 * pictures to lie behind them. push() parents and shows a route; its first show event starts the
 * entrance, and progressChanged() applies each step. Back and Escape go through requestPop(),
 * where a visible LeaveGuard can hold the route open and close it later. close() reports the
 * result first, then animates out and deletes the route; the navigator notices the removed child
 * and emits routesChanged() from the event loop. The blur code shrinks a picture, then runs box
 * passes over it.
 */
#include "widgets/Navigator.h"

#include "widgets/Curves.h"
#include "widgets/KitTheme.h"

#include <QChildEvent>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>
#include <algorithm>
#include <cmath>
#include <vector>

namespace tv::widgets {

// ---- Route

Route::Route(QWidget *parent)
    : QWidget(parent)
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_NoMousePropagation);
}

Route::~Route()
{
    // Destroyed without close(), for example along with its navigator, the route still completes,
    // with no value. m_closing is set before the callbacks run, so a close() or requestPop() made
    // from one of them returns at once.
    if (!m_closing) {
        m_closing = true;
        const auto callbacks = std::exchange(m_callbacks, {});
        for (const auto &callback : callbacks)
            callback(std::nullopt);
        Q_EMIT finished();
    }
}

// Callbacks run in the order they were added. One added after the route has begun to close is not
// called, because the list is taken out once and m_closing keeps close() and the destructor from
// reading it again.
void Route::onFinished(RouteCallback callback)
{
    if (callback)
        m_callbacks.append(std::move(callback));
}

void Route::close(const RouteResult &result)
{
    if (m_closing)
        return;
    m_closing = true;
    // The route stays on screen while it leaves, so clicks must already pass to what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const auto callbacks = std::exchange(m_callbacks, {});
    for (const auto &callback : callbacks)
        callback(result);
    Q_EMIT finished();
    // A hidden route has no exit to show and goes the short way too. Deletion is deferred because
    // close() may be running inside a handler of a widget in this route, such as a dialog button.
    if (m_exitMs <= 0 || !isVisible()) {
        deleteLater();
        return;
    }
    animateTo(0.0, m_exitMs);
}

// Asks the guards from the last one registered back to the first. The first that is not hidden
// within the route takes the request and the route stays open; guards that were deleted are passed
// over.
void Route::requestPop()
{
    if (m_closing)
        return;
    for (auto it = m_guards.crbegin(); it != m_guards.crend(); ++it) {
        LeaveGuard *guard = *it;
        if (guard && guard->isVisibleTo(this)) {
            guard->leaveRequested();
            return;
        }
    }
    close(std::nullopt);
}

Navigator *Route::navigator() const
{
    return qobject_cast<Navigator *>(parentWidget());
}

Route *Route::of(const QWidget *widget)
{
    for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
        if (auto *route = qobject_cast<Route *>(w))
            return route;
    }
    return nullptr;
}

bool Route::closeFrom(const QWidget *widget, const RouteResult &result)
{
    Route *route = of(widget);
    if (!route)
        return false;
    route->close(result);
    return true;
}

void Route::addGuard(LeaveGuard *guard)
{
    if (!m_guards.contains(guard))
        m_guards.append(guard);
}

void Route::setDurations(int enterMs, int exitMs)
{
    m_enterMs = enterMs;
    m_exitMs = exitMs;
}

void Route::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Show events come again whenever the route is hidden and shown; the entrance and the taking
    // of focus belong to the first one.
    if (m_started)
        return;
    m_started = true;
    setFocus();
    if (m_enterMs > 0) {
        // Applied before the animation starts, so that the route is not painted at its initial
        // progress of 1 first.
        m_progress = 0.0;
        progressChanged();
        animateTo(1.0, m_enterMs);
    } else {
        m_progress = 1.0;
        progressChanged();
    }
}

// Starts from the present progress, so a route closed during its entrance leaves from there: at
// 0.4 it runs from 0.4 to 0, over the full exit time. One animation object serves both directions.
void Route::animateTo(double target, int durationMs)
{
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_progress = value.toDouble();
            progressChanged();
        });
        connect(m_animation, &QVariantAnimation::finished, this, [this] {
            // The end of the entrance arrives here as well and must not delete the route.
            if (m_closing)
                deleteLater();
        });
    }
    m_animation->stop();
    m_animation->setStartValue(m_progress);
    m_animation->setEndValue(target);
    m_animation->setDuration(durationMs);
    m_animation->start();
}

void Route::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Back) {
        requestPop();
        return;
    }
    QWidget::keyPressEvent(event);
}

// ---- Navigator

Navigator::Navigator(QWidget *parent)
    : QWidget(parent)
{
}

void Navigator::setContent(QWidget *content)
{
    if (m_content == content)
        return;
    // The old page is deleted at once, so callers must not keep using it after replacing it.
    delete m_content;
    m_content = content;
    if (content) {
        content->setParent(this);
        content->setGeometry(rect());
        // Routes that are already open must stay above the new page. The show() after it is needed
        // because a widget parented to a visible one does not appear by itself.
        content->lower();
        content->show();
    }
}

Route *Navigator::push(Route *route)
{
    // Reparenting comes first, as it hides the widget and the geometry is in the navigator's
    // coordinates. The route is listed before show(), so code run by its show event already finds
    // it in routes().
    route->setParent(this);
    route->setGeometry(rect());
    m_routes.append(route);
    route->raise();
    route->show();
    Q_EMIT routesChanged();
    return route;
}

QList<Route *> Navigator::routes() const
{
    QList<Route *> list;
    for (const auto &route : m_routes) {
        // A route that is animating out is still a child but no longer counts, so a second back
        // request during the exit goes to the route under it.
        if (route && !route->isClosing())
            list.append(route);
    }
    return list;
}

Route *Navigator::topRoute() const
{
    const auto list = routes();
    return list.isEmpty() ? nullptr : list.last();
}

bool Navigator::handleBack()
{
    Route *top = topRoute();
    if (!top) {
        // No route: a guard in the page beneath may still take the request.
        const auto guards = m_content ? m_content->findChildren<LeaveGuard *>() : QList<LeaveGuard *>();
        for (auto it = guards.crbegin(); it != guards.crend(); ++it) {
            if ((*it)->isVisibleTo(this)) {
                (*it)->leaveRequested();
                return true;
            }
        }
        return false;
    }
    // True means that the request was taken, not that the route closed: a guard may still hold it.
    top->requestPop();
    return true;
}

namespace {
// Does not own the navigator and reads as null once that is destroyed.
QPointer<Navigator> g_appNavigator;
}

void Navigator::setAppNavigator(Navigator *navigator)
{
    g_appNavigator = navigator;
}

Navigator *Navigator::appNavigator()
{
    return g_appNavigator;
}

Navigator *Navigator::of(const QWidget *widget)
{
    for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
        if (auto *nav = qobject_cast<Navigator *>(w))
            return nav;
    }
    return nullptr;
}

Navigator *Navigator::rootOf(const QWidget *widget)
{
    Navigator *found = nullptr;
    for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
        if (auto *nav = qobject_cast<Navigator *>(w))
            found = nav;
    }
    return found;
}

void Navigator::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (m_content)
        m_content->setGeometry(rect());
    // Goes through m_routes rather than routes(), so that a route still animating out keeps
    // covering the area.
    for (const auto &route : m_routes) {
        if (route)
            route->setGeometry(rect());
    }
}

void Navigator::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    // The removal of any child lands here, replaced content included, so routesChanged() can come
    // without a change in the list of routes. The queued call is dropped if the navigator is
    // destroyed first.
    if (event->removed()) {
        m_routes.removeIf([](const QPointer<Route> &route) { return route.isNull(); });
        // The child is half destroyed here: the routes are counted again once it is gone.
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_routes.removeIf([](const QPointer<Route> &route) { return route.isNull(); });
                Q_EMIT routesChanged();
            },
            Qt::QueuedConnection);
    }
}

// ---- PageRoute

PageRoute::PageRoute(QWidget *page, Transition transition, QWidget *parent)
    : Route(parent)
    , m_page(page)
    , m_transition(transition)
{
    page->setParent(this);
    setDurations(300, 300);
    setAutoFillBackground(false);
}

void PageRoute::resizeEvent(QResizeEvent *event)
{
    Route::resizeEvent(event);
    // The page's place depends on size and progress together, so a resize applies the current step
    // again, even in mid-animation.
    progressChanged();
}

void PageRoute::progressChanged()
{
    const double t = curves::fastOutSlowIn.transform(progress());
    // An entering page comes from 30 pixels to the right, a leaving one moves off to the left.
    // With t at 0.5 the shift is 15, used as +15 on the way in and -15 on the way out.
    const int shift = m_transition == Transition::sharedAxis ? int((1.0 - t) * 30) : 0;
    m_page->setGeometry(rect().translated(isEntering() ? shift : -shift, 0));
    // The page fades with the route; the effect is dropped once it is fully in.
    if (t < 1.0) {
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(this);
            setGraphicsEffect(effect);
        }
        effect->setOpacity(t);
    } else if (graphicsEffect()) {
        setGraphicsEffect(nullptr);
    }
    update();
}

void PageRoute::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    QColor fill = KitTheme::instance().palette().surface;
    fill.setAlphaF(float(std::clamp(progress(), 0.0, 1.0)));
    p.fillRect(rect(), fill);
}

Route *openAdaptivePage(QWidget *page, const QWidget *context, RouteCallback done)
{
    Navigator *nav = Navigator::of(context);
    if (!nav) {
        // The page is taken over in either case: without a navigator it is deleted here and `done`
        // is not called, so check the result before touching the page again.
        delete page;
        return nullptr;
    }
    auto *route = new PageRoute(
        page, KitTheme::instance().isMobileView() ? PageRoute::Transition::sharedAxis : PageRoute::Transition::fade);
    route->onFinished(std::move(done));
    return nav->push(route);
}

// ---- LeaveGuard

LeaveGuard::LeaveGuard(QWidget *child, OnLeave onLeave, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_onLeave(std::move(onLeave))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
}

void LeaveGuard::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (!m_registered) {
        // Looked up on show because the guard may not yet sit inside its route when constructed.
        // Outside a route nothing is registered and the next show tries again; handleBack() finds
        // guards in the content by searching for them.
        if (Route *route = Route::of(this)) {
            route->addGuard(this);
            m_registered = true;
        }
    }
}

void LeaveGuard::leaveRequested()
{
    if (!m_onLeave)
        return;
    // The answer may come much later, so the guard must still exist and be visible by then.
    // close() is called directly, since requestPop() would only ask the guard again.
    QPointer<LeaveGuard> self(this);
    m_onLeave(this, [self](bool leave) {
        if (!leave || !self || !self->isVisible())
            return;
        if (Route *route = Route::of(self))
            route->close(std::nullopt);
    });
}

// ---- blur

namespace {

// The four channels of a pixel in four 16-bit lanes of one word, so that a
// running sum of up to 257 pixels moves with one addition per pixel.
inline quint64 spread(QRgb c)
{
    // Alpha moves up to bit 48 and green to bit 32, while red stays at 16 and blue at 0, so each
    // has 8 free bits above it. 0x11223344 becomes 0x0011003300220044.
    return (quint64(c & 0xff00ff00u) << 24) | quint64(c & 0x00ff00ffu);
}

// Box passes with a running sum; edges are extended. `divide` holds sum / n
// for every sum a lane can reach.
class BoxBlur
{
public:
    explicit BoxBlur(int radius)
        : m_radius(radius)
        , m_divide(size_t(255 * (2 * radius + 1) + 1))
    {
        // Adding n / 2 rounds to the nearest value. With radius 1, n is 3 and sums reach 765: 764
        // gives 255 and 763 gives 254.
        const int n = 2 * radius + 1;
        for (size_t sum = 0; sum < m_divide.size(); ++sum)
            m_divide[sum] = quint8((int(sum) + n / 2) / n);
    }

    // Slides a window along the row: the pixel entering on the right is added, the one leaving on
    // the left subtracted. The row is copied first, because its old values are still needed after
    // they are overwritten. The width must be at least 1.
    void rows(QImage &img) const
    {
        const int w = img.width();
        std::vector<quint64> line(static_cast<size_t>(w));
        for (int y = 0; y < img.height(); ++y) {
            QRgb *row = reinterpret_cast<QRgb *>(img.scanLine(y));
            for (int x = 0; x < w; ++x)
                line[size_t(x)] = spread(row[x]);
            quint64 sum = 0;
            // The clamp repeats the edge pixel: with radius 1 the first sum holds pixel 0 twice
            // and pixel 1 once.
            for (int i = -m_radius; i <= m_radius; ++i)
                sum += line[size_t(std::clamp(i, 0, w - 1))];
            for (int x = 0; x < w; ++x) {
                row[x] = average(sum);
                sum += line[size_t(std::min(x + m_radius + 1, w - 1))];
                sum -= line[size_t(std::max(x - m_radius, 0))];
            }
        }
    }

    // The same sliding window going down, with one sum per column so that memory is read row by
    // row. The whole picture is copied because rows already overwritten must still be subtracted
    // with their old values.
    void columns(QImage &img) const
    {
        const int w = img.width(), h = img.height();
        std::vector<quint64> spreadRows(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y) {
            const QRgb *row = reinterpret_cast<const QRgb *>(img.constScanLine(y));
            quint64 *out = spreadRows.data() + size_t(y) * size_t(w);
            for (int x = 0; x < w; ++x)
                out[x] = spread(row[x]);
        }
        const auto source = [&](int y) { return spreadRows.data() + size_t(std::clamp(y, 0, h - 1)) * size_t(w); };
        std::vector<quint64> sums(static_cast<size_t>(w), 0);
        for (int i = -m_radius; i <= m_radius; ++i) {
            const quint64 *row = source(i);
            for (int x = 0; x < w; ++x)
                sums[size_t(x)] += row[x];
        }
        for (int y = 0; y < h; ++y) {
            QRgb *dst = reinterpret_cast<QRgb *>(img.scanLine(y));
            const quint64 *in = source(y + m_radius + 1), *out = source(y - m_radius);
            for (int x = 0; x < w; ++x) {
                quint64 &sum = sums[size_t(x)];
                dst[x] = average(sum);
                sum += in[x];
                sum -= out[x];
            }
        }
    }

private:
    QRgb average(quint64 sum) const
    {
        const quint8 *d = m_divide.data();
        // Green sits above red in the spread word, hence the shift by 32 for green and by 16 for
        // red.
        return (QRgb(d[(sum >> 48) & 0xffff]) << 24) | (QRgb(d[(sum >> 16) & 0xffff]) << 16) | (QRgb(d[(sum >> 32) & 0xffff]) << 8)
            | QRgb(d[sum & 0xffff]);
    }

    int m_radius;
    std::vector<quint8> m_divide;
};

// The picture is blurred at this fraction of the widget's size: under a blur
// of several pixels the lost detail does not show, and the work shrinks with
// the square of it.
constexpr int kBlurDownscale = 4;

// What the window shows of `widget`, at `size`: the window system's own
// picture of the window, read back from the screen. The backing store in
// memory is not that picture everywhere: under X11 a scrolled area and a
// moved child (a sliding sheet, a page's transition) are copied on the server,
// so the picture in memory keeps them where they were. Null when the widget
// is not on screen.
QImage fromScreen(QWidget *widget, QSize size)
{
    QWidget *window = widget->window();
    QWindow *handle = window->windowHandle();
    if (!widget->isVisible() || !handle || !handle->isExposed() || window->testAttribute(Qt::WA_DontShowOnScreen))
        return {};
    QScreen *screen = handle->screen();
    if (!screen)
        return {};
    const QPoint at = widget->mapTo(window, QPoint(0, 0));
    // The grab holds whatever the window shows in that area, overlays included, so a backdrop has
    // to be taken before its own route is on screen.
    const QPixmap shot = screen->grabWindow(window->winId(), at.x(), at.y(), widget->width(), widget->height());
    if (shot.isNull())
        return {};
    return shot.toImage()
        .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

int downscaleFor(double sigma)
{
    return sigma >= kBlurDownscale ? kBlurDownscale : 1;
}

QSize pictureSize(const QWidget *widget, int factor)
{
    // Rounds up so that a partial block at the edge keeps its pixel: a width of 401 at factor 4
    // gives 101.
    return { (widget->width() + factor - 1) / factor, (widget->height() + factor - 1) / factor };
}

QImage blurred(QImage img, double sigma, int factor)
{
    // Three box passes approximate a Gaussian of this sigma.
    const double scaledSigma = sigma / factor;
    // For sigma 5 at factor 4 the scaled sigma is 1.25, the root of 7.25 is about 2.69, and half
    // of that rounds to a radius of 1.
    const int radius = std::max(1, int(std::lround(std::sqrt(12.0 * scaledSigma * scaledSigma / 3.0 + 1.0) / 2.0)));
    // A radius of 128 is the most a lane can carry: 257 pixels of 255 add up to 65535, the largest
    // 16-bit value.
    const BoxBlur blur(std::min(radius, 128));
    for (int pass = 0; pass < 3; ++pass) {
        blur.rows(img);
        blur.columns(img);
    }
    return img;
}

} // namespace

QImage blurredSnapshot(QWidget *widget, double sigma)
{
    if (!widget || widget->width() <= 0 || widget->height() <= 0)
        return {};
    const int factor = downscaleFor(sigma);
    const QSize size = pictureSize(widget, factor);
    QImage img = fromScreen(widget, size);
    if (img.isNull()) {
        // Not on screen: drawn straight into the small picture.
        img = QImage(size, QImage::Format_ARGB32_Premultiplied);
        // A new QImage has undefined pixels, and the widget may not paint all of them.
        img.fill(Qt::transparent);
        QPainter p(&img);
        p.scale(1.0 / factor, 1.0 / factor);
        widget->render(&p, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    }
    return blurred(std::move(img), sigma, factor);
}

QImage blurredBeneath(const Route *route, double sigma)
{
    Navigator *nav = route ? route->navigator() : nullptr;
    if (!nav || nav->width() <= 0 || nav->height() <= 0)
        return {};
    const int factor = downscaleFor(sigma);
    QImage img(pictureSize(nav, factor), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    {
        // The block ends the painter before the image is moved on. The scale lets widgets be
        // placed by their positions in the navigator.
        QPainter p(&img);
        p.scale(1.0 / factor, 1.0 / factor);
        const auto draw = [&p](QWidget *w) {
            if (w && w->isVisible())
                w->render(&p, w->pos(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
        };
        draw(nav->content());
        // The list runs from bottom to top, so stopping at the route leaves out what lies above
        // it. Routes on their way out are not in the list.
        for (Route *below : nav->routes()) {
            if (below == route)
                break;
            draw(below);
        }
    }
    return blurred(std::move(img), sigma, factor);
}

void BlurredBackground::draw(QPainter &painter, const QRect &rect)
{
    if (m_picture.isNull() || rect.isEmpty())
        return;
    const qreal dpr = painter.device() ? painter.device()->devicePixelRatioF() : 1.0;
    const QSize wanted = (QSizeF(rect.size()) * dpr).toSize();
    // The cache is matched by its size in device pixels: 400 by 300 at a ratio of 1.5 needs 600 by
    // 450. Setting the ratio on the pixmap makes it cover 400 by 300 again when drawn.
    if (m_scaled.size() != wanted) {
        // Drawn with bilinear filtering: several times faster than the
        // toolkit's smooth scaling when enlarging, and alike under a blur.
        QImage scaled(wanted, QImage::Format_ARGB32_Premultiplied);
        scaled.fill(Qt::transparent);
        {
            QPainter p(&scaled);
            p.setRenderHint(QPainter::SmoothPixmapTransform);
            p.drawImage(scaled.rect(), m_picture);
        }
        m_scaled = QPixmap::fromImage(std::move(scaled));
        m_scaled.setDevicePixelRatio(dpr);
    }
    painter.drawPixmap(rect.topLeft(), m_scaled);
}

} // namespace tv::widgets
