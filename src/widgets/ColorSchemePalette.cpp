/*
 * Solves tones for a fixed hue and chroma, lifts one family of dark colours to a lighter tone, and
 * picks companion hues for a seed by comparing temperatures around the hue circle. The temperature
 * side works lazily: a table of one colour per whole degree is built first, then sorted with the
 * seed to find the extremes, and relative temperatures are scaled between those. Both complement()
 * and analogous() read that table by rounded hue. The table and the extremes are computed once per
 * object, so they hold for a single seed.
 */
#include "widgets/ColorSchemePalette.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace tv::widgets::colorscheme {

// ---- tonal palette ------------------------------------------------------------------

TonalPalette TonalPalette::fromArgb(Argb argb)
{
    const Hct hct = Hct::fromArgb(argb);
    return TonalPalette(hct.hue(), hct.chroma());
}

Argb TonalPalette::tone(double tone) const
{
    // The key is the exact double, so 40.0 and 40.1 are solved and stored separately. The cache is
    // mutable, which lets this const method fill it.
    if (const auto found = m_cache.find(tone); found != m_cache.end())
        return found->second;
    const Argb argb = Hct::from(m_hue, m_chroma, tone).toArgb();
    m_cache.emplace(tone, argb);
    return argb;
}

// ---- disliked colours ---------------------------------------------------------------

bool isDisliked(const Hct &hct)
{
    // Rounding comes before the comparisons and shifts the limits: hue 89.5 counts as 90 and
    // passes, chroma 16.4 counts as 16 and does not, tone 64.5 counts as 65 and does not.
    const double hue = roundHalfUp(hct.hue());
    const bool huePasses = hue >= 90.0 && hue <= 111.0;
    const bool chromaPasses = roundHalfUp(hct.chroma()) > 16.0;
    const bool tonePasses = roundHalfUp(hct.tone()) < 65.0;
    return huePasses && chromaPasses && tonePasses;
}

Hct fixIfDisliked(const Hct &hct)
{
    if (isDisliked(hct))
        return Hct::from(hct.hue(), hct.chroma(), 70.0);
    return hct;
}

// ---- temperature ----------------------------------------------------------------------

namespace {

// Whether `angle` lies on the arc from a to b (counter-clockwise, degrees).
bool isBetween(double angle, double a, double b)
{
    if (a < b)
        return a <= angle && angle <= b;
    // Here the arc crosses 0 degrees: from 350 to 20, angle 10 passes by the second test and 355
    // by the first. Equal ends also land here and accept the whole circle.
    return a <= angle || angle <= b;
}

} // namespace

TemperatureCache::TemperatureCache(const Hct &input)
    : m_input(input)
{
}

double TemperatureCache::rawTemperature(const Hct &hct)
{
    // After Ou, Woodcock and Wright (2004): warmth grows with chroma and
    // peaks near the hue of orange (50 degrees of L*a*b* hue).
    const Vec3 lab = labFromArgb(hct.toArgb());
    // atan2 yields -180..180, so negative angles are brought into 0..360 first.
    const double hue = sanitizeDegrees(std::atan2(lab[2], lab[1]) * 180.0 / std::numbers::pi);
    const double chroma = std::sqrt(lab[1] * lab[1] + lab[2] * lab[2]);
    // The cosine is 1 at hue 50 and -1 at 230, so chroma pushes the value up or down from -0.5. A
    // grey with zero chroma gets exactly -0.5.
    return -0.5 + 0.02 * std::pow(chroma, 1.07) * std::cos(sanitizeDegrees(hue - 50.0) * std::numbers::pi / 180.0);
}

double TemperatureCache::temperatureOf(const Hct &hct)
{
    // A colour's temperature depends on its 8-bit value only.
    return rawTemperature(hct);
}

const std::vector<Hct> &TemperatureCache::hctsByHue()
{
    if (m_byHue.empty()) {
        m_byHue.reserve(361);
        m_hueTemps.reserve(361);
        // Both 0 and 360 get an entry because callers index with a rounded hue: 359.7 becomes 360
        // and must still be in range. m_hueTemps is filled in step and shares the index.
        for (int hue = 0; hue <= 360; ++hue) {
            m_byHue.push_back(Hct::from(hue, m_input.chroma(), m_input.tone()));
            m_hueTemps.push_back(rawTemperature(m_byHue.back()));
        }
    }
    return m_byHue;
}

void TemperatureCache::sortByTemperature()
{
    if (m_sorted)
        return;
    hctsByHue();
    // Each colour's temperature is computed once, not at every comparison;
    // the stable order of equal temperatures stays that of the hue list.
    std::vector<std::pair<double, Hct>> keyed;
    keyed.reserve(m_byHue.size() + 1);
    for (size_t i = 0; i < m_byHue.size(); ++i)
        keyed.emplace_back(m_hueTemps[i], m_byHue[i]);
    // The seed takes part too, so its own relative temperature stays within 0..1 even if it lies
    // beyond all the table's colours.
    keyed.emplace_back(rawTemperature(m_input), m_input);
    std::stable_sort(keyed.begin(), keyed.end(), [](const auto &a, const auto &b) { return a.first < b.first; });
    m_coldest = keyed.front().second;
    m_coldestTemp = keyed.front().first;
    m_warmest = keyed.back().second;
    m_warmestTemp = keyed.back().first;
    m_sorted = true;
}

double TemperatureCache::relativeTemperatureOf(double temperature)
{
    sortByTemperature();
    const double range = m_warmestTemp - m_coldestTemp;
    const double differenceFromColdest = temperature - m_coldestTemp;
    // With no spread in temperature the division would be 0/0, so every colour counts as the
    // midpoint.
    if (range == 0.0)
        return 0.5;
    return differenceFromColdest / range;
}

double TemperatureCache::relativeTemperature(const Hct &hct)
{
    return relativeTemperatureOf(temperatureOf(hct));
}

Hct TemperatureCache::complement()
{
    sortByTemperature();
    const double coldestHue = m_coldest.hue();
    const double coldestTemp = m_coldestTemp;
    const double warmestHue = m_warmest.hue();
    const double warmestTemp = m_warmestTemp;
    const double range = warmestTemp - coldestTemp;
    const bool startHueIsColdestToWarmest = isBetween(m_input.hue(), coldestHue, warmestHue);
    // The walk takes the arc that does not hold the seed. With coldest 230, warmest 50 and seed
    // 300, the seed is on the arc from 230 up through 0 to 50, so the walk runs from 50 to 230.
    const double startHue = startHueIsColdestToWarmest ? warmestHue : coldestHue;
    const double endHue = startHueIsColdestToWarmest ? coldestHue : warmestHue;
    const double directionOfRotation = 1.0;
    double smallestError = 1000.0;
    const auto &byHue = hctsByHue();
    // This stays the answer if no candidate has a smaller error, as when the range is zero and the
    // errors are NaN.
    Hct answer = byHue[size_t(roundHalfUp(m_input.hue()))];
    // A seed at 0.8 looks for a colour near 0.2.
    const double complementRelativeTemp = 1.0 - relativeTemperature(m_input);
    // Walk the hues from one end of the temperature range to the other and
    // keep the one whose temperature mirrors the seed's best.
    for (double hueAddend = 0.0; hueAddend <= 360.0; hueAddend += 1.0) {
        const double hue = sanitizeDegrees(startHue + directionOfRotation * hueAddend);
        if (!isBetween(hue, startHue, endHue))
            continue;
        const size_t index = size_t(roundHalfUp(hue));
        const Hct &possibleAnswer = byHue[index];
        const double relativeTemp = (m_hueTemps[index] - coldestTemp) / range;
        const double error = std::abs(complementRelativeTemp - relativeTemp);
        if (error < smallestError) {
            smallestError = error;
            answer = possibleAnswer;
        }
    }
    return answer;
}

std::vector<Hct> TemperatureCache::analogous(int count, int divisions)
{
    const auto &byHue = hctsByHue();
    const int startHue = int(roundHalfUp(m_input.hue()));
    const Hct startHct = byHue[size_t(startHue)];
    // Reads the stored temperatures, so hctsByHue() must have run first. The first call also
    // triggers the sort.
    const auto relativeAt = [this](int hue) { return relativeTemperatureOf(m_hueTemps[size_t(hue)]); };
    double lastTemp = relativeAt(startHue);
    std::vector<Hct> allColors { startHct };

    double absoluteTotalTempDelta = 0.0;
    for (int i = 0; i < 360; ++i) {
        const int hue = sanitizeDegrees(startHue + i);
        const double temp = relativeAt(hue);
        // Rises and falls both add up: changes of +0.3 and -0.2 count as 0.5.
        absoluteTotalTempDelta += std::abs(temp - lastTemp);
        lastTemp = temp;
    }

    // Take a new colour each time the temperature walked since the start
    // passes the next multiple of one division's share.
    int hueAddend = 1;
    const double tempStep = absoluteTotalTempDelta / double(divisions);
    double totalTempDelta = 0.0;
    lastTemp = relativeAt(startHue);
    while (int(allColors.size()) < divisions) {
        const int hue = sanitizeDegrees(startHue + hueAddend);
        const Hct &hct = byHue[size_t(hue)];
        const double temp = relativeAt(hue);
        totalTempDelta += std::abs(temp - lastTemp);
        double desiredTotalTempDeltaForIndex = double(allColors.size()) * tempStep;
        bool indexSatisfied = totalTempDelta >= desiredTotalTempDeltaForIndex;
        int indexAddend = 1;
        // One degree can fill several slots if the temperature jumps far enough. When the total
        // change is zero the step is zero too, and the first degree fills them all.
        while (indexSatisfied && int(allColors.size()) < divisions) {
            allColors.push_back(hct);
            desiredTotalTempDeltaForIndex = double(int(allColors.size()) + indexAddend) * tempStep;
            indexSatisfied = totalTempDelta >= desiredTotalTempDeltaForIndex;
            ++indexAddend;
        }
        lastTemp = temp;
        ++hueAddend;
        // After a full turn the remaining slots repeat the last colour, so the list still reaches
        // `divisions` entries and the loop ends.
        if (hueAddend > 360) {
            while (int(allColors.size()) < divisions)
                allColors.push_back(hct);
            break;
        }
    }

    const int size = int(allColors.size());
    const auto wrapped = [size](int index) {
        // In C++ the remainder of a negative number is not positive, so the index is raised first:
        // -1 of 12 becomes 11.
        while (index < 0)
            index += size;
        return index % size;
    };
    std::vector<Hct> answers { m_input };
    // A count of 5 gives two colours on each side; a count of 4 gives one before the seed and two
    // after it.
    const int ccwCount = int(std::floor((count - 1) / 2.0));
    // Inserting at the front puts the farthest colour first, so the result runs in order of rising
    // hue steps through the seed.
    for (int i = 1; i < ccwCount + 1; ++i)
        answers.insert(answers.begin(), allColors[size_t(wrapped(-i))]);
    const int cwCount = count - ccwCount - 1;
    for (int i = 1; i < cwCount + 1; ++i)
        answers.push_back(allColors[size_t(wrapped(i))]);
    return answers;
}

} // namespace tv::widgets::colorscheme
