/*
 * Exercises the profile database on a real SQLite file in a temporary directory: schema, column
 * encodings, ordering rules, rollback, change reports and live queries. A test calls an accessor,
 * a batch or a transaction, gets a future, and await() turns that into a value or a raised error
 * while the event loop runs. Beside this, sql() and sqlText() open the same file on a connection
 * of their own, to damage rows or to see what is really stored. Each test starts with a new
 * directory and a database object that has not opened its file yet.
 */
#include "profiles/AppDatabase.h"
#include "profiles/DatabaseRows.h"
#include "profiles/MigrationWriter.h"
#include "profiles/ProfilesDao.h"
#include "profiles/RulesDao.h"
#include "profiles/ScriptsDao.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>

using namespace tv;
using namespace tv::profiles;
using config::Profile;
using config::ProfileRuleLink;
using config::Rule;
using config::Script;

namespace {

// Waits for a database job while the event loop runs (notifications are
// delivered through it) and gives its result; its error is raised.
template<typename T> T await(QFuture<T> future)
{
    // Waits up to 10,000 ms while events are handled. The error thrown on a timeout is not a
    // QException, so failureOf() lets it through and does not take it for the job's own error.
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, 10000))
        throw std::runtime_error("database job did not finish");
    // The job's change report was posted before it finished: deliver it now.
    QCoreApplication::processEvents();
    // A void future has no result to fetch, and waiting on the finished future is what raises its
    // stored error. The other branch gets that from result().
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

// The error message of a job that must fail; empty when it succeeded.
template<typename T> QString failureOf(QFuture<T> future)
{
    // Catches errors that derive from QException, the form in which a failed job raises them here.
    // Even a std::runtime_error thrown inside a transaction arrives this way with its text kept,
    // as transactionRollsBackOnException() shows.
    try {
        await(future);
    } catch (const QException &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// The address contains the id, so two profiles differ in it too. Without an order the column is
// stored as NULL, and the profile is listed after those that have one.
Profile makeProfile(qint64 id, const QString &label, std::optional<int> order = std::nullopt)
{
    Profile p;
    p.id = id;
    p.label = label;
    p.url = QStringLiteral("https://example.test/sub/%1").arg(id);
    p.autoUpdateDuration = std::chrono::hours(24);
    p.order = order;
    return p;
}

// The order stays unset, because a rule's order key is kept in its link and not in the rules
// table.
Rule makeRule(qint64 id, const QString &value)
{
    Rule r;
    r.id = id;
    r.value = value;
    return r;
}

// Without a profile id the link makes the rule global. The link's own text key is not set here;
// toCompanion() builds it from these three values.
ProfileRuleLink makeLink(std::optional<qint64> profileId, qint64 ruleId, std::optional<RuleScene> scene)
{
    ProfileRuleLink l;
    l.profileId = profileId;
    l.ruleId = ruleId;
    l.scene = scene;
    return l;
}

// Keeps the order of the result, so comparing the lists checks the sorting as well as the
// contents.
QList<qint64> idsOf(const QList<Profile> &profiles)
{
    QList<qint64> ids;
    for (const auto &p : profiles)
        ids << p.id;
    return ids;
}

QStringList valuesOf(const QList<Rule> &rules)
{
    QStringList values;
    for (const auto &r : rules)
        values << r.value;
    return values;
}

// Plain SQL on the file beside the object under test, for set-ups and checks
// that the accessors do not offer.
void sql(const QString &path, const QString &statement)
{
    // This write goes past the AppDatabase object, which therefore reports no change for it. A
    // live query learns of it at the next write through the object, and liveQueries() depends on
    // that.
    SqliteConnection db = SqliteConnection::open(path);
    db.execute(statement);
}

// Gives the first column of the first row as text. The two markers keep a missing row, a NULL and
// an empty text apart in a comparison.
QString sqlText(const QString &path, const QString &query)
{
    SqliteConnection db = SqliteConnection::open(path);
    SqliteStatement s = db.prepare(query);
    if (!s.step())
        return QStringLiteral("<no row>");
    return s.isNull(0) ? QStringLiteral("<null>") : s.columnText(0);
}

} // namespace

// The tests share two members, the temporary directory and the database object on it, and both are
// made anew for each test function and each data row. The object opens its file on first use, so a
// test can still prepare or damage the file before that.
class TestDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void opensLazilyAndCreatesTheSchema();
    void reopeningCreatesNothing();
    void unknownSchemaVersionFailsEveryStatement();
    void columnEncodings();
    void damagedRowsFailTheRead_data();
    void damagedRowsFailTheRead();
    void writeRecordsRequireTheirColumns();
    void recordForms();

    void profilesOrderAndReplaceAll();
    void globalRulesOrder();
    void profileRules();
    void putGlobalRuleAndOrder();
    void editedRuleKeepsItsPlace_data();
    void editedRuleKeepsItsPlace();
    void deleteRules();

    void batchRollsBackOnError();
    void transactionRollsBackOnException();
    void notifications();
    void liveQueries();
    void migrationWrite();

private:
    // Declared before the database, so it is destroyed after it if cleanup() has not already
    // released both.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<AppDatabase> m_db;
    // Must name the file that AppDatabase creates inside the directory it was given, since sql()
    // and sqlText() find it by this path.
    QString dbPath() const { return m_dir->filePath(QStringLiteral("support/database.sqlite")); }
    // Continues on the same file with a new object and so a new connection. The reset comes first
    // because a plain assignment would create the new object while the old one still existed.
    void reopen()
    {
        m_db.reset();
        m_db = std::make_unique<AppDatabase>(m_dir->filePath(QStringLiteral("support")));
    }
};

// The "support" directory is named but not created here. AppDatabase makes it when it opens, and a
// test that wants a file there earlier has to make it itself.
void TestDatabase::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    m_db = std::make_unique<AppDatabase>(m_dir->filePath(QStringLiteral("support")));
}

// The database goes first, so that its file is closed when the directory is removed.
void TestDatabase::cleanup()
{
    m_db.reset();
    m_dir.reset();
}

void TestDatabase::opensLazilyAndCreatesTheSchema()
{
    // Creating the object and reaching its accessors touches no file.
    m_db->profilesDao();
    m_db->rulesDao();
    QVERIFY(!m_db->isOpened());
    QVERIFY(!QFile::exists(dbPath()));

    // The first statement is what opens the file, and with it creates the schema. It may be any
    // statement; here it is a read of an empty table.
    QCOMPARE(await(m_db->scriptsDao().getAll()).size(), 0);
    QVERIFY(m_db->isOpened());
    QVERIFY(QFile::exists(dbPath()));

    QCOMPARE(sqlText(dbPath(), QStringLiteral("PRAGMA user_version;")), QStringLiteral("1"));

    // The stored schema, as SQLite keeps it (without "IF NOT EXISTS" and ";").
    SqliteConnection db = SqliteConnection::open(dbPath());
    // SQLite's automatic indexes, such as the one for the text primary key of the link table, have
    // no SQL text and are left out. Ordering by rowid gives the order in which the entries were
    // created.
    SqliteStatement q
        = db.prepare(QStringLiteral("SELECT type, name, sql FROM sqlite_master WHERE sql IS NOT NULL ORDER BY rowid;"));
    QStringList stored;
    while (q.step())
        stored << q.columnText(0) + u' ' + q.columnText(1) + QStringLiteral(": ") + q.columnText(2);
    // Compared character by character, so a changed quote, default or column position shows up
    // here as well as a changed type.
    const QStringList expected = {
        QStringLiteral(
            R"(table profiles: CREATE TABLE "profiles" ("id" INTEGER NOT NULL, "label" TEXT NOT NULL, )"
            R"("current_group_name" TEXT NULL, "url" TEXT NOT NULL, "last_update_date" INTEGER NULL, )"
            R"("overwrite_type" TEXT NOT NULL, "script_id" INTEGER NULL, "auto_update_duration_millis" INTEGER NOT NULL, )"
            R"("subscription_info" TEXT NULL, "auto_update" INTEGER NOT NULL CHECK ("auto_update" IN (0, 1)), )"
            R"("selected_map" TEXT NOT NULL, "unfold_set" TEXT NOT NULL, "order" INTEGER NULL, PRIMARY KEY ("id")))"),
        QStringLiteral(R"(table scripts: CREATE TABLE "scripts" ("id" INTEGER NOT NULL, "label" TEXT NOT NULL, )"
                       R"("last_update_time" INTEGER NOT NULL, PRIMARY KEY ("id")))"),
        QStringLiteral(R"(table rules: CREATE TABLE "rules" ("id" INTEGER NOT NULL, "value" TEXT NOT NULL, PRIMARY KEY ("id")))"),
        QStringLiteral(R"(table profile_rule_mapping: CREATE TABLE "profile_rule_mapping" ("id" TEXT NOT NULL, )"
                       R"("profile_id" INTEGER NULL REFERENCES profiles (id) ON DELETE CASCADE, )"
                       R"("rule_id" INTEGER NOT NULL REFERENCES rules (id) ON DELETE CASCADE, "scene" TEXT NULL, )"
                       R"("order" TEXT NULL, PRIMARY KEY ("id")))"),
        QStringLiteral(
            R"(index idx_profile_scene_order: CREATE INDEX idx_profile_scene_order ON profile_rule_mapping (profile_id, scene, "order"))"),
    };
    QCOMPARE(stored, expected);

    // The list has the order of creation: the link table comes after the tables it refers to, and
    // the index after the table it is built on.
    QStringList entityNames;
    for (const auto &e : allSchemaEntities())
        entityNames << e.name;
    QCOMPARE(entityNames,
             (QStringList { QStringLiteral("profiles"), QStringLiteral("scripts"), QStringLiteral("rules"),
                            QStringLiteral("profile_rule_mapping"), QStringLiteral("idx_profile_scene_order") }));
}

void TestDatabase::reopeningCreatesNothing()
{
    // Waiting for the write means that the row is stored before reopen() drops the object.
    await(m_db->profilesDao().upsert(makeProfile(1, QStringLiteral("kept"))));
    // A second run finds version 1: the index statement (which has no
    // "IF NOT EXISTS") is not run again, and the rows stay.
    reopen();
    const auto profiles = await(m_db->profilesDao().getAll());
    QCOMPARE(profiles.size(), 1);
    QCOMPARE(profiles.first().label, QStringLiteral("kept"));
}

void TestDatabase::unknownSchemaVersionFailsEveryStatement()
{
    // The database object has not opened anything yet, so the directory does not exist and SQLite
    // would not create it.
    QDir().mkpath(m_dir->filePath(QStringLiteral("support")));
    sql(dbPath(), QStringLiteral("CREATE TABLE other (x INTEGER); PRAGMA user_version = 2;"));

    const QString first = failureOf(m_db->profilesDao().getAll());
    // The version found in the file is named first, the one the program expects second.
    QVERIFY2(first.contains(QStringLiteral("schema version changed from 2 to 1")), qPrintable(first));
    // The error is kept: every later statement gets it, nothing is retried.
    QCOMPARE(failureOf(m_db->scriptsDao().upsert(Script {})), first);

    // The refused file is left as it was: still version 2, still with the one table "other" and
    // none of the program's own.
    QCOMPARE(sqlText(dbPath(), QStringLiteral("PRAGMA user_version;")), QStringLiteral("2"));
    QCOMPARE(sqlText(dbPath(), QStringLiteral("SELECT group_concat(name) FROM sqlite_master;")), QStringLiteral("other"));
}

void TestDatabase::columnEncodings()
{
    // A script saved at 12:00:00.750 reads back as 12:00:00 local time.
    Script script;
    script.id = 5;
    script.label = QStringLiteral("s");
    // The time is stored in whole seconds, so the 750 ms are lost.
    script.lastUpdateTime = QDateTime(QDate(2024, 3, 1), QTime(12, 0, 0, 750));
    await(m_db->scriptsDao().upsert(script));
    const auto scripts = await(m_db->scriptsDao().getAll());
    QCOMPARE(scripts.size(), 1);
    QCOMPARE(scripts.first().lastUpdateTime, QDateTime(QDate(2024, 3, 1), QTime(12, 0, 0)));

    // No figures: NULL; empty map and set: "{}" and "[]".
    Profile bare = makeProfile(1, QStringLiteral("bare"));
    await(m_db->profilesDao().upsert(bare));
    QCOMPARE(sqlText(dbPath(), QStringLiteral("SELECT subscription_info FROM profiles WHERE id = 1;")), QStringLiteral("<null>"));
    QCOMPARE(sqlText(dbPath(), QStringLiteral("SELECT selected_map || ' ' || unfold_set FROM profiles WHERE id = 1;")),
             QStringLiteral("{} []"));
    // 24 hours are 24 × 3,600 × 1,000 = 86,400,000 milliseconds.
    QCOMPARE(sqlText(dbPath(), QStringLiteral("SELECT auto_update_duration_millis FROM profiles WHERE id = 1;")),
             QStringLiteral("86400000"));

    // Every field survives the round trip.
    Profile full = makeProfile(2, QStringLiteral("full"), 3);
    full.currentGroupName = QStringLiteral("Proxy");
    full.lastUpdateDate = QDateTime(QDate(2024, 5, 6), QTime(7, 8, 9));
    // 3,600,000,999 microseconds are 3,600,000.999 milliseconds. The fraction is cut off, not
    // rounded up, which leaves exactly one hour.
    full.autoUpdateDuration = std::chrono::microseconds(3600000999); // truncated to whole milliseconds
    full.subscriptionInfo = config::SubscriptionInfo {};
    full.subscriptionInfo->upload = 1;
    full.subscriptionInfo->download = 2;
    // More than 32 bits can hold, so a narrower type anywhere on the way would show.
    full.subscriptionInfo->total = 5000000000;
    full.subscriptionInfo->expire = 1700000000;
    full.autoUpdate = false;
    full.selectedMap.insert(QStringLiteral("Proxy"), QStringLiteral("Tokyo 1"));
    full.selectedMap.insert(QStringLiteral("Auto"), QStringLiteral("HK"));
    full.unfoldSet = { QStringLiteral("Proxy"), QStringLiteral("Auto") };
    full.overwriteType = OverwriteType::script;
    full.scriptId = 5;
    await(m_db->profilesDao().upsert(full));
    // The figures are kept as one compact JSON text with a fixed order of keys, which is why a
    // plain text comparison works.
    QCOMPARE(sqlText(dbPath(), QStringLiteral("SELECT subscription_info FROM profiles WHERE id = 2;")),
             QStringLiteral(R"({"upload":1,"download":2,"total":5000000000,"expire":1700000000})"));
    QCOMPARE(sqlText(dbPath(), QStringLiteral("SELECT overwrite_type FROM profiles WHERE id = 2;")), QStringLiteral("script"));

    // The interval is the one field that changes on the way. The update date has no fraction of a
    // second and comes back as it was.
    Profile expected = full;
    expected.autoUpdateDuration = std::chrono::milliseconds(3600000);
    const auto profiles = await(m_db->profilesDao().getAll());
    QCOMPARE(profiles.size(), 2);
    // The full profile comes first although its id is larger: it has order 3, and the bare one has
    // none. For the same reason the checks below find profile 1 at index 1.
    QCOMPARE(profiles.at(0), expected);

    // Stored figures without "total" read back with total 0.
    sql(dbPath(), QStringLiteral(R"(UPDATE profiles SET subscription_info = '{"upload":7,"expire":null}' WHERE id = 1;)"));
    const auto again = await(m_db->profilesDao().getAll());
    QCOMPARE(again.at(1).subscriptionInfo->upload, 7);
    QCOMPARE(again.at(1).subscriptionInfo->total, 0);
    // A stored null reads as 0, just like a missing figure.
    QCOMPARE(again.at(1).subscriptionInfo->expire, 0);

    // The schema refuses what the records can never hold.
    try {
        sql(dbPath(), QStringLiteral("UPDATE profiles SET auto_update = 2 WHERE id = 1;"));
        QFAIL("auto_update = 2 was accepted");
    } catch (const DatabaseError &e) {
        // Compares a part of the message, because SQLite adds the failed condition after it.
        QVERIFY2(e.message().contains(QStringLiteral("CHECK constraint failed")), qPrintable(e.message()));
    }
}

// Each row is the SET part of an UPDATE and the column that the error must name. The values are
// ones that SQLite stores without complaint, so the reading code has to notice them.
void TestDatabase::damagedRowsFailTheRead_data()
{
    QTest::addColumn<QString>("update");
    QTest::addColumn<QString>("column");

    // The names are case-sensitive: the stored form is "script", and "Script" is unknown.
    QTest::newRow("unknown enum name") << QStringLiteral("overwrite_type = 'Script'") << QStringLiteral("overwrite_type");
    QTest::newRow("selection value not a text")
        << QStringLiteral(R"(selected_map = '{"a":1}')") << QStringLiteral("selected_map");
    QTest::newRow("selection not an object") << QStringLiteral("selected_map = '[]'") << QStringLiteral("selected_map");
    QTest::newRow("unfolded groups not a list") << QStringLiteral("unfold_set = '{}'") << QStringLiteral("unfold_set");
    QTest::newRow("figures not JSON") << QStringLiteral("subscription_info = 'up=1'") << QStringLiteral("subscription_info");
    QTest::newRow("figure not a number") << QStringLiteral(R"(subscription_info = '{"total":"9"}')")
                                         << QStringLiteral("subscription_info");
    // Numbers beyond what their field holds are refused, never wrapped.
    QTest::newRow("update interval beyond a duration")
        << QStringLiteral("auto_update_duration_millis = 9223372036854775807") << QStringLiteral("auto_update_duration_millis");
    QTest::newRow("update date beyond year 9999")
        << QStringLiteral("last_update_date = 9223372036854775807") << QStringLiteral("last_update_date");
    // This is 2^63, one more than a signed 64-bit number can hold.
    QTest::newRow("figure beyond 64 bits") << QStringLiteral(R"(subscription_info = '{"total":9223372036854775808}')")
                                           << QStringLiteral("subscription_info");
    // This is 2^32 + 1. Cut to 32 bits it would become 1, a believable position, and the damage
    // would go unseen.
    QTest::newRow("order beyond an int") << QStringLiteral(R"("order" = 4294967297)") << QStringLiteral("order");
    // Brackets this deep can exhaust the stack of a parser that calls itself for each level. The
    // row must end in an error that names the column, like the others.
    QTest::newRow("selection nested 50,000 deep")
        << QStringLiteral("selected_map = '") + QString(50000, u'[') + QString(50000, u']') + u'\''
        << QStringLiteral("selected_map");
}

void TestDatabase::damagedRowsFailTheRead()
{
    QFETCH(QString, update);
    QFETCH(QString, column);

    // Both profiles are written through the accessor first, which also creates the table that the
    // UPDATE below needs. Profile 1 stays intact, so the read has a good row it could have
    // returned.
    await(m_db->profilesDao().upsert(makeProfile(1, QStringLiteral("a"))));
    await(m_db->profilesDao().upsert(makeProfile(2, QStringLiteral("b"))));
    sql(dbPath(), QStringLiteral("UPDATE profiles SET ") + update + QStringLiteral(" WHERE id = 2;"));

    // One bad row fails the whole result, and the error names the column.
    const QString error = failureOf(m_db->profilesDao().getAll());
    // The quotes belong to the check: "order" must appear as a column name and not just as a word
    // of the message.
    QVERIFY2(error.contains(u'"' + column + u'"'), qPrintable(error));
}

void TestDatabase::writeRecordsRequireTheirColumns()
{
    // A record for writing may leave fields unset. An insert refuses one whose required column is
    // missing, before SQLite's own NOT NULL check would word the error differently.
    RulesCompanion noValue;
    noValue.id = 3;
    const QString message = failureOf(
        m_db->run([noValue](DatabaseSession &s) { return s.insert(RulesTable::info(), noValue.toColumns(), OnConflict::fail); }));
    QCOMPARE(message, QStringLiteral("value: This value was required, but isn't present"));

    // The key is not worked out from the rule id at this level; that happens in toCompanion(). The
    // profile id is unset too but may be NULL, so the error names the key alone.
    ProfileRuleLinksCompanion noKey;
    noKey.ruleId = 3;
    QCOMPARE(failureOf(m_db->run([noKey](DatabaseSession &s) {
                 return s.insert(ProfileRuleLinksTable::info(), noKey.toColumns(), OnConflict::fail);
             })),
             QStringLiteral("id: This value was required, but isn't present"));
}

void TestDatabase::recordForms()
{
    // The link's key joins the parts that are present with "_": profile 999999, rule 42 and
    // "added" give "999999_42_added". Without a profile it is "9_disabled", without a scene "7_9".
    // Since this is the primary key, the same three values can't be stored twice.
    const ProfileRuleLinksCompanion link = toCompanion(makeLink(999999, 42, RuleScene::added));
    // "Value(null)" writes a NULL, while "Value.absent()" leaves the column out of the statement.
    // The text form keeps the two apart.
    QCOMPARE(link.toString(),
             QStringLiteral("ProfileRuleLinksCompanion(id: Value(999999_42_added), profileId: Value(999999), "
                            "ruleId: Value(42), scene: Value(RuleScene.added), order: Value(null), "
                            "rowid: Value.absent())"));
    QCOMPARE(toCompanion(makeLink(std::nullopt, 9, RuleScene::disabled)).id.value(), QStringLiteral("9_disabled"));
    QCOMPARE(toCompanion(makeLink(7, 9, std::nullopt)).id.value(), QStringLiteral("7_9"));

    // A rule's record for writing has no order, so saving a rule can't carry an order key into the
    // rules table.
    const RulesCompanion rule = toCompanion(Rule { makeRule(1, QStringLiteral("MATCH,DIRECT")) });
    QCOMPARE(rule.toString(), QStringLiteral("RulesCompanion(id: Value(1), value: Value(MATCH,DIRECT))"));

    RawScript raw;
    raw.id = 4;
    raw.label = QStringLiteral("x");
    // The JSON form has milliseconds since the epoch, so 1,000 comes out unchanged.
    raw.lastUpdateTime = QDateTime::fromMSecsSinceEpoch(1000);
    QCOMPARE(dumpJson(raw.toJson()), QByteArray(R"({"id":4,"label":"x","lastUpdateTime":1000})"));

    RawProfile rawProfile;
    // An empty record spells out its absent values as null and keeps the empty map and set, so
    // each key is present.
    QCOMPARE(QString::fromUtf8(dumpJson(rawProfile.toJson())),
             QStringLiteral(R"({"id":0,"label":"","currentGroupName":null,"url":"","lastUpdateDate":null,)"
                            R"("overwriteType":"standard","scriptId":null,"autoUpdateDurationMillis":0,)"
                            R"("subscriptionInfo":null,"autoUpdate":false,"selectedMap":{},"unfoldSet":[],"order":null})"));
}

void TestDatabase::profilesOrderAndReplaceAll()
{
    auto &dao = m_db->profilesDao();
    // Written out of order on purpose, so that neither the order of insertion nor that of the ids
    // matches the expected list.
    await(dao.upsert(makeProfile(30, QStringLiteral("no order, larger id"))));
    await(dao.upsert(makeProfile(10, QStringLiteral("no order, smaller id"))));
    await(dao.upsert(makeProfile(20, QStringLiteral("second"), 1)));
    await(dao.upsert(makeProfile(40, QStringLiteral("first"), 0)));
    // Orders 0 and 1 come first, giving 40 and 20. The two profiles without an order follow,
    // sorted by id: 10, then 30.
    QCOMPARE(idsOf(await(dao.getAll())), (QList<qint64> { 40, 20, 10, 30 }));

    // Upsert of an existing id replaces every column.
    Profile renamed = makeProfile(20, QStringLiteral("renamed"), 1);
    // The emptied address must arrive as empty. An update that skipped empty values would keep the
    // old one.
    renamed.url.clear();
    await(dao.upsert(renamed));
    const auto afterUpsert = await(dao.getAll());
    QCOMPARE(afterUpsert.size(), 4);
    QCOMPARE(afterUpsert.at(1), renamed);

    // Replace with B, A: exactly these, with their positions as order.
    const Profile b = makeProfile(2, QStringLiteral("B"), 7);
    const Profile a = makeProfile(1, QStringLiteral("A"));
    await(dao.replaceAll({ b, a }));
    const auto replaced = await(dao.getAll());
    QCOMPARE(idsOf(replaced), (QList<qint64> { 2, 1 }));
    QCOMPARE(replaced.at(0).order, std::optional<int>(0));
    QCOMPARE(replaced.at(1).order, std::optional<int>(1));

    // The result is the number of rows removed, so deleting the same id again gives 0 and is no
    // error.
    QCOMPARE(await(dao.deleteById(2)), 1);
    QCOMPARE(await(dao.deleteById(2)), 0);

    // An empty list is a valid replacement and clears the table.
    await(dao.replaceAll({}));
    QVERIFY(await(dao.getAll()).isEmpty());
}

void TestDatabase::globalRulesOrder()
{
    QVERIFY(await(m_db->rulesDao().getGlobalRules()).isEmpty());
    await(m_db->batch([](DatabaseBatch &batch) {
        // The batch writes rules and links together. The link to rule 99 is stored without an
        // error, so the REFERENCES clause is not enforced for it, and the listing has to leave
        // such links out by itself.
        RulesDao::replaceAll(batch,
                             { makeRule(1, QStringLiteral("k a0")), makeRule(2, QStringLiteral("k a1")),
                               makeRule(3, QStringLiteral("no key, link 3")), makeRule(12, QStringLiteral("no key, link 12")) },
                             { makeLink(std::nullopt, 1, std::nullopt), makeLink(std::nullopt, 2, std::nullopt),
                               makeLink(std::nullopt, 3, std::nullopt), makeLink(std::nullopt, 12, std::nullopt),
                               makeLink(std::nullopt, 99, std::nullopt) }); // its rule does not exist
    }));
    // The links went in without order keys, so the keys are set afterwards, found by the id of the
    // rule.
    await(m_db->rulesDao().updateGlobalRuleOrder(1, QStringLiteral("a0")));
    await(m_db->rulesDao().updateGlobalRuleOrder(2, QStringLiteral("a1")));

    const auto rules = await(m_db->rulesDao().getGlobalRules());
    // Keys descending, keyless last; among those the larger link key as text ("3" > "12").
    QCOMPARE(valuesOf(rules),
             (QStringList { QStringLiteral("k a1"), QStringLiteral("k a0"), QStringLiteral("no key, link 3"),
                            QStringLiteral("no key, link 12") }));
    // The key shown on the rule is read from its link, and a link without one leaves it absent.
    QCOMPARE(rules.first().order, std::optional<QString>(QStringLiteral("a1")));
    QCOMPARE(rules.last().order, std::optional<QString>());
}

void TestDatabase::profileRules()
{
    const qint64 p = 999999;
    const qint64 other = 5;
    // Rules 1 and 2 are global. Profile P turns rule 2 off and adds rules 3 and 1, and its link to
    // rule 4 has a third scene. The other profile adds rule 4.
    await(m_db->batch([&](DatabaseBatch &batch) {
        RulesDao::replaceAll(batch,
                             { makeRule(1, QStringLiteral("global")), makeRule(2, QStringLiteral("global, off for P")),
                               makeRule(3, QStringLiteral("added to P")), makeRule(4, QStringLiteral("added to other")) },
                             { makeLink(std::nullopt, 1, std::nullopt), makeLink(std::nullopt, 2, std::nullopt),
                               makeLink(p, 2, RuleScene::disabled), makeLink(p, 3, RuleScene::added),
                               makeLink(p, 1, RuleScene::added), makeLink(other, 4, RuleScene::added),
                               makeLink(p, 4, RuleScene::custom) });
    }));

    // Global rules first; rule 1 is global and added, so it comes twice.
    const auto forP = await(m_db->rulesDao().getProfileRules(p));
    // Rule 1 as a global one, then rules 3 and 1 as added ones, make three. Rule 2 is off for P,
    // and rule 4 with the scene "custom" is not listed.
    QCOMPARE(forP.size(), 3);
    QCOMPARE(valuesOf(forP.mid(0, 1)), QStringList { QStringLiteral("global") });
    const QStringList added = valuesOf(forP.mid(1));
    // Compared as a set, because neither of the two added rules has an order key that would fix
    // which comes first.
    QCOMPARE(QSet<QString>(added.cbegin(), added.cend()),
             (QSet<QString> { QStringLiteral("added to P"), QStringLiteral("global") }));

    const auto forOther = await(m_db->rulesDao().getProfileRules(other));
    // P's link that turns rule 2 off has no effect on another profile, so both global rules and
    // the added one are here.
    QCOMPARE(valuesOf(forOther).size(), 3);
    QVERIFY(valuesOf(forOther).contains(QStringLiteral("global, off for P")));
    QCOMPARE(valuesOf(forOther).last(), QStringLiteral("added to other"));
}

void TestDatabase::putGlobalRuleAndOrder()
{
    auto &rules = m_db->rulesDao();
    QVERIFY(await(rules.putGlobalRule(makeRule(7, QStringLiteral("DOMAIN,a.test,DIRECT")))) != 0);
    // The result is the number of links changed: 1 when the rule has a global link, 0 when it has
    // none.
    QCOMPARE(await(rules.updateGlobalRuleOrder(7, QStringLiteral("a5"))), 1);
    QCOMPARE(await(rules.getGlobalRules()).first().order, std::optional<QString>(QStringLiteral("a5")));

    // Writing the rule again (an edit that carries no key) keeps its link's key.
    QVERIFY(await(rules.putGlobalRule(makeRule(7, QStringLiteral("DOMAIN,b.test,DIRECT")))) != 0);
    const auto after = await(rules.getGlobalRules());
    // The link's key is built from the rule id, so writing the same rule again meets the existing
    // link and adds no second one.
    QCOMPARE(after.size(), 1);
    QCOMPARE(after.first().value, QStringLiteral("DOMAIN,b.test,DIRECT"));
    QCOMPARE(after.first().order, std::optional<QString>(QStringLiteral("a5")));

    // A rule without a global link: nothing changes.
    QCOMPARE(await(rules.updateGlobalRuleOrder(8, QStringLiteral("a0"))), 0);

    // On a fresh connection an update of an existing rule inserts nothing: its
    // result is 0 and the link keeps its key.
    QCOMPARE(await(rules.updateGlobalRuleOrder(7, QStringLiteral("a9"))), 1);
    // A new connection has inserted nothing, so SQLite's last row id on it is 0. On the connection
    // before, earlier inserts had left it set.
    reopen();
    QCOMPARE(await(m_db->rulesDao().putGlobalRule(makeRule(7, QStringLiteral("DOMAIN,c.test,DIRECT")))), 0);
    const auto kept = await(m_db->rulesDao().getGlobalRules());
    QCOMPARE(kept.first().value, QStringLiteral("DOMAIN,c.test,DIRECT"));
    QCOMPARE(kept.first().order, std::optional<QString>(QStringLiteral("a9")));
}

// An edited rule stays where the rules page shows it, in the database and so
// in the rules the core gets, also when an earlier insert on the connection
// left SQLite's last row id set (the edit then rewrites the link).
void TestDatabase::editedRuleKeepsItsPlace_data()
{
    // Three positions, each with and without the key, give six rows. The position counts from the
    // top of the list before the new rule is put above it.
    QTest::addColumn<int>("edited");
    QTest::addColumn<bool>("carriesKey"); // the edit hands the rule back with its key, as the page does
    for (const int i : { 0, 1, 2 }) {
        for (const bool key : { true, false })
            QTest::addRow("rule %d, %s", i, key ? "with its key" : "without a key") << i << key;
    }
}

void TestDatabase::editedRuleKeepsItsPlace()
{
    QFETCH(int, edited);
    QFETCH(bool, carriesKey);
    auto &rules = m_db->rulesDao();
    // Rules are listed by descending key, so these keys put rule 0 on top and rule 2 at the
    // bottom, the same order as the loop counter.
    const QStringList keys { QStringLiteral("a2"), QStringLiteral("a1"), QStringLiteral("a0") };
    for (int i = 0; i < 3; ++i) {
        await(rules.putGlobalRule(makeRule(i + 1, QStringLiteral("rule %1").arg(i))));
        await(rules.updateGlobalRuleOrder(i + 1, keys[i]));
    }
    // An insert elsewhere on the connection (a new rule, given the top key).
    await(rules.putGlobalRule(makeRule(40, QStringLiteral("new"))));
    // "b" sorts after "a2" as text, so the new rule moves to the top and the other three shift
    // down by one.
    await(rules.updateGlobalRuleOrder(40, QStringLiteral("b")));

    const QStringList before = valuesOf(await(rules.getGlobalRules()));
    Rule rule = await(rules.getGlobalRules()).at(edited + 1); // the new rule is first
    rule.value += QStringLiteral(" (edited)");
    // An edit without its key must not clear the stored one, or the rule would drop to the end of
    // the list with the keyless ones.
    if (!carriesKey)
        rule.order.reset();
    await(rules.putGlobalRule(rule));

    // Reading through a new object shows what was really stored, not something the old one might
    // still hold.
    reopen();
    QStringList expected = before;
    expected[edited + 1] += QStringLiteral(" (edited)");
    QCOMPARE(valuesOf(await(m_db->rulesDao().getGlobalRules())), expected);
}

void TestDatabase::deleteRules()
{
    auto &rules = m_db->rulesDao();
    await(rules.putGlobalRule(makeRule(1, QStringLiteral("one"))));
    await(rules.putGlobalRule(makeRule(2, QStringLiteral("two"))));
    // An empty list removes nothing, and the result is 0.
    QCOMPARE(await(rules.deleteRules({})), 0);
    // Rule 3 does not exist, so two ids give a count of 1 and no error.
    QCOMPARE(await(rules.deleteRules({ 1, 3 })), 1);
    // The link of rule 1 may stay; it is never listed without its rule.
    QCOMPARE(valuesOf(await(rules.getGlobalRules())), QStringList { QStringLiteral("two") });
}

void TestDatabase::batchRollsBackOnError()
{
    await(m_db->profilesDao().upsert(makeProfile(1, QStringLiteral("before"))));
    // Created after the first write was awaited. The report of that write has been delivered by
    // then, so any report the spy sees would come from the batch.
    QSignalSpy changed(m_db.get(), &AppDatabase::tablesChanged);

    // The second step breaks the primary key: nothing of the batch remains.
    const QString error = failureOf(m_db->batch([](DatabaseBatch &batch) {
        // Valid steps that would succeed by themselves: profile 1 gets a new label and profile 2
        // is new. Both must be undone when a later step fails.
        ProfilesDao::upsertAll(batch, { makeProfile(1, QStringLiteral("changed")), makeProfile(2, QStringLiteral("new")) });
        batch.insert(RulesTable::info(), toCompanion(makeRule(5, QStringLiteral("x"))).toColumns());
        // Rule 5 a second time. With no conflict rule given, the insert fails instead of replacing
        // the row.
        batch.insert(RulesTable::info(), toCompanion(makeRule(5, QStringLiteral("y"))).toColumns());
    }));
    QVERIFY2(error.contains(QStringLiteral("UNIQUE constraint failed")), qPrintable(error));

    const auto profiles = await(m_db->profilesDao().getAll());
    QCOMPARE(profiles.size(), 1);
    QCOMPARE(profiles.first().label, QStringLiteral("before"));
    QVERIFY(await(m_db->rulesDao().getGlobalRules()).isEmpty());
    QCOMPARE(sqlText(dbPath(), QStringLiteral("SELECT count(*) FROM rules;")), QStringLiteral("0"));
    // That nothing is reported can be seen just by waiting: the event loop gets 20 ms in which a
    // late report could arrive.
    QTest::qWait(20);
    QCOMPARE(changed.size(), 0);
}

void TestDatabase::transactionRollsBackOnException()
{
    const QString error = failureOf(m_db->transaction([](DatabaseSession &s) {
        s.insert(RulesTable::info(), toCompanion(makeRule(1, QStringLiteral("x"))).toColumns(), OnConflict::fail);
        // The insert before this has succeeded, so it is the exception alone that makes the
        // transaction undo it.
        throw std::runtime_error("stopped halfway");
    }));
    QCOMPARE(error, QStringLiteral("stopped halfway"));
    // A separate connection sees no row, so the insert was rolled back and not merely hidden from
    // its own session.
    QCOMPARE(sqlText(dbPath(), QStringLiteral("SELECT count(*) FROM rules;")), QStringLiteral("0"));

    // The connection is usable afterwards (no transaction left open).
    await(m_db->rulesDao().putGlobalRule(makeRule(2, QStringLiteral("y"))));
    QCOMPARE(sqlText(dbPath(), QStringLiteral("SELECT count(*) FROM rules;")), QStringLiteral("1"));
}

void TestDatabase::notifications()
{
    QSignalSpy changed(m_db.get(), &AppDatabase::tablesChanged);
    // Takes the oldest report and waits up to 2,000 ms if there is none yet. The check for an
    // empty spy comes first because await() may already have delivered the report, and wait()
    // would then wait for another one. A timeout gives an empty set, which fails the comparison.
    auto next = [&]() -> Tables {
        if (changed.isEmpty() && !changed.wait(2000))
            return {};
        return changed.takeFirst().at(0).value<Tables>();
    };

    await(m_db->profilesDao().upsert(makeProfile(1, QStringLiteral("a"))));
    QCOMPARE(next(), Tables(TableFlag::profiles));

    // Deletes and updates that change nothing report nothing.
    await(m_db->profilesDao().deleteById(77));
    await(m_db->rulesDao().updateGlobalRuleOrder(1, QStringLiteral("a0")));
    await(m_db->rulesDao().deleteRules({ 5 }));
    QTest::qWait(20);
    // Three writes that each match no row: an unknown profile, a rule without a link and an
    // unknown rule.
    QCOMPARE(changed.size(), 0);

    await(m_db->profilesDao().deleteById(1));
    QCOMPARE(next(), Tables(TableFlag::profiles));

    // A transaction reports once, after its commit, every table it wrote.
    await(m_db->rulesDao().putGlobalRule(makeRule(3, QStringLiteral("r"))));
    // Saving a global rule writes the rule and its link, so the one report carries both flags.
    QCOMPARE(next(), TableFlag::rules | TableFlag::profileRuleMapping);
    QTest::qWait(20);
    QCOMPARE(changed.size(), 0);

    // A batch reports its tables once.
    await(m_db->profilesDao().replaceAll({ makeProfile(1, QStringLiteral("a")), makeProfile(2, QStringLiteral("b")) }));
    // Replacing the profiles takes several statements, one to clear and others to insert, but they
    // touch one table and are reported together.
    QCOMPARE(next(), Tables(TableFlag::profiles));
    QTest::qWait(20);
    QCOMPARE(changed.size(), 0);
}

void TestDatabase::liveQueries()
{
    // No parent is passed, so the smart pointer alone owns the query.
    std::unique_ptr<LiveQuery<QList<Rule>>> global(m_db->rulesDao().watchGlobalRules(nullptr));
    QSignalSpy updated(global.get(), &LiveQueryBase::updated);
    // The first result arrives through the event loop and is announced even though the list is
    // empty, so the spy has to be in place before the loop runs.
    QTRY_VERIFY(!updated.isEmpty());
    QVERIFY(global->value().isEmpty());

    await(m_db->rulesDao().putGlobalRule(makeRule(1, QStringLiteral("one"))));
    QTRY_COMPARE(valuesOf(global->value()), QStringList { QStringLiteral("one") });

    // Writes to tables the query does not read leave it alone.
    const int before = updated.size();
    await(m_db->profilesDao().upsert(makeProfile(1, QStringLiteral("p"))));
    QTest::qWait(30);
    QCOMPARE(updated.size(), before);

    // A row that does not decode reaches the listener as an error, and the
    // next good result replaces it.
    std::unique_ptr<LiveQuery<QList<Profile>>> profiles(m_db->profilesDao().watchAll(nullptr));
    QSignalSpy failed(profiles.get(), &LiveQueryBase::failed);
    // Waits for a first good result, so that the failure below arrives at a query that already has
    // a value.
    QTRY_VERIFY(profiles->hasValue());
    // This write reports no change, because it goes through another connection. It is the upsert
    // after it that makes the query read again and meet the bad row.
    sql(dbPath(), QStringLiteral("UPDATE profiles SET overwrite_type = 'bogus';"));
    await(m_db->profilesDao().upsert(makeProfile(2, QStringLiteral("q"))));
    // The awaits above run the event loop, so the failure may already be in.
    QTRY_VERIFY(!failed.isEmpty());
    QVERIFY(failed.first().at(0).toString().contains(QStringLiteral("bogus")));
    // The upsert replaces the whole row of profile 1, including the bad column, so both rows can
    // be read again.
    await(m_db->profilesDao().upsert(makeProfile(1, QStringLiteral("p"))));
    QTRY_COMPARE(idsOf(profiles->value()), (QList<qint64> { 1, 2 }));
    // A good result also clears the stored error, so a listener does not go on showing an old
    // failure.
    QVERIFY(profiles->error().isEmpty());
}

void TestDatabase::migrationWrite()
{
    // Nothing to write: no batch, not even the file is opened.
    await(writeMigrationDataToDatabase(*m_db, {}, {}, {}, {}));
    // A migration with nothing to move must not leave an empty database behind.
    QVERIFY(!m_db->isOpened());

    // Rows of other profile ids stay; scripts, rules and links become exactly the given ones.
    await(m_db->profilesDao().upsert(makeProfile(1, QStringLiteral("other"))));
    Script oldScript;
    oldScript.id = 50;
    // The column may not be NULL, so the script needs a time.
    oldScript.lastUpdateTime = QDateTime::currentDateTime();
    await(m_db->scriptsDao().upsert(oldScript));
    await(m_db->rulesDao().putGlobalRule(makeRule(60, QStringLiteral("old rule"))));

    Profile migrated = makeProfile(2, QStringLiteral("migrated"), 4);
    Script script;
    script.id = 51;
    script.label = QStringLiteral("new");
    script.lastUpdateTime = QDateTime(QDate(2024, 1, 2), QTime(3, 4, 5));
    ProfileRuleLink link = makeLink(std::nullopt, 61, std::nullopt);
    link.order = QStringLiteral("a0"); // links are always written without their key
    await(writeMigrationDataToDatabase(*m_db, { migrated }, { script }, { makeRule(61, QStringLiteral("new rule")) }, { link }));

    // The migrated profile has order 4 and comes before the older one, which has none.
    QCOMPARE(idsOf(await(m_db->profilesDao().getAll())), (QList<qint64> { 2, 1 }));
    QCOMPARE(await(m_db->scriptsDao().getAll()), QList<Script> { script });
    const auto rules = await(m_db->rulesDao().getGlobalRules());
    QCOMPARE(rules.size(), 1);
    // The expected rule has no order, although the link was given "a0" above.
    QCOMPARE(rules.first(), makeRule(61, QStringLiteral("new rule")));
    // The key of the one remaining link is its rule id as text. The link of the old rule 60 is
    // gone as well as the rule.
    QCOMPARE(sqlText(dbPath(), QStringLiteral("SELECT group_concat(id) FROM profile_rule_mapping;")), QStringLiteral("61"));
}

// Runs without a GUI, but with an application object, since await() and the change reports need
// its event loop.
QTEST_GUILESS_MAIN(TestDatabase)
#include "tst_database.moc"
