#pragma once

// One line of text that scrolls sideways without end: the text, a gap of 100
// and the text again, moved at 40 logical pixels per second so that the
// second copy takes the first one's place without a jump.
//
// The bar scrolls for as long as the dashboard is open, so a frame is kept
// cheap, as the connect button's pulse is: the text is laid out and drawn into
// a picture once, when it (or the font, the colour or the screen's pixel
// ratio) changes, and what lies beneath the view (the bar's band and card) is
// kept as a picture too, taken once per size and theme. A frame then copies
// the backdrop and the text picture at the new offset into the view's own
// rectangle, which it fills itself, so none of the views beneath is drawn
// again; it moves with the kit's frame clock (FrameClock), in the same
// wake-up and the same pass of drawing as the connect button's pulse. The
// view follows the clock while it is shown and has text; it leaves when it is
// hidden, its window minimised or the text empty. The time comes from
// a seam so tests can step it. GUI thread only.

#include <QElapsedTimer>
#include <QPixmap>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace tv::widgets {

class MarqueeView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int gap = 100;
    static constexpr double pixelsPerSecond = 40;
    // The kit's frame clock: two logical pixels of movement per frame at 40 px/s.
    static constexpr int frameMs = 50;

    explicit MarqueeView(QWidget *parent = nullptr);

    // A new text measures the width again and starts from offset 0; the same
    // text again changes nothing.
    void setText(const QString &text);
    QString text() const { return m_text; }
    void setTextColor(const QColor &color);

    // Width of one copy of the text in logical pixels (0 without text).
    double textWidth() const { return m_textWidth; }
    // The current scroll offset, 0 .. textWidth + gap.
    double offset() const { return m_offset; }
    bool isTicking() const;

    // How many times the text was laid out, and the backdrop taken (for
    // tests and benchmarks).
    int layoutCount() const { return m_layouts; }
    int backdropCount() const { return m_backdrops; }
    // Replaces the elapsed-time source (microseconds since the scrolling
    // started); none: a monotonic timer.
    void setElapsedSource(std::function<qint64()> source);
    // One frame, as the frame clock runs it (drawn later).
    void tick();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void moveEvent(QMoveEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // Moves the offset; true when the view is to be drawn again.
    bool step();
    void relayout();
    // Takes the picture of what lies beneath the view; drops it (and draws
    // over the views beneath again) until the next frame takes a new one.
    void takeBackdrop();
    void dropBackdrop();
    // What the backdrop is taken of: the route holding the view (the routes
    // above it are not beneath it), else the window.
    QWidget *backdropBase() const;
    void startTicking();
    void stopTicking();
    // Ticks while shown with text and its window is not minimised.
    void followVisibility();
    qint64 elapsedMicros() const;

    QString m_text;
    QColor m_color;
    QPixmap m_picture;
    QPixmap m_backdrop;
    QPointer<QWidget> m_backdropBase;
    QPointer<QWidget> m_watchedWindow;
    QPoint m_backdropOrigin; // the view's place in the base when taken
    bool m_takingBackdrop = false;
    int m_backdrops = 0;
    double m_textWidth = 0;
    double m_offset = 0;
    int m_shownOffset = -1;
    int m_layouts = 0;
    QElapsedTimer m_started;
    std::function<qint64()> m_elapsedSource;
    qint64 m_startMicros = 0;
};

} // namespace tv::widgets
