/*
 * Keeps one process-wide set of services for the profiles pages and resolves lookups against it. A
 * pointer that is set wins; a null one falls through to the application's services, a shared
 * instance or a default. Nothing is cached between calls, so a replaced set counts from the next
 * lookup on, while references handed out earlier still name the old objects.
 */
#include "pages/profiles/ProfilesServices.h"

#include "pages/profiles/ProfilesSupport.h"

#include "config/Preferences.h"
#include "controller/AppServices.h"
#include "state/Provider.h"
#include "widgets/WidgetMessages.h"

namespace tv::pages::profiles {

ProfilesServices &profilesServices()
{
    static ProfilesServices services;
    return services;
}

void setProfilesServices(ProfilesServices services)
{
    // Replaces the whole set: a member left null in `services` returns to its fallback instead of
    // keeping its earlier value.
    profilesServices() = std::move(services);
}

state::ProviderContainer &profilesContainer()
{
    if (state::ProviderContainer *c = profilesServices().container)
        return *c;
    if (state::ProviderContainer *c = controller::appServices().container)
        return *c;
    // A page shown before the start-up bound the area (a gallery, a test
    // without services) keeps its state in a container of its own.
    static state::ProviderContainer fallback;
    return fallback;
}

state::UserMessages &profilesMessages(QWidget *page, std::unique_ptr<state::UserMessages> &own)
{
    if (state::UserMessages *m = profilesServices().messages)
        return *m;
    // Built on first use and owned by the caller, so it stays bound to the page of that first
    // call.
    if (!own)
        own = std::make_unique<widgets::WidgetUserMessages>(page);
    return *own;
}

config::Preferences &profilesPreferences()
{
    if (config::Preferences *p = profilesServices().preferences)
        return *p;
    return config::Preferences::instance();
}

Clock &profilesClock()
{
    if (Clock *c = profilesServices().clock)
        return *c;
    return defaultClock();
}

} // namespace tv::pages::profiles
