/*
 * Holds one connection as two plain value types, each with a table tying its members to their text
 * keys. TrackerInfo contains a Metadata by value, so Metadata has to be defined first. Both pass
 * themselves to Record as its template argument and supply typeName and fields(); the keys and the
 * Required marks are set in those tables, while the members carry only types and starting values.
 */
#pragma once

// One connection as the core reports it in a request event.

#include "base/Enums.h"
#include "base/Record.h"

namespace tv::core {

struct Metadata : Record<Metadata>
{
    qint64 uid = 0;
    QString network;
    QString sourceIP;
    // Ports are text, so comparing two of them goes by characters: "80" sorts after "443".
    QString sourcePort;
    QString destinationIP;
    QString destinationPort;
    QString host;
    // Empty until a mode is set, which keeps "no mode" apart from every DnsMode value; check it
    // before reading.
    std::optional<DnsMode> dnsMode;
    QString process;
    QString processPath;
    QString remoteDestination;
    QStringList sourceGeoIP;
    QStringList destinationGeoIP;
    QString destinationIPASN;
    QString sourceIPASN;
    QString specialRules;
    QString specialProxy;

    static constexpr const char *typeName = "Metadata";
    static constexpr auto fields()
    {
        // A member added above without an entry here still compiles but is missing from the table.
        // No entry is marked Required.
        return std::tuple{
            field(&Metadata::uid, "uid"),
            field(&Metadata::network, "network"),
            field(&Metadata::sourceIP, "sourceIP"),
            field(&Metadata::sourcePort, "sourcePort"),
            field(&Metadata::destinationIP, "destinationIP"),
            field(&Metadata::destinationPort, "destinationPort"),
            field(&Metadata::host, "host"),
            field(&Metadata::dnsMode, "dnsMode"),
            field(&Metadata::process, "process"),
            field(&Metadata::processPath, "processPath"),
            field(&Metadata::remoteDestination, "remoteDestination"),
            field(&Metadata::sourceGeoIP, "sourceGeoIP"),
            field(&Metadata::destinationGeoIP, "destinationGeoIP"),
            field(&Metadata::destinationIPASN, "destinationIPASN"),
            field(&Metadata::sourceIPASN, "sourceIPASN"),
            field(&Metadata::specialRules, "specialRules"),
            field(&Metadata::specialProxy, "specialProxy"),
        };
    }
};

struct TrackerInfo : Record<TrackerInfo>
{
    QString id;
    // A plain count has no state for "not given": zero can also mean that.
    qint64 upload = 0;
    qint64 download = 0;
    QDateTime start;
    Metadata metadata;
    QStringList chains;
    QString rule;
    QString rulePayload;
    // Unlike the totals above, an empty speed differs from a speed of 0.
    std::optional<qint64> downloadSpeed;
    std::optional<qint64> uploadSpeed;

    static constexpr const char *typeName = "TrackerInfo";
    static constexpr auto fields()
    {
        // The metadata entry is Required although none of the fields inside Metadata is.
        return std::tuple{
            field(&TrackerInfo::id, "id", Required),
            field(&TrackerInfo::upload, "upload"),
            field(&TrackerInfo::download, "download"),
            field(&TrackerInfo::start, "start", Required),
            field(&TrackerInfo::metadata, "metadata", Required),
            field(&TrackerInfo::chains, "chains", Required),
            field(&TrackerInfo::rule, "rule", Required),
            field(&TrackerInfo::rulePayload, "rulePayload", Required),
            field(&TrackerInfo::downloadSpeed, "downloadSpeed"),
            field(&TrackerInfo::uploadSpeed, "uploadSpeed"),
        };
    }
};

} // namespace tv::core

TV_RECORD_EXTERN(tv::core::Metadata);
TV_RECORD_EXTERN(tv::core::TrackerInfo);
