#include "controller/ProxyGroups.h"

#include "core/CoreController.h"
#include "state/DerivedProviders.h"

#include <algorithm>
#include <numeric>
#include <vector>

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

// `text` into `out`, in place when it is ASCII (the usual name): a large
// group names thousands of members, each looked up once.
void setText(QString &out, const std::string &text)
{
    const qsizetype n = qsizetype(text.size());
    bool ascii = true;
    for (const char c : text)
        ascii = ascii && uchar(c) < 0x80;
    if (!ascii) {
        out = fromStd(text);
        return;
    }
    out.resize(n);
    QChar *chars = out.data();
    for (qsizetype i = 0; i < n; ++i)
        chars[i] = QChar(char16_t(uchar(text[size_t(i)])));
}

// The groups of the answer as ProxiesData::groups() reads them, without
// copying member entries: each member entry is decoded once, however many
// groups list it (large subscriptions list every node in several groups).
QList<Group> decodeGroups(const core::ProxiesData &data)
{
    QList<Group> out;
    if (data.proxies.isEmpty())
        return out;
    QHash<QString, core::Proxy> members; // entries read as JSON, decoded once
    QString memberName; // one text for every look-up
    for (const QString &name : data.all) {
        const auto found = data.proxies.constFind(name);
        if (found == data.proxies.cend() || !found->isGroup())
            continue;
        const Json &value = *found->json(); // a group's entry holds its JSON value
        Json head = Json::object();
        for (auto field = value.begin(); field != value.end(); ++field) {
            if (field.key() != "all")
                head[field.key()] = field.value();
        }
        head["all"] = Json::array();
        Group group = Group::fromJson(head);
        const auto names = value.find("all");
        if (names != value.end() && names->is_array()) {
            group.all.reserve(qsizetype(names->size()));
            for (const Json &member : *names) {
                if (!member.is_string())
                    continue;
                setText(memberName, member.get_ref<const std::string &>());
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

// Puts `list` in the order given: position i takes the item at order[i].
// In place, following the permutation's cycles (a large group's list is
// not copied).
void permute(QList<core::Proxy> &list, const std::vector<int> &order)
{
    core::Proxy *items = list.data();
    std::vector<bool> placed(order.size());
    for (size_t i = 0; i < order.size(); ++i) {
        if (placed[i] || size_t(order[i]) == i)
            continue;
        core::Proxy first = std::move(items[i]);
        size_t j = i;
        for (;;) {
            placed[j] = true;
            const size_t from = size_t(order[j]);
            if (from == i) {
                items[j] = std::move(first);
                break;
            }
            items[j] = std::move(items[from]);
            j = from;
        }
    }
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
        // Keys are read from the groups as decoded (their current choices):
        // every group's first, then each group is put in order in place.
        std::vector<std::vector<int>> delays(size_t(groups.size()));
        {
            const QHash<QString, const Group *> byName = groupsByName(std::as_const(groups));
            for (qsizetype gi = 0; gi < groups.size(); ++gi) {
                const Group &g = std::as_const(groups)[gi];
                const QString groupUrl = firstNonBlank({ g.testUrl, state.defaultTestUrl });
                const auto groupDelays = state.delayMap.constFind(groupUrl);
                std::vector<int> &keys = delays[size_t(gi)];
                keys.reserve(size_t(g.all.size()));
                for (const core::Proxy &p : g.all) {
                    // Plain proxies, the most of them, stand for themselves.
                    state::SelectedProxyState resolved;
                    if (byName.contains(p.name))
                        resolved = resolveSelectedProxyState(byName, state.selectedMap, p.name);
                    else
                        resolved.proxyName = p.name;
                    const auto byUrl = resolved.testUrl ? state.delayMap.constFind(firstNonBlank({ resolved.testUrl, groupUrl }))
                                                        : groupDelays;
                    int delay = 0;
                    if (byUrl != state.delayMap.cend()) {
                        const auto value = byUrl->constFind(resolved.proxyName);
                        if (value != byUrl->cend())
                            delay = value->value_or(0);
                    }
                    keys.push_back(delay);
                }
            }
        }
        for (qsizetype gi = 0; gi < groups.size(); ++gi) {
            const std::vector<int> &keys = delays[size_t(gi)];
            std::vector<int> order(keys.size());
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return delayLess(keys[size_t(a)], keys[size_t(b)]); });
            permute(groups[gi].all, order);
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
