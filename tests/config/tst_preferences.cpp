/*
 * Runs a settings store against a real JSON file and an in-memory secret store, checking what its
 * getters return as well as what lands on disk and among the secrets. Before each test, init()
 * names a new file and makes a new secret store; a test may then seed either one and calls open()
 * last. Until the next init(), open() passes on the same path and the same secrets, so a second
 * store stands for a restart of the application. Store calls return tasks, and wait() turns each
 * into a plain value before the test goes on.
 */
#include "config/Config.h"
#include "config/Preferences.h"

#include "support/WaitTask.h"

#include <QCoro/QCoroTask>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tv;
using namespace tv::config;
using namespace Qt::StringLiterals;

namespace {

using tv::test::wait;

// Gives the raw bytes, so a test can search the text on disk without going through the store. A
// file that cannot be opened reads as empty, just like an empty file.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return f.readAll();
}

// Seeds the file before a store is opened on it. The function returns void because QVERIFY needs
// that: on failure the macro leaves this helper with a plain return, and by default the calling
// test carries on. The file closes when f goes out of scope, so the bytes are written by the time
// the caller continues.
void writeFile(const QString &path, const QByteArray &content)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content);
}

Config configWithDav()
{
    Config c;
    c.currentProfileId = 999999;
    c.overrideDns = true;
    DAVProps dav;
    dav.uri = u"https://dav.example.invalid/remote.php"_s;
    dav.user = u"someone"_s;
    // Quotes and non-ASCII letters force the value through JSON escaping and UTF-8. Its plain
    // ASCII start looks the same in escaped text, which is why tests search the raw file for that
    // part.
    dav.password = u"dav-pa55, \"quoted\" ünïcode"_s;
    c.davProps = dav;
    return c;
}

} // namespace

class TestPreferences : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    // Counts the init() calls. Qt Test uses one object for all tests, so the number grows and the
    // names never repeat: preferences-1.json, preferences-2.json and so on, all in the one m_dir.
    int m_run = 0;
    // Shared with the stores that open() makes, so a test can read, plant or remove secrets behind
    // a store's back, or make the secret store refuse.
    std::shared_ptr<MemorySecretStore> m_secrets;

    // Makes a new store on the current file. The opener captures a copy of the path and not the
    // test object, so it stays bound to that file. An earlier store may still be alive when this
    // is called again.
    std::unique_ptr<Preferences> open()
    {
        const QString path = m_path;
        return std::make_unique<Preferences>([path] { return Preferences::openFile(path); }, m_secrets);
    }

private Q_SLOTS:
    void init()
    {
        // When init() fails, Qt Test does not run the test function that would follow.
        QVERIFY(m_dir.isValid());
        // A fresh file for every test and data row.
        m_path = m_dir.filePath(u"preferences-%1.json"_s.arg(++m_run));
        // A new object also undoes setAvailable(false) from an earlier test.
        m_secrets = std::make_shared<MemorySecretStore>();
    }

    // No file exists yet, and that counts as an available, empty store and not as an error.
    void firstStart()
    {
        auto store = open();
        QVERIFY(wait(store->isAvailable()));
        // The version has a default of 0, while the other getters report a missing key as none.
        QCOMPARE(wait(store->getVersion()), 0);
        QVERIFY(!wait(store->getConfigMap()).has_value());
        QVERIFY(!wait(store->getClashConfigMap()).has_value());
        QCOMPARE(wait(store->getString(prefs::email())), std::nullopt);
        QCOMPARE(wait(store->getString(prefs::password())), std::nullopt);
        QCOMPARE(wait(store->getBool(prefs::autoLogin())), std::nullopt);
        wait(store->clearClashConfig()); // no key: nothing to do, nothing raised
    }

    // Values keep their types across a restart, and a read follows a write at once.
    void valuesPersistWithTheirTypes()
    {
        {
            // The inner block ends this store's life before a second one opens, so the values read
            // further down must come from the file and not from this object.
            auto store = open();
            wait(store->setVersion());
            // The second call shows that the setter writes a fixed value and does not count up:
            // the version reads 1 below, not 2.
            wait(store->setVersion());
            QVERIFY(wait(store->setString(prefs::email(), QString())));
            QCOMPARE(wait(store->getString(prefs::email())), std::optional<QString>(QString()));
            QVERIFY(wait(store->setBool(prefs::autoLogin(), true)));
            QVERIFY(wait(store->setBool(prefs::hasLoggedInBefore(), false)));
            // The text looks like JSON but must come back as the same text, not as a parsed
            // object.
            QVERIFY(wait(store->setString(prefs::landingProxy(), u"{\"enable\":false}"_s)));
        }
        // The JSON types are checked in the file itself: a number or a boolean must not have been
        // written as text.
        const Json onDisk = parseJson(readFile(m_path));
        QVERIFY(onDisk["version"].is_number_integer());
        QVERIFY(onDisk["autoLogin"].is_boolean());

        auto store = open();
        QCOMPARE(wait(store->getVersion()), 1);
        QCOMPARE(wait(store->getString(prefs::email())), std::optional<QString>(QString())); // empty, not none
        QCOMPARE(wait(store->getBool(prefs::autoLogin())), std::optional<bool>(true));
        QCOMPARE(wait(store->getBool(prefs::hasLoggedInBefore())), std::optional<bool>(false));
        QCOMPARE(wait(store->getString(prefs::landingProxy())), std::optional<QString>(u"{\"enable\":false}"_s));
    }

    // Each text is stored under both document keys. The first, second and fourth rows are valid
    // JSON but not an object, the third breaks off, and the last holds nothing.
    void damagedDocumentsReadAsNone_data()
    {
        QTest::addColumn<QString>("text");
        QTest::newRow("null") << u"null"_s;
        QTest::newRow("array") << u"[1,2]"_s;
        QTest::newRow("not json") << u"{\"a\":"_s;
        QTest::newRow("a number") << u"12"_s;
        QTest::newRow("empty") << QString();
    }

    void damagedDocumentsReadAsNone()
    {
        QFETCH(QString, text);
        auto store = open();
        // The plain string setter takes any text, so the bad document gets in and its shape is
        // judged when it is read.
        QVERIFY(wait(store->setString(prefs::config(), text)));
        QVERIFY(wait(store->setString(prefs::clashConfig(), text)));
        QVERIFY(!wait(store->getConfigMap()).has_value());
        QVERIFY(!wait(store->getClashConfigMap()).has_value());
    }

    // Here the stored value is not even a string, while the rows above hold a string with a bad
    // document inside. Both end as none, without an exception.
    void configOfAnotherTypeReadsAsNone()
    {
        writeFile(m_path, R"({"config": 5, "clash_config": true})");
        auto store = open();
        QVERIFY(!wait(store->getConfigMap()).has_value());
        QVERIFY(!wait(store->getClashConfigMap()).has_value());
    }

    // The single-value getters are strict where the document getters are lenient: a value of the
    // wrong type raises and is not converted, so the text "1" is no version and the text "true" is
    // no boolean. A missing key does not raise.
    void valueOfAnotherTypeRaises()
    {
        writeFile(m_path, R"({"version": "1", "autoLogin": "true", "email": true, "password": 7})");
        auto store = open();
        QVERIFY_THROWS_EXCEPTION(DecodeError, wait(store->getVersion()));
        QVERIFY_THROWS_EXCEPTION(DecodeError, wait(store->getBool(prefs::autoLogin())));
        QVERIFY_THROWS_EXCEPTION(DecodeError, wait(store->getString(prefs::email())));
        // The secret store is empty here, so the read falls back to the old copy in the file and
        // meets the wrong type there.
        QVERIFY_THROWS_EXCEPTION(DecodeError, wait(store->getString(prefs::password())));
    }

    void clashConfig()
    {
        // The document is a JSON text inside a JSON string, hence the double escaping. After the
        // outer parse the value reads {"mixed-port": 7890, "rules": []}.
        writeFile(m_path, "{\"clash_config\": \"{\\\"mixed-port\\\": 7890, \\\"rules\\\": []}\", \"version\": 0}");
        auto store = open();
        const auto map = wait(store->getClashConfigMap());
        QVERIFY(map.has_value());
        QCOMPARE((*map)["mixed-port"].get<int>(), 7890);
        wait(store->clearClashConfig());
        QVERIFY(!wait(store->getClashConfigMap()).has_value());
        // The key itself must be gone, not left behind with null or an empty text.
        QVERIFY(!parseJson(readFile(m_path)).contains("clash_config"));
    }

    // The account password and the token go to the secret store, never into the file.
    void secretsStayOutOfTheFile()
    {
        auto store = open();
        QVERIFY(wait(store->setString(prefs::password(), u"hunter2-secret"_s)));
        QVERIFY(wait(store->setString(prefs::authToken(), u"token-secret"_s)));
        QCOMPARE(wait(store->getString(prefs::password())), std::optional<QString>(u"hunter2-secret"_s));
        QCOMPARE(wait(store->getString(prefs::authToken())), std::optional<QString>(u"token-secret"_s));
        // Looks into the secret store directly, because getString() gives the same answer wherever
        // the value is kept.
        QCOMPARE(m_secrets->items().value(u"password"_s), u"hunter2-secret"_s);
        QCOMPARE(m_secrets->items().value(u"auth_token"_s), u"token-secret"_s);
        // Both values share this word and neither key name contains it, so one search covers the
        // two.
        QVERIFY(!readFile(m_path).contains("secret"));

        // Logging out writes the empty string: the item is removed, not stored empty.
        QVERIFY(wait(store->setString(prefs::password(), QString())));
        QVERIFY(!m_secrets->items().contains(u"password"_s));
        // For a secret key, empty and missing are the same thing. An ordinary key such as the
        // email keeps the empty text as a value.
        QCOMPARE(wait(store->getString(prefs::password())), std::nullopt);
    }

    // An old copy in the file and a secret both exist (the secret was written
    // while the file could not be cleaned): the secret is the newer value.
    void secretWinsOverAnOldFileValue()
    {
        writeFile(m_path, R"({"auth_token": "old-token"})");
        wait(m_secrets->write(u"auth_token"_s, u"new-token"_s));
        auto store = open();
        QCOMPARE(wait(store->getString(prefs::authToken())), std::optional<QString>(u"new-token"_s));
        QCOMPARE(m_secrets->items().value(u"auth_token"_s), u"new-token"_s);
        // Reading also removes the stale copy from the file, although the file's value was not
        // used.
        QVERIFY(!parseJson(readFile(m_path)).contains("auth_token"));
    }

    // Old secrets move one key at a time, when that key is read: the value is returned, stored as
    // a secret and taken out of the file in the same call.
    void legacyPasswordMovesToTheSecretStore()
    {
        writeFile(m_path, R"({"password": "old-pass", "auth_token": "old-token", "email": "a@b.c"})");
        auto store = open();
        QCOMPARE(wait(store->getString(prefs::password())), std::optional<QString>(u"old-pass"_s));
        QCOMPARE(m_secrets->items().value(u"password"_s), u"old-pass"_s);
        const Json onDisk = parseJson(readFile(m_path));
        QVERIFY(!onDisk.contains("password"));
        QVERIFY(onDisk.contains("auth_token")); // untouched until it is read
        // The file no longer holds the password, so this second read is answered from the secret
        // store.
        QCOMPARE(wait(store->getString(prefs::password())), std::optional<QString>(u"old-pass"_s));

        // A new token written before the old one was read wins over the old one.
        QVERIFY(wait(store->setString(prefs::authToken(), u"new-token"_s)));
        // Writing must drop the old copy too. If it stayed, removing the token later would let the
        // next read bring the old one back from the file.
        QVERIFY(!parseJson(readFile(m_path)).contains("auth_token"));
        QCOMPARE(wait(store->getString(prefs::authToken())), std::optional<QString>(u"new-token"_s));
    }

    // A secret store that refuses the value: the old password stays where it was.
    void legacyPasswordKeptWhenTheSecretStoreFails()
    {
        writeFile(m_path, R"({"password": "old-pass"})");
        m_secrets->setAvailable(false);
        auto store = open();
        QCOMPARE(wait(store->getString(prefs::password())), std::optional<QString>(u"old-pass"_s));
        // The value is removed from the file after the secret store has taken it, not before;
        // otherwise a refusal would lose the password.
        QVERIFY(parseJson(readFile(m_path)).contains("password"));
        // A new secret that is refused is reported with false and not put in the file instead, so
        // the next read finds none.
        QVERIFY(!wait(store->setString(prefs::authToken(), u"t"_s)));
        QCOMPARE(wait(store->getString(prefs::authToken())), std::nullopt);
    }

    void configWithDavPasswordRoundTrip()
    {
        const Config saved = configWithDav();
        auto store = open();
        QVERIFY(wait(store->saveConfig(saved)));

        const QByteArray text = readFile(m_path);
        const Json onDisk = parseJson(text);
        // The config value is itself a JSON text, so it takes a second parse to reach davProps.
        const Json document = parseJson(onDisk["config"].get<std::string>());
        QVERIFY(document["davProps"].is_object());
        // The key is left out, not written empty. A password present in the document would win
        // over the secret on reading.
        QVERIFY(!document["davProps"].contains("password"));
        QVERIFY(!text.contains("dav-pa55"));
        QCOMPARE(document["currentProfileId"].get<qint64>(), qint64(999999));
        QCOMPARE(m_secrets->items().value(u"davProps.password"_s), saved.davProps->password);

        auto reopened = open();
        // Reading puts the password from the secret store back into the map, so callers get the
        // full document.
        const auto map = wait(reopened->getConfigMap());
        QVERIFY(map.has_value());
        QCOMPARE(QString::fromStdString((*map)["davProps"]["password"].get<std::string>()), saved.davProps->password);
        QCOMPARE(Config::fromStoredMap(map), saved);

        // Without a WebDAV target the password item goes away.
        Config plain = saved;
        // Saving without davProps has to clean up the secret as well, or the password would
        // outlive the target it belongs to.
        plain.davProps.reset();
        QVERIFY(wait(reopened->saveConfig(plain)));
        QVERIFY(!m_secrets->items().contains(u"davProps.password"_s));
        QCOMPARE(Config::fromStoredMap(wait(reopened->getConfigMap())), plain);
    }

    void davPasswordMissingFromTheSecretStore()
    {
        auto store = open();
        QVERIFY(wait(store->saveConfig(configWithDav())));
        // Removed behind the store's back, as if the secret had been lost between two runs.
        wait(m_secrets->remove(u"davProps.password"_s));
        const auto map = wait(store->getConfigMap());
        QVERIFY(map.has_value());
        // The key is present with an empty text, so a lost secret does not make the rest of the
        // config unreadable.
        QCOMPARE((*map)["davProps"]["password"].get<std::string>(), std::string());
    }

    // A document of an older installation still holds the password: it is kept.
    void davPasswordInAnOldDocumentIsKept()
    {
        m_secrets = std::make_shared<MemorySecretStore>();
        wait(m_secrets->write(u"davProps.password"_s, u"from-store"_s));
        auto store = open();
        // Written as raw text because saveConfig() would take the password out. The document's own
        // password wins here, the reverse of the rule for the account password and token, where
        // the secret wins over the file.
        QVERIFY(wait(store->setString(prefs::config(),
                                      u"{\"davProps\":{\"uri\":\"u\",\"user\":\"n\",\"password\":\"in-doc\"}}"_s)));
        const auto map = wait(store->getConfigMap());
        QCOMPARE((*map)["davProps"]["password"].get<std::string>(), std::string("in-doc"));
    }

    void davPasswordRefusedBySecretStore()
    {
        m_secrets->setAvailable(false);
        auto store = open();
        // False does not mean that nothing was saved: the document is written without its
        // password, as the checks below show.
        QVERIFY(!wait(store->saveConfig(configWithDav()))); // the password would be lost
        const QByteArray text = readFile(m_path);
        QVERIFY(!text.contains("dav-pa55")); // and is never written in the clear instead
        QVERIFY(text.contains("someone")); // the rest of the settings are kept
    }

    void clearRemovesKeysAndSecrets()
    {
        auto store = open();
        QVERIFY(wait(store->saveConfig(configWithDav())));
        QVERIFY(wait(store->setString(prefs::password(), u"p"_s)));
        QVERIFY(wait(store->setString(prefs::authToken(), u"t"_s)));
        QVERIFY(wait(store->setString(prefs::email(), u"e"_s)));
        wait(store->setVersion());
        // An item the store does not own. clear() must remove its own items by name and not empty
        // the whole secret store.
        wait(m_secrets->write(u"unrelated"_s, u"x"_s));

        wait(store->clear());
        QCOMPARE(wait(store->getVersion()), 0);
        QCOMPARE(wait(store->getString(prefs::email())), std::nullopt);
        QVERIFY(!wait(store->getConfigMap()).has_value());
        QCOMPARE(m_secrets->items().keys(), QList<QString>{u"unrelated"_s});

        auto reopened = open();
        // A new store shows that the values were cleared in the file and not just in the first
        // object.
        QCOMPARE(wait(reopened->getVersion()), 0);
    }

    void storeThatCannotOpen_data()
    {
        // The number picks the branch of the switch in storeThatCannotOpen(); 3 takes the default
        // branch.
        QTest::addColumn<int>("how");
        QTest::newRow("opener fails") << 0;
        QTest::newRow("opener throws") << 1;
        QTest::newRow("path is a directory") << 2;
        QTest::newRow("damaged file") << 3;
    }

    // Each call must give a harmless answer when the settings could not be opened: 0 or none from
    // getters, false from setters that report success, and no exception even when the opener
    // throws.
    void storeThatCannotOpen()
    {
        QFETCH(int, how);
        Preferences::Opener opener;
        switch (how) {
        case 0:
            opener = [] { return std::unique_ptr<QSettings>(); };
            break;
        case 1:
            opener = []() -> std::unique_ptr<QSettings> { throw std::runtime_error("no support directory"); };
            break;
        case 2:
            // A directory at the file's own path cannot be opened as a file.
            QVERIFY(QDir().mkpath(m_path));
            opener = [path = m_path] { return Preferences::openFile(path); };
            break;
        default:
            writeFile(m_path, "{\"config\": ");
            opener = [path = m_path] { return Preferences::openFile(path); };
            break;
        }
        // Planted so the test can tell whether the secret store is consulted: without the settings
        // the password reads as none although a secret exists.
        wait(m_secrets->write(u"password"_s, u"kept"_s));
        Preferences store(opener, m_secrets);

        QVERIFY(!wait(store.isAvailable()));
        QCOMPARE(wait(store.getVersion()), 0);
        QVERIFY(!wait(store.getConfigMap()).has_value());
        QVERIFY(!wait(store.getClashConfigMap()).has_value());
        QVERIFY(!wait(store.saveConfig(configWithDav())));
        QCOMPARE(wait(store.getBool(prefs::autoLogin())), std::nullopt);
        QVERIFY(!wait(store.setBool(prefs::autoLogin(), true)));
        QCOMPARE(wait(store.getString(prefs::password())), std::nullopt);
        QVERIFY(!wait(store.setString(prefs::email(), u"e"_s)));
        // These three calls have no result to check. They must not raise, and the comparisons
        // below show that they changed nothing.
        wait(store.setVersion());
        wait(store.clearClashConfig());
        wait(store.clear());
        // Touched nothing: the secret store and a damaged file are as they were.
        QCOMPARE(m_secrets->items().value(u"password"_s), u"kept"_s);
        QVERIFY(!m_secrets->items().contains(u"davProps.password"_s));
        if (how == 3)
            QCOMPARE(readFile(m_path), QByteArray("{\"config\": "));
    }

    void writeThatFails()
    {
        // The file's folder is a plain file: the store opens empty, but takes nothing.
        writeFile(m_dir.filePath(u"blocker"_s), "x");
        // The path goes through a plain file as if it were a folder, so the settings file can
        // never be created there.
        Preferences store([path = m_dir.filePath(u"blocker/prefs.json"_s)] { return Preferences::openFile(path); },
                          m_secrets);
        // A file that does not exist counts as empty, so the fault first shows when something is
        // written.
        QVERIFY(wait(store.isAvailable()));
        QVERIFY(!wait(store.setString(prefs::email(), u"e"_s)));
        QVERIFY(!wait(store.saveConfig(Config())));
    }
};

// Runs the tests under a QCoreApplication, without a GUI. The moc include after it is needed
// because a class with Q_OBJECT is defined in a source file.
QTEST_GUILESS_MAIN(TestPreferences)
#include "tst_preferences.moc"
