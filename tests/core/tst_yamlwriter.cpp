// The YAML text of the configuration file and its scrambling, read back the
// way the core stand-in reads it (yaml-cpp).

#include "core/ConfigScramble.h"
#include "core/CoreConfig.h"
#include "core/YamlWriter.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <yaml-cpp/yaml.h>

using namespace tv;
using namespace tv::core;
using namespace Qt::StringLiterals;

namespace {

// Whether yaml-cpp's own conversions take a plain scalar for a non-text.
bool readsAsNonText(const YAML::Node &node)
{
    // yaml-cpp tags a plain scalar without a tag of its own "?" and a quoted or literal one "!",
    // so the tag tells whether the writer protected the text.
    if (node.Tag() != "?")
        return false; // quoted or literal: a text
    if (node.IsNull())
        return true;
    bool b;
    long long i;
    double d;
    // The decoded values are not used, just whether decoding worked. A plain yes passes as a bool,
    // 017 as an integer and .inf as a double, so each of the three conversions catches texts the
    // other two let through.
    return YAML::convert<bool>::decode(node, b) || YAML::convert<long long>::decode(node, i)
        || YAML::convert<double>::decode(node, d);
}

} // namespace

// Qt Test runs the private slots in the order declared, and calls a slot ending in _data first to
// fill the rows for the test of the same name.
class TestYamlWriter : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void awkwardTextsStayTexts_data()
    {
        QTest::addColumn<QString>("text");
        const char *const texts[] = {
            "",
            "yes",
            "No",
            "on",
            "OFF",
            "y",
            "N",
            "true",
            "False",
            "null",
            "NULL",
            "~",
            "0x1F",
            "0o17",
            "017",
            "1_000",
            "1:30",
            "1.5",
            "-1e3",
            "+7",
            ".5",
            ".inf",
            "-.Inf",
            ".nan",
            "10.0.0.1",
            "*",
            "&anchor",
            "!tag",
            "- item",
            "? key",
            ": x",
            "#comment",
            "a: b",
            "a #b",
            " lead",
            "trail ",
            "tab\tin",
            "quo\"te",
            "'single'",
            "back\\slash",
            "@at",
            "`tick",
            "%pct",
            "{x}",
            "[x]",
            "<<",
            "=",
            "|",
            ">",
            "中文节点 🇭🇰 01",
            "multi\nline\n",
            "multi\nline, no end",
            "\n",
            "trailing space \nline",
            "DOMAIN-SUFFIX,example.com,Proxy",
            "https://example.com/a?b=c#d",
            "0",
            "-0",
            "0.0",
        };
        for (const char *t : texts) {
            // Line ends and tabs are spelt out so that a row's name stays on one line in the test
            // log.
            const QByteArray tag = QByteArray(t).replace('\n', "\\n").replace('\t', "\\t");
            QTest::newRow(tag.isEmpty() ? "(empty)" : tag.constData()) << QString::fromUtf8(t);
        }
    }
    void awkwardTextsStayTexts()
    {
        QFETCH(QString, text);
        const std::string s = toStd(text);
        Json doc = Json::object();
        doc["value"] = s;
        doc["list"] = Json::array({ s });
        // The text serves as a key as well, and the empty one is replaced by a fixed key. As no
        // row equals the first two keys, this is a third pair and overwrites neither.
        doc[s.empty() ? std::string("empty-key-unused") : s] = "as key";
        const std::string yaml = toYaml(doc);
        QVERIFY(yaml.back() == '\n');
        QVERIFY(yaml.find('\r') == std::string::npos);
        const YAML::Node root = YAML::Load(yaml);
        // The text alone proves little: a plain yes also has the scalar text "yes". The check of
        // the tag that follows is what shows it was not written as a bool.
        QCOMPARE(root["value"].Scalar(), s);
        QVERIFY2(!readsAsNonText(root["value"]), yaml.c_str());
        QCOMPARE(root["list"][0].Scalar(), s);
        QVERIFY2(!readsAsNonText(root["list"][0]), yaml.c_str());
        // The key comes back as the same text.
        auto it = root.begin();
        // Two steps lead to the third pair, the one keyed by the text. This relies on the document
        // keeping the order in which its keys were put in.
        ++it;
        ++it;
        QCOMPARE(it->first.Scalar(), s.empty() ? std::string("empty-key-unused") : s);
        QVERIFY(!readsAsNonText(it->first));
    }

    void scalarTypesAndOrderKept()
    {
        // The keys are deliberately out of alphabetical order, at the top and in "nested", so a
        // writer or a Json type that sorted them would fail the comparison below.
        const Json doc = Json::parse(R"({"z": 1, "a": -7, "m": 1.5, "big": 1e300, "t": true, "f": false, "n": null,
            "empty-list": [], "empty-map": {}, "nested": {"b": [1, {"y": "2", "x": [true]}], "a": "x"}})");
        const std::string yaml = toYaml(doc);
        const YAML::Node root = YAML::Load(yaml);
        std::vector<std::string> keys;
        for (const auto &kv : root)
            keys.push_back(kv.first.Scalar());
        QCOMPARE(keys, (std::vector<std::string> { "z", "a", "m", "big", "t", "f", "n", "empty-list", "empty-map", "nested" }));
        QCOMPARE(root["z"].as<int>(), 1);
        QCOMPARE(root["a"].as<int>(), -7);
        QCOMPARE(root["m"].as<double>(), 1.5);
        QCOMPARE(root["big"].as<double>(), 1e300);
        QCOMPARE(root["t"].as<bool>(), true);
        QCOMPARE(root["f"].as<bool>(), false);
        QVERIFY(root["n"].IsNull());
        QVERIFY(root["empty-list"].IsSequence() && root["empty-list"].size() == 0);
        QVERIFY(root["empty-map"].IsMap() && root["empty-map"].size() == 0);
        QCOMPARE(root["nested"]["b"][1]["y"].Scalar(), std::string("2"));
        // The "2" is a text in the JSON, so it must come back quoted, which yaml-cpp marks with
        // the tag "!". Plain, it would read as a number.
        QVERIFY(root["nested"]["b"][1]["y"].Tag() == "!");
        QCOMPARE(root["nested"]["b"][1]["x"][0].as<bool>(), true);
        QCOMPARE(root["nested"].begin()->first.Scalar(), std::string("b"));
    }

    void blockStyleTwoSpaces()
    {
        // The exact layout is compared: list items stand at the indent of their key, a text of
        // several lines becomes a literal block, and an empty map is written inline.
        const Json doc = Json::parse(R"({"dns": {"enable": true, "nameserver": ["a", "b"]}, "script": "line 1\nline 2\n",
            "empty": {}})");
        QCOMPARE(QString::fromStdString(toYaml(doc)),
                 u"dns:\n  enable: true\n  nameserver:\n  - a\n  - b\nscript: |\n  line 1\n  line 2\nempty: {}\n"_s);
        // A document without keys still gives a line of text; fileWrittenScrambled below counts on
        // this form.
        QCOMPARE(QString::fromStdString(toYaml(Json::object())), u"{}\n"_s);
    }

    void invalidUtf8Raises()
    {
        Json doc = Json::object();
        // The byte 0xFF occurs nowhere in valid UTF-8. The writer has to raise its own error type
        // instead of putting out a text that no YAML reader accepts.
        doc["bad"] = std::string("\xff\xfe");
        QVERIFY_THROWS_EXCEPTION(YamlWriteError, toYaml(doc));
    }

    void scrambleKnownForms()
    {
        const std::string_view standard = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
        // With the standard alphabet as table the form is plain Base64.
        QCOMPARE(scrambleConfigText("hello", standard), std::string("aGVsbG8="));
        // Two bytes fill three characters and one "=" completes the group of four; five bytes, as
        // in "hello", end the same way after one full group.
        QCOMPARE(scrambleConfigText("hi", standard), std::string("aGk="));
        QCOMPARE(scrambleConfigText("", standard), std::string());
        // The expected text holds for this one table, so it is compared just when the program is
        // built with it. The input has 23 bytes, seven groups of three and two bytes over, which
        // gives 32 characters with one "=".
        if (configScrambleAlphabet() == "pkceEK+8jbCiYudR9ISqnNoZ42g0fGl6hyPAUM1vLF5xWaDHmT/sOBV73wtXJzQr")
            QCOMPARE(scrambleConfigText("mode: rule\n节点: ✓\n"), std::string("0ozU2qLhfvNW29xLPLivhxUtjdCfUmL="));
    }

    void scrambleRoundTrip_data()
    {
        QTest::addColumn<QByteArray>("text");
        // One, two and three bytes cover the three ways a text can end: two padding characters,
        // one, and none.
        QTest::newRow("one byte") << QByteArray("a");
        QTest::newRow("two bytes") << QByteArray("ab");
        QTest::newRow("three bytes") << QByteArray("abc");
        QByteArray all;
        for (int i = 0; i < 256; ++i)
            all.append(char(i));
        // All 256 values include NUL and bytes that are not UTF-8, so the scrambling may not treat
        // its input as a C string or as text.
        QTest::newRow("every byte") << all;
        QTest::newRow("yaml") << QByteArray("proxies:\n- name: \"节点\"\n");
    }
    void scrambleRoundTrip()
    {
        QFETCH(QByteArray, text);
        const std::string plain = text.toStdString();
        const std::string scrambled = scrambleConfigText(plain);
        // An empty text has no row here: with nothing to encode it could not differ from its
        // result.
        QVERIFY(scrambled != plain);
        QCOMPARE(scrambled.size() % 4, size_t(0));
        QCOMPARE(unscrambleConfigText(scrambled), std::optional<std::string>(plain));
    }

    void unusableTableWritesPlainText()
    {
        // A table that cannot be used must not lose the configuration, so the text passes through
        // unchanged.
        QCOMPARE(scrambleConfigText("a: 1\n", "too short"), std::string("a: 1\n"));
        // The right length is not enough: 64 times the same character could not be decoded again.
        std::string withPadding(64, 'x');
        QCOMPARE(scrambleConfigText("a: 1\n", withPadding), std::string("a: 1\n"));
        // The table built into the program has to pass the check itself, or the text would be
        // written plain.
        QVERIFY(isValidScrambleAlphabet(configScrambleAlphabet()));
    }

    void plainTextIsNotScrambled()
    {
        // The result is nullopt, not an empty text, so a caller can tell a plain file from a
        // scrambled one. Eleven characters cannot be a scrambled text, whose length is a multiple
        // of four.
        QCOMPARE(unscrambleConfigText("mode: rule\n"), std::nullopt);
        QCOMPARE(unscrambleConfigText("{}\n"), std::nullopt);
        QCOMPARE(unscrambleConfigText("abc"), std::nullopt); // length
        QCOMPARE(unscrambleConfigText("ab=c"), std::nullopt); // padding inside
    }

    // Pieces of any size give the same text as the whole, and the streamed
    // file the same bytes as the text built in memory.
    void streamedEqualsWhole()
    {
        std::string text;
        for (int i = 0; i < 40000; ++i)
            text += char('a' + i % 26) + std::string(i % 7 == 0 ? "\n" : "");
        // Pieces of 1, 2 and 5 bytes do not line up with the groups of three, so the scrambler has
        // to carry bytes from one call to the next. 70000 is more than the 45715 bytes of the
        // text, which then arrives in one piece.
        for (const size_t piece : { size_t(1), size_t(2), size_t(5), size_t(70000) }) {
            std::string out;
            ConfigScrambler scrambler([&out](std::string_view s) { out.append(s); });
            for (size_t at = 0; at < text.size(); at += piece)
                scrambler.feed(std::string_view(text).substr(at, piece));
            // One byte is over after the last full group (45715 = 3 * 15238 + 1). It can be
            // written, with its padding, only once the end is known, so the output is complete
            // after this call and not before.
            scrambler.finish();
            QCOMPARE(out, scrambleConfigText(text));
        }
        Json doc = Json::object();
        doc["proxies"] = Json::array();
        for (int i = 0; i < 3000; ++i)
            doc["proxies"].push_back(Json { { "name", "节点 " + std::to_string(i) }, { "port", i } });
        QTemporaryDir dir;
        const QString path = dir.filePath(u"config.yaml"_s);
        writeCoreConfigFileNow(doc, path);
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QCOMPARE(f.readAll().toStdString(), coreConfigFileText(doc));
    }

    // The empty document still gives a file, scrambled like any other; the file
    // is replaced, and its folder created.
    void fileWrittenScrambled()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(u"home/deeper/config.yaml"_s);
        // The longer old content would leave a tail behind if the second write did not cut the
        // file to its new length.
        writeFileEnsuringExists(path, "old content that is longer than the new one\n");
        writeFileEnsuringExists(path, coreConfigFileText(Json::object()));
        QFile f(path);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const std::string text = f.readAll().toStdString();
        QCOMPARE(text, scrambleConfigText("{}\n"));
        QCOMPARE(unscrambleConfigText(text), std::optional<std::string>("{}\n"));
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so the moc output has to be included after
// it; without that the program does not link.
QTEST_GUILESS_MAIN(TestYamlWriter)
#include "tst_yamlwriter.moc"
