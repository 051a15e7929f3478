#pragma once

// Network, VPN, access-control and WebDAV settings: records of the stored
// settings document, JSON keys equal to the field names.

#include "base/Enums.h"
#include "base/Record.h"

namespace tv::config {

// The operating system's proxy and DNS settings that the application manages.
struct NetworkProps : Record<NetworkProps>
{
    bool systemProxy = true;
    // Hosts and address patterns that bypass the system proxy. Only an absent
    // key gives the default list; a stored empty list stays empty.
    QStringList bypassDomain = defaultBypassDomain();
    RouteMode routeMode = RouteMode::config;
    bool autoSetSystemDns = true;
    bool appendSystemDns = false;

    static const QStringList &defaultBypassDomain();

    static constexpr const char *typeName = "NetworkProps";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&NetworkProps::systemProxy, "systemProxy"),
            field(&NetworkProps::bypassDomain, "bypassDomain"),
            field(&NetworkProps::routeMode, "routeMode"),
            field(&NetworkProps::autoSetSystemDns, "autoSetSystemDns"),
            field(&NetworkProps::appendSystemDns, "appendSystemDns"),
        };
    }
};

// Per-application access control of the VPN.
struct AccessControlProps : Record<AccessControlProps>
{
    bool enable = false;
    AccessControlMode mode = AccessControlMode::rejectSelected;
    QStringList acceptList;
    QStringList rejectList;
    AccessSortType sort = AccessSortType::none;
    bool isFilterSystemApp = true;
    bool isFilterNonInternetApp = true;

    static constexpr const char *typeName = "AccessControlProps";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&AccessControlProps::enable, "enable"),
            field(&AccessControlProps::mode, "mode"),
            field(&AccessControlProps::acceptList, "acceptList"),
            field(&AccessControlProps::rejectList, "rejectList"),
            field(&AccessControlProps::sort, "sort"),
            field(&AccessControlProps::isFilterSystemApp, "isFilterSystemApp"),
            field(&AccessControlProps::isFilterNonInternetApp, "isFilterNonInternetApp"),
        };
    }
};

struct VpnProps : Record<VpnProps>
{
    bool enable = true;
    bool systemProxy = true;
    bool ipv6 = true;
    bool allowBypass = true;
    bool dnsHijacking = false;
    AccessControlProps accessControlProps;

    static constexpr const char *typeName = "VpnProps";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&VpnProps::enable, "enable"),
            field(&VpnProps::systemProxy, "systemProxy"),
            field(&VpnProps::ipv6, "ipv6"),
            field(&VpnProps::allowBypass, "allowBypass"),
            field(&VpnProps::dnsHijacking, "dnsHijacking"),
            field(&VpnProps::accessControlProps, "accessControlProps"),
        };
    }
};

// A WebDAV backup target. The password belongs in the secret store, never in
// the stored settings text: see Config::toStoredJson and Config::withDavPassword.
// Its text form shows "****".
struct DAVProps : Record<DAVProps>
{
    QString uri;
    QString user;
    QString password;
    QString fileName = QStringLiteral("backup.zip");

    static constexpr const char *typeName = "DAVProps";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&DAVProps::uri, "uri", Required),
            field(&DAVProps::user, "user", Required),
            field(&DAVProps::password, "password", Required | Secret),
            field(&DAVProps::fileName, "fileName"),
        };
    }
};

} // namespace tv::config

TV_RECORD_EXTERN(tv::config::NetworkProps);
TV_RECORD_EXTERN(tv::config::AccessControlProps);
TV_RECORD_EXTERN(tv::config::VpnProps);
TV_RECORD_EXTERN(tv::config::DAVProps);
