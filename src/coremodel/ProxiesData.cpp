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

QList<Json> ProxiesData::normalizeGroupMembers() const
{
    QList<Json> out;
    if (proxies.isEmpty())
        return out;
    for (const QString &name : all) {
        const auto it = proxies.constFind(name);
        if (it == proxies.cend() || !isGroupEntry(*it))
            continue;
        Json group = *it;
        Json members = Json::array();
        const auto names = group.find("all");
        if (names != group.end() && names->is_array()) {
            for (const Json &member : *names) {
                if (!member.is_string())
                    continue;
                const auto m = proxies.constFind(fromStd(member.get_ref<const std::string &>()));
                if (m != proxies.cend())
                    members.push_back(*m);
            }
        }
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
    Json entries = std::move(*it);
    *it = Json::object();
    ProxiesData data = ProxiesData::fromJson(j);
    data.proxies.reserve(qsizetype(entries.size()));
    for (auto &[name, entry] : entries.get_ref<Json::object_t &>())
        data.proxies.emplace(fromStd(name), std::move(entry));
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

TV_RECORD_INSTANTIATE(tv::core::Proxy);
TV_RECORD_INSTANTIATE(tv::core::Group);
TV_RECORD_INSTANTIATE(tv::core::ProxiesData);
TV_RECORD_INSTANTIATE(tv::core::ComputeGroupsState);
