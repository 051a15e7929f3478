#pragma once

// The message texts of the panel client, in the current language. Each getter
// is named after its message key; the English text is the fallback.

#include <QString>

namespace tv::panel::texts {

// Looks the key up in the current language's table, else gives `english`.
QString message(const char *key, const char *english);

#define TV_PANEL_TEXT(key, english)                                                                          \
    inline QString key()                                                                                     \
    {                                                                                                        \
        return message(#key, english);                                                                       \
    }

// HTTP frame
TV_PANEL_TEXT(responseDataTooLarge, "Response data too large, may cause memory overflow")
TV_PANEL_TEXT(networkRequestFailed, "Network request failed")
TV_PANEL_TEXT(configDataTooLarge, "Config data too large, may cause memory overflow")

// login
TV_PANEL_TEXT(pleaseInputEmail, "Please input email address")
TV_PANEL_TEXT(pleaseInputPassword, "Please input password")
TV_PANEL_TEXT(passwordTooShort, "Password length cannot be less than 6 characters")
TV_PANEL_TEXT(loginFailedEmptyData, "Login failed, server returned empty data")
TV_PANEL_TEXT(loginFailedFormatError, "Login failed, server returned format error")
TV_PANEL_TEXT(loginFailedRetry, "Login failed, please retry")
TV_PANEL_TEXT(loginFailed, "Login failed")

// register, e-mail code, reset and change password
TV_PANEL_TEXT(fetchEmailWhitelistConfigFailed, "Failed to fetch email whitelist config: response data is empty")
TV_PANEL_TEXT(registerFailed, "Registration failed")
TV_PANEL_TEXT(sendEmailCodeFailed, "Failed to send email code")
TV_PANEL_TEXT(resetPasswordFailed, "Failed to reset password")
TV_PANEL_TEXT(notLoggedInCannotChangePassword, "Not logged in, unable to change password")
TV_PANEL_TEXT(changePasswordFailed, "Failed to change password")

// traffic log
TV_PANEL_TEXT(notLoggedInCannotGetTrafficLog, "Not logged in, unable to get traffic log")
TV_PANEL_TEXT(getTrafficLogFailed, "Failed to get traffic log")

// account data
TV_PANEL_TEXT(unknownPlanName, "Unknown plan")
TV_PANEL_TEXT(notLoggedInCannotGetUserInfo, "Not logged in, unable to get user info")
TV_PANEL_TEXT(getUserInfoFailedServerError, "Failed to get user info, server returned abnormal data")
TV_PANEL_TEXT(getUserInfoFailed, "Failed to get user info")
TV_PANEL_TEXT(notLoggedInCannotGetSubscribe, "Not logged in, unable to get subscription info")
TV_PANEL_TEXT(getSubscribeInfoFailedServerError, "Failed to get subscription info, server returned abnormal data")
TV_PANEL_TEXT(getSubscribeInfoFailed, "Failed to get subscription info")
TV_PANEL_TEXT(planExpired, "Your subscription package has expired, please renew after use")
TV_PANEL_TEXT(noPlan, "You currently do not have a valid subscription package, please purchase after use")

#undef TV_PANEL_TEXT

// "Request failed, retried 3 times": the count of retries is always 3.
QString requestFailedRetries();

} // namespace tv::panel::texts
