#pragma once

// The colour space behind the colour schemes: HCT (hue and chroma of the CAM16
// colour appearance model, tone = CIE L*), and the conversions between it and
// 8-bit sRGB.
//
// HCT keeps tone (perceived lightness) apart from hue and chroma, so a palette
// can hold hue and chroma fixed and vary tone with predictable contrast. Not
// every (hue, chroma, tone) triple exists in sRGB; the solver then gives the
// colour of that hue and tone with the largest chroma sRGB can show.
//
// Every scheme of the application comes out of these functions, and the same
// seed must give the same colours as the reference implementation bit for bit,
// so the order of floating-point operations below is deliberate. Pure
// functions; any thread.

#include <QtGlobal>
#include <array>

namespace tv::widgets::colorscheme {

using Argb = quint32;
using Vec3 = std::array<double, 3>;

// ---- sRGB and CIE L*a*b* -------------------------------------------------------

Argb argbFromRgb(int red, int green, int blue);
inline int redOf(Argb argb)
{
    return int((argb >> 16) & 0xFF);
}
inline int greenOf(Argb argb)
{
    return int((argb >> 8) & 0xFF);
}
inline int blueOf(Argb argb)
{
    return int(argb & 0xFF);
}

// An 8-bit sRGB channel as linear light, 0..100.
double linearized(int component);
// Linear light 0..100 back to an 8-bit channel (rounded, clamped).
int delinearized(double component);

double yFromLstar(double lstar);
double lstarFromY(double y);
double lstarFromArgb(Argb argb);
// The grey of that L*.
Argb argbFromLstar(double lstar);
Argb argbFromLinrgb(const Vec3 &linrgb);
Vec3 labFromArgb(Argb argb);

// Rounds halves up, like the reference.
double roundHalfUp(double value);
double sanitizeDegrees(double degrees); // into 0 <= d < 360
int sanitizeDegrees(int degrees);

// ---- CAM16 ------------------------------------------------------------------------

// The viewing conditions every scheme is computed under: the sRGB white
// point, an average surround, a mid-grey background, adapting luminance of a
// 200-lux room.
struct ViewingConditions
{
    double n, aw, nbb, ncb, c, nc, fl, flRoot, z;
    Vec3 rgbD;

    static const ViewingConditions &standard();
};

struct Cam16
{
    double hue; // degrees 0..360
    double chroma;
    double j; // lightness

    static Cam16 fromArgb(Argb argb);
};

// ---- HCT ----------------------------------------------------------------------------

// The sRGB colour closest to (hue, chroma, tone): exact hue and tone where
// sRGB has them, chroma reduced as far as needed.
Argb solveToArgb(double hueDegrees, double chroma, double lstar);

class Hct
{
public:
    Hct() = default;
    static Hct fromArgb(Argb argb);
    // The colour the solver finds; hue, chroma and tone are then those of the
    // colour found, not the ones asked for.
    static Hct from(double hue, double chroma, double tone);

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }
    double tone() const { return m_tone; }
    Argb toArgb() const { return m_argb; }

private:
    double m_hue = 0;
    double m_chroma = 0;
    double m_tone = 0;
    Argb m_argb = 0xFF000000;
};

} // namespace tv::widgets::colorscheme
