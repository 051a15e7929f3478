#pragma once

// The dashboard's view of the pages' seam (controller::AppServices): the
// operations it calls with the area's own defaults filled in. Nothing here
// is set; the seam is. GUI thread only.

#include "base/Clock.h"
#include "base/Enums.h"
#include "base/Json.h"
#include "controller/AccountServices.h"
#include "controller/AppServices.h"
#include "core/CampusMode.h"

#include <QCoroTask>

namespace tv::state {
class ProviderContainer;
}

namespace tv::pages {

// The provider container of the seam (a page of the dashboard needs one).
state::ProviderContainer &dashboardContainer();

// The subscription card's account services: the seam's, with the process's
// panel client and host discovery where it has none.
controller::AccountServices dashboardAccountServices();

// What the campus-mode steps run on: the seam's remote configuration,
// profile names and resolution (else the profile's stored text and DNS over
// HTTPS), the core restart.
core::CampusModeServices dashboardCampusServices();

} // namespace tv::pages
