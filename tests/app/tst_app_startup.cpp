// Start-up: the bootstrap in a temporary home, the locale choice, damaged
// settings, the single-instance lock (in the process and between two
// processes), the window size rules and the render pause.

#include "AppProcess.h"
#include "app/Application.h"
#include "app/Bootstrap.h"
#include "app/ErrorApp.h"
#include "app/MainWindow.h"
#include "app/SingleInstance.h"
#include "app/Theme.h"
#include "base/AppLogger.h"
#include "base/AppPaths.h"
#include "base/Clock.h"
#include "base/RenderController.h"
#include "base/Throttler.h"
#include "config/Config.h"
#include "config/Migration.h"
#include "config/Preferences.h"
#include "config/SecretStore.h"
#include "controller/GlobalState.h"
#include "l10n/MessageLookup.h"
#include "profiles/AppDatabase.h"
#include "profiles/ProfilesDao.h"
#include "state/Providers.h"
#include "widgets/ColorScheme.h"
#include "support/WaitTask.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QEnterEvent>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QScopeGuard>
#include <future>
#include <sys/stat.h>

using namespace tv;
using namespace tv::app;

using tv::test::privateEnvironment;
using tv::test::storeSettingsWithoutUpdateCheck;

namespace {

// The program's arguments in tests: the panel's configuration is looked for
// only on a closed loopback port, never outside.
QStringList appArguments()
{
    return { QStringLiteral("--config-source"), QStringLiteral("http://127.0.0.1:9/config.json") };
}

// The processes whose parent is `parent` and whose name is `name`.
QList<qint64> childrenNamed(qint64 parent, const QByteArray &name)
{
    // Scans the numeric folders of /proc and reads each one's stat line, which has the form "pid
    // (name) state parent ...". For "4321 (TarnvaleCore) S 4300 ..." the name is TarnvaleCore and
    // the parent is 4300. The kernel cuts this name to 15 characters, so a longer `name` would not
    // match.
    QList<qint64> found;
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString &entry : entries) {
        bool ok = false;
        const qint64 pid = entry.toLongLong(&ok);
        // Entries such as "self" or "sys" are not process numbers.
        if (!ok)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        // A process may end between the listing and this open, so a failure here only means there
        // is nothing left to match.
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QByteArray line = stat.readAll();
        // The name itself may hold spaces and parentheses, so it runs from the first "(" to the
        // last ")". Splitting the whole line at spaces would shift the fields after such a name.
        const qsizetype open = line.indexOf('('), close = line.lastIndexOf(')');
        if (open < 0 || close < open)
            continue;
        // Skips the ")" and the space after it, so index 0 is the state letter and index 1 the
        // parent's number.
        const QList<QByteArray> rest = line.mid(close + 2).split(' ');
        if (rest.size() > 1 && line.mid(open + 1, close - open - 1) == name && rest.at(1).toLongLong() == parent)
            found.append(pid);
    }
    return found;
}

// Alive and not a zombie.
bool isRunning(qint64 pid)
{
    // An ended process keeps its /proc entry until its parent collects it, so the file's existence
    // alone does not prove that it runs. The state letter after the name tells the two apart: "Z"
    // is a zombie.
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype close = line.lastIndexOf(')');
    // The size check comes before the read of the state letter, so a cut or empty line counts as
    // not running instead of reading past the end.
    return close > 0 && line.size() > close + 2 && line.at(close + 2) != 'Z';
}

} // namespace

namespace {

// A file that cannot be opened and an empty one both give an empty array. A caller comparing two
// readings must first check that the earlier one is not empty, or two failed reads would count as
// equal.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A store, a database and a lock in one temporary folder.
struct Home
{
    // Removes the folder when the Home is destroyed. The tests declare the Home before the stores
    // and databases that use it, so those are destroyed first.
    QTemporaryDir dir;
    QString prefsPath() const { return dir.filePath(QStringLiteral("preferences.json")); }
    std::unique_ptr<config::Preferences> preferences()
    {
        // The path is captured by value, so the opener does not depend on this Home. Each call
        // makes a separate store with its own empty in-memory secrets; two stores from one Home
        // share only what has reached the file.
        const QString path = prefsPath();
        return std::make_unique<config::Preferences>([path] { return config::Preferences::openFile(path); },
                                                     std::make_shared<config::MemorySecretStore>());
    }
};

// Stands in for the window's frame source and counts the calls, so a test can tell a pause that
// was carried out from one that was only scheduled.
class FakeGate final : public FrameGate
{
public:
    void suspendFrames() override { ++suspended; }
    void restoreFrames() override { ++restored; }
    void requestFrame() override { }
    int suspended = 0;
    int restored = 0;
};

} // namespace

// Qt Test runs the private slots in the order of their declaration and calls a slot named with the
// suffix _data first, to get the rows of the test of the same name. The single-instance locks
// belong to the process and not to one test, so a test that takes one must release it before the
// next one starts.
class TstAppStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // Drops the log lines of this process. The programs started as child processes have their
        // own logger, and their output is still read by the tests below.
        AppLogger::instance().setWriter([](const QString &) {});
    }

    void bootstrapSeedsTheSettingsProvidersAndChoosesTheLocale_data()
    {
        QTest::addColumn<std::optional<QString>>("stored");
        QTest::addColumn<QString>("expected");
        QTest::newRow("no stored locale: the platform's") << std::optional<QString>() << QStringLiteral("ja");
        // This optional holds a value, an empty string, unlike the row above, which holds none.
        // Both must fall back to the platform's locale.
        QTest::newRow("empty stored locale: the platform's") << std::optional<QString>(QString()) << QStringLiteral("ja");
        QTest::newRow("stored zh_CN") << std::optional<QString>(QStringLiteral("zh_CN")) << QStringLiteral("zh_CN");
    }

    // Writes settings and a profile to disk, runs the whole bootstrap on them and compares the
    // providers with the configuration it returns. Some values are also compared with literals, so
    // a configuration that was read wrongly and then copied faithfully would still fail.
    void bootstrapSeedsTheSettingsProvidersAndChoosesTheLocale()
    {
        QFETCH(std::optional<QString>, stored);
        QFETCH(QString, expected);
        Home home;
        auto preferences = home.preferences();
        config::Config saved;
        saved.appSettingProps.locale = stored;
        saved.appSettingProps.showLabel = false;
        saved.windowProps.width = 900;
        saved.windowProps.height = 650;
        // The same id as the profile stored below, so the current profile exists in the database.
        saved.currentProfileId = 7;
        saved.overrideDns = true;
        QVERIFY(test::wait(preferences->saveConfig(saved)));
        // Marks the stored data as being of the current version, so that the bootstrap reads it as
        // it stands.
        test::wait(preferences->setVersion());

        profiles::AppDatabase database(home.dir.path());
        config::Profile stored1;
        stored1.id = 7;
        stored1.label = QStringLiteral("home");
        // The profile has to be in the database before the bootstrap starts, because the bootstrap
        // reads the list itself. The result is the row's id, and the check shows that the given 7
        // was kept and not replaced by a generated one.
        QFuture<qint64> added = database.profilesDao().upsert(stored1);
        added.waitForFinished();
        QCOMPARE(added.result(), qint64(7));
        controller::GlobalState global;
        StartupTrace trace;
        BootstrapEnv env;
        // The environment takes plain pointers; the store and the database stay owned by this
        // test. They are declared before the result and so outlive its container.
        env.preferences = preferences.get();
        env.database = &database;
        // A lock inside the temporary folder does not collide with a copy of the program that the
        // user has running.
        env.lockPath = home.dir.filePath(QStringLiteral("TarnvaleCore.lock"));
        // Fixed answers for brightness and locale keep the outcome independent of the desktop on
        // which the tests run.
        env.brightness = [] { return state::Brightness::dark; };
        env.platformLocale = [] { return l10n::Locale { QStringLiteral("ja"), {}, {} }; };
        BootstrapResult result = test::wait(bootstrapProviderContainer(global, 12, std::move(env), trace));
        // Released before the first check, because a failing QCOMPARE leaves the function at once
        // and would keep the lock held for the tests that follow.
        releaseSingleInstanceLocks();

        state::ProviderContainer &c = *result.container;
        const config::Config &want = result.config;
        // The chosen locale is not written back: with nothing stored, the setting stays without a
        // value although "ja" is in use.
        QCOMPARE(want.appSettingProps.locale, stored);
        QCOMPARE(c.read(state::appSettingProvider), want.appSettingProps);
        QCOMPARE(c.read(state::windowSettingProvider).width, 900.0);
        QCOMPARE(c.read(state::vpnSettingProvider), want.vpnProps);
        QCOMPARE(c.read(state::networkSettingProvider), want.networkProps);
        QCOMPARE(c.read(state::themeSettingProvider), want.themeProps);
        QCOMPARE(c.read(state::currentProfileIdProvider), std::optional<qint64>(7));
        QCOMPARE(c.read(state::davSettingProvider), want.davProps);
        QCOMPARE(c.read(state::overrideDnsProvider), true);
        QCOMPARE(c.read(state::proxiesStyleSettingProvider), want.proxiesStyleProps);
        QCOMPARE(c.read(state::patchClashConfigProvider), want.patchClashConfig);
        // The runtime providers start from the initial AppState.
        QCOMPARE(c.read(state::versionProvider), 12);
        // The value that the environment's brightness callback returned above.
        QCOMPARE(c.read(state::systemBrightnessProvider), state::Brightness::dark);
        QCOMPARE(c.read(state::coreStatusProvider), CoreStatus::connecting);
        // The profiles read beside the container's building and the messages' loading.
        const QList<config::Profile> profiles = c.read(state::profilesProvider);
        QCOMPARE(profiles.size(), 1);
        QCOMPARE(profiles.at(0).label, QStringLiteral("home"));
        // The first frame's scheme was computed ahead under the key the window reads.
        QVERIFY(widgets::hasColorSchemeAhead());
        // Reading the scheme uses up the one computed ahead. Were it stored under another key than
        // the one read here, it would still be waiting and the next check would fail.
        currentScheme(c);
        QVERIFY(!widgets::hasColorSchemeAhead());
        QCOMPARE(result.locale.toString(), expected);
        // The first check looks at what the bootstrap reports, this one at the locale that the
        // message lookup really uses. A missing name becomes an empty string, which matches none
        // of the rows.
        QCOMPARE(l10n::currentLocaleName().value_or(QString()), expected);
        QCOMPARE(global.packageInfo().has_value(), true);
    }

    // Start-up must end with the damaged-data error and leave the folder as it was: the settings
    // file keeps its bytes and no database file appears.
    void damagedSettingsStopStartUpAndWriteNothing()
    {
        Home home;
        {
            // This store lives only in the inner scope, so it is gone before the file's bytes are
            // taken for the later comparison.
            auto preferences = home.preferences();
            // Version 1 with a field of the wrong type: unreadable current data.
            QVERIFY(test::wait(preferences->setString(config::prefs::config(),
                                                      QStringLiteral("{\"appSettingProps\":{\"autoLaunch\":\"yes\"}}"))));
            test::wait(preferences->setVersion());
        }
        const QByteArray before = fileBytes(home.prefsPath());
        QVERIFY(!before.isEmpty());

        // A new store on the same file, so the bootstrap meets what is on disk and not values
        // remembered by the store that wrote them.
        auto preferences = home.preferences();
        // Constructing the database must not create its file. The check for database.sqlite below
        // depends on the file being opened only when it is first used.
        profiles::AppDatabase database(home.dir.path());
        controller::GlobalState global;
        StartupTrace trace;
        BootstrapEnv env;
        env.preferences = preferences.get();
        env.database = &database;
        env.lockPath = home.dir.filePath(QStringLiteral("TarnvaleCore.lock"));
        QString message;
        try {
            // The bootstrap's exception comes out of this wait. If none is thrown, the message
            // stays empty and the comparison below fails.
            test::wait(bootstrapProviderContainer(global, 12, std::move(env), trace));
        } catch (const std::exception &e) {
            message = QString::fromUtf8(e.what());
        }
        releaseSingleInstanceLocks();
        QCOMPARE(message, config::LocalDataDamagedError::message());
        // The trace has to name the step at which start-up stopped, as it is shown to the user
        // with the message.
        QVERIFY(trace.text().contains(QStringLiteral("migrateIfNeeded")));
        QCOMPARE(fileBytes(home.prefsPath()), before);
        QVERIFY(!QFile::exists(home.dir.filePath(QStringLiteral("database.sqlite"))));

        ErrorApp view(message, trace.text());
        QCOMPARE(view.findChild<QLabel *>(QStringLiteral("errorDetails"))->text(),
                 QStringLiteral("Local data is damaged. A reset is required to fix this issue."));
        const QString copied = ErrorApp::copyText(message, trace.text());
        QVERIFY(copied.startsWith(QStringLiteral("=== ERROR ===\n")));
        // Checks the joint between the two parts of the copied text: the message's last word, an
        // empty line, the second heading and a trace numbered from 0.
        QVERIFY(copied.contains(QStringLiteral("issue.\n\n=== STACK TRACE ===\n#0 ")));
    }

    void theLockIsExclusiveAndItsFailuresAreReported()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("TarnvaleCore.lock"));
        // The returned outcome is dropped at the end of this statement, yet the lock stays held,
        // as the next line shows. Only releaseSingleInstanceLocks gives it back.
        QVERIFY(acquireSingleInstanceLock(path).acquired());
        // A second attempt is refused even inside the process that holds the lock, and is reported
        // as heldElsewhere.
        QCOMPARE(acquireSingleInstanceLock(path).kind, LockOutcome::Kind::heldElsewhere);
        releaseSingleInstanceLocks();
        QVERIFY(acquireSingleInstanceLock(path).acquired());
        releaseSingleInstanceLocks();

        // A folder that cannot be written: a failure with its reason, not "another instance".
        const QString locked = dir.filePath(QStringLiteral("readonly"));
        QVERIFY(QDir().mkpath(locked));
        ::chmod(QFile::encodeName(locked).constData(), 0500);
        // Root may write regardless of the folder's mode 0500, so the attempt would succeed there
        // and the check would make no sense.
        if (::geteuid() != 0) {
            const LockOutcome outcome = acquireSingleInstanceLock(locked + QStringLiteral("/TarnvaleCore.lock"));
            QCOMPARE(outcome.kind, LockOutcome::Kind::failed);
            QVERIFY(outcome.reason.contains(QStringLiteral("TarnvaleCore.lock")));
        }
        // Missing parent folders are not created; the attempt is reported as failed.
        const LockOutcome missing = acquireSingleInstanceLock(dir.filePath(QStringLiteral("no/such/dir/TarnvaleCore.lock")));
        QCOMPARE(missing.kind, LockOutcome::Kind::failed);
        ::chmod(QFile::encodeName(locked).constData(), 0700);
    }

    // The show request's socket with a deep home (the support folder) and a
    // deep or a short runtime folder: where its path would not fit in a
    // socket address it goes to the user's short private folder, with a note
    // for the log, and a second start still reaches the first.
    void theShowRequestReachesTheRunningInstanceFromADeepHome_data()
    {
        QTest::addColumn<int>("runtimeDepth");
        QTest::addColumn<bool>("moved");
        // The root path has 16 characters, so the runtime folder is asked to be 30 - 20 + 16 = 26
        // long and leaves room for a socket name. In the next row it is 196, beyond the 108 bytes
        // that a Linux socket address holds.
        QTest::newRow("short runtime folder") << 30 << false;
        QTest::newRow("deep runtime folder") << 200 << true;
    }

    void theShowRequestReachesTheRunningInstanceFromADeepHome()
    {
        QFETCH(int, runtimeDepth);
        QFETCH(bool, moved);
        // A fixed template in /tmp, not the default temporary folder, keeps the root short. The
        // lengths computed below rely on that.
        QTemporaryDir root(QStringLiteral("/tmp/tvsi-XXXXXX"));
        const auto deep = [&root](const QString &name, int length) {
            QString path = root.filePath(name);
            // Adds folders of at most 50 letters, as one file name may not exceed 255 bytes. The
            // slash is not counted, so the path ends one character over: "support" starts at 24
            // and grows to 75, 126, 177 and 201 for a wanted 200. A length of 0 adds nothing.
            while (path.size() < length)
                path += QStringLiteral("/") + QString(std::min(50, int(length - path.size())), QLatin1Char('d'));
            QDir().mkpath(path);
            ::chmod(QFile::encodeName(path).constData(), 0700);
            return path;
        };
        const QString runtime = deep(QStringLiteral("r"), root.path().size() + runtimeDepth - 20);
        const QString support = deep(QStringLiteral("support"), 200);
        const QString tmp = deep(QStringLiteral("tmp"), 0);
        const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR");
        const QByteArray savedTmp = qgetenv("TMPDIR");
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        qputenv("TMPDIR", QFile::encodeName(tmp));
        // Runs on each way out of the test, including a failed check, so the changed folders do
        // not leak into later tests or the programs they start.
        const auto restore = qScopeGuard([&] {
            qputenv("XDG_RUNTIME_DIR", savedRuntime);
            // An unset variable and an empty one are different things, so TMPDIR is removed again
            // if it was not set before.
            savedTmp.isNull() ? qunsetenv("TMPDIR") : qputenv("TMPDIR", savedTmp);
        });

        const SocketPathChoice place = showRequestSocketPath(support);
        QVERIFY2(fitsSocketAddress(place.path), qPrintable(place.path + QStringLiteral(" ") + place.note));
        // The path lies in the runtime folder or in the short private folder, depending on
        // `moved`, and the note explaining the move appears only in the second case.
        QCOMPARE(place.path.startsWith(runtime + QStringLiteral("/")), !moved);
        QCOMPARE(place.path.startsWith(tmp + QStringLiteral("/tarnvale-")), moved);
        QCOMPARE(place.note.contains(QStringLiteral("longer than a socket path may be")), moved);
        // Two processes have to arrive at the same path without talking to each other, so the
        // choice must not contain anything random or tied to one process.
        QCOMPARE(showRequestSocketPath(support).path, place.path); // the second start finds the same

        ShowRequestServer server;
        QSignalSpy shown(&server, &ShowRequestServer::showRequested);
        QVERIFY2(server.listen(place.path), qPrintable(server.errorString()));
        // The second start asks with blocking waits: from a thread of its own.
        auto asked = std::async(std::launch::async, [path = place.path] { return requestShowFromRunningInstance(path, 10000); });
        // This wait keeps the event loop of the test's thread running, which the server needs to
        // accept and answer the request. Calling get() first would block that loop.
        QTRY_COMPARE_WITH_TIMEOUT(shown.count(), 1, 10000);
        QVERIFY(asked.get());
    }

    void aSecondInstanceExitsWithZeroAndTheFirstStays()
    {
        const QString program = QStringLiteral(TV_BIN_DIR "/tarnvale");
        if (!QFile::exists(program))
            QSKIP("the application is not built");
        QTemporaryDir home;
        // Both processes get this same environment, and with it the same home, which is what makes
        // them compete for one lock.
        const QProcessEnvironment env = privateEnvironment(home);
        // Must be done before the first start, as the program reads its settings while starting.
        storeSettingsWithoutUpdateCheck(home);

        QProcess first;
        first.setProcessEnvironment(env);
        first.start(program, appArguments());
        QVERIFY(first.waitForStarted());
        // Running once the first frame is logged.
        QByteArray output;
        // The macro evaluates the expression again on each try, so the output is gathered piece by
        // piece and the words are found even when they arrive in two reads.
        QTRY_VERIFY_WITH_TIMEOUT((output += first.readAllStandardOutput()).contains("first frame"), 60000);
        QCOMPARE(first.state(), QProcess::Running);

        QProcess second;
        second.setProcessEnvironment(env);
        second.start(program, appArguments());
        QVERIFY(second.waitForFinished(30000));
        QCOMPARE(second.exitStatus(), QProcess::NormalExit);
        QCOMPARE(second.exitCode(), 0);
        // The second process must leave before it gets as far as a window.
        QVERIFY(!second.readAllStandardOutput().contains("first frame"));

        // The first one asked to show its window; it keeps running until told to end.
        QTest::qWait(200);
        QCOMPARE(first.state(), QProcess::Running);
        first.terminate(); // SIGTERM: the orderly exit
        QVERIFY(first.waitForFinished(10000));
        // NormalExit shows that the program handled the signal itself; a process killed by SIGTERM
        // would be reported as CrashExit.
        QCOMPARE(first.exitStatus(), QProcess::NormalExit);
        QCOMPARE(first.exitCode(), 0);
    }

    // The controller joins the running program: after the first frame the
    // core starts (the stand-in placed beside the program) and the profile
    // is applied; SIGTERM runs the controller's exit, which stops the core.
    void theRunningProgramStartsTheCoreAndItsExitStopsIt()
    {
        const QString program = QStringLiteral(TV_BIN_DIR "/tarnvale");
        if (!QFile::exists(program) || !QFile::exists(QStringLiteral(TV_BIN_DIR "/TarnvaleCore")))
            QSKIP("the application or the core stand-in is not built");
        QTemporaryDir home;
        QProcess app;
        app.setProcessEnvironment(privateEnvironment(home));
        storeSettingsWithoutUpdateCheck(home);
        app.start(program, appArguments());
        QVERIFY(app.waitForStarted());
        QByteArray output;
        QTRY_VERIFY_WITH_TIMEOUT((output += app.readAllStandardOutput()).contains("init status"), 60000);
        // Looks only at children of this program, so a core belonging to another run is not
        // counted. It must happen before terminate(), since a process that outlives its parent is
        // given a new one and could no longer be found this way.
        const QList<qint64> cores = childrenNamed(app.processId(), "TarnvaleCore");
        QCOMPARE(cores.size(), 1);

        app.terminate();
        QVERIFY(app.waitForFinished(10000));
        // Collects what was written during the exit; the line searched for below appears only
        // then.
        output += app.readAllStandardOutput();
        QCOMPARE(app.exitStatus(), QProcess::NormalExit);
        QCOMPARE(app.exitCode(), 0);
        QVERIFY2(output.contains("[APP] exit"), output.right(2000).constData());
        // The core went with it (not left running as an orphan).
        QTRY_VERIFY_WITH_TIMEOUT(!isRunning(cores.first()), 5000);
    }

    // The minimum is 380 x 400. If either side falls below it, both sides go back to the default:
    // 300 x 700 becomes 680 x 580 and not 380 x 700.
    void windowSizeRules_data()
    {
        QTest::addColumn<double>("width");
        QTest::addColumn<double>("height");
        QTest::addColumn<QSize>("expected");
        QTest::newRow("fresh installation 0 x 0") << 0.0 << 0.0 << QSize(680, 580);
        QTest::newRow("300 x 700, too narrow") << 300.0 << 700.0 << QSize(680, 580);
        QTest::newRow("900 x 650 kept") << 900.0 << 650.0 << QSize(900, 650);
        QTest::newRow("negative height") << 900.0 << -1.0 << QSize(680, 580);
        QTest::newRow("exactly the minimum") << 380.0 << 400.0 << QSize(380, 400);
        QTest::newRow("one pixel too low") << 380.0 << 399.0 << QSize(680, 580);
    }

    void windowSizeRules()
    {
        QFETCH(double, width);
        QFETCH(double, height);
        QFETCH(QSize, expected);
        config::WindowProps props;
        props.width = width;
        props.height = height;
        props.top = 10;
        props.left = 20;
        // The rule is checked first as a plain function, then through the service on a real
        // window, where the minimum size and the close handling are set as well.
        QCOMPARE(startupWindowSize(props), expected);

        MainWindow window;
        WindowService service(window);
        service.setupWindow(11, props);
        QCOMPARE(window.size(), expected);
        QCOMPARE(window.minimumSize(), QSize(380, 400));
        QVERIFY(window.preventClose());
        // Setting the window up must not show it; that is left to the caller.
        QVERIFY(!window.isVisible());
        QVERIFY(!window.windowFlags().testFlag(Qt::FramelessWindowHint)); // Linux keeps its decorations
    }

    // A first start on a screen smaller than the default size opens a window
    // that fits the screen (never below the minimum); a stored size is the
    // user's and is kept. The screen's size is fixed when the program starts,
    // so each row runs this suite again on an offscreen screen of that size.
    void defaultSizeFitsTheScreen_data()
    {
        QTest::addColumn<QSize>("screen");
        QTest::addColumn<double>("storedWidth");
        QTest::addColumn<double>("storedHeight");
        QTest::addColumn<QSize>("expected");
        // Each side is the smaller of the default and the screen: min(680, 420) = 420 and min(580,
        // 580) = 580. The third row gives 320 x 300 that way and is raised to the minimum of 380 x
        // 400.
        QTest::newRow("420 x 580 screen") << QSize(420, 580) << 0.0 << 0.0 << QSize(420, 580);
        QTest::newRow("600 x 500 screen") << QSize(600, 500) << 0.0 << 0.0 << QSize(600, 500);
        QTest::newRow("smaller than the minimum") << QSize(320, 300) << 0.0 << 0.0 << QSize(380, 400);
        QTest::newRow("large screen") << QSize(1400, 900) << 0.0 << 0.0 << QSize(680, 580);
        QTest::newRow("stored size kept") << QSize(420, 580) << 900.0 << 650.0 << QSize(900, 650);
    }

    void defaultSizeFitsTheScreen()
    {
        QFETCH(QSize, screen);
        QFETCH(double, storedWidth);
        QFETCH(double, storedHeight);
        QFETCH(QSize, expected);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        // The offscreen platform plugin reads its list of screens from this JSON file, named in
        // QT_QPA_PLATFORM below.
        const QString config = dir.filePath(QStringLiteral("screen.json"));
        QFile file(config);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("{\"screens\": [{\"name\": \"small\", \"x\": 0, \"y\": 0, \"width\": %1, "
                                  "\"height\": %2, \"logicalDpi\": 96, \"logicalBaseDpi\": 96, \"dpr\": 1}]}")
                       .arg(screen.width()).arg(screen.height()).toUtf8());
        // Closing flushes the text to disk; the child must find the complete file when it starts.
        file.close();

        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        // Stored width and height, then expected width and height, separated by spaces. The first
        // row becomes "0 0 420 580".
        env.insert(QStringLiteral("TV_SCREEN_ROW"), QStringLiteral("%1 %2 %3 %4").arg(storedWidth).arg(storedHeight).arg(expected.width()).arg(expected.height()));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // Starts this same test program again; the function's name as argument makes Qt Test run
        // that one alone.
        child.start(QCoreApplication::applicationFilePath(), { QStringLiteral("windowSizeOnThisScreen") });
        QVERIFY(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        // The exit code alone is not enough, because a skipped test also ends with 0. The PASS
        // line proves that the child received its row and made the comparison.
        QVERIFY2(child.exitCode() == 0 && output.contains("PASS   : TstAppStartup::windowSizeOnThisScreen"), output.constData());
    }

    // The child side of the rows above (skipped when run on its own).
    void windowSizeOnThisScreen()
    {
        // Without the variable the split gives a single empty part, so the size is 1 and the test
        // is skipped.
        const QStringList row = qEnvironmentVariable("TV_SCREEN_ROW").split(u' ');
        if (row.size() != 4)
            QSKIP("runs as the child of defaultSizeFitsTheScreen");
        config::WindowProps props;
        props.width = row[0].toDouble();
        props.height = row[1].toDouble();
        MainWindow window;
        WindowService service(window);
        service.setupWindow(11, props);
        QCOMPARE(window.size(), QSize(row[2].toInt(), row[3].toInt()));
    }

    // Covers what the window reports to the rest of the program: settled sizes, refused closes and
    // hovers.
    void onlyResizesToAtLeastTheMinimumAreStored()
    {
        // The minimum itself is accepted, and one pixel less on either side is refused however
        // large the other side is.
        QVERIFY(isStorableWindowSize({ 380, 400 }));
        QVERIFY(!isStorableWindowSize({ 379, 800 }));
        QVERIFY(!isStorableWindowSize({ 800, 399 }));

        MainWindow window;
        window.show();
        QSignalSpy resized(&window, &MainWindow::resized);
        window.resize(700, 600);
        window.resize(710, 610);
        QTRY_COMPARE(resized.count(), 1); // one report when the size has settled
        // The single report carries the last size; the 700 x 600 in between is never announced.
        QCOMPARE(resized.first().first().toSize(), QSize(710, 610));

        QSignalSpy closes(&window, &MainWindow::closeRequested);
        // With closing prevented, close() only emits the request and the window stays visible, so
        // the receiver decides what happens.
        window.setPreventClose(true);
        window.close();
        QCOMPARE(closes.count(), 1);
        QVERIFY(window.isVisible());

        // The pointer over the window (entering it, moving over a child) reports a hover.
        auto *child = new QWidget(&window);
        child->setGeometry(10, 10, 100, 100);
        child->show();
        QSignalSpy hovers(&window, &MainWindow::hovered);
        // The event is built and sent directly, so the check does not need a real pointer.
        // Delivery is immediate, which is why the count can be compared without waiting.
        QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
        QCoreApplication::sendEvent(&window, &enter);
        QCOMPARE(hovers.count(), 1);
        QTest::mouseMove(child, QPoint(20, 20));
        // One move may be delivered as more than one event, so the count is given only a lower
        // bound.
        QTRY_VERIFY(hovers.count() >= 2);
    }

    void minimiseThenRestoreWithinFiveSecondsNeverPauses()
    {
        // Time moves only through advance(), so the five-second limit is tested exactly and
        // without waiting. The clock is declared first because the throttler keeps using it.
        VirtualClock clock;
        Throttler throttler(&clock);
        FakeGate gate;
        RenderController render(gate, throttler, AppLogger::instance());

        render.schedulePause(); // minimised
        // The pause is due at 5000 ms and is cancelled at 4900. The further 10000 ms show that it
        // was really dropped and not merely put off.
        clock.advance(4900);
        render.cancelPauseAndResume(); // restored
        clock.advance(10000);
        QCOMPARE(gate.suspended, 0);
        QVERIFY(!render.isPaused());

        render.schedulePause(); // hidden for good
        // Scheduled at 14900 ms, the new pause is due at 19900, which this step reaches exactly:
        // the limit itself already counts, and the earlier cancel does not affect a later pause.
        clock.advance(5000);
        QCOMPARE(gate.suspended, 1);
        QVERIFY(render.isPaused());
    }
};

// Creates the QApplication that the windows need and reads the command line, through which
// defaultSizeFitsTheScreen picks a single test. The .moc file is included below because the
// Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TstAppStartup)
#include "tst_app_startup.moc"
