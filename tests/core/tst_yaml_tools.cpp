// Profile YAML read by the developer tools: a self-referencing alias, alias
// expansion beyond the size limit ("billion laughs") and a map of 100k keys,
// in the shared reader and through core-sim (validateConfig refuses what
// getConfig cannot read) and config-gen.

#include "CoreSimFixture.h"
#include "common/YamlToJson.h"
#include "core/CoreController.h"

#include <QProcess>
#include <QTest>
#include <ctime>
#include <algorithm>
#include <limits>

using namespace tv;
using namespace tv::core;
using namespace coretest;

namespace {

nlohmann::ordered_json plainScalar(const std::string &, const std::string &value)
{
    return value;
}

QByteArray billionLaughs()
{
    QByteArray yaml = "proxies: []\na: &a [lol, lol, lol, lol, lol, lol, lol, lol, lol]\n";
    for (char level = 'b'; level <= 'i'; ++level) {
        const char previous = char(level - 1);
        yaml += QByteArray(1, level) + ": &" + QByteArray(1, level) + " [";
        for (int i = 0; i < 9; ++i)
            yaml += QByteArray(i ? ", *" : "*") + QByteArray(1, previous);
        yaml += "]\n";
    }
    return yaml;
}

QByteArray manyKeys(int count)
{
    QByteArray yaml = "proxies: []\nmany:\n";
    for (int i = 0; i < count; ++i)
        yaml += "  k" + QByteArray::number(i) + ": " + QByteArray::number(i) + "\n";
    return yaml;
}

} // namespace

class TestYamlTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void refused_data();
    void refused();
    void aliasesWithinTheLimit();
    void manyKeysInLinearTime();
    void coreSimRefusesAtValidation_data();
    void coreSimRefusesAtValidation();
    void configGenRefuses_data();
    void configGenRefuses();
};

void TestYamlTools::refused_data()
{
    QTest::addColumn<QByteArray>("yaml");
    QTest::addColumn<QString>("error");
    QTest::newRow("list that holds itself") << QByteArray("a: &a [*a]\n") << QStringLiteral("recursive alias");
    QTest::newRow("map that holds itself") << QByteArray("a: &a {b: *a}\n") << QStringLiteral("recursive alias");
    QTest::newRow("deeper inside itself") << QByteArray("a: &a\n  b:\n    - c: *a\n") << QStringLiteral("recursive alias");
    QTest::newRow("billion laughs") << billionLaughs() << QStringLiteral("expands to more than 32 MB");
    QTest::newRow("a list as a key") << QByteArray("? [a]\n: b\n") << QStringLiteral("map key must be a scalar");
    QTest::newRow("malformed") << QByteArray("a: [b\n") << QStringLiteral("yaml: ");
}

void TestYamlTools::refused()
{
    QFETCH(QByteArray, yaml);
    QFETCH(QString, error);
    // The error says which limit stopped the reader: the billion laughs end at
    // the size limit, not after building 9^9 copies.
    try {
        (void)tools::yamlToJson(yaml.toStdString(), plainScalar);
        QFAIL("accepted");
    } catch (const tools::YamlError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(error), e.what());
    }
}

void TestYamlTools::aliasesWithinTheLimit()
{
    // Aliases are copies; a repeated key keeps its first place and takes the last value.
    const auto json = tools::yamlToJson("base: &b {x: 1}\nuse: [*b, *b]\nname: &n k\n*n : v\nz: 1\nbase2: 2\nz: 3\n", plainScalar);
    QCOMPARE(QByteArray::fromStdString(json.dump()),
             QByteArray(R"({"base":{"x":"1"},"use":[{"x":"1"},{"x":"1"}],"name":"k","k":"v","z":"3","base2":"2"})"));
    // The limit counts what aliases expand to, not the text's own size.
    tools::YamlLimits small;
    small.maxExpandedBytes = 1000;
    QVERIFY_THROWS_EXCEPTION(tools::YamlError, tools::yamlToJson("a: &a [x, x, x, x]\nb: [*a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a, *a]\n", plainScalar, small));
    QVERIFY(tools::yamlToJson("", plainScalar).is_null());
}

// Linear time judged as growth, not as a bound a busy machine can miss: eight
// times the keys cost about eight times as much, where a search per key would
// cost 64 times. The two sizes take turns, so that a loaded machine slows
// both alike, and each counts at its best of three.
void TestYamlTools::manyKeysInLinearTime()
{
    constexpr int smallCount = 5000;
    constexpr int largeCount = 40000;
    const std::string small = manyKeys(smallCount).toStdString();
    const std::string large = manyKeys(largeCount).toStdString();
    qint64 smallNs = std::numeric_limits<qint64>::max();
    qint64 largeNs = std::numeric_limits<qint64>::max();
    // The thread's own CPU time, best of five: on a busy machine the wall
    // clock also counts the waits for a core, which says nothing of growth.
    const auto threadNs = [] {
        timespec t {};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
        return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
    };
    for (int round = 0; round < 5; ++round) {
        for (const std::string *yaml : { &small, &large }) {
            const qint64 start = threadNs();
            const auto json = tools::yamlToJson(*yaml, plainScalar);
            const qint64 ns = threadNs() - start;
            const int count = yaml == &small ? smallCount : largeCount;
            QCOMPARE(json.at("many").size(), size_t(count));
            QVERIFY(json.at("many").back() == nlohmann::ordered_json(std::to_string(count - 1)));
            qint64 &best = yaml == &small ? smallNs : largeNs;
            best = std::min(best, ns);
        }
    }
    const double growth = double(largeNs) / double(std::max<qint64>(smallNs, 1));
    qInfo("8 times the keys took %.1f times as long (%lld / %lld us)", growth, static_cast<long long>(largeNs / 1000),
          static_cast<long long>(smallNs / 1000));
    QVERIFY2(growth < 24, qPrintable(QStringLiteral("8 times the keys took %1 times as long").arg(growth, 0, 'f', 1)));
}

void TestYamlTools::coreSimRefusesAtValidation_data()
{
    QTest::addColumn<QByteArray>("yaml");
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::newRow("list that holds itself") << QByteArray("proxies: []\na: &a [*a]\n") << QStringLiteral("recursive alias");
    QTest::newRow("map that holds itself") << QByteArray("proxies: []\na: &a {b: *a}\n") << QStringLiteral("recursive alias");
    QTest::newRow("billion laughs") << billionLaughs() << QStringLiteral("expands to more than");
    // As many keys as the core link takes in one object.
    QTest::newRow("40k keys") << manyKeys(40000) << QString();
}

void TestYamlTools::coreSimRefusesAtValidation()
{
    QFETCH(QByteArray, yaml);
    QFETCH(QString, error);
    CoreSimFixture f;
    QCOMPARE(await(f.client->startCore()), QString());
    CoreController c(*f.client);
    QVERIFY(await(c.init(1)));
    const QString path = f.path(QStringLiteral("profile.yaml"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(yaml);
    }
    // Whether core-sim reads in linear time is the shared reader's test
    // above; here only the answers count.
    const Result<QString> valid = await(c.validateConfig(path));
    const Result<Json> config = await(c.getConfig(path));
    if (error.isEmpty()) {
        QVERIFY2(valid.isSuccess(), qPrintable(valid.message));
        QVERIFY2(config.isSuccess(), qPrintable(config.message));
        QCOMPARE(config.data->at("many").size(), size_t(40000));
    } else {
        QVERIFY(valid.isError());
        QVERIFY2(valid.message.contains(error), qPrintable(valid.message));
        QVERIFY(config.isError());
        QVERIFY2(config.message.contains(error), qPrintable(config.message));
    }
    // The core is still there.
    QCOMPARE(await(c.getIsInit()), true);
}

void TestYamlTools::configGenRefuses_data()
{
    QTest::addColumn<QByteArray>("yaml");
    QTest::addColumn<QString>("error"); // empty: accepted
    QTest::newRow("list that holds itself") << QByteArray("proxies: []\na: &a [*a]\n") << QStringLiteral("recursive alias");
    QTest::newRow("billion laughs") << billionLaughs() << QStringLiteral("expands to more than");
    QTest::newRow("100k keys") << manyKeys(100000) << QString();
}

void TestYamlTools::configGenRefuses()
{
    QFETCH(QByteArray, yaml);
    QFETCH(QString, error);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("profile.yaml"));
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(yaml);
    }
    QProcess tool;
    tool.start(QStringLiteral(TV_BIN_DIR "/config-gen"), { QStringLiteral("--json"), path });
    // No bound of its own: a hang ends at the test's time-out.
    QVERIFY(tool.waitForFinished(-1));
    QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
    const QString stderrText = QString::fromUtf8(tool.readAllStandardError());
    if (error.isEmpty()) {
        QVERIFY2(tool.exitCode() == 0, qPrintable(stderrText));
    } else {
        QCOMPARE(tool.exitCode(), 1);
        QVERIFY2(stderrText.contains(error), qPrintable(stderrText));
    }
}

QTEST_GUILESS_MAIN(TestYamlTools)
#include "tst_yaml_tools.moc"
