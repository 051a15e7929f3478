// The secret store against a real Secret Service (a private gnome-keyring
// started by scripts/with-keyring.sh), and Preferences on top of it.

#include "config/Config.h"
#include "config/Preferences.h"
#include "config/SecretStore.h"

#include "support/WaitTask.h"

#include <QCoro/QCoroTask>

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

using namespace tv;
using namespace tv::config;
using namespace Qt::StringLiterals;

namespace {

using tv::test::wait;

// lookUp asks for this same text as the item's server attribute, so the store under test and the
// outside check must go on using one constant.
const QString kService = u"TarnvaleTest"_s;

// What the Secret Service itself holds for an item, asked with libsecret's own tool.
std::optional<QString> lookUp(const QString &name)
{
    QProcess p;
    p.start(u"secret-tool"_s, {u"lookup"_s, u"server"_s, kService, u"user"_s, name});
    // A tool that is missing, takes over ten seconds or exits with an error gives nullopt, just
    // like an absent item. A comparison with nullopt therefore means something only after another
    // lookup in the same test has returned a value.
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return std::nullopt;
    return QString::fromUtf8(p.readAllStandardOutput());
}

// Every file under `root`, except the keyring's own storage, that holds `needle`.
QStringList filesHolding(const QString &root, const QByteArray &needle)
{
    QStringList hits;
    // The keyring may keep the secrets below this folder, so its files do not count as hits. The
    // test for an empty value below matters because every path starts with the empty string: with
    // the variable unset, the whole tree would be skipped.
    const QString keyringStore = qEnvironmentVariable("XDG_RUNTIME_DIR");
    // QDir::Hidden also makes the walk enter dot folders such as .config and .local, where
    // settings and caches usually lie.
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!keyringStore.isEmpty() && path.startsWith(keyringStore))
            continue;
        QFile f(path);
        // The match is on raw bytes, so a needle has to be plain text that JSON would not escape.
        // Files that cannot be opened are passed over.
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
            hits << path;
    }
    return hits;
}

} // namespace

// Qt Test runs the slots in the order they are declared, and all of them share one keyring and
// service name. Each test therefore removes its own items; one left behind would break a later
// check that expects nothing stored.
class TestSecretStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY2(!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"), "run through scripts/with-keyring.sh");
    }

    void readWriteDelete()
    {
        KeychainSecretStore store(kService);
        const QString name = u"auth_token"_s;
        QCOMPARE(wait(store.read(name)), std::nullopt);
        QVERIFY(wait(store.remove(name))); // deleting what is not there is fine

        // Non-ASCII letters, quotes and a semicolon show that the text survives encoding and
        // quoting on its way to the service and back.
        const QString secret = u"tok-Ünïcode, with \"quotes\" and ;"_s;
        QVERIFY(wait(store.write(name, secret)));
        QCOMPARE(wait(store.read(name)), std::optional<QString>(secret));
        QCOMPARE(lookUp(name), std::optional<QString>(secret)); // really in the Secret Service

        QVERIFY(wait(store.write(name, u"second"_s)));
        QCOMPARE(wait(store.read(name)), std::optional<QString>(u"second"_s));

        // An empty secret is still a stored item. QString() compares equal to any empty text, so
        // what counts here is that the optional holds a value and is not nullopt.
        QVERIFY(wait(store.write(name, QString())));
        QCOMPARE(wait(store.read(name)), std::optional<QString>(QString()));

        QVERIFY(wait(store.remove(name)));
        QCOMPARE(wait(store.read(name)), std::nullopt);
        QCOMPARE(lookUp(name), std::nullopt);
    }

    void itemsAreSeparate()
    {
        KeychainSecretStore store(kService);
        // The same item name under another service must stay invisible, which the read through
        // this store checks.
        KeychainSecretStore other(kService + u"-other"_s);
        QVERIFY(wait(store.write(secrets::password(), u"p1"_s)));
        QVERIFY(wait(store.write(secrets::davPassword(), u"p2"_s)));
        QCOMPARE(wait(store.read(secrets::password())), std::optional<QString>(u"p1"_s));
        QCOMPARE(wait(store.read(secrets::davPassword())), std::optional<QString>(u"p2"_s));
        QCOMPARE(wait(other.read(secrets::password())), std::nullopt);
        QVERIFY(wait(store.remove(secrets::password())));
        QCOMPARE(wait(store.read(secrets::davPassword())), std::optional<QString>(u"p2"_s));
        QVERIFY(wait(store.remove(secrets::davPassword())));
    }

    // Many jobs at once, none waiting for another on the event loop.
    void concurrentJobs()
    {
        KeychainSecretStore store(kService);
        // A QCoro task starts running when it is called, so all eight writes are under way before
        // the first wait below.
        std::vector<QCoro::Task<bool>> writes;
        for (int i = 0; i < 8; ++i)
            writes.push_back(store.write(u"item%1"_s.arg(i), u"value%1"_s.arg(i)));
        for (auto &w : writes)
            QVERIFY(QCoro::waitFor(w));
        // Matching each number to its own value, item3 to value3 for instance, would reveal
        // answers that were swapped between overlapping jobs.
        for (int i = 0; i < 8; ++i) {
            QCOMPARE(wait(store.read(u"item%1"_s.arg(i))), std::optional<QString>(u"value%1"_s.arg(i)));
            QVERIFY(wait(store.remove(u"item%1"_s.arg(i))));
        }
    }

    void preferencesRoundTrip()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"preferences.json"_s);
        {
            // The inner scope closes the file, so its bytes are on disk before Preferences opens
            // the same path.
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(R"({"password": "legacy-pass-0123", "email": "a@b.c"})");
        }
        auto secrets = std::make_shared<KeychainSecretStore>(kService);
        // Each call builds a new Preferences over the same file and the same store, which lets the
        // test close one and read everything back through another.
        const auto open = [&] { return std::make_unique<Preferences>([path] { return Preferences::openFile(path); }, secrets); };

        auto prefs = open();
        // An older installation's password moves into the keychain on its first read.
        QCOMPARE(wait(prefs->getString(prefs::password())), std::optional<QString>(u"legacy-pass-0123"_s));
        QCOMPARE(lookUp(u"password"_s), std::optional<QString>(u"legacy-pass-0123"_s));
        QVERIFY(wait(prefs->setString(prefs::authToken(), u"token-abcdef-987"_s)));

        Config config;
        config.currentProfileId = 42;
        DAVProps dav;
        dav.uri = u"https://dav.example.invalid/"_s;
        dav.user = u"me"_s;
        dav.password = u"dav-secret-xyz-555"_s;
        config.davProps = dav;
        QVERIFY(wait(prefs->saveConfig(config)));
        QCOMPARE(lookUp(u"davProps.password"_s), std::optional<QString>(u"dav-secret-xyz-555"_s));

        // Nothing of the three is in any file of the test's home or the folder of the store.
        for (const QByteArray &secret : {QByteArray("legacy-pass-0123"), QByteArray("token-abcdef-987"),
                                         QByteArray("dav-secret-xyz-555")}) {
            // The first secret began in this very file, so finding no hit shows that the move to
            // the keychain also took it out of the JSON.
            QCOMPARE(filesHolding(dir.path(), secret), QStringList());
            QCOMPARE(filesHolding(qEnvironmentVariable("HOME"), secret), QStringList());
        }

        // The first object goes before the second opens, so the values below come from the file
        // and the keychain and not from its memory.
        prefs.reset();
        auto reopened = open();
        QCOMPARE(wait(reopened->getString(prefs::password())), std::optional<QString>(u"legacy-pass-0123"_s));
        QCOMPARE(wait(reopened->getString(prefs::authToken())), std::optional<QString>(u"token-abcdef-987"_s));
        QCOMPARE(wait(reopened->getString(prefs::email())), std::optional<QString>(u"a@b.c"_s));
        const auto map = wait(reopened->getConfigMap());
        QVERIFY(map.has_value());
        QCOMPARE(Config::fromStoredMap(map), config);

        // Clearing has to reach the keychain as well as the file; it also leaves the shared
        // service without these three items.
        wait(reopened->clear());
        QCOMPARE(lookUp(u"password"_s), std::nullopt);
        QCOMPARE(lookUp(u"auth_token"_s), std::nullopt);
        QCOMPARE(lookUp(u"davProps.password"_s), std::nullopt);
        QCOMPARE(wait(reopened->getString(prefs::password())), std::nullopt);
    }
};

QTEST_GUILESS_MAIN(TestSecretStore)
#include "tst_secretstore.moc"
