/*
 * Turns the theme settings and the system's brightness into a colour scheme, a font and a text
 * scale, and hands them to the kit and to Qt. Every path settles light or dark through the same
 * helper, so the prefetched scheme and the applied one agree on it. applyTheme() can be called
 * again after any settings change: it keeps the scheme factory and the font when they are
 * unchanged.
 */
#include "app/Theme.h"

#include "state/Providers.h"

#include <QApplication>
#include <algorithm>
#include <cmath>

namespace tv::app {

state::Brightness themeBrightness(config::ThemeMode mode, state::Brightness system)
{
    switch (mode) {
    case config::ThemeMode::light:
        return state::Brightness::light;
    case config::ThemeMode::dark:
        return state::Brightness::dark;
    case config::ThemeMode::system:
        break;
    }
    return system;
}

double effectiveTextScale(const config::TextScale &setting, double systemFactor)
{
    const double scale = setting.enable ? setting.scale : systemFactor;
    // The limits hold for the system's factor as well as for the setting: 2.0 becomes 1.4, 0.5
    // becomes 0.8.
    return std::clamp(scale, 0.8, 1.4);
}

namespace {

state::Brightness currentBrightness(state::ProviderContainer &container)
{
    const config::ThemeProps theme = container.read(state::themeSettingProvider);
    return themeBrightness(theme.themeMode, container.read(state::systemBrightnessProvider));
}

} // namespace

widgets::ColorScheme currentScheme(state::ProviderContainer &container)
{
    return container.read(widgets::appColorSchemeProvider(currentBrightness(container)));
}

void prefetchCurrentScheme(state::ProviderContainer &container)
{
    widgets::GenColorSchemeArgs args;
    args.brightness = currentBrightness(container);
    widgets::prefetchColorScheme(widgets::colorSchemeKeyFor(container, args));
}

void applyTheme(state::ProviderContainer &container)
{
    const widgets::ColorScheme scheme = currentScheme(container);
    const config::ThemeProps theme = container.read(state::themeSettingProvider);
    widgets::KitTheme &kit = widgets::KitTheme::instance();
    // A new factory only for a new variant: it drops the kit's cached schemes.
    static std::optional<config::SchemeVariant> factoryVariant;
    // The empty optional differs from any variant, so the first call installs a factory.
    if (factoryVariant != theme.schemeVariant) {
        factoryVariant = theme.schemeVariant;
        kit.setSchemeFactory([variant = theme.schemeVariant](const QColor &seed, bool dark) {
            return widgets::KitPalette::fromScheme(
                widgets::generateColorScheme(seed.rgba(), dark ? state::Brightness::dark : state::Brightness::light, variant),
                dark);
        });
    }
    const double textScale = effectiveTextScale(theme.textScale);
    // Texts in the toolkit's own font (check boxes, plain labels, menus)
    // follow the scale as the kit's styles do: the application font is the
    // one found at the first call, scaled.
    static const QFont baseFont = QApplication::font();
    QFont scaled = baseFont;
    // A font has its size either in pixels or in points; pixelSize() is -1 for the latter. A base
    // of 10 points at scale 1.2 gives 12, and a second call still starts from 10.
    if (baseFont.pixelSize() > 0)
        scaled.setPixelSize(std::max(1, int(std::lround(baseFont.pixelSize() * textScale))));
    else
        scaled.setPointSizeF(baseFont.pointSizeF() * textScale);
    // Setting the application font makes widgets lay out again, so an equal font is not set.
    if (scaled != QApplication::font())
        QApplication::setFont(scaled);
    kit.setTextScale(textScale);
    QApplication::setPalette(widgets::toPalette(scheme));
    kit.setPalette(widgets::KitPalette::fromScheme(scheme, scheme.isDark()));
}

} // namespace tv::app
