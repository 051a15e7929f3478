// The Linux system proxy against the real GSettings, with the keyfile backend
// in the test's private home (GSETTINGS_BACKEND=keyfile, XDG_CONFIG_HOME) and
// the desktop's proxy schema: set, read back, and clear putting back the
// user's own values.

#include "base/LateModule.h"
#include "core/SystemProxyGnome.h"
#include "support/WaitTask.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <gio/gio.h>

using namespace tv::core;
using namespace Qt::StringLiterals;

namespace {

template<typename T> T await(QCoro::Task<T> task)
{
    return tv::test::wait(std::move(task));
}

const char *const schema = "org.gnome.system.proxy";

// One schema's settings, read and written as the desktop would.
class Settings
{
public:
    explicit Settings(const char *id)
        : m_settings(g_settings_new(id))
    {
    }
    ~Settings() { g_object_unref(m_settings); }

    QString string(const char *key) const
    {
        gchar *v = g_settings_get_string(m_settings, key);
        const QString out = QString::fromUtf8(v);
        g_free(v);
        return out;
    }
    int integer(const char *key) const { return g_settings_get_int(m_settings, key); }
    QStringList strings(const char *key) const
    {
        gchar **v = g_settings_get_strv(m_settings, key);
        QStringList out;
        for (gchar **p = v; *p; ++p)
            out.append(QString::fromUtf8(*p));
        g_strfreev(v);
        return out;
    }
    bool userSet(const char *key) const
    {
        GVariant *v = g_settings_get_user_value(m_settings, key);
        if (v)
            g_variant_unref(v);
        return v != nullptr;
    }
    void setString(const char *key, const char *value) { g_settings_set_string(m_settings, key, value); }
    void setInt(const char *key, int value) { g_settings_set_int(m_settings, key, value); }
    void setStrings(const char *key, const char *const *value) { g_settings_set_strv(m_settings, key, value); }
    void reset(const char *key) { g_settings_reset(m_settings, key); }

private:
    GSettings *m_settings;
};

bool schemaInstalled()
{
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    GSettingsSchema *s = source ? g_settings_schema_source_lookup(source, schema, TRUE) : nullptr;
    if (s)
        g_settings_schema_unref(s);
    return s != nullptr;
}

// What another program of the desktop reads (the gsettings tool, from the keyfile).
QString readByTool(const QString &schemaId, const QString &key)
{
    const QString tool = QStandardPaths::findExecutable(u"gsettings"_s);
    if (tool.isEmpty())
        return u"<no gsettings tool>"_s;
    QProcess p;
    p.start(tool, { u"get"_s, schemaId, key });
    p.waitForFinished(10000);
    return QString::fromUtf8(p.readAllStandardOutput()).trimmed();
}

// The user's own proxy before the application starts: automatic, two ignored
// hosts and a manual HTTP proxy; HTTPS and SOCKS never set.
void setUsersOwnProxy()
{
    Settings root(schema);
    root.setString("mode", "auto");
    const char *const userIgnored[] = { "localhost", "intranet.example", nullptr };
    root.setStrings("ignore-hosts", userIgnored);
    Settings http("org.gnome.system.proxy.http");
    http.setString("host", "proxy.example");
    http.setInt("port", 3128);
    for (const char *id : { "org.gnome.system.proxy.https", "org.gnome.system.proxy.socks" }) {
        Settings unset(id);
        unset.reset("host");
        unset.reset("port");
    }
    g_settings_sync();
}

// Exactly the values setUsersOwnProxy set: keys the user never set are back
// at their defaults, not set to them.
void checkUsersOwnProxyIsBack()
{
    Settings root(schema);
    QCOMPARE(root.string("mode"), u"auto"_s);
    QCOMPARE(root.strings("ignore-hosts"), (QStringList { u"localhost"_s, u"intranet.example"_s }));
    Settings http("org.gnome.system.proxy.http");
    QCOMPARE(http.string("host"), u"proxy.example"_s);
    QCOMPARE(http.integer("port"), 3128);
    for (const char *id : { "org.gnome.system.proxy.https", "org.gnome.system.proxy.socks" }) {
        Settings unset(id);
        QVERIFY(!unset.userSet("host"));
        QVERIFY(!unset.userSet("port"));
    }
}

} // namespace

class TestGnomeProxy : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void setReadBackAndRestore();
    void missingSchemaIsNotSupported();
    void nextRunPutsBackWhatACrashedRunLeft();
    void missingModuleIsNotSupported();
};

void TestGnomeProxy::initTestCase()
{
    QCOMPARE(qgetenv("GSETTINGS_BACKEND"), QByteArray("keyfile"));
    QVERIFY2(schemaInstalled(), "the desktop proxy schema (gsettings-desktop-schemas) is not installed");
}

void TestGnomeProxy::setReadBackAndRestore()
{
    Settings root(schema);
    Settings http("org.gnome.system.proxy.http");
    Settings https("org.gnome.system.proxy.https");
    Settings socks("org.gnome.system.proxy.socks");
    setUsersOwnProxy();

    GnomeSystemProxy proxy;
    QVERIFY(await(proxy.set(7892, { u"localhost"_s, u"*.local"_s, u"10.0.0.0/8"_s })));
    QCOMPARE(proxy.failureReason(), QString());
    QCOMPARE(root.string("mode"), u"manual"_s);
    QCOMPARE(root.strings("ignore-hosts"), (QStringList { u"localhost"_s, u"*.local"_s, u"10.0.0.0/8"_s }));
    for (const Settings *s : { &http, &https, &socks }) {
        QCOMPARE(s->string("host"), u"127.0.0.1"_s);
        QCOMPARE(s->integer("port"), 7892);
    }
    // Written through to the keyfile of the private home, where other
    // programs of the desktop read it.
    QVERIFY(QFile::exists(QDir(qEnvironmentVariable("XDG_CONFIG_HOME")).filePath(u"glib-2.0/settings/keyfile"_s)));
    QCOMPARE(readByTool(u"org.gnome.system.proxy"_s, u"mode"_s), u"'manual'"_s);
    QCOMPARE(readByTool(u"org.gnome.system.proxy.socks"_s, u"port"_s), u"7892"_s);

    // A second set (another port) still puts back the user's values.
    QVERIFY(await(proxy.set(7893, { u"localhost"_s })));
    QCOMPARE(https.integer("port"), 7893);

    QVERIFY(await(proxy.clear()));
    QVERIFY(!proxy.holdsPreviousValues());
    checkUsersOwnProxyIsBack();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(readByTool(u"org.gnome.system.proxy"_s, u"mode"_s), u"'auto'"_s);

    // Clearing with nothing of ours set leaves the user's settings alone.
    root.setString("mode", "none");
    QVERIFY(await(proxy.clear()));
    QCOMPARE(root.string("mode"), u"none"_s);
}

// A run that set our proxy and ended without clearing it (a crash, a kill)
// leaves its record; the next run's first clear() puts the user's values back
// from it, and only the keys our proxy changes.
void TestGnomeProxy::nextRunPutsBackWhatACrashedRunLeft()
{
    setUsersOwnProxy();
    Settings root(schema);
    Settings http("org.gnome.system.proxy.http");
    root.setString("autoconfig-url", "http://wpad.example/proxy.pac");
    g_settings_sync();

    QTemporaryDir support;
    QVERIFY(support.isValid());
    const QString record = support.filePath(u"desktop-proxy.restore"_s);
    {
        GnomeSystemProxy crashed(QString::fromUtf8(schema), record);
        QVERIFY(await(crashed.set(7892, { u"localhost"_s })));
        QVERIFY(QFile::exists(record));
    } // ends without clear()
    QCOMPARE(root.string("mode"), u"manual"_s);

    // Someone edits the record: a key our proxy never changes is not taken.
    QFile edit(record);
    QVERIFY(edit.open(QIODevice::Append));
    edit.write("\tautoconfig-url\t'http://evil.example/x.pac'\nftp\thost\t'evil.example'\n");
    edit.close();

    GnomeSystemProxy next(QString::fromUtf8(schema), record);
    QVERIFY(!next.nothingToClear()); // the record is still to be put back
    QVERIFY(!await(next.clear())); // the foreign lines are reported
    QVERIFY(next.nothingToClear());
    checkUsersOwnProxyIsBack();
    if (QTest::currentTestFailed())
        return;
    QCOMPARE(root.string("autoconfig-url"), u"http://wpad.example/proxy.pac"_s);
    QVERIFY(!QFile::exists(record)); // used once, even in part

    // A run that starts by setting our proxy over a left record remembers the
    // user's values, not the earlier run's proxy; a clean run removes its
    // record with the clear.
    {
        GnomeSystemProxy crashed(QString::fromUtf8(schema), record);
        QVERIFY(await(crashed.set(7892, {})));
    }
    GnomeSystemProxy clean(QString::fromUtf8(schema), record);
    QVERIFY(await(clean.set(7893, {})));
    QVERIFY(!clean.nothingToClear());
    QCOMPARE(http.integer("port"), 7893);
    QVERIFY(await(clean.clear()));
    QVERIFY(clean.nothingToClear());
    QVERIFY(!QFile::exists(record));
    checkUsersOwnProxyIsBack();
}

void TestGnomeProxy::missingSchemaIsNotSupported()
{
    GnomeSystemProxy proxy(u"org.tarnvale.test.missing"_s);
    QVERIFY(!await(proxy.set(7892, {})));
    QCOMPARE(proxy.failureReason(), u"not supported on this desktop"_s);
    QVERIFY(!await(proxy.clear()));
    QCOMPARE(proxy.failureReason(), GnomeSystemProxy::unsupportedReason());
}

void TestGnomeProxy::missingModuleIsNotSupported()
{
    // GSettings is reached through a module loaded on first use; without it
    // the desktop proxy is as unreachable as without the schema, and the
    // user's settings stay untouched.
    Settings root(schema);
    root.setString("mode", "auto");
    g_settings_sync();
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    tv::LateModule::setSearchDirsForTesting(QStringList { empty.path() });
    GnomeSystemProxy proxy;
    const bool setDone = await(proxy.set(7892, {}));
    const QString setReason = proxy.failureReason();
    const bool clearDone = await(proxy.clear());
    const QString clearReason = proxy.failureReason();
    tv::LateModule::setSearchDirsForTesting(std::nullopt);
    QVERIFY(!setDone);
    QCOMPARE(setReason, GnomeSystemProxy::unsupportedReason());
    QVERIFY(!clearDone);
    QCOMPARE(clearReason, GnomeSystemProxy::unsupportedReason());
    QVERIFY(!proxy.holdsPreviousValues());
    QCOMPARE(root.string("mode"), u"auto"_s);
}

QTEST_GUILESS_MAIN(TestGnomeProxy)
#include "tst_gnomeproxy.moc"
