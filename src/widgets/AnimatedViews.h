#pragma once

// Small views with their own timing: a list that follows its newest entries,
// the notice marquee's scrolling engine, five quick taps, a view that shrinks
// while pressed, a turning arrow, a spinning star, and a view that greys out
// its child. Timers go through the kit's Clock; animations stop with the view.

#include "base/Clock.h"
#include "widgets/KitTheme.h"

#include <QPointer>
#include <QWidget>
#include <functional>

class QAbstractScrollArea;
class QScrollArea;
class QVariantAnimation;

namespace tv::widgets {

// The marquee offset after `elapsedMicros`: 40 px per second, looping over content + 100.
double marqueeOffset(qint64 elapsedMicros, double contentWidth);

// Keeps `view` filtering the events of its present window (and no longer
// those of the window before), so an animated view hears its window being
// minimised and restored. Called from the view's show event.
void followWindowEvents(QWidget *view, QPointer<QWidget> &watched);

// One frame timer for the views that move for as long as they are shown (the
// connect button's pulse, the notice bar's line): every frame each one steps
// in the same wake-up of the loop, and those that moved are drawn together in
// one pass of their window, so two animations cost one wake-up and one flush
// of the window a frame instead of one each. Runs while anything follows it.
// GUI thread only.
class FrameClock : public QObject
{
    Q_OBJECT
public:
    static constexpr int frameMs = 50;
    static FrameClock &instance();

    // `step` runs every frame while `view` follows the clock (until it leaves
    // or is destroyed); it answers whether the view moved and is to be drawn.
    void follow(QWidget *view, std::function<bool()> step);
    void leave(QWidget *view);
    bool isFollowed(const QWidget *view) const;
    // Frames run (for tests and benchmarks).
    int frames() const { return m_frames; }

private:
    FrameClock();
    void frame();

    struct Follower
    {
        QPointer<QWidget> view;
        std::function<bool()> step;
    };
    QList<Follower> m_followers;
    QTimer *m_timer;
    int m_frames = 0;
};

// Counts taps; five taps each less than a second after the previous one run the action.
class TapCountTrigger : public QWidget
{
    Q_OBJECT
public:
    TapCountTrigger(QWidget *child, std::function<void()> action, Clock *clock = nullptr, QWidget *parent = nullptr);
    ~TapCountTrigger() override;
    void tap();
    int count() const { return m_count; }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void()> m_action;
    Clock *m_clock;
    int m_count = 0;
    Clock::TimerId m_timer = 0;
};

class ScaleEffect;

// Shrinks its child to 0.95 while long-pressed (200 ms, ease-out, about the
// centre) and runs the action. The press is watched on the child and its
// descendants as they are when it is made, so a child that handles its own
// taps (a card button) keeps them: a plain tap is the child's, and the
// release that ends a long press goes to nobody (no tap follows it). The
// 500 ms of a long press run on the kit's Clock.
class ScaleOnLongPress : public QWidget
{
    Q_OBJECT
public:
    static constexpr int longPressMs = 500;

    ScaleOnLongPress(QWidget *child, std::function<void()> onLongPress, Clock *clock = nullptr, QWidget *parent = nullptr);
    ~ScaleOnLongPress() override;
    QWidget *child() const { return m_child; }
    double scale() const { return m_scale; }
    // The scale being animated to (0.95 while long-pressed, else 1).
    double targetScale() const { return m_target; }
    QSize sizeHint() const override { return m_child->sizeHint(); }
    bool hasHeightForWidth() const override { return m_child->hasHeightForWidth(); }
    int heightForWidth(int width) const override { return m_child->heightForWidth(width); }
    void longPressStart();
    void longPressEnd();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void animateTo(double scale);
    void cancelPress();
    QWidget *m_child;
    std::function<void()> m_onLongPress;
    Clock *m_clock;
    double m_scale = 1.0;
    double m_target = 1.0;
    bool m_longPressed = false;
    Clock::TimerId m_pressTimer = 0;
    QVariantAnimation *m_animation;
    ScaleEffect *m_effect = nullptr;
};

// The expand glyph turned by half a rotation when `turned`.
class TurningArrow : public QWidget
{
    Q_OBJECT
public:
    explicit TurningArrow(bool turned, QWidget *parent = nullptr);
    void setTurned(bool turned);
    // The turn in full rotations (0 .. 0.5).
    double turn() const;
    QSize sizeHint() const override { return { 24, 24 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    bool m_turned;
    double m_value;
    QVariantAnimation *m_animation;
};

// A rounded star in the primary colour turning once per 3 s while its point
// count breathes between 3 and 9.
class SpinningStar : public QWidget
{
    Q_OBJECT
public:
    explicit SpinningStar(QWidget *parent = nullptr);
    QSize sizeHint() const override { return { 24, 24 }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QVariantAnimation *m_turn;
    QVariantAnimation *m_points;
};

// Draws its child through the luminance matrix (lightened by 30 of 255) while grey.
class GreyscaleBox : public QWidget
{
    Q_OBJECT
public:
    GreyscaleBox(QWidget *child, bool grey, QWidget *parent = nullptr);
    void setGrey(bool grey);
    bool isGrey() const { return m_grey; }
    QWidget *child() const { return m_child; }
    // One pixel through the matrix.
    static QRgb greyPixel(QRgb pixel);

private:
    QWidget *m_child;
    bool m_grey;
};

// Keeps a scroll area at its end while `autoScroll` is on; a scroll the user
// makes is reported through onUserScroll (automatic scrolls are not). The end
// is the bottom, or the top for a list laid out in reverse (newest first).
class AutoScrollListView : public QObject
{
    Q_OBJECT
public:
    enum class End { bottom, top };

    AutoScrollListView(QAbstractScrollArea *area, std::function<void()> onUserScroll, QObject *parent = nullptr,
                       End end = End::bottom);
    void setAutoScroll(bool autoScroll);
    // The items changed (compared element by element by the caller's list).
    void itemsChanged(bool differ);
    bool autoScrolling() const { return m_scrolling; }

private:
    void scrollToEnd();
    QPointer<QAbstractScrollArea> m_area;
    std::function<void()> m_onUserScroll;
    End m_end;
    bool m_autoScroll = false;
    bool m_scrolling = false;
    QVariantAnimation *m_animation;
};

// The window's own title bar strip: 28 high, drags the window, a double
// click toggles maximisation, the brand name in the middle.
class WindowTitleBar : public QWidget
{
    Q_OBJECT
public:
    explicit WindowTitleBar(QWidget *parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
};

// Around the navigator: while the window draws its own title bar (no
// platform frame) and is in the narrow layout, the child starts below a
// band of titleBarHeight (through effectiveTopInset) and the WindowTitleBar
// is drawn over that band; otherwise the child fills the scope.
class TitleBarScope : public QWidget
{
    Q_OBJECT
public:
    explicit TitleBarScope(QWidget *child, QWidget *parent = nullptr);
    void setBarShown(bool shown);
    bool isBarShown() const { return m_shown; }
    QWidget *child() const { return m_child; }
    WindowTitleBar *bar() const { return m_bar; }
    // The band kept free above the child (0 without the bar).
    int topInset() const;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void place();
    QWidget *m_child;
    WindowTitleBar *m_bar;
    bool m_shown = false;
};

} // namespace tv::widgets
