#pragma once

// The round quick-connect button: an outer ring, a glowing halo and the core
// disc with its icon. While running, one 2 s animation repeats forward and
// backward (scale, glow, pulse and halo on an ease-in-out curve); stopped, it
// is still at the start values.

#include <QAbstractButton>

class QVariantAnimation;

namespace tv::pages {

class DashboardConnectButton : public QAbstractButton
{
    Q_OBJECT
public:
    static constexpr int passMs = 2000;

    struct Values
    {
        double scale = 1.0; // 1.0 .. 1.15
        double glow = 0.3; // 0.3 .. 0.7
        double pulse = 1.0; // 1.0 .. 1.08
        double halo = 0.15; // 0.15 .. 0.35
    };
    // The four values at animation progress t (0 .. 1, before the curve).
    static Values valuesAt(double t);

    DashboardConnectButton(double diameter, double iconSize, bool running, QWidget *parent = nullptr);

    void setDiameter(double diameter, double iconSize);
    double diameter() const { return m_diameter; }
    void setRunning(bool running);
    bool isRunning() const { return m_running; }
    bool isAnimating() const;
    Values values() const { return valuesAt(m_t); }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    double m_diameter;
    double m_iconSize;
    bool m_running = false;
    double m_t = 0;
    QVariantAnimation *m_animation;
};

} // namespace tv::pages
