#pragma once

// The kit's drawn graphics: the card with a soft shadow, the rounded star, the
// grid-line background and the four layers of the colour picker (hue ring, saturation/value square and
// their thumbs). Each is a painter object with a paint step and a repaint
// test against the previous painter of its kind; the geometry is exposed so
// the picker's hit test and the tests share it.

#include <QColor>
#include <QPainterPath>
#include <QPointF>
#include <QRectF>
#include <QSizeF>

class QPainter;

namespace tv::widgets {

// A card of radius 12 inside `rect`, its bottom 2 pixels left to a soft shadow
// of `shadowAlpha` below it, filled with `fill`, with a one-pixel border when
// `border` is valid.
void paintShadowedCard(QPainter &painter, const QRectF &rect, const QColor &fill, int shadowAlpha, const QColor &border = {});

struct StarShape
{
    double points = 5;
    double innerRadiusRatio = 0.8;
    double pointRounding = 0.5;
    double valleyRounding = 0.1;
    double rotationDegrees = 0;
    double squash = 0.5;
};

// A star with rounded tips and valleys inscribed in `box`. Squash 0 keeps it
// regular, 1 stretches it to the box's aspect ratio. Fractional point counts
// are rounded to the nearest whole count (at least 3).
QPainterPath starPath(const QRectF &box, const StarShape &shape);

struct StarShapePainter
{
    double points;
    QColor color;
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const StarShapePainter &old) const { return old.points != points || old.color != color; }
};

struct GridLinesPainter
{
    QColor color;
    double lineWidth = 1;
    double spacing = 20;
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const GridLinesPainter &old) const { return old.color != color; }
};

// The shared picker geometry for a paint area of `size`.
struct PickerGeometry
{
    QPointF center;
    double ringRadius; // centre line of the 20-wide ring
    double squareHalf; // half side of the saturation/value square

    static PickerGeometry of(const QSizeF &size);
    QPointF saturationValuePoint(double saturation, double value) const;
    QPointF huePoint(double hue) const;
};

struct HueRingPainter
{
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const HueRingPainter &) const { return false; }
};

struct SaturationValuePainter
{
    double hue, saturation, value;
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const SaturationValuePainter &o) const
    {
        return o.hue != hue || o.saturation != saturation || o.value != value;
    }
};

struct SaturationValueThumbPainter
{
    double saturation, value;
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const SaturationValueThumbPainter &o) const { return o.saturation != saturation || o.value != value; }
};

struct HueThumbPainter
{
    double hue;
    void paint(QPainter &painter, const QSizeF &size) const;
    bool shouldRepaint(const HueThumbPainter &o) const { return o.hue != hue; }
};

} // namespace tv::widgets
