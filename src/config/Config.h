#pragma once

// The stored settings document: every setting of the user as one record, kept
// as JSON under the preferences key "config" (data version 1).
//
// Reading: Config::fromStoredMap(document) for what the store gave (none, or a
// value that is not an object, gives the default document); a decoding error
// (tv::DecodeError, with the key path) is raised for the caller to handle.
// Missing and null keys take their defaults, unknown keys are dropped, a
// damaged "themeProps" object gives the default theme, and inside
// "patchClashConfig" the "tun", "dns" and "geox-url" sections fall back the same
// way; anything else of the wrong type fails the document.
//
// Writing and the WebDAV password: toJson() is the full document, password
// included, and must not be stored as it is. The store writes toStoredJson()
// (the same document without "davProps"."password") and keeps the password in
// the secret store; after reading "config" back it puts the password in again
// with withDavPassword() before decoding. DAVProps requires its password, so a
// stored document that skipped that step fails to decode.

#include "base/Record.h"
#include "config/AppSettings.h"
#include "config/ClashConfig.h"
#include "config/NetworkSettings.h"

namespace tv::config {

// A fresh copy of a decoded JSON value as a string-keyed map: an object gives
// an object copied at every depth, any other value an empty object.
Json deepCopyJsonMap(const Json &value);

struct Config : Record<Config>
{
    // The data version of the stored document ("version" beside "config").
    static constexpr int dataVersion = 1;

    std::optional<qint64> currentProfileId;
    // The patch's DNS section replaces the profile's own when the core
    // configuration is generated.
    bool overrideDns = false;
    AppSettingProps appSettingProps;
    std::optional<DAVProps> davProps;
    NetworkProps networkProps;
    VpnProps vpnProps;
    ThemeProps themeProps;
    ProxiesStyleProps proxiesStyleProps;
    WindowProps windowProps;
    ClashConfig patchClashConfig;

    // None or a non-object document gives the default document; otherwise the
    // normalised copy (deepCopyJsonMap) is decoded by fromJson. Throws DecodeError.
    static Config fromStoredMap(const std::optional<Json> &stored);

    // The document without the WebDAV password, as it goes under "config".
    Json toStoredJson() const;

    // `stored` with `password` put back under "davProps"."password" when
    // "davProps" is an object that holds no password (or a null one). A
    // password already in the document (written by an older installation) is
    // kept; a document without a WebDAV target is returned unchanged.
    static Json withDavPassword(Json stored, const QString &password);

    static constexpr const char *typeName = "Config";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&Config::currentProfileId, "currentProfileId"),
            field(&Config::overrideDns, "overrideDns"),
            field(&Config::appSettingProps, "appSettingProps"),
            field(&Config::davProps, "davProps"),
            field(&Config::networkProps, "networkProps"),
            field(&Config::vpnProps, "vpnProps"),
            // A damaged theme is not worth losing the other settings for.
            field(&Config::themeProps, "themeProps", DefaultOnError),
            field(&Config::proxiesStyleProps, "proxiesStyleProps"),
            field(&Config::windowProps, "windowProps"),
            field(&Config::patchClashConfig, "patchClashConfig"),
        };
    }
};

} // namespace tv::config

TV_RECORD_EXTERN(tv::config::Config);
