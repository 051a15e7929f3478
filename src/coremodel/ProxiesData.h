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

// One entry of the proxies map: the core's JSON value for a proxy or group.
// Read from an answer's text, a plain proxy's entry (most of a large answer:
// id, flags, delay history ...) keeps only what the program reads of it, its
// Proxy record, and where its text lies; its JSON value is read from that
// text again when asked for. Every other entry holds its JSON value.
class ProxyEntry
{
public:
    ProxyEntry() = default; // null
    ProxyEntry(Json value); // NOLINT: an entry is its JSON value

    // A plain proxy's entry: `proxy` read from the JSON object at
    // `offset`/`size` in `text`, which has been checked to be valid JSON
    // within the limits it was read under.
    static ProxyEntry fromText(QByteArray text, qsizetype offset, qsizetype size, Proxy proxy);
    // An entry read while its text was still arriving (fromText with a null
    // text) takes the whole text once it is there; any other entry is left.
    void attachText(const QByteArray &text)
    {
        if (m_text.isNull() && m_size > 0)
            m_text = text;
    }

    // Its "type" is one of the GroupType names.
    bool isGroup() const { return m_group; }
    // The JSON value when the entry holds it; null for one kept as text.
    const Json *json() const { return m_text.isNull() ? &m_json : nullptr; }
    // The JSON value, read from the text when the entry is kept as text.
    Json toJson() const;
    // The entry read as a Proxy; throws DecodeError as Proxy::fromJson on its
    // JSON value does.
    Proxy proxy() const;

private:
    Json m_json;
    QByteArray m_text; // the whole answer's text, shared by its entries
    qsizetype m_offset = 0;
    qsizetype m_size = 0;
    Proxy m_proxy; // for an entry kept as text
    bool m_group = false;
};

} // namespace tv::core

namespace tv {

// An entry compares, hashes, prints and converts as its JSON value.
template<>
struct ValueTraits<core::ProxyEntry>
{
    static bool equal(const core::ProxyEntry &a, const core::ProxyEntry &b);
    static size_t hash(const core::ProxyEntry &v, size_t seed) { return jsonDeepHash(v.toJson(), seed); }
    static QString text(const core::ProxyEntry &v) { return jsonText(v.toJson()); }
    static Json encode(const core::ProxyEntry &v) { return v.toJson(); }
    static bool accepts(const Json &) { return true; }
    static core::ProxyEntry decode(const Json &j) { return core::ProxyEntry(j); }
};

} // namespace tv

namespace tv::core {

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
    QHash<QString, ProxyEntry> proxies;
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
