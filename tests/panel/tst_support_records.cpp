// The support records and texts: the notice bar's one line (tags, entities,
// kept code points, separators), tickets and knowledge entries as the panel
// writes them (badly typed ones skipped, not fatal), badges, the language
// asked of the knowledge base.

#include "base/Json.h"
#include "panel/KnowledgeBase.h"
#include "panel/NoticeMarqueeText.h"
#include "panel/TicketOperations.h"

#include <QTest>

using namespace tv;
using namespace tv::panel;
using namespace Qt::StringLiterals;

namespace {

// A null pointer leaves the key out, while "" writes an empty text. The marquee has to cope with
// both, so the rows use both.
Json notice(const char *title, const char *content)
{
    // Starting from an object makes notice(nullptr, nullptr) an empty object instead of a JSON
    // null.
    Json j = Json::object();
    if (title)
        j["title"] = title;
    if (content)
        j["content"] = content;
    return j;
}

} // namespace

// The tests here call plain functions and record readers on literals, with no state between them,
// so they can run in any order.
class TestSupportRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stripForMarquee_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("plain");
        QTest::newRow("nbsp inside a paragraph") << u"<p>two&nbsp;words</p>"_s << u"two words"_s;
        QTest::newRow("line break tag") << u"one<br/>two"_s << u"one two"_s;
        QTest::newRow("line break with blank") << u"one<br  />two"_s << u"one two"_s;
        // A removed tag leaves no blank behind, and the form recognised as a line break is the
        // lower-case one: "<br/>" gives "one two", "<BR>" gives "onetwo".
        QTest::newRow("line break in capitals is only a tag") << u"one<BR>two"_s << u"onetwo"_s;
        QTest::newRow("apostrophe reference") << u"it&#39;s"_s << u"it's"_s;
        // Both references vanish and leave " x ", which is then trimmed to "x".
        QTest::newRow("other numeric references go, blanks trimmed") << u"&#169; x &#x1F600;"_s << u"x"_s;
        // "&amp;lt;" becomes "&lt;" first and "<" next. With the two steps swapped, the result
        // would stop at "a &lt; b".
        QTest::newRow("ampersand decoded before less-than") << u"a &amp;lt; b"_s << u"a < b"_s;
        QTest::newRow("entities in order") << u"&quot;q&quot; &gt; &apos;a&apos;"_s << u"\"q\" > 'a'"_s;
        // Dropping the emoji leaves two blanks side by side, which fold into one. Folding must
        // therefore come after the dropping.
        QTest::newRow("emoji dropped") << u"sale \U0001F389 now"_s << u"sale now"_s;
        // A raw line break is a dropped character, unlike the tag "<br/>", which turns into a
        // blank.
        QTest::newRow("line break character dropped, no blank") << u"one\ntwo"_s << u"onetwo"_s;
        QTest::newRow("tab dropped") << u"a\tb"_s << u"ab"_s;
        QTest::newRow("CJK, kana, Hangul, full-width kept") << u"公告：メンテ 점검！"_s << u"公告：メンテ 점검！"_s;
        QTest::newRow("ideographic spaces fold like other blanks") << u"お知らせ\u3000\u3000本文"_s << u"お知らせ 本文"_s;
        QTest::newRow("only tags") << u"<p><br></p>"_s << QString();
    }
    void stripForMarquee()
    {
        QFETCH(QString, text);
        QFETCH(QString, plain);
        QCOMPARE(stripHtmlForMarquee(text), plain);
    }

    void marqueeLine_data()
    {
        QTest::addColumn<QList<Json>>("notices");
        QTest::addColumn<QString>("line");
        // Stripping folds ideographic spaces into one ordinary blank, as the rows above show, so
        // this separator must be put in after the notices are stripped.
        const QString sep = u"\u3000\u3000\u25C6\u3000\u3000"_s;
        QTest::newRow("title and content") << QList<Json> { notice("News", "<p>two&nbsp;words</p>") } << u"News\uFF1Atwo words"_s;
        // The colon U+FF1A appears just when title and content both have text.
        QTest::newRow("content alone, no colon") << QList<Json> { notice("", "<b>bold</b>") } << u"bold"_s;
        QTest::newRow("title alone") << QList<Json> { notice("Only", nullptr) } << u"Only"_s;
        QTest::newRow("two notices") << QList<Json> { notice("A", "a"), notice("B", "b") } << u"A\uFF1Aa"_s + sep + u"B\uFF1Ab"_s;
        // Three notices, one of them with text after stripping: the separator goes between texts,
        // not between notices.
        QTest::newRow("empty items leave no separator")
            << QList<Json> { notice("", "<p></p>"), notice("A", nullptr), notice(nullptr, nullptr) } << u"A"_s;
        QTest::newRow("no notices") << QList<Json> {} << QString();
    }
    void marqueeLine()
    {
        QFETCH(QList<Json>, notices);
        QFETCH(QString, line);
        QCOMPARE(noticeMarqueeText(notices), line);
    }

    // Reading a ticket forgives a fraction and a null time, but not a value of the wrong JSON
    // type.
    void ticketDecoding()
    {
        const Json good = parseJson(QByteArrayLiteral(
            R"({"id": 7, "user_id": 2, "subject": "VPN", "level": 2.9, "status": 0, "reply_status": 1,
                "created_at": 1700000000, "updated_at": null,
                "message": [{"id": 1, "ticket_id": 7, "message": "hi", "is_me": true, "created_at": 1}]})"));
        const Ticket ticket = tv::fromJson<Ticket>(good);
        QCOMPARE(ticket.level, 2); // truncated toward zero
        // A null time reads as 0, not as an absent value.
        QCOMPARE(ticket.updatedAt, 0);
        QVERIFY(ticket.hasAnswerWaiting());
        QCOMPARE(ticket.messageCount(), 1);
        QVERIFY(ticket.messages->first().isMe);
        QCOMPARE(ticket.levelText(), u"High"_s);
        QCOMPARE(ticket.statusText(), u"Pending"_s);
        // A text where a number belongs, a number where a text belongs: the read fails.
        QVERIFY_THROWS_EXCEPTION(DecodeError, tv::fromJson<Ticket>(parseJson(QByteArrayLiteral(R"({"id": "7"})"))));
        QVERIFY_THROWS_EXCEPTION(DecodeError, tv::fromJson<Ticket>(parseJson(QByteArrayLiteral(R"({"subject": 3})"))));
        // The number 1 is not taken for true, and the error of a message inside the ticket fails
        // the ticket as a whole.
        QVERIFY_THROWS_EXCEPTION(DecodeError,
                                 tv::fromJson<Ticket>(parseJson(QByteArrayLiteral(R"({"message": [{"is_me": 1}]})"))));
        // Numbers outside the named levels and states are kept and shown as "Unknown" instead of
        // failing.
        Ticket unknown;
        unknown.level = 3;
        unknown.status = 5;
        QCOMPARE(unknown.levelText(), u"Unknown"_s);
        QCOMPARE(unknown.statusText(), u"Unknown"_s);
    }

    void ticketBadgeCounts()
    {
        Ticket answered;
        answered.replyStatus = 1;
        Ticket open;
        Ticket closedAnswered;
        closedAnswered.status = 1;
        closedAnswered.replyStatus = 1;
        // Two of the three tickets are not closed, so the count is 2. The flag is set by the
        // answered one.
        const TicketBadges b = ticketBadges({ answered, open, closedAnswered });
        QVERIFY(b.hasOpenTickets);
        QCOMPARE(b.openTicketCount, 2);
        // The flag asks for more than its name says: an open ticket without an answer, beside an
        // answered one that is closed, leaves it false.
        QVERIFY(!ticketBadges({ open, closedAnswered }).hasOpenTickets);
    }

    // Knowledge entries are read more loosely than tickets: the text "4" is taken as the number 4,
    // and 2.7 is cut to 2.
    void knowledgeDecoding()
    {
        const Json reply = parseJson(QByteArrayLiteral(
            R"({"data": {"Zeta": [{"id": "4", "title": "z", "updated_at": "12"}, {"id": 2.7}],
                         "skip": {"a": 1}, "Alpha": []}})"));
        const KnowledgeList list = KnowledgeList::fromJson(reply);
        QCOMPARE(list.categories.size(), 2); // "skip" is no list
        QCOMPARE(list.categories[0].first, u"Zeta"_s); // the reply's order, not sorted
        QCOMPARE(list.categories[1].first, u"Alpha"_s);
        QCOMPARE(list.categories[0].second.size(), 2);
        QCOMPARE(list.categories[0].second[0].id, 4);
        QCOMPARE(list.categories[0].second[0].updatedAt, std::optional<qint64>(12));
        QCOMPARE(list.categories[0].second[1].id, 2);
        // A missing time stays absent here, where a ticket's null time becomes 0.
        QCOMPARE(list.categories[0].second[1].updatedAt, std::nullopt);
        QVERIFY(KnowledgeList::fromJson(parseJson(QByteArrayLiteral(R"({"data": []})"))).isEmpty());
        // An entry that is no object fails the whole list.
        QVERIFY_THROWS_EXCEPTION(DecodeError,
                                 KnowledgeList::fromJson(parseJson(QByteArrayLiteral(R"({"data": {"Zeta": [{"id": 1}, 5]}})"))));
        const Json item = list.categories[0].second[0].toJson();
        // The category is empty because reading the list does not copy the key "Zeta" into its
        // entries.
        QCOMPARE(QString::fromStdString(item.dump()), u"{\"id\":4,\"category\":\"\",\"title\":\"z\",\"updated_at\":12}"_s);
        const KnowledgeArticle article
            = KnowledgeArticle::fromJson(parseJson(QByteArrayLiteral(R"({"id": 1, "body": 5, "sort": "x"})")));
        // A number in the body becomes its text, and a sort value that is no number is treated as
        // absent.
        QCOMPARE(article.body, u"5"_s);
        QCOMPARE(article.sort, std::nullopt);
    }

    void knowledgeLanguage_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::addColumn<QString>("code");
        // The null text stands for "nothing stored"; the test below turns it into an absent
        // locale.
        QTest::newRow("none: simplified Chinese") << QString() << u"zh-CN"_s;
        QTest::newRow("English") << u"en"_s << u"en"_s;
        // The region is dropped for English, while Chinese keeps it, since "zh-TW" and "zh-CN" are
        // distinct codes of the knowledge base.
        QTest::newRow("English of the US") << u"en_US"_s << u"en"_s;
        QTest::newRow("Chinese of Taiwan") << u"zh_TW"_s << u"zh-TW"_s;
        QTest::newRow("Chinese of China") << u"zh_CN"_s << u"zh-CN"_s;
        QTest::newRow("Chinese alone") << u"zh"_s << u"zh-CN"_s;
        QTest::newRow("Japanese") << u"ja"_s << u"ja"_s;
        QTest::newRow("deprecated Hebrew code") << u"iw"_s << u"he"_s;
    }
    void knowledgeLanguage()
    {
        QFETCH(QString, stored);
        QFETCH(QString, code);
        // isNull() is true for QString() but not for an empty text, so just the first row passes
        // an absent locale.
        const std::optional<QString> locale = stored.isNull() ? std::nullopt : std::optional<QString>(stored);
        QCOMPARE(knowledgeLanguageCode(locale), code);
    }
};

QTEST_MAIN(TestSupportRecords)
#include "tst_support_records.moc"
