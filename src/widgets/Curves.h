#pragma once

// Easing curves of the kit: cubic Bézier curves through (0, 0) and (1, 1)
// given by their two control points, evaluated like the toolkit curves the
// design names (ease-out, fast-out-slow-in, ...).

namespace tv::widgets {

class Cubic
{
public:
    constexpr Cubic(double x1, double y1, double x2, double y2)
        : m_x1(x1)
        , m_y1(y1)
        , m_x2(x2)
        , m_y2(y2)
    {
    }

    // The curve's value at t in [0, 1] (0 and 1 map to themselves).
    double transform(double t) const;
    // The curve flipped about the centre: 1 - f(1 - t).
    double flipped(double t) const { return 1.0 - transform(1.0 - t); }

private:
    static double evaluate(double a, double b, double m);

    double m_x1, m_y1, m_x2, m_y2;
};

namespace curves {
inline constexpr Cubic easeOut(0.0, 0.0, 0.58, 1.0);
inline constexpr Cubic easeInOut(0.42, 0.0, 0.58, 1.0);
inline constexpr Cubic fastOutSlowIn(0.4, 0.0, 0.2, 1.0);
inline constexpr Cubic decelerate(0.0, 0.0, 0.2, 1.0);
inline constexpr Cubic sideSheet(0.0, 0.0, 0.0, 1.0);
inline constexpr Cubic overshoot(0.175, 0.885, 0.32, 1.275);
inline constexpr Cubic anticipate(0.6, -0.28, 0.735, 0.045);
} // namespace curves

} // namespace tv::widgets
