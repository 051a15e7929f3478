// The shell's small services in virtual time: bounded lists, debouncing,
// throttling, the render pause, the application log and the formatting helpers.

#include "base/AppLogger.h"
#include "base/Clock.h"
#include "base/Debouncer.h"
#include "base/FirstFrame.h"
#include "base/FixedList.h"
#include "base/Format.h"
#include "base/RenderController.h"
#include "base/Throttler.h"

#include <QTest>

using namespace tv;

namespace {

// Handed to formatSpeedTitle and lastTrafficOf, which can rely only on its up and down members
// because the type is local to this test. Both start at zero, which is also what lastTraffic
// expects back from an empty list.
struct Sample
{
    qint64 up = 0;
    qint64 down = 0;
};

// Keeps the calls in one list, so renderPause can check their order as well as their number.
// Restoring must come before the frame request, and separate counters would not show that.
class RecordingGate final : public FrameGate
{
public:
    void suspendFrames() override { events << QStringLiteral("suspend"); }
    void restoreFrames() override { events << QStringLiteral("restore"); }
    void requestFrame() override { events << QStringLiteral("frame"); }
    QStringList events;
};

// Captures the logger's console lines for one test.
struct CapturedLog
{
    CapturedLog()
    {
        // The logger is one object for the whole process and the lambda holds this, so a
        // CapturedLog has to stay where it is until its destructor has replaced the writer.
        AppLogger::instance().setWriter([this](const QString &line) { lines << line; });
    }
    // Takes out the sink as well as the writer, because loggerSinkOnlyOnceAttached installs a sink
    // that refers to a local list. Left in place, either callback would write into dead objects as
    // soon as a later test logs something.
    ~CapturedLog()
    {
        AppLogger::instance().setWriter({});
        AppLogger::instance().setSink({});
    }
    QStringList lines;
};

} // namespace

class TestUtils : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test runs this slot first and then fixedListBound once per row. The values added are 1,
    // 2, 3 and so on, so a row's expected list is the newest maxLength of them: ten adds at a
    // bound of 3 leave 8, 9, 10.
    void fixedListBound_data()
    {
        QTest::addColumn<int>("maxLength");
        QTest::addColumn<int>("adds");
        QTest::addColumn<QList<int>>("expected");
        QTest::newRow("below the bound") << 3 << 2 << QList<int> { 1, 2 };
        QTest::newRow("at the bound") << 3 << 3 << QList<int> { 1, 2, 3 };
        QTest::newRow("one past drops the oldest") << 3 << 4 << QList<int> { 2, 3, 4 };
        QTest::newRow("many rounds of the ring") << 3 << 10 << QList<int> { 8, 9, 10 };
        QTest::newRow("0 means no bound") << 0 << 5 << QList<int> { 1, 2, 3, 4, 5 };
        QTest::newRow("bound of one") << 1 << 4 << QList<int> { 4 };
    }
    // Reads the same content through items(), size(), last() and iteration, since all of them must
    // agree on where the oldest item is once the list has wrapped. Every row adds at least one
    // value, so last() has something to return.
    void fixedListBound()
    {
        QFETCH(int, maxLength);
        QFETCH(int, adds);
        QFETCH(QList<int>, expected);
        FixedList<int> list(maxLength);
        for (int i = 1; i <= adds; ++i)
            list.add(i);
        QCOMPARE(list.items(), expected);
        QCOMPARE(list.size(), expected.size());
        QCOMPARE(list.last(), expected.last());
        QList<int> walked;
        for (int v : list)
            walked << v;
        QCOMPARE(walked, expected);
    }

    void fixedListLargeBounds()
    {
        FixedList<int> requests(1000);
        // Adds 0 to 1000, which is 1001 values for 1000 places, so exactly the 0 is dropped and 1
        // becomes the first.
        for (int i = 0; i < 1001; ++i)
            requests.add(i);
        QCOMPARE(requests.size(), 1000);
        QCOMPARE(requests.first(), 1);

        FixedList<int> traffic(30);
        for (int i = 0; i < 31; ++i)
            traffic.add(i);
        QCOMPARE(traffic.size(), 30);
        QCOMPARE(traffic.first(), 1);
        QCOMPARE(traffic.last(), 30);

        // Built from a longer list: the newest items stay.
        QCOMPARE(FixedList<int>(2, QList<int> { 1, 2, 3 }).items(), (QList<int> { 2, 3 }));
    }

    // A copy is a new object over the same items: changes through either show in both.
    void fixedListCopiesShareItems()
    {
        FixedList<int> older(5);
        older.add(1);
        older.add(2);
        older.add(3);
        FixedList<int> copy = older;
        QVERIFY(!copy.isSameObject(older));
        QVERIFY(copy.sharesItemsWith(older));
        // Four items still fit the bound of 5, so nothing is dropped and the older list shows the
        // added 4 at its end.
        copy.add(4);
        QCOMPARE(older.items(), (QList<int> { 1, 2, 3, 4 }));
        // Clearing empties the shared items but leaves the bound alone, as the maxLength check
        // below shows.
        copy.clear();
        QVERIFY(older.isEmpty());
        QCOMPARE(copy.maxLength(), 5);

        // Moving keeps the link too: after a move, a copy and another move the result still works
        // on the items of the older list, although it is an object of its own.
        FixedList<int> moved = std::move(copy);
        FixedList<int> again = moved;
        FixedList<int> movedAgain = std::move(again);
        QVERIFY(movedAgain.sharesItemsWith(older));
        QVERIFY(!movedAgain.isSameObject(moved));
        // items() is a fixed copy, not a view.
        older.add(7);
        // The list was emptied through its copy above, so 7 is its only item here, and the 8 added
        // afterwards must not turn up in the snapshot.
        QList<int> snapshot = older.items();
        older.add(8);
        QCOMPARE(snapshot, QList<int> { 7 });
    }

    // Each call restarts the wait and replaces the action. The calls come at 0, 100 and 200 ms and
    // the delay is 600 ms, so the single run is due at 800: the clock stands at 300 after the
    // loop, at 799 after the next step, and the last millisecond fires it.
    void debouncerRunsTheLastCallOnce()
    {
        VirtualClock clock;
        Debouncer d(&clock);
        QList<int> runs;
        for (int i = 1; i <= 3; ++i) {
            // The counter is captured by value, so the recorded number tells which of the three
            // calls ran. By reference it would be read after the loop had ended.
            d.call(FunctionTag::savePreferences, [&runs, i] { runs << i; });
            clock.advance(100);
        }
        clock.advance(499); // 599 ms after the third call
        QVERIFY(runs.isEmpty());
        clock.advance(1);
        QCOMPARE(runs, QList<int> { 3 });
        clock.advance(5000);
        QCOMPARE(runs, QList<int> { 3 });
        QVERIFY(!d.isPending(FunctionTag::savePreferences));
    }

    // A call under one tag must not delay or replace an action waiting under another. The config
    // action is called at 0 and the groups action at 300, so at 600 only the first has run and at
    // 900 both have.
    void debouncerTagsAreIndependent()
    {
        VirtualClock clock;
        Debouncer d(&clock);
        QStringList runs;
        d.call(FunctionTag::updateConfig, [&] { runs << QStringLiteral("config"); });
        clock.advance(300);
        d.call(FunctionTag::updateGroups, [&] { runs << QStringLiteral("groups"); });
        clock.advance(300);
        QCOMPARE(runs, QStringList { QStringLiteral("config") });
        clock.advance(300);
        QCOMPARE(runs, (QStringList { QStringLiteral("config"), QStringLiteral("groups") }));

        d.cancel(FunctionTag::applyProfile); // nothing pending: nothing happens
        d.call(FunctionTag::applyProfile, [&] { runs << QStringLiteral("apply"); });
        d.cancel(FunctionTag::applyProfile);
        clock.advance(1000);
        // Still two entries: the cancelled action left nothing behind, and the call after it shows
        // that the tag can be used again.
        QCOMPARE(runs.size(), 2);
        d.call(FunctionTag::applyProfile, [&] { runs << QStringLiteral("apply"); });
        clock.advance(600);
        QCOMPARE(runs.last(), QStringLiteral("apply"));

        // A failing action has already freed its tag.
        d.call(FunctionTag::changeProxy, [] { throw std::runtime_error("x"); });
        // The virtual clock runs due actions inside advance(), so the exception comes out of that
        // call. The tag has to be released before the action runs, or it would stay pending for
        // good after a failure.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, clock.advance(600));
        QVERIFY(!d.isPending(FunctionTag::changeProxy));
    }

    // The real clock: timers fire on the event loop, cancelled ones never.
    void systemClockTimers()
    {
        // Passes short explicit delays because this test waits in real time. The second call
        // replaces the first, so runs ends at 1 and not 2.
        Debouncer d(&systemClock());
        int runs = 0;
        d.call(
            FunctionTag::updateGroups, [&] { ++runs; }, 20);
        d.call(
            FunctionTag::updateGroups, [&] { ++runs; }, 20);
        // Due before the debounced action, so if cancelling did not work the added 100 would
        // already be in runs when it is compared with 1.
        const auto cancelled = systemClock().startTimer(10, [&] { runs += 100; });
        systemClock().cancelTimer(cancelled);
        QTRY_COMPARE(runs, 1);
        QVERIFY(!systemClock().isTimerActive(cancelled));
        // Waits longer than either delay once more, so that a second run arriving late would still
        // be noticed.
        QTest::qWait(30);
        QCOMPARE(runs, 1);
        // Left pending at exit, as the application's timers may be.
        systemClock().startTimer(60000, [] {});
    }

    // The savePreferences row has 600 ms for both services. Each other row differs from that in
    // exactly one column, which catches a delay placed in the wrong table.
    void defaultDelays_data()
    {
        QTest::addColumn<FunctionTag>("tag");
        QTest::addColumn<qint64>("debounceMs");
        QTest::addColumn<qint64>("throttleMs");
        QTest::newRow("savePreferences") << FunctionTag::savePreferences << qint64(600) << qint64(600);
        QTest::newRow("updateStatus") << FunctionTag::updateStatus << qint64(300) << qint64(600);
        QTest::newRow("handleWill") << FunctionTag::handleWill << qint64(300) << qint64(600);
        QTest::newRow("updateDelay") << FunctionTag::updateDelay << qint64(5000) << qint64(600);
        QTest::newRow("loadedProvider") << FunctionTag::loadedProvider << qint64(5000) << qint64(600);
        QTest::newRow("renderPause") << FunctionTag::renderPause << qint64(600) << qint64(5000);
        QTest::newRow("logs") << FunctionTag::logs << qint64(600) << qint64(300);
    }
    // Both services start at time 0 on one clock, so the time an action reads when it runs is the
    // delay itself. The start value -1 marks an action that never ran, and 10000 ms is well past
    // the longest delay of 5000.
    void defaultDelays()
    {
        QFETCH(FunctionTag, tag);
        QFETCH(qint64, debounceMs);
        QFETCH(qint64, throttleMs);
        VirtualClock clock;
        Debouncer d(&clock);
        Throttler t(&clock);
        qint64 debounced = -1;
        qint64 throttled = -1;
        d.call(tag, [&] { debounced = clock.elapsedMs(); });
        t.call(tag, [&] { throttled = clock.elapsedMs(); });
        clock.advance(10000);
        QCOMPARE(debounced, debounceMs);
        QCOMPARE(throttled, throttleMs);
        // An explicit delay wins.
        d.call(
            tag, [&] { debounced = clock.elapsedMs(); }, 50);
        clock.advance(100);
        // The clock already stands at 10000 when the explicit delay of 50 ms starts, hence 10050.
        QCOMPARE(debounced, qint64(10050));
    }

    // The first call opens the window and its own action runs when the window ends; calls in
    // between are discarded, not queued. The return value tells the caller: false means accepted,
    // true means dropped. This is the reverse of the debouncer, where the last call wins.
    void throttlerDropsCallsInsideTheWindow()
    {
        VirtualClock clock;
        Throttler t(&clock);
        int runs = 0;
        QCOMPARE(t.call(FunctionTag::logs, [&] { ++runs; }), false);
        clock.advance(100);
        // Adds 100 so that running the dropped action could not be mistaken for the accepted one.
        QCOMPARE(t.call(FunctionTag::logs, [&] { runs += 100; }), true);
        clock.advance(199);
        QCOMPARE(runs, 0);
        clock.advance(1); // the end of the first window
        QCOMPARE(runs, 1);
        QCOMPARE(t.call(FunctionTag::logs, [&] { ++runs; }), false);
        // Cancelling discards the waiting action and closes the window, so the next call is
        // accepted at once. Of the two calls around it only the later one runs, which takes the
        // count from 1 to 2.
        t.cancel(FunctionTag::logs);
        QCOMPARE(t.call(FunctionTag::logs, [&] { ++runs; }), false);
        clock.advance(300);
        QCOMPARE(runs, 2);
    }

    // The pause goes through the throttler, so repeated requests cannot push it back: one at 0 and
    // one at 3000 still pause at 5000. With a debouncer the second request would have moved it to
    // 8000.
    void renderPause()
    {
        VirtualClock clock;
        Throttler throttler(&clock);
        RecordingGate gate;
        CapturedLog log;
        RenderController r(gate, throttler, AppLogger::instance());

        r.schedulePause();
        clock.advance(3000);
        r.schedulePause(); // dropped: the first request decides
        clock.advance(2000);
        QVERIFY(r.isPaused());
        QCOMPARE(gate.events, QStringList { QStringLiteral("suspend") });
        r.pause(); // already paused: nothing, no log line
        QCOMPARE(log.lines, QStringList { QStringLiteral("[APP] pause") });

        r.cancelPauseAndResume();
        QVERIFY(!r.isPaused());
        QCOMPARE(gate.events, (QStringList { QStringLiteral("suspend"), QStringLiteral("restore"), QStringLiteral("frame") }));
        // The log holds two lines at this point, one for the pause and one for the resume; a
        // resume that changes nothing must not add a third.
        r.resume(); // running: nothing
        QCOMPARE(log.lines.size(), 2);

        // A scheduled pause that is cancelled never happens.
        r.schedulePause();
        clock.advance(4000);
        // Comes 1000 ms before the pause is due. The controller is still running, so what counts
        // here is that the waiting request is dropped; the long advance that follows would
        // otherwise pause it.
        r.cancelPauseAndResume();
        clock.advance(10000);
        QVERIFY(!r.isPaused());

        // Starts a fresh pause request even though the controller is already running, and the
        // pause follows after the same 5000 ms.
        r.resumeThenPause();
        clock.advance(5000);
        QVERIFY(r.isPaused());
    }

    // The first-frame gate: open until held, then passed once, telling the
    // waiting work once.
    void firstFrameGate()
    {
        QVERIFY(FirstFrame::passed());
        int told = 0;
        // The gate is shared by the whole process while told is local, so the connection is
        // removed again at the end of the test. The hold and pass below leave the gate open, as it
        // was found.
        connect(&FirstFrame::instance(), &FirstFrame::passedNow, this, [&told] { ++told; });
        FirstFrame::hold();
        QVERIFY(!FirstFrame::passed());
        FirstFrame::pass();
        QVERIFY(FirstFrame::passed());
        FirstFrame::pass(); // once only
        QCOMPARE(told, 1);
        disconnect(&FirstFrame::instance(), nullptr, this, nullptr);
    }

    // An address runs from its scheme up to white space, a closing parenthesis, a quote or an
    // angle bracket, and those characters stay in the line. The scheme matches in any letter case,
    // and httpd stays because no address follows.
    void masking_data()
    {
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("line");
        QTest::newRow("two addresses") << "get https://a.example/sub?token=x then http://b.example/p"
                                       << "[APP] get **** then ****";
        QTest::newRow("capital letters are masked too") << "HTTPS://A.EXAMPLE/x?t=1 failed"
                                                        << "[APP] **** failed";
        QTest::newRow("mixed case scheme") << "see Http://x.example"
                                           << "[APP] see ****";
        QTest::newRow("ends at a parenthesis") << "(https://a.example/x) ok"
                                               << "[APP] (****) ok";
        QTest::newRow("ends at quote and angle") << "\"http://a.example\" <http://b.example>"
                                                 << "[APP] \"****\" <****>";
        QTest::newRow("no address") << "setup ===>"
                                    << "[APP] setup ===>";
        QTest::newRow("http without an address") << "httpd started"
                                                 << "[APP] httpd started";
    }
    // Looks at what the writer receives, so both the prefix and the masking must have been applied
    // before the line leaves the logger.
    void masking()
    {
        QFETCH(QString, message);
        QFETCH(QString, line);
        CapturedLog log;
        AppLogger::instance().log(message);
        QCOMPARE(log.lines, QStringList { line });
    }

    // A sink sees only what is logged after it was attached; earlier lines are not replayed. So
    // the console has two lines and the sink one, which arrives masked and with its level as a
    // separate argument.
    void loggerSinkOnlyOnceAttached()
    {
        CapturedLog log;
        QList<std::pair<LogLevel, QString>> sunk;
        AppLogger::instance().log(QStringLiteral("early"));
        AppLogger::instance().setSink([&](LogLevel level, const QString &l) { sunk.append({ level, l }); });
        AppLogger::instance().log(QStringLiteral("late https://x.example"), LogLevel::warning);
        QCOMPARE(log.lines.size(), 2);
        QCOMPARE(sunk.size(), 1);
        QCOMPARE(sunk.at(0).first, LogLevel::warning);
        QCOMPARE(sunk.at(0).second, QStringLiteral("[APP] late ****"));
    }

    // Units change at 1024, and a whole number is shown without decimals. For example 1100 / 1024
    // is 1.07 and shows as 1.1. TB is the last unit, so larger amounts just grow in number.
    void trafficShow_data()
    {
        QTest::addColumn<double>("bytes");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("unit");
        QTest::newRow("0") << 0.0 << "0"
                           << "B";
        QTest::newRow("512") << 512.0 << "512"
                             << "B";
        QTest::newRow("1023") << 1023.0 << "1023"
                              << "B";
        QTest::newRow("1024") << 1024.0 << "1"
                              << "KB";
        QTest::newRow("1100") << 1100.0 << "1.1"
                              << "KB";
        QTest::newRow("1536") << 1536.0 << "1.5"
                              << "KB";
        QTest::newRow("1 MB") << 1048576.0 << "1"
                              << "MB";
        QTest::newRow("1024 TB stays in TB") << 1024.0 * 1024 * 1024 * 1024 * 1024 << "1024"
                                             << "TB";
    }
    void trafficShow()
    {
        QFETCH(double, bytes);
        QFETCH(QString, value);
        QFETCH(QString, unit);
        const TrafficShow show = formatTrafficShow(bytes);
        QCOMPARE(show.value, value);
        QCOMPARE(show.unit, unit);
        QCOMPARE(show.text(), value + unit);
    }

    // Speeds are rounded to whole numbers, with halves going up: 1536 / 1024 is 1.5 and gives 2
    // KB, 2560 / 1024 is 2.5 and gives 3 KB. Upload comes first, and each side picks its own unit.
    void speedTitle_data()
    {
        QTest::addColumn<qint64>("up");
        QTest::addColumn<qint64>("down");
        QTest::addColumn<QString>("title");
        QTest::newRow("B and KB") << qint64(1023) << qint64(1024) << "1023 B/s \n 1 KB/s";
        QTest::newRow("rounded") << qint64(1536) << qint64(0) << "2 KB/s \n 0 B/s";
        QTest::newRow("MB") << qint64(3 * 1048576) << qint64(2560) << "3 MB/s \n 3 KB/s";
    }
    void speedTitle()
    {
        QFETCH(qint64, up);
        QFETCH(qint64, down);
        QFETCH(QString, title);
        QCOMPARE(formatSpeedTitle(Sample { up, down }), title);
    }

    void lastTraffic()
    {
        FixedList<Sample> samples(30);
        // An empty list has no last item, so the helper has to answer with a zero sample and must
        // not read the list.
        QCOMPARE(lastTrafficOf(samples).up, qint64(0));
        samples.add(Sample { 5, 6 });
        QCOMPARE(lastTrafficOf(samples).down, qint64(6));
    }

    void timestamps()
    {
        // The 789 milliseconds are cut off, not rounded up to the next second, and single digits
        // are padded with a zero.
        QCOMPARE(timestampText(QDateTime(QDate(2024, 1, 31), QTime(9, 5, 3, 789), Qt::LocalTime)),
                 QStringLiteral("2024-01-31 09:05:03"));
        VirtualClock clock(QDateTime(QDate(2024, 2, 1), QTime(23, 59, 59), Qt::LocalTime));
        // Makes nowTimestampText read this virtual clock until the end of the block. It is
        // declared after the clock and so is destroyed first, while the clock still exists.
        ScopedDefaultClock scoped(clock);
        clock.advance(1000);
        QCOMPARE(nowTimestampText(), QStringLiteral("2024-02-02 00:00:00"));
    }

    // The rows sit on both sides of the range limits: 172.31 is the last private second part and
    // 172.32 is already public. Text that is not four numbers is answered with false, not with an
    // error.
    void privateIPv4_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("isPrivate");
        QTest::newRow("10/8") << "10.1.2.3" << true;
        QTest::newRow("loopback") << "127.0.0.1" << true;
        QTest::newRow("172.16") << "172.16.0.1" << true;
        QTest::newRow("172.31") << "172.31.255.255" << true;
        QTest::newRow("192.168") << "192.168.1.1" << true;
        QTest::newRow("172.32") << "172.32.0.1" << false;
        QTest::newRow("192.169") << "192.169.0.1" << false;
        QTest::newRow("public") << "11.0.0.1" << false;
        QTest::newRow("three parts") << "10.1.2" << false;
        QTest::newRow("not a number") << "a.1.2.3" << false;
        QTest::newRow("empty") << "" << false;
    }
    void privateIPv4()
    {
        QFETCH(QString, text);
        QFETCH(bool, isPrivate);
        QCOMPARE(isPrivateIPv4(text), isPrivate);
    }

    void smallHelpers()
    {
        const QList<QString> items { QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c") };
        QStringList out;
        for (const QString &s : intersperse(items, QStringLiteral("|")))
            out << s;
        QCOMPARE(out.join(QString()), QStringLiteral("a|b|c"));
        // Three items and the two separators between them; none is added before the first or after
        // the last.
        QCOMPARE(out.size(), 5);
        const QList<QString> one { QStringLiteral("a") };
        const QList<QString> none;
        QCOMPARE(std::distance(intersperse(one, QStringLiteral("|")).begin(), intersperse(one, QStringLiteral("|")).end()), 1);
        auto emptyView = intersperse(none, QStringLiteral("|"));
        QVERIFY(emptyView.begin() == emptyView.end());

        // A stored empty optional counts as missing. The key k is made once and then found, so
        // made stays at 1 for the second lookup, while the key none is made anew and gets 2.
        QHash<QString, std::optional<int>> cache { { QStringLiteral("none"), std::nullopt } };
        int made = 0;
        QCOMPARE(*getOrPut(cache, QStringLiteral("k"), [&] { return ++made; }), 1);
        QCOMPARE(*getOrPut(cache, QStringLiteral("k"), [&] { return ++made; }), 1);
        QCOMPARE(*getOrPut(cache, QStringLiteral("none"), [&] { return ++made; }), 2);

        QCOMPARE(stringify(Json(nullptr)), QStringLiteral("null"));
        QCOMPARE(toStringMapEntry(QStringLiteral("a"), Json(1)), std::make_pair(QStringLiteral("a"), QStringLiteral("1")));
    }
};

// Supplies an event loop without a GUI, which systemClockTimers needs for its real timers to fire.
QTEST_GUILESS_MAIN(TestUtils)
#include "tst_utils.moc"
