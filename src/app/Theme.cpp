#include "app/Theme.h"

#include "state/Providers.h"

#include <QApplication>
#include <algorithm>

namespace tv::app {

widgets::KitPalette kitPaletteOf(const widgets::ColorScheme &s)
{
    using widgets::ColorRole;
    widgets::KitPalette p;
    p.dark = s.isDark();
#define TV_ROLE_(role) p.role = s.color(ColorRole::role);
    TV_ROLE_(primary)
    TV_ROLE_(onPrimary)
    TV_ROLE_(primaryContainer)
    TV_ROLE_(onPrimaryContainer)
    TV_ROLE_(secondary)
    TV_ROLE_(onSecondary)
    TV_ROLE_(secondaryContainer)
    TV_ROLE_(onSecondaryContainer)
    TV_ROLE_(tertiary)
    TV_ROLE_(onTertiary)
    TV_ROLE_(tertiaryContainer)
    TV_ROLE_(onTertiaryContainer)
    TV_ROLE_(error)
    TV_ROLE_(onError)
    TV_ROLE_(errorContainer)
    TV_ROLE_(onErrorContainer)
    TV_ROLE_(surface)
    TV_ROLE_(onSurface)
    TV_ROLE_(onSurfaceVariant)
    TV_ROLE_(surfaceContainerLowest)
    TV_ROLE_(surfaceContainerLow)
    TV_ROLE_(surfaceContainer)
    TV_ROLE_(surfaceContainerHigh)
    TV_ROLE_(surfaceContainerHighest)
    TV_ROLE_(outline)
    TV_ROLE_(outlineVariant)
    TV_ROLE_(inverseSurface)
    TV_ROLE_(onInverseSurface)
    TV_ROLE_(inversePrimary)
    TV_ROLE_(shadow)
#undef TV_ROLE_
    return p;
}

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
    return std::clamp(scale, 0.8, 1.4);
}

widgets::ColorScheme currentScheme(state::ProviderContainer &container)
{
    const config::ThemeProps theme = container.read(state::themeSettingProvider);
    const state::Brightness brightness = themeBrightness(theme.themeMode, container.read(state::systemBrightnessProvider));
    return container.read(widgets::appColorSchemeProvider(brightness));
}

void applyTheme(state::ProviderContainer &container)
{
    const widgets::ColorScheme scheme = currentScheme(container);
    const config::ThemeProps theme = container.read(state::themeSettingProvider);
    widgets::KitTheme &kit = widgets::KitTheme::instance();
    kit.setSchemeFactory([variant = theme.schemeVariant](const QColor &seed, bool dark) {
        return kitPaletteOf(
            widgets::generateColorScheme(seed.rgba(), dark ? state::Brightness::dark : state::Brightness::light, variant));
    });
    kit.setTextScale(effectiveTextScale(theme.textScale));
    QApplication::setPalette(widgets::toPalette(scheme));
    kit.setPalette(kitPaletteOf(scheme));
}

} // namespace tv::app
