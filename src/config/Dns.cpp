/*
 * Supplies the default lists and the default name-server policy for the DNS records. Each is a
 * function-local static, so one default can use another whatever the order in which they are first
 * asked for.
 */
#include "config/Dns.h"

namespace tv::config {

const QStringList &FallbackFilter::defaultDomain()
{
    static const QStringList list {
        QStringLiteral("+.google.com"),
        QStringLiteral("+.facebook.com"),
        QStringLiteral("+.youtube.com"),
    };
    return list;
}

const QStringList &Dns::defaultFakeIpFilter()
{
    static const QStringList list { QStringLiteral("*.lan"), QStringLiteral("localhost.ptlogin2.qq.com") };
    return list;
}

const QStringList &Dns::defaultResolvers()
{
    static const QStringList list { QStringLiteral("https://doh.pub/dns-query"),
                                    QStringLiteral("https://dns.alidns.com/dns-query") };
    return list;
}

const OrderedMap<QString, QString> &Dns::defaultNameserverPolicy()
{
    static const OrderedMap<QString, QString> map {
        { QStringLiteral("www.baidu.com"), QStringLiteral("114.114.114.114") },
        { QStringLiteral("+.internal.example.com"), QStringLiteral("10.0.0.1") },
        { QStringLiteral("geosite:cn"), defaultResolvers().first() },
    };
    return map;
}

const QStringList &Dns::defaultFallback()
{
    static const QStringList list { QStringLiteral("tls://8.8.4.4"), QStringLiteral("tls://1.1.1.1") };
    return list;
}

const QStringList &Dns::defaultProxyServerNameserver()
{
    // A list of one, copied from the resolvers on the first call.
    static const QStringList list { defaultResolvers().first() };
    return list;
}

} // namespace tv::config

TV_RECORD_INSTANTIATE(tv::config::FallbackFilter);
TV_RECORD_INSTANTIATE(tv::config::Dns);
