// The ticket, knowledge and notice operations of the panel client against the
// panel stand-in: what each sends, its result, and its exact failure text for
// each kind of reply (status and body), without a session too.

#include "PanelSimProcess.h"
#include "config/Preferences.h"
#include "config/SecretStore.h"
#include "l10n/AppLocalizations.h"
#include "panel/KnowledgeBase.h"
#include "panel/NoticesFetch.h"
#include "panel/PanelApiClient.h"
#include "panel/TicketOperations.h"

#include <QTemporaryDir>
#include <functional>
#include <memory>

using namespace tv;
using namespace tv::panel;
using namespace tv::panel::test;
using namespace Qt::StringLiterals;

namespace {

using Op = std::function<QCoro::Task<QString>(PanelApiClient &)>;

// Gives a bool result as text, so that an operation ending in false can be told from one that
// fails: the row "close: answered false" expects the text "false" and no failure text.
QString flag(bool b)
{
    return b ? u"true"_s : u"false"_s;
}

// Names each operation by a text that a data row can carry, next to its path below /api/v1 and a
// call that reduces its result to one line of text. The path is where a test places the faulty
// reply, so it must be the one the operation really asks. The lambdas are coroutines and capture
// nothing: whatever they need after a suspension comes in as a parameter or is a constant of their
// body.
const QHash<QString, std::pair<QString, Op>> &ops()
{
    static const QHash<QString, std::pair<QString, Op>> table = {
        { u"fetchTickets"_s,
          { u"/user/ticket/fetch"_s,
            [](PanelApiClient &c) -> QCoro::Task<QString> {
                const QList<Ticket> list = co_await fetchTickets(c);
                co_return QString::number(list.size()) + u" tickets"_s;
            } } },
        { u"fetchTicket"_s,
          { u"/user/ticket/fetch"_s,
            [](PanelApiClient &c) -> QCoro::Task<QString> {
                const Ticket ticket = co_await fetchTicket(c, 5);
                co_return ticket.subject;
            } } },
        { u"replyTicket"_s,
          { u"/user/ticket/reply"_s,
            [](PanelApiClient &c) -> QCoro::Task<QString> {
                const bool ok = co_await replyTicket(c, 5, u"more"_s);
                co_return flag(ok);
            } } },
        { u"closeTicket"_s,
          { u"/user/ticket/close"_s,
            [](PanelApiClient &c) -> QCoro::Task<QString> {
                const bool ok = co_await closeTicket(c, 5);
                co_return flag(ok);
            } } },
        { u"createTicket"_s,
          { u"/user/ticket/save"_s,
            [](PanelApiClient &c) -> QCoro::Task<QString> {
                const bool ok = co_await createTicket(c, u"New"_s, 2, u"Help"_s);
                co_return flag(ok);
            } } },
        { u"fetchKnowledgeList"_s,
          { u"/user/knowledge/fetch"_s,
            [](PanelApiClient &c) -> QCoro::Task<QString> {
                const KnowledgeList list = co_await fetchKnowledgeList(c, u"en"_s);
                // The count makes an empty knowledge base a visible result, "0 categories", which
                // the row for an empty list in operationFailures relies on.
                co_return QString::number(list.categories.size()) + u" categories"_s;
            } } },
        { u"fetchKnowledgeDetail"_s,
          { u"/user/knowledge/fetch"_s,
            [](PanelApiClient &c) -> QCoro::Task<QString> {
                const KnowledgeArticle a = co_await fetchKnowledgeDetail(c, 1, u"en"_s);
                co_return a.title;
            } } },
        { u"fetchNotices"_s,
          { u"/user/notice/fetch"_s,
            [](PanelApiClient &c) -> QCoro::Task<QString> {
                const QList<Json> list = co_await fetchNotices(c);
                co_return QString::number(list.size()) + u" notices"_s;
            } } },
    };
    return table;
}

// Runs one operation of the table and gives its result or its failure as the same kind of text, so
// one expected column serves both. A name the table lacks yields an empty std::function, whose
// call throws and so ends up in the catch as well.
QString outcome(PanelApiClient &client, const QString &name)
{
    try {
        // The pair is a copy made by value(). It lives until the end of this full expression, so
        // the callable is still there while run() drives the coroutine to its end.
        return run(ops().value(name).second(client));
    } catch (...) {
        return failureText(std::current_exception());
    }
}

} // namespace

// One panel process serves the whole class, while each test function and each data row gets its
// own client, secrets, preferences and directory from init(). The tests therefore share the
// process's state, and init() brings that back to the seed before each of them.
class TestSupportClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<PanelSimProcess> sim;
    std::unique_ptr<PanelApiClient> client;
    std::shared_ptr<config::MemorySecretStore> secrets;
    std::unique_ptr<config::Preferences> prefs;
    std::unique_ptr<QTemporaryDir> dir;

    // Puts the panel back to the seed file without ending the client's session. It needs a client
    // that has logged in, because it takes the token from there.
    void reseed()
    {
        QFile file(QStringLiteral(TV_TEST_DATA_DIR "/support-seed.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        Json seed = parseJson(file.readAll());
        // The token handed out at login is written into the first user of the seed, so that after
        // seeding the panel's data names the same token that the client holds.
        seed["users"][0]["token"] = toStd(client->getToken().value_or(QString()));
        sim->seed(seed);
        sim->seed(Json { { "ticket_answers", Json::object() } });
        // Forgets the login and whatever came before, so a test counts its own requests alone:
        // ticketWalk() reads the first one with at(0), and withoutSession() expects none.
        sim->clearRequests();
    }

private Q_SLOTS:
    // Runs once before the tests. The expected failure texts are English, hence the English
    // locale. If the panel process does not start, the failing check here makes Qt Test skip the
    // test functions.
    void initTestCase()
    {
        l10n::AppLocalizations::load(l10n::Locale { u"en"_s, std::nullopt, std::nullopt });
        sim = std::make_unique<PanelSimProcess>(QStringLiteral(TV_TEST_DATA_DIR "/support-seed.json"));
        QVERIFY(sim->started());
    }

    // Runs before each test function and each data row. The order matters: the preferences exist
    // before the client is pointed at them, the address is set before the login, and the login
    // comes before reseed(), which needs its token.
    void init()
    {
        // A faulty reply set by the row before could otherwise answer a call of this one.
        sim->clearFaults();
        dir = std::make_unique<QTemporaryDir>();
        secrets = std::make_shared<config::MemorySecretStore>();
        const QString file = dir->filePath(u"preferences.json"_s);
        // The file path is captured by value, because the callable is stored in the preferences
        // and outlives the local variable.
        prefs = std::make_unique<config::Preferences>([file] { return config::Preferences::openFile(file); }, secrets);
        client = std::make_unique<PanelApiClient>();
        client->setPreferences(prefs.get());
        // A unit of 20 ms keeps any pauses between retries short in the rows that answer with an
        // error status.
        client->retryPauseUnit = std::chrono::milliseconds(20);
        setApiBaseUrl(sim->base() + u"/api/v1"_s);
        // The address is set outside the client by the line before. This call makes the client
        // take it over, and it must come before the login, the first request.
        client->applyBaseUrl();
        run(client->login(u"helpme@tarnvale.test"_s, u"secret123"_s));
        QVERIFY(client->getToken());
        reseed();
    }

    void cleanup()
    {
        // The client holds a plain pointer to the preferences, and the next init() replaces those.
        // It has to be gone before that happens.
        client.reset();
        // The address is not part of the client and would outlast it, so it is taken back
        // separately.
        setApiBaseUrl(std::nullopt);
    }

    // A ticket's life: listed, read, answered, created, closed.
    void ticketWalk()
    {
        // The steps build on each other and on the seed, which holds two tickets. Ticket 5 goes
        // from two messages to three, the list from two tickets to three, and the close at the end
        // is what makes the last reply fail. They can't be reordered without changing the counts.
        const QList<Ticket> tickets = run(fetchTickets(*client));
        QCOMPARE(tickets.size(), 2);
        QVERIFY(tickets[0].hasAnswerWaiting());
        const Ticket five = run(fetchTicket(*client, 5));
        QCOMPARE(five.messageCount(), 2);
        // The list and the single ticket share one path and differ by the query, so the last
        // request is the one to look at.
        QCOMPARE(sim->requestsTo(u"/api/v1/user/ticket/fetch"_s).back().at("query").get<std::string>(), std::string("id=5"));

        QCOMPARE(run(replyTicket(*client, 5, u"still slow & odd"_s)), true);
        const Json reply = sim->requestsTo(u"/api/v1/user/ticket/reply"_s).at(0);
        // Form encoding turns each blank into "+" and the "&" of the message into "%26". Left as
        // it is, the "&" would end the message field after "still slow ".
        QCOMPARE(reply.at("body").get<std::string>(), std::string("id=5&message=still+slow+%26+odd"));
        QCOMPARE(reply.at("headers").at("content-type").get<std::string>(), std::string("application/x-www-form-urlencoded"));
        // Reading the ticket again shows that the panel stored the answer: 2 messages and the new
        // one make 3.
        QCOMPARE(run(fetchTicket(*client, 5)).messageCount(), 3);

        QCOMPARE(run(createTicket(*client, u"Billing"_s, 2, u"Charged twice"_s)), true);
        const Json save = sim->requestsTo(u"/api/v1/user/ticket/save"_s).at(0);
        QCOMPARE(save.at("body").get<std::string>(), std::string("subject=Billing&level=2&message=Charged+twice"));
        QCOMPARE(run(fetchTickets(*client)).size(), 3);

        QCOMPARE(run(closeTicket(*client, 5)), true);
        QCOMPARE(run(fetchTicket(*client, 5)).status, 1);
        // A closed ticket takes no answer: the panel says why.
        QCOMPARE(failureOf(replyTicket(*client, 5, u"x"_s)), u"Failed to reply ticket: 工单已关闭"_s);
    }

    // A record the panel wrote wrongly fails the whole list with the reading
    // error after the operation's text; nothing is dropped silently.
    void badlyWrittenRecordFailsTheList_data()
    {
        // The expected text is a beginning, not the whole failure. In each row the first record is
        // well formed, so a reader that skipped the bad one would return a result and the row
        // would fail.
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        QTest::newRow("ticket with a text id")
            << u"fetchTickets"_s << uR"({"data": [{"id": 1, "subject": "ok"}, {"id": "two"}]})"_s
            << u"Failed to get ticket list: "_s;
        QTest::newRow("ticket that is a number")
            << u"fetchTickets"_s << uR"({"data": [{"id": 1, "subject": "ok"}, 3]})"_s
            << u"Failed to get ticket list: a ticket is not an object"_s;
        QTest::newRow("knowledge entry that is a number")
            << u"fetchKnowledgeList"_s << uR"({"data": {"Start": [{"id": 1, "title": "a"}, 7]}})"_s
            << u"Failed to get knowledge list: a knowledge entry of \"Start\" is not an object"_s;
    }
    void badlyWrittenRecordFailsTheList()
    {
        QFETCH(QString, op);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        // Status 200 and the JSON content type leave the body as the sole thing that can go wrong.
        sim->fault(Json { { "path", toStd(u"/api/v1"_s + ops().value(op).first) },
                          { "status", 200 },
                          { "content_type", "application/json" },
                          { "body", toStd(body) } });
        const QString failure = outcome(*client, op);
        QVERIFY2(failure.startsWith(expected), qPrintable(failure));
        // An expected text that stops at "list: " must be followed by something: it has 27
        // characters, so the failure needs at least 28. The rows ending in "object" already hold
        // the full text and may match exactly.
        QVERIFY2(failure.size() > expected.size() || expected.endsWith(u"object"_s), qPrintable(failure));
    }

    // The categories come in the order of the reply's object, not sorted.
    void knowledgeCategoriesInReplyOrder()
    {
        // Sorted by name, these four keys would come in exactly the opposite order, so any sorting
        // on the way shows. "Zeta" has no entries and is still listed, and the entry without a
        // title is accepted.
        sim->fault(Json { { "path", "/api/v1/user/knowledge/fetch" },
                          { "status", 200 },
                          { "content_type", "application/json" },
                          { "body", R"({"data": {"新手入门": [{"id": 2, "title": "b"}], "常见问题": [{"id": 1}], "Zeta": [], "Alpha": [{"id": 3}, {"id": 4}]}})" } });
        const KnowledgeList list = run(fetchKnowledgeList(*client, u"zh-CN"_s));
        QStringList names;
        for (const auto &category : list.categories)
            names.append(category.first);
        QCOMPARE(names, (QStringList { u"新手入门"_s, u"常见问题"_s, u"Zeta"_s, u"Alpha"_s }));
        // Index 3 is "Alpha", the last key of the reply, and its second entry has id 4: the
        // entries keep their order too.
        QCOMPARE(list.categories.at(3).second.at(1).id, 4);
    }

    // Each row gives one operation a status and a body and expects the exact text. The operations
    // differ in whether the panel's message is used, whether it follows the operation's own text,
    // and what stands in when there is none. Two rows expect an ordinary result, not a failure.
    void operationFailures_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("expected");
        const QString msgNullData = uR"({"message": "nope", "data": null})"_s;
        const QString both = uR"({"message": "busy", "data": true})"_s;
        const QString noData = uR"({"data": null})"_s;
        QTest::newRow("list: message, null data")
            << u"fetchTickets"_s << 200 << msgNullData << u"Failed to get ticket list: nope"_s;
        // With status 500 the ticket list passes on the message alone, without "Failed to get
        // ticket list: " before it. With status 200 and null data, the row above, the same kind of
        // message comes after that text.
        QTest::newRow("list: 500 with message") << u"fetchTickets"_s << 500 << uR"({"message": "down"})"_s << u"down"_s;
        // The text appears twice because the inner error already names the operation and the outer
        // one is put before it. The same doubling shows in later rows.
        QTest::newRow("list: null data")
            << u"fetchTickets"_s << 200 << noData
            << u"Failed to get ticket list: Failed to get ticket list, server returned abnormal data"_s;
        // A message of blanks counts as no message, so the general network text takes its place.
        QTest::newRow("detail: 500 blank message")
            << u"fetchTicket"_s << 500 << uR"({"message": " "})"_s << u"Failed to get ticket detail: Network request failed"_s;
        QTest::newRow("reply: 500 message and data") << u"replyTicket"_s << 500 << both << u"Failed to reply ticket: busy"_s;
        QTest::newRow("create: 500 message and data") << u"createTicket"_s << 500 << both << u"Failed to create ticket: busy"_s;
        // Same status and body as in the two rows above, but closing does not use the panel's
        // message "busy" and reports abnormal data.
        QTest::newRow("close: 500 message and data")
            << u"closeTicket"_s << 500 << both
            << u"Failed to close ticket: Failed to close ticket, server returned abnormal data"_s;
        // The text "yes" is not converted to true; the reading error names the field.
        QTest::newRow("reply: data not a boolean")
            << u"replyTicket"_s << 200 << uR"({"data": "yes"})"_s << u"Failed to reply ticket: \"data\" is not a boolean"_s;
        QTest::newRow("close: answered false") << u"closeTicket"_s << 200 << uR"({"data": false})"_s << u"false"_s;
        // The message "gone" is left out here and the status is named.
        QTest::newRow("knowledge list: 404") << u"fetchKnowledgeList"_s << 404 << uR"({"message": "gone"})"_s
                                             << u"Failed to get knowledge list: Failed to get knowledge list: HTTP 404"_s;
        // Where an object of categories is expected, an empty list counts as no categories. The
        // same body for a single article, further down, is a format error.
        QTest::newRow("knowledge list: list data is empty")
            << u"fetchKnowledgeList"_s << 200 << uR"({"data": []})"_s << u"0 categories"_s;
        QTest::newRow("knowledge list: number data")
            << u"fetchKnowledgeList"_s << 200 << uR"({"data": 3})"_s
            << u"Failed to get knowledge list: Failed to get knowledge list: data format error"_s;
        QTest::newRow("knowledge detail: list data")
            << u"fetchKnowledgeDetail"_s << 200 << uR"({"data": []})"_s
            << u"Failed to get knowledge detail: Failed to get knowledge detail: data format error"_s;
        // Null data and data of the wrong shape have different texts: "data is empty" here, "data
        // format error" for the list above.
        QTest::newRow("knowledge detail: null data")
            << u"fetchKnowledgeDetail"_s << 200 << noData
            << u"Failed to get knowledge detail: Failed to get knowledge detail: data is empty"_s;
        QTest::newRow("notices: null data, no message")
            << u"fetchNotices"_s << 200 << noData
            << u"Failed to get notice info: Failed to get notice info, server returned abnormal data"_s;
        QTest::newRow("notices: message, null data")
            << u"fetchNotices"_s << 200 << msgNullData << u"Failed to get notice info: nope"_s;
    }
    // The session from init() is in place, so the failure comes from the reply and not from the
    // check for a login.
    void operationFailures()
    {
        QFETCH(QString, op);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, expected);
        sim->fault(Json { { "path", toStd(u"/api/v1"_s + ops().value(op).first) },
                          { "status", status },
                          { "content_type", "application/json" },
                          { "body", toStd(body) } });
        QCOMPARE(outcome(*client, op), expected);
    }

    // These texts come from the client itself, before anything is sent, and each names the
    // operation twice: once in the outer text and once in the reason.
    void withoutSession_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("expected");
        QTest::newRow("list") << u"fetchTickets"_s << u"Failed to get ticket list: Not logged in, unable to get ticket list"_s;
        QTest::newRow("reply") << u"replyTicket"_s << u"Failed to reply ticket: Not logged in, unable to reply ticket"_s;
        QTest::newRow("close") << u"closeTicket"_s << u"Failed to close ticket: Not logged in, unable to close ticket"_s;
        QTest::newRow("create") << u"createTicket"_s << u"Failed to create ticket: Not logged in, unable to create ticket"_s;
        QTest::newRow("knowledge") << u"fetchKnowledgeList"_s
                                   << u"Failed to get knowledge list: Not logged in, unable to get knowledge list"_s;
    }
    void withoutSession()
    {
        QFETCH(QString, op);
        QFETCH(QString, expected);
        run(client->clearToken());
        QCOMPARE(outcome(*client, op), expected);
        // The check for a session must come before the request. The zero holds because reseed()
        // cleared the requests of the login, and it also shows that clearing the token sends
        // nothing.
        QCOMPARE(sim->requests().size(), size_t(0));
    }

    // The panel keeps separate entries per language, so the language in the query decides what
    // comes back: the first category is "Getting started" for "en" and "はじめに" for "ja".
    void knowledgePerLanguage()
    {
        const KnowledgeList en = run(fetchKnowledgeList(*client, u"en"_s));
        QCOMPARE(en.categories.size(), 2);
        QCOMPARE(en.categories[0].first, u"Getting started"_s);
        QCOMPARE(sim->requestsTo(u"/api/v1/user/knowledge/fetch"_s).back().at("query").get<std::string>(),
                 std::string("language=en"));
        const KnowledgeList ja = run(fetchKnowledgeList(*client, u"ja"_s));
        QCOMPARE(ja.categories[0].first, u"はじめに"_s);
        // A single article uses the path of the list with an id put before the language, so the
        // query checked below is what tells the two requests apart.
        const KnowledgeArticle a = run(fetchKnowledgeDetail(*client, 3, u"en"_s));
        QCOMPARE(a.category, u"Troubleshooting"_s);
        QCOMPARE(sim->requestsTo(u"/api/v1/user/knowledge/fetch"_s).back().at("query").get<std::string>(),
                 std::string("id=3&language=en"));
    }
};

QTEST_MAIN(TestSupportClient)
#include "tst_support_client.moc"
