/*
 * Checks two ways of making ordered keys: 64-bit ids built from a clock, and text keys that sort
 * between two neighbours. The id tests hand the generator a clock they control and take the
 * results apart into time, node and sequence bits. The order key tests run tables of neighbours
 * against the expected key or error text, then build a long list by appending, prepending and
 * splitting one gap.
 */
#include "base/Ids.h"

#include <QTest>

#include <stdexcept>

using namespace tv;
using namespace Qt::StringLiterals;

namespace {

// Ids count milliseconds from this instant, so a clock reading exactly this value gives a time
// field of 0.
constexpr qint64 kEpoch = 1704067200000;
const QString kSmallest = u'A' + QString(26, u'0'); // the smallest integer part
const QString kLargest = QString(27, u'z'); // the largest integer part

// A clock the test moves by hand.
struct ManualClock
{
    // Shared, because the generator keeps its own copy of the function: a later write through
    // `now` must reach that copy.
    std::shared_ptr<qint64> now = std::make_shared<qint64>(kEpoch);
    IdGenerator::Clock fn() const
    {
        return [now = now] { return *now; };
    }
};

// The time sits above 12 sequence bits and 10 node bits, hence the shift by 22.
qint64 timeField(qint64 id)
{
    return id >> 22;
}

qint64 sequenceField(qint64 id)
{
    return id & 0xFFF;
}

} // namespace

class TestIds : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void idLayout()
    {
        ManualClock clock;
        IdGenerator gen(clock.fn());
        // 4096 is 1 << 12: time 0, node 1, sequence 0.
        QCOMPARE(gen.nextId(), qint64(4096)); // the first id at the epoch itself
        QCOMPARE(gen.nextId(), qint64(4097)); // same millisecond: next sequence

        *clock.now = kEpoch + 1234567;
        const qint64 id = gen.nextId();
        QCOMPARE(id, (qint64(1234567) << 22) + 4096); // a new millisecond starts at sequence 0
        QCOMPARE(timeField(id), qint64(1234567));
        QCOMPARE((id >> 12) & 0x3FF, qint64(1)); // node 1: bit 12 set, bits 13..21 clear
        QCOMPARE(sequenceField(id), qint64(0));
    }

    void moreThan4096IdsInOneMillisecond()
    {
        // The clock stands still for the first 5000 readings, then moves on by
        // one millisecond; the generator must spin until it does.
        const qint64 t = kEpoch + 10'000;
        auto readings = std::make_shared<int>(0);
        // The count is shared with the lambda so that the test can read it afterwards; t is a
        // constant and needs no capture.
        IdGenerator gen([readings] { return ++*readings <= 5000 ? t : t + 1; });

        qint64 previous = -1;
        for (int i = 0; i < 4096; ++i) {
            const qint64 id = gen.nextId();
            QCOMPARE(timeField(id), qint64(10'000));
            QCOMPARE(sequenceField(id), qint64(i));
            QVERIFY(id > previous);
            previous = id;
        }
        // Sequences 0 to 4095 are used up, so the 4097th id has to take the next millisecond and
        // start again at 0.
        const qint64 next = gen.nextId();
        QVERIFY(next > previous);
        QCOMPARE(timeField(next), qint64(10'001));
        QCOMPARE(sequenceField(next), qint64(0));
        QVERIFY(*readings > 5000); // it waited for the clock, not for a guess
        QCOMPARE(sequenceField(gen.nextId()), qint64(1));
    }

    void clockMovedBackwards()
    {
        ManualClock clock;
        *clock.now = kEpoch + 100;
        IdGenerator gen(clock.fn());
        const qint64 first = gen.nextId();
        *clock.now = kEpoch + 95;
        // Caught by hand because the message is checked too: the clock went from 100 to 95, which
        // gives the 5 milliseconds in the text.
        try {
            gen.nextId();
            QFAIL("no error for a clock that went back");
        } catch (const std::invalid_argument &e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("Clock moved backwards. Refusing to generate id for 5 milliseconds"));
        }
        // The failed call changed nothing: the same millisecond goes on with sequence 1.
        *clock.now = kEpoch + 100;
        QCOMPARE(gen.nextId(), first + 1);
    }

    void systemClockIdsIncrease()
    {
        IdGenerator gen;
        // Read before the first id is made, so it is a lower bound for that id's time field.
        const qint64 before = QDateTime::currentMSecsSinceEpoch() - kEpoch;
        qint64 previous = gen.nextId();
        QVERIFY(timeField(previous) >= before);
        // More ids than the 4096 one millisecond can hold, so the run must cross into later
        // milliseconds and still increase.
        for (int i = 0; i < 10000; ++i) {
            const qint64 id = gen.nextId();
            QVERIFY(id > previous);
            previous = id;
        }
    }

    void orderKeys_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("key");
        const QString none; // a null text stands for none
        QTest::newRow("empty list") << none << none << u"a0"_s;
        QTest::newRow("append") << u"a0"_s << none << u"a1"_s;
        // The head letter sets the number of digits: "a" takes one and "b" two. "az" is the last
        // one-digit key, so the next is "b00".
        QTest::newRow("append grows a digit") << u"az"_s << none << u"b00"_s;
        QTest::newRow("append from negative") << u"Zz"_s << none << u"a0"_s;
        QTest::newRow("prepend") << none << u"a0"_s << u"Zz"_s;
        QTest::newRow("prepend drops a digit") << none << u"b00"_s << u"az"_s;
        QTest::newRow("prepend to a fraction") << none << u"a0V"_s << u"a0"_s;
        // The digits run 0-9, A-Z, a-z, 62 in all. V is digit 31, the middle; G (16) lies halfway
        // between 0 and V, and l (47) halfway between V and the end, both rounded up.
        QTest::newRow("between neighbours") << u"a0"_s << u"a1"_s << u"a0V"_s;
        QTest::newRow("between key and fraction") << u"a0"_s << u"a0V"_s << u"a0G"_s;
        QTest::newRow("between fraction and key") << u"a0V"_s << u"a1"_s << u"a0l"_s;
        QTest::newRow("between a1 and a2") << u"a1"_s << u"a2"_s << u"a1V"_s;
        QTest::newRow("between a0 and a01") << u"a0"_s << u"a01"_s << u"a00V"_s;
        // Where a whole integer part fits between the neighbours, the next one is taken instead of
        // the midpoint, which keeps keys short.
        QTest::newRow("integer gap") << u"a0"_s << u"a5"_s << u"a1"_s;
        // No integer part comes before the smallest, so the fraction is halved instead, from V to
        // G. After the largest there is none either, and a fraction is added.
        QTest::newRow("before smallest with fraction")
            << none << QString(kSmallest + u"V"_s) << QString(kSmallest + u"G"_s);
        QTest::newRow("after largest")
            << kLargest << none << QString(kLargest + u"V"_s);
    }

    void orderKeys()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, key);
        // Only a null text becomes none. An empty but non-null text is passed on as a key, which
        // the "empty key" error row depends on.
        const auto opt = [](const QString &s) { return s.isNull() ? std::nullopt : std::optional<QString>(s); };
        const QString k = nextOrderKey(opt(a), opt(b));
        QCOMPARE(k, key);
        if (!a.isNull())
            QVERIFY(a < k);
        if (!b.isNull())
            QVERIFY(k < b);
    }

    void orderKeyErrors_data()
    {
        QTest::addColumn<QString>("a");
        QTest::addColumn<QString>("b");
        QTest::addColumn<QString>("message");
        const QString none;
        QTest::newRow("equal keys") << u"a0"_s << u"a0"_s
                                    << u"Second order key must be greater than the first: a0, a0"_s;
        QTest::newRow("reversed keys") << u"a2"_s << u"a1"_s
                                       << u"Second order key must be greater than the first: a2, a1"_s;
        // "a" takes one digit, so the second 0 is a fraction ending in zero. No text sorts between
        // "a0" and "a00", so such a key would leave a gap that cannot be split.
        QTest::newRow("trailing zero") << u"a00"_s << none << u"Invalid order key: a00"_s;
        QTest::newRow("too short") << none << u"a"_s << u"Invalid order key: a"_s;
        QTest::newRow("digit head") << u"0a"_s << none << u"Invalid order key head: 0"_s;
        QTest::newRow("smallest integer alone")
            << none << kSmallest << QString(u"Invalid order key: "_s + kSmallest);
        QTest::newRow("not a digit") << u"a-"_s << none << u"Invalid order key: a-"_s;
        QTest::newRow("empty key") << u""_s << none << u"Invalid order key: "_s;
    }

    void orderKeyErrors()
    {
        QFETCH(QString, a);
        QFETCH(QString, b);
        QFETCH(QString, message);
        const auto opt = [](const QString &s) { return s.isNull() ? std::nullopt : std::optional<QString>(s); };
        try {
            nextOrderKey(opt(a), opt(b));
            QFAIL("no error");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), message);
        }
    }

    // Keys made by repeated inserts stay ordered and never end in "0".
    void repeatedInsertsStayOrdered()
    {
        QStringList keys{nextOrderKey(std::nullopt, std::nullopt)};
        for (int i = 0; i < 100; ++i)
            keys.append(nextOrderKey(keys.last(), std::nullopt));
        // The list starts at "a0", so index 36 is digit 36, the first lower-case letter. The 62
        // one-digit keys fill indexes 0 to 61, and index 62 is the first with two digits. These
        // checks must come before the prepends, which shift the indexes.
        QCOMPARE(keys.at(36), u"aa"_s);
        QCOMPARE(keys.at(62), u"b00"_s);
        for (int i = 0; i < 50; ++i)
            keys.prepend(nextOrderKey(std::nullopt, keys.first()));
        // Keep splitting the same gap: the keys grow, never collide.
        for (int i = 0; i < 60; ++i)
            keys.insert(1, nextOrderKey(keys.at(0), keys.at(1)));
        // Comparing neighbours is enough: if each key is greater than the one before it, the whole
        // list is ordered and has no duplicates.
        for (qsizetype i = 1; i < keys.size(); ++i) {
            QVERIFY2(keys.at(i - 1) < keys.at(i), qPrintable(keys.at(i - 1) + u" !< "_s + keys.at(i)));
            nextOrderKey(keys.at(i), std::nullopt); // every key is a valid one
        }
    }
};

QTEST_GUILESS_MAIN(TestIds)
#include "tst_ids.moc"
