/*
 * Holds the core's proxies as entries by name and builds the group view from them. An entry
 * carries either a JSON value or a slice of text with an already read Proxy; proxy() and the
 * comparison handle both. takeProxiesData() moves the entries out of the parsed answer, and
 * groups() works on copies in which member names are replaced by the members' own JSON.
 */
#include "coremodel/ProxiesData.h"

#include "coremodel/TakeDecode.h"

namespace tv::core {

namespace {

bool isGroupEntry(const Json &entry)
{
    if (!entry.is_object())
        return false;
    const auto it = entry.find("type");
    if (it == entry.end() || !it->is_string())
        return false;
    return enumTryFromStored<GroupType>(it->get_ref<const std::string &>()).has_value();
}

} // namespace

// m_group is worked out from m_json, not from the moved-from parameter, so m_json has to be
// declared before it in the class.
ProxyEntry::ProxyEntry(Json value)
    : m_json(std::move(value))
    , m_group(isGroupEntry(m_json))
{
}

// `text` must not be null: proxy() takes a null m_text as the sign of a JSON entry and would
// ignore `proxy`.
ProxyEntry ProxyEntry::fromText(QByteArray text, qsizetype offset, qsizetype size, Proxy proxy)
{
    ProxyEntry entry;
    entry.m_text = std::move(text);
    entry.m_offset = offset;
    entry.m_size = size;
    entry.m_proxy = std::move(proxy);
    return entry;
}

Proxy ProxyEntry::proxy() const
{
    return m_text.isNull() ? Proxy::fromJson(m_json) : m_proxy;
}

QList<Json> ProxiesData::normalizeGroupMembers() const
{
    QList<Json> out;
    if (proxies.isEmpty())
        return out;
    for (const QString &name : all) {
        const auto it = proxies.constFind(name);
        if (it == proxies.cend() || !it->isGroup())
            continue;
        Json group = it->toJson();
        Json members = Json::array();
        const auto names = group.find("all");
        if (names != group.end() && names->is_array()) {
            for (const Json &member : *names) {
                if (!member.is_string())
                    continue;
                // With "all" as ["a", "gone"] and no entry "gone", the group ends up with just a's
                // JSON. A member that is itself a group keeps its list of names, so the expansion
                // is one level deep.
                const auto m = proxies.constFind(fromStd(member.get_ref<const std::string &>()));
                if (m != proxies.cend())
                    members.push_back(m->toJson());
            }
        }
        // Replaced after the loop, because `names` points at the old array. A group without an
        // "all" list gets an empty one.
        group["all"] = std::move(members);
        out.append(std::move(group));
    }
    return out;
}

ProxiesData takeProxiesData(Json &&j)
{
    if (!j.is_object())
        return ProxiesData::fromJson(j);
    const auto it = j.find("proxies");
    if (it == j.end() || !it->is_object())
        return ProxiesData::fromJson(j); // its own reading and errors
    // The empty object left behind lets fromJson() read the other fields without going through the
    // entries.
    Json entries = std::move(*it);
    *it = Json::object();
    ProxiesData data = ProxiesData::fromJson(j);
    data.proxies.reserve(qsizetype(entries.size()));
    for (auto &[name, entry] : entries.get_ref<Json::object_t &>())
        data.proxies.emplace(fromStd(name), ProxyEntry(std::move(entry)));
    return data;
}

QList<Group> ProxiesData::groups() const
{
    QList<Group> out;
    const QList<Json> entries = normalizeGroupMembers();
    out.reserve(entries.size());
    for (const Json &entry : entries)
        out.append(Group::fromJson(entry));
    return out;
}

} // namespace tv::core

bool tv::ValueTraits<tv::core::ProxyEntry>::equal(const core::ProxyEntry &a, const core::ProxyEntry &b)
{
    // An entry without ready JSON gives null here and is converted with toJson(), so entries held
    // in different ways compare by content.
    const Json *x = a.json();
    const Json *y = b.json();
    if (x && y)
        return jsonDeepEqual(*x, *y);
    return jsonDeepEqual(x ? *x : a.toJson(), y ? *y : b.toJson());
}

TV_RECORD_INSTANTIATE(tv::core::Proxy);
TV_RECORD_INSTANTIATE(tv::core::Group);
TV_RECORD_INSTANTIATE(tv::core::ProxiesData);
TV_RECORD_INSTANTIATE(tv::core::ComputeGroupsState);
