/*
 * Works out which colour each role gets for a seed, a scheme variant, light or dark, and a
 * contrast level. The constructor turns the seed's hue and chroma into tonal palettes. A table
 * built once names for each role its palette, a starting tone from 0 (black) to 100 (white) and,
 * where it has one, the background it must contrast with. tone() corrects the starting tone where
 * the contrast or the distance to a partner role falls short, asking itself for the background's
 * tone first and remembering its answers. argb() then reads the colour at that tone from the
 * role's palette.
 */
#include "widgets/ColorSchemeDynamic.h"

#include <algorithm>
#include <cmath>
#include <optional>

namespace tv::widgets::colorscheme {

using config::SchemeVariant;

// ---- contrast -----------------------------------------------------------------------

namespace {

// The WCAG contrast ratio with luminance on a 0..100 scale, hence 5 in place of 0.05. The order of
// the arguments does not matter. White against black gives 105 / 5 = 21, the highest possible
// ratio.
double ratioOfYs(double y1, double y2)
{
    const double lighter = std::max(y1, y2);
    const double darker = lighter == y2 ? y1 : y2;
    return (lighter + 5.0) / (darker + 5.0);
}

} // namespace

// Tones are converted because the ratio is defined on luminance. Values outside 0..100 count as
// the nearest end, so the result stays within 1..21.
double ratioOfTones(double toneA, double toneB)
{
    toneA = std::clamp(toneA, 0.0, 100.0);
    toneB = std::clamp(toneB, 0.0, 100.0);
    return ratioOfYs(yFromLstar(toneA), yFromLstar(toneB));
}

// Solves ratio = (lightY + 5) / (darkY + 5) for lightY and converts it back to a tone. Returns -1
// when even white is not light enough, so a caller has to test for that before using the result.
// Tone 40 (Y about 11.25) at ratio 4.5 needs Y 68.1, which is tone 86.1, and returns about 86.5.
// Tone 80 would need Y of about 273 and returns -1.
double lighterTone(double tone, double ratio)
{
    if (tone < 0.0 || tone > 100.0)
        return -1.0;
    const double darkY = yFromLstar(tone);
    const double lightY = ratio * (darkY + 5.0) - 5.0;
    const double realContrast = ratioOfYs(lightY, darkY);
    const double delta = std::abs(realContrast - ratio);
    if (realContrast < ratio && delta > 0.04)
        return -1.0;
    // A little extra so that rounding to 8 bits cannot lose the ratio.
    const double value = lstarFromY(lightY) + 0.4;
    if (value < 0 || value > 100)
        return -1.0;
    return value;
}

// The counterpart of lighterTone, solved for the darker luminance. When even black is not dark
// enough the luminance and the tone turn negative, reported as -1: tone 10 (Y about 1.13) at ratio
// 4.5 would need Y -3.6.
double darkerTone(double tone, double ratio)
{
    if (tone < 0.0 || tone > 100.0)
        return -1.0;
    const double lightY = yFromLstar(tone);
    const double darkY = ((lightY + 5.0) / ratio) - 5.0;
    const double realContrast = ratioOfYs(lightY, darkY);
    const double delta = std::abs(realContrast - ratio);
    if (realContrast < ratio && delta > 0.04)
        return -1.0;
    // Lowered by the same margin that lighterTone adds, so that rounding to 8 bits does not cost
    // the ratio here either.
    const double value = lstarFromY(darkY) - 0.4;
    if (value < 0 || value > 100)
        return -1.0;
    return value;
}

namespace {

// Falls back to white where lighterTone reports -1. The result is thus always a usable tone but
// may miss the ratio, which is why foregroundTone measures it again.
double lighterUnsafe(double tone, double ratio)
{
    const double safe = lighterTone(tone, ratio);
    return safe < 0.0 ? 100.0 : safe;
}

// Falls back to black, with the same caveat as lighterUnsafe.
double darkerUnsafe(double tone, double ratio)
{
    const double safe = darkerTone(tone, ratio);
    return safe < 0.0 ? 0.0 : safe;
}

// Tones below 60 look better with light text on them; 50..59 allow neither
// well, so a background there is moved out of that band.
bool tonePrefersLightForeground(double tone)
{
    // Rounded first, so 59.5 counts as 60 and gets dark text.
    return roundHalfUp(tone) < 60.0;
}

// The tone with `ratio` against a background, lighter or darker as suits it.
double foregroundTone(double bgTone, double ratio)
{
    // Both candidates are worked out and measured. The side that suits the background wins if it
    // reaches the ratio, otherwise the one with more contrast does. At ratio 4.5 a background of
    // 40 takes the light side, about 86.5, and a background of 90 the dark side, about 42.5.
    const double lighter = lighterUnsafe(bgTone, ratio);
    const double darker = darkerUnsafe(bgTone, ratio);
    const double lighterRatio = ratioOfTones(lighter, bgTone);
    const double darkerRatio = ratioOfTones(darker, bgTone);
    if (tonePrefersLightForeground(bgTone)) {
        // Light text is kept when neither choice reaches the ratio and they
        // are about as good.
        const bool negligibleDifference
            = std::abs(lighterRatio - darkerRatio) < 0.1 && lighterRatio < ratio && darkerRatio < ratio;
        return lighterRatio >= ratio || lighterRatio >= darkerRatio || negligibleDifference ? lighter : darker;
    }
    return darkerRatio >= ratio || darkerRatio >= lighterRatio ? darker : lighter;
}

// The minimum contrast ratio of a role at contrast levels -1, 0, 0.5 and 1,
// interpolated linearly in between.
struct ContrastCurve
{
    double low, normal, medium, high;

    // Levels beyond -1 and 1 give the end values. For accentCurve, level 0.25 is halfway between
    // 4.5 and 7, so 5.75.
    double get(double level) const
    {
        if (level <= -1.0)
            return low;
        if (level < 0.0)
            return lerp(low, normal, (level - -1) / 1);
        if (level < 0.5)
            return lerp(normal, medium, (level - 0) / 0.5);
        if (level < 1.0)
            return lerp(medium, high, (level - 0.5) / 0.5);
        return high;
    }
    static double lerp(double start, double stop, double amount) { return (1.0 - amount) * start + amount * stop; }
};

// ---- the roles ----------------------------------------------------------------------

enum class PaletteId { primary, secondary, tertiary, neutral, neutralVariant, error };
// Decides which role of a pair is closer to the background. `nearer` makes it role A in light and
// dark alike, `lighter` makes it A in light schemes and B in dark ones, `darker` the reverse, and
// `farther` makes it B.
enum class Polarity { lighter, darker, nearer, farther };

// Two roles whose tones stay at least `delta` apart (a colour and its
// container); `nearer` is the one closer to the background.
struct ToneDeltaPair
{
    ColorRole roleA;
    ColorRole roleB;
    double delta;
    Polarity polarity;
    bool stayTogether;
};

using S = DynamicScheme;
using ToneFn = double (*)(const S &);
using BackgroundFn = ColorRole (*)(const S &);

// One row of the role table. `tone` gives the starting tone; without a `background` that tone is
// final. A row with a background needs a contrastCurve as well, because tone() reads it unchecked,
// and both roles of a toneDeltaPair carry the same pair. The functions are plain pointers, so the
// lambdas in the table cannot capture and take what they need from the scheme.
struct RoleSpec
{
    PaletteId palette;
    ToneFn tone;
    bool isBackground = false;
    BackgroundFn background = nullptr;
    BackgroundFn secondBackground = nullptr;
    std::optional<ContrastCurve> contrastCurve;
    std::optional<ToneDeltaPair> toneDeltaPair;
};

// True for content as well: in both variants the primary palette keeps the seed's chroma and the
// primary container starts at the seed's tone.
bool isFidelity(const S &s)
{
    return s.variant() == SchemeVariant::fidelity || s.variant() == SchemeVariant::content;
}

bool isMonochrome(const S &s)
{
    return s.variant() == SchemeVariant::monochrome;
}

// The tone near `tone` (moving towards `byDecreasingTone`'s side) where the
// palette's hue reaches its chroma, so a container keeps the seed's colourfulness.
double findDesiredChromaByTone(double hue, double chroma, double tone, bool byDecreasingTone)
{
    double answer = tone;
    Hct closestToChroma = Hct::from(hue, chroma, tone);
    // Not every tone can show a high chroma, so Hct::from may return less than was asked. Only
    // then is a search needed; otherwise the given tone is returned unchanged.
    if (closestToChroma.chroma() < chroma) {
        double chromaPeak = closestToChroma.chroma();
        // Walks one tone at a time. It stops when the chroma is reached, when a candidate comes
        // within 0.4 of it, or when chroma falls below the best seen so far, which means the peak
        // of this hue is behind. The last tone tried is returned, so in that last case it lies
        // just past the peak.
        while (closestToChroma.chroma() < chroma) {
            answer += byDecreasingTone ? -1.0 : 1.0;
            const Hct potentialSolution = Hct::from(hue, chroma, answer);
            if (chromaPeak > potentialSolution.chroma())
                break;
            if (std::abs(potentialSolution.chroma() - chroma) < 0.4)
                break;
            const double potentialDelta = std::abs(potentialSolution.chroma() - chroma);
            const double currentDelta = std::abs(closestToChroma.chroma() - chroma);
            if (potentialDelta < currentDelta)
                closestToChroma = potentialSolution;
            chromaPeak = std::max(chromaPeak, potentialSolution.chroma());
        }
    }
    return answer;
}

// The hardest surface to contrast with: the lightest in dark schemes, the darkest in light ones.
// At level 0 in dark that is tone 24, against 22 for surfaceContainerHighest, so text that reaches
// its ratio here reaches it on the surface containers too.
ColorRole highestSurface(const S &s)
{
    return s.isDark() ? ColorRole::surfaceBright : ColorRole::surfaceDim;
}

// Here the curve holds tones, not ratios: { 12, 12, 16, 20 } means tone 12 at level 0, 16 at 0.5,
// and so 14 at 0.25.
double curveTone(const S &s, ContrastCurve curve)
{
    return curve.get(s.contrastLevel());
}

// Declared early because some tone functions in the table look up other roles in it. They may do
// so only when a tone is computed: calling spec() while makeSpecs is still running would re-enter
// the initialisation of the static it fills.
const RoleSpec &spec(ColorRole role);

// Starts from the container's uncorrected tone and a fixed ratio of 4.5, whatever the contrast
// level. tone() then checks the result against the container's final tone. A container at 40 gives
// about 86.5.
double containerForegroundTone(const S &s, ColorRole container)
{
    return foregroundTone(spec(container).tone(s), 4.5);
}

// A role with no background to contrast with (shadow, scrim, inverse surface).
RoleSpec plain(PaletteId palette, ToneFn tone)
{
    RoleSpec spec;
    spec.palette = palette;
    spec.tone = tone;
    return spec;
}

// A surface: the background of other roles, itself contrasting with nothing.
RoleSpec surfaceRole(PaletteId palette, ToneFn tone)
{
    RoleSpec spec = plain(palette, tone);
    spec.isBackground = true;
    return spec;
}

// Turns a constant role into a BackgroundFn, for roles whose background is the same in light and
// dark.
template<ColorRole R> ColorRole fixed(const S &)
{
    return R;
}

constexpr ContrastCurve accentCurve { 3, 4.5, 7, 7 };
// Only black and white reach 21 against each other, so at level 1 text with this curve falls back
// to tone 0 or 100.
constexpr ContrastCurve onAccentCurve { 4.5, 7, 11, 21 };
// Two tones of any kind have a ratio of at least 1, so at level 0 contrast leaves a container at
// its starting tone and only the pair rule can move it.
constexpr ContrastCurve containerCurve { 1, 1, 3, 4.5 };
constexpr ContrastCurve onContainerCurve { 3, 4.5, 7, 11 };

// The entries can stand in any order: each is stored under its role, and references between roles
// are followed later, in tone().
std::array<RoleSpec, colorRoleCount> makeSpecs()
{
    using R = ColorRole;
    using P = PaletteId;
    // Rows begin with a null tone function. Each role needs a set() below, because
    // generateColorScheme asks for all of them and tone() calls the function unchecked.
    std::array<RoleSpec, colorRoleCount> t {};
    auto set = [&t](R role, RoleSpec spec) { t[size_t(role)] = spec; };

    // ---- primary
    set(R::primary,
        { P::primary,
          [](const S &s) {
              // The palette has chroma 0 in this variant, so the accent can stand out by tone
              // alone: white in dark schemes, black in light ones.
              if (isMonochrome(s))
                  return s.isDark() ? 100.0 : 0.0;
              return s.isDark() ? 80.0 : 40.0;
          },
          true, highestSurface, nullptr, accentCurve,
          ToneDeltaPair { R::primaryContainer, R::primary, 10, Polarity::nearer, false } });
    set(R::onPrimary,
        { P::primary,
          [](const S &s) {
              if (isMonochrome(s))
                  return s.isDark() ? 10.0 : 90.0;
              return s.isDark() ? 20.0 : 100.0;
          },
          false, fixed<R::primary>, nullptr, onAccentCurve, std::nullopt });
    set(R::primaryContainer,
        { P::primary,
          [](const S &s) {
              // The seed's own tone in light and dark alike; the pair rule in tone() may still
              // shift it.
              if (isFidelity(s))
                  return s.source().tone();
              if (isMonochrome(s))
                  return s.isDark() ? 85.0 : 25.0;
              return s.isDark() ? 30.0 : 90.0;
          },
          true, highestSurface, nullptr, containerCurve,
          ToneDeltaPair { R::primaryContainer, R::primary, 10, Polarity::nearer, false } });
    set(R::onPrimaryContainer,
        { P::primary,
          [](const S &s) {
              // The seed can have any tone, so a fixed 90 or 30 could be unreadable on it; the
              // foreground is derived from the container instead.
              if (isFidelity(s))
                  return containerForegroundTone(s, R::primaryContainer);
              if (isMonochrome(s))
                  return s.isDark() ? 0.0 : 100.0;
              return s.isDark() ? 90.0 : 30.0;
          },
          false, fixed<R::primaryContainer>, nullptr, onContainerCurve, std::nullopt });
    set(R::inversePrimary,
        { P::primary, [](const S &s) { return s.isDark() ? 40.0 : 80.0; }, false, fixed<R::inverseSurface>, nullptr, accentCurve,
          std::nullopt });

    // ---- secondary
    set(R::secondary,
        { P::secondary, [](const S &s) { return s.isDark() ? 80.0 : 40.0; }, true, highestSurface, nullptr, accentCurve,
          ToneDeltaPair { R::secondaryContainer, R::secondary, 10, Polarity::nearer, false } });
    set(R::onSecondary,
        { P::secondary,
          [](const S &s) {
              if (isMonochrome(s))
                  return s.isDark() ? 10.0 : 100.0;
              return s.isDark() ? 20.0 : 100.0;
          },
          false, fixed<R::secondary>, nullptr, onAccentCurve, std::nullopt });
    set(R::secondaryContainer,
        { P::secondary,
          [](const S &s) {
              const double initialTone = s.isDark() ? 30.0 : 90.0;
              if (isMonochrome(s))
                  return s.isDark() ? 30.0 : 85.0;
              if (!isFidelity(s))
                  return initialTone;
              // Looks for the secondary palette's chroma from the usual tone towards the middle of
              // the scale: down from 90 in light schemes, up from 30 in dark ones.
              return findDesiredChromaByTone(s.secondaryPalette().hue(), s.secondaryPalette().chroma(), initialTone, !s.isDark());
          },
          true, highestSurface, nullptr, containerCurve,
          ToneDeltaPair { R::secondaryContainer, R::secondary, 10, Polarity::nearer, false } });
    set(R::onSecondaryContainer,
        { P::secondary,
          [](const S &s) {
              if (isMonochrome(s))
                  return s.isDark() ? 90.0 : 10.0;
              if (!isFidelity(s))
                  return s.isDark() ? 90.0 : 30.0;
              return containerForegroundTone(s, R::secondaryContainer);
          },
          false, fixed<R::secondaryContainer>, nullptr, onContainerCurve, std::nullopt });

    // ---- tertiary
    set(R::tertiary,
        { P::tertiary,
          [](const S &s) {
              if (isMonochrome(s))
                  return s.isDark() ? 90.0 : 25.0;
              return s.isDark() ? 80.0 : 40.0;
          },
          true, highestSurface, nullptr, accentCurve,
          ToneDeltaPair { R::tertiaryContainer, R::tertiary, 10, Polarity::nearer, false } });
    set(R::onTertiary,
        { P::tertiary,
          [](const S &s) {
              if (isMonochrome(s))
                  return s.isDark() ? 10.0 : 90.0;
              return s.isDark() ? 20.0 : 100.0;
          },
          false, fixed<R::tertiary>, nullptr, onAccentCurve, std::nullopt });
    set(R::tertiaryContainer,
        { P::tertiary,
          [](const S &s) {
              if (isMonochrome(s))
                  return s.isDark() ? 60.0 : 49.0;
              if (!isFidelity(s))
                  return s.isDark() ? 30.0 : 90.0;
              // Only the tone of the corrected colour is used. Hue and chroma still come from the
              // tertiary palette when argb() reads it.
              return fixIfDisliked(s.tertiaryPalette().hct(s.source().tone())).tone();
          },
          true, highestSurface, nullptr, containerCurve,
          ToneDeltaPair { R::tertiaryContainer, R::tertiary, 10, Polarity::nearer, false } });
    set(R::onTertiaryContainer,
        { P::tertiary,
          [](const S &s) {
              if (isMonochrome(s))
                  return s.isDark() ? 0.0 : 100.0;
              if (!isFidelity(s))
                  return s.isDark() ? 90.0 : 30.0;
              return containerForegroundTone(s, R::tertiaryContainer);
          },
          false, fixed<R::tertiaryContainer>, nullptr, onContainerCurve, std::nullopt });

    // ---- error
    set(R::error,
        { P::error, [](const S &s) { return s.isDark() ? 80.0 : 40.0; }, true, highestSurface, nullptr, accentCurve,
          ToneDeltaPair { R::errorContainer, R::error, 10, Polarity::nearer, false } });
    set(R::onError,
        { P::error, [](const S &s) { return s.isDark() ? 20.0 : 100.0; }, false, fixed<R::error>, nullptr, onAccentCurve,
          std::nullopt });
    set(R::errorContainer,
        { P::error, [](const S &s) { return s.isDark() ? 30.0 : 90.0; }, true, highestSurface, nullptr, containerCurve,
          ToneDeltaPair { R::errorContainer, R::error, 10, Polarity::nearer, false } });
    set(R::onErrorContainer,
        { P::error,
          [](const S &s) {
              if (isMonochrome(s))
                  return s.isDark() ? 90.0 : 10.0;
              return s.isDark() ? 90.0 : 30.0;
          },
          false, fixed<R::errorContainer>, nullptr, onContainerCurve, std::nullopt });

    // ---- fixed colours: the same in light and dark
    const auto fixedPair = [](R a, R b) { return ToneDeltaPair { a, b, 10, Polarity::lighter, true }; };
    set(R::primaryFixed,
        { P::primary, [](const S &s) { return isMonochrome(s) ? 40.0 : 90.0; }, true, highestSurface, nullptr, containerCurve,
          fixedPair(R::primaryFixed, R::primaryFixedDim) });
    set(R::primaryFixedDim,
        { P::primary, [](const S &s) { return isMonochrome(s) ? 30.0 : 80.0; }, true, highestSurface, nullptr, containerCurve,
          fixedPair(R::primaryFixed, R::primaryFixedDim) });
    set(R::onPrimaryFixed,
        { P::primary, [](const S &s) { return isMonochrome(s) ? 100.0 : 10.0; }, false, fixed<R::primaryFixedDim>,
          fixed<R::primaryFixed>, onAccentCurve, std::nullopt });
    set(R::onPrimaryFixedVariant,
        { P::primary, [](const S &s) { return isMonochrome(s) ? 90.0 : 30.0; }, false, fixed<R::primaryFixedDim>,
          fixed<R::primaryFixed>, onContainerCurve, std::nullopt });
    set(R::secondaryFixed,
        { P::secondary, [](const S &s) { return isMonochrome(s) ? 80.0 : 90.0; }, true, highestSurface, nullptr, containerCurve,
          fixedPair(R::secondaryFixed, R::secondaryFixedDim) });
    set(R::secondaryFixedDim,
        { P::secondary, [](const S &s) { return isMonochrome(s) ? 70.0 : 80.0; }, true, highestSurface, nullptr, containerCurve,
          fixedPair(R::secondaryFixed, R::secondaryFixedDim) });
    set(R::onSecondaryFixed,
        { P::secondary, [](const S &) { return 10.0; }, false, fixed<R::secondaryFixedDim>, fixed<R::secondaryFixed>,
          onAccentCurve, std::nullopt });
    set(R::onSecondaryFixedVariant,
        { P::secondary, [](const S &s) { return isMonochrome(s) ? 25.0 : 30.0; }, false, fixed<R::secondaryFixedDim>,
          fixed<R::secondaryFixed>, onContainerCurve, std::nullopt });
    set(R::tertiaryFixed,
        { P::tertiary, [](const S &s) { return isMonochrome(s) ? 40.0 : 90.0; }, true, highestSurface, nullptr, containerCurve,
          fixedPair(R::tertiaryFixed, R::tertiaryFixedDim) });
    set(R::tertiaryFixedDim,
        { P::tertiary, [](const S &s) { return isMonochrome(s) ? 30.0 : 80.0; }, true, highestSurface, nullptr, containerCurve,
          fixedPair(R::tertiaryFixed, R::tertiaryFixedDim) });
    set(R::onTertiaryFixed,
        { P::tertiary, [](const S &s) { return isMonochrome(s) ? 100.0 : 10.0; }, false, fixed<R::tertiaryFixedDim>,
          fixed<R::tertiaryFixed>, onAccentCurve, std::nullopt });
    set(R::onTertiaryFixedVariant,
        { P::tertiary, [](const S &s) { return isMonochrome(s) ? 90.0 : 30.0; }, false, fixed<R::tertiaryFixedDim>,
          fixed<R::tertiaryFixed>, onContainerCurve, std::nullopt });

    // ---- surfaces
    set(R::surface, surfaceRole(P::neutral, [](const S &s) { return s.isDark() ? 6.0 : 98.0; }));
    set(R::surfaceDim, surfaceRole(P::neutral, [](const S &s) { return s.isDark() ? 6.0 : curveTone(s, { 87, 87, 80, 75 }); }));
    set(R::surfaceBright, surfaceRole(P::neutral, [](const S &s) {
            // More contrast spreads the dark surfaces apart: from level 0 to 1 this one rises from
            // 24 to 34 while surfaceContainerLowest falls from 4 to 0.
            return s.isDark() ? curveTone(s, { 24, 24, 29, 34 }) : 98.0;
        }));
    set(R::surfaceContainerLowest, surfaceRole(P::neutral, [](const S &s) {
            return s.isDark() ? curveTone(s, { 4, 4, 2, 0 }) : 100.0;
        }));
    set(R::surfaceContainerLow, surfaceRole(P::neutral, [](const S &s) {
            return s.isDark() ? curveTone(s, { 10, 10, 11, 12 }) : curveTone(s, { 96, 96, 96, 95 });
        }));
    set(R::surfaceContainer, surfaceRole(P::neutral, [](const S &s) {
            return s.isDark() ? curveTone(s, { 12, 12, 16, 20 }) : curveTone(s, { 94, 94, 92, 90 });
        }));
    set(R::surfaceContainerHigh, surfaceRole(P::neutral, [](const S &s) {
            return s.isDark() ? curveTone(s, { 17, 17, 21, 25 }) : curveTone(s, { 92, 92, 88, 85 });
        }));
    set(R::surfaceContainerHighest, surfaceRole(P::neutral, [](const S &s) {
            return s.isDark() ? curveTone(s, { 22, 22, 26, 30 }) : curveTone(s, { 90, 90, 84, 80 });
        }));
    set(R::onSurface,
        { P::neutral, [](const S &s) { return s.isDark() ? 90.0 : 10.0; }, false, highestSurface, nullptr, onAccentCurve,
          std::nullopt });
    set(R::surfaceVariant, surfaceRole(P::neutralVariant, [](const S &s) { return s.isDark() ? 30.0 : 90.0; }));
    set(R::onSurfaceVariant,
        { P::neutralVariant, [](const S &s) { return s.isDark() ? 80.0 : 30.0; }, false, highestSurface, nullptr,
          onContainerCurve, std::nullopt });
    set(R::outline,
        { P::neutralVariant, [](const S &s) { return s.isDark() ? 60.0 : 50.0; }, false, highestSurface, nullptr,
          ContrastCurve { 1.5, 3, 4.5, 7 }, std::nullopt });
    set(R::outlineVariant,
        { P::neutralVariant, [](const S &s) { return s.isDark() ? 30.0 : 80.0; }, false, highestSurface, nullptr, containerCurve,
          std::nullopt });
    set(R::shadow, plain(P::neutral, [](const S &) { return 0.0; }));
    set(R::scrim, plain(P::neutral, [](const S &) { return 0.0; }));
    set(R::inverseSurface, plain(P::neutral, [](const S &s) { return s.isDark() ? 90.0 : 20.0; }));
    set(R::onInverseSurface,
        { P::neutral, [](const S &s) { return s.isDark() ? 20.0 : 95.0; }, false, fixed<R::inverseSurface>, nullptr,
          onAccentCurve, std::nullopt });
    set(R::surfaceTint, surfaceRole(P::primary, [](const S &s) { return s.isDark() ? 80.0 : 40.0; }));
    return t;
}

// Built on first use and only read afterwards. Other threads wait while one initialises a local
// static, which matters here because schemes are generated on a pool thread as well as on the GUI
// thread.
const RoleSpec &spec(ColorRole role)
{
    static const std::array<RoleSpec, colorRoleCount> specs = makeSpecs();
    return specs[size_t(role)];
}

// ---- palettes of the variants -------------------------------------------------------

// The hue turned by the rotation of the range the source hue falls in.
double rotatedHue(const Hct &source, const std::array<double, 9> &hues, const std::array<double, 9> &rotations)
{
    // A range includes its lower end but not its upper one, and 360 serves only to close the last
    // range. Hue 45 with vibrantHues lies in 41..61, index 1, so the vibrant secondary turns by 15
    // to hue 60 and the tertiary by 30 to hue 75.
    const double sourceHue = source.hue();
    for (size_t i = 0; i + 1 < hues.size(); ++i) {
        if (hues[i] <= sourceHue && sourceHue < hues[i + 1])
            return sanitizeDegrees(sourceHue + rotations[i]);
    }
    return sourceHue;
}

// The hue ranges (their lower ends) of the rotation tables.
constexpr std::array<double, 9> vibrantHues { 0, 41, 61, 101, 131, 181, 251, 301, 360 };
// Both hue tables have to rise from 0 to 360 and match, index by index, the rotations passed to
// rotatedHue.
constexpr std::array<double, 9> expressiveHues { 0, 21, 51, 121, 151, 191, 271, 321, 360 };

} // namespace

// Settles the palettes only. Brightness and contrast level are stored and take effect in tone().
// The error palette does not depend on the seed or the variant.
DynamicScheme::DynamicScheme(Argb seed, SchemeVariant variant, bool dark, double contrastLevel)
    : m_source(Hct::fromArgb(seed))
    , m_variant(variant)
    , m_dark(dark)
    , m_contrastLevel(contrastLevel)
    , m_error(25.0, 84.0)
{
    // -1 marks a tone not worked out yet. Finished tones are 0 or more, which is what tone() tests
    // for.
    m_tones.fill(-1.0);
    const double hue = m_source.hue();
    const double chroma = m_source.chroma();
    switch (variant) {
    case SchemeVariant::tonalSpot:
        m_primary = { hue, 36.0 };
        m_secondary = { hue, 16.0 };
        // sanitizeDegrees brings a turned hue back into the circle: 330 + 60 becomes 30.
        m_tertiary = { sanitizeDegrees(hue + 60.0), 24.0 };
        m_neutral = { hue, 6.0 };
        m_neutralVariant = { hue, 8.0 };
        break;
    case SchemeVariant::fidelity:
    case SchemeVariant::content: {
        // The seed itself is the primary; the tertiary goes with it in
        // temperature (content: a neighbour, fidelity: the complement).
        m_primary = { hue, chroma };
        // The larger of the two keeps more colour. Above chroma 64 subtracting 32 wins, so 80
        // gives 48; below it halving wins, so 20 gives 10 and the value cannot go negative.
        m_secondary = { hue, std::max(chroma - 32.0, chroma * 0.5) };
        TemperatureCache temperatures(m_source);
        // Three colours are requested, so index 2 is the last of them; a different count needs a
        // different index.
        const Hct tertiary = variant == SchemeVariant::content ? temperatures.analogous(3, 6)[2] : temperatures.complement();
        m_tertiary = TonalPalette::fromArgb(fixIfDisliked(tertiary).toArgb());
        m_neutral = { hue, chroma / 8.0 };
        m_neutralVariant = { hue, chroma / 8.0 + 4.0 };
        break;
    }
    case SchemeVariant::monochrome:
        // All five palettes become the same scale of greys. The error palette keeps its colour.
        m_primary = m_secondary = m_tertiary = m_neutral = m_neutralVariant = { hue, 0.0 };
        break;
    case SchemeVariant::neutral:
        m_primary = { hue, 12.0 };
        m_secondary = { hue, 8.0 };
        m_tertiary = { hue, 16.0 };
        m_neutral = { hue, 2.0 };
        m_neutralVariant = { hue, 2.0 };
        break;
    case SchemeVariant::vibrant:
        // More chroma than the screen's colour space can show, so in effect each tone gets as much
        // as it allows.
        m_primary = { hue, 200.0 };
        m_secondary = { rotatedHue(m_source, vibrantHues, { 18, 15, 10, 12, 15, 18, 15, 12, 12 }), 24.0 };
        m_tertiary = { rotatedHue(m_source, vibrantHues, { 35, 30, 20, 25, 30, 35, 30, 25, 25 }), 32.0 };
        m_neutral = { hue, 10.0 };
        m_neutralVariant = { hue, 12.0 };
        break;
    case SchemeVariant::expressive:
        // The primary turns by 240 degrees, so the accent of this variant does not show the seed's
        // own hue.
        m_primary = { sanitizeDegrees(hue + 240.0), 40.0 };
        m_secondary = { rotatedHue(m_source, expressiveHues, { 45, 95, 45, 20, 45, 90, 45, 45, 45 }), 24.0 };
        m_tertiary = { rotatedHue(m_source, expressiveHues, { 120, 120, 20, 45, 20, 15, 20, 120, 120 }), 32.0 };
        m_neutral = { sanitizeDegrees(hue + 15.0), 8.0 };
        m_neutralVariant = { sanitizeDegrees(hue + 15.0), 12.0 };
        break;
    case SchemeVariant::rainbow:
        m_primary = { hue, 48.0 };
        m_secondary = { hue, 16.0 };
        m_tertiary = { sanitizeDegrees(hue + 60.0), 24.0 };
        m_neutral = { hue, 0.0 };
        m_neutralVariant = { hue, 0.0 };
        break;
    case SchemeVariant::fruitSalad:
        // Primary and secondary turn back by 50 degrees, 20 becoming 330, while the tertiary and
        // neutral palettes keep the seed's hue.
        m_primary = { sanitizeDegrees(hue - 50.0), 48.0 };
        m_secondary = { sanitizeDegrees(hue - 50.0), 36.0 };
        m_tertiary = { hue, 36.0 };
        m_neutral = { hue, 10.0 };
        m_neutralVariant = { hue, 16.0 };
        break;
    }
}

// Tries the remembered answer first, then the pair rule, then the rule for a single role on one or
// two backgrounds. The recursion ends because backgrounds lead from text to accent or container
// and on to a surface, which has none; a new table entry must not close a circle. The cache is
// written from a const method without a lock, so a scheme belongs to one thread at a time.
double DynamicScheme::tone(ColorRole role) const
{
    double &memo = m_tones[size_t(role)];
    if (memo >= 0.0)
        return memo;
    const RoleSpec &self = spec(role);
    // Below level 0 a tone that exceeds its ratio is no longer kept but brought to about the lower
    // ratio the curve asks for.
    const bool decreasingContrast = m_contrastLevel < 0;

    // Whichever role is asked for, both tones are worked out from the same inputs. The two roles
    // therefore agree, although each call remembers only its own.
    if (self.toneDeltaPair) {
        const ToneDeltaPair &pair = *self.toneDeltaPair;
        const double bgTone = tone(self.background(*this));
        // For the fixed colours this swaps the roles. In light schemes primaryFixed (90) is the
        // nearer one and primaryFixedDim (80) lies farther down; in dark schemes the dim one is
        // nearer and primaryFixed lies farther up. Both ways they end at 90 and 80 at level 0.
        const bool aIsNearer = pair.polarity == Polarity::nearer || (pair.polarity == Polarity::lighter && !m_dark)
            || (pair.polarity == Polarity::darker && m_dark);
        const ColorRole nearer = aIsNearer ? pair.roleA : pair.roleB;
        const ColorRole farther = aIsNearer ? pair.roleB : pair.roleA;
        const RoleSpec &nearerSpec = spec(nearer);
        const RoleSpec &fartherSpec = spec(farther);
        const bool amNearer = role == nearer;
        // The direction away from the background: up in dark schemes, down in light ones.
        // Multiplying a difference by it lets one comparison serve both.
        const double expansionDir = m_dark ? 1 : -1;
        const double delta = pair.delta;

        const double nContrast = nearerSpec.contrastCurve->get(m_contrastLevel);
        const double fContrast = fartherSpec.contrastCurve->get(m_contrastLevel);
        const double nInitialTone = nearerSpec.tone(*this);
        // A starting tone that reaches its ratio is kept. In a light tonalSpot scheme at level 0
        // the background is surfaceDim, 87: the container stays at 90, and primary stays at 40
        // because its ratio is about 4.6 for the 4.5 required.
        double nTone = ratioOfTones(bgTone, nInitialTone) >= nContrast ? nInitialTone : foregroundTone(bgTone, nContrast);
        const double fInitialTone = fartherSpec.tone(*this);
        double fTone = ratioOfTones(bgTone, fInitialTone) >= fContrast ? fInitialTone : foregroundTone(bgTone, fContrast);
        // At level -1 the primary of a light scheme needs only ratio 3 against 87, which puts it
        // at about 51.4; the band rule below then moves it to 49.
        if (decreasingContrast) {
            nTone = foregroundTone(bgTone, nContrast);
            fTone = foregroundTone(bgTone, fContrast);
        }
        // A dark content scheme with seed tone 95 starts with the container at 95 and primary at
        // 80, the wrong way round. Primary is pushed to 105 and clamped to 100, which leaves 5 of
        // the 10 needed, so the container goes back to 90.
        if ((fTone - nTone) * expansionDir < delta) {
            // Push the farther one away; if it hits the end of the scale,
            // pull the nearer one back instead.
            fTone = std::clamp(nTone + delta * expansionDir, 0.0, 100.0);
            if ((fTone - nTone) * expansionDir < delta)
                nTone = std::clamp(fTone - delta * expansionDir, 0.0, 100.0);
        }
        // Keep both out of the 50..59 band, where neither light nor dark
        // text reads well.
        if (50 <= nTone && nTone < 60) {
            if (expansionDir > 0) {
                nTone = 60;
                fTone = std::max(fTone, nTone + delta * expansionDir);
            } else {
                nTone = 49;
                fTone = std::min(fTone, nTone + delta * expansionDir);
            }
        } else if (50 <= fTone && fTone < 60) {
            // Here only the farther tone is in the band. A pair marked stayTogether moves as a
            // whole, so that both end on the same side of it; otherwise the farther tone moves
            // alone.
            if (pair.stayTogether) {
                if (expansionDir > 0) {
                    nTone = 60;
                    fTone = std::max(fTone, nTone + delta * expansionDir);
                } else {
                    nTone = 49;
                    fTone = std::min(fTone, nTone + delta * expansionDir);
                }
            } else {
                // Moves on in the direction away from the background, so the distance to the
                // nearer tone can only grow.
                fTone = expansionDir > 0 ? 60 : 49;
            }
        }
        return memo = amNearer ? nTone : fTone;
    }

    double answer = self.tone(*this);
    // Surfaces, shadow, scrim and the inverse surface have no background and keep their starting
    // tone.
    if (!self.background)
        return memo = answer;
    const double bgTone = tone(self.background(*this));
    const double desiredRatio = self.contrastCurve->get(m_contrastLevel);
    // The ratio cannot always be reached: onPrimary in a light scheme, 100 on primary 40, has
    // about 6.5 of the 7 wanted at level 0, and foregroundTone finds nothing better than 100
    // again.
    if (ratioOfTones(bgTone, answer) < desiredRatio)
        answer = foregroundTone(bgTone, desiredRatio);
    if (decreasingContrast)
        answer = foregroundTone(bgTone, desiredRatio);
    if (self.isBackground && 50 <= answer && answer < 60)
        answer = ratioOfTones(49, bgTone) >= desiredRatio ? 49 : 60;

    if (self.secondBackground) {
        // On two backgrounds (the fixed colours): contrast with both, or else
        // the best of the lighter and darker choices.
        const double bgTone1 = tone(self.background(*this));
        const double bgTone2 = tone(self.secondBackground(*this));
        const double upper = std::max(bgTone1, bgTone2);
        const double lower = std::min(bgTone1, bgTone2);
        if (ratioOfTones(upper, answer) >= desiredRatio && ratioOfTones(lower, answer) >= desiredRatio)
            return memo = answer;
        // Measured from the outer side of each background: what is light enough for the lighter
        // one is light enough for the darker one too, and the reverse for the dark option. -1
        // means there is no such tone.
        const double lightOption = lighterTone(upper, desiredRatio);
        const double darkOption = darkerTone(lower, desiredRatio);
        int available = 0;
        double onlyOption = 0;
        if (lightOption != -1) {
            ++available;
            onlyOption = lightOption;
        }
        if (darkOption != -1) {
            ++available;
            onlyOption = darkOption;
        }
        // One background that prefers light text is enough to choose light, even if the ratio is
        // missed. Monochrome onPrimaryFixed is 100 on 40 and 30; against 40 it has about 6.5 of
        // the 7 wanted, no lighter tone exists, and the result is 100.
        if (tonePrefersLightForeground(bgTone1) || tonePrefersLightForeground(bgTone2))
            return memo = lightOption < 0 ? 100 : lightOption;
        // Both backgrounds prefer dark text here. If just one option exists it is taken, light or
        // dark; with both or neither the dark one is used, as black if there is none.
        if (available == 1)
            return memo = onlyOption;
        return memo = darkOption < 0 ? 0 : darkOption;
    }
    return memo = answer;
}

// The tone carries all the contrast work; the palette adds only hue and chroma.
Argb DynamicScheme::argb(ColorRole role) const
{
    const double t = tone(role);
    switch (spec(role).palette) {
    case PaletteId::primary:
        return m_primary.tone(t);
    case PaletteId::secondary:
        return m_secondary.tone(t);
    case PaletteId::tertiary:
        return m_tertiary.tone(t);
    case PaletteId::neutral:
        return m_neutral.tone(t);
    case PaletteId::neutralVariant:
        return m_neutralVariant.tone(t);
    case PaletteId::error:
        return m_error.tone(t);
    }
    // The switch covers the whole enum, so this is left for a value outside it.
    return 0xFF000000;
}

} // namespace tv::widgets::colorscheme
