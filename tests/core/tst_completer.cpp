// Completer: a value awaited by coroutines. Waiters resume on a later turn
// of the event loop with the value; when the owner goes (the last copy, or
// cancel()) every waiter ends at once with none, so no coroutine is left
// waiting for ever (a suspended coroutine nobody resumes is never freed).

#include "core/Completer.h"
#include "support/WaitTask.h"

#include <QTest>
#include <memory>

using namespace tv;
using namespace tv::core;

namespace {

// Counts the coroutines that have ended (their frame went).
struct EndCounter
{
    int *ended;
    ~EndCounter() { ++*ended; }
};

QCoro::Task<std::optional<int>> waitFor(Completer<int>::Awaiter wait, int *ended)
{
    EndCounter counter { ended };
    const std::optional<int> value = co_await wait;
    co_return value;
}

QCoro::Task<bool> pauseOn(Pauses &pauses, VirtualClock &clock, qint64 ms, int *ended)
{
    EndCounter counter { ended };
    const bool passed = co_await pauses.sleep(ms, clock);
    co_return passed;
}

} // namespace

class TestCompleter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void completeResumesLaterWithTheValue()
    {
        int ended = 0;
        Completer<int> owner;
        QCoro::Task<std::optional<int>> a = waitFor(owner.wait(), &ended);
        QCoro::Task<std::optional<int>> b = waitFor(owner.wait(), &ended);
        owner.complete(7);
        QCOMPARE(ended, 0); // never inside complete()
        QCOMPARE(test::wait(std::move(a)), std::optional<int>(7));
        QCOMPARE(test::wait(std::move(b)), std::optional<int>(7));
        // Completing twice keeps the first value; a late wait gets it at once.
        owner.complete(8);
        QCOMPARE(test::wait(waitFor(owner.wait(), &ended)), std::optional<int>(7));
    }

    // handOver resumes the waiters inside the call, the last with the value
    // moved to it (a move-only check: the value's own copy count); the
    // completer keeps none, and a wait that timed out stays ended.
    void handOverResumesNow()
    {
        int ended = 0;
        Completer<int> owner;
        QCoro::Task<std::optional<int>> a = waitFor(owner.wait(), &ended);
        QCoro::Task<std::optional<int>> b = waitFor(owner.wait(), &ended);
        owner.handOver(5);
        QCOMPARE(ended, 2);
        QVERIFY(a.isReady() && b.isReady());
        QCOMPARE(test::wait(std::move(a)), std::optional<int>(5));
        QCOMPARE(test::wait(std::move(b)), std::optional<int>(5));
        QVERIFY(owner.isCompleted());
        QCOMPARE(owner.value(), std::nullopt);
        owner.handOver(6);
        owner.complete(6);
        QCOMPARE(test::wait(waitFor(owner.wait(), &ended)), std::nullopt);

        Completer<std::shared_ptr<int>> shared;
        auto take = [](Completer<std::shared_ptr<int>>::Awaiter wait) -> QCoro::Task<std::optional<std::shared_ptr<int>>> {
            co_return co_await wait;
        };
        QCoro::Task<std::optional<std::shared_ptr<int>>> c = take(shared.wait());
        auto value = std::make_shared<int>(1);
        shared.handOver(value);
        const std::optional<std::shared_ptr<int>> got = test::wait(std::move(c));
        QVERIFY(got && *got == value);
        QCOMPARE(value.use_count(), 2); // moved, never copied: only `value` and `got` hold it

        VirtualClock clock;
        Completer<int> late;
        QCoro::Task<std::optional<int>> d = waitFor(late.wait(10, clock), &ended);
        clock.advance(20);
        QVERIFY(d.isReady());
        late.handOver(9);
        QCOMPARE(test::wait(std::move(d)), std::nullopt);
    }

    void lastOwnerGoingEndsEveryWait()
    {
        int ended = 0;
        std::optional<QCoro::Task<std::optional<int>>> a;
        std::optional<QCoro::Task<std::optional<int>>> b;
        {
            Completer<int> owner;
            Completer<int> copy = owner;
            a.emplace(waitFor(owner.wait(), &ended));
            b.emplace(waitFor(copy.wait(), &ended));
            QCOMPARE(ended, 0);
        }
        // Both ended with none, without a turn of the event loop.
        QCOMPARE(ended, 2);
        QVERIFY(a->isReady() && b->isReady());
        QCOMPARE(test::wait(std::move(*a)), std::nullopt);
        QCOMPARE(test::wait(std::move(*b)), std::nullopt);
        // A wait begun on a completer whose owners are gone does not suspend.
        Completer<int>::Awaiter orphan = Completer<int>().wait();
        QCOMPARE(test::wait(waitFor(std::move(orphan), &ended)), std::nullopt);
    }

    void cancelEndsWaitsNow()
    {
        int ended = 0;
        Completer<int> owner;
        QCoro::Task<std::optional<int>> a = waitFor(owner.wait(), &ended);
        owner.cancel();
        QCOMPARE(ended, 1);
        QVERIFY(owner.isCompleted());
        QCOMPARE(test::wait(std::move(a)), std::nullopt);
        owner.complete(3); // too late: stays empty
        QCOMPARE(owner.value(), std::nullopt);
    }

    void timedOutWaitIsNotResumedAgain()
    {
        int ended = 0;
        VirtualClock clock;
        std::optional<QCoro::Task<std::optional<int>>> a;
        {
            Completer<int> owner;
            a.emplace(waitFor(owner.wait(100, clock), &ended));
            clock.advance(100);
            QCOMPARE(ended, 1);
        }
        QCOMPARE(ended, 1);
        QCOMPARE(test::wait(std::move(*a)), std::nullopt);
    }

    // Pauses: true when the time passed; when their owner goes first, each
    // ends at once with false and its timer goes with it.
    void pausesEndWithTheirOwner()
    {
        int ended = 0;
        VirtualClock clock;
        std::optional<QCoro::Task<bool>> passed;
        std::optional<QCoro::Task<bool>> cut;
        {
            Pauses pauses;
            passed.emplace(pauseOn(pauses, clock, 50, &ended));
            cut.emplace(pauseOn(pauses, clock, 500, &ended));
            clock.advance(50);
            QCOMPARE(ended, 1);
            QVERIFY(!pauses.isEmpty());
        }
        QCOMPARE(ended, 2);
        QCOMPARE(clock.pendingTimers(), 0);
        QCOMPARE(test::wait(std::move(*passed)), true);
        QCOMPARE(test::wait(std::move(*cut)), false);
        clock.advance(1000);
        QCOMPARE(ended, 2);
    }
};

QTEST_GUILESS_MAIN(TestCompleter)
#include "tst_completer.moc"
