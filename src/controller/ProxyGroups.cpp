#include "controller/ProxyGroups.h"

#include "core/CoreController.h"
#include "state/DerivedProviders.h"

#include <QtConcurrent/QtConcurrentMap>

#include <algorithm>
#include <exception>
#include <functional>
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

// Runs `work(i)` for every i below `count`: on the thread pool when the
// work is large (a large subscription lists every node in several groups,
// and each group is read and ordered on its own), else here.
void forEachIndex(qsizetype count, qsizetype size, const std::function<void(qsizetype)> &work)
{
    constexpr qsizetype parallelFrom = 20000; // members in all the groups
    if (count < 2 || size < parallelFrom) {
        for (qsizetype i = 0; i < count; ++i)
            work(i);
        return;
    }
    std::vector<qsizetype> indexes(static_cast<size_t>(count));
    std::iota(indexes.begin(), indexes.end(), 0);
    QtConcurrent::blockingMap(indexes, [&work](qsizetype i) { work(i); });
}

// One group's entry as ProxiesData::groups() reads it, without copying
// member entries: a member entry read as JSON is decoded once however often
// the group lists it.
Group decodeGroup(const core::ProxiesData &data, const Json &value)
{
    QHash<QString, core::Proxy> members; // entries read as JSON, decoded once
    QString memberName; // one text for every look-up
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
    return group;
}

// The groups of the answer as ProxiesData::groups() reads them, each group
// decoded on its own (decodeGroup); the first group in the core's order
// that does not read gives the error.
QList<Group> decodeGroups(const core::ProxiesData &data)
{
    QList<Group> out;
    if (data.proxies.isEmpty())
        return out;
    std::vector<const Json *> entries; // the groups' entries, in the core's order
    qsizetype size = 0;
    for (const QString &name : data.all) {
        const auto found = data.proxies.constFind(name);
        if (found == data.proxies.cend() || !found->isGroup())
            continue;
        const Json *value = found->json(); // a group's entry holds its JSON value
        entries.push_back(value);
        const auto names = value->find("all");
        if (names != value->end() && names->is_array())
            size += qsizetype(names->size());
    }
    std::vector<Group> groups(entries.size());
    std::vector<std::exception_ptr> errors(entries.size());
    forEachIndex(qsizetype(entries.size()), size, [&](qsizetype i) {
        try {
            groups[size_t(i)] = decodeGroup(data, *entries[size_t(i)]);
        } catch (...) {
            errors[size_t(i)] = std::current_exception();
        }
    });
    out.reserve(qsizetype(groups.size()));
    for (size_t i = 0; i < groups.size(); ++i) {
        if (errors[i])
            std::rethrow_exception(errors[i]);
        out.append(std::move(groups[i]));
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
    qsizetype size = 0; // members in all the groups
    for (const Group &g : std::as_const(groups))
        size += g.all.size();
    switch (state.sortType) {
    case ProxiesSortType::none:
        break;
    case ProxiesSortType::name: {
        Group *items = groups.data();
        forEachIndex(groups.size(), size, [&](qsizetype gi) {
            std::stable_sort(items[gi].all.begin(), items[gi].all.end(),
                             [](const core::Proxy &a, const core::Proxy &b) { return nameLess(a.name, b.name); });
        });
        break;
    }
    case ProxiesSortType::delay: {
        // Keys are read from the groups as decoded (their current choices):
        // every group's first, then each group is put in order in place.
        std::vector<std::vector<int>> delays(size_t(groups.size()));
        {
            const QHash<QString, const Group *> byName = groupsByName(std::as_const(groups));
            forEachIndex(groups.size(), size, [&](qsizetype gi) {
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
            });
        }
        Group *items = groups.data();
        forEachIndex(groups.size(), size, [&](qsizetype gi) {
            const std::vector<int> &keys = delays[size_t(gi)];
            std::vector<int> order(keys.size());
            std::iota(order.begin(), order.end(), 0);
            std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return delayLess(keys[size_t(a)], keys[size_t(b)]); });
            permute(items[gi].all, order);
        });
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
