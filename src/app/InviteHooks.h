#pragma once

// The gift-card panel and the invite page where the "My" page expects them:
// the panel in the account hooks, and the invite route opened as the invite
// page in a side sheet of 450 (a page on narrow windows).

namespace tv::app {

// Installs both into the account hooks; other routes keep the hook they had.
// Called by installAreaServices after the account area is installed.
void installInviteHooks();

} // namespace tv::app
