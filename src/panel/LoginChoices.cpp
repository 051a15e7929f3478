#include "panel/LoginChoices.h"

#include "config/Preferences.h"

namespace tv::panel {

QCoro::Task<> saveLoginChoices(config::Preferences &preferences, QString email, QString password, bool autoLogin,
                               bool rememberAccount)
{
    namespace keys = config::prefs;
    try {
        if (!co_await preferences.setBool(keys::hasLoggedInBefore(), true))
            co_return;
        const bool keep = autoLogin || rememberAccount;
        if (!co_await preferences.setString(keys::email(), keep ? email : QString()))
            co_return;
        if (!co_await preferences.setString(keys::password(), keep ? password : QString()))
            co_return;
        if (!co_await preferences.setBool(keys::autoLogin(), autoLogin))
            co_return;
        co_await preferences.setBool(keys::rememberAccount(), !autoLogin && rememberAccount);
    } catch (...) {
        // not reported: the login itself has succeeded
    }
}

} // namespace tv::panel
