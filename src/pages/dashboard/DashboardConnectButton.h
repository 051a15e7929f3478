#pragma once

// The round quick-connect button: an outer ring, a glowing halo and the core
// disc with its icon. While running, one 2 s animation repeats forward and
// backward (scale, glow, pulse and halo on an ease-in-out curve); stopped, it
// is still at the start values.
//
// The pulse stays on screen for hours, so it is kept cheap. It repaints only
// its own square, which it fills itself (the views beneath are not drawn
// again), 20 times a second with the kit's frame clock (in the same wake-up
// and pass of drawing as the notice line): the values move by a fraction of a pixel from
// one frame to the next. A pass has 40 steps, and each step's frame is
// composed once from pictures of the halo, the ring and the disc (made once
// per size and colour) and then shown as it is, so a running pulse costs one
// copy of its square per frame. It stops while nobody can see it (the button
// or its window hidden, the window minimised, or a full page opened over it),
// lets its frames go and resumes where it stood.

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QImage>
#include <QPixmap>
#include <QPointer>
#include <QTimer>
#include <vector>

class QPainter;

namespace tv::pages {

class DashboardConnectButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int passMs = 2000;
    // The time between two frames of the pulse (the kit's frame clock), and
    // the steps of one pass.
    static constexpr int frameMs = 50;
    static constexpr int stepsPerPass = passMs / frameMs;

    struct Values
    {
        double scale = 1.0; // 1.0 .. 1.15
        double glow = 0.3; // 0.3 .. 0.7
        double pulse = 1.0; // 1.0 .. 1.08
        double halo = 0.15; // 0.15 .. 0.35
    };
    // The four values at animation progress t (0 .. 1, before the curve).
    static Values valuesAt(double t);
    // The progress after `elapsedMs` of running: forward over one pass, then
    // backward over the next, without end.
    static double progressAt(qint64 elapsedMs);

    DashboardConnectButton(double diameter, double iconSize, bool running, QWidget *parent = nullptr);
    ~DashboardConnectButton() override;

    void setDiameter(double diameter, double iconSize);
    double diameter() const { return m_diameter; }
    void setRunning(bool running);
    bool isRunning() const { return m_running; }
    // Whether the pulse is moving now (running and seen).
    bool isAnimating() const;
    Values values() const { return valuesAt(m_t); }
    // Frames the pulse has drawn, and pictures of its layers made (for the
    // benchmark and tests: the layers are made once per size and colour).
    int framesPainted() const { return m_frames; }
    int layersMade() const { return m_layersMade; }
    int framesComposed() const { return m_framesMade; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;
    void showEvent(QShowEvent *event) override;
    void hideEvent(QHideEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // One frame of the kit's frame clock: true when the pulse moved a step.
    bool tick();
    // Starts or stops the ticker as the button is running and can be seen.
    void followVisibility();
    bool canBeSeen() const;
    void makeLayers(const QColor &background);
    void drawFrame(QPainter &painter, const Values &values, const QColor &background) const;
    void releaseFrames();

    double m_diameter;
    double m_iconSize;
    bool m_running = false;
    double m_t = 0;
    int m_step = 0;
    QElapsedTimer m_clock;
    // Running time of the pulse before the last pause.
    qint64 m_elapsedBeforeMs = 0;
    QPointer<QWidget> m_watchedWindow;
    int m_frames = 0;
    int m_layersMade = 0;
    int m_framesMade = 0;
    // The cached layers and what they were made for.
    QPixmap m_halo;
    QPixmap m_ring;
    QPixmap m_disc;
    QString m_layersKey;
    // The finished frame of each step (none until first shown).
    std::vector<QImage> m_frameCache;
};

} // namespace tv::pages
