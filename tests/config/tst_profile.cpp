/*
 * Checks how profiles, subscription details, scripts and rule links are read from JSON, written
 * back, compared and printed. The round-trip tests decode a text, look at the fields, encode them
 * and decode the result again, so a change to one direction alone shows up as a difference.
 * Failing input is covered by a table whose rows must each raise DecodeError. The tests share no
 * state and can run in any order.
 */
#include "config/Profile.h"

#include <QTest>

using namespace tv;
using namespace tv::config;
using namespace Qt::StringLiterals;
using namespace std::chrono_literals;

class TestProfile : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void minimalProfile()
    {
        // The smallest input that decodes: the id and the update duration are required, the other
        // fields fall back to defaults.
        const Profile p = Profile::fromJson(Json::parse(R"({"id": 1, "autoUpdateDuration": 0})"));
        QCOMPARE(p.id, qint64(1));
        QCOMPARE(p.label, QString());
        QCOMPARE(p.url, QString());
        QCOMPARE(p.currentGroupName, std::nullopt);
        QCOMPARE(p.lastUpdateDate, std::nullopt);
        QCOMPARE(p.autoUpdateDuration, 0us);
        QCOMPARE(p.subscriptionInfo, std::nullopt);
        // Updating is on unless the JSON says otherwise.
        QVERIFY(p.autoUpdate);
        QVERIFY(p.selectedMap.isEmpty());
        QVERIFY(p.unfoldSet.isEmpty());
        QCOMPARE(p.overwriteType, OverwriteType::standard);
        QCOMPARE(p.scriptId, std::nullopt);
        QCOMPARE(p.order, std::nullopt);
        // A default-built profile with the same id must equal the decoded one, which ties the
        // decoder's defaults to those of the type.
        Profile expected;
        expected.id = 1;
        QCOMPARE(p, expected);
    }

    // The first two rows each leave out one required key. The others start from the minimal valid
    // profile and add or change one value, so each exception has a single cause.
    void decodingFailures_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::newRow("no duration") << QByteArray(R"({"id": 1})");
        QTest::newRow("no id") << QByteArray(R"({"autoUpdateDuration": 0})");
        QTest::newRow("id as text") << QByteArray(R"({"id": "1", "autoUpdateDuration": 0})");
        QTest::newRow("date that does not parse") << QByteArray(R"({"id": 1, "autoUpdateDuration": 0, "lastUpdateDate": "yesterday"})");
        QTest::newRow("unknown overwrite type") << QByteArray(R"({"id": 1, "autoUpdateDuration": 0, "overwriteType": "magic"})");
        // The elements of a map or set are checked too, not just the container.
        QTest::newRow("selection not a text") << QByteArray(R"({"id": 1, "autoUpdateDuration": 0, "selectedMap": {"g": 1}})");
        QTest::newRow("unfolded not texts") << QByteArray(R"({"id": 1, "autoUpdateDuration": 0, "unfoldSet": [1]})");
        QTest::newRow("label not a text") << QByteArray(R"({"id": 1, "autoUpdateDuration": 0, "label": false})");
    }

    void decodingFailures()
    {
        QFETCH(QByteArray, json);
        // The rows are all well-formed JSON, so the exception comes from reading the fields and
        // not from parsing the text.
        QVERIFY_THROWS_EXCEPTION(DecodeError, Profile::fromJson(Json::parse(json.toStdString())));
    }

    void fullProfileRoundTrip()
    {
        // Fills each field with something other than its default, so a field that gets lost cannot
        // pass unnoticed. Fractions are cut off and not rounded: 999999.7 becomes 999999 and 2.9
        // becomes 2. The unknown key is ignored.
        const Profile p = Profile::fromJson(Json::parse(
            R"({"id": 999999.7, "label": "Sub", "currentGroupName": "Auto", "url": "https://example.invalid/s",)"
            R"("lastUpdateDate": "2024-05-01T10:00:00.123456", "autoUpdateDuration": 3600000000,)"
            R"("subscriptionInfo": {"upload": 1, "download": 2.9, "total": 3, "expire": 4},)"
            R"("autoUpdate": false, "selectedMap": {"b": "n2", "a": "n1"}, "unfoldSet": ["g", "g", "h"],)"
            R"("overwriteType": "script", "scriptId": 42, "order": 3, "unknown": true})"));
        QCOMPARE(p.id, qint64(999999));
        // The JSON number counts microseconds: 3600000000 is 3600 seconds, or one hour.
        QCOMPARE(p.autoUpdateDuration, std::chrono::microseconds(1h));
        QCOMPARE(p.subscriptionInfo->download, qint64(2));
        QCOMPARE(p.unfoldSet, (QSet<QString>{u"g"_s, u"h"_s})); // duplicates collapse
        QCOMPARE(p.overwriteType, OverwriteType::script);
        QCOMPARE(p.scriptId, std::optional<qint64>(42));
        QCOMPARE(p.order, std::optional<int>(3));
        // The date text names no zone, so it is taken as local time.
        QCOMPARE(p.lastUpdateDate->timeSpec(), Qt::LocalTime);

        const Json j = p.toJson();
        QStringList keys;
        for (const auto &[k, v] : j.items())
            keys << QString::fromStdString(k);
        // Comparing the whole list fixes the order of the keys as well as their presence, and
        // shows that the unknown key is not carried along.
        QCOMPARE(keys,
                 (QStringList{u"id"_s, u"label"_s, u"currentGroupName"_s, u"url"_s, u"lastUpdateDate"_s,
                              u"autoUpdateDuration"_s, u"subscriptionInfo"_s, u"autoUpdate"_s, u"selectedMap"_s,
                              u"unfoldSet"_s, u"overwriteType"_s, u"scriptId"_s, u"order"_s}));
        // Local time without a zone designator, with the fraction of the second.
        QCOMPARE(j["lastUpdateDate"].dump(), std::string(R"("2024-05-01T10:00:00.123")"));
        QCOMPARE(j["autoUpdateDuration"].dump(), std::string("3600000000"));
        QCOMPARE(j["selectedMap"].dump(), std::string(R"({"b":"n2","a":"n1"})")); // insertion order kept
        QCOMPARE(j["overwriteType"].dump(), std::string(R"("script")"));

        const Profile back = Profile::fromJson(j);
        // The digits below a millisecond were already lost when p was decoded, so a second pass
        // loses nothing more.
        QCOMPARE(back, p);
        QCOMPARE(back.lastUpdateDate->toMSecsSinceEpoch(), p.lastUpdateDate->toMSecsSinceEpoch());
    }

    // A missing value is written as null with its key kept, while empty collections become [] and
    // {}. Reading null gives none again, so the round trip ends at an equal profile.
    void absentOptionalsWriteNull()
    {
        Profile p;
        p.id = 5;
        const Json j = p.toJson();
        QVERIFY(j["currentGroupName"].is_null());
        QVERIFY(j["lastUpdateDate"].is_null());
        QVERIFY(j["subscriptionInfo"].is_null());
        QVERIFY(j["scriptId"].is_null());
        QVERIFY(j["order"].is_null());
        QCOMPARE(j["unfoldSet"].dump(), std::string("[]"));
        QCOMPARE(j["selectedMap"].dump(), std::string("{}"));
        QCOMPARE(Profile::fromJson(j), p);
    }

    // Sets and maps compare and hash without regard to order; optionals never equal 0.
    void valueSemantics()
    {
        Profile a;
        a.id = 1;
        a.unfoldSet = {u"x"_s, u"y"_s, u"z"_s};
        a.selectedMap.insert(u"g1"_s, u"n1"_s);
        a.selectedMap.insert(u"g2"_s, u"n2"_s);
        Profile b = a;
        // The same elements go back in another order, for the set and for the map below.
        b.unfoldSet = {};
        for (const QString &s : {u"z"_s, u"x"_s, u"y"_s})
            b.unfoldSet.insert(s);
        b.selectedMap = {};
        b.selectedMap.insert(u"g2"_s, u"n2"_s);
        b.selectedMap.insert(u"g1"_s, u"n1"_s);
        QCOMPARE(a, b);
        // Equal values must have equal hashes, or a lookup in a QHash or QSet would miss them.
        QCOMPARE(qHash(a), qHash(b));

        Profile c = a;
        // Sets the id to 0 where a has none; treating the two as equal would hide a real change.
        c.scriptId = 0;
        QVERIFY(!(c == a));
        Profile d = a;
        // The key g1 is already there, so the keys stay the same and one value differs.
        d.selectedMap.insert(u"g1"_s, u"other"_s);
        QVERIFY(!(d == a));

        // An empty text prints as nothing, while a missing value prints as null.
        QVERIFY(a.toString().startsWith(u"Profile(id: 1, label: , currentGroupName: null, url: , "_s));
        // The duration prints as hours, minutes and seconds with six decimals, even when it is
        // zero.
        QVERIFY(a.toString().contains(u"autoUpdateDuration: 0:00:00.000000"_s));
    }

    void subscriptionInfo()
    {
        // No key is required here: an empty object gives the default value.
        QCOMPARE(SubscriptionInfo::fromJson(Json::object()), SubscriptionInfo{});
        SubscriptionInfo s;
        s.upload = 10;
        s.expire = 1893456000;
        // Fields left at zero are written as well, not skipped.
        QCOMPARE(s.toJson().dump(), std::string(R"({"upload":10,"download":0,"total":0,"expire":1893456000})"));
        QCOMPARE(s.toString(), u"SubscriptionInfo(upload: 10, download: 0, total: 0, expire: 1893456000)"_s);
        QVERIFY_THROWS_EXCEPTION(DecodeError, SubscriptionInfo::fromJson(Json::parse(R"({"total": "1"})")));
    }

    void script()
    {
        Script s;
        s.id = 3;
        s.label = u"fix"_s;
        // Without a zone argument this is local time. The 250 milliseconds must appear as .250,
        // with the trailing zero.
        s.lastUpdateTime = QDateTime(QDate(2024, 3, 1), QTime(8, 30, 0, 250));
        QCOMPARE(s.toJson().dump(), std::string(R"({"id":3,"label":"fix","lastUpdateTime":"2024-03-01T08:30:00.250"})"));
        QVERIFY(s.toString().startsWith(u"Script(id: 3, label: fix, lastUpdateTime: "_s));

        // The same instant in UTC is another value.
        Script utc = s;
        // QDateTime itself calls two times equal when they mean the same instant, so the script's
        // comparison has to look at more than that.
        utc.lastUpdateTime = s.lastUpdateTime.toUTC();
        QVERIFY(!(utc == s));
    }

    // The key joins profile, rule and scene with "_" in that order. A missing part leaves no gap
    // and no extra "_": rule 17 alone gives 17, with profile 5 it gives 5_17, and with a scene but
    // no profile 17_custom.
    void linkKeys_data()
    {
        QTest::addColumn<qint64>("profileId"); // -1: none
        QTest::addColumn<qint64>("ruleId");
        QTest::addColumn<int>("scene"); // -1: none
        QTest::addColumn<QString>("key");
        QTest::newRow("global rule") << qint64(-1) << qint64(17) << -1 << u"17"_s;
        QTest::newRow("added to a profile") << qint64(5) << qint64(17) << int(RuleScene::added) << u"5_17_added"_s;
        QTest::newRow("disabled for a profile") << qint64(5) << qint64(17) << int(RuleScene::disabled)
                                                << u"5_17_disabled"_s;
        QTest::newRow("profile without scene") << qint64(5) << qint64(17) << -1 << u"5_17"_s;
        QTest::newRow("global with scene") << qint64(-1) << qint64(17) << int(RuleScene::custom) << u"17_custom"_s;
    }

    void linkKeys()
    {
        QFETCH(qint64, profileId);
        QFETCH(qint64, ruleId);
        QFETCH(int, scene);
        QFETCH(QString, key);
        ProfileRuleLink link;
        // The table uses -1 for none. The link itself must be left unset, since its fields are
        // optional and -1 would count as a value.
        if (profileId >= 0)
            link.profileId = profileId;
        link.ruleId = ruleId;
        // Tested against zero inclusively, so a scene whose number is 0 still counts as set.
        if (scene >= 0)
            link.scene = RuleScene(scene);
        QCOMPARE(link.key(), key);
        link.order = u"a0"_s; // the order is no part of the key
        QCOMPARE(link.key(), key);
    }

    void linkText()
    {
        ProfileRuleLink link;
        link.profileId = 5;
        link.ruleId = 17;
        link.scene = RuleScene::added;
        // The scene prints with its type name in front, and the order that was never set prints as
        // null.
        QCOMPARE(link.toString(), u"ProfileRuleLink(profileId: 5, ruleId: 17, scene: RuleScene.added, order: null)"_s);
    }
};

// These tests need no GUI, so a QCoreApplication is enough.
QTEST_GUILESS_MAIN(TestProfile)
#include "tst_profile.moc"
