#pragma once

// Three sections of the core configuration patch: the TUN device, the download
// addresses of the geo data files and one configured proxy group. JSON keys are
// the core's own, so these records are written into the core's configuration
// as they stand.

#include "base/Enums.h"
#include "base/Record.h"

namespace tv::config {

struct Tun : Record<Tun>
{
    bool enable = false;
    QString device = QStringLiteral("Quellon");
    bool autoRoute = false;
    TunStack stack = TunStack::mixed;
    QStringList dnsHijack = defaultDnsHijack();
    QStringList routeAddress;

    // The section the running core receives: auto-route always on and no route
    // addresses of its own, whatever the stored section says. The route mode of
    // the network settings does not change the result.
    Tun getRealTun(RouteMode routeMode) const;

    static const QStringList &defaultDnsHijack();

    static constexpr const char *typeName = "Tun";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&Tun::enable, "enable"),
            field(&Tun::device, "device"),
            field(&Tun::autoRoute, "autoRoute", "auto-route"),
            field(&Tun::stack, "stack"),
            field(&Tun::dnsHijack, "dnsHijack", "dns-hijack"),
            field(&Tun::routeAddress, "routeAddress", "route-address"),
        };
    }
};

// Where the four geo data files are downloaded from; a partial stored object
// mixes stored and default addresses key by key.
struct GeoXUrl : Record<GeoXUrl>
{
    QString mmdb = defaultUrl("geoip.metadb");
    QString asn = defaultUrl("GeoLite2-ASN.mmdb");
    QString geoip = defaultUrl("geoip.dat");
    QString geosite = defaultUrl("geosite.dat");

    // The address of `fileName` in the latest release of the public rule-data repository.
    static QString defaultUrl(const char *fileName);

    static constexpr const char *typeName = "GeoXUrl";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&GeoXUrl::mmdb, "mmdb"),
            field(&GeoXUrl::asn, "asn"),
            field(&GeoXUrl::geoip, "geoip"),
            field(&GeoXUrl::geosite, "geosite"),
        };
    }
};

// The group type in the core's configuration texts ("select", "url-test", ...)
// rather than the names of GroupType, which the core uses in its reports.
struct ProxyGroupTypeCodec
{
    static Json encode(GroupType type);
    static bool accepts(const Json &j) { return j.is_string(); }
    static GroupType decode(const Json &j);
};

// One proxy group in the core's configuration form. Every key is written, an
// absent value as null.
struct ProxyGroup : Record<ProxyGroup>
{
    QString name;
    GroupType type = GroupType::Selector;
    std::optional<QStringList> proxies;
    std::optional<QStringList> use;
    std::optional<int> interval;
    std::optional<bool> lazy;
    std::optional<QString> url;
    std::optional<int> timeout;
    std::optional<int> maxFailedTimes;
    std::optional<QString> filter;
    std::optional<QString> excludeFilter;
    std::optional<QString> excludeType;
    std::optional<Json> expectedStatus;
    std::optional<bool> hidden;
    std::optional<QString> icon;

    static constexpr const char *typeName = "ProxyGroup";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&ProxyGroup::name, "name", Required),
            field<ProxyGroupTypeCodec>(&ProxyGroup::type, "type", Required),
            field(&ProxyGroup::proxies, "proxies"),
            field(&ProxyGroup::use, "use"),
            field(&ProxyGroup::interval, "interval"),
            field(&ProxyGroup::lazy, "lazy"),
            field(&ProxyGroup::url, "url"),
            field(&ProxyGroup::timeout, "timeout"),
            field(&ProxyGroup::maxFailedTimes, "maxFailedTimes", "max-failed-times"),
            field(&ProxyGroup::filter, "filter"),
            // The document format keeps the exclude filter under this key, in
            // both directions; a key formed from the field's name is not read.
            field(&ProxyGroup::excludeFilter, "excludeFilter", "expected-filter"),
            field(&ProxyGroup::excludeType, "excludeType", "exclude-type"),
            field(&ProxyGroup::expectedStatus, "expectedStatus", "expected-status"),
            field(&ProxyGroup::hidden, "hidden"),
            field(&ProxyGroup::icon, "icon"),
        };
    }
};

} // namespace tv::config

TV_RECORD_EXTERN(tv::config::Tun);
TV_RECORD_EXTERN(tv::config::GeoXUrl);
TV_RECORD_EXTERN(tv::config::ProxyGroup);
