/*
 * Checks how the core's JSON lines become records and back, and holds the one-pass readers to the
 * results of the usual route. That route parses a line into a JSON tree and decodes it, either by
 * fromJson, which leaves the tree alone, or by the take functions, which move the data out. The
 * first tests pin it down with fixed expectations; the later ones use it as the yardstick for
 * readProxiesData, readProxiesAnswer with its ProxiesAnswerFeed, and readLogEvent. Refusals count
 * as results too: decoding raises DecodeError, while the line readers return no value and leave
 * the line to the usual route.
 */
#include "coremodel/CoreMessages.h"
#include "coremodel/CoreParams.h"
#include "coremodel/Delay.h"
#include "coremodel/ExternalProvider.h"
#include "coremodel/Log.h"
#include "coremodel/ProxiesData.h"
#include "coremodel/ProxiesReader.h"
#include "coremodel/TakeDecode.h"
#include "coremodel/TrackerInfo.h"

#include <QTest>

using namespace tv;
using namespace tv::core;

// The slots run in the order declared, and each one ending in _data fills the rows for the test
// after it. They share no members, so a test can be moved or run alone.
class TestCoreModel : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void actionResultLines_data();
    void actionResultLines();
    void actionLineForm();
    void getConfigResult();
    void eventData();
    void trackerInfo();
    void externalProvider();
    void groupsFromProxies();
    void proxiesReader_data();
    void proxiesReader();
    void proxiesEntriesKeepTheirText();
    void proxiesAnswerLines_data();
    void proxiesAnswerLines();
    void proxiesAnswerFed_data();
    void proxiesAnswerFed();
    void logEventLines_data();
    void logEventLines();
    void logEventReaderAgreesUnderMutation();
    void paramsKeys();
};

void TestCoreModel::actionResultLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("accepted");
    // This is the position in the enum, not the number on the line: -1 on the line is index 1.
    // Refused rows put 0 here, and it is not looked at.
    QTest::addColumn<int>("code"); // ResultType index when accepted
    QTest::addColumn<bool>("event");

    QTest::newRow("code absent is success") << QByteArray(R"({"method":"getIsInit","data":true,"id":"getIsInit#1"})") << true << 0 << false;
    QTest::newRow("code 0") << QByteArray(R"({"method":"getConfig","data":{},"id":"x","code":0})") << true << 0 << false;
    QTest::newRow("code -1") << QByteArray(R"({"method":"getConfig","data":"bad","id":"x","code":-1})") << true << 1 << false;
    // Just 0 and -1 are known codes. Any other number, or a code given as text, refuses the line
    // instead of being taken for an error.
    QTest::newRow("code 1 refused") << QByteArray(R"({"method":"getConfig","data":"","id":"x","code":1})") << false << 0 << false;
    QTest::newRow("code as text refused") << QByteArray(R"({"method":"getConfig","data":"","id":"x","code":"0"})") << false << 0 << false;
    QTest::newRow("method missing") << QByteArray(R"({"data":"","id":"x"})") << false << 0 << false;
    QTest::newRow("unknown method") << QByteArray(R"({"method":"explode","data":"","id":"x"})") << false << 0 << false;
    QTest::newRow("any of the 39 names") << QByteArray(R"({"method":"getCurrentProfileName","data":"","id":"x"})") << true << 0 << false;
    // An event is a line whose id is there and empty. The next row has no id at all and is
    // therefore no event, although its method and data are the same.
    QTest::newRow("empty id is an event") << QByteArray("{\"method\":\"message\",\"data\":{\"type\":\"log\",\"data\":{}},\"id\":\"\"}") << true << 0 << true;
    QTest::newRow("id absent is no event") << QByteArray(R"({"method":"message","data":{"type":"log","data":{}}})") << true << 0 << false;
    // Missing data and null data are both accepted at this level; whether a method can do without
    // data is for a later step to decide.
    QTest::newRow("data absent") << QByteArray(R"({"method":"getIsInit","id":"x"})") << true << 0 << false;
    QTest::newRow("data null") << QByteArray(R"({"method":"getIsInit","data":null,"id":"x"})") << true << 0 << false;
    QTest::newRow("data last") << QByteArray(R"({"id":"x","method":"getProxies","code":0,"data":{"proxies":{},"all":[]}})") << true << 0 << false;
    QTest::newRow("not an object") << QByteArray(R"(["getIsInit"])") << false << 0 << false;
}

void TestCoreModel::actionResultLines()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, accepted);
    QFETCH(int, code);
    QFETCH(bool, event);
    try {
        // For a refused row this has to throw, which leads to the catch below. Should it return
        // instead, the next line fails and prints what was read.
        const ActionResult r = ActionResult::fromJson(parseJson(line));
        QVERIFY2(accepted, qPrintable(r.toString()));
        QCOMPARE(enumIndex(r.code), code);
        QCOMPARE(r.isEvent(), event);
        // Writing the result and reading it again gives an equal one, which also checks that the
        // code goes out in the form the reader takes.
        QCOMPARE(ActionResult::fromJson(r.toJson()), r);
        // The link's reading, which moves the data out, reads the same.
        QCOMPARE(takeActionResult(parseJson(line)), r);
    } catch (const DecodeError &e) {
        // A DecodeError from any of the calls above ends here, so an accepted row also fails if
        // just the moving variant refuses it.
        QVERIFY2(!accepted, e.what());
        // The line is parsed anew, since takeActionResult consumes the tree it is given.
        QVERIFY_THROWS_EXCEPTION(DecodeError, takeActionResult(parseJson(line)));
    }
}

void TestCoreModel::actionLineForm()
{
    Action a;
    a.method = ActionMethod::changeProxy;
    ChangeProxyParams p;
    p.groupName = QStringLiteral("G");
    p.proxyName = QStringLiteral("P");
    a.data = dumpJsonStd(p.toJson()); // typed data goes as a JSON text
    a.id = QStringLiteral("changeProxy#1");
    // The parameters are a JSON text inside a JSON line, so their quotes appear escaped here.
    // toString below shows the same text without that second layer.
    QCOMPARE(dumpJson(a.toJson()),
             QByteArray("{\"method\":\"changeProxy\",\"data\":\"{\\\"group-name\\\":\\\"G\\\",\\\"proxy-name\\\":\\\"P\\\"}\",\"id\":\"changeProxy#1\"}"));
    QCOMPARE(a.toString(), QStringLiteral(R"(Action(method: ActionMethod.changeProxy, data: {"group-name":"G","proxy-name":"P"}, id: changeProxy#1))"));

    // The enum's error value must be written as -1, the reverse of the reading checked in
    // actionResultLines.
    ActionResult r;
    r.code = ResultType::error;
    QVERIFY(r.toJson()["code"] == Json(-1));
}

void TestCoreModel::getConfigResult()
{
    // On success the data is handed on as the value and the message stays empty.
    ActionResult ok = ActionResult::fromJson(parseJson(QByteArray(R"({"method":"getConfig","data":{"a":1},"id":"x"})")));
    const Result<Json> s = resultFromActionResult(ok);
    QVERIFY(s.isSuccess());
    QVERIFY(s.data.value() == parseJson(QByteArray(R"({"a":1})")));
    QVERIFY(s.message.isEmpty());

    // With code -1 the data is not a configuration but the error's text: it becomes the message,
    // and the value is left unset so that a caller cannot mistake it for a result.
    ActionResult bad = ActionResult::fromJson(parseJson(QByteArray(R"({"method":"getConfig","data":"yaml: broken","id":"x","code":-1})")));
    const Result<Json> e = resultFromActionResult(bad);
    QVERIFY(e.isError());
    QVERIFY(!e.data.has_value());
    QCOMPARE(e.message, QStringLiteral("yaml: broken"));
    QCOMPARE(e.toString(), QStringLiteral("Result<Json>(data: null, type: ResultType.error, message: yaml: broken)"));
}

void TestCoreModel::eventData()
{
    // A log event: level and payload may be missing, the sent time is ignored.
    const Log empty = Log::fromJson(parseJson(QByteArray(R"({"dateTime":"1999-01-01 00:00:00"})")));
    QCOMPARE(empty.logLevel, LogLevel::info);
    QVERIFY(empty.payload.isEmpty());
    QVERIFY(empty.dateTime.startsWith(QString::number(QDate::currentDate().year())));
    // Ten characters of date, a space and eight of time; the form has no fraction and no zone.
    QCOMPARE(empty.dateTime.size(), 19);
    // The stamp follows the clock from one second to the next (the text is
    // kept for the second it was made in, never longer).
    const auto localNow = [] { return QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")); };
    // The form runs from the year down to the second with fixed widths, so comparing the texts
    // compares the times. The stamp must lie between two readings of the clock, because the second
    // may change in between.
    const QString before = localNow();
    const QString first = logTimestampText();
    QVERIFY(first >= before && first <= localNow());
    // Waits until the clock shows another second, which takes at most one. A stamp kept too long
    // would then be older than "next" and fail the check that follows.
    QTRY_VERIFY_WITH_TIMEOUT(localNow() != before, 2000);
    const QString next = localNow();
    const QString second = logTimestampText();
    QVERIFY2(second >= next && second <= localNow(), qPrintable(second + u" after " + next));
    const Log warn = Log::fromJson(parseJson(QByteArray(R"({"LogLevel":"warning","Payload":"p"})")));
    QCOMPARE(warn.logLevel, LogLevel::warning);
    QCOMPARE(warn.payload, QStringLiteral("p"));
    // The time that comes next differs from run to run, so just the 36 characters before it are
    // compared.
    QCOMPARE(dumpJson(warn.toJson()).left(36), QByteArray(R"({"LogLevel":"warning","Payload":"p",)"));
    // A missing level means info, but an unknown one is refused and not turned into info.
    QVERIFY_THROWS_EXCEPTION(DecodeError, Log::fromJson(parseJson(QByteArray(R"({"LogLevel":"loud"})"))));

    // Delay: value null is none, 12.7 is 12; name is required.
    QCOMPARE(Delay::fromJson(parseJson(QByteArray(R"({"name":"n","url":"u","value":null})"))).value, std::nullopt);
    // The fraction is cut off, not rounded, which would give 13.
    QCOMPARE(Delay::fromJson(parseJson(QByteArray(R"({"name":"n","url":"u","value":12.7})"))).value, std::optional<int>(12));
    QVERIFY_THROWS_EXCEPTION(DecodeError, Delay::fromJson(parseJson(QByteArray(R"({"url":"u","value":1})"))));
    // A delay event without "url" is still a delay of that node.
    const Delay noUrl = Delay::fromJson(parseJson(QByteArray(R"({"name":"n","value":5})")));
    QCOMPARE(noUrl.url, QString());
    QCOMPARE(noUrl.value, std::optional<int>(5));

    // Traffic: an absent value is 0.
    QCOMPARE(Traffic::fromJson(parseJson(QByteArray(R"({"up":5})"))).down, 0);
    QCOMPARE(Traffic{}.toString(), QStringLiteral("Traffic(up: 0, down: 0)"));

    // An event type outside the five names is refused.
    QVERIFY_THROWS_EXCEPTION(DecodeError, CoreEvent::fromJson(parseJson(QByteArray(R"({"type":"boom","data":""})"))));
}

void TestCoreModel::trackerInfo()
{
    // The line mixes what a decoder has to put up with: a number with a fraction, a time with
    // nanoseconds and a zone, a null text, and several fields that are not there.
    const QByteArray line = R"({"id":"c1","upload":10.9,"start":"2024-01-31T09:05:03.123456789+08:00",
        "metadata":{"network":"tcp","host":"example.org","dnsMode":"fake-ip","destinationPort":"443","sourceGeoIP":null},
        "chains":["DIRECT"],"rule":"MATCH","rulePayload":""})";
    const TrackerInfo t = TrackerInfo::fromJson(parseJson(line));
    QCOMPARE(t.upload, 10);
    // "download" is missing from the line and counts as 0, whereas the missing speed below stays
    // without a value: no bytes yet and speed unknown are different answers.
    QCOMPARE(t.download, 0);
    QCOMPARE(t.metadata.dnsMode, std::optional<DnsMode>(DnsMode::fakeIp));
    QVERIFY(t.metadata.sourceGeoIP.isEmpty());
    QVERIFY(!t.downloadSpeed.has_value());
    // 09:05:03 at +08:00 is 01:05:03 UTC, and the nanoseconds are cut to .123. Comparing the
    // milliseconds since the epoch leaves the zone of the stored time out of it.
    QCOMPARE(t.start.toMSecsSinceEpoch(), QDateTime::fromString(QStringLiteral("2024-01-31T01:05:03.123Z"), Qt::ISODateWithMs).toMSecsSinceEpoch());
    QCOMPARE(TrackerInfo::fromJson(t.toJson()), t);

    Json bad = parseJson(line);
    // The name of the enum value in the code is not its name on the line, which is "fake-ip"; the
    // two must not be mixed up.
    bad["metadata"]["dnsMode"] = "fakeIp";
    QVERIFY_THROWS_EXCEPTION(DecodeError, TrackerInfo::fromJson(bad));
    Json noMeta = parseJson(line);
    // The metadata is required, unlike many of the fields inside it, so a connection without it is
    // refused as a whole.
    noMeta.erase("metadata");
    QVERIFY_THROWS_EXCEPTION(DecodeError, TrackerInfo::fromJson(noMeta));
}

void TestCoreModel::externalProvider()
{
    const QByteArray line = R"({"name":"sub","type":"Proxy","count":3.9,"vehicle-type":"HTTP",
        "update-at":"2024-05-01T10:00:00.5Z","subscription-info":{"Upload":1.9,"Total":100}})";
    const ExternalProvider p = ExternalProvider::fromJson(parseJson(line));
    // Counts are cut to whole numbers as in the tracker: 3.9 gives 3, and "Upload" 1.9 gives 1.
    QCOMPARE(p.count, 3);
    QVERIFY(!p.path.has_value());
    QVERIFY(p.subscriptionInfo.has_value());
    QCOMPARE(p.subscriptionInfo->upload, 1);
    // "Download" and "Expire" are not in the block and count as 0, while a missing block leaves
    // subscriptionInfo unset, as checked below.
    QCOMPARE(p.subscriptionInfo->download, 0);
    QCOMPARE(p.subscriptionInfo->total, 100);
    // The keys are read with a capital first letter and written with a small one, so the written
    // block has another form than the one in the line.
    QVERIFY(p.toJson()["subscription-info"] == parseJson(QByteArray(R"({"upload":1,"download":0,"total":100,"expire":0})")));

    Json noInfo = parseJson(line);
    noInfo.erase("subscription-info");
    QVERIFY(!ExternalProvider::fromJson(noInfo).subscriptionInfo.has_value());
    Json badInfo = parseJson(line);
    // The block may be missing, but if it is there its fields must have the right type; one wrong
    // field fails the whole provider.
    badInfo["subscription-info"]["Total"] = "lots";
    QVERIFY_THROWS_EXCEPTION(DecodeError, ExternalProvider::fromJson(badInfo));

    // Only name and type are required: a provider without "vehicle-type" or
    // "update-at" decodes with empty values instead of failing the list.
    Json sparse = parseJson(line);
    sparse.erase("vehicle-type");
    sparse.erase("update-at");
    const ExternalProvider s = ExternalProvider::fromJson(sparse);
    QCOMPARE(s.name, QStringLiteral("sub"));
    QCOMPARE(s.vehicleType, QString());
    QVERIFY(!s.updateAt.isValid());
    Json noName = parseJson(line);
    noName.erase("name");
    QVERIFY_THROWS_EXCEPTION(DecodeError, ExternalProvider::fromJson(noName));
}

void TestCoreModel::groupsFromProxies()
{
    // The two lists play different parts: the outer "all" gives the order of the groups, and the
    // "all" inside a group names its members.
    const QByteArray answer = R"({"proxies":{
        "GLOBAL":{"name":"GLOBAL","type":"Selector","all":["Auto","a","ghost"],"now":"Auto"},
        "Auto":{"name":"Auto","type":"URLTest","all":["a","b"],"now":"b","hidden":true,"testUrl":"https:t"},
        "a":{"name":"a","type":"Shadowsocks"},
        "b":{"name":"b","type":"Trojan"}},
        "all":["a","GLOBAL","missing","Auto","b"]})";
    const ProxiesData data = ProxiesData::fromJson(parseJson(answer));
    const QList<Group> groups = data.groups();
    // Of the five names in the outer list, "a" and "b" are nodes and "missing" has no entry, which
    // leaves GLOBAL and Auto in that order.
    QCOMPARE(groups.size(), 2);
    QCOMPARE(groups[0].name, QStringLiteral("GLOBAL"));
    QCOMPARE(groups[0].all.size(), 2); // "ghost" has no entry
    // A member is filled from its own entry in the map, so the group Auto shows its type and
    // current node inside GLOBAL as well.
    QCOMPARE(groups[0].all[0].type, QStringLiteral("URLTest"));
    QCOMPARE(groups[0].all[0].now, std::optional<QString>(QStringLiteral("b")));
    QCOMPARE(groups[0].icon, QString());
    QVERIFY(!groups[0].hidden.has_value());
    QCOMPARE(groups[1].type, GroupType::URLTest);
    QCOMPARE(groups[1].hidden, std::optional<bool>(true));
    QCOMPARE(groups[1].testUrl, std::optional<QString>(QStringLiteral("https:t")));

    // Only plain nodes: no groups. An empty map: none whatever "all" says.
    const Json onlyNodes = parseJson(QByteArray(R"({"proxies":{"a":{"name":"a","type":"Direct"}},"all":["a"]})"));
    const Json emptyMap = parseJson(QByteArray(R"({"proxies":{},"all":["GLOBAL"]})"));
    // The names are checked even when the map is empty and no group could come of them, so a bad
    // list does not pass unnoticed.
    const Json badName = parseJson(QByteArray(R"({"proxies":{},"all":[1]})"));
    QVERIFY(ProxiesData::fromJson(onlyNodes).groups().isEmpty());
    QVERIFY(ProxiesData::fromJson(emptyMap).groups().isEmpty());
    QVERIFY_THROWS_EXCEPTION(DecodeError, ProxiesData::fromJson(badName));

    // The worker's reading, which moves the entries out, reads the same and
    // refuses the same.
    QCOMPARE(takeProxiesData(parseJson(answer)), data);
    // The tree is copied first, because takeProxiesData would otherwise consume the one that is
    // still needed for the expected value.
    QCOMPARE(takeProxiesData(Json(onlyNodes)), ProxiesData::fromJson(onlyNodes));
    QCOMPARE(takeProxiesData(Json::object()), ProxiesData::fromJson(Json::object()));
    // A name that is no text, a list in place of the map, a text in place of the list, and a line
    // that is no object: the moving variant may not be more lenient on any of them.
    for (const char *bad : { R"({"proxies":{},"all":[1]})", R"({"proxies":[],"all":[]})", R"({"proxies":{"a":1},"all":"a"})", "[]" })
        QVERIFY_THROWS_EXCEPTION(DecodeError, takeProxiesData(parseJson(QByteArray(bad))));
}

void TestCoreModel::proxiesReader_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("accepted");
    QTest::addColumn<int>("maxDepth");
    QTest::addColumn<int>("maxKeys");
    // The value -1 means that the row does not say how many, and the count is then not checked.
    QTest::addColumn<int>("keptAsText"); // entries kept as their record and text

    // The defaults of 128 levels and 10000 keys leave ordinary rows far from the limits; rows
    // about a limit set a small one so that their text stays readable.
    auto row = [](const char *name, QByteArray text, bool accepted, int maxDepth = 128, int maxKeys = 10000, int keptAsText = -1) {
        QTest::newRow(name) << text << accepted << maxDepth << maxKeys << keptAsText;
    };
    row("groups and nodes", R"({"proxies":{
        "GLOBAL":{"name":"GLOBAL","type":"Selector","all":["Auto","a","ghost"],"now":"Auto","hidden":false},
        "Auto":{"name":"Auto","type":"URLTest","all":["a","b"],"now":"b","hidden":true,"testUrl":"https:t"},
        "a":{"name":"a","type":"Shadowsocks","udp":true,"routing-mark":0,"history":[{"time":"t","delay":120}],"extra":{}},
        "b":{"name":"b","type":"Trojan","alive":false,"interface":"","id":null}},
        "all":["a","GLOBAL","missing","Auto","b"]})", true);
    row("empty object", "{}", true);
    // A plain proxy's entry is kept as its record and its text; any other
    // form of entry as JSON. Each form read both ways.
    row("plain proxies kept as text", R"({"proxies":{
        "a":{"name":"a","type":"Shadowsocks","now":"x","history":[{"delay":1,"t":[{"u":-2.5e-3}]}],"extra":{"k":"\u00e9\n"}},
        "b":{"type":"Trojan","name":"other than its key","udp":false},
        "c":{"name":"c","type":"Vmess","now":""},
        "e":{}},"all":["a","b","c"]})", true, 128, 10000, 3);
    // Each of these nine entries misses one condition for being kept as text: a name and a type,
    // each a string and given once, a "now" that is a string if present, and not being a group.
    // The expected count is therefore 0.
    row("entries read as JSON: odd fields", R"({"proxies":{
        "no type":{"name":"no type"},
        "no name":{"type":"Direct"},
        "name not text":{"name":7,"type":"Direct"},
        "now null":{"name":"now null","type":"Direct","now":null},
        "now a list":{"name":"now a list","type":"Direct","now":["x"]},
        "name twice":{"name":"a","type":"Direct","name":"name twice"},
        "type twice":{"name":"type twice","type":"Selector","type":"Direct"},
        "a group":{"name":"a group","type":"Fallback","all":["no type"],"now":"no type"},
        "a group after its members":{"all":[],"now":"","name":"a group after its members","type":"LoadBalance"}},
        "all":["a group","a group after its members"]})", true, 128, 10000, 0);
    // The levels are the answer, the proxies, the entry, and the two lists of "x": five against a
    // limit of four. An entry that is merely kept as text must still be measured while it is
    // passed over.
    row("depth beyond the limit inside a plain proxy", R"({"proxies":{"a":{"name":"a","type":"Direct","x":[[1]]}}})", false, 4);
    // The entry itself has three keys, just at the limit; the four keys of "x" inside it go
    // beyond.
    row("keys beyond the limit inside a plain proxy", R"({"proxies":{"a":{"name":"a","type":"Direct","x":{"p":1,"q":2,"r":3,"s":4}}}})", false, 128, 3);
    row("bad UTF-8 inside a plain proxy", "{\"proxies\":{\"a\":{\"name\":\"a\",\"type\":\"Direct\",\"x\":[\"\xC0\xAF\"]}}}", false);
    row("a bad escape in a plain proxy's name", R"({"proxies":{"a":{"name":"\ud800","type":"Direct"}}})", false);
    row("white space everywhere", " \t\r\n{ \"proxies\" : { \"a\" : [ 1 , { } , [ ] ] } , \"all\" : [ \"a\" ] } \n", true);
    row("unknown keys read and left", R"({"x":[1,{"y":null}],"proxies":{},"z":"t","all":[]})", true);
    row("escapes and non-ASCII names", R"({"proxies":{"\u00e9\t\"q\"\\\/\b\f\n\r":{"name":"\ud83d\ude00 HK","type":"Vmess"},"日本 01":{"name":"日本 01"}},"all":["\u65e5\u672c 01"]})", true);
    // An escaped NUL is an ordinary character of the string, unlike the raw NUL bytes in later
    // rows, and must not cut the name or the value short.
    row("a NUL escaped in a string", R"({"proxies":{"a\u0000b":{"n":"\u0000"}}})", true);
    // The values sit on both sides of the 64-bit borders: 18446744073709551615 still fits an
    // unsigned integer and the next one does not. 2e-400 is too small for a double and is accepted
    // all the same, while 1e400 further down is refused.
    row("numbers as the parser reads them",
        R"({"proxies":{"n":[0,-0,7,-7,18446744073709551615,18446744073709551616,-9223372036854775808,-9223372036854775809,0.5,-1.5e3,1E2,2e-400,1.7976931348623157e308]}})",
        true);
    row("a repeated entry: the last one", R"({"proxies":{"a":{"v":1},"b":2,"a":{"v":3}}})", true);
    row("a repeated key inside an entry: first place, last value", R"({"proxies":{"a":{"k":1,"j":2,"k":3}}})", true);
    {
        QByteArray wide = "{\"proxies\":{\"a\":{";
        // Each pair ends with a comma, so the two repeated keys can follow directly. "k3" has to
        // keep its fourth place with the new value, and "k39" its last, in an object of forty
        // keys.
        for (int i = 0; i < 40; ++i)
            wide += "\"k" + QByteArray::number(i) + "\":" + QByteArray::number(i) + ',';
        wide += "\"k3\":\"again\",\"k39\":[1]}}}";
        row("a repeated key in a large entry", wide, true);
    }
    // Just the last of several equal keys counts, so an earlier value of the wrong type must not
    // refuse the text. The reader can't raise the error on the spot; it has to wait for the end of
    // the object.
    row("repeated proxies: a wrong type replaced", R"({"proxies":[1],"proxies":{"a":{}}})", true);
    // The reverse of the row before: the good map read first must not hide that the value that
    // counts is a number.
    row("repeated proxies: a map replaced by a wrong type", R"({"proxies":{"a":{}},"proxies":7})", false);
    row("repeated proxies: a map replaced by null", R"({"proxies":{"a":{}},"proxies":null})", true);
    row("repeated all: a wrong item replaced", R"({"all":[1],"all":["a"]})", true);
    row("repeated all: names replaced by a wrong item", R"({"all":["a"],"all":["b",false]})", false);
    row("null proxies and all", R"({"proxies":null,"all":null})", true);
    row("entries of any kind", R"({"proxies":{"a":null,"b":"t","c":[],"d":true}})", true);
    row("a byte-order mark", "\xEF\xBB\xBF{\"all\":[\"a\"]}", true);
    // Two of the mark's three bytes are neither a mark nor the start of a JSON value.
    row("a broken byte-order mark", "\xEF\xBB{\"all\":[]}", false);
    row("proxies not a map", R"({"proxies":[],"all":[]})", false);
    row("a name not a string", R"({"proxies":{},"all":[1]})", false);
    row("all not a list", R"({"proxies":{"a":1},"all":"a"})", false);
    row("not an object", "[]", false);
    row("a string", "\"proxies\"", false);
    row("nothing", "", false);
    row("only white space", "  ", false);
    row("more after the value", R"({"all":[]} x)", false);
    row("a second value", R"({"all":[]}{})", false);
    // The length is given because a QByteArray made from the bare literal would end at the NUL.
    // Reading stops there, so the "x" after it is no error.
    row("a NUL ends the text", QByteArray("{\"all\":[]} \0x", 13), true);
    // Here the text ends at the NUL while a value is still due, so the object is incomplete.
    row("a NUL in place of a value", QByteArray("{\"all\":\0}", 10), false);
    row("a trailing comma in an object", R"({"proxies":{"a":1,}})", false);
    row("a trailing comma in a list", R"({"all":["a",]})", false);
    row("a missing colon", R"({"proxies" {}})", false);
    row("a key not a string", R"({"proxies":{a:1}})", false);
    row("truncated", R"({"proxies":{"a":{"name":"a")", false);
    row("an unterminated string", R"({"all":["a)", false);
    row("a raw control character in a string", "{\"all\":[\"a\tb\"]}", false);
    row("a raw line end in a key", "{\"proxies\":{\"a\nb\":1}}", false);
    row("an unknown escape", R"({"all":["\x41"]})", false);
    row("a short unicode escape", R"({"all":["\u12"]})", false);
    row("a unicode escape not hexadecimal", R"({"all":["\u12g4"]})", false);
    row("a lone high surrogate", R"({"all":["\ud800"]})", false);
    row("a high surrogate before a non-surrogate", R"({"all":["\ud800\u0041"]})", false);
    row("a lone low surrogate", R"({"all":["\udc00"]})", false);
    // These rows break UTF-8 in different ways: C0 80 spends two bytes on U+0000, ED A0 80 spells
    // the surrogate U+D800, F4 90 80 80 would be U+110000, and E6 97 lacks its third byte.
    row("an overlong UTF-8 form", "{\"all\":[\"\xC0\x80\"]}", false);
    row("a UTF-8 surrogate", "{\"all\":[\"\xED\xA0\x80\"]}", false);
    row("UTF-8 beyond U+10FFFF", "{\"all\":[\"\xF4\x90\x80\x80\"]}", false);
    row("a lone continuation byte", "{\"all\":[\"\x80\"]}", false);
    row("a cut UTF-8 sequence", "{\"all\":[\"\xE6\x97\"]}", false);
    row("invalid UTF-8 in an entry", "{\"proxies\":{\"a\":{\"n\":\"\xFF\"}}}", false);
    row("a leading zero", R"({"proxies":{"a":01}})", false);
    row("a point without digits", R"({"proxies":{"a":1.}})", false);
    row("an exponent without digits", R"({"proxies":{"a":1e}})", false);
    row("a lone minus", R"({"proxies":{"a":-}})", false);
    row("a plus sign", R"({"proxies":{"a":+1}})", false);
    row("a number beyond a double", R"({"proxies":{"a":1e400}})", false);
    row("a misspelt literal", R"({"proxies":{"a":nul}})", false);
    row("a literal cut short", R"({"proxies":{"a":tru)", false);
    // The answer, the proxies, the entry and the two lists make five levels. The next row adds one
    // more list and is refused.
    row("depth at the limit", R"({"proxies":{"a":{"b":[[1]]}}})", true, 5);
    row("depth beyond the limit", R"({"proxies":{"a":{"b":[[[1]]]}}})", false, 5);
    // The answer and five lists make six levels. A value that is skipped, as here, or replaced
    // later, as in the next row, is still held to the limit.
    row("depth beyond the limit in an unknown key", R"({"x":[[[[[1]]]]],"all":[]})", false, 5);
    row("depth beyond the limit in a wrong all", R"({"all":[[[[[1]]]]],"all":[]})", false, 5);
    // The limit applies to each object by itself: three keys in the entry are allowed next to the
    // two of the answer.
    row("keys at the limit", R"({"proxies":{"a":{"x":1,"y":2,"z":3}},"all":[]})", true, 128, 3);
    row("keys beyond the limit in an entry", R"({"proxies":{"a":{"x":1,"y":2,"z":3,"w":4}}})", false, 128, 3);
    row("entries beyond the limit", R"({"proxies":{"a":1,"b":2,"c":3,"d":4}})", false, 128, 3);
    // The limit counts keys as they arrive, not distinct ones: four times "a" is beyond three,
    // although one entry would remain.
    row("a repeated key counts again", R"({"proxies":{"a":1,"a":2,"a":3,"a":4}})", false, 128, 3);
    row("top-level keys beyond the limit", R"({"proxies":{},"all":[],"x":1,"y":2})", false, 128, 3);
}

// The one-pass reader reads and refuses exactly what parseJson followed by
// ProxiesData::fromJson does, within the same limits; what it reads is the
// same to the last number type and key order.
void TestCoreModel::proxiesReader()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, accepted);
    QFETCH(int, maxDepth);
    QFETCH(int, maxKeys);
    QFETCH(int, keptAsText);
    const JsonLimits limits { maxDepth, maxKeys };
    std::optional<ProxiesData> expected;
    try {
        // The usual reading runs first, and its verdict is compared with the row's own, so a row
        // with a wrong expectation shows up before the reader is blamed.
        expected = ProxiesData::fromJson(parseJson(text, limits));
    } catch (const DecodeError &) {
    }
    QCOMPARE(expected.has_value(), accepted);
    std::optional<ProxiesData> read;
    QString refusal;
    try {
        read = readProxiesData(text, limits);
    } catch (const DecodeError &e) {
        // The message is kept for the failure text below; without it a wrong refusal would not say
        // what the reader objected to.
        refusal = QString::fromUtf8(e.what());
    }
    QVERIFY2(read.has_value() == accepted, qPrintable(refusal));
    if (!accepted)
        return;
    QCOMPARE(*read, *expected);
    QCOMPARE(read->all, expected->all);
    int asText = 0;
    for (auto it = expected->proxies.cbegin(); it != expected->proxies.cend(); ++it) {
        const ProxyEntry entry = read->proxies.value(it.key());
        // Comparing the dumped texts is stricter than comparing values: it also shows a changed
        // key order, or a number that turned from an integer into a double.
        QCOMPARE(dumpJson(entry.toJson()), dumpJson(it.value().toJson()));
        QCOMPARE(entry.isGroup(), it.value().isGroup());
        // Read as a Proxy: the same record, or refused both ways.
        std::optional<Proxy> usual;
        // An entry need not be a valid proxy, such as a plain number or a map without a type. A
        // failed decoding leaves the optional empty, so the comparison below also covers refusals.
        try {
            usual = it.value().proxy();
        } catch (const DecodeError &) {
        }
        std::optional<Proxy> kept;
        try {
            kept = entry.proxy();
        } catch (const DecodeError &) {
        }
        QCOMPARE(kept, usual);
        // Only a plain proxy's entry is kept as text.
        if (!entry.json()) {
            // Keeping the text puts off the decoding, so it is allowed just for an entry that is
            // known to decode and is no group.
            QVERIFY(usual && !entry.isGroup());
            ++asText;
        }
    }
    if (keptAsText >= 0)
        QCOMPARE(asText, keptAsText);
    // The groups read the same from either.
    std::optional<QList<Group>> usualGroups;
    // Decoding the answer does not decode each entry, so groups() may still raise an error; both
    // readings must then do so.
    try {
        usualGroups = expected->groups();
    } catch (const DecodeError &) {
    }
    std::optional<QList<Group>> groups;
    try {
        groups = read->groups();
    } catch (const DecodeError &) {
    }
    QCOMPARE(groups, usualGroups);
}

// Entries kept as text hold the answer's bytes: they outlive the line read,
// and bytes the line does not own are copied first.
void TestCoreModel::proxiesEntriesKeepTheirText()
{
    QByteArray bytes = R"({"proxies":{"a":{"name":"a","type":"Trojan","history":[{"delay":5}]}},"all":["a"]})";
    const Json usual = parseJson(bytes)["proxies"]["a"];
    // fromRawData makes a QByteArray that points at the bytes without owning them, which is the
    // case where the reader has to copy.
    const ProxiesData data = readProxiesData(QByteArray::fromRawData(bytes.constData(), bytes.size()), jsonLimits());
    std::optional<ActionResult> answer;
    {
        // This line owns its bytes but goes out of scope with the block, so the entries in the
        // answer must keep them alive on their own.
        const QByteArray line = QByteArray(R"({"method":"getProxies","id":"x","data":)") + bytes + '}';
        answer = readProxiesAnswer(line, jsonLimits());
    }
    // Overwriting the source makes a pointer kept into it visible: the entry would then read as a
    // row of "x".
    bytes.fill('x');
    const ProxyEntry entry = data.proxies.value(QStringLiteral("a"));
    QVERIFY(!entry.json());
    QCOMPARE(dumpJson(entry.toJson()), dumpJson(usual));
    QVERIFY(answer && answer->proxiesData);
    QCOMPARE(dumpJson(answer->proxiesData->proxies.value(QStringLiteral("a")).toJson()), dumpJson(usual));
}

void TestCoreModel::proxiesAnswerLines_data()
{
    QTest::addColumn<QByteArray>("line");
    // A line with false here is not necessarily bad. The reader just leaves it, and the usual
    // route reads or refuses it.
    QTest::addColumn<bool>("taken"); // read into records by the one-pass reader

    const QByteArray data = R"({"proxies":{"G":{"name":"G","type":"Selector","all":["a"],"now":"a"},"a":{"name":"a","type":"Trojan"}},"all":["G","a"]})";
    auto line = [&](const char *before, const char *after) -> QByteArray { return QByteArray(before) + data + after; };
    QTest::newRow("method, data, id, code") << line(R"({"method":"getProxies","data":)", R"(,"id":"getProxies#1","code":0})") << true;
    QTest::newRow("data last") << line(R"({"id":"x","method":"getProxies","code":0,"data":)", "}") << true;
    QTest::newRow("code absent") << line(R"({"method":"getProxies","id":"x","data":)", "}") << true;
    // The code has no say in whether a line is taken; it is handed on in the result, as on the
    // usual route.
    QTest::newRow("an error code") << line(R"({"method":"getProxies","id":"x","code":-1,"data":)", "}") << true;
    QTest::newRow("unknown keys around") << line(R"({"method":"getProxies","extra":[{"a":1}],"id":"x","data":)", R"(,"more":null})") << true;
    // The data is read into records as it is reached, so the method has to come before it. The row
    // "data last" holds the same fields in an order that works.
    QTest::newRow("data before method") << line(R"({"id":"x","data":)", R"(,"method":"getProxies"})") << false;
    QTest::newRow("another method") << line(R"({"method":"getConfig","id":"x","data":)", "}") << false;
    QTest::newRow("an event") << line(R"({"method":"getProxies","id":"","data":)", "}") << false;
    QTest::newRow("no id") << line(R"({"method":"getProxies","data":)", "}") << false;
    // The second method would be the one that counts, after the data has already been read as
    // proxies; the reader gives the line up.
    QTest::newRow("method repeated") << line(R"({"method":"getProxies","id":"x","data":)", R"(,"method":"getConfig"})") << false;
    QTest::newRow("data repeated") << line(R"({"method":"getProxies","id":"x","data":)", R"(,"data":"t"})") << false;
    QTest::newRow("code refused") << line(R"({"method":"getProxies","id":"x","code":7,"data":)", "}") << false;
    QTest::newRow("id not a string") << line(R"({"method":"getProxies","id":5,"data":)", "}") << false;
    QTest::newRow("data a text") << QByteArray(R"({"method":"getProxies","id":"x","data":"{}"})") << false;
    QTest::newRow("data null") << QByteArray(R"({"method":"getProxies","id":"x","data":null})") << false;
    QTest::newRow("data refused as proxies") << QByteArray(R"({"method":"getProxies","id":"x","data":{"all":[1]}})") << false;
    // Good data is not enough: an error after it still makes the reader return nothing, so the
    // records already read must not get out.
    QTest::newRow("malformed after the data") << line(R"({"method":"getProxies","id":"x","data":)", R"(,})") << false;
    QTest::newRow("more after the line") << line(R"({"method":"getProxies","id":"x","data":)", "} 1") << false;
    QTest::newRow("not an object") << QByteArray(R"(["getProxies"])") << false;
}

// A line the reader takes gives what the usual reading (takeActionResult,
// then takeProxiesData on the data) gives; one it leaves is read that way.
void TestCoreModel::proxiesAnswerLines()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, taken);
    const std::optional<ActionResult> read = readProxiesAnswer(line, jsonLimits());
    QCOMPARE(read.has_value(), taken);
    if (!taken)
        return;
    const ActionResult usual = takeActionResult(parseJson(line));
    QCOMPARE(read->method, usual.method);
    QCOMPARE(read->id, usual.id);
    QCOMPARE(read->code, usual.code);
    // The data is in proxiesData, and the JSON field stays null; code that looks at just "data"
    // would find nothing in such an answer.
    QVERIFY(read->data.is_null());
    QVERIFY(read->proxiesData);
    // takeProxiesData consumes its argument, so it gets a copy of the constant result's data.
    QCOMPARE(*read->proxiesData, takeProxiesData(Json(usual.data)));
}

namespace {

// The data of a large answer (about 150 KB): plain proxies with every field
// a core gives, names with escapes and non-ASCII text, a repeated name, an
// entry that is not a plain proxy, and groups; `extra` goes inside the
// proxies' object after the first entries.
QByteArray largeProxiesData(const QByteArray &extra = QByteArray())
{
    QByteArray out = R"({"proxies":{)";
    // The list of names grows along with the entries and is used twice: whole as the outer "all",
    // and without its first name as the members of G.
    QByteArray all = R"("G")";
    for (int i = 0; i < 400; ++i) {
        QByteArray name = "node-" + QByteArray::number(i);
        if (i % 50 == 7)
            name += R"( \"q\" \u00e9\ud83d\ude00)";
        if (i % 50 == 9)
            name += "\xc3\xa9\xe6\x97\xa5";
        const QByteArray type = i % 3 ? "Trojan" : "Vmess";
        out += '"' + name + R"(":{"name":")" + name + R"(","type":")" + type
               + R"(","id":"6c1f4a6e-4f6b-9a1e-2d3c4b5a6f70","udp":true,"xudp":false,"alive":true,"interface":"",)"
                 R"("routing-mark":0,"history":[{"time":"2024-05-01T10:00:00.123+08:00","delay":)"
               + QByteArray::number(i) + R"(},{"time":"2024-05-01T10:01:00.123+08:00","delay":0}],"extra":{}},)";
        all += ",\"" + name + '"';
        // The extra text goes between two entries after eleven nodes, so it has to bring its own
        // comma at the end.
        if (i == 10)
            out += extra;
    }
    out += R"("node-3":{"name":"node-3","type":"Trojan","now":"x","history":[]},)"; // repeated: the last counts
    out += R"("odd":{"name":"odd","type":"Trojan","now":5},)"; // not a plain proxy: kept as JSON
    // mid(4) drops the quoted G and its comma, four characters, so that the group does not list
    // itself as a member.
    out += R"("G":{"name":"G","type":"Selector","now":"node-1","all":[)" + all.mid(4) + R"(],"hidden":false}})";
    out += R"(,"all":[)" + all + R"(,"odd"]})";
    return out;
}

} // namespace

void TestCoreModel::proxiesAnswerFed_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("ahead"); // the feed reads the entries while the line arrives
    QTest::addColumn<int>("maxKeys");
    QTest::addColumn<bool>("namesAhead"); // and the names of "all" after them

    // The map ends up with 402 entries, the 400 nodes, "odd" and "G", as the repeated node-3 adds
    // none. The outer list has 402 names as well.
    const QByteArray data = largeProxiesData();
    const int keys = JsonLimits().maxKeysPerObject;
    auto line = [](const QByteArray &before, const QByteArray &d, const QByteArray &after) -> QByteArray { return before + d + after; };
    QTest::newRow("method, data, id, code") << line(R"({"method":"getProxies","data":)", data, R"(,"id":"x","code":0})") << true << keys << true;
    QTest::newRow("spaces between") << line(R"({ "id" : "x", "method" : "getProxies" , "code":0, "data" : )", data, " }") << true
                                    << keys << true;
    QTest::newRow("id first") << line(R"({"id":"x","method":"getProxies","extra":[1,{"a":2}],"data": )", data, "}") << true << keys << true;
    // mid(1) drops the opening brace that the text before it already supplies. The data's own list
    // then comes second and is the one that counts, so the names are not expected to be read
    // ahead.
    QTest::newRow("all before proxies") << line(R"({"method":"getProxies","id":"x","data":{"all":["G"],)", data.mid(1), "}") << true
                                        << keys << false;
    // chopped(1) takes off the closing brace to make room for a second map. Of all the entries
    // read ahead, just "z" may remain in the result.
    QTest::newRow("proxies twice: the last counts")
        << line(R"({"method":"getProxies","id":"x","data":)", data.chopped(1), R"(,"proxies":{"z":{"name":"z","type":"Http"}}}})")
        << true << keys << false;
    QTest::newRow("data before method") << line(R"({"id":"x","data":)", data, R"(,"method":"getProxies"})") << false << keys << false;
    QTest::newRow("another method") << line(R"({"method":"getConfig","id":"x","data":)", data, "}") << false << keys << false;
    // Reading ahead needs the method but not the id. The feed gets ready here, yet the line as a
    // whole is not taken, so the test expects no answer from either way.
    QTest::newRow("no id") << line(R"({"method":"getProxies","data":)", data, "}") << true << keys << true;
    // The fault lies after the first eleven nodes, so the feed has entries in hand when it meets
    // it and must drop them.
    QTest::newRow("a malformed entry midway")
        << line(R"({"method":"getProxies","id":"x","data":)", largeProxiesData(R"("bad":{"name":"b","type":"Http",},)"), "}")
        << false << keys << false;
    QTest::newRow("a control byte in a string midway")
        << line(R"({"method":"getProxies","id":"x","data":)", largeProxiesData("\"bad\":{\"name\":\"b\x01\"},"), "}") << false
        << keys << false;
    QTest::newRow("a list closing the proxies")
        << line(R"({"method":"getProxies","id":"x","data":)", largeProxiesData(R"("a":1],)"), "}") << false << keys << false;
    // The map holds more than 300 entries, so the limit is passed while the entries are being read
    // and not at the start.
    QTest::newRow("entries beyond the key limit") << line(R"({"method":"getProxies","id":"x","data":)", data, "}") << false << 300 << false;
    // The line ends inside the data, which the feed learns only from the last call, the one that
    // says no more is coming.
    QTest::newRow("cut before its end") << line(R"({"method":"getProxies","id":"x","data":)", data.left(100000), "") << false
                                        << keys << false;
    QTest::newRow("a small answer") << QByteArray(R"({"method":"getProxies","data":{"proxies":{},"all":[]},"id":"x"})") << true
                                    << keys << true;
}

// Fed to the link's feed in pieces of any size as it arrives, a line gives
// what the whole line read alone gives (or the same refusal); a line the
// feed cannot read ahead leaves nothing of it behind.
void TestCoreModel::proxiesAnswerFed()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, ahead);
    QFETCH(int, maxKeys);
    QFETCH(bool, namesAhead);
    const JsonLimits limits { JsonLimits().maxDepth, maxKeys };
    const std::optional<ActionResult> whole = readProxiesAnswer(line, limits);
    // One byte at a time stops the feed at each possible place, inside escapes, numbers and UTF-8
    // sequences too; 4093 bytes hold several entries, and 1 MB delivers the whole line in one go.
    for (const qsizetype piece : { qsizetype(1), qsizetype(4093), qsizetype(1) << 20 }) {
        ProxiesAnswerFeed feed(limits);
        QByteArray arrived; // grows as the link's buffer does, moving as it grows
        for (qsizetype at = 0; at < line.size(); at += piece) {
            arrived.append(line.mid(at, piece));
            // The feed gets the start of the whole buffer and its present size each time, not just
            // the new piece. Since append may move the buffer, the feed can keep positions from
            // one call to the next, but no pointers.
            feed.feed(arrived.constData(), arrived.size());
        }
        // The last argument says that the line is complete. The bytes now come from another buffer
        // with the same content, so a pointer kept from before would be wrong here as well.
        feed.feed(line.constData(), line.size(), true);
        // After the last call the feed must be either ready or declined; it may not stay
        // undecided.
        QCOMPARE(feed.ready(), ahead);
        QCOMPARE(feed.declined(), !ahead);
        if (!ahead)
            QCOMPARE(feed.entryCount(), qsizetype(0));
        // The count covers the entries and the names: 402 and 402, so 804 for the large answer,
        // with the repeated node-3 counted once.
        if (namesAhead && whole)
            QCOMPARE(feed.entryCount(), whole->proxiesData->proxies.size() + whole->proxiesData->all.size());
        // With the feed passed in, the reader takes the entries over from it and leaves it empty,
        // as checked at the end of the loop.
        const std::optional<ActionResult> fed = readProxiesAnswer(line, limits, &feed);
        QCOMPARE(fed.has_value(), whole.has_value());
        if (!whole)
            continue;
        QCOMPARE(fed->method, whole->method);
        QCOMPARE(fed->id, whole->id);
        QCOMPARE(fed->code, whole->code);
        QVERIFY(fed->proxiesData && whole->proxiesData);
        const ProxiesData &a = *fed->proxiesData;
        const ProxiesData &b = *whole->proxiesData;
        QCOMPARE(a, b);
        QCOMPARE(a.all, b.all);
        QCOMPARE(a.proxies.size(), b.proxies.size());
        for (auto it = b.proxies.cbegin(); it != b.proxies.cend(); ++it) {
            const ProxyEntry entry = a.proxies.value(it.key());
            // Both ways must also agree on the form: an entry kept as text by one may not be JSON
            // in the other, even if their content is equal.
            QCOMPARE(bool(entry.json()), bool(it.value().json()));
            QCOMPARE(dumpJson(entry.toJson()), dumpJson(it.value().toJson()));
        }
        QCOMPARE(a.groups(), b.groups());
        // The entries were taken from the feed, not read again.
        QCOMPARE(feed.entryCount(), qsizetype(0));
    }
}

namespace {

// A log event as the link's usual reading gives it: the line's JSON tree,
// its envelope, the event, then the record (as the event bus reads it).
std::optional<Log> usualLogEvent(const QByteArray &line, const JsonLimits &limits)
{
    // A refusal, an answer that is no event and an event of another type all give nullopt, because
    // for the comparison they mean the same: this line holds no log record.
    try {
        const ActionResult answer = takeActionResult(parseJson(line, limits));
        if (!answer.isEvent())
            return std::nullopt;
        const CoreEvent event = CoreEvent::fromJson(answer.data);
        if (event.type != CoreEventType::log)
            return std::nullopt;
        return Log::fromJson(event.data);
    } catch (const DecodeError &) {
        return std::nullopt;
    }
}

// The reader takes only lines the usual reading takes, and gives the same
// record (the time of reading aside).
void compareLogReadings(const QByteArray &line, const JsonLimits &limits, bool *taken = nullptr)
{
    // The comparison goes one way. The reader may leave a line that the usual reading takes, which
    // just costs time, but it may not take one that the usual reading refuses.
    const std::optional<Log> read = readLogEvent(line, limits);
    const std::optional<Log> usual = usualLogEvent(line, limits);
    if (taken)
        *taken = read.has_value();
    if (!read)
        return;
    QVERIFY2(usual.has_value(), line.constData());
    QCOMPARE(read->logLevel, usual->logLevel);
    QCOMPARE(read->payload, usual->payload);
    // The two readings stamp the record at different moments, so the times could differ by a
    // second; it is enough that there is one.
    QVERIFY(!read->dateTime.isEmpty());
}

const QByteArray coreLogLine
    = R"({"method":"message","data":{"type":"log","data":{"LogLevel":"warning","Payload":"[TCP] dial \"x\" \u00e9\\ 中","dateTime":"2024-01-31 09:05:03"}},"id":""})";

} // namespace

void TestCoreModel::logEventLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("taken"); // read into its record by the reader
    QTest::addColumn<int>("maxDepth");
    QTest::addColumn<int>("maxKeys");

    auto row = [](const char *name, const QByteArray &line, bool taken, int maxDepth = 128, int maxKeys = 10000) {
        QTest::newRow(name) << line << taken << maxDepth << maxKeys;
    };
    row("as the core writes it", coreLogLine, true);
    row("keys in another order, spaces",
        R"( { "id" : "" , "data" : { "data" : { "dateTime" : "t" , "Payload" : "p" , "LogLevel" : "error" } , "type" : "log" } , "method" : "message" , "code" : 0 } )",
        true);
    // The defaults are those of Log::fromJson, checked in eventData; the reader has to apply the
    // same ones without going through it.
    row("no level: info", R"({"method":"message","id":"","data":{"type":"log","data":{"Payload":"p"}}})", true);
    row("null fields keep their defaults", R"({"method":"message","id":"","data":{"type":"log","data":{"LogLevel":null,"Payload":null,"dateTime":null}}})", true);
    row("an empty record", R"({"method":"message","id":"","data":{"type":"log","data":{}}})", true);
    row("unknown keys at every level", R"({"x":[1,{"y":null}],"method":"message","id":"","data":{"z":{},"type":"log","data":{"Payload":"p","w":[true]}}})", true);
    row("an error code", R"({"method":"message","id":"","code":-1,"data":{"type":"log","data":{"Payload":"p"}}})", true);
    row("a byte-order mark", "\xEF\xBB\xBF" + coreLogLine, true);
    // Left to the usual reading (which reads or refuses them as before).
    row("an answer, not an event", R"({"method":"message","id":"x","data":{"type":"log","data":{"Payload":"p"}}})", false);
    row("no id", R"({"method":"message","data":{"type":"log","data":{"Payload":"p"}}})", false);
    row("another event", R"({"method":"message","id":"","data":{"type":"delay","data":{"name":"a"}}})", false);
    row("an unknown level", R"({"method":"message","id":"","data":{"type":"log","data":{"LogLevel":"loud","Payload":"p"}}})", false);
    row("a payload not a text", R"({"method":"message","id":"","data":{"type":"log","data":{"Payload":5}}})", false);
    row("a time not a text", R"({"method":"message","id":"","data":{"type":"log","data":{"Payload":"p","dateTime":1}}})", false);
    // The usual reading keeps the last value, "b". The reader does not work that out but leaves
    // any line with a repeated field of its own.
    row("a repeated payload", R"({"method":"message","id":"","data":{"type":"log","data":{"Payload":"a","Payload":"b"}}})", false);
    row("a repeated event", R"({"method":"message","id":"","data":{"type":"log","data":{"Payload":"a"}},"data":{"type":"log","data":{}}})", false);
    row("an unknown method", R"({"method":"shout","id":"","data":{"type":"log","data":{"Payload":"p"}}})", false);
    row("a code refused", R"({"method":"message","id":"","code":3,"data":{"type":"log","data":{"Payload":"p"}}})", false);
    row("no record", R"({"method":"message","id":"","data":{"type":"log"}})", false);
    row("the record not an object", R"({"method":"message","id":"","data":{"type":"log","data":"p"}})", false);
    row("malformed", R"({"method":"message","id":"","data":{"type":"log","data":{"Payload":"p"}})", false);
    row("more after the line", coreLogLine + " x", false);
    // The line, the event, the record and the two lists make five levels against four. The next
    // row has one list less and fits.
    row("deeper than the limit", R"({"method":"message","id":"","data":{"type":"log","data":{"Payload":"p","x":[[1]]}}})", false, 4);
    row("within the depth limit", R"({"method":"message","id":"","data":{"type":"log","data":{"Payload":"p","x":[1]}}})", true, 4);
    // The record has three keys and so has the line around it, against a limit of two.
    row("more keys than the limit", R"({"method":"message","id":"","data":{"type":"log","data":{"Payload":"p","a":1,"b":2}}})", false, 128, 2);
}

// A log event the reader takes reads as the usual reading reads it; the
// reader never takes a line the usual reading refuses or reads otherwise.
void TestCoreModel::logEventLines()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, taken);
    QFETCH(int, maxDepth);
    QFETCH(int, maxKeys);
    bool read = false;
    compareLogReadings(line, JsonLimits { maxDepth, maxKeys }, &read);
    // The comparison alone would pass if the reader took nothing at all, so each row also says
    // whether the line has to be taken.
    QCOMPARE(read, taken);
    if (taken)
        QVERIFY(usualLogEvent(line, JsonLimits { maxDepth, maxKeys }).has_value());
}

// Every line one byte away from a core's log line (each byte dropped, or
// replaced by one that matters to the grammar): the two readings agree.
void TestCoreModel::logEventReaderAgreesUnderMutation()
{
    // Besides the characters of the grammar there is an "n", which can make an escape after a
    // backslash, a raw control byte, and C3, which starts a two-byte UTF-8 sequence that what
    // follows may not complete.
    const QByteArray replacements = "\"{}[]:,\\n0 \x01\xC3";
    int taken = 0;
    int lines = 0;
    for (qsizetype i = 0; i < coreLogLine.size(); ++i) {
        // remove changes the array in place, so it works on a copy. With the thirteen replacements
        // each position gives fourteen lines; a replacement equal to the byte already there just
        // repeats the original.
        QList<QByteArray> variants { QByteArray(coreLogLine).remove(i, 1) };
        for (const char c : replacements) {
            QByteArray changed = coreLogLine;
            changed[i] = c;
            variants.append(changed);
        }
        for (const QByteArray &line : variants) {
            bool read = false;
            compareLogReadings(line, jsonLimits(), &read);
            // A failed check in compareLogReadings returns from that helper alone, so the loop has
            // to look for it and stop; otherwise one fault would be reported for line after line.
            if (QTest::currentTestFailed())
                return;
            taken += read ? 1 : 0;
            ++lines;
        }
    }
    // Most one-byte changes inside the payload still read as a log event.
    QVERIFY(taken > 0 && taken < lines);
}

void TestCoreModel::paramsKeys()
{
    InitParams init;
    init.homeDir = QStringLiteral("/h");
    init.version = 14;
    // The texts are compared whole, so the names of the keys and their order are both fixed.
    QCOMPARE(dumpJson(init.toJson()), QByteArray(R"({"home-dir":"/h","version":14})"));
    SetupParams setup;
    // "z" goes in before "a" and must come out first: the map keeps the order of insertion and
    // does not sort.
    setup.selectedMap.insert(QStringLiteral("z"), QStringLiteral("1"));
    setup.selectedMap.insert(QStringLiteral("a"), QStringLiteral("2"));
    setup.testUrl = QStringLiteral("https:t");
    QCOMPARE(dumpJson(setup.toJson()), QByteArray(R"({"selected-map":{"z":"1","a":"2"},"test-url":"https:t"})"));
    UpdateGeoDataParams geo;
    geo.geoType = QStringLiteral("MMDB");
    geo.geoName = QStringLiteral("geoip.metadb");
    QCOMPARE(dumpJson(geo.toJson()), QByteArray(R"({"geo-type":"MMDB","geo-name":"geoip.metadb"})"));
    DelayTestParams d;
    d.proxyName = QStringLiteral("n");
    d.testUrl = QStringLiteral("u");
    // The timeout was not set above, so this also fixes its default of 5000.
    QCOMPARE(dumpJson(d.toJson()), QByteArray(R"({"proxy-name":"n","timeout":5000,"test-url":"u"})"));
}

// The guiless main creates just a QCoreApplication, so the tests run without a display.
QTEST_GUILESS_MAIN(TestCoreModel)
#include "tst_coremodel.moc"
