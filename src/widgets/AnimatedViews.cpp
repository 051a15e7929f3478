/*
 * These widgets time or animate themselves, and a shared frame timer drives moving views that
 * register with it. A press, tap or state change starts a clock timer or a QVariantAnimation; its
 * callback writes a member such as m_scale or m_value, and painting reads that member. Because the
 * member holds what is on screen, a reversal continues from there instead of jumping. Clock timers
 * capture the widget, so an id of 0 stands for none pending, and destructors cancel what is left.
 * FrameClock instead calls a step function per view and then flushes the windows of those that
 * moved.
 */
#include "widgets/AnimatedViews.h"

#include "widgets/Curves.h"
#include "widgets/LayoutUtils.h"
#include "widgets/Painters.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QCoreApplication>
#include <QGraphicsEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <QWindow>
#include <algorithm>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tv::widgets {

// With content 300 wide the loop is 400, so after 12 seconds the text has run 480 px and the
// offset is 480 mod 400 = 80.
double marqueeOffset(qint64 elapsedMicros, double contentWidth)
{
    const double loop = contentWidth + 100;
    // A width of -100 or less would make fmod divide by zero or by a negative loop, so the offset
    // stays at 0.
    if (loop <= 0)
        return 0;
    return std::fmod(double(elapsedMicros) * 40 / 1000000.0, loop);
}

// ---- TapCountTrigger

TapCountTrigger::TapCountTrigger(QWidget *child, std::function<void()> action, Clock *clock, QWidget *parent)
    : QWidget(parent)
    , m_action(std::move(action))
    , m_clock(clock ? clock : &defaultClock())
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    if (child) {
        layout->addWidget(child);
        // The child and its descendants get no mouse events, so the release lands on this widget
        // and is counted; a child that took the mouse itself would swallow the taps.
        child->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
}

TapCountTrigger::~TapCountTrigger()
{
    // The pending callback captures this and would otherwise run on a destroyed widget.
    if (m_timer)
        m_clock->cancelTimer(m_timer);
}

// Each tap cancels the running timer and starts a new one, so the limit applies to the gap between
// taps and not to the whole series. Taps at 0, 900, 1800, 2700 and 3600 ms reach five and run the
// action, while a gap of a full second puts the count back to 0.
void TapCountTrigger::tap()
{
    ++m_count;
    if (m_timer) {
        m_clock->cancelTimer(m_timer);
        m_timer = 0;
    }
    if (m_count >= 5) {
        // The count is cleared before the action runs, so an action that taps again or reads
        // count() starts from zero. No timer is left running on this path.
        m_count = 0;
        if (m_action)
            m_action();
        return;
    }
    m_timer = m_clock->startTimer(1000, [this] {
        // The timer has fired, so its id is dropped; otherwise the next tap or the destructor
        // would cancel a spent one.
        m_timer = 0;
        m_count = 0;
    });
}

void TapCountTrigger::mouseReleaseEvent(QMouseEvent *event)
{
    // A press that began here still delivers its release here when the pointer was dragged away,
    // and that one does not count.
    if (rect().contains(event->position().toPoint()))
        tap();
}

// ---- ScaleOnLongPress

// Draws its widget scaled about the centre; the widget itself keeps its
// geometry, so it stays where the pointer is and keeps its events.
class ScaleEffect : public QGraphicsEffect
{
public:
    double scale = 1.0;

protected:
    void draw(QPainter *painter) override
    {
        // The centre is moved to the origin, scaled and moved back, so it stays fixed. With a
        // centre at x 50 and a scale of 0.95, the left edge at 0 is drawn at 50 - 47.5 = 2.5.
        const QRectF r = sourceBoundingRect(Qt::LogicalCoordinates);
        painter->save();
        painter->translate(r.center());
        painter->scale(scale, scale);
        painter->translate(-r.center());
        drawSource(painter);
        painter->restore();
    }
};

ScaleOnLongPress::ScaleOnLongPress(QWidget *child, std::function<void()> onLongPress, Clock *clock, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_onLongPress(std::move(onLongPress))
    , m_clock(clock ? clock : &defaultClock())
    , m_animation(new QVariantAnimation(this))
{
    // The child must not be null: it is used here, on resize and in the size hints without a
    // check.
    child->setParent(this);
    child->installEventFilter(this);
    // Mouse events go first to the innermost widget under the pointer, so a filter on the child
    // alone would miss presses that a nested widget accepts.
    for (QWidget *inner : child->findChildren<QWidget *>())
        inner->installEventFilter(this);
    m_animation->setDuration(200);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_scale = v.toDouble();
        // The effect is made at the first value below full size, so a child at rest paints
        // directly and not through an effect.
        if (m_scale < 1.0 && !m_effect) {
            m_effect = new ScaleEffect;
            m_child->setGraphicsEffect(m_effect); // owned by the child
        }
        if (m_effect) {
            m_effect->scale = m_scale;
            m_effect->update();
        }
    });
    connect(m_animation, &QVariantAnimation::finished, this, [this] {
        // Back at full size the child draws itself again.
        if (m_scale >= 1.0 && m_effect) {
            // Setting another effect deletes the present one, so the pointer is dropped first and
            // the next shrink makes a new effect.
            m_effect = nullptr;
            m_child->setGraphicsEffect(nullptr);
        }
    });
}

ScaleOnLongPress::~ScaleOnLongPress()
{
    cancelPress();
}

void ScaleOnLongPress::cancelPress()
{
    // An id of 0 means no press is being timed, so this can be called at any point of the gesture.
    if (m_pressTimer)
        m_clock->cancelTimer(m_pressTimer);
    m_pressTimer = 0;
}

void ScaleOnLongPress::animateTo(double scale)
{
    m_target = scale;
    // The run starts from the current scale. A release at 0.97, before the shrink is complete,
    // grows from 0.97 to 1.0 instead of jumping to 0.95 first. Stopping partway does not emit
    // finished, so the effect stays in place across the change of direction.
    m_animation->stop();
    m_animation->setStartValue(m_scale);
    m_animation->setEndValue(scale);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    m_animation->start();
}

void ScaleOnLongPress::longPressStart()
{
    // This flag makes the next release in eventFilter end the long press. It is set before the
    // action runs, so the state is already complete if the action calls back into this widget.
    m_longPressed = true;
    animateTo(0.95);
    if (m_onLongPress)
        m_onLongPress();
}

void ScaleOnLongPress::longPressEnd()
{
    m_longPressed = false;
    animateTo(1.0);
}

// Presses are timed here but still passed on, so the child reacts as usual. A release after 300 ms
// cancels the timer and reaches the child as a tap; one after 700 ms finds m_longPressed set,
// starts the growth back and is swallowed.
bool ScaleOnLongPress::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::MouseButtonPress:
        if (static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
            // A press that an inner widget ignores is offered to its parent and filtered again
            // there. Without dropping the earlier timer its id would be lost and the long press
            // would start twice.
            cancelPress();
            m_pressTimer = m_clock->startTimer(longPressMs, [this] {
                m_pressTimer = 0;
                longPressStart();
            });
        }
        break;
    case QEvent::MouseButtonRelease:
        cancelPress();
        if (m_longPressed) {
            longPressEnd();
            // The long press was the gesture: the child gets no tap.
            if (auto *button = qobject_cast<QAbstractButton *>(watched))
                button->setDown(false);
            // The button never sees this release, which is why its pressed state was cleared by
            // hand.
            return true;
        }
        break;
    case QEvent::Leave:
        // This stops only a press still being timed; a long press already under way lasts until
        // its release.
        cancelPress();
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}

void ScaleOnLongPress::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // No layout manages the child, so it is fitted here. The shrink is only painted and never
    // changes this geometry.
    m_child->setGeometry(rect());
}

// ---- TurningArrow

TurningArrow::TurningArrow(bool turned, QWidget *parent)
    : QWidget(parent)
    , m_turned(turned)
    , m_value(turned ? 1.0 : 0.0)
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(200);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_value = v.toDouble();
        update();
    });
}

// A turn reversed midway starts from m_value: at 0.4 on the way up, turning back runs from 0.4 to
// 0, again over the full 200 ms. A call with the present state returns early and leaves a running
// animation alone.
void TurningArrow::setTurned(bool turned)
{
    if (turned == m_turned)
        return;
    m_turned = turned;
    m_animation->stop();
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(turned ? 1.0 : 0.0);
    m_animation->start();
}

double TurningArrow::turn() const
{
    // The easing is applied on reading, so m_value stays linear and can serve as the start of the
    // next run. A full value of 1 gives half a turn, which paintEvent draws as 180 degrees.
    return 0.5 * curves::fastOutSlowIn.transform(m_value);
}

void TurningArrow::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Rotation is about the painter's origin, so the centre is moved there and back; the glyph can
    // then be laid out in the plain rect().
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(turn() * 360);
    p.translate(-width() / 2.0, -height() / 2.0);
    p.setFont(KitTheme::iconFont(std::min(width(), height())));
    p.setPen(KitTheme::instance().palette().onSurfaceVariant);
    p.drawText(rect(), Qt::AlignCenter, KitTheme::iconText(icons::expandMore));
}

// ---- SpinningStar

SpinningStar::SpinningStar(QWidget *parent)
    : QWidget(parent)
    , m_turn(new QVariantAnimation(this))
    , m_points(new QVariantAnimation(this))
{
    m_turn->setStartValue(0.0);
    m_turn->setEndValue(1.0);
    m_turn->setDuration(3000);
    m_turn->setLoopCount(-1);
    m_points->setDuration(1000);
    m_points->setLoopCount(-1);
    // The values go 0, 1, 0, so the point count ends each loop where the next begins and does not
    // jump.
    m_points->setKeyValueAt(0, 0.0);
    m_points->setKeyValueAt(0.5, 1.0);
    m_points->setKeyValueAt(1, 0.0);
    // Only the turn asks for repaints; paintEvent reads the current point value along with it, so
    // m_points needs no connection of its own.
    connect(m_turn, &QVariantAnimation::valueChanged, this, qOverload<>(&QWidget::update));
    m_turn->start();
    m_points->start();
}

void SpinningStar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.translate(width() / 2.0, height() / 2.0);
    p.rotate(m_turn->currentValue().toDouble() * 360);
    p.translate(-width() / 2.0, -height() / 2.0);
    // The count is fractional between the ends: 3 at the start of a loop, 9 after 500 ms, and 3
    // again after 1000 ms.
    const double points = 3.0 + 6.0 * curves::easeInOut.transform(m_points->currentValue().toDouble());
    StarShapePainter { points, KitTheme::instance().palette().primary }.paint(p, size());
}

// ---- GreyscaleBox

namespace {

// Renders the child to a pixmap, greys the pixels one by one on the CPU and draws the result in
// the child's place.
class GreyscaleEffect : public QGraphicsEffect
{
protected:
    void draw(QPainter *painter) override
    {
        QPoint offset;
        const QPixmap source = sourcePixmap(Qt::DeviceCoordinates, &offset);
        // This format keeps colour separate from alpha, so greyPixel can lighten the colour and
        // leave alpha as it is. It also makes every pixel a QRgb, which the cast of the scan line
        // relies on.
        QImage image = source.toImage().convertToFormat(QImage::Format_ARGB32);
        for (int y = 0; y < image.height(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = GreyscaleBox::greyPixel(line[x]);
        }
        painter->save();
        // The pixmap and its offset are in device coordinates, so the painter's own transform must
        // be reset or it would be applied a second time.
        painter->setWorldTransform(QTransform());
        painter->drawImage(offset, image);
        painter->restore();
    }
};

} // namespace

// The weights add up to 1, so a grey input only gains the 30. Pure red gives 0.2126 * 255 + 30 =
// 84.2, stored as 84; black becomes 30, and white reaches 285 and is clamped to 255.
QRgb GreyscaleBox::greyPixel(QRgb pixel)
{
    const double lum = 0.2126 * qRed(pixel) + 0.7152 * qGreen(pixel) + 0.0722 * qBlue(pixel) + 30;
    const int g = std::clamp(int(std::lround(lum)), 0, 255);
    return qRgba(g, g, g, qAlpha(pixel));
}

GreyscaleBox::GreyscaleBox(QWidget *child, bool grey, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_grey(false)
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    // m_grey starts as false, so this installs the effect for a box built grey and does nothing
    // otherwise.
    setGrey(grey);
}

// The child owns its effect and deletes it when null is set, so no pointer to it is kept here.
void GreyscaleBox::setGrey(bool grey)
{
    if (grey == m_grey)
        return;
    m_grey = grey;
    // The child stays the same widget, so its state survives the change.
    m_child->setGraphicsEffect(grey ? new GreyscaleEffect : nullptr);
}

// ---- AutoScrollListView

AutoScrollListView::AutoScrollListView(QAbstractScrollArea *area, std::function<void()> onUserScroll, QObject *parent, End end)
    : QObject(parent)
    , m_area(area)
    , m_onUserScroll(std::move(onUserScroll))
    , m_end(end)
    , m_animation(new QVariantAnimation(this))
{
    m_animation->setDuration(200);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        if (m_area)
            m_area->verticalScrollBar()->setValue(v.toInt());
    });
    // The last value is set before finished is emitted, so the final step of the bar still counts
    // as automatic.
    connect(m_animation, &QVariantAnimation::finished, this, [this] { m_scrolling = false; });
    // The bar reports user and automatic moves alike; m_scrolling is what tells them apart.
    connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] {
        if (!m_scrolling && m_onUserScroll)
            m_onUserScroll();
    });
}

void AutoScrollListView::setAutoScroll(bool autoScroll)
{
    // Only the change from off to on scrolls. Setting it on again leaves the position alone.
    const bool turnedOn = autoScroll && !m_autoScroll;
    m_autoScroll = autoScroll;
    if (turnedOn)
        scrollToEnd();
}

void AutoScrollListView::itemsChanged(bool differ)
{
    if (m_autoScroll && differ)
        scrollToEnd();
}

void AutoScrollListView::scrollToEnd()
{
    // Set at once and not in the deferred call, so that bar moves caused by new items being laid
    // out in between are not reported as the user's.
    m_scrolling = true;
    // Waiting one turn of the loop lets pending layouts update the bar's range before its end is
    // read. With this as context, the call is dropped if the object is destroyed first.
    QTimer::singleShot(0, this, [this] {
        if (!m_area || !m_area->isVisible()) {
            m_scrolling = false;
            return;
        }
        QScrollBar *bar = m_area->verticalScrollBar();
        const int target = m_end == End::top ? bar->minimum() : bar->maximum();
        if (bar->value() == target) {
            // No animation will run and emit finished, so the flag is cleared here; left set, it
            // would keep user scrolls from being reported.
            m_scrolling = false;
            return;
        }
        m_animation->stop();
        m_animation->setStartValue(bar->value());
        m_animation->setEndValue(target);
        m_animation->start();
    });
}

// ---- WindowTitleBar

WindowTitleBar::WindowTitleBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(titleBarHeight);
}

QSize WindowTitleBar::sizeHint() const
{
    return { 400, titleBarHeight };
}

void WindowTitleBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // A flat surface under the drag strip's tint.
    p.fillRect(rect(), KitTheme::instance().palette().surface);
    p.fillRect(rect(), withAlpha(KitTheme::instance().palette().secondary, 38));
    p.setPen(KitTheme::instance().palette().onSurface);
    p.setFont(KitTheme::instance().font(TextStyle::bodyMedium));
    p.drawText(rect(), Qt::AlignCenter, u"岚桥云"_s);
}

void WindowTitleBar::mousePressEvent(QMouseEvent *event)
{
    // The native window handle is null until the window has been created. The platform carries out
    // the drag, so no move events are handled here.
    if (event->button() == Qt::LeftButton && window()->windowHandle())
        window()->windowHandle()->startSystemMove();
}

void WindowTitleBar::mouseDoubleClickEvent(QMouseEvent *)
{
    QWidget *win = window();
    if (win->isMaximized())
        win->showNormal();
    else
        win->showMaximized();
}

// ---- TitleBarScope

TitleBarScope::TitleBarScope(QWidget *child, QWidget *parent)
    : QWidget(parent)
    , m_child(child)
    , m_bar(new WindowTitleBar(this))
{
    setObjectName(u"titleBarScope"_s);
    m_bar->setObjectName(u"windowTitleBar"_s);
    child->setParent(this);
    m_bar->hide();
    place();
}

void TitleBarScope::setBarShown(bool shown)
{
    if (shown == m_shown)
        return;
    m_shown = shown;
    place();
}

int TitleBarScope::topInset() const
{
    return m_shown ? int(effectiveTopInset(titleBarHeight, height())) : 0;
}

void TitleBarScope::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void TitleBarScope::place()
{
    const int inset = topInset();
    // With an inset of 28 in a scope 600 high, the child starts at 28 and is 572 high. The lower
    // bound of 0 covers a scope shorter than the inset.
    m_child->setGeometry(0, inset, width(), std::max(0, height() - inset));
    m_child->show();
    if (m_shown) {
        m_bar->setGeometry(0, 0, width(), titleBarHeight);
        m_bar->show();
        // The child was given this parent after the bar was made and so stacks above it; the bar
        // has to be raised to be seen and clicked.
        m_bar->raise();
    } else {
        m_bar->hide();
    }
}

// A view moved from one window to another takes its filter off the first and puts it on the
// second. A destroyed window has already cleared the pointer, and a view that is its own window is
// recorded without a filter, since it hears its own events.
void followWindowEvents(QWidget *view, QPointer<QWidget> &watched)
{
    QWidget *window = view->window();
    if (window == watched)
        return;
    if (watched)
        watched->removeEventFilter(view);
    watched = window;
    if (window && window != view)
        window->installEventFilter(view);
}

// ---- FrameClock

FrameClock::FrameClock()
    : m_timer(new QTimer(this))
{
    m_timer->setTimerType(Qt::PreciseTimer);
    m_timer->setInterval(frameMs);
    connect(m_timer, &QTimer::timeout, this, &FrameClock::frame);
}

// The clock is built at the first call, and its timer belongs to the thread that call is made on.
FrameClock &FrameClock::instance()
{
    static FrameClock clock;
    return clock;
}

void FrameClock::follow(QWidget *view, std::function<bool()> step)
{
    // Removing the view first means that following twice replaces the step instead of running two
    // per frame.
    leave(view);
    m_followers.append({ view, std::move(step) });
    if (!m_timer->isActive())
        m_timer->start();
}

void FrameClock::leave(QWidget *view)
{
    // Entries whose view was destroyed go as well, so they cannot keep the timer running.
    m_followers.removeIf([view](const Follower &f) { return !f.view || f.view == view; });
    if (m_followers.isEmpty())
        m_timer->stop();
}

bool FrameClock::isFollowed(const QWidget *view) const
{
    return std::any_of(m_followers.begin(), m_followers.end(), [view](const Follower &f) { return f.view == view; });
}

void FrameClock::frame()
{
    ++m_frames;
    // Each view steps; those that moved are marked, then each window draws
    // what was marked in one pass now, in this wake-up (its update request
    // would otherwise wait for the next turn of the loop).
    QList<QPointer<QWidget>> windows;
    // The loop runs over a copy, so followers added or removed by a step take effect from the next
    // frame.
    const QList<Follower> followers = m_followers; // a step may leave
    for (const Follower &f : followers) {
        // The step runs before visibility is checked, so a hidden view keeps advancing but is not
        // drawn.
        if (!f.view || !f.step() || !f.view->isVisible())
            continue;
        f.view->update();
        QPointer<QWidget> top = f.view->window();
        // Two moving views in one window give one entry, and so one flush. The guarded pointers
        // let a window that is destroyed while another is drawn be skipped.
        if (!windows.contains(top))
            windows.append(top);
    }
    for (const QPointer<QWidget> &top : windows) {
        if (top)
            QCoreApplication::sendPostedEvents(top, QEvent::UpdateRequest);
    }
    // A destroyed view need not have called leave(), so the timer is also stopped from here once
    // nobody is left.
    m_followers.removeIf([](const Follower &f) { return !f.view; });
    if (m_followers.isEmpty())
        m_timer->stop();
}

} // namespace tv::widgets
