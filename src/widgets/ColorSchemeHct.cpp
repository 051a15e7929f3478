/*
 * Converts packed 8-bit sRGB colours to L*, L*a*b* and CAM16 hue and chroma, and finds an sRGB
 * colour for a requested hue, chroma and tone. A request enters solveToArgb: zero chroma and
 * extreme tones become a grey, other requests go to a Newton iteration, and when that leaves the
 * sRGB cube a bisection over the cube's surface keeps hue and luminance and gives up chroma. Hct
 * then measures the resulting colour again through Cam16. Both directions share one set of viewing
 * conditions and the tables derived from it, built on first use, so a forward formula and its
 * inverse must change together. Linear light, XYZ and luminance run from 0 to 100 here, not 0 to
 * 1.
 */
#include "widgets/ColorSchemeHct.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tv::widgets::colorscheme {

namespace {

constexpr double pi = std::numbers::pi;

// sRGB (D65) linear light to CIE XYZ, and back.
constexpr double srgbToXyz[3][3] = {
    { 0.41233895, 0.35762064, 0.18051042 },
    { 0.2126, 0.7152, 0.0722 },
    { 0.01932141, 0.11916382, 0.95034478 },
};
constexpr double whitePointD65[3] = { 95.047, 100.0, 108.883 };

// CAM16's cone space from XYZ.
constexpr double m16[3][3] = {
    { 0.401288, 0.650173, -0.051461 },
    { -0.250268, 1.204414, 0.045854 },
    { -0.002079, 0.048952, 0.953127 },
};

// Must equal the middle row of srgbToXyz, or the luminance the solver aims for would differ from
// the one lstarFromArgb measures. The weights sum to 1, so a grey's luminance equals its linear
// channel value.
constexpr double yFromLinrgb[3] = { 0.2126, 0.7152, 0.0722 };

// Takes a value relative to white. The cube root is replaced by a straight line near zero, and the
// two meet at t = e, where both give 24/116, about 0.207.
double labF(double t)
{
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    if (t > e)
        return std::pow(t, 1.0 / 3.0);
    return (kappa * t + 16) / 116;
}

// Inverse of labF. The branch is chosen by comparing the cube with the same e, so each value goes
// back through the piece it came from.
double labInvf(double ft)
{
    constexpr double e = 216.0 / 24389.0;
    constexpr double kappa = 24389.0 / 27.0;
    const double ft3 = ft * ft * ft;
    if (ft3 > e)
        return ft3;
    return (116 * ft - 16) / kappa;
}

double lerp(double start, double stop, double amount)
{
    return (1.0 - amount) * start + amount * stop;
}

double signum(double x)
{
    return x < 0 ? -1 : x == 0 ? 0 : 1;
}

// Treats the vector as a column despite the parameter's name: each result is one matrix row dotted
// with it. Matrices are therefore stored with one output channel per row.
Vec3 multiply(const Vec3 &row, const double (&matrix)[3][3])
{
    return {
        row[0] * matrix[0][0] + row[1] * matrix[0][1] + row[2] * matrix[0][2],
        row[0] * matrix[1][0] + row[1] * matrix[1][1] + row[2] * matrix[1][2],
        row[0] * matrix[2][0] + row[1] * matrix[2][1] + row[2] * matrix[2][2],
    };
}

// Derives the CAM16 constants for a mid-grey background of L* 50, lit by D65. With surround 2.0, f
// is 1.0 and c is 0.69; the adapting luminance comes to about 11.73 and n to about 0.184.
ViewingConditions makeStandardConditions()
{
    const double adaptingLuminance = ((200.0 / pi) * yFromLstar(50.0)) / 100.0;
    const double backgroundLstar = 50.0;
    const double surround = 2.0;
    const double *xyz = whitePointD65;
    const double rW = xyz[0] * m16[0][0] + xyz[1] * m16[0][1] + xyz[2] * m16[0][2];
    const double gW = xyz[0] * m16[1][0] + xyz[1] * m16[1][1] + xyz[2] * m16[1][2];
    const double bW = xyz[0] * m16[2][0] + xyz[1] * m16[2][1] + xyz[2] * m16[2][2];
    const double f = 0.8 + surround / 10.0;
    const double c = f >= 0.9 ? lerp(0.59, 0.69, (f - 0.9) * 10.0) : lerp(0.525, 0.59, (f - 0.8) * 10.0);
    double d = f * (1.0 - (1.0 / 3.6) * std::exp((-adaptingLuminance - 42.0) / 92.0));
    d = std::clamp(d, 0.0, 1.0);
    // Each factor blends full adaptation to the white point (100 / cone response) with none (1),
    // weighted by d, which is about 0.85 here.
    const Vec3 rgbD = { d * (100.0 / rW) + 1.0 - d, d * (100.0 / gW) + 1.0 - d, d * (100.0 / bW) + 1.0 - d };
    const double k = 1.0 / (5.0 * adaptingLuminance + 1.0);
    const double k4 = k * k * k * k;
    const double k4F = 1.0 - k4;
    const double fl = k4 * adaptingLuminance + 0.1 * k4F * k4F * std::cbrt(5.0 * adaptingLuminance);
    const double n = yFromLstar(backgroundLstar) / whitePointD65[1];
    const double z = 1.48 + std::sqrt(n);
    const double nbb = 0.725 / std::pow(n, 0.2);
    const double rgbAFactors[3] = {
        std::pow((fl * rgbD[0] * rW) / 100.0, 0.42),
        std::pow((fl * rgbD[1] * gW) / 100.0, 0.42),
        std::pow((fl * rgbD[2] * bW) / 100.0, 0.42),
    };
    double rgbA[3];
    for (int i = 0; i < 3; ++i)
        rgbA[i] = (400.0 * rgbAFactors[i]) / (rgbAFactors[i] + 27.13);
    // The achromatic response of white, built with the same weights as p2 * nbb in
    // Cam16::fromArgb. Dividing by it there is what puts white at a J of about 100.
    const double aw = (2.0 * rgbA[0] + rgbA[1] + 0.05 * rgbA[2]) * nbb;
    // The values are passed by position and nearly all are doubles, so a change of order would
    // compile and silently give wrong colours. nbb is passed twice on purpose of position, for two
    // separate factors.
    return { n, aw, nbb, nbb, c, f, fl, std::pow(fl, 0.25), z, rgbD };
}

// ---- the solver's matrices ---------------------------------------------------------
//
// "Scaled discount" is CAM16's cone response after the chromatic adaptation
// of the standard conditions and the luminance-level factor, before the
// compressing nonlinearity: linear sRGB -> M16 * XYZ * D * F_L / 100.

struct SolverTables
{
    double scaledDiscountFromLinrgb[3][3];
    // Takes the solver's cone responses straight back to linear RGB, undoing adaptation, F_L and
    // both colour matrices in one multiplication.
    double linrgbFromScaledDiscount[3][3];
    // Linear-light values where an 8-bit channel rounds to the next integer:
    // the midpoints i + 0.5 of the 8-bit scale, linearized.
    double criticalPlanes[255];
};

SolverTables makeSolverTables()
{
    const ViewingConditions &vc = ViewingConditions::standard();
    SolverTables t {};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += m16[i][k] * srgbToXyz[k][j];
            // Folding the adaptation and F_L / 100 into row i means chromaticAdaptation can apply
            // its power directly, whereas Cam16::fromArgb multiplies by them itself.
            t.scaledDiscountFromLinrgb[i][j] = sum * vc.rgbD[i] * vc.fl / 100.0;
        }
    }
    const auto &m = t.scaledDiscountFromLinrgb;
    // The inverse below is the transposed cofactor matrix divided by this determinant. It reads m,
    // so the forward matrix has to be filled in completely first.
    const double det = m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0])
        + m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
    auto &inv = t.linrgbFromScaledDiscount;
    inv[0][0] = (m[1][1] * m[2][2] - m[1][2] * m[2][1]) / det;
    inv[0][1] = (m[0][2] * m[2][1] - m[0][1] * m[2][2]) / det;
    inv[0][2] = (m[0][1] * m[1][2] - m[0][2] * m[1][1]) / det;
    inv[1][0] = (m[1][2] * m[2][0] - m[1][0] * m[2][2]) / det;
    inv[1][1] = (m[0][0] * m[2][2] - m[0][2] * m[2][0]) / det;
    inv[1][2] = (m[0][2] * m[1][0] - m[0][0] * m[1][2]) / det;
    inv[2][0] = (m[1][0] * m[2][1] - m[1][1] * m[2][0]) / det;
    inv[2][1] = (m[0][1] * m[2][0] - m[0][0] * m[2][1]) / det;
    inv[2][2] = (m[0][0] * m[1][1] - m[0][1] * m[1][0]) / det;
    // For example, plane 0 is the step between channel values 0 and 1: 0.5 / 255 is about 0.00196,
    // which takes the linear piece and gives about 0.0152.
    for (int i = 0; i < 255; ++i) {
        const double normalized = (i + 0.5) / 255.0;
        t.criticalPlanes[i]
            = normalized <= 0.040449936 ? normalized / 12.92 * 100.0 : std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
    }
    return t;
}

const SolverTables &tables()
{
    // Built on first call rather than at program start, so it can rely on
    // ViewingConditions::standard() whatever the order of static initialization. The language
    // makes the first initialization safe across threads.
    static const SolverTables t = makeSolverTables();
    return t;
}

// Values of the standard viewing conditions that the conversions would
// otherwise compute again for every colour (same expressions, same results).
struct SolverConstants
{
    double alphaFactor; // pow(1.64 - pow(0.29, n), 0.73)
    double tInnerCoeff; // 1 / alphaFactor
    double jExponent; // 1 / c / z
};

const SolverConstants &solverConstants()
{
    static const SolverConstants constants = [] {
        const ViewingConditions &vc = ViewingConditions::standard();
        SolverConstants c {};
        c.alphaFactor = std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
        // The reciprocal of alphaFactor: Cam16::fromArgb multiplies by one and findResultByJ by
        // the other to undo it, so both must come from the same expression.
        c.tInnerCoeff = 1 / std::pow(1.64 - std::pow(0.29, vc.n), 0.73);
        c.jExponent = 1.0 / vc.c / vc.z;
        return c;
    }();
    return constants;
}

// Adding four full turns first makes the angle positive, because fmod keeps the sign of its
// argument. This holds down to -8 pi; the hue differences passed in stay well inside that. For
// example, -pi/2 becomes 7.5 pi and then 1.5 pi.
double sanitizeRadians(double angle)
{
    return std::fmod(angle + pi * 8, pi * 2);
}

// The 8-bit channel value (not rounded) of a linear-light value.
double trueDelinearized(double rgbComponent)
{
    const double normalized = rgbComponent / 100.0;
    double delinearized = 0.0;
    if (normalized <= 0.0031308)
        delinearized = normalized * 12.92;
    else
        delinearized = 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    return delinearized * 255.0;
}

// Compresses a cone response while keeping its sign; the magnitude stays below 400. The input must
// already include the adaptation and F_L / 100.
double chromaticAdaptation(double component)
{
    const double af = std::pow(std::abs(component), 0.42);
    return signum(component) * 400.0 * af / (af + 27.13);
}

// Solves x = 400 * af / (af + 27.13) for af and undoes the 0.42 power. A magnitude above 400 has
// no source value; it makes the quotient negative, and the max turns that into 0 instead of a NaN
// from pow.
double inverseChromaticAdaptation(double adapted)
{
    const double adaptedAbs = std::abs(adapted);
    const double base = std::max(0.0, 27.13 * adaptedAbs / (400.0 - adaptedAbs));
    return signum(adapted) * std::pow(base, 1.0 / 0.42);
}

// The CAM16 hue angle (radians) of a linear sRGB colour.
double hueOf(const Vec3 &linrgb)
{
    const Vec3 scaledDiscount = multiply(linrgb, tables().scaledDiscountFromLinrgb);
    const double rA = chromaticAdaptation(scaledDiscount[0]);
    const double gA = chromaticAdaptation(scaledDiscount[1]);
    const double bA = chromaticAdaptation(scaledDiscount[2]);
    // Opponent coordinates: both weight sets sum to zero, so equal cone responses give a = b = 0,
    // a grey without a meaningful hue.
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    return std::atan2(b, a);
}

// Whether b lies on the way from a to c going counter-clockwise.
bool areInCyclicOrder(double a, double b, double c)
{
    // Measuring both angles from a makes the test work across the wrap: for 350, 10 and 20 degrees
    // the distances are 20 and 30, so the order holds. The comparison is strict, so b equal to c
    // gives false.
    const double deltaAB = sanitizeRadians(b - a);
    const double deltaAC = sanitizeRadians(c - a);
    return deltaAB < deltaAC;
}

// The fraction of the way from source to target at which mid lies. The two ends must differ, which
// is why bisectToLimit skips an axis on which they are equal.
double intercept(double source, double mid, double target)
{
    return (mid - source) / (target - source);
}

Vec3 lerpPoint(const Vec3 &source, double t, const Vec3 &target)
{
    return {
        source[0] + (target[0] - source[0]) * t,
        source[1] + (target[1] - source[1]) * t,
        source[2] + (target[2] - source[2]) * t,
    };
}

Vec3 setCoordinate(const Vec3 &source, double coordinate, const Vec3 &target, int axis)
{
    const double t = intercept(source[axis], coordinate, target[axis]);
    return lerpPoint(source, t, target);
}

bool isBounded(double x)
{
    return 0.0 <= x && x <= 100.0;
}

// The n-th of the twelve edges of the RGB cube crossed by the plane of equal
// luminance y, or (-1, -1, -1) when the plane misses it.
Vec3 nthVertex(double y, int n)
{
    const double kR = yFromLinrgb[0];
    const double kG = yFromLinrgb[1];
    const double kB = yFromLinrgb[2];
    // The two fixed channels run through the four corners (0,0), (0,100), (100,0), (100,100) as n
    // % 4 goes from 0 to 3, while n / 4 picks the free channel: red, green, then blue. For
    // example, n = 2 at y = 80 fixes green at 100 and blue at 0, so red is (80 - 71.52) / 0.2126,
    // about 39.9, and the edge is hit.
    const double coordA = n % 4 <= 1 ? 0.0 : 100.0;
    const double coordB = n % 2 == 0 ? 0.0 : 100.0;
    if (n < 4) {
        const double g = coordA;
        const double b = coordB;
        const double r = (y - g * kG - b * kB) / kR;
        if (isBounded(r))
            return { r, g, b };
    } else if (n < 8) {
        const double b = coordA;
        const double r = coordB;
        const double g = (y - r * kR - b * kB) / kG;
        if (isBounded(g))
            return { r, g, b };
    } else {
        const double r = coordA;
        const double g = coordB;
        const double b = (y - r * kR - g * kG) / kB;
        if (isBounded(b))
            return { r, g, b };
    }
    // Cannot be mistaken for a vertex, whose channels lie in 0..100; bisectToSegment recognizes it
    // by the negative red.
    return { -1.0, -1.0, -1.0 };
}

// The edge of the cube's slice at luminance y that the hue crosses.
std::array<Vec3, 2> bisectToSegment(double y, double targetHue)
{
    Vec3 left = { -1.0, -1.0, -1.0 };
    Vec3 right = left;
    double leftHue = 0.0;
    double rightHue = 0.0;
    bool initialized = false;
    // With a single vertex both ends have the same hue, and areInCyclicOrder would see an empty
    // arc and refuse every vertex. This flag lets the second vertex through, since the arc is
    // still the whole circle.
    bool uncut = true;
    for (int n = 0; n < 12; ++n) {
        const Vec3 mid = nthVertex(y, n);
        if (mid[0] < 0)
            continue;
        const double midHue = hueOf(mid);
        if (!initialized) {
            left = mid;
            right = mid;
            leftHue = midHue;
            rightHue = midHue;
            initialized = true;
            continue;
        }
        if (uncut || areInCyclicOrder(leftHue, midHue, rightHue)) {
            uncut = false;
            // The new vertex splits the arc and the part holding the target hue is kept. Vertices
            // arrive in edge order, not hue order; those outside the current arc are skipped, so
            // the arc only shrinks until its ends are neighbours on the slice.
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rightHue = midHue;
            } else {
                left = mid;
                leftHue = midHue;
            }
        }
    }
    return { left, right };
}

Vec3 midpoint(const Vec3 &a, const Vec3 &b)
{
    return { (a[0] + b[0]) / 2, (a[1] + b[1]) / 2, (a[2] + b[2]) / 2 };
}

// Plane i sits at i + 0.5 on the 8-bit scale. For x = 100.2 this gives 99 (at 99.5) and
// criticalPlaneAbove gives 100 (at 100.5). At the ends of the scale the results can be -1 and 255,
// one step outside the table.
int criticalPlaneBelow(double x)
{
    return int(std::floor(x - 0.5));
}

int criticalPlaneAbove(double x)
{
    return int(std::ceil(x - 0.5));
}

// The most chromatic colour of that hue at luminance y, found on the surface
// of the RGB cube by bisecting between the 8-bit rounding planes.
Vec3 bisectToLimit(double y, double targetHue)
{
    const auto segment = bisectToSegment(y, targetHue);
    Vec3 left = segment[0];
    double leftHue = hueOf(left);
    Vec3 right = segment[1];
    // The axes are narrowed in turn, each starting from the segment the previous one left behind,
    // so left and right carry over. The direction of the segment decides which end rounds down and
    // which up, so that the planes enclose it.
    for (int axis = 0; axis < 3; ++axis) {
        if (left[axis] == right[axis])
            continue;
        int lPlane = -1;
        int rPlane = 255;
        if (left[axis] < right[axis]) {
            lPlane = criticalPlaneBelow(trueDelinearized(left[axis]));
            rPlane = criticalPlaneAbove(trueDelinearized(right[axis]));
        } else {
            lPlane = criticalPlaneAbove(trueDelinearized(left[axis]));
            rPlane = criticalPlaneBelow(trueDelinearized(right[axis]));
        }
        // Eight halvings are enough for the widest span: from -1 to 255 is 256 steps, which
        // shrinks to 1.
        for (int i = 0; i < 8; ++i) {
            if (std::abs(rPlane - lPlane) <= 1)
                break;
            // The planes are at least two apart here, so the middle falls strictly between them.
            // That keeps the index in 0..254 even when the ends are -1 and 255; the first middle
            // is then 127.
            const int mPlane = int(std::floor((lPlane + rPlane) / 2.0));
            const double midPlaneCoordinate = tables().criticalPlanes[mPlane];
            const Vec3 mid = setCoordinate(left, midPlaneCoordinate, right, axis);
            const double midHue = hueOf(mid);
            if (areInCyclicOrder(leftHue, targetHue, midHue)) {
                right = mid;
                rPlane = mPlane;
            } else {
                left = mid;
                leftHue = midHue;
                lPlane = mPlane;
            }
        }
    }
    return midpoint(left, right);
}

// Newton's method on CAM16 lightness J for the colour of that hue and chroma
// whose luminance is y; 0 when it leaves sRGB (then the cube's surface is
// searched instead).
Argb findResultByJ(double hueRadians, double chroma, double y)
{
    // Starting guess only: y = 25 gives J = 55 and y = 100 gives 110, near enough for the few
    // rounds below.
    double j = std::sqrt(y) * 11.0;
    const ViewingConditions &vc = ViewingConditions::standard();
    const double tInnerCoeff = solverConstants().tInnerCoeff;
    const double eHue = 0.25 * (std::cos(hueRadians + 2.0) + 3.8);
    const double p1 = eHue * (50000.0 / 13.0) * vc.nc * vc.ncb;
    const double hSin = std::sin(hueRadians);
    const double hCos = std::cos(hueRadians);
    const auto &toLinrgb = tables().linrgbFromScaledDiscount;
    for (int iterationRound = 0; iterationRound < 5; ++iterationRound) {
        const double jNormalized = j / 100.0;
        // Inverts c = alpha * sqrt(j / 100) from Cam16::fromArgb; the guard avoids dividing by
        // zero at J = 0.
        const double alpha = chroma == 0.0 || j == 0.0 ? 0.0 : chroma / std::sqrt(jNormalized);
        const double t = std::pow(alpha * tInnerCoeff, 1.0 / 0.9);
        const double ac = vc.aw * std::pow(jNormalized, solverConstants().jExponent);
        const double p2 = ac / vc.nbb;
        // In the forward model t is p1 * sqrt(a * a + b * b) / (u + 0.305), and u itself depends
        // on a and b. Writing u in terms of p2, a and b lets the radius gamma be solved directly
        // for a known hue angle.
        const double gamma = (23.0 * (p2 + 0.305) * t) / (23.0 * p1 + 11 * t * hCos + 108.0 * t * hSin);
        const double a = gamma * hCos;
        const double b = gamma * hSin;
        // The inverse of the p2, a and b equations in Cam16::fromArgb. With a = b = 0, all three
        // responses are 460 / 1403 of p2, which is p2 / 3.05, matching the forward weights 40 + 20
        // + 1 over 20.
        const double rA = (460.0 * p2 + 451.0 * a + 288.0 * b) / 1403.0;
        const double gA = (460.0 * p2 - 891.0 * a - 261.0 * b) / 1403.0;
        const double bA = (460.0 * p2 - 220.0 * a - 6300.0 * b) / 1403.0;
        const Vec3 scaled = { inverseChromaticAdaptation(rA), inverseChromaticAdaptation(gA), inverseChromaticAdaptation(bA) };
        const Vec3 linrgb = multiply(scaled, toLinrgb);
        if (linrgb[0] < 0 || linrgb[1] < 0 || linrgb[2] < 0)
            return 0;
        const double fnj = yFromLinrgb[0] * linrgb[0] + yFromLinrgb[1] * linrgb[1] + yFromLinrgb[2] * linrgb[2];
        // The Newton step divides by this luminance, so it has to be positive.
        if (fnj <= 0)
            return 0;
        // The fifth round is accepted even if the luminance is not yet within 0.002. Only an
        // accepted result is checked against the upper bound, since earlier rounds may overshoot
        // and come back; the 0.01 of slack is clamped away in delinearized.
        if (iterationRound == 4 || std::abs(fnj - y) < 0.002) {
            if (linrgb[0] > 100.01 || linrgb[1] > 100.01 || linrgb[2] > 100.01)
                return 0;
            return argbFromLinrgb(linrgb);
        }
        // Newton step on J, using the fact that y grows roughly with J squared.
        j = j - (fnj - y) * j / (2 * fnj);
    }
    return 0;
}

} // namespace

// ---- sRGB and L*a*b* ----------------------------------------------------------------

Argb argbFromRgb(int red, int green, int blue)
{
    // Alpha is set to 255, so no colour built here is 0, which is what lets findResultByJ return 0
    // for failure. Channels are masked, not clamped: 256 would wrap to 0.
    return (255u << 24) | (Argb(red & 255) << 16) | (Argb(green & 255) << 8) | Argb(blue & 255);
}

// Halves go upwards for negative values too: 2.5 gives 3 and -0.5 gives 0, where std::round would
// give -1.
double roundHalfUp(double value)
{
    return std::floor(value + 0.5);
}

namespace {

double linearizedUncached(int component)
{
    const double normalized = component / 255.0;
    if (normalized <= 0.040449936)
        return normalized / 12.92 * 100.0;
    return std::pow((normalized + 0.055) / 1.055, 2.4) * 100.0;
}

// The 256 values, computed by the same expression: every HCT conversion reads
// three of them, and pow is the engine's largest cost.
struct LinearizedTable
{
    double values[256];
    LinearizedTable()
    {
        for (int i = 0; i < 256; ++i)
            values[i] = linearizedUncached(i);
    }
};

const LinearizedTable &linearizedTable()
{
    static const LinearizedTable table;
    return table;
}

} // namespace

double linearized(int component)
{
    // A value outside 0..255 must not index the table, so it is computed directly.
    if (component >= 0 && component <= 255)
        return linearizedTable().values[component];
    return linearizedUncached(component);
}

int delinearized(double component)
{
    const double normalized = component / 100.0;
    double delinearized = 0.0;
    if (normalized <= 0.0031308)
        delinearized = normalized * 12.92;
    else
        delinearized = 1.055 * std::pow(normalized, 1.0 / 2.4) - 0.055;
    // Clamped after rounding, so slightly out-of-range solver results land on 0 or 255. Negative
    // input has taken the linear branch above and never reaches pow.
    return std::clamp(int(roundHalfUp(delinearized * 255.0)), 0, 255);
}

// L* 0 maps to 0, 50 to about 18.42 and 100 to 100.
double yFromLstar(double lstar)
{
    return 100.0 * labInvf((lstar + 16.0) / 116.0);
}

double lstarFromY(double y)
{
    return labF(y / 100.0) * 116.0 - 16.0;
}

double lstarFromArgb(Argb argb)
{
    const Vec3 linear = { linearized(redOf(argb)), linearized(greenOf(argb)), linearized(blueOf(argb)) };
    const double y = multiply(linear, srgbToXyz)[1];
    return 116.0 * labF(y / 100.0) - 16.0;
}

// Solves for a grey directly, since equal channels have a luminance equal to their linear value.
// Rounding to 8 bits means that the tone measured afterwards can differ slightly from lstar.
Argb argbFromLstar(double lstar)
{
    const int component = delinearized(yFromLstar(lstar));
    return argbFromRgb(component, component, component);
}

Argb argbFromLinrgb(const Vec3 &linrgb)
{
    return argbFromRgb(delinearized(linrgb[0]), delinearized(linrgb[1]), delinearized(linrgb[2]));
}

Vec3 labFromArgb(Argb argb)
{
    const Vec3 linear = { linearized(redOf(argb)), linearized(greenOf(argb)), linearized(blueOf(argb)) };
    const Vec3 xyz = multiply(linear, srgbToXyz);
    const double fx = labF(xyz[0] / whitePointD65[0]);
    const double fy = labF(xyz[1] / whitePointD65[1]);
    const double fz = labF(xyz[2] / whitePointD65[2]);
    return { 116.0 * fy - 16, 500.0 * (fx - fy), 200.0 * (fy - fz) };
}

double sanitizeDegrees(double degrees)
{
    degrees = std::fmod(degrees, 360.0);
    // fmod keeps the sign of its argument, so -30 stays -30 and needs the extra turn to become
    // 330. The integer overload does the same for the % operator.
    if (degrees < 0)
        degrees += 360.0;
    return degrees;
}

int sanitizeDegrees(int degrees)
{
    degrees %= 360;
    if (degrees < 0)
        degrees += 360;
    return degrees;
}

// ---- CAM16 --------------------------------------------------------------------------

const ViewingConditions &ViewingConditions::standard()
{
    static const ViewingConditions conditions = makeStandardConditions();
    return conditions;
}

// Runs the forward model: linear RGB to XYZ, to cone responses, through adaptation and
// compression, then to hue, J and chroma. findResultByJ walks the same steps backwards, so the
// constants here have to agree with those there.
Cam16 Cam16::fromArgb(Argb argb)
{
    const ViewingConditions &vc = ViewingConditions::standard();
    const double redL = linearized(redOf(argb));
    const double greenL = linearized(greenOf(argb));
    const double blueL = linearized(blueOf(argb));
    const double x = 0.41233895 * redL + 0.35762064 * greenL + 0.18051042 * blueL;
    const double y = 0.2126 * redL + 0.7152 * greenL + 0.0722 * blueL;
    const double z = 0.01932141 * redL + 0.11916382 * greenL + 0.95034478 * blueL;
    const double rC = 0.401288 * x + 0.650173 * y - 0.051461 * z;
    const double gC = -0.250268 * x + 1.204414 * y + 0.045854 * z;
    const double bC = -0.002079 * x + 0.048952 * y + 0.953127 * z;
    const double rD = vc.rgbD[0] * rC;
    const double gD = vc.rgbD[1] * gC;
    const double bD = vc.rgbD[2] * bC;
    const double rAF = std::pow((vc.fl * std::abs(rD)) / 100.0, 0.42);
    const double gAF = std::pow((vc.fl * std::abs(gD)) / 100.0, 0.42);
    const double bAF = std::pow((vc.fl * std::abs(bD)) / 100.0, 0.42);
    const double rA = (signum(rD) * 400.0 * rAF) / (rAF + 27.13);
    const double gA = (signum(gD) * 400.0 * gAF) / (gAF + 27.13);
    const double bA = (signum(bD) * 400.0 * bAF) / (bAF + 27.13);
    const double a = (11.0 * rA + -12.0 * gA + bA) / 11.0;
    const double b = (rA + gA - 2.0 * bA) / 9.0;
    const double u = (20.0 * rA + 20.0 * gA + 21.0 * bA) / 20.0;
    const double p2 = (40.0 * rA + 20.0 * gA + bA) / 20.0;
    const double atan2 = std::atan2(b, a);
    const double atanDegrees = (atan2 * 180.0) / pi;
    // atan2 gives -180 to 180 degrees; negative angles move up a turn, so -90 becomes 270.
    const double hue = atanDegrees < 0 ? atanDegrees + 360.0 : atanDegrees >= 360 ? atanDegrees - 360.0 : atanDegrees;
    const double ac = p2 * vc.nbb;
    const double j = 100.0 * std::pow(ac / vc.aw, vc.c * vc.z);
    // The added full turn leaves the cosine below unchanged apart from rounding, which is why
    // findResultByJ can use the plain hue angle.
    const double huePrime = hue < 20.14 ? hue + 360 : hue;
    const double eHue = 0.25 * (std::cos((huePrime * pi) / 180.0 + 2.0) + 3.8);
    const double p1 = (50000.0 / 13.0) * eHue * vc.nc * vc.ncb;
    // The 0.305 keeps the division defined for black, where u is 0.
    const double t = (p1 * std::sqrt(a * a + b * b)) / (u + 0.305);
    const double alpha = std::pow(t, 0.9) * solverConstants().alphaFactor;
    const double c = alpha * std::sqrt(j / 100.0);
    return { hue, c, j };
}

// ---- HCT ----------------------------------------------------------------------------

Argb solveToArgb(double hueDegrees, double chroma, double lstar)
{
    // Without chroma the hue does not matter, and next to black or white there is no room for
    // colour, so a grey answers directly. This also keeps the solver away from zero luminance.
    if (chroma < 0.0001 || lstar < 0.0001 || lstar > 99.9999)
        return argbFromLstar(lstar);
    hueDegrees = sanitizeDegrees(hueDegrees);
    const double hueRadians = hueDegrees / 180 * pi;
    const double y = yFromLstar(lstar);
    if (const Argb exact = findResultByJ(hueRadians, chroma, y); exact != 0)
        return exact;
    // The requested chroma is not passed on: it did not fit in the cube, so the most chromatic
    // colour of that hue and luminance takes its place.
    return argbFromLinrgb(bisectToLimit(y, hueRadians));
}

Hct Hct::fromArgb(Argb argb)
{
    const Cam16 cam = Cam16::fromArgb(argb);
    Hct hct;
    hct.m_hue = cam.hue;
    hct.m_chroma = cam.chroma;
    // Tone is the L* of the colour, not CAM16's J, so it depends on luminance alone.
    hct.m_tone = lstarFromArgb(argb);
    hct.m_argb = argb;
    return hct;
}

// The stored values are measured from the solved 8-bit colour, not copied from the arguments.
// Chroma can come out well below the request when sRGB cannot reach it, and hue and tone can shift
// a little through rounding.
Hct Hct::from(double hue, double chroma, double tone)
{
    return fromArgb(solveToArgb(hue, chroma, tone));
}

} // namespace tv::widgets::colorscheme
