/*
 * Stores the outcome of a login as up to five preference writes, each awaited and started only
 * when the one before reported success. A failure leaves the earlier writes in place and the later
 * keys untouched.
 */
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
        // Named locals, not temporaries inside the co_await expressions.
        const QString storedEmail = keep ? email : QString();
        const QString storedPassword = keep ? password : QString();
        if (!co_await preferences.setString(keys::email(), storedEmail))
            co_return;
        if (!co_await preferences.setString(keys::password(), storedPassword))
            co_return;
        if (!co_await preferences.setBool(keys::autoLogin(), autoLogin))
            co_return;
        // The result is not tested because no write follows. Both flags passed as true store false
        // here.
        co_await preferences.setBool(keys::rememberAccount(), !autoLogin && rememberAccount);
    } catch (...) {
        // not reported: the login itself has succeeded
    }
}

} // namespace tv::panel
