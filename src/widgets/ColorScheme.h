#pragma once

// The application's colour schemes: Material 3 schemes generated from a seed
// colour with one of the nine scheme variants, for light or dark; the
// pure-black form of a dark scheme; the Qt palette of a scheme; and the
// providers through which the views get the scheme of the theme settings.
//
// The engine (ColorSchemeHct/Palette/Dynamic) is pure computation; the
// providers run on the GUI thread like every provider.

#include "base/Record.h"
#include "config/AppSettings.h"
#include "state/Provider.h"
#include "state/StateRecords.h"
#include "widgets/ColorSchemeRoles.h"

#include <QColor>
#include <QPalette>
#include <QRgb>

namespace tv::widgets {

// One colour per role, as 32-bit ARGB.
struct ColorScheme : Record<ColorScheme>
{
    state::Brightness brightness = state::Brightness::light;
#define TV_COLOR_SCHEME_FIELD_(name) QRgb name = 0xFF000000;
    TV_COLOR_SCHEME_ROLES(TV_COLOR_SCHEME_FIELD_)
#undef TV_COLOR_SCHEME_FIELD_

    QRgb argb(ColorRole role) const;
    void setArgb(ColorRole role, QRgb argb);
    QColor color(ColorRole role) const
    {
        return QColor::fromRgba(argb(role));
    }
    bool isDark() const
    {
        return brightness == state::Brightness::dark;
    }

    static constexpr const char *typeName = "ColorScheme";
    static constexpr auto fields()
    {
#define TV_COLOR_SCHEME_FIELD_DESC_(name) field(&ColorScheme::name, #name),
        return std::tuple { field(&ColorScheme::brightness, "brightness"), TV_COLOR_SCHEME_ROLES(TV_COLOR_SCHEME_FIELD_DESC_) };
#undef TV_COLOR_SCHEME_FIELD_DESC_
    }
};

// The scheme that `variant` derives from `seed` (its alpha is ignored). The
// application uses the standard contrast level 0; -1..1 is accepted.
ColorScheme generateColorScheme(QRgb seed, state::Brightness brightness, config::SchemeVariant variant,
                                double contrastLevel = 0.0);

// The colour with its HSL lightness lowered by percent / 100 (clamped to
// 0..1), opacity kept; below 1 percent unchanged, above 100 opaque black.
QColor darkenColor(const QColor &color, double percent = 10);

// A dark scheme with black surfaces: surface becomes opaque black and the
// surface container is darkened by 5 percent. A light scheme is returned as it is.
ColorScheme applyPureBlack(const ColorScheme &scheme);

// The Qt palette of a scheme, for Qt's own widgets and styles: windows on
// surface, fields on the lowest container, selection in primary, tool tips
// inverse; disabled text is the on-surface colour at 38 % opacity.
QPalette toPalette(const ColorScheme &scheme);

// ---- providers ------------------------------------------------------------------------

// What the platform told about its colours at start-up: its core palette (five
// tonal palettes of thirteen tones 0, 10, ..., 90, 95, 99, 100 each, the first
// being the accent; none when the platform has none) and its accent colour.
// The start-up sequence stores what it read here.
struct SystemColors : Record<SystemColors>
{
    std::optional<QList<qint64>> corePalette;
    qint64 accentColor = config::ThemeProps::defaultPrimaryColor;

    // The primary colour of the core palette for a brightness (tone 40 of the
    // accent palette for light, 80 for dark); none without a usable palette.
    std::optional<qint64> primaryColor(state::Brightness brightness) const;

    static constexpr const char *typeName = "SystemColors";
    static constexpr auto fields()
    {
        return std::tuple { field(&SystemColors::corePalette, "corePalette"), field(&SystemColors::accentColor, "accentColor") };
    }
};

// Kept. Build: no palette, accent 0xFF1976D2.
extern const state::StateProvider<SystemColors> systemColorsProvider;

// One generated scheme.
struct ColorSchemeKey : Record<ColorSchemeKey>
{
    qint64 seed = config::ThemeProps::defaultPrimaryColor;
    state::Brightness brightness = state::Brightness::light;
    config::SchemeVariant variant = config::SchemeVariant::content;
    bool pureBlack = false; // applied to dark schemes only

    static constexpr const char *typeName = "";
    static constexpr auto fields()
    {
        return std::tuple { field(&ColorSchemeKey::seed, "seed"), field(&ColorSchemeKey::brightness, "brightness"),
                            field(&ColorSchemeKey::variant, "variant"), field(&ColorSchemeKey::pureBlack, "pureBlack") };
    }
};

// The scheme of a key; equal keys share one computation while observed.
extern const state::DerivedFamily<ColorScheme, ColorSchemeKey> colorSchemeProvider;

struct GenColorSchemeArgs : Record<GenColorSchemeArgs>
{
    state::Brightness brightness = state::Brightness::light;
    std::optional<qint64> color; // the seed; none: from the settings or the system
    bool ignoreConfig = false; // do not take the seed from the theme settings

    static constexpr const char *typeName = "";
    static constexpr auto fields()
    {
        return std::tuple { field(&GenColorSchemeArgs::brightness, "brightness"), field(&GenColorSchemeArgs::color, "color"),
                            field(&GenColorSchemeArgs::ignoreConfig, "ignoreConfig") };
    }
};

// The seed: the given colour; else, unless ignoreConfig, the theme's primary
// colour; else the system palette's primary for the brightness; else the
// system accent colour.
qint64 seedColorFor(const GenColorSchemeArgs &args, const std::optional<qint64> &themePrimaryColor, const SystemColors &system);

// The scheme of the seed above with the theme's scheme variant. Watches only
// the theme's primary colour and variant, and the system colours.
extern const state::DerivedFamily<ColorScheme, GenColorSchemeArgs> genColorSchemeProvider;

// The scheme of `key` computed ahead on a worker thread: the start hands over
// the key of the scheme its first frame shows while it does other work, and
// colorSchemeProvider takes the result for exactly that key (waiting for the
// worker if it has not finished) instead of computing it. One key at a time;
// GUI thread.
void prefetchColorScheme(const ColorSchemeKey &key);

// A scheme computed ahead and not yet taken (tests).
bool hasColorSchemeAhead();

// The key of the scheme genColorSchemeProvider(args) shows, read from the
// container as that provider reads it (for prefetchColorScheme).
ColorSchemeKey colorSchemeKeyFor(state::ProviderContainer &container, const GenColorSchemeArgs &args);

// The scheme the application's theme shows for a brightness:
// genColorSchemeProvider of that brightness, made pure black when it is dark
// and the theme asks for it.
extern const state::DerivedFamily<ColorScheme, state::Brightness> appColorSchemeProvider;

} // namespace tv::widgets

TV_RECORD_EXTERN(tv::widgets::ColorScheme);
TV_RECORD_EXTERN(tv::widgets::SystemColors);
TV_RECORD_EXTERN(tv::widgets::ColorSchemeKey);
TV_RECORD_EXTERN(tv::widgets::GenColorSchemeArgs);
