#pragma once

// The area's resolved services: the installed ones, else the process's.

#include "base/Clock.h"

#include <memory>

class QWidget;

namespace tv::state {
class ProviderContainer;
class UserMessages;
} // namespace tv::state
namespace tv::config {
class Preferences;
}

namespace tv::pages::profiles {

state::ProviderContainer &profilesContainer();
// The installed messages, else the kit's over `page` (kept in `own`).
state::UserMessages &profilesMessages(QWidget *page, std::unique_ptr<state::UserMessages> &own);
config::Preferences &profilesPreferences();
Clock &profilesClock();

} // namespace tv::pages::profiles
