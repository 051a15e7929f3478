#pragma once

// A dynamic scheme: the six tonal palettes that one of the nine scheme
// variants derives from a seed colour, and the rules that give every colour
// role its tone in them, for light or dark and a contrast level.
//
// Each role has a preferred tone; where that tone would not contrast enough
// with the role's background (at the contrast level asked for), it moves until
// it does, and paired roles (a colour and its container) keep a minimum tone
// distance. Values are computed on demand; not thread-safe.

#include "config/AppSettings.h"
#include "widgets/ColorSchemePalette.h"
#include "widgets/ColorSchemeRoles.h"

#include <array>

namespace tv::widgets::colorscheme {

// Contrast ratios (WCAG) between tones.
double ratioOfTones(double toneA, double toneB);
// The tone lighter (darker) than `tone` that reaches `ratio`, or -1 when none does.
double lighterTone(double tone, double ratio);
double darkerTone(double tone, double ratio);

class DynamicScheme
{
public:
    // contrastLevel: -1 (least) .. 0 (standard) .. 1 (most).
    DynamicScheme(Argb seed, config::SchemeVariant variant, bool dark, double contrastLevel = 0.0);

    const Hct &source() const { return m_source; }
    config::SchemeVariant variant() const { return m_variant; }
    bool isDark() const { return m_dark; }
    double contrastLevel() const { return m_contrastLevel; }

    const TonalPalette &primaryPalette() const { return m_primary; }
    const TonalPalette &secondaryPalette() const { return m_secondary; }
    const TonalPalette &tertiaryPalette() const { return m_tertiary; }
    const TonalPalette &neutralPalette() const { return m_neutral; }
    const TonalPalette &neutralVariantPalette() const { return m_neutralVariant; }
    const TonalPalette &errorPalette() const { return m_error; }

    double tone(ColorRole role) const;
    Argb argb(ColorRole role) const;

private:
    Hct m_source;
    config::SchemeVariant m_variant;
    bool m_dark;
    double m_contrastLevel;
    TonalPalette m_primary, m_secondary, m_tertiary, m_neutral, m_neutralVariant, m_error;
    mutable std::array<double, colorRoleCount> m_tones;
};

} // namespace tv::widgets::colorscheme
