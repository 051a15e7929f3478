#pragma once

// Routes and the navigator that stacks them.
//
// A Navigator is the area in which pages, dialogs and sheets open: each one is
// a Route, a child widget that covers the navigator and lies above the routes
// opened before it. The application's root navigator wraps the whole content;
// a page may hold a navigator of its own. A Route completes once, with a value
// or with none (dismissed), and then animates out and deletes itself.
//
// Closing a route "asking first" (requestPop: the back key, a barrier tap, the
// back button of a title bar) goes through the LeaveGuards inside it; a direct
// close() always closes. GUI thread only; a Route is owned by its navigator.

#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QVariant>
#include <QWidget>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace tv::widgets {

class Navigator;
class LeaveGuard;

using RouteResult = std::optional<QVariant>;
using RouteCallback = std::function<void(const RouteResult &)>;

class Route : public QWidget
{
    Q_OBJECT
public:
    explicit Route(QWidget *parent = nullptr);
    ~Route() override;

    // Called once when the route completes (also when it is destroyed unclosed).
    void onFinished(RouteCallback callback);
    // Closes at once with `result`.
    void close(const RouteResult &result = std::nullopt);
    // A leave request that asks the guards first (back, barrier, Escape).
    void requestPop();
    bool isClosing() const { return m_closing; }
    Navigator *navigator() const;

    // The route that holds `widget`, or none.
    static Route *of(const QWidget *widget);
    // Closes the route that holds `widget` with `result`; false when there is none.
    static bool closeFrom(const QWidget *widget, const RouteResult &result = std::nullopt);

    void addGuard(LeaveGuard *guard);

    // Entrance and exit animation progress (0 .. 1), driven by the route.
    double progress() const { return m_progress; }

Q_SIGNALS:
    void finished();

protected:
    // Entrance and exit durations; 0 shows and removes at once.
    void setDurations(int enterMs, int exitMs);
    // Called for every animation step; subclasses place and repaint.
    virtual void progressChanged() { update(); }
    // Whether the animation runs forward (entering) or in reverse (leaving).
    bool isEntering() const { return !m_closing; }
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void animateTo(double target, int durationMs);

    QList<RouteCallback> m_callbacks;
    QList<QPointer<LeaveGuard>> m_guards;
    bool m_closing = false;
    bool m_started = false;
    int m_enterMs = 0;
    int m_exitMs = 0;
    double m_progress = 1.0;
    QVariantAnimation *m_animation = nullptr;
};

class Navigator : public QWidget
{
    Q_OBJECT
public:
    explicit Navigator(QWidget *parent = nullptr);

    // The page shown beneath every route; the navigator owns it.
    void setContent(QWidget *content);
    QWidget *content() const { return m_content; }

    // Adds `route` above the others; the navigator takes ownership.
    Route *push(Route *route);
    QList<Route *> routes() const;
    Route *topRoute() const;
    // A back request: the top route is asked to close. False when there is none.
    bool handleBack();

    // The nearest navigator that encloses `widget` (or is it), and the outermost one.
    static Navigator *of(const QWidget *widget);
    static Navigator *rootOf(const QWidget *widget);
    // The application's navigator, used when no context is given.
    static void setAppNavigator(Navigator *navigator);
    static Navigator *appNavigator();

Q_SIGNALS:
    // A route was pushed or one is gone (sent after the removal, from the
    // event loop).
    void routesChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;
    void childEvent(QChildEvent *event) override;

private:
    QWidget *m_content = nullptr;
    QList<QPointer<Route>> m_routes;
};

// A full page over the navigator's area: fades in (wide layout) or slides
// along the horizontal axis while fading (mobile view).
class PageRoute : public Route
{
    Q_OBJECT
public:
    enum class Transition { fade, sharedAxis };
    PageRoute(QWidget *page, Transition transition, QWidget *parent = nullptr);
    QWidget *page() const { return m_page; }
    Transition transition() const { return m_transition; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void progressChanged() override;

private:
    QWidget *m_page;
    Transition m_transition;
};

// Pushes `page` as a full page on the navigator of `context`: the shared-axis
// route in mobile view, else the fade route. Returns the route (none without a
// navigator).
Route *openAdaptivePage(QWidget *page, const QWidget *context, RouteCallback done = {});

// Asks before its route is left. While shown, every leave request that asks
// first is refused and `onLeave` is asked; when it answers true and the guard
// still exists, the route closes without a result. A direct close() is not
// stopped.
class LeaveGuard : public QWidget
{
    Q_OBJECT
public:
    using Answer = std::function<void(bool)>;
    using OnLeave = std::function<void(QWidget *context, Answer answer)>;

    LeaveGuard(QWidget *child, OnLeave onLeave, QWidget *parent = nullptr);
    QWidget *child() const { return m_child; }

    // Called by the route on a refused leave request.
    void leaveRequested();

protected:
    void showEvent(QShowEvent *event) override;

private:
    QWidget *m_child;
    OnLeave m_onLeave;
    bool m_registered = false;
};

// A picture of `widget` as the window shows it now, blurred like the kit's
// background filter (Gaussian, sigma 5; edges are extended). For a blur of 4
// pixels or more the picture is a quarter of the widget's size: draw it
// scaled, with smooth transformation.
QImage blurredSnapshot(QWidget *widget, double sigma = 5.0);
// The same of what lies beneath `route` in its navigator (the page and the
// routes below it), drawn afresh: for a backdrop whose page has changed under
// it (a new language).
QImage blurredBeneath(const Route *route, double sigma = 5.0);

// A blurred snapshot drawn over a route: scaled to the route's size once
// (smoothly), then drawn as it is at every frame of the route's animations.
class BlurredBackground
{
public:
    BlurredBackground() = default;
    explicit BlurredBackground(QImage picture)
        : m_picture(std::move(picture))
    {
    }
    bool isNull() const { return m_picture.isNull(); }
    const QImage &picture() const { return m_picture; }
    void draw(QPainter &painter, const QRect &rect);

private:
    QImage m_picture;
    QPixmap m_scaled;
};

} // namespace tv::widgets
