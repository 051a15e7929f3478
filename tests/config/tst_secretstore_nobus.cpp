// The platform secret store when it cannot be opened: no session bus at all.
// Reads answer none, writes and deletions false, nothing is raised, nothing
// hangs, and no secret lands anywhere in the clear instead.

#include "config/Config.h"
#include "config/Preferences.h"
#include "config/SecretStore.h"

#include "support/WaitTask.h"

#include <QCoro/QCoroTask>

#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tv;
using namespace tv::config;
using namespace Qt::StringLiterals;

namespace {

using tv::test::wait;

bool anyFileHolds(const QString &root, const QByteArray &needle)
{
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        if (f.open(QIODevice::ReadOnly) && f.readAll().contains(needle))
            return true;
    }
    return false;
}

} // namespace

class TestSecretStoreNoBus : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Registered with a session-bus address that leads nowhere; with none at
        // all there must be no display either, or D-Bus would find the desktop's bus.
        const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
        QVERIFY(address.contains(u"nonexistent"_s) || (address.isEmpty() && qEnvironmentVariableIsEmpty("DISPLAY")));
    }

    void storeAnswersEmpty()
    {
        KeychainSecretStore store(u"TarnvaleTest"_s);
        // The answers are judged; a store that waited on the missing bus for
        // ever ends at the test's time-out.
        QVERIFY(!wait(store.write(u"password"_s, u"never-stored-4711"_s)));
        QCOMPARE(wait(store.read(u"password"_s)), std::nullopt);
        QVERIFY(!wait(store.remove(u"password"_s)));
        QVERIFY(!anyFileHolds(qEnvironmentVariable("HOME"), "never-stored-4711"));
    }

    // The preferences file opens; the secrets in it are refused, not written in the clear.
    void preferencesWithoutSecretStore()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(u"preferences.json"_s);
        Preferences prefs([path] { return Preferences::openFile(path); },
                          std::make_shared<KeychainSecretStore>(u"TarnvaleTest"_s));
        QVERIFY(wait(prefs.isAvailable()));
        QVERIFY(!wait(prefs.setString(prefs::password(), u"never-stored-4711"_s)));
        QCOMPARE(wait(prefs.getString(prefs::password())), std::nullopt);
        QVERIFY(wait(prefs.setString(prefs::email(), u"a@b.c"_s)));

        Config config;
        DAVProps dav;
        dav.uri = u"https://dav.example.invalid/"_s;
        dav.user = u"me"_s;
        dav.password = u"never-stored-4712"_s;
        config.davProps = dav;
        QVERIFY(!wait(prefs.saveConfig(config)));
        const auto map = wait(prefs.getConfigMap());
        QVERIFY(map.has_value());
        QCOMPARE((*map)["davProps"]["password"].get<std::string>(), std::string());
        QCOMPARE((*map)["davProps"]["user"].get<std::string>(), std::string("me"));

        QVERIFY(!anyFileHolds(dir.path(), "never-stored-47"));
        QVERIFY(!anyFileHolds(qEnvironmentVariable("HOME"), "never-stored-47"));
    }
};

QTEST_GUILESS_MAIN(TestSecretStoreNoBus)
#include "tst_secretstore_nobus.moc"
