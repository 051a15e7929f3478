#pragma once

// Tonal palettes (one hue and chroma at every tone), the colour-temperature
// relations used to pick a tertiary hue that goes with the seed, and the fix
// for the one family of colours people widely dislike (dark yellow-greens).
// Not thread-safe: a palette caches the tones it has solved.

#include "widgets/ColorSchemeHct.h"

#include <map>
#include <optional>
#include <vector>

namespace tv::widgets::colorscheme {

class TonalPalette
{
public:
    TonalPalette() = default;
    TonalPalette(double hue, double chroma)
        : m_hue(hue)
        , m_chroma(chroma)
    {
    }
    // The hue and chroma of the colour (its tone does not matter).
    static TonalPalette fromArgb(Argb argb);

    double hue() const { return m_hue; }
    double chroma() const { return m_chroma; }
    // The palette's colour at tone 0..100.
    Argb tone(double tone) const;
    Hct hct(double tone) const { return Hct::fromArgb(this->tone(tone)); }

private:
    double m_hue = 0;
    double m_chroma = 0;
    mutable std::map<double, Argb> m_cache;
};

// Dark yellow-greens (hue 90..111, chroma above 16, tone below 65) read as
// bile or mould; fixIfDisliked lifts such a colour to tone 70.
bool isDisliked(const Hct &hct);
Hct fixIfDisliked(const Hct &hct);

// Colours of the seed's chroma and tone around the hue circle, ordered by how
// warm they look (warm: reds and oranges; cool: blues).
class TemperatureCache
{
public:
    explicit TemperatureCache(const Hct &input);

    // The colour at the opposite temperature of the seed, on the far side of
    // the hue circle.
    Hct complement();
    // `count` colours around the seed that step evenly in temperature when the
    // circle is cut into `divisions`; the seed is in the middle.
    std::vector<Hct> analogous(int count = 5, int divisions = 12);

    // 0 for the coldest colour of the circle, 1 for the warmest.
    double relativeTemperature(const Hct &hct);
    static double rawTemperature(const Hct &hct);

private:
    const std::vector<Hct> &hctsByHue();
    // Finds the coldest and the warmest colour of the circle and the seed.
    void sortByTemperature();
    static double temperatureOf(const Hct &hct);
    double relativeTemperatureOf(double temperature);

    Hct m_input;
    std::vector<Hct> m_byHue; // index = whole degree 0..360
    std::vector<double> m_hueTemps; // the temperature of each of m_byHue
    bool m_sorted = false;
    Hct m_coldest, m_warmest;
    double m_coldestTemp = 0, m_warmestTemp = 0;
};

} // namespace tv::widgets::colorscheme
