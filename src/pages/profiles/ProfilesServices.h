#pragma once

// What the profiles area's pages call outside themselves, in one place: the
// provider container, the database's accessors, the profile list, the core
// restart, the profile configuration read back through the core, the address
// import, and the preference and secret stores of the landing proxies. The
// start-up fills it (installProfilesArea); tests put fakes in. GUI thread only.

#include "base/Clock.h"
#include "base/Json.h"

#include <QByteArray>
#include <QCoroTask>
#include <QString>
#include <QUrl>
#include <functional>

namespace tv::state {
class ProviderContainer;
class UserMessages;
} // namespace tv::state
namespace tv::config {
class Preferences;
class SecretStore;
} // namespace tv::config
namespace tv::profiles {
class RulesDao;
class ScriptsDao;
class ProfilesNotifier;
} // namespace tv::profiles

namespace tv::pages::profiles {

struct ProfilesServices
{
    state::ProviderContainer *container = nullptr;
    tv::profiles::RulesDao *rules = nullptr;
    tv::profiles::ScriptsDao *scripts = nullptr;
    tv::profiles::ProfilesNotifier *profiles = nullptr;
    config::Preferences *preferences = nullptr; // none: Preferences::instance()
    config::SecretStore *secrets = nullptr; // none: landing passwords stay in memory only
    // The application controller's restart of the core (the current profile is
    // applied again): the empty text, or why the core refused the configuration.
    std::function<QCoro::Task<QString>()> restartCore;
    // The stored configuration of a profile, read back through the core.
    std::function<QCoro::Task<Json>(qint64 profileId)> getProfileConfig;
    // The body of an address for the code editor's import (through the
    // application's HTTP service); throws on failure.
    std::function<QCoro::Task<QByteArray>(QUrl url)> fetchBytes;
    // Confirm dialogs and snack bars; none: the kit's, over the page's window.
    state::UserMessages *messages = nullptr;
    Clock *clock = nullptr; // none: defaultClock()
};

ProfilesServices &profilesServices();
void setProfilesServices(ProfilesServices services);

} // namespace tv::pages::profiles
