/*
 * Defines plain value records that the sender fills in and the shared Record base turns into JSON.
 * The fields() tuple of a record names the members that take part in this; a member left out of it
 * would be missing from the JSON. Names of more than one word have a second, hyphenated spelling
 * in the tuple, as in "home-dir".
 */
#pragma once

// Data records that actions carry to the core, each sent as its JSON text.

#include "base/Record.h"

namespace tv::core {

struct InitParams : Record<InitParams>
{
    QString homeDir;
    int version = 0;

    static constexpr const char *typeName = "InitParams";
    static constexpr auto fields()
    {
        return std::tuple{
            field(&InitParams::homeDir, "homeDir", "home-dir"),
            field(&InitParams::version, "version"),
        };
    }
};

struct SetupParams : Record<SetupParams>
{
    OrderedMap<QString, QString> selectedMap; // selected proxy by group name
    QString testUrl;

    static constexpr const char *typeName = "SetupParams";
    static constexpr auto fields()
    {
        return std::tuple{
            field(&SetupParams::selectedMap, "selectedMap", "selected-map"),
            field(&SetupParams::testUrl, "testUrl", "test-url"),
        };
    }
};

// Carries one group and proxy pair, the same pairing that an entry of SetupParams::selectedMap
// holds.
struct ChangeProxyParams : Record<ChangeProxyParams>
{
    QString groupName;
    QString proxyName;

    static constexpr const char *typeName = "ChangeProxyParams";
    static constexpr auto fields()
    {
        return std::tuple{
            field(&ChangeProxyParams::groupName, "groupName", "group-name"),
            field(&ChangeProxyParams::proxyName, "proxyName", "proxy-name"),
        };
    }
};

struct UpdateGeoDataParams : Record<UpdateGeoDataParams>
{
    QString geoType;
    QString geoName;

    static constexpr const char *typeName = "UpdateGeoDataParams";
    static constexpr auto fields()
    {
        return std::tuple{
            field(&UpdateGeoDataParams::geoType, "geoType", "geo-type"),
            field(&UpdateGeoDataParams::geoName, "geoName", "geo-name"),
        };
    }
};

// The data of "asyncTestDelay".
struct DelayTestParams : Record<DelayTestParams>
{
    QString proxyName;
    // Stays 5000 unless the sender sets another value; the other members of this record start as
    // empty texts.
    int timeout = 5000;
    QString testUrl;

    static constexpr const char *typeName = "DelayTestParams";
    static constexpr auto fields()
    {
        return std::tuple{
            field(&DelayTestParams::proxyName, "proxyName", "proxy-name"),
            field(&DelayTestParams::timeout, "timeout"),
            field(&DelayTestParams::testUrl, "testUrl", "test-url"),
        };
    }
};

} // namespace tv::core

// These lines pair with the TV_RECORD_INSTANTIATE lines in ModelRecords.cpp, where the operations
// are compiled; a new record here needs a line in both places.
TV_RECORD_EXTERN(tv::core::InitParams);
TV_RECORD_EXTERN(tv::core::SetupParams);
TV_RECORD_EXTERN(tv::core::ChangeProxyParams);
TV_RECORD_EXTERN(tv::core::UpdateGeoDataParams);
TV_RECORD_EXTERN(tv::core::DelayTestParams);
