// The desktop proxy's calls made at start wait until the window has been
// drawn, then reach the platform in their order with its answers; a clear
// with nothing to put back never reaches it; a gate that goes away unopened
// ends its calls without reaching the platform.

#include "app/StartGatedSystemProxy.h"
#include "support/WaitTask.h"

#include <QCoroTask>
#include <QTest>
#include <memory>
#include <optional>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

using Outcome = std::shared_ptr<std::optional<bool>>;

// Runs a call on without waiting for it, as the controller does; the outcome
// is filled in when it ends.
Outcome start(QCoro::Task<bool> call)
{
    Outcome outcome = std::make_shared<std::optional<bool>>();
    auto run = [](QCoro::Task<bool> task, Outcome out) -> QCoro::Task<> { *out = co_await std::move(task); };
    QCoro::Task<> running = run(std::move(call), outcome);
    Q_UNUSED(running);
    return outcome;
}

// A platform that can tell whether it has anything to put back.
class TellingProxy : public core::RecordingSystemProxy
{
public:
    bool nothing = false;
    bool nothingToClear() const override { return nothing; }
};

} // namespace

class TstStartGatedProxy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void callsWaitForTheGateThenPassInOrder_data()
    {
        QTest::addColumn<bool>("answer");
        QTest::addColumn<QString>("reason");
        QTest::newRow("done") << true << QString();
        QTest::newRow("not supported") << false << u"not supported on this desktop"_s;
    }

    void callsWaitForTheGateThenPassInOrder()
    {
        QFETCH(bool, answer);
        QFETCH(QString, reason);
        core::RecordingSystemProxy platform;
        platform.answer = answer;
        platform.reason = reason;
        app::StartGatedSystemProxy gate(platform);

        const Outcome cleared = start(gate.clear());
        const Outcome set = start(gate.set(7890, { u"localhost"_s }));
        QTest::qWait(50);
        QVERIFY(platform.calls.isEmpty());
        QVERIFY(!cleared->has_value());
        QVERIFY(!set->has_value());

        gate.open();
        QTRY_VERIFY(cleared->has_value() && set->has_value());
        QCOMPARE(platform.calls.size(), 2);
        QCOMPARE(platform.calls[0].method, u"clear"_s);
        QCOMPARE(platform.calls[1].method, u"set"_s);
        QCOMPARE(platform.calls[1].port, 7890);
        QCOMPARE(platform.calls[1].bypassDomains, QStringList { u"localhost"_s });
        QCOMPARE(**cleared, answer);
        QCOMPARE(**set, answer);
        QCOMPARE(gate.failureReason(), reason);

        // Once open, a call goes straight through.
        QCOMPARE(test::wait(gate.clear()), answer);
        QCOMPARE(platform.calls.size(), 3);
        QCOMPARE(gate.failureReason(), reason);
    }

    void aClearWithNothingToPutBackStaysAway_data()
    {
        QTest::addColumn<bool>("nothing");
        QTest::newRow("nothing to put back") << true;
        QTest::newRow("something to put back") << false;
    }

    void aClearWithNothingToPutBackStaysAway()
    {
        QFETCH(bool, nothing);
        TellingProxy platform;
        platform.nothing = nothing;
        platform.answer = false;
        platform.reason = u"not supported on this desktop"_s;
        app::StartGatedSystemProxy gate(platform);
        gate.open();
        QCOMPARE(test::wait(gate.clear()), nothing);
        QCOMPARE(platform.calls.size(), nothing ? 0 : 1);
        QCOMPARE(gate.failureReason(), nothing ? QString() : platform.reason);
        // A set always reaches the platform.
        QVERIFY(!test::wait(gate.set(7890, {})));
        QCOMPARE(platform.calls.last().method, u"set"_s);
    }

    void aGateGoneUnopenedEndsItsCalls()
    {
        core::RecordingSystemProxy platform;
        auto gate = std::make_unique<app::StartGatedSystemProxy>(platform);
        const Outcome cleared = start(gate->clear());
        QTest::qWait(20);
        QVERIFY(!cleared->has_value());
        gate.reset();
        QTRY_VERIFY(cleared->has_value());
        QCOMPARE(**cleared, false);
        QVERIFY(platform.calls.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TstStartGatedProxy)
#include "tst_start_gated_proxy.moc"
