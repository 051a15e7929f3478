#include "controller/ProxyGroups.h"

#include "core/CoreController.h"
#include "state/DerivedProviders.h"

#include <algorithm>

namespace tv::controller {

using core::Group;

QHash<QString, const Group *> groupsByName(const QList<Group> &groups)
{
    QHash<QString, const Group *> out;
    out.reserve(groups.size());
    for (const Group &g : groups) {
        if (!out.contains(g.name))
            out.insert(g.name, &g);
    }
    return out;
}

state::SelectedProxyState resolveSelectedProxyState(const QHash<QString, const Group *> &groups, const SelectedMap &selectedMap,
                                                    const QString &name)
{
    state::SelectedProxyState state;
    state.proxyName = name;
    QSet<QString> passed;
    while (!state.proxyName.isEmpty()) {
        const Group *group = groups.value(state.proxyName);
        if (!group)
            break;
        state.group = true;
        const QString *proposal = selectedMap.find(state.proxyName);
        const QString chosen = state::currentSelectedName(*group, proposal ? *proposal : QString());
        if (chosen.isEmpty())
            break;
        passed.insert(state.proxyName);
        if (passed.contains(chosen))
            break;
        state.proxyName = chosen;
        state.testUrl = group->testUrl;
    }
    return state;
}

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

QList<Group> computeGroups(const core::ComputeGroupsState &state)
{
    QList<Group> groups = state.proxiesData.groups();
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
                const state::SelectedProxyState resolved = resolveSelectedProxyState(byName, state.selectedMap, p.name);
                const QString url = firstNonBlank({ resolved.testUrl, groupUrl });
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
