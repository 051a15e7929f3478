/*
 * Derives the TUN section for the running core, supplies defaults for the DNS hijack list and the
 * geo data addresses, and translates proxy group types to and from their configuration texts. The
 * translation runs both ways through one table, so the two directions cannot disagree.
 */
#include "config/Tun.h"

namespace tv::config {

Tun Tun::getRealTun(RouteMode routeMode) const
{
    Q_UNUSED(routeMode)
    Tun real = *this;
    real.autoRoute = true;
    real.routeAddress = {};
    return real;
}

// Built on the first call, so a Tun constructed during static initialisation still gets a complete
// list.
const QStringList &Tun::defaultDnsHijack()
{
    static const QStringList list { QStringLiteral("any:53") };
    return list;
}

QString GeoXUrl::defaultUrl(const char *fileName)
{
    return QStringLiteral("https://github.com/MetaCubeX/meta-rules-dat/releases/download/latest/") + QLatin1String(fileName);
}

namespace {

struct GroupTypeText
{
    GroupType type;
    const char *text;
};

// A new GroupType needs a row here, or encode() falls through to null and decode() rejects its
// text.
constexpr GroupTypeText groupTypeTexts[] = {
    { GroupType::Selector, "select" },          { GroupType::URLTest, "url-test" }, { GroupType::Fallback, "fallback" },
    { GroupType::LoadBalance, "load-balance" }, { GroupType::Relay, "relay" },
};

} // namespace

Json ProxyGroupTypeCodec::encode(GroupType type)
{
    for (const auto &t : groupTypeTexts) {
        if (t.type == type)
            return t.text;
    }
    return nullptr; // unreachable: every value has its text
}

// The comparison is exact and case-sensitive. The names passed on the way are collected, so the
// list in the error is complete once the loop ends without a match.
GroupType ProxyGroupTypeCodec::decode(const Json &j)
{
    if (!j.is_string())
        throw DecodeError("expected string, got " + jsonTypeName(j));
    const std::string &text = j.get_ref<const std::string &>();
    std::string supported;
    for (const auto &t : groupTypeTexts) {
        if (text == t.text)
            return t.type;
        supported += (supported.empty() ? "" : ", ") + std::string(t.text);
    }
    throw DecodeError("'" + text + "' is not one of " + supported);
}

} // namespace tv::config

TV_RECORD_INSTANTIATE(tv::config::Tun);
TV_RECORD_INSTANTIATE(tv::config::GeoXUrl);
TV_RECORD_INSTANTIATE(tv::config::ProxyGroup);
