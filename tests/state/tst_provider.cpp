// The provider layer: when observers hear of changes, how derived providers
// recompute, how listeners end, families, overrides and lifetimes.

#include "state/Provider.h"

#include <QTest>
#include <QTimer>
#include <cmath>

using namespace tv;
using namespace tv::state;

namespace {

// Carries a number, a string and a list, so a test can change one field and leave the others
// equal. The default port 7890 is the value portProvider and switchingProvider yield until a test
// sets another record.
struct Props : Record<Props>
{
    int port = 7890;
    QString mode = QStringLiteral("rule");
    QStringList bypass;

    static constexpr const char *typeName = "Props";
    // A member added to the record needs its own entry here too, since this tuple is what pairs
    // each member with its name.
    static constexpr auto fields()
    {
        return std::tuple { field(&Props::port, "port"), field(&Props::mode, "mode"), field(&Props::bypass, "bypass") };
    }
};

// Argument type of describeFamily. The build there reads name but not url, so two queries that
// differ in url alone give the same text and still count as separate members.
struct Query : Record<Query>
{
    QString name;
    std::optional<QString> url;

    static constexpr const char *typeName = "Query";
    static constexpr auto fields() { return std::tuple { field(&Query::name, "name"), field(&Query::url, "url") }; }
};

// Counters of the builds below, reset by each test.
int g_doubledBuilds = 0;
int g_sumBuilds = 0;
int g_portBuilds = 0;
int g_memberBuilds = 0;

// Base of the worked numbers below: with 1 here, doubled is 2, plusOne is 2 and sum is 4. The
// value itself lives in a ProviderContainer, so each test gets a fresh one by making its own
// container.
const StateProvider<int> numberProvider("numberProvider", [](Ref &) { return 1; });
const StateProvider<Props> propsProvider("propsProvider", [](Ref &) { return Props {}; });
// Same type and same empty start as rowsProvider; the two differ in their notify rule, so a
// different outcome in notificationRules comes from that rule.
const StateProvider<QStringList> namesProvider(
    "namesProvider", [](Ref &) { return QStringList {}; }, Notify::object);
const StateProvider<QStringList> rowsProvider(
    "rowsProvider", [](Ref &) { return QStringList {}; }, Notify::elements);
const StateProvider<double> widthProvider(
    "widthProvider", [](Ref &) { return 0.0; }, Notify::number);
// The 3 is not a starting length: the list begins empty, which is why its size is 1 after a single
// add in notificationRules.
const StateProvider<FixedList<int>> samplesProvider(
    "samplesProvider", [](Ref &) { return FixedList<int>(3); }, Notify::object);
// Declared autoRelease, unlike the other providers here, so lifetimes() can set its loss of value
// against numberProvider, which keeps its own.
const StateProvider<bool> flagProvider(
    "flagProvider", [](Ref &) { return false; }, Notify::equal, Lifetime::autoRelease);

// A diamond: number -> doubled, number -> plusOne, both -> sum.
const DerivedProvider<int> doubledProvider("doubledProvider", [](Ref &ref) {
    // Counts runs of the build, not reads, so a test can tell a cached value from a recomputed
    // one.
    ++g_doubledBuilds;
    return ref.watch(numberProvider) * 2;
});
const DerivedProvider<int> plusOneProvider("plusOneProvider", [](Ref &ref) { return ref.watch(numberProvider) + 1; });
const DerivedProvider<int> sumProvider("sumProvider", [](Ref &ref) {
    ++g_sumBuilds;
    // For a number n this gives 2n + n + 1. A build that saw one input updated and the other stale
    // would show a mixed value: going from 1 to 3, 6 + 2 = 8 instead of 10.
    return ref.watch(doubledProvider) + ref.watch(plusOneProvider);
});
const DerivedProvider<int> portProvider("portProvider", [](Ref &ref) {
    ++g_portBuilds;
    // Watches the port alone, so a change of mode or bypass must not raise g_portBuilds.
    return ref.watch(select(propsProvider, [](const Props &p) { return p.port; }));
});
const DerivedProvider<bool> flagMirrorProvider("flagMirrorProvider", [](Ref &ref) { return ref.watch(flagProvider); });
// Reads one input or another depending on a third.
const DerivedProvider<int> switchingProvider("switchingProvider", [](Ref &ref) {
    // Just the branch taken calls watch, so the inputs vary from build to build: flag and port
    // while the flag is off, flag and number once it is on.
    return ref.watch(flagProvider) ? ref.watch(numberProvider)
                                   : ref.watch(select(propsProvider, [](const Props &p) { return p.port; }));
});
const DerivedFamily<QString, Query> describeFamily("describeProvider", [](Ref &ref, const Query &q) -> QString {
    ++g_memberBuilds;
    return q.name + u':' + QString::number(ref.watch(numberProvider));
});
const StateFamily<int, QString> counterFamily("counterProvider", [](Ref &, const QString &) { return 0; });
const DerivedProvider<AsyncValue<QStringList>> streamProvider("streamProvider", [](Ref &ref) {
    auto emit = ref.emitter<AsyncValue<QStringList>>();
    // The zero timer fires on a later turn of the event loop, after the build has returned, so
    // loading is seen first. The emitter is captured by value because the local one is gone by
    // then.
    QTimer::singleShot(0, [emit] { emit(AsyncValue<QStringList>::data({ QStringLiteral("a") })); });
    return AsyncValue<QStringList>::loading();
});

struct Recorder
{
    QList<std::pair<std::optional<int>, int>> calls;
    Listener<int> fn()
    {
        // The callback holds a pointer to this recorder, so the recorder must stay alive and in
        // place for as long as the listener can be called.
        return [this](const std::optional<int> &prev, const int &next) { calls.append({ prev, next }); };
    }
};

} // namespace

class TestProvider : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so the counts below start
    // from zero every time.
    void init() { g_doubledBuilds = g_sumBuilds = g_portBuilds = g_memberBuilds = 0; }

    // Records and scalars notify by value; lists by object (or by elements
    // where the provider says so); doubles by number.
    void notificationRules_data()
    {
        QTest::addColumn<QString>("provider");
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("notifies");
        QTest::newRow("record: equal copy") << "props"
                                            << "equal" << false;
        QTest::newRow("record: changed field") << "props"
                                               << "changed" << true;
        QTest::newRow("record: changed list field") << "props"
                                                    << "changedList" << true;
        QTest::newRow("list by object: new equal list") << "names"
                                                        << "equal" << true;
        QTest::newRow("list by object: same shared list") << "names"
                                                          << "same" << false;
        QTest::newRow("list by elements: new equal list") << "rows"
                                                          << "equal" << false;
        QTest::newRow("list by elements: other element") << "rows"
                                                         << "changed" << true;
        QTest::newRow("number: same value") << "width"
                                            << "equal" << false;
        QTest::newRow("number: NaN again") << "width"
                                           << "nan" << true;
        QTest::newRow("fixed list: copy over the same items") << "samples"
                                                              << "equal" << true;
    }
    void notificationRules()
    {
        QFETCH(QString, provider);
        QFETCH(QString, change);
        QFETCH(bool, notifies);

        ProviderContainer c;
        QObject context;
        int calls = 0;
        // Generic parameters let one counter serve providers of different value types.
        auto count = [&calls](const auto &, const auto &) { ++calls; };
        const QStringList some { QStringLiteral("x"), QStringLiteral("y") };

        if (provider == u"props") {
            Props first;
            first.bypass = some;
            // Set before listening, so that this first change is not counted and a call can come
            // from the second set alone.
            c.set(propsProvider, first);
            c.listen(propsProvider, &context, count);
            Props next = first; // a copy with equal fields
            if (change == u"changed")
                next.port = 1;
            if (change == u"changedList")
                next.bypass = QStringList { QStringLiteral("x") };
            c.set(propsProvider, next);
        } else if (provider == u"names" || provider == u"rows") {
            // Both providers have the same type, so the conditional yields a reference to one of
            // them and makes no copy.
            const auto &p = provider == u"names" ? namesProvider : rowsProvider;
            c.set(p, some);
            c.listen(p, &context, count);
            // Setting back what was read hands over a list that shares its storage with the
            // current one, while the next branch builds an equal list with storage of its own.
            // That difference is what the object rule looks at.
            if (change == u"same")
                c.set(p, c.read(p));
            else if (change == u"equal")
                c.set(p, QStringList { QStringLiteral("x"), QStringLiteral("y") });
            else
                c.set(p, QStringList { QStringLiteral("x"), QStringLiteral("z") });
        } else if (provider == u"width") {
            // NaN compares unequal to itself, so the nan row expects a call although the same
            // value is set twice; with 2.5 twice no call may come.
            c.set(widthProvider, change == u"nan" ? std::nan("") : 2.5);
            c.listen(widthProvider, &context, count);
            c.set(widthProvider, change == u"nan" ? std::nan("") : 2.5);
        } else if (provider == u"samples") {
            c.listen(samplesProvider, &context, count);
            // What the list notifiers publish: a copy over the same items.
            FixedList<int> next = c.read(samplesProvider);
            next.add(1);
            c.set(samplesProvider, next);
            QCOMPARE(c.read(samplesProvider).size(), 1);
        }
        // Checks whether a call came, not how many; exact counts are checked in the tests below.
        QCOMPARE(calls > 0, notifies);
    }

    // A derived provider recomputes only when an input, or the selected part of
    // one, changed; an equal value stops the change there.
    void derivedRecomputesOnlyOnChange()
    {
        ProviderContainer c;
        QObject context;
        Recorder sums;
        c.listen(sumProvider, &context, sums.fn());
        QCOMPARE(c.read(sumProvider), 4); // 1*2 + 1+1
        // One build serves both the listen and the read. The listen made no call either, as the
        // single recorded call further down shows.
        QCOMPARE(g_sumBuilds, 1);

        c.set(numberProvider, 1); // equal: nothing recomputes
        QCOMPARE(g_doubledBuilds, 1);
        QCOMPARE(g_sumBuilds, 1);

        // A diamond: one change, one recompute of the join, one call.
        c.set(numberProvider, 3);
        QCOMPARE(g_sumBuilds, 2);
        QCOMPARE(sums.calls.size(), 1);
        // Previous value 4, then 3*2 + 3+1 = 10.
        QCOMPARE(sums.calls.at(0), std::make_pair(std::optional<int>(4), 10));

        // The selected part: a change of another field recomputes nothing.
        QCOMPARE(c.read(portProvider), 7890);
        Props p = c.read(propsProvider);
        p.mode = QStringLiteral("global");
        c.set(propsProvider, p);
        QCOMPARE(c.read(portProvider), 7890);
        // Nobody listens to portProvider, so the read above is where a stale value would be
        // rebuilt; the count still at 1 shows that the mode change did not make it stale.
        QCOMPARE(g_portBuilds, 1);
        p.port = 1;
        c.set(propsProvider, p);
        QCOMPARE(c.read(portProvider), 1);
        QCOMPARE(g_portBuilds, 2);
    }

    // Providers nobody listens to are computed when read, not on every change.
    void unlistenedDerivedIsLazy()
    {
        ProviderContainer c;
        QCOMPARE(c.read(doubledProvider), 2);
        c.set(numberProvider, 2);
        c.set(numberProvider, 3);
        c.set(numberProvider, 4);
        // Three changes have passed and the count is still that of the first read. The next read
        // builds once, from the last value: 4*2 = 8.
        QCOMPARE(g_doubledBuilds, 1);
        QCOMPARE(c.read(doubledProvider), 8);
        QCOMPARE(g_doubledBuilds, 2);
    }

    // Dependencies follow the last build: an input no longer read no longer
    // triggers a recompute.
    void dynamicDependencies()
    {
        ProviderContainer c;
        QObject context;
        Recorder r;
        c.listen(switchingProvider, &context, r.fn());
        QCOMPARE(c.read(switchingProvider), 7890);
        c.set(numberProvider, 5); // not read while the flag is off
        QVERIFY(r.calls.isEmpty());
        c.set(flagProvider, true);
        QCOMPARE(r.calls.size(), 1);
        // The 5 was set while the number was not an input; the rebuild caused by the flag picks it
        // up.
        QCOMPARE(r.calls.last().second, 5);
        // Taken from the whole container, so the check below covers builds of all its providers,
        // not just switchingProvider.
        const quint64 builds = c.buildCount();
        Props p;
        p.port = 1;
        c.set(propsProvider, p); // no longer read
        QCOMPARE(c.buildCount(), builds);
        QCOMPARE(r.calls.size(), 1);
    }

    void listenerEndsWithContext()
    {
        ProviderContainer c;
        Recorder r;
        // On the heap so that the test can end the listener by deleting its context while the
        // container lives on.
        auto *context = new QObject;
        c.listen(numberProvider, context, r.fn());
        c.set(numberProvider, 2);
        delete context;
        c.set(numberProvider, 3);
        // The one call is for 2; the change to 3 came after the context was gone. The count must
        // stay at 1 to the end, as the second listener is closed before 4 is set.
        QCOMPARE(r.calls.size(), 1);

        QObject other;
        Subscription s = c.listen(numberProvider, &other, r.fn());
        QVERIFY(s.isActive());
        s.close();
        QVERIFY(!s.isActive());
        c.set(numberProvider, 4);
        QCOMPARE(r.calls.size(), 1);
        s.close(); // twice is harmless
    }

    void listenerOrderAndImmediateCall()
    {
        ProviderContainer c;
        QObject context;
        QStringList seen;
        c.listen(
            numberProvider, &context,
            [&](const std::optional<int> &prev, const int &next) {
                seen << QStringLiteral("first %1->%2").arg(prev ? QString::number(*prev) : QStringLiteral("none")).arg(next);
                // The guard ends the chain: the nested set delivers 3, which does not set again.
                if (next == 2)
                    c.set(numberProvider, 3); // delivered after this listener returns
            },
            ListenOptions { .fireImmediately = true });
        c.listen(doubledProvider, &context,
                 [&](const std::optional<int> &, const int &next) { seen << QStringLiteral("second %1").arg(next); });
        c.set(numberProvider, 2);
        // "second 4" stands before "first 2->3", so the nested change waits until the later
        // listener has also been told of the first one. Each value reaches both listeners, and 4
        // is not skipped in favour of 6.
        QCOMPARE(seen,
                 (QStringList { QStringLiteral("first none->1"), QStringLiteral("first 1->2"), QStringLiteral("second 4"),
                                QStringLiteral("first 2->3"), QStringLiteral("second 6") }));
    }

    void selectionListener()
    {
        ProviderContainer c;
        QObject context;
        Recorder r;
        c.listen(select(propsProvider, [](const Props &p) { return p.port; }), &context, r.fn());
        Props p;
        p.mode = QStringLiteral("direct");
        c.set(propsProvider, p);
        QVERIFY(r.calls.isEmpty());
        p.port = 9;
        c.set(propsProvider, p);
        QCOMPARE(r.calls.size(), 1);
        // The previous value is the selected port, not the whole record.
        QCOMPARE(r.calls.at(0), std::make_pair(std::optional<int>(7890), 9));
    }

    // Equal arguments share one member; each member has its own state and name.
    void families()
    {
        ProviderContainer c;
        // The leading empty braces initialise the Record base; name and url follow.
        const Query q { {}, QStringLiteral("HK"), std::nullopt };
        QCOMPARE(c.read(describeFamily(q)), QStringLiteral("HK:1"));
        QCOMPARE(c.read(describeFamily(Query { {}, QStringLiteral("HK"), std::nullopt })), QStringLiteral("HK:1"));
        QCOMPARE(g_memberBuilds, 1);
        // The other url makes a second member with a build of its own, although the text is the
        // same.
        QCOMPARE(c.read(describeFamily(Query { {}, QStringLiteral("HK"), QStringLiteral("u") })), QStringLiteral("HK:1"));
        QCOMPARE(g_memberBuilds, 2);

        QObject context;
        // The callback does nothing; it is there to make this member observed while the other one
        // is not.
        c.listen(describeFamily(q), &context, [](const auto &, const auto &) {});
        c.set(numberProvider, 2);
        QCOMPARE(c.read(describeFamily(q)), QStringLiteral("HK:2"));
        QCOMPARE(g_memberBuilds, 3); // the listened member once; the other is not recomputed until read

        c.set(counterFamily(QStringLiteral("a")), 5);
        QCOMPARE(c.read(counterFamily(QStringLiteral("a"))), 5);
        QCOMPARE(c.read(counterFamily(QStringLiteral("b"))), 0);

        QCOMPARE(counterFamily(QStringLiteral("a")).name(), QStringLiteral("counterProvider(a)"));
        // A record argument adds its toString() directly, with no parentheses put around it here,
        // unlike the string key above.
        QCOMPARE(describeFamily(q).name(), QStringLiteral("describeProvider") + q.toString());
        QCOMPARE(numberProvider.name(), QStringLiteral("numberProvider"));
    }

    void overrides()
    {
        // Covers three kinds: a state provider, a whole family, whose replacement build gets the
        // key, and a derived provider, whose own build is replaced by a fixed value.
        ProviderContainer c({ overrideWithValue(numberProvider, 10),
                              overrideWith(counterFamily, [](Ref &, const QString &key) { return int(key.size()); }),
                              overrideWithValue(plusOneProvider, 100) });
        QCOMPARE(c.read(numberProvider), 10);
        // Doubled is still computed from the overridden number, plusOne is fixed: 10*2 + 100 =
        // 120. After the set to 11 it is 22 + 100 = 122.
        QCOMPARE(c.read(sumProvider), 120);
        QCOMPARE(c.read(counterFamily(QStringLiteral("abc"))), 3);
        c.set(numberProvider, 11); // an override gives the first value; the value still changes
        QCOMPARE(c.read(sumProvider), 122);

        ProviderContainer plain;
        QCOMPARE(plain.read(numberProvider), 1); // overrides belong to one container
    }

    // A provider released when unobserved starts again from its build; a kept one keeps its value.
    void lifetimes()
    {
        ProviderContainer c;
        c.set(flagProvider, true);
        QCOMPARE(c.read(flagProvider), true); // survives until the event loop turns
        c.set(numberProvider, 5);
        // Releases at once, without waiting for the event loop. The flag goes; the number, set
        // just before, must survive.
        c.releaseUnobserved();
        QVERIFY(!c.exists(flagProvider));
        QCOMPARE(c.read(flagProvider), false);
        QCOMPARE(c.read(numberProvider), 5);

        // Observed through a derived provider, it keeps its value; when the
        // last listener goes, both go on the next turn of the event loop.
        auto *context = new QObject;
        c.listen(flagMirrorProvider, context, [](const auto &, const auto &) {});
        c.set(flagProvider, true);
        c.releaseUnobserved();
        QCOMPARE(c.read(flagMirrorProvider), true);
        delete context;
        // Deleting the context does not release anything on the spot; that waits for the posted
        // event delivered by the next line.
        QVERIFY(c.exists(flagMirrorProvider));
        QCoreApplication::sendPostedEvents();
        QVERIFY(!c.exists(flagMirrorProvider));
        // The flag was observed through the mirror, so it can go once the mirror does; a single
        // delivery of posted events must be enough for both.
        QVERIFY(!c.exists(flagProvider));
    }

    void emitterFeedsLaterValues()
    {
        ProviderContainer c;
        QObject context;
        QList<bool> loading;
        // Firing immediately records the loading state, which would otherwise pass unseen because
        // it is the value of the first build.
        c.listen(
            streamProvider, &context, [&](const auto &, const AsyncValue<QStringList> &v) { loading << v.isLoading(); },
            ListenOptions { .fireImmediately = true });
        // Keeps the event loop turning until the lists match or time runs out; without that the
        // zero timer would never fire.
        QTRY_COMPARE(loading, (QList<bool> { true, false }));
        QCOMPARE(c.read(streamProvider).value(), QStringList { QStringLiteral("a") });
    }

    void cycleIsAnError()
    {
        // The build reaches its own provider through this pointer. It is null while loop is
        // constructed, so it must be set before the first read runs the build.
        static const DerivedProvider<int> *selfRef = nullptr;
        static const DerivedProvider<int> loop("loopProvider", [](Ref &ref) { return ref.watch(*selfRef) + 1; });
        selfRef = &loop;
        ProviderContainer c;
        // The read must end in an exception instead of recursing without end.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, c.read(loop));
    }
};

// Creates a QCoreApplication without a GUI, which the posted events and the timer in the tests
// above depend on.
QTEST_GUILESS_MAIN(TestProvider)
#include "tst_provider.moc"
