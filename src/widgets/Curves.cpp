/*
 * Solves cubic Bézier easing curves numerically, using evaluate() for both the x and the y
 * coordinate.
 */
#include "widgets/Curves.h"

#include <cmath>

namespace tv::widgets {

double Cubic::evaluate(double a, double b, double m)
{
    return 3 * a * (1 - m) * (1 - m) * m + 3 * b * (1 - m) * m * m + m * m * m;
}

double Cubic::transform(double t) const
{
    if (t <= 0)
        return 0;
    if (t >= 1)
        return 1;
    // Bisection on x(m) = t, then y(m).
    double start = 0, end = 1;
    // Each pass halves the interval. The search relies on x rising with m, which holds for x1 and
    // x2 in [0, 1].
    for (int i = 0; i < 60; ++i) {
        const double mid = (start + end) / 2;
        const double x = evaluate(m_x1, m_x2, mid);
        if (std::abs(t - x) < 1e-7)
            return evaluate(m_y1, m_y2, mid);
        if (x < t)
            start = mid;
        else
            end = mid;
    }
    return evaluate(m_y1, m_y2, (start + end) / 2);
}

} // namespace tv::widgets
