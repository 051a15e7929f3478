#include "controller/ProxyGroups.h"

#include "core/CoreController.h"
#include "state/DerivedProviders.h"

#include <algorithm>

namespace tv::controller {

using core::Group;

QString firstNonBlank(std::initializer_list<std::optional<QString>> candidates)
{
    for (const std::optional<QString> &c : candidates) {
        if (!c)
            continue;
        const QString t = c->trimmed();
        if (!t.isEmpty())
            return t;
    }
    return QString();
}

bool nameLess(const QString &a, const QString &b)
{
    // QString compares UTF-16 code units, a prefix first.
    return QString::compare(a, b, Qt::CaseSensitive) < 0;
}

namespace {

int delayClass(int delay)
{
    return delay > 0 ? 0 : delay == 0 ? 1 : 2;
}

} // namespace

bool delayLess(int a, int b)
{
    const int ca = delayClass(a);
    const int cb = delayClass(b);
    if (ca != cb)
        return ca < cb;
    return a < b;
}

namespace {

// The groups of the answer as ProxiesData::groups() reads them, without
// copying member entries: each member entry is decoded once, however many
// groups list it (large subscriptions list every node in several groups).
QList<Group> decodeGroups(const core::ProxiesData &data)
{
    QList<Group> out;
    if (data.proxies.isEmpty())
        return out;
    QHash<QString, core::Proxy> members;
    members.reserve(data.proxies.size());
    for (const QString &name : data.all) {
        const auto found = data.proxies.constFind(name);
        if (found == data.proxies.cend() || !found->isGroup())
            continue;
        const Json *it = found->json(); // a group's entry holds its JSON value
        Json head = Json::object();
        for (auto field = it->begin(); field != it->end(); ++field) {
            if (field.key() != "all")
                head[field.key()] = field.value();
        }
        head["all"] = Json::array();
        Group group = Group::fromJson(head);
        const auto names = it->find("all");
        if (names != it->end() && names->is_array()) {
            group.all.reserve(qsizetype(names->size()));
            for (const Json &member : *names) {
                if (!member.is_string())
                    continue;
                const QString memberName = fromStd(member.get_ref<const std::string &>());
                const auto entry = data.proxies.constFind(memberName);
                if (entry == data.proxies.cend())
                    continue;
                if (!entry->json()) { // a plain proxy read from the text: its record is at hand
                    group.all.append(entry->proxy());
                    continue;
                }
                auto cached = members.constFind(memberName);
                if (cached == members.cend())
                    cached = members.insert(memberName, entry->proxy());
                group.all.append(*cached);
            }
        }
        out.append(std::move(group));
    }
    return out;
}

} // namespace

QList<Group> computeGroups(const core::ComputeGroupsState &state)
{
    QList<Group> groups = decodeGroups(state.proxiesData);
    switch (state.sortType) {
    case ProxiesSortType::none:
        break;
    case ProxiesSortType::name:
        for (Group &g : groups)
            std::stable_sort(g.all.begin(), g.all.end(),
                             [](const core::Proxy &a, const core::Proxy &b) { return nameLess(a.name, b.name); });
        break;
    case ProxiesSortType::delay: {
        // Keys are read from the groups as decoded (their current choices).
        const QList<Group> decoded = groups;
        const QHash<QString, const Group *> byName = groupsByName(decoded);
        for (Group &g : groups) {
            const QString groupUrl = firstNonBlank({ g.testUrl, state.defaultTestUrl });
            QList<std::pair<int, core::Proxy>> keyed;
            keyed.reserve(g.all.size());
            for (const core::Proxy &p : g.all) {
                // Plain proxies, the most of them, stand for themselves.
                state::SelectedProxyState resolved;
                if (byName.contains(p.name))
                    resolved = resolveSelectedProxyState(byName, state.selectedMap, p.name);
                else
                    resolved.proxyName = p.name;
                const QString url = resolved.testUrl ? firstNonBlank({ resolved.testUrl, groupUrl }) : groupUrl;
                int delay = 0;
                const auto byUrl = state.delayMap.constFind(url);
                if (byUrl != state.delayMap.cend()) {
                    const auto value = byUrl->constFind(resolved.proxyName);
                    if (value != byUrl->cend())
                        delay = value->value_or(0);
                }
                keyed.append({ delay, p });
            }
            std::stable_sort(keyed.begin(), keyed.end(),
                             [](const auto &a, const auto &b) { return delayLess(a.first, b.first); });
            g.all.clear();
            for (auto &k : keyed)
                g.all.append(std::move(k.second));
        }
        break;
    }
    }
    return groups;
}

void installGroupsComputer(core::CoreController &controller)
{
    controller.setGroupsComputer(computeGroups);
}

QList<Group> withoutCurrentChoices(const QList<Group> &groups)
{
    QList<Group> out = groups;
    for (Group &g : out) {
        g.now = QString();
        for (core::Proxy &p : g.all)
            p.now = QString();
    }
    return out;
}

} // namespace tv::controller
