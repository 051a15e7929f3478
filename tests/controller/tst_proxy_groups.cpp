// The groups computation and the shown groups: visibility by mode, name and
// delay order, and the projection that ignores the core's current choices.

#include "controller/ProxyGroups.h"
#include "state/DerivedProviders.h"

#include <QTest>

using namespace tv;
using namespace Qt::StringLiterals;
using namespace tv::controller;

namespace {

// The "all" and "hidden" keys are written for the four group types alone, so members passed with a
// plain type such as Vmess are silently left out. An empty optional leaves its key out: hidden =
// std::nullopt gives a group with no flag, which is a different case from the default, an explicit
// false.
Json entry(const QString &name, const QString &type, QStringList members = {}, std::optional<QString> now = {},
           std::optional<QString> testUrl = {}, std::optional<bool> hidden = false)
{
    Json j = Json::object();
    j["name"] = toStd(name);
    j["type"] = toStd(type);
    if (type == QLatin1String("Selector") || type == QLatin1String("URLTest") || type == QLatin1String("Fallback")
        || type == QLatin1String("LoadBalance")) {
        Json all = Json::array();
        for (const QString &m : members)
            all.push_back(toStd(m));
        j["all"] = all;
        if (hidden)
            j["hidden"] = *hidden;
    }
    if (now)
        j["now"] = toStd(*now);
    if (testUrl)
        j["testUrl"] = toStd(*testUrl);
    return j;
}

// Builds the core's answer in its two parts: the entries by name, and the list that orders them.
// Without an explicit order the list follows the entries, so the first group entry becomes the
// first group computed. The name inside the entry serves as its key and must be a string; tests
// that want a nameless entry put it into the map afterwards.
core::ProxiesData answerOf(const QList<Json> &entries, QStringList order = {})
{
    core::ProxiesData d;
    for (const Json &e : entries) {
        const QString name = fromStd(e["name"].get<std::string>());
        d.proxies.insert(name, e);
        if (order.isEmpty() || !order.contains(name))
            d.all.append(name);
    }
    // An explicit order replaces the collected list whole. It may name something that has no
    // entry, and an entry it omits still stays in the map.
    if (!order.isEmpty())
        d.all = order;
    return d;
}

// Keeps the order of the group, so one comparison checks membership and sorting together.
QStringList memberNames(const core::Group &g)
{
    QStringList out;
    for (const core::Proxy &p : g.all)
        out << p.name;
    return out;
}

// Serves both as the default test URL and as a key of the delay maps. The two must be the same
// string, or a group without a URL of its own would not find the delays.
const QString url = QStringLiteral("http://t/gen");

} // namespace

// The tests share one path: entry() and answerOf() make a core answer and computeGroups() turns it
// into groups. From shownGroupsByMode on, the groups are set in a provider container and the
// derived providers are read back at once, without a core client.
class TestProxyGroups : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void sortOrders_data()
    {
        QTest::addColumn<ProxiesSortType>("sort");
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<QStringList>("expected");
        const QStringList names = { u"Node 2"_s, u"a"_s, u"Node 10"_s, u"B"_s, u"N"_s, u"No"_s };
        // Uppercase goes before lowercase (B is 66, a is 97) and N before No, its longer form.
        // Digits are not read as numbers: at the sixth character 1 is below 2, so Node 10 precedes
        // Node 2.
        QTest::newRow("none keeps the core's order") << ProxiesSortType::none << names << names;
        QTest::newRow("name: code units, prefix first")
            << ProxiesSortType::name << names << QStringList { u"B"_s, u"N"_s, u"No"_s, u"Node 10"_s, u"Node 2"_s, u"a"_s };
        // Delays below: 120, untested, -1, 80 (see the delay map of the test).
        QTest::newRow("delay: positive, untested, failed")
            << ProxiesSortType::delay << QStringList { u"d120"_s, u"dnone"_s, u"dfail"_s, u"d80"_s }
            << QStringList { u"d80"_s, u"d120"_s, u"dnone"_s, u"dfail"_s };
        // Failures sort by value, so -5 goes before -1. The zero and the missing delay tie and
        // keep the order they came in, dzero before dnone.
        QTest::newRow("delay: 0 sits with untested, failures ascend")
            << ProxiesSortType::delay << QStringList { u"dfail"_s, u"dzero"_s, u"dfail5"_s, u"d80"_s, u"dnone"_s }
            << QStringList { u"d80"_s, u"dzero"_s, u"dnone"_s, u"dfail5"_s, u"dfail"_s };
    }
    void sortOrders()
    {
        QFETCH(ProxiesSortType, sort);
        QFETCH(QStringList, members);
        QFETCH(QStringList, expected);
        QList<Json> entries { entry(u"G"_s, u"Selector"_s, members) };
        // A member without an entry would be dropped from G. Shadowsocks is not a group type, so G
        // stays the one group of the result.
        for (const QString &m : members)
            entries << entry(m, u"Shadowsocks"_s);
        core::ComputeGroupsState state;
        state.proxiesData = answerOf(entries);
        state.sortType = sort;
        state.defaultTestUrl = url;
        // dnone is present with no value, which has to sort like a node that was never tested.
        state.delayMap[url] = { { u"d120"_s, 120 }, { u"dfail"_s, -1 }, { u"dfail5"_s, -5 },
                                { u"d80"_s, 80 },   { u"dzero"_s, 0 },  { u"dnone"_s, std::nullopt } };
        const QList<core::Group> groups = computeGroups(state);
        QCOMPARE(groups.size(), 1);
        QCOMPARE(memberNames(groups.at(0)), expected);
    }

    // A member that is a group sorts by the proxy it finally uses, under the
    // innermost group's URL when that one has its own.
    void nestedGroupsSortByTheirChoice()
    {
        const QString own = QStringLiteral("http://t/own");
        core::ComputeGroupsState state;
        state.proxiesData = answerOf({ entry(u"Top"_s, u"Selector"_s, { u"Inner"_s, u"Plain"_s }),
                                       entry(u"Inner"_s, u"Selector"_s, { u"Fast"_s }, u"Fast"_s, own),
                                       entry(u"Fast"_s, u"Vmess"_s), entry(u"Plain"_s, u"Vmess"_s) });
        state.sortType = ProxiesSortType::delay;
        state.defaultTestUrl = url;
        // Fast is 500 under the default URL and 10 under Inner's own, with Plain at 50 between
        // them, so the place of Inner tells which URL was used.
        state.delayMap[url] = { { u"Plain"_s, 50 }, { u"Fast"_s, 500 } };
        state.delayMap[own] = { { u"Fast"_s, 10 } };
        QCOMPARE(memberNames(computeGroups(state).at(0)), (QStringList { u"Inner"_s, u"Plain"_s }));
        // Without its own URL the group's (default) one counts: Fast is 500 there.
        state.proxiesData = answerOf({ entry(u"Top"_s, u"Selector"_s, { u"Inner"_s, u"Plain"_s }),
                                       entry(u"Inner"_s, u"Selector"_s, { u"Fast"_s }, u"Fast"_s), entry(u"Fast"_s, u"Vmess"_s),
                                       entry(u"Plain"_s, u"Vmess"_s) });
        // The 10 is still in the map under the other URL but no longer counts: 500 against 50 puts
        // Plain first.
        QCOMPARE(memberNames(computeGroups(state).at(0)), (QStringList { u"Plain"_s, u"Inner"_s }));
    }

    void answerShapes()
    {
        core::ComputeGroupsState state;
        // An empty proxies map gives nothing, whatever u"all"_s lists.
        state.proxiesData.all = { u"G"_s };
        QVERIFY(computeGroups(state).isEmpty());
        // Members without an entry are dropped, plain proxies are no groups.
        state.proxiesData = answerOf({ entry(u"G"_s, u"URLTest"_s, { u"A"_s, u"Ghost"_s }), entry(u"A"_s, u"Trojan"_s) },
                                     { u"A"_s, u"G"_s, u"Missing"_s });
        const QList<core::Group> groups = computeGroups(state);
        // Of the three listed names, A is a plain proxy and Missing has no entry, so G is at index
        // 0 although it is listed second.
        QCOMPARE(groups.size(), 1);
        QCOMPARE(groups.at(0).name, QStringLiteral("G"));
        QCOMPARE(groups.at(0).type, GroupType::URLTest);
        QCOMPARE(memberNames(groups.at(0)), QStringList { u"A"_s });
        // A malformed group entry fails the whole computation.
        Json bad = entry(u"H"_s, u"Selector"_s);
        // The entry stays filed and listed under H, so the computation does reach it; just the
        // name inside is gone.
        bad.erase("name");
        state.proxiesData.proxies.insert(u"H"_s, bad);
        state.proxiesData.all.append(u"H"_s);
        // The sound group G is not returned on its own: the caller gets the exception and no
        // partial list.
        QVERIFY_THROWS_EXCEPTION(DecodeError, computeGroups(state));
    }

    // Large groups are read and ordered each on a thread of their own: the
    // same groups, in the same orders, as one after the other, and the
    // error of the first malformed group in the core's order.
    void largeGroupsReadAsSmallOnes()
    {
        constexpr int nodes = 6000; // four groups of them: past the size read in parallel
        QList<Json> entries;
        QStringList names;
        core::DelayMap delays;
        for (int i = 0; i < nodes; ++i) {
            // 7919 shares no factor with 6000, so the names n0 to n5999 come up once each in a
            // scattered order: n0, n1919, n3838 and so on.
            const QString name = u"n%1"_s.arg((i * 7919) % nodes);
            names << name;
            entries << entry(name, u"Trojan"_s);
            // Mixes the three kinds of delay: i = 5 is untested, i = 4 has failed, i = 1 gives 31.
            // Values repeat, as i = 401 gives 31 again, so a sort that did not keep ties in order
            // would show up.
            delays[url][name] = i % 5 == 0 ? std::optional<int>() : std::optional<int>(i % 4 == 0 ? -1 : (i * 31) % 400);
        }
        QStringList reversed = names;
        std::reverse(reversed.begin(), reversed.end());
        // A lists the group B as a member, so sorting A needs B's choice while B is a large group
        // itself. D lists its first 5000 names twice, 11000 members in all, and the repeats must
        // survive.
        entries << entry(u"A"_s, u"Selector"_s, QStringList { u"B"_s } + names) << entry(u"B"_s, u"URLTest"_s, reversed, u"n1"_s)
                << entry(u"C"_s, u"Fallback"_s, names.mid(100)) << entry(u"D"_s, u"Selector"_s, names.mid(0, 5000) + names);
        core::ComputeGroupsState state;
        state.proxiesData = answerOf(entries);
        state.defaultTestUrl = url;
        state.delayMap = delays;
        // The reference, read without computeGroups. The sort type is still at its default here,
        // so both results must agree member by member.
        const QList<core::Group> usual = state.proxiesData.groups();
        QCOMPARE(usual.size(), 4);
        QCOMPARE(computeGroups(state), usual);

        state.sortType = ProxiesSortType::name;
        const QList<core::Group> byName = computeGroups(state);
        state.sortType = ProxiesSortType::delay;
        const QList<core::Group> byDelay = computeGroups(state);
        QCOMPARE(byName.size(), usual.size());
        QCOMPARE(byDelay.size(), usual.size());
        for (qsizetype g = 0; g < usual.size(); ++g) {
            // The expected order comes from sorting the reference one group at a time with the
            // same comparison. It has to be a stable sort, so that ties stay in the core's order.
            QList<core::Proxy> named = usual[g].all;
            std::stable_sort(named.begin(), named.end(), [](const core::Proxy &a, const core::Proxy &b) { return nameLess(a.name, b.name); });
            QCOMPARE(byName[g].all, named);
            // Plain members sort by their own delay; B (a member of A) by n1's.
            auto delayOf = [&](const core::Proxy &p) { return delays[url].value(p.name == u"B"_s ? u"n1"_s : p.name).value_or(0); };
            // An untested member is given to delayLess as 0, which places it after the positive
            // delays and before the failed ones.
            QList<core::Proxy> timed = usual[g].all;
            std::stable_sort(timed.begin(), timed.end(), [&](const core::Proxy &a, const core::Proxy &b) { return delayLess(delayOf(a), delayOf(b)); });
            QCOMPARE(byDelay[g].all, timed);
        }

        // Malformed: B, then D; B's error is the one given.
        Json noName = entry(u"B"_s, u"URLTest"_s, reversed);
        noName.erase("name");
        state.proxiesData.proxies.insert(u"B"_s, noName);
        QString first;
        try {
            computeGroups(state);
        } catch (const DecodeError &e) {
            first = QString::fromUtf8(e.what());
        }
        // An empty text would mean that nothing was thrown, and the comparisons below could then
        // pass without any error.
        QVERIFY(!first.isEmpty());
        // D fails for another reason than B: its flag is a string instead of a boolean.
        Json wrongHidden = entry(u"D"_s, u"Selector"_s, names);
        wrongHidden["hidden"] = "yes";
        state.proxiesData.proxies.insert(u"D"_s, wrongHidden);
        // Both groups are bad now, and D may be found bad before B is. Repeating the run gives a
        // result that depends on thread timing more chances to differ.
        for (int round = 0; round < 5; ++round) {
            QString given;
            try {
                computeGroups(state);
            } catch (const DecodeError &e) {
                given = QString::fromUtf8(e.what());
            }
            QCOMPARE(given, first);
        }
    }

    void shownGroupsByMode_data()
    {
        QTest::addColumn<Mode>("mode");
        QTest::addColumn<bool>("withGlobal");
        QTest::addColumn<QStringList>("shown");
        // GLOBAL is a visible selector as well, yet rule mode leaves it out. Global mode shows it
        // alone, or nothing when it is absent, and direct mode shows nothing even when it is
        // there.
        QTest::newRow("rule: visible selectors only") << Mode::rule << true << QStringList { u"Proxy"_s };
        QTest::newRow("global") << Mode::global << true << QStringList { u"GLOBAL"_s };
        QTest::newRow("global without GLOBAL") << Mode::global << false << QStringList {};
        QTest::newRow("direct") << Mode::direct << true << QStringList {};
    }
    void shownGroupsByMode()
    {
        QFETCH(Mode, mode);
        QFETCH(bool, withGlobal);
        QFETCH(QStringList, shown);
        // The other groups differ from Proxy in one point: no flag, a true flag, or an automatic
        // type. A missing flag does not count as visible, since NoFlag is not expected in any row.
        QList<Json> entries { entry(u"Proxy"_s, u"Selector"_s, { u"A"_s }),
                              entry(u"NoFlag"_s, u"Selector"_s, { u"A"_s }, {}, {}, std::nullopt),
                              entry(u"Hidden"_s, u"Selector"_s, { u"A"_s }, {}, {}, true),
                              entry(u"Auto"_s, u"URLTest"_s, { u"A"_s }),
                              entry(u"Back"_s, u"Fallback"_s, { u"A"_s }),
                              entry(u"A"_s, u"Vmess"_s) };
        if (withGlobal)
            entries << entry(u"GLOBAL"_s, u"Selector"_s, { u"Proxy"_s, u"A"_s });
        core::ComputeGroupsState in;
        in.proxiesData = answerOf(entries);
        state::ProviderContainer c;
        c.set(state::groupsProvider, computeGroups(in));
        config::ClashConfig patch;
        patch.mode = mode;
        c.set(state::patchClashConfigProvider, patch);
        QStringList got;
        for (const core::Group &g : c.read(state::currentGroupsStateProvider).value)
            got << g.name;
        QCOMPARE(got, shown);
    }

    // The core moving an automatic group to another member changes nothing
    // shown; a change of membership does.
    void currentChoicesDoNotRebuild()
    {
        state::ProviderContainer c;
        QObject context;
        core::ComputeGroupsState in;
        in.proxiesData = answerOf({ entry(u"Proxy"_s, u"Selector"_s, { u"Auto"_s, u"A"_s }, u"Auto"_s),
                                    entry(u"Auto"_s, u"URLTest"_s, { u"A"_s, u"B"_s }, u"A"_s), entry(u"A"_s, u"Vmess"_s),
                                    entry(u"B"_s, u"Vmess"_s) });
        c.set(state::groupsProvider, computeGroups(in));
        int changes = 0;
        // Counts publications of the projection, not writes to groupsProvider; an equal projected
        // value must not reach the listener.
        c.listen(state::currentGroupsStateProvider, &context, [&](const auto &, const auto &) { ++changes; });
        const state::GroupsState first = c.read(state::currentGroupsStateProvider);
        // The core said Auto, but the projection carries an empty string in its place. This is
        // what makes two answers with different choices compare equal.
        QCOMPARE(first.value.at(0).now, std::optional<QString>(QString()));

        // Both choices move, Proxy from Auto to A and Auto from A to B, while the members, types
        // and order stay as they were.
        in.proxiesData = answerOf({ entry(u"Proxy"_s, u"Selector"_s, { u"Auto"_s, u"A"_s }, u"A"_s),
                                    entry(u"Auto"_s, u"URLTest"_s, { u"A"_s, u"B"_s }, u"B"_s), entry(u"A"_s, u"Vmess"_s),
                                    entry(u"B"_s, u"Vmess"_s) });
        c.set(state::groupsProvider, computeGroups(in));
        QCOMPARE(changes, 0);
        // The live choice is still there for whoever asks.
        QCOMPARE(c.read(state::groupsProvider).at(1).now, std::optional<QString>(u"B"_s));

        // Auto goes away both as a group and as a member of Proxy, yet this is one publication.
        in.proxiesData = answerOf({ entry(u"Proxy"_s, u"Selector"_s, { u"A"_s }, u"A"_s), entry(u"A"_s, u"Vmess"_s) });
        c.set(state::groupsProvider, computeGroups(in));
        QCOMPARE(changes, 1);
    }

    void searchNarrowsMembers()
    {
        core::ComputeGroupsState in;
        in.proxiesData = answerOf({ entry(u"One"_s, u"Selector"_s, { u"HK-01"_s, u"Hong Kong hk2"_s, u"JP"_s }),
                                    entry(u"Two"_s, u"Selector"_s, { u"JP"_s }), entry(u"HK-01"_s, u"Vmess"_s),
                                    entry(u"Hong Kong hk2"_s, u"Vmess"_s), entry(u"JP"_s, u"Vmess"_s) });
        state::ProviderContainer c;
        c.set(state::groupsProvider, computeGroups(in));
        // The match ignores case and looks anywhere in the name: hk finds HK-01 and the end of
        // Hong Kong hk2. Two is left without members and is dropped as a group.
        const state::GroupsState hk = c.read(state::filterGroupsStateProvider(QStringLiteral("hk")));
        QCOMPARE(hk.value.size(), 1);
        QCOMPARE(memberNames(hk.value.at(0)), (QStringList { u"HK-01"_s, u"Hong Kong hk2"_s }));
        // An empty search filters nothing, so both groups are back.
        QCOMPARE(c.read(state::filterGroupsStateProvider(QString())).value.size(), 2);
    }
};

// Supplies main() with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is declared in a .cpp file.
QTEST_GUILESS_MAIN(TestProxyGroups)
#include "tst_proxy_groups.moc"
