#include "widgets/Navigator.h"

#include "widgets/Curves.h"
#include "widgets/KitTheme.h"

#include <QChildEvent>
#include <QGraphicsOpacityEffect>
#include <QImage>
#include <QKeyEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QVBoxLayout>
#include <QVariantAnimation>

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
    if (!m_closing) {
        m_closing = true;
        const auto callbacks = std::exchange(m_callbacks, {});
        for (const auto &callback : callbacks)
            callback(std::nullopt);
        Q_EMIT finished();
    }
}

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
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const auto callbacks = std::exchange(m_callbacks, {});
    for (const auto &callback : callbacks)
        callback(result);
    Q_EMIT finished();
    if (m_exitMs <= 0 || !isVisible()) {
        deleteLater();
        return;
    }
    animateTo(0.0, m_exitMs);
}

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
    if (m_started)
        return;
    m_started = true;
    setFocus();
    if (m_enterMs > 0) {
        m_progress = 0.0;
        progressChanged();
        animateTo(1.0, m_enterMs);
    } else {
        m_progress = 1.0;
        progressChanged();
    }
}

void Route::animateTo(double target, int durationMs)
{
    if (!m_animation) {
        m_animation = new QVariantAnimation(this);
        connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &value) {
            m_progress = value.toDouble();
            progressChanged();
        });
        connect(m_animation, &QVariantAnimation::finished, this, [this] {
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
    delete m_content;
    m_content = content;
    if (content) {
        content->setParent(this);
        content->setGeometry(rect());
        content->lower();
        content->show();
    }
}

Route *Navigator::push(Route *route)
{
    route->setParent(this);
    route->setGeometry(rect());
    m_routes.append(route);
    route->raise();
    route->show();
    return route;
}

QList<Route *> Navigator::routes() const
{
    QList<Route *> list;
    for (const auto &route : m_routes) {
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
    top->requestPop();
    return true;
}

namespace {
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
    for (const auto &route : m_routes) {
        if (route)
            route->setGeometry(rect());
    }
}

void Navigator::childEvent(QChildEvent *event)
{
    QWidget::childEvent(event);
    if (event->removed())
        m_routes.removeIf([](const QPointer<Route> &route) { return route.isNull(); });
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
    progressChanged();
}

void PageRoute::progressChanged()
{
    const double t = curves::fastOutSlowIn.transform(progress());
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

void boxBlurPass(QImage &img, int radius, bool horizontal)
{
    const int w = img.width(), h = img.height();
    const int outer = horizontal ? h : w;
    const int inner = horizontal ? w : h;
    QList<QRgb> line(inner);
    for (int o = 0; o < outer; ++o) {
        auto px = [&](int i) -> QRgb & {
            return horizontal ? reinterpret_cast<QRgb *>(img.scanLine(o))[i] : reinterpret_cast<QRgb *>(img.scanLine(i))[o];
        };
        for (int i = 0; i < inner; ++i)
            line[i] = px(i);
        int sum[4] = { 0, 0, 0, 0 };
        auto at = [&](int i) { return line[std::clamp(i, 0, inner - 1)]; };
        for (int i = -radius; i <= radius; ++i) {
            const QRgb c = at(i);
            sum[0] += qAlpha(c), sum[1] += qRed(c), sum[2] += qGreen(c), sum[3] += qBlue(c);
        }
        const int n = 2 * radius + 1;
        for (int i = 0; i < inner; ++i) {
            px(i) = qRgba(sum[1] / n, sum[2] / n, sum[3] / n, sum[0] / n);
            const QRgb out = at(i - radius), in = at(i + radius + 1);
            sum[0] += qAlpha(in) - qAlpha(out), sum[1] += qRed(in) - qRed(out);
            sum[2] += qGreen(in) - qGreen(out), sum[3] += qBlue(in) - qBlue(out);
        }
    }
}

} // namespace

QImage blurredSnapshot(QWidget *widget, double sigma)
{
    QImage img = widget->grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (img.isNull())
        return img;
    // Three box passes approximate a Gaussian of this sigma.
    const int radius = std::max(1, int(std::lround(std::sqrt(12.0 * sigma * sigma / 3.0 + 1.0) / 2.0)));
    for (int pass = 0; pass < 3; ++pass) {
        boxBlurPass(img, radius, true);
        boxBlurPass(img, radius, false);
    }
    return img;
}

} // namespace tv::widgets
