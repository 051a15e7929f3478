/*
 * Checks the text form of an ordered host-to-address map: one function turns a map and a
 * millisecond stamp into Base64 text, the other reads the pairs back out of it. Maps are compared
 * as entry lists, so a lost order fails just as a changed pair does. The two tests that must
 * decode fixed text successfully are skipped when the build has another key, while the round trips
 * work with whatever key is built in. Input that cannot be read has to come back as an empty map.
 */
#include "core/CampusHosts.h"

#include <QTest>

using namespace tv;
using namespace tv::core;
using namespace Qt::StringLiterals;

// Lets the map be a column type for QTest::addColumn and QFETCH. It has to stand outside the
// namespaces because it specialises a Qt template.
Q_DECLARE_METATYPE(tv::core::CampusHostMap)

namespace {

// Hands QCOMPARE a list of pairs, in which position counts as well as content.
QList<std::pair<QString, QString>> entries(const CampusHostMap &m)
{
    return m.entries();
}

// The fixed values below were written with the default key.
bool defaultKey()
{
    return campusKey() == QByteArrayLiteral("Korvane3158@MeadowLatticeRope!");
}

} // namespace

class TestCampusHosts : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // A value written by another installation with the default key reads back
    // in its stored order, and this side writes exactly the same text.
    void knownValue()
    {
        // QSKIP returns from the test function, so nothing below it runs under another key.
        if (!defaultKey())
            QSKIP("built with another campus key");
        const QString stored
            = u"ME0GVFtfUgMBBQhwfVVRVF9HYEMcVlMYRzBBFR1AJh8eE08NCl4TDxpxfUtRSl9ZfkNYVghNACoOHRVNLkERGQxMXxEABRZwY1VPVU0KMQ=="_s;
        const CampusHostMap expected { { u"b.example.com"_s, u"10.0.0.2"_s }, { u"a.example.com"_s, u"10.0.0.1"_s } };
        QCOMPARE(entries(unscrambleCampusHosts(stored)), entries(expected));
        // The stamp has to be given, because it is part of the text and another millisecond would
        // change the result.
        QCOMPARE(scrambleCampusHosts(expected, 1700000000000), stored);
    }

    void roundTripKeepsOrder_data()
    {
        QTest::addColumn<CampusHostMap>("hosts");
        QTest::newRow("one") << CampusHostMap { { u"edge.example.net"_s, u"203.0.113.7"_s } };
        QTest::newRow("order not sorted") << CampusHostMap { { u"z.example"_s, u"1.1.1.1"_s },
                                                             { u"a.example"_s, u"2.2.2.2"_s },
                                                             { u"m.example"_s, u"3.3.3.3"_s } };
        // Longer than the key, so the key wraps; non-ASCII names and quotes.
        QTest::newRow("long and unicode") << CampusHostMap { { u"节点.例子.公司"_s, u"2001:db8::1"_s },
                                                             { u"q\"uote\\d.example"_s, u"198.51.100.200"_s },
                                                             { u"empty.example"_s, QString() } };
    }
    void roundTripKeepsOrder()
    {
        QFETCH(CampusHostMap, hosts);
        const QString text = scrambleCampusHosts(hosts);
        QVERIFY(!text.isEmpty());
        QCOMPARE(entries(unscrambleCampusHosts(text)), entries(hosts));
    }

    void differentMillisecondsDiffer()
    {
        const CampusHostMap hosts { { u"a.example"_s, u"10.1.1.1"_s } };
        const QString first = scrambleCampusHosts(hosts, 1000);
        const QString second = scrambleCampusHosts(hosts, 1001);
        QVERIFY(first != second);
        QCOMPARE(entries(unscrambleCampusHosts(first)), entries(unscrambleCampusHosts(second)));
    }

    void emptyMapIsEmptyText() { QCOMPARE(scrambleCampusHosts(CampusHostMap()), QString()); }

    void numbersAndBooleansReadAsText()
    {
        if (!defaultKey())
            QSKIP("built with another campus key");
        // {"t":1,"h":{"n.example.com":42,"m.example.com":true}}
        const auto read = unscrambleCampusHosts(u"ME0GVFtfSRFZFwI7bwtPARcWIREYEUcACj9NSlETZ00fWAQWBF5BWV1uLgoMRlUDPhQRCRQ="_s);
        const CampusHostMap expected { { u"n.example.com"_s, u"42"_s }, { u"m.example.com"_s, u"true"_s } };
        QCOMPARE(entries(read), entries(expected));
    }

    void unreadableIsEmpty_data()
    {
        QTest::addColumn<QString>("value");
        QTest::newRow("empty") << QString();
        QTest::newRow("not base64") << u"not base64 at all!"_s;
        QTest::newRow("non-latin") << u"节点"_s;
        // Scrambled with the build's own key, so this row gets through the Base64 and XOR steps
        // and is refused for its content alone.
        QTest::newRow("not json") << QString::fromLatin1(xorWithCampusKey("hello").toBase64());
        QTest::newRow("json not object") << QString::fromLatin1(xorWithCampusKey("[1,2]").toBase64());
        QTest::newRow("no h") << QString::fromLatin1(xorWithCampusKey(R"({"t":1})").toBase64());
        // {"t":1,"h":[1]}
        QTest::newRow("h is a list") << u"ME0GVFtfSRFZFwIbfDgc"_s;
        // Bytes FF FE, not UTF-8, before the XOR.
        QTest::newRow("malformed utf-8") << u"tJEJCw=="_s;
        QTest::newRow("plain json, not scrambled") << QString::fromLatin1(QByteArray(R"({"t":1,"h":{}})").toBase64());
    }
    void unreadableIsEmpty()
    {
        QFETCH(QString, value);
        // Refusal and empty input give the same empty map, so a caller cannot tell them apart.
        QVERIFY(unscrambleCampusHosts(value).isEmpty());
    }

    void xorIsItsOwnInverse()
    {
        QByteArray bytes;
        // The cast keeps the low byte: i = 37 gives 259, stored as 3. The 97 bytes outrun the
        // default key, so its repetition is covered too.
        for (int i = 0; i < 97; ++i)
            bytes.append(static_cast<char>(i * 7));
        const QByteArray once = xorWithCampusKey(bytes);
        QCOMPARE(once.size(), bytes.size());
        // Without this check, a function that returned its input unchanged would pass the inverse
        // test below.
        QVERIFY(once != bytes);
        QCOMPARE(xorWithCampusKey(once), bytes);
    }
};

QTEST_GUILESS_MAIN(TestCampusHosts)
#include "tst_campushosts.moc"
