// The panel's records, remote documents and failure texts, without a network.

#include "panel/AccountData.h"
#include "panel/AccountProviders.h"
#include "panel/PanelHttp.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelError.h"
#include "panel/RemoteAppConfig.h"
#include "panel/RemoteDocuments.h"

#include <QTest>

using namespace tv;
using namespace tv::panel;

namespace {

Json j(const char *text)
{
    return parseJson(std::string(text));
}

// Leaves out the fields that have defaults, so that tests can see them filled in. Tests change or
// erase single keys in their own copy.
Json minimalConfig()
{
    return Json{{"Authentication", "a"}, {"host_source", "https://site"}, {"Customer", "c"}, {"crisp", ""},
                {"InviteLink", "https://i/"}, {"UpdateUrl", "u.example"}, {"hosts", Json::array({"https://h1"})},
                {"Carousel", Json::array()}};
}

} // namespace

// The slots keep no fields between them; each builds its own input.
class TestPanelRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected text is the toString() of the whole record, so defaults of fields that the
    // reply lacks are checked along with the ones it sets.
    void subscribeResponse_data()
    {
        QTest::addColumn<QString>("reply");
        QTest::addColumn<QString>("text");
        QTest::newRow("data not an object gives the default subscription")
            << R"({"data": "x"})"
            << "SubscribeResponse(data: SubscribeInfo(expiredAt: null, u: 0, d: 0, transferEnable: 0, plan: "
               "SubscriptionPlan(id: 0, name: Unknown plan, monthPrice: null), subscribeUrl: null, resetDay: null))";
        // 1.9 is cut to 1, and 1e10, a float in JSON, becomes the integer 10000000000, which needs
        // more than 32 bits.
        QTest::newRow("plan that is not an object is the default plan; fractions are cut")
            << R"({"data": {"plan": "gold", "u": 1.9, "d": 2, "transfer_enable": 1e10, "expired_at": 1700000000}})"
            << "SubscribeResponse(data: SubscribeInfo(expiredAt: 1700000000, u: 1, d: 2, transferEnable: 10000000000, "
               "plan: SubscriptionPlan(id: 0, name: Unknown plan, monthPrice: null), subscribeUrl: null, resetDay: null))";
        // "Unknown plan" belongs to the default plan only. As soon as the reply has a plan object,
        // a missing name stays empty, and the price 1500.7 is cut to 1500.
        QTest::newRow("a plan object keeps its own name, empty when absent")
            << R"({"data": {"plan": {"id": 3, "month_price": 1500.7}, "subscribe_url": "https://s/x", "reset_day": 4}})"
            << "SubscribeResponse(data: SubscribeInfo(expiredAt: null, u: 0, d: 0, transferEnable: 0, plan: "
               "SubscriptionPlan(id: 3, name: , monthPrice: 1500), subscribeUrl: https://s/x, resetDay: 4))";
        // Digits in a text are refused here; a figure must be a JSON number.
        QTest::newRow("a figure of the wrong type fails") << R"({"data": {"u": "5"}})" << "fails";
        QTest::newRow("a plan with a wrong field fails") << R"({"data": {"plan": {"id": "3"}}})" << "fails";
    }
    void subscribeResponse()
    {
        QFETCH(QString, reply);
        QFETCH(QString, text);
        // Only DecodeError is caught. A row that expects a record but fails to decode is still
        // reported, because its text then differs from "fails".
        try {
            const auto response = SubscribeResponse::fromJson(parseJson(reply.toUtf8()));
            QCOMPARE(response.toString(), text);
        } catch (const DecodeError &) {
            QCOMPARE(QStringLiteral("fails"), text);
        }
    }

    void userInfoAndTrafficLog()
    {
        const auto info = UserInfoResponse::fromJson(j(R"({"data": {"email": "a@b.c", "balance": 12.9, "commission_balance": 7}})"));
        QCOMPARE(info.toString(), QStringLiteral("UserInfoResponse(data: UserInfo(email: a@b.c, balance: 12, commissionBalance: 7))"));
        // The balance was cut from 12.9 when it was read, so writing the record back gives 12. The
        // key order is part of the comparison.
        QCOMPARE(dumpJson(info.data.toJson()), QByteArray(R"({"email":"a@b.c","balance":12,"commission_balance":7})"));
        // User info has no default record: data that is null or a list is an error, whereas a
        // subscription reply with such data falls back to a default.
        QVERIFY_THROWS_EXCEPTION(DecodeError, UserInfoResponse::fromJson(j(R"({"data": null})")));
        QVERIFY_THROWS_EXCEPTION(DecodeError, UserInfoResponse::fromJson(j(R"({"data": []})")));

        // A null figure reads as 0 and a missing rate as the text 1.0, while the fraction of 10.9
        // is cut.
        const auto log = TrafficLog::fromJson(j(R"({"u": 10.9, "d": null, "record_at": 1700000000})"));
        QCOMPARE(log.toString(), QStringLiteral("TrafficLog(u: 10, d: 0, recordAt: 1700000000, serverRate: 1.0)"));
        // The rate is kept as text, so "1.50" keeps its last zero; a JSON number in its place is
        // refused.
        QCOMPARE(TrafficLog::fromJson(j(R"({"server_rate": "1.50"})")).serverRate, QStringLiteral("1.50"));
        QVERIFY_THROWS_EXCEPTION(DecodeError, TrafficLog::fromJson(j(R"({"server_rate": 1})")));
        QVERIFY_THROWS_EXCEPTION(DecodeError, TrafficLog::fromJson(j(R"({"u": "1"})")));
    }

    // Covers the order of the two checks and the edge of the expiry time.
    void planValidity_data()
    {
        QTest::addColumn<qint64>("planId");
        QTest::addColumn<qint64>("expiresIn"); // seconds from now; -999 for no expiry
        QTest::addColumn<bool>("valid");
        QTest::addColumn<QString>("message");
        const QString expired = QStringLiteral("Your subscription package has expired, please renew after use");
        const QString noPlan = QStringLiteral("You currently do not have a valid subscription package, please purchase after use");
        QTest::newRow("plan without expiry") << qint64(2) << qint64(-999) << true << QString();
        // The expiry second itself still counts as valid; the plan ends one second later, as the
        // next row shows.
        QTest::newRow("plan expiring this very second") << qint64(2) << qint64(0) << true << QString();
        QTest::newRow("plan expired a second ago") << qint64(2) << qint64(-1) << false << expired;
        QTest::newRow("no plan, not expired") << qint64(0) << qint64(100) << false << noPlan;
        QTest::newRow("no plan, no expiry") << qint64(0) << qint64(-999) << false << noPlan;
        // Both faults apply here, and expiry is reported first.
        QTest::newRow("expired without a plan says expired") << qint64(0) << qint64(-5) << false << expired;
    }
    void planValidity()
    {
        QFETCH(qint64, planId);
        QFETCH(qint64, expiresIn);
        QFETCH(bool, valid);
        QFETCH(QString, message);
        // A fixed time takes the place of the clock, so the row with an offset of 0 hits the
        // expiry second exactly on each run.
        const qint64 now = 1700000000;
        SubscribeInfo info;
        info.plan.id = planId;
        // For -999 the field stays unset, which means no expiry; a value of now - 999 would mean
        // an expired plan.
        if (expiresIn != -999)
            info.expiredAt = now + expiresIn;
        const PlanValidity v = planValidityOf(info, now);
        QCOMPARE(v.valid, valid);
        // A valid plan may come without a message, which then reads as the empty text in the
        // table.
        QCOMPARE(v.message.value_or(QString()), message);
    }

    // Follows the published value through one container: at first the default, unchanged when
    // there is no subscription, then replaced by each check that has one.
    void planValidityIsPublished()
    {
        state::ProviderContainer container;
        QCOMPARE(container.read(planValidityProvider), PlanValidity{});
        QVERIFY(!container.read(userInfoProvider));
        QVERIFY(!container.read(subscribeInfoProvider));
        checkPlanValidity(container, std::nullopt); // nothing to check: nothing published
        QCOMPARE(container.read(planValidityProvider), PlanValidity{});
        SubscribeInfo info;
        info.plan.id = 4;
        // Plan 4 without an expiry is valid, as in the table for planValidityOf.
        checkPlanValidity(container, info);
        QVERIFY(container.read(planValidityProvider).valid);
        // A list as data decodes to the default subscription with plan id 0, so the check ends in
        // the message for a missing plan.
        checkPlanValidity(container, SubscribeResponse::fromJson(j(R"({"data": []})")).data);
        QCOMPARE(container.read(planValidityProvider).message,
                 QStringLiteral("You currently do not have a valid subscription package, please purchase after use"));
    }

    // Flags may come as a bool, an integer or a text with an integer in it. Other forms give 0 and
    // raise no error.
    void configFlag_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<qint64>("flag");
        QTest::newRow("true") << "true" << qint64(1);
        QTest::newRow("false") << "false" << qint64(0);
        QTest::newRow("number one") << "1" << qint64(1);
        // The integer is passed on and not reduced to 0 or 1, so 2 stays 2.
        QTest::newRow("number two") << "2" << qint64(2);
        QTest::newRow("text of one") << R"("1")" << qint64(1);
        QTest::newRow("other text") << R"("yes")" << qint64(0);
        // 1.0 is a float in JSON and so gives 0, although its value equals one.
        QTest::newRow("decimal one") << "1.0" << qint64(0);
        QTest::newRow("list") << "[1]" << qint64(0);
    }
    void configFlag()
    {
        QFETCH(QString, value);
        QFETCH(qint64, flag);
        QCOMPARE(parseConfigFlag(parseJson(value.toUtf8())), flag);
    }

    // Goes through the defaults, the writing back, the flags and then the documents that must be
    // refused.
    void remoteAppConfig()
    {
        const RemoteAppConfig c = RemoteAppConfig::fromJson(minimalConfig());
        QCOMPARE(c.campusHosts, QStringList());
        QCOMPARE(c.More, QString());
        // The defaults differ between flags: a missing KnowledgeCenter counts as 1, a missing
        // renewalTrafficNotice as 0.
        QCOMPARE(c.KnowledgeCenter, 1);
        QCOMPARE(c.renewalTrafficNotice, 0);
        QCOMPARE(c.hosts, QStringList{QStringLiteral("https://h1")});
        // Written back with the same keys in the same order, flags as numbers.
        const Json back = c.toJson();
        // The keys are joined in the order of iteration, so a field that is moved, added or left
        // out in toJson changes this text. Fields absent from the input are written with their
        // defaults.
        QStringList keys;
        for (auto it = back.begin(); it != back.end(); ++it)
            keys << fromStd(it.key());
        QCOMPARE(keys.join(u','), QStringLiteral("Authentication,host_source,Customer,crisp,InviteLink,UpdateUrl,notice,"
                                                 "exchange,TrafficDetails,OnlineTicket,KnowledgeCenter,hosts,Carousel,"
                                                 "campusHosts,More,renewalTrafficNotice"));
        QVERIFY(back.at("KnowledgeCenter").is_number());

        // Each flag gets another JSON form, which shows that the four fields go through the same
        // rules as the flag table: the float 1.0 again ends as 0.
        Json flags = minimalConfig();
        flags["notice"] = "1";
        flags["exchange"] = 2;
        flags["OnlineTicket"] = true;
        flags["TrafficDetails"] = 1.0;
        const RemoteAppConfig f = RemoteAppConfig::fromJson(flags);
        QCOMPARE(f.notice, 1);
        QCOMPARE(f.exchange, 2);
        QCOMPARE(f.OnlineTicket, 1);
        QCOMPARE(f.TrafficDetails, 0);

        // Each round removes one required key from a fresh document, so every failure can come
        // only from that key. An empty text, as crisp has in the minimal document, is accepted,
        // but a missing key is not.
        for (const char *broken : {"crisp", "hosts", "Carousel", "UpdateUrl"}) {
            Json doc = minimalConfig();
            doc.erase(broken);
            QVERIFY_THROWS_EXCEPTION(DecodeError, RemoteAppConfig::fromJson(doc));
        }
        Json wrongHost = minimalConfig();
        // One entry of the wrong type refuses the whole document; the good host beside it is not
        // kept.
        wrongHost["hosts"] = Json::array({"https://h1", 5});
        QVERIFY_THROWS_EXCEPTION(DecodeError, RemoteAppConfig::fromJson(wrongHost));
        Json wrongCarousel = minimalConfig();
        // A carousel entry with nothing but its image field is incomplete and fails in the same
        // way.
        wrongCarousel["Carousel"] = Json::array({Json{{"Carouselimages", "https://img"}}});
        QVERIFY_THROWS_EXCEPTION(DecodeError, RemoteAppConfig::fromJson(wrongCarousel));
        Json wrongText = minimalConfig();
        wrongText["Customer"] = 7;
        QVERIFY_THROWS_EXCEPTION(DecodeError, RemoteAppConfig::fromJson(wrongText));
    }

    // The decoder takes an object, a text holding JSON, or a text holding Base64 of JSON, and the
    // result must be an object. Everything else in the table gives "none".
    void decodeRemote_data()
    {
        QTest::addColumn<QString>("value"); // a JSON value
        QTest::addColumn<QString>("map"); // compact JSON, or "none"
        const QByteArray object = R"({"a":1,"b":"x"})";
        QTest::newRow("object") << QString::fromUtf8(object) << R"({"a":1,"b":"x"})";
        // Dumping a Json made from a string adds the quotes and escapes, so the column holds a
        // JSON string whose content is the object's text.
        QTest::newRow("JSON text") << QString::fromStdString(Json(object.toStdString()).dump()) << R"({"a":1,"b":"x"})";
        QTest::newRow("Base64 text")
            << QString::fromStdString(Json(object.toBase64().toStdString()).dump()) << R"({"a":1,"b":"x"})";
        QTest::newRow("Base64 text with blanks around")
            << QString::fromStdString(Json(" " + object.toBase64().toStdString() + "\n").dump()) << R"({"a":1,"b":"x"})";
        // The Base64 and the JSON inside are both well formed; the row fails only because the
        // result is a list.
        QTest::newRow("Base64 of a list") << QString::fromStdString(Json(QByteArray("[1,2]").toBase64().toStdString()).dump())
                                          << "none";
        QTest::newRow("Base64 of plain words") << QString::fromStdString(Json(QByteArray("not json").toBase64().toStdString()).dump())
                                               << "none";
        QTest::newRow("garbage") << R"("<html>502</html>")" << "none";
        QTest::newRow("list value") << "[1]" << "none";
        // Beyond the JSON limits: none, never a crash or an error.
        const std::string deep = "{\"a\":" + std::string(50000, '[') + std::string(50000, ']') + "}";
        QTest::newRow("JSON text nested 50,000 deep") << QString::fromStdString(Json(deep).dump()) << "none";
        QTest::newRow("Base64 of it") << QString::fromStdString(Json(QByteArray::fromStdString(deep).toBase64().toStdString()).dump())
                                      << "none";
        std::string keys = "{";
        // Runs from k0 to k10000, which makes 10,001 distinct keys; the comma goes in front of
        // each key but the first.
        for (int i = 0; i < 10001; ++i)
            keys += (i > 0 ? ",\"k" : "\"k") + std::to_string(i) + "\":0";
        QTest::newRow("10,001 keys") << QString::fromStdString(Json(keys + "}").dump()) << "none";
    }
    void decodeRemote()
    {
        QFETCH(QString, value);
        QFETCH(QString, map);
        // Dumping the decoded object gives compact JSON, so the comparison does not depend on
        // blanks in the input.
        const auto decoded = decodeRemoteJson(parseJson(value.toUtf8()));
        QCOMPARE(decoded ? QString::fromUtf8(dumpJson(*decoded)) : QStringLiteral("none"), map);
    }

    // Works on the DNS JSON form, in which an answer lists records with a numeric type and quoted
    // data.
    void txtAnswers_data()
    {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("map");
        const std::string b64 = QByteArray(R"({"k":"v"})").toBase64().toStdString();
        // The nine bytes of JSON make 12 Base64 characters, cut into 5 and 7. Base64 works in
        // groups of four, so neither piece decodes to its part alone, and the pieces must be
        // joined before decoding.
        const std::string first = b64.substr(0, 5);
        const std::string rest = b64.substr(5);
        auto answer = [](Json records) {
            return QString::fromStdString(Json{{"Status", 0}, {"Answer", records}}.dump());
        };
        QTest::newRow("two strings of one record")
            << answer(Json::array({Json{{"type", 16}, {"data", "\"" + first + "\" \"" + rest + "\""}}})) << R"({"k":"v"})";
        // The type 5 record, an alias, sits between the two halves. Taking its data along would
        // spoil the Base64 text, so records other than type 16 must be dropped before joining.
        QTest::newRow("two records, another type skipped")
            << answer(Json::array({Json{{"type", 16}, {"data", "\"" + first + "\""}},
                                   Json{{"type", 5}, {"data", "alias.example."}},
                                   Json{{"type", 16}, {"data", "\"" + rest + "\""}}}))
            << R"({"k":"v"})";
        // Quotes are removed from the record text, so plain JSON does not survive it.
        QTest::newRow("plain JSON in a record") << answer(Json::array({Json{{"type", 16}, {"data", "\"" + Json{{"k", "v"}}.dump() + "\""}}}))
                                                << "none";
        QTest::newRow("empty answer") << answer(Json::array()) << "none";
        // Type 1 is an address record, so no text is left to decode, just as with an empty answer.
        QTest::newRow("no TXT record") << answer(Json::array({Json{{"type", 1}, {"data", "1.2.3.4"}}})) << "none";
    }
    void txtAnswers()
    {
        QFETCH(QString, answer);
        QFETCH(QString, map);
        const auto joined = joinTxtAnswers(parseJson(answer.toUtf8()));
        QCOMPARE(joined ? QString::fromUtf8(dumpJson(*joined)) : QStringLiteral("none"), map);
    }

    // The number selects the error built in the switch below; the rows are ordered by topic and
    // not by number.
    void errorTexts_data()
    {
        QTest::addColumn<int>("which");
        QTest::addColumn<QString>("text");
        QTest::newRow("a raised text gets the context") << 0 << "Ctx: boom";
        // The two exception types differ in this one point: PanelError gets the context in front,
        // PanelException is shown word for word.
        QTest::newRow("an exception object passes unchanged") << 1 << "as it is";
        QTest::newRow("the reply's message wins, untrimmed") << 2 << " Expired ";
        QTest::newRow("a blank message without client message") << 3 << "Ctx: Network request failed";
        QTest::newRow("an error page without client message") << 4 << "Ctx: Network request failed";
        QTest::newRow("a bad status without message") << 5 << "Ctx: Network request failed";
        QTest::newRow("the client's message") << 8 << "Ctx: Too many redirects";
        QTest::newRow("retries used up") << 6 << "Ctx: Network request failed";
        QTest::newRow("a decoding error") << 7 << "Ctx: data: expected object, got array";
    }
    void errorTexts()
    {
        QFETCH(int, which);
        QFETCH(QString, text);
        // The status is 500 for each reply, so the cases differ only in the raw text and the
        // decoded body.
        auto replyWith = [](const QByteArray &raw, std::optional<Json> body) {
            HttpReply r;
            r.status = 500;
            r.raw = raw;
            r.body = std::move(body);
            return r;
        };
        // The text function takes an exception pointer, so the errors are made directly and need
        // not be thrown and caught.
        std::exception_ptr error;
        switch (which) {
        case 0:
            error = std::make_exception_ptr(PanelError(QStringLiteral("boom")));
            break;
        case 1:
            error = std::make_exception_ptr(PanelException(QStringLiteral("as it is")));
            break;
        case 2:
            // The client message "m" is present too, but the text from the reply body goes first,
            // and it is shown with its blanks and without the context.
            error = std::make_exception_ptr(HttpError(HttpErrorKind::badResponse, QStringLiteral("bad"), QStringLiteral("m"),
                                                      replyWith("", j(R"({"message": " Expired "})"))));
            break;
        case 3:
            // Two blanks do not count as a message, and there is no client message to fall back
            // on, so the general text appears.
            error = std::make_exception_ptr(HttpError(HttpErrorKind::badResponse, QStringLiteral("bad"), std::nullopt,
                                                      replyWith("", j(R"({"message": "  "})"))));
            break;
        case 4:
            // Here the body is a JSON string and not an object, so there is no message field to
            // read; the page itself must not reach the user.
            error = std::make_exception_ptr(HttpError(HttpErrorKind::badResponse, QStringLiteral("bad"), std::nullopt,
                                                      replyWith("<html/>", Json("<html/>"))));
            break;
        case 5:
            // The client message about the status is not shown for a bad response: with a null
            // message in the reply, the general text is used.
            error = std::make_exception_ptr(HttpError(HttpErrorKind::badResponse, QStringLiteral("bad"),
                                                      QStringLiteral("The server answered with status 500"),
                                                      replyWith("", j(R"({"message": null})"))));
            break;
        case 6:
            // Only the inner description is given and no client message, so the count of retries
            // does not appear in the text.
            error = std::make_exception_ptr(HttpError(HttpErrorKind::unknown, QStringLiteral("Request failed, retried 3 times")));
            break;
        case 7:
            // The field path is the second argument but comes first in the text: "data", then the
            // problem.
            error = std::make_exception_ptr(DecodeError("expected object, got array", "data"));
            break;
        case 8:
            // Unlike the bad status above, this kind of error does show its client message, with
            // the context in front.
            error = std::make_exception_ptr(HttpError(HttpErrorKind::connectionError, QStringLiteral("Too many redirects"),
                                                      QStringLiteral("Too many redirects")));
            break;
        }
        QCOMPARE(panelErrorText(error, QStringLiteral("Ctx")), text);
    }

    void tokenScope_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<bool>("under");
        QTest::newRow("a path of the base") << "https://panel.test/api/v1/user/info" << true;
        // 443 is the default port of https, so naming it changes nothing, while 8443 is another
        // place.
        QTest::newRow("the default port spelt out") << "https://panel.test:443/api/v1/user/info" << true;
        QTest::newRow("host in capitals") << "https://PANEL.test/api/v1/user/info" << true;
        QTest::newRow("another port") << "https://panel.test:8443/api/v1/user/info" << false;
        QTest::newRow("another scheme") << "http://panel.test/api/v1/user/info" << false;
        QTest::newRow("a longer host with the base as prefix") << "https://panel.test.evil.example/api/v1/x" << false;
        // What stands before the @ is user info, so the host is evil.example even though the text
        // begins like the base.
        QTest::newRow("user info making the text a prefix") << "https://panel.test@evil.example/api/v1/x" << false;
        // The text /api/v10 begins with /api/v1, so the comparison has to end at a path segment.
        QTest::newRow("a sibling of the base path") << "https://panel.test/api/v10/x" << false;
        // Each pair of dots takes one segment away, so the path becomes /other and lies outside
        // the base.
        QTest::newRow("out of the base by dot segments") << "https://panel.test/api/v1/../../other" << false;
        QTest::newRow("the update manifest elsewhere") << "https://static.example/update.json" << false;
    }
    void tokenScope()
    {
        QFETCH(QString, url);
        QFETCH(bool, under);
        QCOMPARE(isUnderApiBase(QUrl(url), QStringLiteral("https://panel.test/api/v1")), under);
    }

    void formAndMasking()
    {
        // A form writes a blank as a plus sign, so a real plus must become %2B or it would be read
        // back as a blank. The & and = inside a value are escaped as well, since they would
        // otherwise start a new field.
        QCOMPARE(encodeForm({{QStringLiteral("email"), QStringLiteral("a+b@c.d")}, {QStringLiteral("p"), QStringLiteral("x y&z=1")}}),
                 QByteArray("email=a%2Bb%40c.d&p=x+y%26z%3D1"));
        QVERIFY(isUrlSource(QStringLiteral("https://x")));
        // The test for a URL source looks at the letters as written, so a scheme in capitals is
        // not taken for one.
        QVERIFY(!isUrlSource(QStringLiteral("HTTPS://x")));
        QVERIFY(!isUrlSource(QStringLiteral("conf.example.com")));
    }
};

QTEST_GUILESS_MAIN(TestPanelRecords)
#include "tst_panel_records.moc"
