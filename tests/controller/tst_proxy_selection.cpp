// Choosing nodes, delay tests and connection records, against a scripted core.

#include "FakeCoreClient.h"
#include "controller/DelayTests.h"
#include "controller/ProxyGroups.h"
#include "controller/ProxySelection.h"
#include "core/CoreController.h"
#include "state/DerivedProviders.h"
#include "state/Notifiers.h"
#include "support/WaitTask.h"

#include <QSignalSpy>
#include <QTest>

using namespace tv;
using namespace Qt::StringLiterals;
using namespace tv::controller;
using tv::test::FakeCoreClient;

namespace {

// The current profile of the fixtures (id 1); the container starts with it,
// so no profile stream replaces it.
config::AppSettingProps settingsWithTestUrl();

// The id has to equal the one given to currentProfileIdProvider in the fixture, or the container
// would have no current profile to store choices in.
config::Profile profileOne()
{
    config::Profile p;
    p.id = 1;
    return p;
}

// The default type makes a plain node. A member that stands for a group needs its group type here,
// as Inner gets in the delay run.
core::Proxy proxy(const QString &name, const QString &type = QStringLiteral("Vmess"))
{
    core::Proxy p;
    p.name = name;
    p.type = type;
    return p;
}

// Builds the computed form directly, without a core answer. Members are made as plain Vmess nodes
// whatever their names, and the group is marked visible.
core::Group group(const QString &name, GroupType type, const QStringList &members, std::optional<QString> now = {},
                  std::optional<QString> testUrl = {})
{
    core::Group g;
    g.name = name;
    g.type = type;
    for (const QString &m : members)
        g.all.append(proxy(m));
    g.now = now;
    g.testUrl = testUrl;
    g.hidden = false;
    return g;
}

const QString defaultUrl = QStringLiteral("http://t/default");

// Delays of nodes without a URL of their own are filed under this setting, so tests look them up
// by defaultUrl.
config::AppSettingProps settingsWithTestUrl()
{
    config::AppSettingProps settings;
    settings.testUrl = defaultUrl;
    return settings;
}

// A container with one current profile, a scripted core and a virtual clock.
struct Fixture
{
    // Members are built in the order of their declaration, so the clock exists before the
    // debouncer and the client before the core that takes it. ProxySelection is made last, from
    // parts declared ahead of it, and is destroyed before them.
    Fixture()
        : debouncer(&clock)
        , core(client)
    {
        ProxySelectionHooks hooks;
        // Replaces the whole profile list, which loses nothing as the fixture has a single
        // profile. Writing it back to the container is what lets stored() see a choice.
        hooks.setProfile = [this](const config::Profile &profile) {
            ++profileWrites;
            c.set(state::profilesProvider, QList<config::Profile> { profile });
        };
        hooks.showMessage = [this](const QString &text) { messages << text; };
        // The refresh is counted but not carried out, so the groups stay as the test set them.
        hooks.scheduleUpdateGroups = [this] { ++refreshes; };
        selection = std::make_unique<ProxySelection>(c, core, debouncer, hooks);
        // Tests of delays replace this whole function; they then have no scripted answer for a
        // switch.
        client.respond = [this](ActionMethod m, const Json &data) -> std::optional<Json> {
            if (m == ActionMethod::changeProxy) {
                // The request arrives as JSON text. Parsing and dumping it again removes
                // differences of spacing and key order, so it can be compared with change() as a
                // string.
                sentChanges << fromStd(parseJson(data.get<std::string>()).dump());
                return changeAnswer;
            }
            // Lets a successful switch go on to its handling of connections with a positive
            // answer.
            if (m == ActionMethod::closeConnections || m == ActionMethod::resetConnections)
                return Json(true);
            return std::nullopt;
        };
    }
    // An empty optional means that nothing was stored for the group, while an empty string is a
    // choice that was released. The tap tests tell the two apart.
    std::optional<QString> stored(const QString &group) { return c.read(state::getProxyNameProvider(group)); }
    // Lets the debounced switch run and its coroutine finish.
    void settle()
    {
        QCoreApplication::processEvents();
        // 600 ms is the full quiet time: after 599 ms nothing has been sent yet. Events are
        // processed before the step for work already queued, and after it so the coroutine of the
        // switch can go on.
        clock.advance(600);
        QCoreApplication::processEvents();
    }

    state::ProviderContainer c { { state::overrideWithValue(state::profilesProvider, QList<config::Profile> { profileOne() }),
                                   state::overrideWithValue(state::currentProfileIdProvider, std::optional<qint64>(1)),
                                   state::overrideWithValue(state::appSettingProvider, settingsWithTestUrl()) } };
    VirtualClock clock;
    Debouncer debouncer;
    FakeCoreClient client;
    core::CoreController core;
    std::unique_ptr<ProxySelection> selection;
    // An empty text means the core accepted the switch, any other text is its error, and an empty
    // optional is a request left unanswered.
    std::optional<Json> changeAnswer = Json("");
    QStringList sentChanges;
    QStringList messages;
    int profileWrites = 0;
    int refreshes = 0;
};

// Keys are in alphabetical order and without spaces, as dump() writes them. Names are inserted
// without escaping, so they must not contain quotes or backslashes.
QString change(const QString &group, const QString &proxy)
{
    return QStringLiteral("{\"group-name\":\"%1\",\"proxy-name\":\"%2\"}").arg(group, proxy);
}

} // namespace

// The tap tests follow one course: onSelect() stores the choice at once, the debounced switch goes
// to the core after the quiet time, and its answer leads to an IP check or to a return to the
// former choice. Delay tests give the same fixture another script and run a DelayTester on it. The
// record tests need neither.
class TestProxySelection : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // "before" is the choice stored ahead of a tap on B, and "after" the one expected straight
    // after it. An empty "sent" goes with one toast: the refused types change nothing and ask the
    // core nothing.
    void tapRuleByGroupType_data()
    {
        QTest::addColumn<GroupType>("type");
        QTest::addColumn<std::optional<QString>>("before");
        QTest::addColumn<std::optional<QString>>("after");
        QTest::addColumn<QStringList>("sent");
        QTest::addColumn<int>("toasts");
        using O = std::optional<QString>;
        QTest::newRow("selector takes the node")
            << GroupType::Selector << O() << O(u"B"_s) << QStringList { change(u"G"_s, u"B"_s) } << 0;
        QTest::newRow("selector: same node, still sent")
            << GroupType::Selector << O(u"B"_s) << O(u"B"_s) << QStringList { change(u"G"_s, u"B"_s) } << 0;
        QTest::newRow("urltest fixed") << GroupType::URLTest << O() << O(u"B"_s) << QStringList { change(u"G"_s, u"B"_s) } << 0;
        // Tapping the node that is already chosen releases an automatic group: an empty name is
        // stored and sent. A selector in the same position keeps B and sends it again.
        QTest::newRow("urltest: fixed node released")
            << GroupType::URLTest << O(u"B"_s) << O(u""_s) << QStringList { change(u"G"_s, u""_s) } << 0;
        QTest::newRow("fallback fixed elsewhere")
            << GroupType::Fallback << O(u"A"_s) << O(u"B"_s) << QStringList { change(u"G"_s, u"B"_s) } << 0;
        QTest::newRow("load balance refuses") << GroupType::LoadBalance << O() << O() << QStringList {} << 1;
        QTest::newRow("relay refuses") << GroupType::Relay << O(u"A"_s) << O(u"A"_s) << QStringList {} << 1;
    }
    void tapRuleByGroupType()
    {
        QFETCH(GroupType, type);
        QFETCH(std::optional<QString>, before);
        QFETCH(std::optional<QString>, after);
        QFETCH(QStringList, sent);
        QFETCH(int, toasts);
        Fixture f;
        f.c.set(state::groupsProvider, QList<core::Group> { group(u"G"_s, type, { u"A"_s, u"B"_s }) });
        if (before)
            f.selection->updateCurrentSelectedMap(u"G"_s, *before);
        f.selection->onSelect(u"G"_s, type, u"B"_s);
        // Read before the clock moves: the choice is stored by the tap itself, not by the later
        // switch.
        QCOMPARE(f.stored(u"G"_s), after);
        f.settle();
        QCOMPARE(f.sentChanges, sent);
        QCOMPARE(f.messages.size(), toasts);
        if (toasts)
            QCOMPARE(f.messages.at(0), QStringLiteral("The current proxy group cannot be selected."));
        // One IP check for an accepted switch, none for a refused tap; the list holds one entry or
        // none.
        QCOMPARE(f.c.read(state::checkIpNumProvider), sent.size());
    }

    // One pending switch for the whole application.
    void oneQuietTimeForAllTaps()
    {
        Fixture f;
        f.c.set(state::groupsProvider,
                QList<core::Group> { group(u"G"_s, GroupType::Selector, { u"A"_s, u"B"_s, u"C"_s }),
                                     group(u"H"_s, GroupType::Selector, { u"X"_s }) });
        f.selection->onSelect(u"G"_s, GroupType::Selector, u"A"_s);
        // The taps fall at 0 ms (A), 300 ms (B and X) and 899 ms (C). Each restarts the quiet
        // time, so the one switch goes out at 1499 ms.
        f.clock.advance(300);
        f.selection->onSelect(u"G"_s, GroupType::Selector, u"B"_s);
        f.selection->onSelect(u"H"_s, GroupType::Selector, u"X"_s);
        f.clock.advance(599);
        QVERIFY(f.sentChanges.isEmpty());
        f.selection->onSelect(u"G"_s, GroupType::Selector, u"C"_s);
        f.settle();
        // The last tap replaces whatever was pending, also that of another group: X is stored for
        // H, but no request for H is sent.
        QCOMPARE(f.sentChanges, QStringList { change(u"G"_s, u"C"_s) });
        QCOMPARE(f.stored(u"G"_s), std::optional<QString>(u"C"_s));
        QCOMPARE(f.stored(u"H"_s), std::optional<QString>(u"X"_s));
        QCOMPARE(f.refreshes, 1);
    }

    void globalNeverRestsOnDirect_data()
    {
        QTest::addColumn<QStringList>("members");
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("sentTo");
        // A tap on DIRECT ends on A, the first member that is neither DIRECT nor REJECT. The
        // replacement is made before storing, so the stored and the sent name agree.
        QTest::newRow("first real member") << QStringList { u"DIRECT"_s, u"REJECT"_s, u"A"_s, u"B"_s } << u"A"_s << u"A"_s;
        // Without any other member DIRECT is kept, and the switch is still sent.
        QTest::newRow("nothing else") << QStringList { u"DIRECT"_s, u"REJECT"_s } << u"DIRECT"_s << u"DIRECT"_s;
    }
    void globalNeverRestsOnDirect()
    {
        QFETCH(QStringList, members);
        QFETCH(QString, stored);
        QFETCH(QString, sentTo);
        Fixture f;
        f.c.set(state::groupsProvider, QList<core::Group> { group(u"GLOBAL"_s, GroupType::Selector, members) });
        f.selection->onSelect(u"GLOBAL"_s, GroupType::Selector, u"DIRECT"_s);
        QCOMPARE(f.stored(u"GLOBAL"_s), std::optional<QString>(stored));
        f.settle();
        QCOMPARE(f.sentChanges, QStringList { change(u"GLOBAL"_s, sentTo) });
    }

    void globalModeMovesOffDirect()
    {
        Fixture f;
        f.c.set(state::groupsProvider,
                QList<core::Group> {
                    group(u"GLOBAL"_s, GroupType::Selector, { u"DIRECT"_s, u"REJECT"_s, u"A"_s }, QStringLiteral("DIRECT")) });
        // The group rests on DIRECT in the core and has no stored choice. The same call is made
        // before and after the mode changes, so the mode alone decides.
        f.selection->applyGlobalModeSelection();
        QCOMPARE(f.stored(u"GLOBAL"_s), std::nullopt); // rule mode: nothing
        config::ClashConfig patch;
        patch.mode = Mode::global;
        f.c.set(state::patchClashConfigProvider, patch);
        f.selection->applyGlobalModeSelection();
        QCOMPARE(f.stored(u"GLOBAL"_s), std::optional<QString>(u"A"_s));
        // The move takes the same debounced way as a tap and reaches the core after the quiet
        // time.
        f.settle();
        QCOMPARE(f.sentChanges, QStringList { change(u"GLOBAL"_s, u"A"_s) });
    }

    // A switch the core refuses or leaves unanswered is an error, and the
    // choice shown goes back to the one before.
    void failedSwitchIsNotShownAsDone_data()
    {
        QTest::addColumn<std::optional<Json>>("answer");
        QTest::addColumn<QString>("reason");
        QTest::newRow("error text") << std::optional<Json>(Json("proxy B not exist")) << u"proxy B not exist"_s;
        // The user's language, not words of our own.
        QTest::newRow("no answer") << std::optional<Json>()
                                   << u"Request timeout, please check your network connection and try again"_s;
    }
    void failedSwitchIsNotShownAsDone()
    {
        QFETCH(std::optional<Json>, answer);
        QFETCH(QString, reason);
        Fixture f;
        f.c.set(state::groupsProvider,
                QList<core::Group> { group(u"G"_s, GroupType::Selector, { u"A"_s, u"B"_s }, QStringLiteral("A")) });
        // Stores the former choice without a request, so there is a known value for the failed
        // switch to return to.
        f.selection->updateCurrentSelectedMap(u"G"_s, u"A"_s);
        f.changeAnswer = answer;
        // The spy must be connected before the switch runs, or the signal would be missed.
        QSignalSpy failed(f.selection.get(), &ProxySelection::changeFailed);
        f.selection->onSelect(u"G"_s, GroupType::Selector, u"B"_s);
        // While the answer is open, the new choice is already shown; going back happens after the
        // failure.
        QCOMPARE(f.c.read(state::getSelectedProxyNameProvider(u"G"_s)), std::optional<QString>(u"B"_s));
        f.settle();
        QCOMPARE(failed.size(), 1);
        QCOMPARE(f.stored(u"G"_s), std::optional<QString>(u"A"_s));
        QCOMPARE(f.c.read(state::getSelectedProxyNameProvider(u"G"_s)), std::optional<QString>(u"A"_s));
        QCOMPARE(f.messages, QStringList { ProxySelection::failureText(u"G"_s, u"B"_s, reason) });
        QCOMPARE(f.c.read(state::checkIpNumProvider), 0);
        // The groups are refreshed after a failure too, whereas the IP check is left out because
        // the exit has not changed.
        QCOMPARE(f.refreshes, 1);
        // Connections are neither closed nor reset when the switch did not happen.
        QCOMPARE(f.client.count(ActionMethod::closeConnections) + f.client.count(ActionMethod::resetConnections), 0);
    }

    // ---- delay tests

    void delayRunTestsEachNameOnce()
    {
        Fixture f;
        const QString own = QStringLiteral("http://t/own");
        // The container knows Inner alone as a group, so the tester can resolve it to X; the other
        // nodes are taken as they are.
        f.c.set(state::groupsProvider,
                QList<core::Group> { group(u"Inner"_s, GroupType::Selector, { u"X"_s }, QStringLiteral("X"), own) });
        QList<Json> asked;
        f.client.respond = [&](ActionMethod m, const Json &data) -> std::optional<Json> {
            if (m != ActionMethod::asyncTestDelay)
                return std::nullopt;
            const Json params = parseJson(data.get<std::string>());
            asked << params;
            const std::string name = params["proxy-name"].get<std::string>();
            if (name == "Slow")
                return std::nullopt; // no answer in time
            // The answer is JSON text inside a JSON value and repeats the URL of the request,
            // under which the delay is then stored. X gets a value of its own so that it can be
            // told from the rest.
            Json d = { { "name", name }, { "url", params["test-url"] }, { "value", name == "X" ? 33 : 120 } };
            return Json(d.dump());
        };
        DelayTester tester(f.c, f.core);
        QList<core::Proxy> nodes;
        for (int i = 0; i < 250; ++i)
            nodes << proxy(QStringLiteral("N%1").arg(i));
        nodes << proxy(u"N0"_s) << proxy(u"Inner"_s, u"Selector"_s) << proxy(u"Slow"_s);
        test::wait(tester.testProxiesDelay(nodes, std::nullopt));
        // 253 nodes go in: N0 to N249, N0 again, Inner and Slow. The repeated N0 is asked once,
        // which leaves 252 requests.
        QCOMPARE(asked.size(), 252);
        QCOMPARE(asked.at(0)["timeout"].get<int>(), 5000);
        // The nested group is tested as its choice, under its own URL.
        QCOMPARE(asked.at(250)["proxy-name"].get<std::string>(), std::string("X"));
        QCOMPARE(fromStd(asked.at(250)["test-url"].get<std::string>()), own);
        const core::DelayMap delays = f.c.read(state::delayDataSourceProvider);
        QCOMPARE(delays.value(defaultUrl).value(u"N249"_s), std::optional<int>(120));
        // A request without an answer is stored as -1, a failed delay, and does not stop the run.
        QCOMPARE(delays.value(defaultUrl).value(u"Slow"_s), std::optional<int>(-1));
        QCOMPARE(delays.value(own).value(u"X"_s), std::optional<int>(33));
        // Shown as measured, on the member's card too.
        QCOMPARE(f.c.read(state::getDelayProvider(state::DelayQuery { {}, u"Inner"_s, std::nullopt })), std::optional<int>(33));
        // The request to sort again is made once for the run, not once per node.
        QCOMPARE(f.c.read(state::sortNumProvider), 1);
        // The whole burst reached the store in a handful of writes.
        QVERIFY2(tester.store().writes() <= 3, qPrintable(QString::number(tester.store().writes())));
    }

    void delayAnswerThatIsNoDelayFailsTheRun()
    {
        Fixture f;
        f.client.respond = [](ActionMethod m, const Json &) -> std::optional<Json> {
            if (m == ActionMethod::asyncTestDelay)
                return Json("not json");
            return std::nullopt;
        };
        DelayTester tester(f.c, f.core);
        QVERIFY_THROWS_EXCEPTION(DecodeError, test::wait(tester.testProxiesDelay({ proxy(u"A"_s) }, std::nullopt)));
        // The exception leaves the run before it asks for a new sorting.
        QCOMPARE(f.c.read(state::sortNumProvider), 0);
        // The spinner value was stored before the answer.
        tester.store().flush();
        QCOMPARE(f.c.read(state::delayDataSourceProvider).value(defaultUrl).value(u"A"_s), std::optional<int>(0));
    }

    void storingAnEqualValuePublishesNothing()
    {
        state::ProviderContainer c;
        QObject context;
        int changes = 0;
        c.listen(state::delayDataSourceProvider, &context, [&](const auto &, const auto &) { ++changes; });
        const core::Delay d { {}, QStringLiteral("A"), QStringLiteral("u"), 10 };
        // The same delay twice in one batch is one change. The return value says whether anything
        // was published, so storing it again gives false.
        QVERIFY(storeDelays(c, { d, d }));
        QVERIFY(!storeDelays(c, { d }));
        QCOMPARE(changes, 1);
    }

    // The first URL that is not blank wins: innermost group, then the given one, then the default.
    // Two spaces count as blank, just like an empty string.
    void testUrlChoice_data()
    {
        QTest::addColumn<std::optional<QString>>("innermost");
        QTest::addColumn<std::optional<QString>>("given");
        QTest::addColumn<QString>("expected");
        using O = std::optional<QString>;
        QTest::newRow("innermost first") << O(u"http://in"_s) << O(u"http://given"_s) << u"http://in"_s;
        QTest::newRow("blank innermost") << O(u"  "_s) << O(u"http://given"_s) << u"http://given"_s;
        QTest::newRow("default last") << O() << O(u""_s) << defaultUrl;
    }
    void testUrlChoice()
    {
        QFETCH(std::optional<QString>, innermost);
        QFETCH(std::optional<QString>, given);
        QFETCH(QString, expected);
        QCOMPARE(delayTestUrl(innermost, given, defaultUrl), expected);
    }

    // ---- connection records

    void connectionRecordsDecode()
    {
        const Json meta = parseJson(std::string(R"({"uid":3.9})"));
        const core::Metadata m = core::Metadata::fromJson(meta);
        // A fractional number is cut, not rounded: 3.9 gives 3. Absent text and lists become
        // empty, while an absent dnsMode stays without a value.
        QCOMPARE(m.uid, 3);
        QCOMPARE(m.host, QString());
        QVERIFY(m.sourceGeoIP.isEmpty() && m.destinationGeoIP.isEmpty());
        QCOMPARE(m.dnsMode, std::nullopt);
        Json t = parseJson(std::string(
            R"({"id":"1","start":"2024-01-01T00:00:00Z","metadata":{"dnsMode":"fake-ip"},"chains":["A"],"rule":"MATCH","rulePayload":""})"));
        const core::TrackerInfo info = core::TrackerInfo::fromJson(t);
        // The record has no traffic fields: the totals fall back to 0, but the speed stays unset,
        // so "not known" differs from "nothing moved".
        QCOMPARE(info.upload, 0);
        QCOMPARE(info.download, 0);
        QCOMPARE(info.downloadSpeed, std::nullopt);
        QCOMPARE(info.toJson()["metadata"]["dnsMode"].get<std::string>(), std::string("fake-ip"));
        // An unknown mode name fails the decoding, unlike an absent one, which is accepted.
        t["metadata"]["dnsMode"] = "other";
        QVERIFY_THROWS_EXCEPTION(DecodeError, core::TrackerInfo::fromJson(t));
    }

    void connectionRecordsAreBounded()
    {
        state::ProviderContainer c;
        // Sets the limit on an empty list before anything is added.
        state::FixedListNotifier::replaceEmpty(c, state::requestsProvider, 1000);
        for (int i = 0; i < 1001; ++i) {
            core::TrackerInfo t;
            t.id = QString::number(i);
            state::FixedListNotifier::add(c, state::requestsProvider, t);
        }
        const FixedList<core::TrackerInfo> list = c.read(state::requestsProvider);
        // Ids 0 to 1000 are 1001 records for 1000 places: adding the last pushes out the oldest,
        // id 0, and the list starts at 1.
        QCOMPARE(list.size(), 1000);
        QCOMPARE(list.at(0).id, QStringLiteral("1"));
    }
};

// The QCoreApplication made here also provides the event processing that settle() depends on.
QTEST_GUILESS_MAIN(TestProxySelection)
#include "tst_proxy_selection.moc"
