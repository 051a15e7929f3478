#pragma once

// One line of text that scrolls sideways without end: the text, a gap of 100
// and the text again, moved at 40 logical pixels per second so that the
// second copy takes the first one's place without a jump.
//
// The text is laid out and drawn into a picture once, when it (or the font,
// the colour or the screen's pixel ratio) changes; a frame only moves that
// picture. One frame ticker per view runs while the view is shown and has
// text; it stops when the view is hidden or the text becomes empty. The time
// comes from a seam so tests can step it. GUI thread only.

#include <QElapsedTimer>
#include <QPixmap>
#include <QWidget>
#include <functional>

class QTimer;

namespace tv::widgets {

class MarqueeView : public QWidget
{
    Q_OBJECT
public:
    static constexpr int gap = 100;
    static constexpr double pixelsPerSecond = 40;
    // One logical pixel of movement per frame at 40 px/s.
    static constexpr int frameMs = 25;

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

    // How many times the text was laid out (for tests and benchmarks).
    int layoutCount() const { return m_layouts; }
    // Replaces the elapsed-time source (microseconds since the scrolling
    // started); none: a monotonic timer.
    void setElapsedSource(std::function<qint64()> source);
    // One frame, as the ticker runs it.
    void tick();

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    void changeEvent(QEvent *event) override;

private:
    void relayout();
    void startTicking();
    void stopTicking();
    qint64 elapsedMicros() const;

    QString m_text;
    QColor m_color;
    QPixmap m_picture;
    double m_textWidth = 0;
    double m_offset = 0;
    int m_shownOffset = -1;
    int m_layouts = 0;
    QTimer *m_ticker;
    QElapsedTimer m_started;
    std::function<qint64()> m_elapsedSource;
    qint64 m_startMicros = 0;
};

} // namespace tv::widgets
