/*
 * Draws a shadowed card, rounded stars, grid lines and the layers of a colour picker. The painter
 * structs hold plain values, and drawing works from those, the given size and, for the card's
 * shadow, the current theme. The picker layers take their positions from PickerGeometry::of(), so
 * ring, square and thumbs line up as long as they are painted with the same size. Each drawing
 * routine saves and restores the QPainter, leaving the caller's pen, brush and hints as they were.
 */
#include "widgets/Painters.h"

#include "widgets/KitTheme.h"

#include <QLinearGradient>
#include <QPainter>
#include <cmath>
#include <numbers>

namespace tv::widgets {

void paintShadowedCard(QPainter &painter, const QRectF &rect, const QColor &fill, int shadowAlpha, const QColor &border)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The inset leaves room for the shadow: in a rect 50 high the card runs from 1 to 47 and its
    // shadow, 2 lower, from 3 to 49.
    path.addRoundedRect(rect.adjusted(1, 1, -1, -3), 12, 12);
    // Painted first, so the card covers all of it but the strip below.
    painter.fillPath(path.translated(0, 2), withAlpha(KitTheme::instance().palette().shadow, shadowAlpha));
    painter.fillPath(path, fill);
    if (border.isValid()) {
        painter.setPen(QPen(border, 1));
        painter.drawPath(path);
    }
    painter.restore();
}

QPainterPath starPath(const QRectF &box, const StarShape &shape)
{
    // 4.5 points round to 5, while 2.4 rounds to 2 and is raised to 3.
    const int n = std::max(3, int(std::lround(shape.points)));
    const QPointF c = box.center();
    const double regular = std::min(box.width(), box.height()) / 2;
    // Blends from the largest circle to the box's own half sides: for 200 x 100 the horizontal
    // radius is 50 at squash 0, 75 at 0.5 and 100 at 1.
    const double rx = regular + (box.width() / 2 - regular) * shape.squash;
    const double ry = regular + (box.height() / 2 - regular) * shape.squash;
    // The quarter turn taken off puts the first tip at the top, as y grows downwards.
    const double rotation = shape.rotationDegrees * std::numbers::pi / 180 - std::numbers::pi / 2;
    QList<QPointF> vertices;
    QList<double> rounding;
    // Tips have even and valleys odd indexes; five points give ten vertices 36 degrees apart.
    for (int i = 0; i < 2 * n; ++i) {
        const bool tip = i % 2 == 0;
        const double r = tip ? 1.0 : shape.innerRadiusRatio;
        const double a = rotation + i * std::numbers::pi / n;
        vertices.append(c + QPointF(std::cos(a) * rx * r, std::sin(a) * ry * r));
        // Above 1 the cuts from the two ends of an edge would pass each other; at 1 they meet in
        // its middle.
        rounding.append(std::clamp(tip ? shape.pointRounding : shape.valleyRounding, 0.0, 1.0));
    }
    // Each corner is cut back along both edges by its rounding (a fraction of
    // half the edge) and joined with a quadratic curve through the corner.
    const int count = int(vertices.size());
    // The point on the edge from corner i to a neighbour where its curve begins or ends: a
    // rounding of 0.5 lies a quarter of the edge away. Adding count lets index -1 wrap round to
    // the last corner.
    auto cut = [&](int i, int towards) {
        const QPointF v = vertices[i], w = vertices[(towards + count) % count];
        return v + (w - v) * (rounding[i] / 2);
    };
    QPainterPath path;
    path.moveTo(cut(0, 1));
    // Starts behind corner 0 and ends with k equal to count, which is corner 0 again, so the last
    // curve arrives at the starting point.
    for (int k = 1; k <= count; ++k) {
        const int i = k % count;
        path.lineTo(cut(i, i - 1));
        path.quadTo(vertices[i], cut(i, i + 1));
    }
    path.closeSubpath();
    return path;
}

void StarShapePainter::paint(QPainter &painter, const QSizeF &size) const
{
    StarShape shape;
    shape.points = points;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.fillPath(starPath(QRectF(QPointF(0, 0), size), shape), color);
    painter.restore();
}

void GridLinesPainter::paint(QPainter &painter, const QSizeF &size) const
{
    painter.save();
    painter.setPen(QPen(color, lineWidth));
    // The far edge gets no line: a height of 100 with spacing 20 draws at 0, 20, 40, 60 and 80.
    // The spacing has to be positive for the loops to advance.
    for (double y = 0; y < size.height(); y += spacing)
        painter.drawLine(QPointF(0, y), QPointF(size.width(), y));
    for (double x = 0; x < size.width(); x += spacing)
        painter.drawLine(QPointF(x, 0), QPointF(x, size.height()));
    painter.restore();
}

PickerGeometry PickerGeometry::of(const QSizeF &size)
{
    PickerGeometry g;
    g.center = QPointF(size.width() / 2, size.height() / 2);
    // Half the ring's pen width of 20 is taken off, so its outer edge just touches the area. For
    // 220 x 220 the ring radius is 100 and squareHalf 41, whose corners reach about 58 from the
    // centre, well inside the ring's inner edge at 90.
    g.ringRadius = std::min(size.width(), size.height()) / 2 - 10;
    g.squareHalf = (g.ringRadius - 10 - 8) / 2;
    return g;
}

QPointF PickerGeometry::saturationValuePoint(double saturation, double value) const
{
    // Saturation grows to the right and value upwards, against the y axis: 1 and 1 is the top
    // right corner, 0.5 and 0.5 the centre.
    return { center.x() + (2 * saturation - 1) * squareHalf, center.y() + (1 - 2 * value) * squareHalf };
}

QPointF PickerGeometry::huePoint(double hue) const
{
    // The full turn added does not move the point. Hue 0 lies to the right of the centre and 90
    // below it, matching the arcs of HueRingPainter.
    const double t = (hue + 360) * std::numbers::pi / 180;
    return center + QPointF(std::cos(t), std::sin(t)) * ringRadius;
}

void HueRingPainter::paint(QPainter &painter, const QSizeF &size) const
{
    const PickerGeometry g = PickerGeometry::of(size);
    const QRectF box(g.center - QPointF(g.ringRadius, g.ringRadius), QSizeF(2 * g.ringRadius, 2 * g.ringRadius));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    for (int j = 0; j < 360; ++j) {
        // Each arc begins half a degree early and spans 1.5, so the one for 90 covers 89.5 to 91
        // and overlaps its neighbours, leaving no gaps between them.
        painter.setPen(QPen(QColor::fromHsvF(j / 360.0f, 1, 1), 20, Qt::SolidLine, Qt::FlatCap));
        // Qt counts angles counter-clockwise in 1/16 degree; ours run clockwise on screen.
        painter.drawArc(box, int(std::lround(-(j - 0.5) * 16)), int(std::lround(-1.5 * 16)));
    }
    painter.restore();
}

void SaturationValuePainter::paint(QPainter &painter, const QSizeF &size) const
{
    const PickerGeometry g = PickerGeometry::of(size);
    const QRectF square(g.center - QPointF(g.squareHalf, g.squareHalf), QSizeF(2 * g.squareHalf, 2 * g.squareHalf));
    QPainterPath path;
    path.addRoundedRect(square, 4, 4);
    QLinearGradient across(square.topLeft(), square.topRight());
    across.setColorAt(0, Qt::white);
    // fmod brings a hue of 360 back to 0, the same red, before it is scaled to the range fromHsvF
    // takes.
    across.setColorAt(1, QColor::fromHsvF(float(std::fmod(hue, 360.0) / 360.0), 1, 1));
    QLinearGradient down(square.topLeft(), square.bottomLeft());
    down.setColorAt(0, QColor(0, 0, 0, 0));
    down.setColorAt(1, QColor(0, 0, 0, 255));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    // White to hue gives the colour at full value, and the black on top darkens it by 1 - value.
    // For red, the centre goes from (255, 128, 128) to about (128, 64, 64), which is saturation
    // and value 0.5.
    painter.fillPath(path, across);
    painter.fillPath(path, down);
    painter.restore();
}

namespace {
void thumb(QPainter &painter, const QPointF &at, double radius)
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(Qt::black, 5));
    painter.drawEllipse(at, radius, radius);
    // The narrower white ring over the black one leaves a black line of one pixel on either side,
    // so the thumb stands out on light and dark colours.
    painter.setPen(QPen(Qt::white, 3));
    painter.drawEllipse(at, radius, radius);
    painter.restore();
}
} // namespace

void SaturationValueThumbPainter::paint(QPainter &painter, const QSizeF &size) const
{
    thumb(painter, PickerGeometry::of(size).saturationValuePoint(saturation, value), 12);
}

void HueThumbPainter::paint(QPainter &painter, const QSizeF &size) const
{
    thumb(painter, PickerGeometry::of(size).huePoint(hue), 14);
}

} // namespace tv::widgets
