/*
 * Tests the one-time move of stored settings to version 1, running the real migration against a
 * temporary directory. A typical test writes a preferences document, builds the stores over it,
 * runs the migration to its end on a nested event loop, and then looks at the returned
 * configuration, the database rows and the files on disk. A sink wrapped around the real one
 * counts completion steps, which tells a conversion from a plain decode. Two tests call the
 * converter directly, without stores. Stores are built after the document is written and torn down
 * in reverse, because they hold references to one another.
 */
#include "config/Migration.h"
#include "config/Preferences.h"
#include "config/SecretStore.h"
#include "profiles/AppDatabase.h"
#include "profiles/MigrationWriter.h"
#include "profiles/ProfilesDao.h"
#include "profiles/RulesDao.h"
#include "profiles/ScriptsDao.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <exception>

using namespace tv;
using namespace tv::config;
using tv::profiles::AppDatabase;

namespace {

// The macro has to expand to a string literal, since it is joined to the path at compile time.
const QString fixtures = QStringLiteral(TV_TEST_DATA_DIR "/fixtures/migration");

// Runs a coroutine to its end on a nested event loop; its exception is raised here.
template<typename T> T run(QCoro::Task<T> task)
{
    // The exception is parked here and rethrown once the nested loop has returned, so it reaches
    // the calling test as an ordinary C++ exception that a catch block or QVERIFY_THROWS_EXCEPTION
    // can see.
    std::exception_ptr error;
    // optional cannot hold void, so bool stands in for it. Starting empty also means T needs no
    // default constructor.
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> result;
    // The lambda captures locals by reference and its coroutine may suspend. That works because
    // both outlive waitFor, which returns after the coroutine has finished.
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(task);
                result = true;
            } else {
                result = co_await std::move(task);
            }
        } catch (...) {
            error = std::current_exception();
        }
    };
    QCoro::waitFor(wrapper());
    if (error)
        std::rethrow_exception(error);
    if constexpr (!std::is_void_v<T>)
        return *result;
}

// Waits for a database job for up to 10000 ms while still processing events, so work the job posts
// to this thread can run. An exception stored in the future is raised here, by result() or, for
// void, by waitForFinished().
template<typename T> T await(QFuture<T> future)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 10000))
        throw std::runtime_error("database job did not finish");
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    // The marker keeps a missing file apart from an empty one: tests that expect an empty file
    // compare with QByteArray(), which "<missing>" does not equal.
    if (!f.open(QIODevice::ReadOnly))
        return QByteArrayLiteral("<missing>");
    return f.readAll();
}

Json readJsonFile(const QString &path)
{
    return parseJson(readFile(path));
}

// Counts completion steps and passes them on to the real one.
class CountingSink : public MigrationSink
{
public:
    // The wrapped sink is held by reference and has to outlive this object.
    explicit CountingSink(MigrationSink &inner)
        : m_inner(inner)
    {
    }
    QCoro::Task<Config> applyMigrationData(MigrationData data) override
    {
        // Counted before the inner sink runs, so a step that then fails is included too.
        ++calls;
        // Copied first, because the next statement moves data away. Tests use the copy to inspect
        // what the migration handed over, separately from what was stored.
        last = data;
        co_return co_await m_inner.applyMigrationData(std::move(data));
    }
    int calls = 0;
    MigrationData last;

private:
    MigrationSink &m_inner;
};

} // namespace

// Qt Test calls the private slots one by one, with init() before and cleanup() after each test and
// each data row, so no test sees the files or rows of another.
class TestMigration : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void convertsVersionZeroOnce();
    void cleanMachineStoresDefaults();
    void versionOneIsOnlyDecoded();
    void damagedVersionOne_data();
    void damagedVersionOne();
    void otherVersionsAreStoredAsVersionOne();
    void conversionErrorsChangeNothing();
    void failedDatabaseWriteKeepsTheOldDocument();
    void storedIdsNeverNameAPath();
    void conversionEdgeCases();

private:
    // The preferences file with these values; absent keys stay absent.
    void writePreferences(const std::optional<Json> &config, const std::optional<Json> &clashConfig, std::optional<int> version);
    // Reads the file from disk rather than through Preferences, so checks cover what was really
    // saved and not a value held in memory.
    Json preferencesFile() const { return readJsonFile(m_prefsPath); }
    // The data directory is a subdirectory, beside the preferences file. A listing of it therefore
    // shows what the migration put there and not the test's own files.
    QString home() const { return m_dir->filePath(QStringLiteral("home")); }
    void openStores();

    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_prefsPath;
    // Shared with Preferences; the test keeps its own handle to see which secrets were moved out
    // of the document.
    std::shared_ptr<MemorySecretStore> m_secrets;
    std::unique_ptr<Preferences> m_prefs;
    // From here down each object refers to earlier ones: the real sink to the database and
    // preferences, the counting sink to the real sink, the migration to the preferences.
    std::unique_ptr<AppDatabase> m_db;
    std::unique_ptr<profiles::DatabaseMigrationSink> m_realSink;
    std::unique_ptr<CountingSink> m_sink;
    std::unique_ptr<Migration> m_migration;
};

void TestMigration::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir().mkpath(home()));
    m_prefsPath = m_dir->filePath(QStringLiteral("preferences.json"));
    m_secrets = std::make_shared<MemorySecretStore>();
}

// Frees users before what they refer to: migration and sinks first, then the database and
// preferences. The directory goes last because its destructor deletes the files the stores work
// on.
void TestMigration::cleanup()
{
    m_migration.reset();
    m_sink.reset();
    m_realSink.reset();
    m_db.reset();
    m_prefs.reset();
    m_dir.reset();
}

void TestMigration::writePreferences(const std::optional<Json> &config, const std::optional<Json> &clashConfig,
                                     std::optional<int> version)
{
    Json file = Json::object();
    // The document is stored as a JSON string inside the JSON file, not as a nested object. That
    // is why later checks compare the entry with Json(dumpJsonStd(...)).
    if (config)
        file["config"] = dumpJsonStd(*config);
    if (clashConfig)
        file["clash_config"] = dumpJsonStd(*clashConfig);
    if (version)
        file["version"] = *version;
    // The file is closed, and its content flushed, when f goes out of scope, so stores opened
    // afterwards find it complete.
    QFile f(m_prefsPath);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(dumpJson(file));
}

// Builds the chain from the bottom up, as later objects take references to earlier ones. Tests
// that need a stored document write it before this call, so it is in place whenever the opener
// runs.
void TestMigration::openStores()
{
    const QString path = m_prefsPath;
    // The path is captured by value, so the opener does not depend on the fixture's member.
    m_prefs = std::make_unique<Preferences>([path] { return Preferences::openFile(path); }, m_secrets);
    m_db = std::make_unique<AppDatabase>(home());
    m_realSink = std::make_unique<profiles::DatabaseMigrationSink>(*m_db, *m_prefs);
    m_sink = std::make_unique<CountingSink>(*m_realSink);
    const QString h = home();
    m_migration = std::make_unique<Migration>(*m_prefs, [h] { return h; });
}

// Follows a full conversion from the old document to rows, files and preferences, then migrates
// again to show that the second run changes nothing.
void TestMigration::convertsVersionZeroOnce()
{
    QVERIFY(QDir().mkpath(home() + QStringLiteral("/profiles")));
    // QFile::copy does not create directories, hence the mkpath before it. The file carries the
    // old profile id as its name, which is how the migration finds it.
    QVERIFY(QFile::copy(fixtures + QStringLiteral("/profiles/1700000000001.yaml"),
                        home() + QStringLiteral("/profiles/1700000000001.yaml")));
    // No version is written, which makes this a version 0 installation.
    writePreferences(readJsonFile(fixtures + QStringLiteral("/legacy-v0.json")),
                     readJsonFile(fixtures + QStringLiteral("/legacy-clash-config.json")), std::nullopt);
    openStores();

    // The inner run() finishes loading the stored document before the migration starts with it.
    const Config config = run(m_migration->migrateIfNeeded(run(m_prefs->getConfigMap()), *m_sink));
    QCOMPARE(m_sink->calls, 1);

    // Rows: the two profiles with ids; the one without an id is skipped.
    const auto profilesRows = await(m_db->profilesDao().getAll());
    QCOMPARE(profilesRows.size(), 2);
    // Ids are handed out during the conversion and cannot be known here, so rows are looked up by
    // label. Without a match a default Profile comes back.
    const auto byLabel = [&](const QString &label) {
        for (const auto &p : profilesRows) {
            if (p.label == label)
                return p;
        }
        return Profile {};
    };
    const Profile home1 = byLabel(QStringLiteral("Home"));
    const Profile work = byLabel(QStringLiteral("Work"));
    QVERIFY(home1.id > 0 && work.id > 0 && home1.id != work.id);

    // The converted document: what an installation of version 1 would hold.
    Config expected = Config::fromStoredMap(readJsonFile(fixtures + QStringLiteral("/expected-v1.json")));
    // The fixture cannot contain a generated id, so the one given to Work, the current profile, is
    // filled in before the comparison.
    expected.currentProfileId = work.id;
    QCOMPARE(config, expected);

    const auto scripts = await(m_db->scriptsDao().getAll());
    QCOMPARE(scripts.size(), 1); // the one without content is skipped
    QCOMPARE(scripts.first().label, QStringLiteral("Rename nodes"));
    // A script's content leaves the document for a file named by the new id.
    QCOMPARE(readFile(home() + QStringLiteral("/scripts/%1.js").arg(scripts.first().id)),
             QByteArray("const main = (config) => config;\n"));
    // Exactly one file: the skipped script must not leave one behind.
    QCOMPARE(QDir(home() + QStringLiteral("/scripts")).entryList(QDir::Files).size(), 1);

    Profile expectedHome;
    expectedHome.id = home1.id;
    expectedHome.label = QStringLiteral("Home");
    expectedHome.url = QStringLiteral("https://sub.example.test/home");
    // This constructor makes a local time, so the comparison does not depend on the machine's time
    // zone as long as the stored date is read as local too.
    expectedHome.lastUpdateDate = QDateTime(QDate(2024, 2, 3), QTime(4, 5, 6));
    expectedHome.autoUpdateDuration = std::chrono::hours(24);
    expectedHome.autoUpdate = true;
    expectedHome.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("Tokyo 1"));
    expectedHome.unfoldSet = { QStringLiteral("Proxy") };
    expectedHome.overwriteType = OverwriteType::script;
    expectedHome.scriptId = scripts.first().id;
    // Compares whole rows, so a field not set above must still have its default.
    QCOMPARE(home1, expectedHome);
    QCOMPARE(work.overwriteType, OverwriteType::standard);
    QCOMPARE(work.scriptId, std::optional<qint64>()); // its script had no content, so no id
    // 3600000000 microseconds are 3600 seconds, one hour.
    QCOMPARE(work.autoUpdateDuration, std::chrono::microseconds(3600000000));

    // Rules and links: r1 and r2 global, r3 added to Home, r1 disabled there.
    const auto global = await(m_db->rulesDao().getGlobalRules());
    QStringList globalValues;
    for (const auto &r : global)
        globalValues << r.value;
    // Sorted because the order of global rules is not part of this check.
    globalValues.sort();
    QCOMPARE(globalValues, (QStringList { QStringLiteral("DOMAIN-SUFFIX,example.test,DIRECT"), QStringLiteral("MATCH,Proxy") }));
    const auto forHome = await(m_db->rulesDao().getProfileRules(home1.id));
    QStringList homeValues;
    for (const auto &r : forHome)
        homeValues << r.value;
    // Not sorted, so order counts here: the remaining global rule comes before the added one. Two
    // global rules, minus the disabled r1, plus the added r3, make two.
    QCOMPARE(homeValues, (QStringList { QStringLiteral("MATCH,Proxy"), QStringLiteral("DOMAIN,added.test,REJECT") }));
    // Work has no links of its own and so gets both global rules.
    QCOMPARE(await(m_db->rulesDao().getProfileRules(work.id)).size(), 2);
    // Two global links, one for the rule added to Home and one for the rule disabled there.
    QCOMPARE(m_sink->last.links.size(), 4);

    // Files: the old profile file copied under the new id (and left in place);
    // a profile without an old file gets an empty one.
    const QByteArray original = readFile(fixtures + QStringLiteral("/profiles/1700000000001.yaml"));
    QCOMPARE(readFile(home() + QStringLiteral("/profiles/%1.yaml").arg(home1.id)), original);
    QCOMPARE(readFile(home() + QStringLiteral("/profiles/1700000000001.yaml")), original);
    QCOMPARE(readFile(home() + QStringLiteral("/profiles/%1.yaml").arg(work.id)), QByteArray());

    // Preferences: version 1, the legacy patch gone, the document saved
    // (without the WebDAV password, which went to the secret store).
    const Json file = preferencesFile();
    QCOMPARE(file.value("version", 0), 1);
    QVERIFY(!file.contains("clash_config"));
    QVERIFY(!QString::fromStdString(file.value("config", std::string())).contains(QStringLiteral("dav-secret")));
    QCOMPARE(m_secrets->items().value(QStringLiteral("davProps.password")), QStringLiteral("dav-secret"));

    // A second start decodes what was saved and converts nothing.
    const QStringList filesBefore = QDir(home() + QStringLiteral("/profiles")).entryList(QDir::Files);
    // The same sink is used again, so its count staying at 1 proves that no second completion step
    // ran.
    const Config second = run(m_migration->migrateIfNeeded(run(m_prefs->getConfigMap()), *m_sink));
    QCOMPARE(m_sink->calls, 1);
    QCOMPARE(second, config);
    QCOMPARE(QDir(home() + QStringLiteral("/profiles")).entryList(QDir::Files), filesBefore);
    QCOMPARE(await(m_db->profilesDao().getAll()), profilesRows);
}

// With no document at all the completion step still runs once, because the defaults and the
// version have to be saved for the next start.
void TestMigration::cleanMachineStoresDefaults()
{
    openStores();
    const Config config = run(m_migration->migrateIfNeeded(std::nullopt, *m_sink));
    QCOMPARE(config, Config {});
    QCOMPARE(m_sink->calls, 1);
    QVERIFY(m_sink->last.profiles.isEmpty() && m_sink->last.rules.isEmpty());
    QCOMPARE(preferencesFile().value("version", 0), 1);
    QVERIFY(preferencesFile().contains("config"));
    // Nothing to write to the database: it is not even opened.
    QVERIFY(!m_db->isOpened());
}

void TestMigration::versionOneIsOnlyDecoded()
{
    Json stored = Json::object();
    stored["overrideDns"] = true;
    // The old patch is left beside version 1 on purpose: it must survive, as this version is
    // decoded without any cleaning up.
    writePreferences(stored, readJsonFile(fixtures + QStringLiteral("/legacy-clash-config.json")), 1);
    openStores();

    Config expected;
    expected.overrideDns = true;
    QCOMPARE(run(m_migration->migrateIfNeeded(stored, *m_sink)), expected);
    // Without a document the defaults, and nothing is written either way.
    QCOMPARE(run(m_migration->migrateIfNeeded(std::nullopt, *m_sink)), Config {});
    QCOMPARE(m_sink->calls, 0);
    QVERIFY(preferencesFile().contains("clash_config"));
    QVERIFY(!m_db->isOpened());
}

void TestMigration::damagedVersionOne_data()
{
    QTest::addColumn<QByteArray>("document");
    // False means the row must be rejected as damaged; true means it must be converted like a
    // version 0 document.
    QTest::addColumn<bool>("converted");

    QTest::newRow("wrong type, no proxiesStyle") << QByteArray(R"({"overrideDns": "yes"})") << false;
    QTest::newRow("unknown enum name") << QByteArray(R"({"proxiesStyleProps": {"type": "grid"}})") << false;
    // The old key is present but null, which does not count as the old form.
    QTest::newRow("null proxiesStyle") << QByteArray(R"({"overrideDns": 3, "proxiesStyle": null})") << false;
    // A non-null proxiesStyle marks the document as old despite its version number, so it is
    // converted instead of rejected.
    QTest::newRow("old document marked current")
        << QByteArray(R"({"appSettingProps": 1, "proxiesStyle": {"type": "list"}})") << true;
}

void TestMigration::damagedVersionOne()
{
    QFETCH(QByteArray, document);
    QFETCH(bool, converted);

    const Json stored = parseJson(document);
    writePreferences(stored, std::nullopt, 1);
    openStores();

    if (!converted) {
        try {
            run(m_migration->migrateIfNeeded(stored, *m_sink));
            QFAIL("a damaged document was accepted");
        } catch (const LocalDataDamagedError &e) {
            QCOMPARE(QString::fromUtf8(e.what()),
                     QStringLiteral("Local data is damaged. A reset is required to fix this issue."));
        }
        QCOMPARE(m_sink->calls, 0);
        // A rejected document stays in the file exactly as it was.
        QCOMPARE(dumpJson(preferencesFile()["config"]), dumpJson(Json(dumpJsonStd(stored))));
        return;
    }
    // Still in its old form: converted as version 0.
    const Config config = run(m_migration->migrateIfNeeded(stored, *m_sink));
    QCOMPARE(m_sink->calls, 1);
    QCOMPARE(config.proxiesStyleProps.type, ProxiesType::list);
}

void TestMigration::otherVersionsAreStoredAsVersionOne()
{
    // Version 7: decoded unchanged (an old-style key is not converted), saved,
    // and the version becomes 1.
    const Json stored = parseJson(QByteArray(R"({"overrideDns": true, "dav": {"uri": "u", "user": "x", "password": "p"}})"));
    writePreferences(stored, std::nullopt, 7);
    openStores();
    const Config config = run(m_migration->migrateIfNeeded(stored, *m_sink));
    QVERIFY(config.overrideDns);
    // The old "dav" key would have filled davProps in a conversion; here it is ignored.
    QVERIFY(!config.davProps.has_value());
    QCOMPARE(m_sink->calls, 1);
    // The sink receives the stored map itself, with the old key still in it, not a re-encoded
    // Config.
    QCOMPARE(dumpJson(m_sink->last.configMap.value()), dumpJson(stored));
    QCOMPARE(preferencesFile().value("version", 0), 1);
}

void TestMigration::conversionErrorsChangeNothing()
{
    // The id is a number where the old format has a string, which is enough to fail the
    // conversion.
    const Json stored = parseJson(QByteArray(R"({"rules": [{"id": 5, "value": "MATCH,DIRECT"}]})"));
    const Json legacy = readJsonFile(fixtures + QStringLiteral("/legacy-clash-config.json"));
    writePreferences(stored, legacy, std::nullopt);
    openStores();

    // The worker's error reaches the caller unchanged.
    QVERIFY_THROWS_EXCEPTION(DecodeError, run(m_migration->migrateIfNeeded(stored, *m_sink)));
    // The conversion fails before the completion step, so neither the database nor the preferences
    // are reached.
    QCOMPARE(m_sink->calls, 0);
    const Json file = preferencesFile();
    QVERIFY(!file.contains("version"));
    QCOMPARE(dumpJson(file["clash_config"]), dumpJson(Json(dumpJsonStd(legacy))));
    QCOMPARE(dumpJson(file["config"]), dumpJson(Json(dumpJsonStd(stored))));
}

void TestMigration::failedDatabaseWriteKeepsTheOldDocument()
{
    const Json stored = readJsonFile(fixtures + QStringLiteral("/legacy-v0.json"));
    writePreferences(stored, std::nullopt, std::nullopt);
    openStores();
    // The database cannot be opened: its directory is a file.
    const QString blocked = m_dir->filePath(QStringLiteral("blocked"));
    QFile f(blocked);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    // Replaces the database that openStores() made. Both sinks are rebuilt since they refer to it
    // directly or through each other; the migration can stay, as it takes the sink with each call.
    m_db = std::make_unique<AppDatabase>(blocked);
    m_realSink = std::make_unique<profiles::DatabaseMigrationSink>(*m_db, *m_prefs);
    m_sink = std::make_unique<CountingSink>(*m_realSink);

    QVERIFY_THROWS_EXCEPTION(profiles::DatabaseError, run(m_migration->migrateIfNeeded(stored, *m_sink)));
    const Json file = preferencesFile();
    // The database is written before the preferences. In the other order a failure here would
    // leave version 1 on disk, and the next start would skip the conversion with the rows missing.
    QVERIFY(!file.contains("version"));
    QCOMPARE(dumpJson(file["config"]), dumpJson(Json(dumpJsonStd(stored)))); // the next start migrates again
}

void TestMigration::storedIdsNeverNameAPath()
{
    // A file that a crafted id would reach from the profiles directory.
    QVERIFY(QDir().mkpath(home() + QStringLiteral("/profiles")));
    // From home/profiles, the id "../../outside" plus ".yaml" leads to this file, two levels up.
    QFile outside(m_dir->filePath(QStringLiteral("outside.yaml")));
    QVERIFY(outside.open(QIODevice::WriteOnly));
    outside.write("not for copying\n");
    outside.close();

    // The second id begins with digits and leads to outside.yaml in home; the third has digits
    // followed by a letter, so reading just the leading number would accept it as 7.
    const Json document = parseJson(QByteArray(R"({"profiles": [)"
                                               R"({"id": "../../outside", "label": "a", "autoUpdateDuration": 1},)"
                                               R"({"id": "12/../../outside", "label": "b", "autoUpdateDuration": 1},)"
                                               R"({"id": "7a", "label": "c", "autoUpdateDuration": 1}]})"));
    // Each such id is reported.
    for (int i = 0; i < 3; ++i)
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression(QStringLiteral("^Profile id .* is not a plain number")));
    // Each ignoreMessage above takes one matching warning and fails the test if none comes, so
    // this call has to report three ids.
    const MigrationData data = Migration::migrateLegacyData(document, home());
    // An unusable id does not drop its profile.
    QCOMPARE(data.profiles.size(), 3);

    // Every profile got a numeric id and an empty file named by it; nothing
    // was read from or written to any other place.
    QStringList expectedFiles;
    for (const auto &p : data.profiles) {
        expectedFiles << QStringLiteral("%1.yaml").arg(p.id);
        QCOMPARE(readFile(home() + QStringLiteral("/profiles/%1.yaml").arg(p.id)), QByteArray());
    }
    // entryList returns names in sorted order, so the expected names are sorted before the lists
    // are compared.
    expectedFiles.sort();
    QCOMPARE(QDir(home() + QStringLiteral("/profiles")).entryList(QDir::Files, QDir::Name), expectedFiles);
    // Nothing besides the profiles directory may appear, which would also expose a file written
    // through the second id.
    QCOMPARE(QDir(home()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList { QStringLiteral("profiles") });
    QCOMPARE(readFile(m_dir->filePath(QStringLiteral("outside.yaml"))), QByteArray("not for copying\n"));
}

void TestMigration::conversionEdgeCases()
{
    // Scripts come from "scriptProps" when "scripts" is empty; one id map
    // serves scripts, rules and profiles; unknown disabled ids and an unknown
    // current profile give nothing.
    const Json document = parseJson(QByteArray(R"({
        "scripts": [],
        "scriptProps": {"scripts": [{"id": "x", "label": "from props", "content": "1"}]},
        "rules": [{"id": "g", "value": "MATCH,DIRECT"}],
        "profiles": [
          {"id": "100", "autoUpdateDuration": 5, "overwrite": {"type": "standard",
            "standardOverwrite": {"addedRules": [{"id": "g", "value": "MATCH,DIRECT"}], "disabledRuleIds": ["nope", "g"]},
            "scriptOverwrite": {"scriptId": "x"}}},
          {"id": "100", "autoUpdateDuration": 6}
        ],
        "currentProfileId": "not-a-profile"
    })"));
    const MigrationData data = Migration::migrateLegacyData(document, home());

    QCOMPARE(data.scripts.size(), 1);
    QCOMPARE(data.scripts.first().label, QStringLiteral("from props"));
    // The global list and the profile's added rules each contribute an entry for "g".
    QCOMPARE(data.rules.size(), 2);
    QCOMPARE(data.rules.at(0).id, data.rules.at(1).id); // the same old id, the same new id
    QCOMPARE(data.profiles.size(), 2);
    QCOMPARE(data.profiles.at(0).id, data.profiles.at(1).id);
    // The script id is carried over although the profile's overwrite type is standard.
    QCOMPARE(data.profiles.at(0).scriptId, std::optional<qint64>(data.scripts.first().id));

    const qint64 profileId = data.profiles.first().id;
    const qint64 ruleId = data.rules.first().id;
    QStringList keys;
    for (const auto &l : data.links)
        keys << l.key();
    // A global link's key is the bare rule id; a profile link's key joins profile, rule and kind.
    // Profile 12 and rule 34 would give "34", "12_34_added" and "12_34_disabled". The id "nope"
    // matches no rule and adds no key.
    QCOMPARE(keys,
             (QStringList { QString::number(ruleId), QStringLiteral("%1_%2_added").arg(profileId).arg(ruleId),
                            QStringLiteral("%1_%2_disabled").arg(profileId).arg(ruleId) }));
    QVERIFY(data.configMap->at("currentProfileId").is_null());

    // Wrong types fail the conversion.
    QVERIFY_THROWS_EXCEPTION(
        DecodeError,
        Migration::migrateLegacyData(parseJson(QByteArray(R"({"profiles": [{"id": 3, "autoUpdateDuration": 1}]})")), home()));
    // The id is a proper string this time, so it is the absent autoUpdateDuration that fails. A
    // missing label is no error, as the profiles above show.
    QVERIFY_THROWS_EXCEPTION(DecodeError,
                             Migration::migrateLegacyData(parseJson(QByteArray(R"({"profiles": [{"id": "3"}]})")), home()));
    QVERIFY_THROWS_EXCEPTION(
        DecodeError,
        Migration::migrateLegacyData(parseJson(QByteArray(R"({"scripts": [{"id": 1, "label": "a", "content": "b"}]})")), home()));
}

// Uses a main function with a QCoreApplication and no GUI, which still provides the event loop
// that run() and await() need.
QTEST_GUILESS_MAIN(TestMigration)
#include "tst_migration.moc"
