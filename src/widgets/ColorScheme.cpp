/*
 * Turns a seed colour into a full set of role colours and hands it to the views through derived
 * providers. Seed and variant come from the arguments, the theme settings or the system colours,
 * are folded into a ColorSchemeKey, and colorSchemeProvider runs the engine for that key. Pure
 * black is a last step applied to a finished scheme. One key can be computed ahead on a pool
 * thread: prefetchColorScheme fills a single slot and colorSchemeProvider empties it, both on the
 * GUI thread, while the worker touches only the promise.
 */
#include "widgets/ColorScheme.h"

#include "state/Providers.h"
#include "widgets/ColorSchemeDynamic.h"

#include <QThreadPool>
#include <algorithm>
#include <cmath>
#include <future>
#include <memory>
#include <utility>

namespace tv::widgets {

using state::Brightness;
using state::Ref;

// The table is expanded from the same list as the fields of ColorScheme, so it fits as long as
// ColorRole has the roles in that order. The index is not checked.
const char *colorRoleName(ColorRole role)
{
#define TV_COLOR_ROLE_NAME_(name) #name,
    static constexpr const char *names[] = { TV_COLOR_SCHEME_ROLES(TV_COLOR_ROLE_NAME_) };
#undef TV_COLOR_ROLE_NAME_
    return names[size_t(role)];
}

// Expands to one case per role returning the field of that name, so a role added to the list needs
// no edit here.
QRgb ColorScheme::argb(ColorRole role) const
{
    switch (role) {
#define TV_COLOR_ROLE_GET_(name)                                                                                                 \
    case ColorRole::name:                                                                                                        \
        return name;
        TV_COLOR_SCHEME_ROLES(TV_COLOR_ROLE_GET_)
#undef TV_COLOR_ROLE_GET_
    }
    // Reached only by a value outside the role list; opaque black, like the default of the fields.
    return 0xFF000000;
}

void ColorScheme::setArgb(ColorRole role, QRgb argb)
{
    switch (role) {
#define TV_COLOR_ROLE_SET_(name)                                                                                                 \
    case ColorRole::name:                                                                                                        \
        name = argb;                                                                                                             \
        break;
        TV_COLOR_SCHEME_ROLES(TV_COLOR_ROLE_SET_)
#undef TV_COLOR_ROLE_SET_
    }
}

// The DynamicScheme lives for this call only, so its tone cache is not shared between a call on
// the pool thread and one on the GUI thread. A contrast level outside the range counts as the
// nearest end: 3.0 becomes 1.0.
ColorScheme generateColorScheme(QRgb seed, Brightness brightness, config::SchemeVariant variant, double contrastLevel)
{
    const colorscheme::DynamicScheme dynamic(seed, variant, brightness == Brightness::dark, std::clamp(contrastLevel, -1.0, 1.0));
    ColorScheme scheme;
    scheme.brightness = brightness;
    for (size_t i = 0; i < colorRoleCount; ++i)
        scheme.setArgb(ColorRole(i), dynamic.argb(ColorRole(i)));
    return scheme;
}

// ---- darkening --------------------------------------------------------------------------

namespace {

// Hue in degrees, 0..360; the other three 0..1.
struct Hsl
{
    double alpha, hue, saturation, lightness;
};

// HSL in doubles (QColor's own HSL keeps 16-bit steps and would round the
// result differently).
Hsl toHsl(const QColor &color)
{
    const double red = color.red() / 255.0;
    const double green = color.green() / 255.0;
    const double blue = color.blue() / 255.0;
    const double max = std::max({ red, green, blue });
    const double min = std::min({ red, green, blue });
    const double delta = max - min;
    // A grey has no hue and keeps 0. Otherwise the strongest channel picks the centre (red 0,
    // green 120, blue 240) and the other two shift it by up to 60 degrees. Red 255, green 0, blue
    // 51 gives sector -0.2, raised to 5.8, so 348 degrees.
    double hue = 0.0;
    if (max != 0.0 && delta != 0.0) {
        if (max == red) {
            double sector = (green - blue) / delta;
            if (sector < 0)
                sector += 6.0; // a modulo that stays positive
            hue = 60.0 * sector;
        } else if (max == green)
            hue = 60.0 * ((blue - red) / delta + 2.0);
        else
            hue = 60.0 * ((red - green) / delta + 4.0);
    }
    const double lightness = (max + min) / 2.0;
    const double saturation = lightness == 1.0 ? 0.0 : std::clamp(delta / (1.0 - std::abs(2.0 * lightness - 1.0)), 0.0, 1.0);
    return { color.alpha() / 255.0, hue, saturation, lightness };
}

QColor fromHsl(const Hsl &hsl)
{
    // Chroma is the distance from the weakest to the strongest channel, secondary the height of
    // the middle one above the weakest, and match the weakest itself, added to all three at the
    // end.
    const double chroma = (1.0 - std::abs(2.0 * hsl.lightness - 1.0)) * hsl.saturation;
    const double secondary = chroma * (1.0 - std::abs(std::fmod(hsl.hue / 60.0, 2.0) - 1.0));
    const double match = hsl.lightness - chroma / 2.0;
    double red = 0, green = 0, blue = 0;
    if (hsl.hue < 60.0) {
        red = chroma;
        green = secondary;
    } else if (hsl.hue < 120.0) {
        red = secondary;
        green = chroma;
    } else if (hsl.hue < 180.0) {
        green = chroma;
        blue = secondary;
    } else if (hsl.hue < 240.0) {
        green = secondary;
        blue = chroma;
    } else if (hsl.hue < 300.0) {
        red = secondary;
        blue = chroma;
    } else {
        red = chroma;
        blue = secondary;
    }
    // Rounds to the nearest step; the clamp catches sums that floating point carries slightly past
    // 0 or 1.
    const auto channel = [](double v) { return std::clamp(int(std::lround(v * 255.0)), 0, 255); };
    return QColor(channel(red + match), channel(green + match), channel(blue + match), channel(hsl.alpha));
}

} // namespace

QColor darkenColor(const QColor &color, double percent)
{
    if (percent < 1)
        return color;
    // Exactly 100 still takes the path below and keeps its alpha; only above that is the result
    // opaque.
    if (percent > 100)
        return QColor(0, 0, 0);
    Hsl hsl = toHsl(color.toRgb());
    // The percentage is subtracted from the lightness, not taken as a share of it. Pure red at 10
    // percent goes from 0.5 to 0.4, which gives chroma 0.8 and match 0, so red is 0.8 * 255 = 204
    // and the others 0.
    hsl.lightness = std::clamp(hsl.lightness - percent / 100.0, 0.0, 1.0);
    return fromHsl(hsl);
}

// Applying this twice would darken the container twice, so a scheme should pass through it once:
// keyFor leaves pureBlack false and appColorSchemeProvider does the step.
ColorScheme applyPureBlack(const ColorScheme &scheme)
{
    if (!scheme.isDark())
        return scheme;
    ColorScheme black = scheme;
    black.surface = 0xFF000000;
    black.surfaceContainer = darkenColor(QColor::fromRgba(scheme.surfaceContainer), 5).rgba();
    return black;
}

QPalette toPalette(const ColorScheme &s)
{
    const auto c = [](QRgb argb) { return QColor::fromRgba(argb); };
    QPalette palette;
    // All three groups get the full set first and the disabled colours below overwrite part of it;
    // in the other order they would be lost.
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive, QPalette::Disabled }) {
        palette.setColor(group, QPalette::Window, c(s.surface));
        palette.setColor(group, QPalette::WindowText, c(s.onSurface));
        palette.setColor(group, QPalette::Base, c(s.surfaceContainerLowest));
        palette.setColor(group, QPalette::AlternateBase, c(s.surfaceContainerLow));
        palette.setColor(group, QPalette::ToolTipBase, c(s.inverseSurface));
        palette.setColor(group, QPalette::ToolTipText, c(s.onInverseSurface));
        palette.setColor(group, QPalette::PlaceholderText, c(s.onSurfaceVariant));
        palette.setColor(group, QPalette::Text, c(s.onSurface));
        palette.setColor(group, QPalette::Button, c(s.surfaceContainer));
        palette.setColor(group, QPalette::ButtonText, c(s.onSurface));
        palette.setColor(group, QPalette::BrightText, c(s.error));
        palette.setColor(group, QPalette::Light, c(s.surfaceBright));
        palette.setColor(group, QPalette::Midlight, c(s.surfaceContainerHigh));
        palette.setColor(group, QPalette::Mid, c(s.outlineVariant));
        palette.setColor(group, QPalette::Dark, c(s.outline));
        palette.setColor(group, QPalette::Shadow, c(s.shadow));
        palette.setColor(group, QPalette::Highlight, c(s.primary));
        palette.setColor(group, QPalette::HighlightedText, c(s.onPrimary));
        palette.setColor(group, QPalette::Link, c(s.primary));
        palette.setColor(group, QPalette::LinkVisited, c(s.tertiary));
    }
    // Material shows disabled content as on-surface at 38 % and disabled
    // containers as on-surface at 12 %.
    QColor disabledText = c(s.onSurface);
    disabledText.setAlphaF(0.38f);
    QColor disabledFill = c(s.onSurface);
    disabledFill.setAlphaF(0.12f);
    for (const QPalette::ColorRole role :
         { QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::HighlightedText, QPalette::PlaceholderText })
        palette.setColor(QPalette::Disabled, role, disabledText);
    // HighlightedText was chosen for solid primary. On this faint fill it needs the on-surface
    // text colour, which is why it is in the list above.
    palette.setColor(QPalette::Disabled, QPalette::Highlight, disabledFill);
    return palette;
}

// ---- providers ------------------------------------------------------------------------

std::optional<qint64> SystemColors::primaryColor(Brightness brightness) const
{
    // Tones 0, 10, ..., 90, 95, 99, 100 of the accent palette come first.
    constexpr int tonesPerPalette = 13;
    // A list shorter than one palette counts as none, which also keeps index 8 below in range.
    if (!corePalette || corePalette->size() < tonesPerPalette)
        return std::nullopt;
    // The tones start in steps of ten, so index 4 is tone 40 and index 8 is tone 80.
    return corePalette->at(brightness == Brightness::light ? 4 : 8);
}

const state::StateProvider<SystemColors> systemColorsProvider(
    "systemColorsProvider", [](Ref &) { return SystemColors {}; }, state::Notify::equal, state::Lifetime::kept);

namespace {

// Used by the worker and by colorSchemeProvider, so a scheme computed ahead equals one computed on
// demand. The 64-bit seed is cut to its low 32 bits, the ARGB value.
ColorScheme generateForKey(const ColorSchemeKey &key)
{
    const ColorScheme scheme = generateColorScheme(QRgb(quint32(key.seed)), key.brightness, key.variant);
    return key.pureBlack ? applyPureBlack(scheme) : scheme;
}

// The scheme being computed ahead and its key; GUI thread.
struct SchemeAhead
{
    // Set exactly while `scheme` holds a future that has not been taken; both are filled and
    // emptied together.
    std::optional<ColorSchemeKey> key;
    std::future<ColorScheme> scheme;
};

SchemeAhead &schemeAhead()
{
    static SchemeAhead ahead;
    return ahead;
}

// The scheme computed ahead for `key`, once; none for any other key.
std::optional<ColorScheme> takeSchemeAhead(const ColorSchemeKey &key)
{
    SchemeAhead &ahead = schemeAhead();
    // Another key leaves the slot as it is, so asking for a different scheme does not use up the
    // prepared one.
    if (!ahead.key || !(*ahead.key == key))
        return std::nullopt;
    // The slot is emptied along with the future because get() works only once. It blocks until the
    // worker has set the value.
    ahead.key.reset();
    return std::exchange(ahead.scheme, {}).get();
}

} // namespace

void prefetchColorScheme(const ColorSchemeKey &key)
{
    // Shared because a promise cannot be copied while a task kept as a std::function must be. If a
    // second call replaces the slot, the earlier worker still has its promise to write to, and
    // that result is dropped.
    auto promise = std::make_shared<std::promise<ColorScheme>>();
    SchemeAhead &ahead = schemeAhead();
    ahead.key = key;
    ahead.scheme = promise->get_future();
    QThreadPool::globalInstance()->start([promise, key] { promise->set_value(generateForKey(key)); });
}

bool hasColorSchemeAhead()
{
    return schemeAhead().key.has_value();
}

const state::DerivedFamily<ColorScheme, ColorSchemeKey>
    colorSchemeProvider("colorSchemeProvider", [](Ref &, const ColorSchemeKey &key) {
        // The prepared result serves one computation; a later one for the same key generates the
        // scheme again.
        if (std::optional<ColorScheme> ahead = takeSchemeAhead(key))
            return *ahead;
        return generateForKey(key);
    });

qint64 seedColorFor(const GenColorSchemeArgs &args, const std::optional<qint64> &themePrimaryColor, const SystemColors &system)
{
    if (args.color)
        return *args.color;
    if (!args.ignoreConfig && themePrimaryColor)
        return *themePrimaryColor;
    if (const auto systemPrimary = system.primaryColor(args.brightness))
        return *systemPrimary;
    return system.accentColor;
}

namespace {

// Both genColorSchemeProvider and colorSchemeKeyFor build their keys here. takeSchemeAhead
// compares whole keys, so if the two differed in any field the prefetched scheme would never be
// picked up.
ColorSchemeKey keyFor(const GenColorSchemeArgs &args, const std::optional<qint64> &themePrimaryColor,
                      config::SchemeVariant variant, const SystemColors &system)
{
    ColorSchemeKey key;
    key.seed = seedColorFor(args, themePrimaryColor, system);
    key.brightness = args.brightness;
    key.variant = variant;
    return key;
}

} // namespace

const state::DerivedFamily<ColorScheme, GenColorSchemeArgs>
    genColorSchemeProvider("genColorSchemeProvider", [](Ref &ref, const GenColorSchemeArgs &args) {
        const auto [primaryColor, variant] = ref.watch(select(state::themeSettingProvider, [](const config::ThemeProps &t) {
            return std::pair { t.primaryColor, t.schemeVariant };
        }));
        return ref.watch(colorSchemeProvider(keyFor(args, primaryColor, variant, ref.watch(systemColorsProvider))));
    });

ColorSchemeKey colorSchemeKeyFor(state::ProviderContainer &container, const GenColorSchemeArgs &args)
{
    // Read, not watched: the caller gets the key as it is now and is not told of later changes.
    const config::ThemeProps theme = container.read(state::themeSettingProvider);
    return keyFor(args, theme.primaryColor, theme.schemeVariant, container.read(systemColorsProvider));
}

const state::DerivedFamily<ColorScheme, Brightness>
    appColorSchemeProvider("appColorSchemeProvider", [](Ref &ref, const Brightness &brightness) {
        GenColorSchemeArgs args;
        args.brightness = brightness;
        const ColorScheme scheme = ref.watch(genColorSchemeProvider(args));
        // Light schemes return before pureBlack is watched, so switching that setting does not
        // rebuild them.
        if (brightness != Brightness::dark)
            return scheme;
        const bool pureBlack
            = ref.watch(select(state::themeSettingProvider, [](const config::ThemeProps &t) { return t.pureBlack; }));
        return pureBlack ? applyPureBlack(scheme) : scheme;
    });

} // namespace tv::widgets

// These match the TV_RECORD_EXTERN lines at the end of the header; the two lists have to change
// together.
TV_RECORD_INSTANTIATE(tv::widgets::ColorScheme);
TV_RECORD_INSTANTIATE(tv::widgets::SystemColors);
TV_RECORD_INSTANTIATE(tv::widgets::ColorSchemeKey);
TV_RECORD_INSTANTIATE(tv::widgets::GenColorSchemeArgs);
