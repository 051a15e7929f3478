/*
 * Checks what the user sees and what the log records when messages, dialogs, failing tasks and
 * links are handled, using recording doubles in place of a window and a browser. A failure travels
 * from a coroutine through safeRun to the UserMessages object held by GlobalState, with a line to
 * AppLogger on the way. Links go through showLinkError or openExternalLink to the launcher
 * installed by setUrlLauncher. The doubles are members shared by every test, so init() must reset
 * and install them before each one. The toast queue is tested apart from these, on a VirtualClock
 * moved by hand.
 */
#include "base/AppLogger.h"
#include "controller/GlobalState.h"
#include "controller/SafeRun.h"
#include "state/Links.h"
#include "state/UserMessages.h"
#include "support/WaitTask.h"

#include <QTest>
#include <stdexcept>

using namespace tv;
using namespace tv::state;
using namespace tv::controller;
using namespace Qt::StringLiterals;
using tv::test::wait;

namespace {

QCoro::Task<int> succeed(int value)
{
    co_return value;
}

QCoro::Task<int> fail(QString text)
{
    // The co_return below is never reached, but it makes this function a coroutine. The exception
    // is therefore kept in the task and raised where the task is awaited; without it the throw
    // would leave the call itself.
    throw std::runtime_error(text.toStdString());
    co_return 0;
}

// Captures the application log's lines for one test.
struct LogCapture
{
    QStringList lines;
    // The writer holds this object's address, so a capture must stay where it was built and not be
    // copied.
    LogCapture()
    {
        AppLogger::instance().setWriter([this](const QString &line) { lines.append(line); });
    }
    // Detaches the writer while lines still exists; a later log line would otherwise be appended
    // to a destroyed list.
    ~LogCapture() { AppLogger::instance().setWriter({}); }
};

} // namespace

class TestUserMessages : public QObject
{
    Q_OBJECT

    RecordingUserMessages m_messages;
    // Declared after m_messages, whose address it receives in init(), and so destroyed before it.
    GlobalState m_global;
    RecordingUrlLauncher m_launcher;

private Q_SLOTS:
    // Qt Test calls this before every test function and again before each data row, so the counts
    // checked in a test start from zero.
    void init()
    {
        m_messages.clear();
        m_messages.answers.clear();
        m_global.setUserMessages(&m_messages);
        // With no function here, linkOpening() expects web addresses to open; linkFailures()
        // installs one that refuses.
        m_launcher.canOpen = {};
        m_launcher.failure.reset();
        m_launcher.checked.clear();
        m_launcher.opened.clear();
        m_launcher.openedExternal.clear();
        setUrlLauncher(&m_launcher);
    }
    // Called after each test, failed ones included, so the installed pointer does not outlast the
    // launcher.
    void cleanup() { setUrlLauncher(nullptr); }

    void confirmDialog()
    {
        // Without a title the builder falls back to "tip". The order of the actions counts too:
        // index 0 is the refusal, index 1 the consent.
        const ConfirmDialogModel untitled = buildConfirmDialog(u"Sure?"_s);
        QCOMPARE(untitled.title, u"tip"_s);
        QCOMPARE(untitled.message, u"Sure?"_s);
        QCOMPARE(untitled.contentWidth, 300);
        QCOMPARE(untitled.contentMaxHeight, 200);
        QCOMPARE(untitled.actions.size(), 2);
        QCOMPARE(untitled.actions[0].label, u"Cancel"_s);
        QCOMPARE(untitled.actions[0].result, false);
        QCOMPARE(untitled.actions[1].label, u"Confirm"_s);
        QCOMPARE(untitled.actions[1].result, true);
        QCOMPARE(buildConfirmDialog(u"m"_s, u"Delete"_s).title, u"Delete"_s);

        // The answer comes back as given; a dismissal is none.
        m_messages.answers = { true, false, std::nullopt };
        // Answers are used up from the front, one per dialog. The optional has to be compared as a
        // whole, because false (Cancel pressed) and none (dismissed) mean different things and a
        // plain truth test would merge them.
        QCOMPARE(wait(m_global.showConfirmDialog(u"a"_s)), std::optional<bool>(true));
        QCOMPARE(wait(m_global.showConfirmDialog(u"b"_s)), std::optional<bool>(false));
        QCOMPARE(wait(m_global.showConfirmDialog(u"c"_s)), std::nullopt);
        QCOMPARE(m_messages.dialogs.size(), 3);

        // No window: no dialog, none.
        GlobalState headless;
        QCOMPARE(wait(headless.showConfirmDialog(u"d"_s)), std::nullopt);
    }

    void showMessageSkipsEmptyText()
    {
        m_global.showMessage(QString());
        m_global.showMessage(u"hello"_s);
        QCOMPARE(m_messages.messages, QStringList { u"hello"_s });
        GlobalState headless;
        headless.showMessage(u"nobody sees this"_s); // no window: nothing, no crash
    }

    void safeRunSuccess()
    {
        QStringList order;
        SafeRunOptions options;
        options.onStart = [&] { order << u"start"_s; };
        options.onEnd = [&] { order << u"end"_s; };
        const auto result = wait(safeRun(
            m_global,
            [&] {
                // safeRun gets a callable, not a task: a QCoro task starts running as soon as it
                // is created, so passing succeed(7) directly would put the work ahead of onStart.
                order << u"task"_s;
                return succeed(7);
            },
            options));
        QCOMPARE(result, std::optional<int>(7));
        QCOMPARE(order, (QStringList { u"start"_s, u"task"_s, u"end"_s }));
        QVERIFY(m_messages.messages.isEmpty());
    }

    // Silent: a toast; not silent: the "tip" dialog, while safeRun has
    // already answered none. One warning line in both cases.
    void safeRunFailure_data()
    {
        QTest::addColumn<bool>("silent");
        QTest::addColumn<std::optional<QString>>("title");
        QTest::addColumn<QString>("logLine");
        // The whole line is compared, including the comma and space at its end. A missing title
        // appears as the word null, a given one as itself.
        QTest::newRow("silent, no title") << true << std::optional<QString>() << u"[APP] null ===> boom, "_s;
        QTest::newRow("dialog, with title") << false << std::optional<QString>(u"apply"_s) << u"[APP] apply ===> boom, "_s;
    }
    void safeRunFailure()
    {
        QFETCH(bool, silent);
        QFETCH(std::optional<QString>, title);
        QFETCH(QString, logLine);
        LogCapture log;
        int ends = 0;
        SafeRunOptions options;
        options.silent = silent;
        options.title = title;
        options.onEnd = [&] { ++ends; };
        const auto result = wait(safeRun(
            m_global, [] { return fail(u"boom"_s); }, options));
        QCOMPARE(result, std::nullopt);
        QCOMPARE(ends, 1);
        QCOMPARE(log.lines, QStringList { logLine });
        if (silent) {
            QCOMPARE(m_messages.messages, QStringList { u"boom"_s });
            QVERIFY(m_messages.dialogs.isEmpty());
        } else {
            QVERIFY(m_messages.messages.isEmpty());
            QCOMPARE(m_messages.dialogs.size(), 1);
            QCOMPARE(m_messages.dialogs[0].title, u"tip"_s);
            QCOMPARE(m_messages.dialogs[0].message, u"boom"_s);
        }
    }

    // A failure while reporting still runs onEnd, then reaches the caller.
    void safeRunReportFailureStillEnds()
    {
        class Throwing final : public UserMessages
        {
        public:
            QCoro::Task<std::optional<bool>> showConfirmDialog(ConfirmDialogModel) override { co_return std::nullopt; }
            void showMessage(const QString &, std::optional<MessageAction>) override { throw std::runtime_error("no host"); }
            void showSnack(const QString &, int, SnackTone, const QObject *) override { }
        } throwing;
        // A separate GlobalState, so m_global never holds the address of the local object; being
        // declared later, it is also destroyed first.
        GlobalState global;
        global.setUserMessages(&throwing);
        LogCapture log;
        int ends = 0;
        // silent keeps its default, and the test depends on that: only showMessage throws here, so
        // a report sent to showConfirmDialog would end quietly and the expected exception would
        // not come.
        SafeRunOptions options;
        options.onEnd = [&] { ++ends; };
        QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                                 wait(safeRun(
                                     global, [] { return fail(u"x"_s); }, options)));
        QCOMPARE(ends, 1);
    }

    void toastQueueAndAction()
    {
        VirtualClock clock;
        MessageManagerState manager(&clock);
        QStringList ran;
        const QString first = manager.message(u"one"_s, MessageAction { u"Undo"_s, [&] { ran << u"undo"_s; } });
        manager.message(u"two"_s);
        // One toast shows at a time and later ones wait: after "one" and "two", one is shown and
        // one queued.
        QCOMPARE(manager.shown().size(), 1);
        QCOMPARE(manager.shown()[0].text, u"one"_s);
        QCOMPARE(manager.queued(), 1);

        // The action's press removes the toast before the action runs.
        manager.message(u"three"_s);
        // Starts as true so that the check below also fails if the action never runs.
        bool shownWhileRunning = true;
        MessageManagerState other(&clock);
        const QString id
            = other.message(u"x"_s, MessageAction { u"Go"_s, [&] { shownWhileRunning = !other.shown().isEmpty(); } });
        other.runAction(id);
        QVERIFY(!shownWhileRunning);

        // Pressing the action of "one" ends it early, and "two" moves up without the clock
        // advancing.
        manager.runAction(first);
        QCOMPARE(ran, QStringList { u"undo"_s });
        QCOMPARE(manager.shown().size(), 1);
        QCOMPARE(manager.shown()[0].text, u"two"_s);

        // Each toast stays 3 s, then the next one shows.
        clock.advance(2999);
        // The clock has stood at 0 until now, so "two" has been showing since 0 ms: still there at
        // 2999, replaced by "three" at 3000, which goes at 6000.
        QCOMPARE(manager.shown()[0].text, u"two"_s);
        clock.advance(1);
        QCOMPARE(manager.shown()[0].text, u"three"_s);
        clock.advance(3000);
        QVERIFY(manager.shown().isEmpty());
        QCOMPARE(manager.queued(), 0);
    }

    // A failing action leaves the toast dismissed.
    void failingActionStillDismisses()
    {
        VirtualClock clock;
        MessageManagerState manager(&clock);
        const QString id = manager.message(u"a"_s, MessageAction { u"Go"_s, [] { throw std::runtime_error("bad"); } });
        manager.message(u"b"_s);
        // The action's exception reaches the caller of runAction, yet "a" is gone and the queued
        // "b" has taken its place.
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, manager.runAction(id));
        QCOMPARE(manager.shown().size(), 1);
        QCOMPARE(manager.shown()[0].text, u"b"_s);
    }

    void linkOpening_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("opens");
        QTest::newRow("https") << u"https://example.invalid/page?a=1"_s << true;
        QTest::newRow("http") << u"http://example.invalid/"_s << true;
        QTest::newRow("local file") << u"file:///etc/passwd"_s << false;
        QTest::newRow("other scheme") << u"smb://host/share"_s << false;
        QTest::newRow("no host") << u"https:///path"_s << false;
        QTest::newRow("not a link") << u"just words"_s << false;
    }
    void linkOpening()
    {
        QFETCH(QString, link);
        QFETCH(bool, opens);
        showLinkError(link, m_messages);
        QCOMPARE(m_launcher.opened.size(), opens ? 1 : 0);
        if (opens) {
            QCOMPARE(m_launcher.opened[0], QUrl(link));
            QVERIFY(m_messages.snacks.isEmpty());
        } else {
            QCOMPARE(m_messages.snacks.size(), 1);
            QCOMPARE(m_messages.snacks[0].text, u"Unable to open link"_s);
            QCOMPARE(m_messages.snacks[0].durationMs, 4000);
        }

        // Installed after showLinkError, so only lines from openExternalLink are counted. That
        // function is given no UserMessages, and a refused link leaves a log line where
        // showLinkError leaves a snack. The launcher's list carries over, hence 2 opened links,
        // one from each call.
        LogCapture log;
        openExternalLink(link);
        QCOMPARE(m_launcher.opened.size(), opens ? 2 : 0);
        if (opens)
            QVERIFY(m_launcher.openedExternal.last());
        QCOMPARE(log.lines.size(), opens ? 0 : 1);
    }

    void linkFailures()
    {
        // A launcher that fails: the snack shows the error; nothing when the
        // view is gone.
        m_launcher.failure = u"no browser"_s;
        showLinkError(u"https://example.invalid"_s, m_messages);
        QCOMPARE(m_messages.snacks.size(), 1);
        QCOMPARE(m_messages.snacks[0].text, u"Unable to open link: no browser"_s);
        // The last argument tells whether the view still exists; with false, the count stays at
        // the 1 left by the call before.
        showLinkError(u"https://example.invalid"_s, m_messages, [] { return false; });
        QCOMPARE(m_messages.snacks.size(), 1);

        LogCapture log;
        openExternalLink(u"https://example.invalid/x"_s);
        QCOMPARE(log.lines, QStringList { u"[APP] 打开链接失败: no browser"_s });
        log.lines.clear();
        // No link at all is not an error: none and a null string are both passed over silently,
        // while text that is no link, such as "just words", is logged.
        openExternalLink(std::nullopt);
        openExternalLink(QString());
        QVERIFY(log.lines.isEmpty());

        // A link that cannot be opened is logged with the address masked.
        m_launcher.failure.reset();
        // The address is valid https and the launcher's own failure is cleared, so the refusal can
        // come only from this function.
        m_launcher.canOpen = [](const QUrl &) { return false; };
        openExternalLink(u"https://example.invalid/secret"_s);
        QCOMPARE(log.lines, QStringList { u"[APP] Unable to open link: ****"_s });
    }
};

// Builds a main() with a QCoreApplication, so no display is needed. The .moc include below is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestUserMessages)
#include "tst_user_messages.moc"
