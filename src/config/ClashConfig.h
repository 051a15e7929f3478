#pragma once

// The user's patch over the core configuration of a profile, and the part of it
// that the running core takes in place.
//
// Reading is tolerant in three places only: "tun", "dns" and "geox-url" must be
// objects when present, but anything wrong inside them gives that section's
// default; "find-process-mode" reads any unknown value as always. Everything
// else of the wrong JSON type, or an enumeration text outside its table, fails
// the whole patch. Keys the record does not know are dropped.
//
// Nested copy: `auto next = patch; next.dns.fallbackFilter.geoip = false;` keeps
// every other field (and shares every unchanged collection).

#include "base/Enums.h"
#include "base/Record.h"
#include "config/Dns.h"
#include "config/Tun.h"

namespace tv::config {

struct ClashConfig : Record<ClashConfig>
{
    int mixedPort = 7892;
    int socksPort = 0;
    int port = 0;
    int redirPort = 0;
    int tproxyPort = 0;
    Mode mode = Mode::rule;
    bool allowLan = false;
    LogLevel logLevel = LogLevel::error;
    bool ipv6 = true;
    FindProcessMode findProcessMode = FindProcessMode::always;
    int keepAliveInterval = 30;
    bool unifiedDelay = true;
    bool tcpConcurrent = true;
    Tun tun;
    Dns dns;
    GeoXUrl geoXUrl;
    GeodataLoader geodataLoader = GeodataLoader::memconservative;
    // Passed through unchanged: nothing replaces them and the configuration
    // generation does not take them.
    QList<ProxyGroup> proxyGroups;
    QStringList rule; // under "rule", not "rules"
    // None: the configuration generation writes its own default user agent.
    std::optional<QString> globalUa;
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    OrderedMap<QString, QString> hosts;

    static constexpr const char *typeName = "ClashConfig";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&ClashConfig::mixedPort, "mixedPort", "mixed-port"),
            field(&ClashConfig::socksPort, "socksPort", "socks-port"),
            field(&ClashConfig::port, "port"),
            field(&ClashConfig::redirPort, "redirPort", "redir-port"),
            field(&ClashConfig::tproxyPort, "tproxyPort", "tproxy-port"),
            field(&ClashConfig::mode, "mode"),
            field(&ClashConfig::allowLan, "allowLan", "allow-lan"),
            field(&ClashConfig::logLevel, "logLevel", "log-level"),
            field(&ClashConfig::ipv6, "ipv6"),
            field(&ClashConfig::findProcessMode, "findProcessMode", "find-process-mode", DefaultOnAny),
            field(&ClashConfig::keepAliveInterval, "keepAliveInterval", "keep-alive-interval"),
            field(&ClashConfig::unifiedDelay, "unifiedDelay", "unified-delay"),
            field(&ClashConfig::tcpConcurrent, "tcpConcurrent", "tcp-concurrent"),
            field(&ClashConfig::tun, "tun", DefaultOnError),
            field(&ClashConfig::dns, "dns", DefaultOnError),
            field(&ClashConfig::geoXUrl, "geoXUrl", "geox-url", DefaultOnError),
            field(&ClashConfig::geodataLoader, "geodataLoader", "geodata-loader"),
            field(&ClashConfig::proxyGroups, "proxyGroups", "proxy-groups"),
            field(&ClashConfig::rule, "rule"),
            field(&ClashConfig::globalUa, "globalUa", "global-ua"),
            field(&ClashConfig::externalController, "externalController", "external-controller"),
            field(&ClashConfig::hosts, "hosts"),
        };
    }
};

// The data of the core action updateConfig: what the running core takes in
// place after every change of the patch. Sent as JSON, never read back.
struct UpdateParams : Record<UpdateParams>
{
    Tun tun;
    int mixedPort = 7892;
    bool allowLan = false;
    FindProcessMode findProcessMode = FindProcessMode::always;
    Mode mode = Mode::rule;
    LogLevel logLevel = LogLevel::error;
    bool ipv6 = true;
    bool tcpConcurrent = true;
    ExternalControllerStatus externalController = ExternalControllerStatus::close;
    bool unifiedDelay = true;

    UpdateParams() = default;
    // The parameters of `patch`, its TUN section as the core receives it (Tun::getRealTun).
    UpdateParams(const ClashConfig &patch, RouteMode routeMode);

    static constexpr const char *typeName = "UpdateParams";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&UpdateParams::tun, "tun"),
            field(&UpdateParams::mixedPort, "mixedPort", "mixed-port"),
            field(&UpdateParams::allowLan, "allowLan", "allow-lan"),
            field(&UpdateParams::findProcessMode, "findProcessMode", "find-process-mode"),
            field(&UpdateParams::mode, "mode"),
            field(&UpdateParams::logLevel, "logLevel", "log-level"),
            field(&UpdateParams::ipv6, "ipv6"),
            field(&UpdateParams::tcpConcurrent, "tcpConcurrent", "tcp-concurrent"),
            field(&UpdateParams::externalController, "externalController", "external-controller"),
            field(&UpdateParams::unifiedDelay, "unifiedDelay", "unified-delay"),
        };
    }
};

} // namespace tv::config

TV_RECORD_EXTERN(tv::config::ClashConfig);
TV_RECORD_EXTERN(tv::config::UpdateParams);
