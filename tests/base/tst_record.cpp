/*
 * Checks how a record's one table of fields drives its JSON form, decoding, equality, hash and
 * text. The fixture records pair members with names and decoding policies, and their member
 * initialisers are the defaults that decoding falls back on. Enum lookups come first, as enum
 * fields are stored through them; then a record is encoded and read back, decoded from good and
 * bad texts, compared and printed. The decoding rows share one body that picks its check by a
 * short tag. Each case builds its own records, so none depends on another having run.
 */
#include "base/Enums.h"
#include "base/Record.h"

#include <QTest>

#include <cmath>
#include <limits>

using namespace tv;

namespace fixture {

// With no stored texts given, the names themselves are what is stored; Speed below gives its own,
// so the lookups can tell name and stored text apart.
TV_ENUM(Colour, red, green, blue)
TV_ENUM_STORED(Speed, (slow, fast), "slow-ish", "fast-ish")

struct Inner : Record<Inner>
{
    bool on = true;
    // A non-empty default, so that an empty list read from JSON can be told from a list that fell
    // back to the default.
    QStringList names = {QStringLiteral("a")};

    static constexpr const char *typeName = "Inner";
    static constexpr auto fields() { return std::tuple{field(&Inner::on, "on"), field(&Inner::names, "names")}; }
};

// Same field names and values as Inner, hence the same JSON. Only the type differs, which
// equalityAndHash() uses to show that the type is part of the hash.
struct Other : Record<Other>
{
    bool on = true;
    QStringList names = {QStringLiteral("a")};

    static constexpr const char *typeName = "Other";
    static constexpr auto fields() { return std::tuple{field(&Other::on, "on"), field(&Other::names, "names")}; }
};

struct Outer : Record<Outer>
{
    int port = 7892;
    double scale = 1.0;
    std::optional<qint64> id;
    QString label = QStringLiteral("x");
    Colour colour = Colour::green;
    Speed speed = Speed::fast;
    Inner inner;
    Inner tolerant;
    QSet<QString> tags;
    OrderedMap<QString, QString> policy = {{QStringLiteral("k1"), QStringLiteral("v1")}, {QStringLiteral("k2"), QStringLiteral("v2")}};
    QHash<QString, Json> extra;
    QString password;
    QDateTime at;

    static constexpr const char *typeName = "Outer";
    static constexpr auto fields()
    {
        // The order here is the order of the JSON and of the text. port is written as "the-port"
        // in JSON but keeps its own name in the text. Required refuses a missing or null key;
        // DefaultOnAny takes the default for a wrong type or an unknown text; DefaultOnError does
        // so for a bad value inside an object but still refuses a non-object; Secret prints as
        // ****.
        return std::tuple{
            field(&Outer::port, "port", "the-port"),
            field(&Outer::scale, "scale"),
            field(&Outer::id, "id"),
            field(&Outer::label, "label", Required),
            field(&Outer::colour, "colour"),
            field(&Outer::speed, "speed", DefaultOnAny),
            field(&Outer::inner, "inner"),
            field(&Outer::tolerant, "tolerant", DefaultOnError),
            field(&Outer::tags, "tags"),
            field(&Outer::policy, "policy"),
            field(&Outer::extra, "extra"),
            field(&Outer::password, "password", Secret),
            field(&Outer::at, "at"),
        };
    }
};

} // namespace fixture

using namespace fixture;

class TestRecord : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void enumTables();
    void encodeKeepsDeclaredOrderAndNulls();
    void decodeCases_data();
    void decodeCases();
    void equalityAndHash();
    void textForm();
};

void TestRecord::enumTables()
{
    QCOMPARE(enumText(Colour::blue), QStringLiteral("Colour.blue"));
    QCOMPARE(enumText(Mode::global), QStringLiteral("Mode.global"));
    QCOMPARE(enumStored(DnsMode::fakeIp), std::string("fake-ip"));
    QVERIFY_THROWS_EXCEPTION(DecodeError, enumFromStored<DnsMode>("fakeIp"));
    QCOMPARE(enumStored(ExternalControllerStatus::close), std::string());
    QCOMPARE(enumFromStored<ExternalControllerStatus>(""), ExternalControllerStatus::close);
    // delete is a C++ keyword, so the enumerator carries an underscore that its name drops.
    QCOMPARE(enumName(ChipType::delete_), QStringLiteral("delete"));
    // Pins the number of methods: adding or removing one means changing this line too.
    QCOMPARE(enumCount<ActionMethod>(), 39);
    QCOMPARE(enumName(ActionMethod::getCurrentProfileName), QStringLiteral("getCurrentProfileName"));
    QCOMPARE(enumStored(Speed::fast), std::string("fast-ish"));
    QCOMPARE(enumFromStored<Speed>("slow-ish"), Speed::slow);
    QVERIFY_THROWS_EXCEPTION(DecodeError, enumFromStored<Speed>("slow"));
    try {
        enumFromStored<Colour>("Red");
        QFAIL("case-sensitive lookup accepted Red");
    } catch (const DecodeError &e) {
        QCOMPARE(QString::fromUtf8(e.what()), QStringLiteral("'Red' is not one of red, green, blue"));
    }
}

void TestRecord::encodeKeepsDeclaredOrderAndNulls()
{
    Outer o;
    o.label = QStringLiteral("L");
    // Compared byte by byte, so the order of the keys counts. An unset id and an invalid date are
    // still written, as null, and 1.0 keeps its fraction.
    QCOMPARE(dumpJson(o.toJson()),
             QByteArray(R"({"the-port":7892,"scale":1.0,"id":null,"label":"L","colour":"green","speed":"fast-ish",)"
                        R"("inner":{"on":true,"names":["a"]},"tolerant":{"on":true,"names":["a"]},"tags":[],)"
                        R"("policy":{"k1":"v1","k2":"v2"},"extra":{},"password":"","at":null})"));
    const Outer back = Outer::fromJson(o.toJson());
    QCOMPARE(back, o);
}

void TestRecord::decodeCases_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<QString>("error"); // empty: decodes
    // Tag that decodeCases() matches literally; a new tag needs its own branch there, or the row
    // checks only the round trip.
    QTest::addColumn<QString>("check");

    QTest::newRow("defaults for missing keys") << QByteArray(R"({"label":"x"})") << QString() << QStringLiteral("port=7892");
    QTest::newRow("null takes default") << QByteArray(R"({"label":"x","the-port":null})") << QString() << QStringLiteral("port=7892");
    QTest::newRow("number truncates") << QByteArray(R"({"label":"x","the-port":7890.9})") << QString() << QStringLiteral("port=7890");
    QTest::newRow("required missing") << QByteArray(R"({})") << QStringLiteral("label: required key is missing") << QString();
    QTest::newRow("required null") << QByteArray(R"({"label":null})") << QStringLiteral("label: required key is missing") << QString();
    QTest::newRow("wrong type fails") << QByteArray(R"({"label":"x","the-port":"1"})") << QStringLiteral("the-port: expected number, got string") << QString();
    QTest::newRow("unknown enum fails") << QByteArray(R"({"label":"x","colour":"Red"})") << QStringLiteral("colour: 'Red' is not one of red, green, blue") << QString();
    QTest::newRow("default on any: bad text") << QByteArray(R"({"label":"x","speed":"warp"})") << QString() << QStringLiteral("speed=fast");
    QTest::newRow("default on any: bad type") << QByteArray(R"({"label":"x","speed":3})") << QString() << QStringLiteral("speed=fast");
    // Only "on" is wrong, yet names, a valid empty list, is dropped as well: the whole object
    // returns to its default, whose list is ["a"].
    QTest::newRow("default on error: bad inside") << QByteArray(R"({"label":"x","tolerant":{"on":"yes","names":[]}})") << QString() << QStringLiteral("tolerant=default");
    QTest::newRow("default on error: not an object") << QByteArray(R"({"label":"x","tolerant":"no"})") << QStringLiteral("tolerant: unexpected string") << QString();
    // The path is built from JSON keys and list indexes counted from 0, so names[1] is the second
    // entry.
    QTest::newRow("nested path in error") << QByteArray(R"({"label":"x","inner":{"names":["a",2]}})") << QStringLiteral("inner.names[1]: expected string, got number") << QString();
    QTest::newRow("empty list stays empty") << QByteArray(R"({"label":"x","inner":{"names":[]}})") << QString() << QStringLiteral("names=empty");
    QTest::newRow("empty map stays empty") << QByteArray(R"({"label":"x","policy":{}})") << QString() << QStringLiteral("policy=empty");
    QTest::newRow("optional null") << QByteArray(R"({"label":"x","id":null})") << QString() << QStringLiteral("id=none");
    QTest::newRow("optional number") << QByteArray(R"({"label":"x","id":3.0})") << QString() << QStringLiteral("id=3");
    QTest::newRow("unknown keys ignored") << QByteArray(R"({"label":"x","zzz":1})") << QString() << QStringLiteral("port=7892");
}

void TestRecord::decodeCases()
{
    QFETCH(QByteArray, json);
    QFETCH(QString, error);
    QFETCH(QString, check);
    Outer o;
    try {
        o = Outer::fromJson(parseJson(json));
    } catch (const DecodeError &e) {
        QVERIFY2(!error.isEmpty(), e.what());
        QCOMPARE(QString::fromUtf8(e.what()), error);
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("decoded, expected: ") + error));
    if (check == u"port=7892")
        QCOMPARE(o.port, 7892);
    else if (check == u"port=7890")
        QCOMPARE(o.port, 7890);
    else if (check == u"speed=fast")
        QCOMPARE(o.speed, Speed::fast);
    else if (check == u"tolerant=default")
        QCOMPARE(o.tolerant, Inner());
    else if (check == u"names=empty")
        QVERIFY(o.inner.names.isEmpty());
    else if (check == u"policy=empty")
        QVERIFY(o.policy.isEmpty());
    else if (check == u"id=none")
        QVERIFY(!o.id.has_value());
    else if (check == u"id=3")
        QCOMPARE(o.id, std::optional<qint64>(3));
    // Every decoded record writes back to a document that reads as itself.
    QCOMPARE(Outer::fromJson(o.toJson()), o);
}

void TestRecord::equalityAndHash()
{
    const Outer a;
    Outer b = a;
    QCOMPARE(a, b);
    QCOMPARE(qHash(a), qHash(b));

    // Exact type: same field values, other record type.
    Inner i;
    Other oth;
    QVERIFY(toJson(i) == toJson(oth));
    QVERIFY(qHash(i) != qHash(oth));

    // Lists are ordered.
    Inner l1, l2;
    l1.names = {QStringLiteral("a"), QStringLiteral("b")};
    l2.names = {QStringLiteral("b"), QStringLiteral("a")};
    QVERIFY(!(l1 == l2));

    // Sets and maps are not.
    Outer s1, s2;
    s1.tags = {QStringLiteral("x"), QStringLiteral("y")};
    s2.tags = {QStringLiteral("y"), QStringLiteral("x")};
    s1.policy = {{QStringLiteral("p"), QStringLiteral("1")}, {QStringLiteral("q"), QStringLiteral("2")}};
    s2.policy = {{QStringLiteral("q"), QStringLiteral("2")}, {QStringLiteral("p"), QStringLiteral("1")}};
    // Key order and 1 against 1.0 make no difference inside a Json value, and the hash has to
    // agree, so it cannot be taken from the dumped text.
    s1.extra.insert(QStringLiteral("j"), parseJson(QByteArray(R"({"a":1,"b":[1,{"c":2}]})")));
    s2.extra.insert(QStringLiteral("j"), parseJson(QByteArray(R"({"b":[1.0,{"c":2}],"a":1})")));
    QCOMPARE(s1, s2);
    QCOMPARE(qHash(s1), qHash(s2));
    s2.extra.insert(QStringLiteral("j"), parseJson(QByteArray(R"({"b":[{"c":2},1],"a":1})")));
    QVERIFY(!(s1 == s2));

    // NaN with the same bits equals itself; 0.0 equals -0.0.
    Outer n1, n2;
    // NaN never equals itself under ==, so a field comparison by == alone would make a record
    // differ from its own copy.
    n1.scale = std::numeric_limits<double>::quiet_NaN();
    n2.scale = n1.scale;
    QCOMPARE(n1, n2);
    QCOMPARE(qHash(n1), qHash(n2));
    // The reverse case: the bits differ but the values are equal, so hashing raw bits would give
    // equal records different hashes.
    n1.scale = 0.0;
    n2.scale = -0.0;
    QCOMPARE(n1, n2);
    QCOMPARE(qHash(n1), qHash(n2));

    // Absent is not 0.
    Outer z1, z2;
    z2.id = 0;
    QVERIFY(!(z1 == z2));

    // UTC and local time of one instant differ.
    Outer t1, t2;
    // QDateTime's own == compares instants and would call these two equal, so records must look at
    // the time spec too. toLocalTime() changes the spec even where the local zone is UTC.
    t1.at = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
    t2.at = t1.at.toLocalTime();
    QVERIFY(!(t1 == t2));
    t2.at = t1.at;
    QCOMPARE(t1, t2);
}

void TestRecord::textForm()
{
    Outer o;
    o.password = QStringLiteral("hunter2");
    // One tag only, since a QSet has no fixed order and the text below is matched literally.
    o.tags = {QStringLiteral("t")};
    const QString text = o.toString();
    QVERIFY(text.startsWith(QStringLiteral("Outer(port: 7892, scale: 1.0, id: null, label: x, colour: Colour.green, speed: Speed.fast, ")));
    QVERIFY(text.contains(QStringLiteral("inner: Inner(on: true, names: [a]), ")));
    QVERIFY(text.contains(QStringLiteral("tags: {t}, policy: {k1: v1, k2: v2}, extra: {}, password: ****, ")));
    QVERIFY(!text.contains(QStringLiteral("hunter2")));
    QVERIFY(text.endsWith(u')'));
    // Large values switch to an exponent, and 0.1 prints as its shortest digits rather than as the
    // exact binary value.
    QCOMPARE(doubleText(1e21), QStringLiteral("1e+21"));
    QCOMPARE(doubleText(0.1), QStringLiteral("0.1"));
}

QTEST_GUILESS_MAIN(TestRecord)
#include "tst_record.moc"
