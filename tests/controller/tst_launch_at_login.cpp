/*
 * Checks the desktop entry that starts the application at login: writing it, judging whether it
 * counts as enabled, quoting its command and removing it. Most tests give XdgLaunchAtLogin a
 * temporary folder and a program path, then edit or read the entry file directly between calls.
 * The switching logic is tested apart from files with a recording fake, and the last test goes
 * through the platform's own service and its default folder.
 */
#include "controller/LaunchAtLogin.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace tv::controller;
using namespace Qt::StringLiterals;

class TestLaunchAtLogin : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // A file that cannot be opened reads as an empty string, so the text checks that follow fail
    // instead of crashing.
    static QString read(const QString &path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()) : QString();
    }
    // Replaces the whole file. QVERIFY returns from this helper only, so the calling test goes on
    // after a failure, which is still recorded. The file is closed on return, so the text is on
    // disk before the next check.
    static void write(const QString &path, const QString &text)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text.toUtf8());
    }

private Q_SLOTS:
    void enableAndDisable()
    {
        const QString dir = m_dir.filePath(u"autostart"_s); // created on enable
        XdgLaunchAtLogin launch(dir, u"/opt/Tarnvale/tarnvale"_s);
        QVERIFY(!launch.isEnabled());
        // Disabling succeeds although neither the entry nor its folder exists yet.
        QVERIFY(launch.disable()); // nothing to remove
        QVERIFY(launch.enable());
        QVERIFY(launch.isEnabled());
        QCOMPARE(launch.filePath(), dir + u"/tarnvale.desktop"_s);
        const QString text = read(launch.filePath());
        QVERIFY(text.startsWith(u"[Desktop Entry]\nType=Application\n"_s));
        QVERIFY(text.contains(u"\nExec=\"/opt/Tarnvale/tarnvale\"\n"_s));
        QVERIFY(launch.disable());
        QVERIFY(!QFile::exists(launch.filePath()));
        QVERIFY(!launch.isEnabled());
    }

    // An entry the user switched off, or one that starts another program
    // (the application moved), does not count as enabled.
    void foreignOrHiddenEntries()
    {
        const QString dir = m_dir.filePath(u"foreign"_s);
        XdgLaunchAtLogin launch(dir, u"/opt/Tarnvale/tarnvale"_s);
        QVERIFY(launch.enable());
        const QString original = read(launch.filePath());
        // The added line falls in the entry's own group because it goes at the end of the text.
        write(launch.filePath(), original + u"Hidden=true\n"_s);
        QVERIFY(!launch.isEnabled());
        // Built from the original text, so the Hidden line is gone and this switch is tested
        // alone.
        write(launch.filePath(),
              QString(original).replace(u"X-GNOME-Autostart-enabled=true"_s, u"X-GNOME-Autostart-enabled=false"_s));
        QVERIFY(!launch.isEnabled());
        // Uses the same folder with another program path, so the entry put back below differs from
        // what this object expects only in the program it starts.
        XdgLaunchAtLogin moved(dir, u"/usr/bin/tarnvale"_s);
        write(launch.filePath(), original);
        QVERIFY(!moved.isEnabled());
        QVERIFY(moved.enable()); // rewrites the entry for the new place
        QVERIFY(moved.isEnabled());
    }

    // A path with spaces, quotes, dollars, backslashes and percent signs
    // stays one argument and starts nothing else.
    void execQuoting_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("argument");
        QTest::newRow("plain") << u"/a/b"_s << u"\"/a/b\""_s;
        QTest::newRow("space") << u"/my apps/t"_s << u"\"/my apps/t\""_s;
        // The quote, backtick, dollar and backslash each gain a backslash inside the quoted
        // argument, so d\e becomes d\\e.
        QTest::newRow("reserved") << u"/a\"b`c$d\\e"_s << u"\"/a\\\"b\\`c\\$d\\\\e\""_s;
        // A single percent sign would start a field code in an Exec line, so %u is written as %%u.
        QTest::newRow("field code") << u"/a%u"_s << u"\"/a%%u\""_s;
    }
    void execQuoting()
    {
        QFETCH(QString, path);
        QFETCH(QString, argument);
        QCOMPARE(XdgLaunchAtLogin::execArgument(path), argument);
        XdgLaunchAtLogin launch(m_dir.filePath(u"quoting"_s), path);
        QVERIFY(launch.enable());
        // The entry just written must be recognised as this program's own, which also has to work
        // for paths that were escaped.
        QVERIFY(launch.isEnabled());
    }

    // The wanted state is compared with the service's current one, so the recorded calls grow only
    // on a real change: none, enable, none, disable.
    void applyAutoLaunchOnlyWhenDifferent()
    {
        RecordingLaunchAtLogin fake;
        applyAutoLaunch(&fake, false);
        QVERIFY(fake.calls.isEmpty());
        applyAutoLaunch(&fake, true);
        QCOMPARE(fake.calls, QStringList { u"enable"_s });
        applyAutoLaunch(&fake, true); // already on: no call
        QCOMPARE(fake.calls.size(), 1);
        applyAutoLaunch(&fake, false);
        QCOMPARE(fake.calls, (QStringList { u"enable"_s, u"disable"_s }));
        applyAutoLaunch(nullptr, true); // no service on this platform: nothing
    }

    // The platform's service writes into the XDG config folder of the test's home.
    void platformService()
    {
        LaunchAtLogin *service = LaunchAtLogin::instance();
        QVERIFY(service);
        QVERIFY(service->enable());
        QVERIFY(QFile::exists(XdgLaunchAtLogin::defaultAutostartDir() + u"/tarnvale.desktop"_s));
        QVERIFY(service->isEnabled());
        // Removes the entry again, so it does not stay behind in the test's home.
        QVERIFY(service->disable());
    }
};

QTEST_GUILESS_MAIN(TestLaunchAtLogin)
#include "tst_launch_at_login.moc"
