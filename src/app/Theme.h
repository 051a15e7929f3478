#pragma once

// The application's look from the theme settings: the light or dark scheme of
// the colour-scheme engine (pure black on request), handed to the kit and to
// Qt's own widgets, and the text scale.

#include "config/AppSettings.h"
#include "state/StateRecords.h"
#include "widgets/ColorScheme.h"
#include "widgets/KitTheme.h"

namespace tv::state {
class ProviderContainer;
}

namespace tv::app {

// Light or dark: the theme mode, or the platform's brightness for "system".
state::Brightness themeBrightness(config::ThemeMode mode, state::Brightness system);

// The text scale the views use: the setting's scale when enabled, else the
// system's factor; always within 0.8 .. 1.4.
double effectiveTextScale(const config::TextScale &setting, double systemFactor = 1.0);

// The scheme the application shows now (appColorSchemeProvider of the theme's
// brightness).
widgets::ColorScheme currentScheme(state::ProviderContainer &container);

// Has the scheme currentScheme will give computed ahead on a worker thread
// (see prefetchColorScheme).
void prefetchCurrentScheme(state::ProviderContainer &container);

// Applies the current scheme and text scale to the kit and the application palette.
void applyTheme(state::ProviderContainer &container);

} // namespace tv::app
