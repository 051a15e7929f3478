#pragma once

// The operator's remote application configuration: the panel hosts and the
// links, flags and lists that other pages read. The field names are the
// document's keys; the JSON form written back keeps them in the same order,
// flags as numbers.

#include "base/Record.h"

namespace tv::panel {

// A flag: true 1, false 0, a whole number as it is, a text holding a whole
// number that number; anything else (another text, a decimal number) 0.
qint64 parseConfigFlag(const Json &value);

struct ConfigFlag
{
    static Json encode(qint64 v) { return v; }
    static bool accepts(const Json &) { return true; }
    static qint64 decode(const Json &j) { return parseConfigFlag(j); }
};

struct CarouselItem : tv::Record<CarouselItem>
{
    QString Carouselimages; // the image URL
    QString Carouseladdress; // the link target

    static constexpr const char *typeName = "CarouselItem";
    static constexpr auto fields()
    {
        return std::tuple{
            tv::field(&CarouselItem::Carouselimages, "Carouselimages", tv::Required),
            tv::field(&CarouselItem::Carouseladdress, "Carouseladdress", tv::Required),
        };
    }
};

struct RemoteAppConfig : tv::Record<RemoteAppConfig>
{
    QString Authentication;
    QString host_source; // the official website
    QString Customer; // the join group link
    QString crisp; // customer-service chat setting; "" for none
    QString InviteLink;
    QString UpdateUrl; // a URL or domain source of the update manifest
    qint64 notice = 0;
    qint64 exchange = 0;
    qint64 TrafficDetails = 0;
    qint64 OnlineTicket = 0;
    qint64 KnowledgeCenter = 1;
    QStringList hosts;
    QList<CarouselItem> Carousel;
    QStringList campusHosts;
    QString More; // a URL or domain source of the "More" links document
    qint64 renewalTrafficNotice = 0;

    static constexpr const char *typeName = "RemoteAppConfig";
    static constexpr auto fields()
    {
        return std::tuple{
            tv::field(&RemoteAppConfig::Authentication, "Authentication", tv::Required),
            tv::field(&RemoteAppConfig::host_source, "host_source", tv::Required),
            tv::field(&RemoteAppConfig::Customer, "Customer", tv::Required),
            tv::field(&RemoteAppConfig::crisp, "crisp", tv::Required),
            tv::field(&RemoteAppConfig::InviteLink, "InviteLink", tv::Required),
            tv::field(&RemoteAppConfig::UpdateUrl, "UpdateUrl", tv::Required),
            tv::field<ConfigFlag>(&RemoteAppConfig::notice, "notice"),
            tv::field<ConfigFlag>(&RemoteAppConfig::exchange, "exchange"),
            tv::field<ConfigFlag>(&RemoteAppConfig::TrafficDetails, "TrafficDetails"),
            tv::field<ConfigFlag>(&RemoteAppConfig::OnlineTicket, "OnlineTicket"),
            tv::field<ConfigFlag>(&RemoteAppConfig::KnowledgeCenter, "KnowledgeCenter"),
            tv::field(&RemoteAppConfig::hosts, "hosts", tv::Required),
            tv::field(&RemoteAppConfig::Carousel, "Carousel", tv::Required),
            tv::field(&RemoteAppConfig::campusHosts, "campusHosts"),
            tv::field(&RemoteAppConfig::More, "More"),
            tv::field<ConfigFlag>(&RemoteAppConfig::renewalTrafficNotice, "renewalTrafficNotice"),
        };
    }
};

// The configuration of the first successful discovery (or of offline mode);
// none before. Kept for the rest of the process.
std::optional<RemoteAppConfig> cachedRemoteConfig();
void setCachedRemoteConfig(std::optional<RemoteAppConfig> config);

} // namespace tv::panel

TV_RECORD_EXTERN(tv::panel::CarouselItem);
TV_RECORD_EXTERN(tv::panel::RemoteAppConfig);
