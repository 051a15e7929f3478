// The one JSON entry point for outside input: its limits (nesting depth, keys
// per object) checked while parsing, linear work however many keys an object
// has, key order, repeated keys; integers that never wrap; walks of any depth.

#include "base/Json.h"
#include "base/Value.h"

#include <QTest>
#include <chrono>
#include <functional>
#include <limits>

using namespace tv;

namespace {

// Well-formed JSON with exactly `depth` levels: nested(3) is [[[]]]. A refusal of it can therefore
// only come from the depth limit, not from a syntax error.
std::string nested(int depth)
{
    return std::string(size_t(depth), '[') + std::string(size_t(depth), ']');
}

// One object with `count` distinct keys in index order, each key's number being its value:
// manyKeys(2) is {"k0":0,"k1":1}. The repeated-key test relies on this order to find a key by its
// position.
std::string manyKeys(int count)
{
    std::string out = "{";
    for (int i = 0; i < count; ++i) {
        if (i > 0)
            out += ',';
        out += "\"k" + std::to_string(i) + "\":" + std::to_string(i);
    }
    return out + '}';
}

using Parser = std::function<Json(const std::string &)>;

// Restores the default limits when a test ends.
struct LimitsGuard
{
    // QVERIFY and QCOMPARE return from the test on failure, so the reset sits in a destructor. The
    // limits outlive a test function, and later tests would otherwise parse with its small ones.
    ~LimitsGuard() { setJsonLimits(JsonLimits {}); }
};

} // namespace

// Lets QTest carry the function type through addColumn and QFETCH. The macro specialises a Qt
// template, so it has to stand outside the namespace above.
Q_DECLARE_METATYPE(Parser)

class TestJsonLimits : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void limits_data();
    void limits();
    void limitsAreSettings();
    void keyOrderAndRepeatedKeys();
    void linearInManyContainers_data();
    void linearInManyContainers();
    void integersNeverWrap_data();
    void integersNeverWrap();
    void durationsFitTheirTextForm();
    void deepValuesBuiltInCode();
};

void TestJsonLimits::limits_data()
{
    QTest::addColumn<Parser>("parse");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("error"); // empty: accepted

    const Parser ordered = [](const std::string &t) { return parseJson(t); };
    const Parser unordered = [](const std::string &t) { return parseJsonUnordered(t); };
    const std::string coreLine = "{\"method\":\"getConfig\",\"id\":\"x\",\"data\":" + nested(50000) + "}";
    const std::string panelReply = "{\"data\":null,\"message\":" + nested(30000) + "}";
    for (const auto &[name, parse] : { std::pair<const char *, Parser> { "ordered", ordered }, { "unordered", unordered } }) {
        auto row = [&](const char *what) -> QTestData & { return QTest::addRow("%s: %s", name, what); };
        row("128 deep") << parse << QByteArray::fromStdString(nested(128)) << QString();
        row("129 deep") << parse << QByteArray::fromStdString(nested(129)) << QStringLiteral("nested deeper than 128 levels");
        row("core line 50,000 deep") << parse << QByteArray::fromStdString(coreLine)
                                     << QStringLiteral("nested deeper than 128 levels");
        row("panel reply 30,000 deep") << parse << QByteArray::fromStdString(panelReply)
                                       << QStringLiteral("nested deeper than 128 levels");
        // Nothing here is ever closed, yet the expected error is the depth one and not malformed
        // JSON: the parser has to stop at the 129th bracket, long before it meets the end of the
        // text.
        row("9 MB of [") << parse << QByteArray(9 * 1024 * 1024, '[') << QStringLiteral("nested deeper than 128 levels");
        row("10,000 keys") << parse << QByteArray::fromStdString(manyKeys(10000)) << QString();
        row("10,001 keys") << parse << QByteArray::fromStdString(manyKeys(10001))
                           << QStringLiteral("JSON object with more than 10000 keys");
        row("100,000 keys, nested") << parse << QByteArray::fromStdString("[{\"a\":" + manyKeys(100000) + "}]")
                                    << QStringLiteral("JSON object with more than 10000 keys");
        row("keys counted per object") << parse << QByteArray::fromStdString("[" + manyKeys(8000) + "," + manyKeys(8000) + "]")
                                       << QString();
        row("truncated") << parse << QByteArray("{\"a\":[1,2") << QStringLiteral("malformed JSON");
        row("invalid UTF-8") << parse << QByteArray("\"\xff\xfe\"") << QStringLiteral("malformed JSON");
        // The explicit length 7 keeps the NUL and the brace after it; without it QByteArray would
        // end the text at the NUL and the row would test a truncated text instead.
        row("NUL inside") << parse << QByteArray("{\"a\":\0}", 7) << QStringLiteral("malformed JSON");
    }
}

void TestJsonLimits::limits()
{
    QFETCH(Parser, parse);
    QFETCH(QByteArray, text);
    QFETCH(QString, error);
    // Only DecodeError is caught, so an exception of the JSON library that slipped through the
    // parser would fail the row.
    try {
        const Json value = parse(text.toStdString());
        QVERIFY2(error.isEmpty(), "accepted a text beyond the limits");
        QVERIFY(!value.is_null());
    } catch (const DecodeError &e) {
        QVERIFY2(!error.isEmpty(), e.what());
        QVERIFY2(QString::fromUtf8(e.what()).contains(error), e.what());
    }
}

void TestJsonLimits::limitsAreSettings()
{
    LimitsGuard guard;
    QCOMPARE(jsonLimits().maxDepth, 128);
    QCOMPARE(jsonLimits().maxKeysPerObject, 10000);
    // Depth 3, then 2 keys. [[[1]]] sits exactly at the limit, since the number inside adds no
    // level; one more bracket pair or a third key is refused by both parsers.
    setJsonLimits(JsonLimits { 3, 2 });
    QVERIFY(parseJson(std::string("[[[1]]]")) == Json::parse("[[[1]]]"));
    QVERIFY_THROWS_EXCEPTION(DecodeError, parseJson(std::string("[[[[1]]]]")));
    QVERIFY_THROWS_EXCEPTION(DecodeError, parseJsonUnordered(std::string("[[[[1]]]]")));
    QVERIFY_THROWS_EXCEPTION(DecodeError, parseJson(std::string("{\"a\":1,\"b\":2,\"c\":3}")));
    QVERIFY_THROWS_EXCEPTION(DecodeError, parseJsonUnordered(std::string("{\"a\":1,\"b\":2,\"c\":3}")));
}

void TestJsonLimits::keyOrderAndRepeatedKeys()
{
    // The ordered parse keeps the text's order; the unordered one sorts.
    QVERIFY(dumpJsonStd(parseJson(std::string("{\"b\":1,\"a\":{\"y\":2,\"x\":3}}"))) == "{\"b\":1,\"a\":{\"y\":2,\"x\":3}}");
    QVERIFY(dumpJsonStd(parseJsonUnordered(std::string("{\"b\":1,\"a\":{\"y\":2,\"x\":3}}")))
            == "{\"a\":{\"x\":3,\"y\":2},\"b\":1}");
    // A repeated key keeps its first place and takes the last value, in a
    // small object and in one large enough for the key index.
    QVERIFY(dumpJsonStd(parseJson(std::string("{\"a\":1,\"b\":2,\"a\":3}"))) == "{\"a\":3,\"b\":2}");
    std::string large = manyKeys(40);
    // Inserted before the closing brace: 42 members in the text but 40 distinct keys. k3 lies
    // inside and k39 is the last, so a repeat that was appended would change the size or the
    // order.
    large.insert(large.size() - 1, ",\"k3\":\"again\",\"k39\":[1]");
    const Json parsed = parseJson(large);
    QCOMPARE(parsed.size(), size_t(40));
    // The ordered object is a sequence of key and value pairs underneath. Through its container,
    // [3] means the fourth entry instead of a lookup by key.
    const auto &entries = static_cast<const Json::object_t::Container &>(parsed.get_ref<const Json::object_t &>());
    QVERIFY(entries[0].first == "k0");
    QVERIFY(entries[3].first == "k3");
    QVERIFY(parsed.at("k3") == Json("again"));
    QVERIFY(parsed.at("k39") == Json::array({ 1 }));
    QVERIFY(parsed.back() == Json::array({ 1 }));
    // The same value either way, compared without regard to order.
    QVERIFY(jsonDeepEqual(parseJson(manyKeys(5000)), parseJsonUnordered(manyKeys(5000))));
}

void TestJsonLimits::linearInManyContainers_data()
{
    QTest::addColumn<Parser>("parse");
    QTest::newRow("ordered") << Parser([](const std::string &t) { return parseJson(t); });
    QTest::newRow("unordered") << Parser([](const std::string &t) { return parseJsonUnordered(t); });
}

void TestJsonLimits::linearInManyContainers()
{
    // A reply of 128k empty objects (384 KB): the unordered parse once
    // scanned the whole array at the end of every object inside it.
    QFETCH(Parser, parse);
    // 131,072 objects. A scan of the array so far at the end of each would take about 8.6 billion
    // steps in all, which the time bound below cannot absorb.
    constexpr int count = 128 * 1024;
    std::string text = "{\"data\":[";
    for (int i = 0; i < count; ++i)
        text += i ? ",{}" : "{}";
    text += "]}";
    const auto started = std::chrono::steady_clock::now();
    const Json value = parse(text);
    const auto elapsed = std::chrono::steady_clock::now() - started;
    QCOMPARE(value.at("data").size(), size_t(count));
    QVERIFY(value.at("data").back() == Json::object());
    QVERIFY2(elapsed < std::chrono::milliseconds(700),
             qPrintable(QStringLiteral("%1 ms").arg(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count())));
}

void TestJsonLimits::integersNeverWrap_data()
{
    QTest::addColumn<QByteArray>("number");
    QTest::addColumn<QString>("asInt"); // the decoded value, or "error"
    QTest::addColumn<QString>("asInt64");
    QTest::addColumn<QString>("asUInt16");
    const QString error = QStringLiteral("error");
    // Cut to 32 or 16 bits this would become 1, a plausible wrong value; the narrow columns expect
    // an error instead.
    QTest::newRow("2^32 + 1") << QByteArray("4294967297") << error << QStringLiteral("4294967297") << error;
    // Fits an unsigned 64-bit integer, which is how the parser stores it, but is one past the
    // int64 maximum: a plain cast would give -2^63.
    QTest::newRow("2^63") << QByteArray("9223372036854775808") << error << error << error;
    // The int64 maximum turned into a double rounds up to exactly 2^63, so a range check of the
    // form value <= max would let this through. The next row is 2^63 - 1024, the largest double
    // below it.
    QTest::newRow("2^63 as a float") << QByteArray("9223372036854775808.0") << error << error << error;
    QTest::newRow("just under 2^63 as a float")
        << QByteArray("9223372036854774784.0") << error << QStringLiteral("9223372036854774784") << error;
    // Comes back digit for digit, so integers cannot take a detour through double, which would
    // round this up to 2^63.
    QTest::newRow("int64 max") << QByteArray("9223372036854775807") << error << QStringLiteral("9223372036854775807") << error;
    QTest::newRow("int64 min") << QByteArray("-9223372036854775808") << error << QStringLiteral("-9223372036854775808") << error;
    QTest::newRow("-2^63 as a float") << QByteArray("-9223372036854775808.0") << error << QStringLiteral("-9223372036854775808")
                                      << error;
    // The fraction is dropped before the range is judged: 2147483647.9 is above the int maximum,
    // but its whole part fits. In the same way -0.5 becomes 0 and is valid for the unsigned type.
    QTest::newRow("int max, fraction") << QByteArray("2147483647.9") << QStringLiteral("2147483647")
                                       << QStringLiteral("2147483647") << error;
    QTest::newRow("int min, fraction") << QByteArray("-2147483648.5") << QStringLiteral("-2147483648")
                                       << QStringLiteral("-2147483648") << error;
    QTest::newRow("negative for unsigned") << QByteArray("-1") << QStringLiteral("-1") << QStringLiteral("-1") << error;
    QTest::newRow("small fraction") << QByteArray("-0.5") << QStringLiteral("0") << QStringLiteral("0") << QStringLiteral("0");
    QTest::newRow("uint16 max") << QByteArray("65535") << QStringLiteral("65535") << QStringLiteral("65535")
                                << QStringLiteral("65535");
    QTest::newRow("uint16 max + 1") << QByteArray("65536") << QStringLiteral("65536") << QStringLiteral("65536") << error;
    QTest::newRow("huge float") << QByteArray("1e300") << error << error << error;
    QTest::newRow("text") << QByteArray("\"7\"") << error << error << error;
}

void TestJsonLimits::integersNeverWrap()
{
    QFETCH(QByteArray, number);
    QFETCH(QString, asInt);
    QFETCH(QString, asInt64);
    QFETCH(QString, asUInt16);
    const Json j = parseJson(number);
    // The argument only names the target type. A refusal becomes the word "error", so one string
    // column can hold both outcomes.
    auto decoded = [&](auto type) -> QString {
        using T = decltype(type);
        try {
            return QString::number(decodeValue<T>(j));
        } catch (const DecodeError &) {
            return QStringLiteral("error");
        }
    };
    QCOMPARE(decoded(int()), asInt);
    QCOMPARE(decoded(qint64()), asInt64);
    QCOMPARE(decoded(quint16()), asUInt16);
}

void TestJsonLimits::durationsFitTheirTextForm()
{
    using std::chrono::milliseconds;
    // Milliseconds are accepted as long as their count in microseconds still fits 64 bits. The
    // limit is 9223372036854775; one more, times 1000, gives 9223372036854776000, which is 193
    // above the int64 maximum.
    const qint64 limit = std::numeric_limits<qint64>::max() / 1000;
    QCOMPARE(decodeValue<milliseconds>(Json(limit)), milliseconds(limit));
    QVERIFY_THROWS_EXCEPTION(DecodeError, decodeValue<milliseconds>(Json(limit + 1)));
    QVERIFY_THROWS_EXCEPTION(DecodeError, decodeValue<milliseconds>(Json(std::numeric_limits<qint64>::max())));
    QCOMPARE(decodeValue<std::chrono::microseconds>(Json(std::numeric_limits<qint64>::max())).count(),
             std::numeric_limits<qint64>::max());
}

void TestJsonLimits::deepValuesBuiltInCode()
{
    // A value built in code is not bounded by the parser: its text form walks
    // it without recursion (and nlohmann frees it without recursion).
    Json root = Json::array();
    Json *inner = &root;
    for (int i = 0; i < 100000; ++i) {
        // Each array gets a single child and is not added to again, so the pointer into it stays
        // valid while the next level is built.
        inner->push_back(Json::array());
        inner = &inner->back();
    }
    inner->push_back(Json { { "a", "b" } });
    const QString text = jsonText(root);
    // 100,001 arrays (the root and 100,000 inside it) give two brackets each, and {a: b} adds 6
    // characters.
    QCOMPARE(text.size(), qsizetype(2 * 100001 + 6));
    QVERIFY(text.endsWith(QStringLiteral("[{a: b}]") + QString(100000, u']')));
    QCOMPARE(jsonText(Json { { "k", Json::array({ 1, "x", nullptr }) }, { "j", 2.5 } }),
             QStringLiteral("{k: [1, x, null], j: 2.5}"));
}

QTEST_GUILESS_MAIN(TestJsonLimits)
#include "tst_json_limits.moc"
