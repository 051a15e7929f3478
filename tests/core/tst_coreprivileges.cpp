// The core's rights for TUN mode: the macOS command (stat, osascript) with
// the escaping of the path, the Linux capabilities (getcap, pkexec setcap),
// both against the tool recorders, and the outcome table of
// enableTunWithPrivileges.

#include "RecorderFixture.h"
#include "core/CorePrivileges.h"
#include "core/CorePrivilegesLinux.h"
#include "core/CorePrivilegesMac.h"
#include "state/Providers.h"
#include "support/WaitTask.h"

#include <QRegularExpression>
#include <QTest>

using namespace tv;
using namespace tv::core;
using coretest::RecorderFixture;
using namespace Qt::StringLiterals;

namespace {

// Lets a test slot, which is a plain function and no coroutine, use a task's result directly
// inside QCOMPARE.
template<typename T> T await(QCoro::Task<T> task)
{
    // A QCoro::Task can be moved but not copied, so the parameter has to be handed on with
    // std::move.
    return tv::test::wait(std::move(task));
}

// Reads an AppleScript string literal back: the text AppleScript would hold.
// None when the literal is not one literal (an unescaped quote inside).
std::optional<QString> readAppleScriptString(const QString &literal)
{
    // The length check is needed for a lone quote character, which both starts and ends with a
    // quote but is no complete literal.
    if (literal.size() < 2 || !literal.startsWith(u'"') || !literal.endsWith(u'"'))
        return std::nullopt;
    QString out;
    // Runs over the inner characters only: index 0 and the last index are the enclosing quotes.
    for (qsizetype i = 1; i < literal.size() - 1; ++i) {
        const QChar c = literal.at(i);
        if (c == u'"')
            return std::nullopt;
        if (c != u'\\') {
            out += c;
            continue;
        }
        // Steps on to the escaped character. If that is already the last index, the backslash has
        // escaped the closing quote: in a four-character literal of quote, a, backslash, quote, i
        // goes from 2 to 3 and the literal counts as unterminated.
        if (++i >= literal.size() - 1)
            return std::nullopt;
        const QChar e = literal.at(i);
        // The letters n, r and t stand for control characters; any other escaped character stands
        // for itself, which covers the escaped quote and the doubled backslash.
        out += e == u'n' ? QChar(u'\n') : e == u'r' ? QChar(u'\r') : e == u't' ? QChar(u'\t') : e;
    }
    return out;
}

// The blank in the path is deliberate test data: a command that passed the path unquoted would
// split it into two words.
const QString corePath = u"/Applications/Tarn vale.app/Contents/MacOS/TarnvaleCore"_s;

} // namespace

// Each test slot has a partner ending in _data, and Qt Test runs the slot once per row of it.
// Every row builds its own recorder fixture or provider container, so no state passes from one row
// to the next. The platform classes are checked by the arguments that reach the recorded tools,
// while enableTunWithPrivileges runs against a RecordingCorePrivileges whose answers the row sets.
class TestCorePrivileges : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void escaping_data();
    void escaping();
    void macStatAndGrant_data();
    void macStatAndGrant();
    void capabilities_data();
    void capabilities();
    void linuxGetcapAndGrant_data();
    void linuxGetcapAndGrant();
    void outcomes_data();
    void outcomes();
    void refusedRightsTurnTheStoredFlagOff_data();
    void refusedRightsTurnTheStoredFlagOff();
};

// Only the double quote, the backslash and the newline change in the literal. Dollar, semicolon,
// backquote and single quote mean nothing inside an AppleScript string and stay as they are;
// keeping the shell from acting on them is left to "quoted form of" in the script.
void TestCorePrivileges::escaping_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("literal");
    QTest::newRow("blanks") << corePath << u"\"/Applications/Tarn vale.app/Contents/MacOS/TarnvaleCore\""_s;
    // Unescaped, the first quote of this path would end the literal and the rest would be read as
    // script text.
    QTest::newRow("double quote") << u"/a/\"; rm -rf ~; \"/core"_s << u"\"/a/\\\"; rm -rf ~; \\\"/core\""_s;
    QTest::newRow("single quote") << u"/a/it's/core"_s << u"\"/a/it's/core\""_s;
    QTest::newRow("dollar") << u"/a/$(reboot)/core"_s << u"\"/a/$(reboot)/core\""_s;
    QTest::newRow("semicolon") << u"/a;reboot/core"_s << u"\"/a;reboot/core\""_s;
    QTest::newRow("backquote") << u"/a/`reboot`/core"_s << u"\"/a/`reboot`/core\""_s;
    // The path holds a real line feed; the literal holds a backslash and the letter n instead, so
    // the script stays on one line.
    QTest::newRow("newline") << u"/a\nreboot/core"_s << u"\"/a\\nreboot/core\""_s;
    // A backslash followed by a quote becomes three backslashes and a quote: two for the backslash
    // itself, one for the quote. Escaping the quotes first and the backslashes afterwards would
    // double the added backslash and let the quote end the literal.
    QTest::newRow("backslash") << u"/a\\\"/core"_s << u"\"/a\\\\\\\"/core\""_s;
}

void TestCorePrivileges::escaping()
{
    QFETCH(QString, path);
    QFETCH(QString, literal);
    // Ties the function's output to the expected column; the next check then reads that column
    // back, which proves that the expected text itself stands for the path.
    QCOMPARE(appleScriptString(path), literal);
    QCOMPARE(readAppleScriptString(literal), std::optional<QString>(path));

    // The path stands in the script only as that literal, each time under
    // "quoted form of", so the shell gets it as one single-quoted word.
    const QString script = grantPrivilegesScript(path);
    // The whole script is compared, so the order is fixed too: chown first, then chmod. A change
    // of owner can drop the set-id bits, so they are set last, on a file that already belongs to
    // root.
    const QString expected = u"do shell script \"chown root:admin \" & (quoted form of "_s + literal
        + u") & \"; chmod +sx \" & (quoted form of "_s + literal + u") with administrator privileges"_s;
    QCOMPARE(script, expected);
}

// The has column is what the stat output alone must lead to, code is the answer of the grant for
// the given osascript exit, and asked tells whether osascript runs at all.
void TestCorePrivileges::macStatAndGrant_data()
{
    QTest::addColumn<QByteArray>("statOutput");
    QTest::addColumn<int>("osascriptExit");
    QTest::addColumn<bool>("has");
    QTest::addColumn<AuthorizeCode>("code");
    QTest::addColumn<bool>("asked");
    // The code none means that nothing had to be granted, as opposed to success, which follows a
    // prompt.
    QTest::newRow("root:admin with setuid") << QByteArray("root:admin -rwsr-xr-x\n") << 0 << true << AuthorizeCode::none << false;
    // The right owner and group are not enough: without the s in the mode the prompt still comes.
    QTest::newRow("root:admin without setuid")
        << QByteArray("root:admin -rwxr-xr-x\n") << 0 << false << AuthorizeCode::success << true;
    QTest::newRow("user's file, granted") << QByteArray("me:staff -rwxr-xr-x\n") << 0 << false << AuthorizeCode::success << true;
    QTest::newRow("user's file, refused") << QByteArray("me:staff -rwxr-xr-x\n") << 1 << false << AuthorizeCode::error << true;
    // An unreadable file counts as one without rights, not as an error, so the grant is still
    // attempted.
    QTest::newRow("stat cannot read the file") << QByteArray() << 0 << false << AuthorizeCode::success << true;
}

void TestCorePrivileges::macStatAndGrant()
{
    QFETCH(QByteArray, statOutput);
    QFETCH(int, osascriptExit);
    QFETCH(bool, has);
    QFETCH(AuthorizeCode, code);
    QFETCH(bool, asked);

    RecorderFixture rec;
    rec.set("TV_REC_STAT_OUT", statOutput);
    // An empty output stands for a failing stat, so the exit code is made to match.
    if (statOutput.isEmpty())
        rec.set("TV_REC_STAT_EXIT", "1");
    rec.set("TV_REC_OSASCRIPT_EXIT", QByteArray::number(osascriptExit));
    SetuidCorePrivileges privileges(RecorderFixture::paths(), corePath);

    QCOMPARE(await(privileges.hasCorePrivileges()), has);
    // The plain path reaches stat, which runs without a shell.
    QCOMPARE(rec.argsOf(u"stat"_s).value(0), (QStringList { u"-f"_s, u"%Su:%Sg %Sp"_s, corePath }));

    // The grant looks at the rights itself before it prompts: in the row with setuid it answers
    // none and osascript is not run.
    QCOMPARE(await(privileges.grantCorePrivileges()), code);
    const QList<QStringList> osascript = rec.argsOf(u"osascript"_s);
    // QCOMPARE leaves the slot on a mismatch, so at(0) below is reached only when there is exactly
    // one call.
    QCOMPARE(osascript.size(), asked ? 1 : 0);
    if (asked)
        QCOMPARE(osascript.at(0), (QStringList { u"-e"_s, grantPrivilegesScript(corePath) }));
    // A reason is kept only for a refusal; both none and success leave it empty.
    QCOMPARE(privileges.failureReason().isEmpty(), code != AuthorizeCode::error);
}

void TestCorePrivileges::capabilities_data()
{
    QTest::addColumn<QString>("output");
    QTest::addColumn<QStringList>("caps");
    // With a blank in the path, the capability list cannot be found by splitting the line at its
    // first blank.
    const QString p = u"/opt/tarn vale/TarnvaleCore"_s;
    QTest::newRow("all three") << p + u" cap_net_admin,cap_net_bind_service,cap_net_raw=ep\n"_s
                               << QStringList { u"cap_net_admin"_s, u"cap_net_bind_service"_s, u"cap_net_raw"_s };
    // Here an equals sign stands between path and list, and the flags follow a plus sign; the
    // result must not depend on the form.
    QTest::newRow("older form") << p + u" = cap_net_admin,cap_net_raw+ep\n"_s
                                << QStringList { u"cap_net_admin"_s, u"cap_net_raw"_s };
    // The flag p without e makes a capability permitted but not effective, so it does not count.
    QTest::newRow("permitted only") << p + u" cap_net_admin=p\n"_s << QStringList {};
    // Clauses apply from left to right: the first makes both capabilities effective, the second
    // takes e away from cap_net_raw, and cap_net_admin is left.
    QTest::newRow("clauses") << p + u" cap_net_admin,cap_net_raw=ep cap_net_raw-e\n"_s << QStringList { u"cap_net_admin"_s };
    QTest::newRow("another file") << u"/opt/tarn vale/Other cap_net_admin=ep\n"_s << QStringList {};
    QTest::newRow("no capabilities") << QString() << QStringList {};
}

void TestCorePrivileges::capabilities()
{
    QFETCH(QString, output);
    QFETCH(QStringList, caps);
    const QSet<QString> parsed = parseEffectiveCapabilities(output, u"/opt/tarn vale/TarnvaleCore"_s);
    // Compared as sets, since the order in which the capabilities are listed carries no meaning.
    QCOMPARE(parsed, QSet<QString>(caps.begin(), caps.end()));
}

void TestCorePrivileges::linuxGetcapAndGrant_data()
{
    QTest::addColumn<QByteArray>("getcapOutput");
    QTest::addColumn<int>("pkexecExit");
    QTest::addColumn<AuthorizeCode>("code");
    QTest::newRow("has the capabilities") << QByteArray(
        "/opt/tarn vale/TarnvaleCore cap_net_admin,cap_net_bind_service,cap_net_raw=ep\n")
                                          << 0 << AuthorizeCode::none;
    // Only cap_net_bind_service is absent here, and that is enough to ask: all three are required.
    QTest::newRow("one missing, granted") << QByteArray("/opt/tarn vale/TarnvaleCore cap_net_admin,cap_net_raw=ep\n") << 0
                                          << AuthorizeCode::success;
    // pkexec exits with 126 when the user dismisses the authentication dialog.
    QTest::newRow("none, dialog dismissed") << QByteArray() << 126 << AuthorizeCode::error;
}

void TestCorePrivileges::linuxGetcapAndGrant()
{
    QFETCH(QByteArray, getcapOutput);
    QFETCH(int, pkexecExit);
    QFETCH(AuthorizeCode, code);

    RecorderFixture rec;
    rec.set("TV_REC_GETCAP_OUT", getcapOutput);
    rec.set("TV_REC_PKEXEC_EXIT", QByteArray::number(pkexecExit));
    const QString path = u"/opt/tarn vale/TarnvaleCore"_s;
    CapabilityCorePrivileges privileges(RecorderFixture::paths(), path);

    QCOMPARE(await(privileges.grantCorePrivileges()), code);
    // One getcap call with the path as its only argument, in every row: the check always comes
    // before any prompt.
    QCOMPARE(rec.argsOf(u"getcap"_s), (QList<QStringList> { { path } }));
    const QList<QStringList> pkexec = rec.argsOf(u"pkexec"_s);
    if (code == AuthorizeCode::none) {
        QVERIFY(pkexec.isEmpty());
        return;
    }
    // The full list is passed even when a single capability is missing, because setcap replaces
    // what the file has and does not add to it.
    QCOMPARE(pkexec,
             (QList<QStringList> {
                 { RecorderFixture::paths().setcap, u"cap_net_admin,cap_net_bind_service,cap_net_raw+ep"_s, path } }));
    // The none case has returned above, so only success and error reach this line.
    QCOMPARE(privileges.failureReason().isEmpty(), code == AuthorizeCode::success);
}

// The first four columns are the situation, the other five the expected effects. Where grantCalls
// is 0 the grant column has no influence on the outcome.
void TestCorePrivileges::outcomes_data()
{
    QTest::addColumn<bool>("wanted");
    QTest::addColumn<bool>("real");
    QTest::addColumn<bool>("hasRights");
    QTest::addColumn<AuthorizeCode>("grant");
    QTest::addColumn<bool>("success");
    QTest::addColumn<bool>("data");
    QTest::addColumn<bool>("realAfter");
    QTest::addColumn<bool>("restarted");
    QTest::addColumn<int>("grantCalls");

    QTest::newRow("off stays off") << false << false << false << AuthorizeCode::success << true << false << false << false << 0;
    QTest::newRow("turning off") << false << true << false << AuthorizeCode::success << true << false << false << false << 0;
    // TUN that is already running needs no new rights: hasRights is false here and still no grant
    // is made.
    QTest::newRow("already active") << true << true << false << AuthorizeCode::success << true << true << true << false << 0;
    // Differs from the next row only in hasRights. The grant is called once in both; with the
    // rights in place TUN goes on at once, without a restart.
    QTest::newRow("rights in place") << true << false << true << AuthorizeCode::success << true << true << true << false << 1;
    // Fresh rights lead to a core restart, and the call reports no success with an empty message.
    // The real state stays false.
    QTest::newRow("granted now: restart") << true << false << false << AuthorizeCode::success << false << false << false << true
                                          << 1;
    // A refusal is still a successful result, but with the data false: the caller goes on without
    // TUN.
    QTest::newRow("refused: TUN stays off") << true << false << false << AuthorizeCode::error << true << false << false << false
                                            << 1;
}

void TestCorePrivileges::outcomes()
{
    QFETCH(bool, wanted);
    QFETCH(bool, real);
    QFETCH(bool, hasRights);
    QFETCH(AuthorizeCode, grant);
    QFETCH(bool, success);
    QFETCH(bool, data);
    QFETCH(bool, realAfter);
    QFETCH(bool, restarted);
    QFETCH(int, grantCalls);

    state::ProviderContainer container;
    QObject context;
    // The shell watches the real TUN state, which keeps it alive.
    container.listen(state::realTunEnableProvider, &context, [](const std::optional<bool> &, const bool &) {});
    // Set only after the listener is registered, since the listener is what keeps this state alive
    // up to the read at the end.
    container.set(state::realTunEnableProvider, real);

    RecordingCorePrivileges privileges;
    privileges.has = hasRights;
    privileges.grantAnswer = grant;
    int restarts = 0;
    // The restart callback only counts, so the test sees whether a restart was requested without a
    // core running.
    const Result<bool> result = await(enableTunWithPrivileges(wanted, container, privileges, [&restarts] { ++restarts; }));

    QCOMPARE(result.isSuccess(), success);
    if (success)
        QCOMPARE(result.data, std::optional<bool>(data));
    else
        QCOMPARE(result.message, QString());
    QCOMPARE(container.read(state::realTunEnableProvider), realAfter);
    QCOMPARE(restarts, restarted ? 1 : 0);
    QCOMPARE(privileges.grantCalls, grantCalls);
}

// The TUN switches show the stored flag: after a refused prompt it is off, so
// they show what the core does; granted rights or rights in place keep it.
void TestCorePrivileges::refusedRightsTurnTheStoredFlagOff_data()
{
    QTest::addColumn<bool>("hasRights");
    QTest::addColumn<AuthorizeCode>("grant");
    QTest::addColumn<bool>("storedAfter");

    QTest::newRow("refused") << false << AuthorizeCode::error << false;
    // The stored flag survives although the call itself reports no success in this case; only a
    // refusal clears it.
    QTest::newRow("granted now") << false << AuthorizeCode::success << true;
    QTest::newRow("rights in place") << true << AuthorizeCode::success << true;
}

void TestCorePrivileges::refusedRightsTurnTheStoredFlagOff()
{
    QFETCH(bool, hasRights);
    QFETCH(AuthorizeCode, grant);
    QFETCH(bool, storedAfter);

    state::ProviderContainer container;
    config::ClashConfig patch;
    patch.tun.enable = true;
    patch.tun.stack = TunStack::gvisor;
    container.set(state::patchClashConfigProvider, patch);
    RecordingCorePrivileges privileges;
    privileges.has = hasRights;
    privileges.grantAnswer = grant;
    await(enableTunWithPrivileges(true, container, privileges, [] {}));

    config::ClashConfig expected = patch;
    expected.tun.enable = storedAfter;
    // The whole config is compared, so a change to any field other than tun.enable fails the test
    // as well.
    QCOMPARE(container.read(state::patchClashConfigProvider), expected);
}

// The guiless main creates a QCoreApplication, which gives the tasks an event loop without needing
// a display.
QTEST_GUILESS_MAIN(TestCorePrivileges)
#include "tst_coreprivileges.moc"
