#pragma once

// The DNS section of the core configuration patch and its fallback filter,
// under the core's own keys.

#include "base/Enums.h"
#include "base/Record.h"

namespace tv::config {

// Decides when the answer of the fallback name servers is taken.
struct FallbackFilter : Record<FallbackFilter>
{
    bool geoip = true;
    QString geoipCode = QStringLiteral("CN");
    QStringList geosite = { QStringLiteral("gfw") };
    QStringList ipcidr = { QStringLiteral("240.0.0.0/4") };
    QStringList domain = defaultDomain();

    static const QStringList &defaultDomain();

    static constexpr const char *typeName = "FallbackFilter";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&FallbackFilter::geoip, "geoip"),     field(&FallbackFilter::geoipCode, "geoipCode", "geoip-code"),
            field(&FallbackFilter::geosite, "geosite"), field(&FallbackFilter::ipcidr, "ipcidr"),
            field(&FallbackFilter::domain, "domain"),
        };
    }
};

// A present list is taken as it is, an empty one included; only an absent or
// null key gives the default list. The name-server policy keeps its order: the
// configuration generation writes it out in that order.
struct Dns : Record<Dns>
{
    bool enable = true;
    QString listen = QStringLiteral("0.0.0.0:1053");
    bool preferH3 = false;
    bool useHosts = true;
    bool useSystemHosts = true;
    bool respectRules = false;
    bool ipv6 = true;
    QStringList defaultNameserver = { QStringLiteral("223.5.5.5") };
    DnsMode enhancedMode = DnsMode::fakeIp;
    QString fakeIpRange = QStringLiteral("198.18.0.1/16");
    QStringList fakeIpFilter = defaultFakeIpFilter();
    OrderedMap<QString, QString> nameserverPolicy = defaultNameserverPolicy();
    QStringList nameserver = defaultResolvers();
    QStringList fallback = defaultFallback();
    QStringList proxyServerNameserver = defaultProxyServerNameserver();
    FallbackFilter fallbackFilter;

    static const QStringList &defaultFakeIpFilter();
    static const OrderedMap<QString, QString> &defaultNameserverPolicy();
    // The two public DNS-over-HTTPS resolvers of `nameserver`; the first also
    // serves the proxy servers' names and the "geosite:cn" policy entry.
    static const QStringList &defaultResolvers();
    static const QStringList &defaultFallback();
    static const QStringList &defaultProxyServerNameserver();

    static constexpr const char *typeName = "Dns";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&Dns::enable, "enable"),
            field(&Dns::listen, "listen"),
            field(&Dns::preferH3, "preferH3", "prefer-h3"),
            field(&Dns::useHosts, "useHosts", "use-hosts"),
            field(&Dns::useSystemHosts, "useSystemHosts", "use-system-hosts"),
            field(&Dns::respectRules, "respectRules", "respect-rules"),
            field(&Dns::ipv6, "ipv6"),
            field(&Dns::defaultNameserver, "defaultNameserver", "default-nameserver"),
            field(&Dns::enhancedMode, "enhancedMode", "enhanced-mode"),
            field(&Dns::fakeIpRange, "fakeIpRange", "fake-ip-range"),
            field(&Dns::fakeIpFilter, "fakeIpFilter", "fake-ip-filter"),
            field(&Dns::nameserverPolicy, "nameserverPolicy", "nameserver-policy"),
            field(&Dns::nameserver, "nameserver"),
            field(&Dns::fallback, "fallback"),
            field(&Dns::proxyServerNameserver, "proxyServerNameserver", "proxy-server-nameserver"),
            field(&Dns::fallbackFilter, "fallbackFilter", "fallback-filter"),
        };
    }
};

} // namespace tv::config

TV_RECORD_EXTERN(tv::config::FallbackFilter);
TV_RECORD_EXTERN(tv::config::Dns);
