#pragma once

// The remembered account that a successful manual login writes: the login
// page's "Remember me" and "Auto login" choices with the e-mail and password
// as typed (the password into the secret store, through the preferences).

#include <QCoroTask>
#include <QString>

namespace tv::config {
class Preferences;
}

namespace tv::panel {

// "hasLoggedInBefore" true, then by the choices:
//   auto login:   e-mail and password kept, "autoLogin" true, "rememberAccount" false;
//   remember me:  e-mail and password kept, "autoLogin" false, "rememberAccount" true;
//   neither:      e-mail "", password removed, both false.
// Each write waits for the one before; a failed write ends the series.
// The page never passes both choices; auto login wins if it does.
QCoro::Task<> saveLoginChoices(config::Preferences &preferences, QString email, QString password, bool autoLogin,
                               bool rememberAccount);

} // namespace tv::panel
