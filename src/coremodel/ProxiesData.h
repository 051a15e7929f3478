#pragma once

// The core's proxies answer and the proxy groups read from it.

#include "base/Enums.h"
#include "base/Record.h"

namespace tv::core {

// One member of a group: a plain proxy, or a group used as a member.
struct Proxy : Record<Proxy>
{
    QString name;
    QString type; // a protocol name, or a group type name for a nested group
    std::optional<QString> now;

    static constexpr const char *typeName = "Proxy";
    static constexpr auto fields()
    {
        return std::tuple{
            field(&Proxy::name, "name", Required),
            field(&Proxy::type, "type", Required),
            field(&Proxy::now, "now"),
        };
    }
};

struct Group : Record<Group>
{
    GroupType type = GroupType::Selector;
    QList<Proxy> all;
    std::optional<QString> now;
    std::optional<bool> hidden;
    std::optional<QString> testUrl;
    QString icon;
    QString name;

    static constexpr const char *typeName = "Group";
    static constexpr auto fields()
    {
        return std::tuple{
            field(&Group::type, "type", Required),
            field(&Group::all, "all"),
            field(&Group::now, "now"),
            field(&Group::hidden, "hidden"),
            field(&Group::testUrl, "testUrl"),
            field(&Group::icon, "icon"),
            field(&Group::name, "name", Required),
        };
    }
};

// Every proxy and group of the running configuration: the core's object of each
// by name, and the names in the core's order.
struct ProxiesData : Record<ProxiesData>
{
    QHash<QString, Json> proxies;
    QStringList all;

    // The group entries among `all`, in its order, each with its "all" replaced
    // by its members' entries (members without an entry are left out). An entry
    // counts as a group when its "type" is one of the GroupType names.
    QList<Json> normalizeGroupMembers() const;

    // The groups of normalizeGroupMembers() read as Group; an empty list when
    // the proxies map is empty. Throws DecodeError for a malformed group entry.
    QList<Group> groups() const;

    static constexpr const char *typeName = "ProxiesData";
    static constexpr auto fields()
    {
        return std::tuple{
            field(&ProxiesData::proxies, "proxies"),
            field(&ProxiesData::all, "all"),
        };
    }
};

// Delays by test URL, then by proxy name.
using DelayMap = QHash<QString, QHash<QString, std::optional<int>>>;

// The input of the groups computation handed to a background worker.
struct ComputeGroupsState : Record<ComputeGroupsState>
{
    ProxiesData proxiesData;
    ProxiesSortType sortType = ProxiesSortType::none;
    DelayMap delayMap;
    OrderedMap<QString, QString> selectedMap; // selected proxy by group name
    QString defaultTestUrl;

    static constexpr const char *typeName = "ComputeGroupsState";
    static constexpr auto fields()
    {
        return std::tuple{
            field(&ComputeGroupsState::proxiesData, "proxiesData"),
            field(&ComputeGroupsState::sortType, "sortType"),
            field(&ComputeGroupsState::delayMap, "delayMap"),
            field(&ComputeGroupsState::selectedMap, "selectedMap"),
            field(&ComputeGroupsState::defaultTestUrl, "defaultTestUrl"),
        };
    }
};

} // namespace tv::core

TV_RECORD_EXTERN(tv::core::Proxy);
TV_RECORD_EXTERN(tv::core::Group);
TV_RECORD_EXTERN(tv::core::ProxiesData);
TV_RECORD_EXTERN(tv::core::ComputeGroupsState);
