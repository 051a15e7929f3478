// Overwrite scripts: what a run answers for each kind of result, the
// watchdog, the redacted copy, and the test, apply and restore flows over
// fakes of the core.

#include "base/LateModule.h"
#include "profiles/AppDatabase.h"
#include "profiles/OverwriteScripts.h"
#include "profiles/ProfileList.h"
#include "profiles/ScriptRunner.h"
#include "state/Providers.h"
#include "support/WaitTask.h"

#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTest>

using namespace tv;
using namespace tv::profiles;
using config::Profile;
using config::Script;

namespace {

// The odd entries matter to several tests: of the three proxies one has no name or type and one is
// a plain text, and the provider "odd" is a number. The test messages count 3 proxies and 1 group
// from here, so an entry added or removed changes the expected texts of testTexts_data,
// applyPasses and redacted.
Json sampleConfig()
{
    return parseJson(QByteArrayLiteral(
        "{\n"
        "\"mixed-port\": 7890,\n"
        "\"proxies\": [\n"
        "{\"name\": \"hk\", \"type\": \"ss\", \"server\": \"1.2.3.4\", \"port\": 443, \"password\": \"secret\"},\n"
        "{\"server\": \"5.6.7.8\"},\n"
        "\"plain\"\n"
        "],\n"
        "\"proxy-groups\": [{\"name\": \"Main\", \"type\": \"select\", \"proxies\": [\"hk\"]}],\n"
        "\"proxy-providers\": {\"remote\": {\"type\": \"http\", \"url\": \"https://sub.invalid/p\", \"path\": \"./p.yaml\", "
        "\"interval\": 60},\n"
        "\"odd\": 5},\n"
        "\"rules\": [\"MATCH,Main\"]\n"
        "}"));
}

// Turns a script error into its text and gives an empty text when the run succeeds, so callers
// that expect a failure must check for content. Exceptions other than ScriptError pass through to
// the test.
QString runError(const QString &script, const Json &config)
{
    try {
        test::wait(runOverwriteScript(script, config));
    } catch (const ScriptError &e) {
        return e.text();
    }
    return {};
}

// The id is what makes this the profile the flows look for; testWithoutSubscription changes
// nothing but the id to make it unfindable. The overwrite type is left at its default, which the
// apply tests rely on being standard.
Profile subscription()
{
    Profile p;
    p.id = state::subscriptionProfileId;
    p.label = QStringLiteral("Sub");
    p.autoUpdateDuration = std::chrono::hours(24);
    return p;
}

// The configuration is taken by value so that the coroutine's frame owns it and does not depend on
// the caller's object.
QCoro::Task<Json> readyConfig(Json config)
{
    co_return config;
}

QCoro::Task<Json> failingConfig()
{
    throw std::runtime_error("Profile file not found");
    // Never reached, but a co_return in the body is what makes this a coroutine. Without it the
    // exception would leave the call itself instead of being delivered where the task is awaited.
    co_return Json();
}

QCoro::Task<std::optional<QString>> readyText(std::optional<QString> text)
{
    co_return text;
}

QCoro::Task<bool> answer(bool yes)
{
    co_return yes;
}

// The flows' view of the rest of the application, with a scripted core.
struct FlowFixture
{
    FlowFixture()
        : db(dir.path())
        , notifier(container, db.profilesDao())
        , context { container, notifier }
    {
        // The flows wait these delays for real, so they are cut to 1 ms to keep the tests quick.
        context.settleMs = 1;
        context.checkDelayMs = 1;
        context.rollbackDelayMs = 1;
        // The lambdas hold the fixture's address and read its fields when called, not now. A test
        // can therefore change the configuration or script text after construction, but the
        // fixture must stay where it is while a flow runs.
        context.getProfileConfig = [this](qint64) { return readyConfig(config); };
        context.readScript = [this](Script) { return readyText(scriptText); };
        // Call n records the type it saw first, and the list's new size then selects entry n - 1
        // of the scripted statuses and refusals. With statuses { disconnected, connected }, the
        // first restart appends, reads index 0 and leaves the core disconnected; the rollback's
        // restart reads index 1 and connects.
        context.restartCore = [this]() -> QCoro::Task<QString> {
            restarts.append(notifier.profiles().isEmpty() ? OverwriteType::standard : currentType());
            // Set before the possible throw, so a restart that throws still leaves the status at
            // connected unless the test scripted another. The flow then has only the exception to
            // tell it of the failure.
            container.set(state::coreStatusProvider, statusAfterRestart.value(restarts.size() - 1, CoreStatus::connected));
            if (restartThrows)
                throw std::runtime_error("core binary missing");
            // Past the end of the list this gives an empty text, which stands for a configuration
            // the core accepted.
            co_return refusals.value(restarts.size() - 1);
        };
    }

    // Also answers standard when there is no subscription profile, so a test that checks for
    // standard should have set one.
    OverwriteType currentType() const
    {
        for (const Profile &p : notifier.profiles()) {
            if (state::isSubscriptionProfile(p))
                return p.overwriteType;
        }
        return OverwriteType::standard;
    }
    std::optional<qint64> currentScriptId() const
    {
        for (const Profile &p : notifier.profiles()) {
            if (state::isSubscriptionProfile(p))
                return p.scriptId;
        }
        return std::nullopt;
    }

    // Members are built in this order and destroyed in reverse: the directory exists before the
    // database opens in it and outlasts it, and the notifier needs the container and database
    // above it. Moving a member breaks the initialisers.
    QTemporaryDir dir;
    AppDatabase db;
    state::ProviderContainer container;
    ProfilesNotifier notifier;
    OverwriteScriptContext context;
    Json config = sampleConfig();
    std::optional<QString> scriptText = QStringLiteral("const main = (c) => c;");
    QList<OverwriteType> restarts; // the overwrite type each restart saw
    // One entry for each restart in turn; a restart without an entry ends connected.
    QList<CoreStatus> statusAfterRestart;
    QStringList refusals;
    bool restartThrows = false;
};

// Only the id matters to the flows' checks. The script's text comes from the fixture's scriptText
// whichever script is asked for.
Script script(qint64 id)
{
    Script s;
    s.id = id;
    s.label = QStringLiteral("S");
    return s;
}

} // namespace

// Qt Test runs the slots in the order declared here, with initTestCase first and each _data slot
// before its test. The time-out, memory limit and engine search path outlive a single test, so a
// test that changes one has to put it back for those after it.
class TestScriptRunner : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void results_data();
    void results();
    void objectResultKeepsOrder();
    void watchdogStopsEndlessScripts();
    void noHostAccess();
    void hostileScriptsEndAsErrors_data();
    void hostileScriptsEndAsErrors();
    void withoutTheEngineProgram();
    void redacted();
    void proxiesComeBackAfterTheRun();
    void testTexts_data();
    void testTexts();
    void testWithoutSubscription();
    void testWhenTheConfigCannotBeRead();
    void applyPasses();
    void applyDeclinedChangesNothing();
    void applyRollsBack_data();
    void applyRollsBack();
    void applyRestartError();
    void restore();
};

void TestScriptRunner::initTestCase()
{
    // Long enough that a slow start of the engine does not look like an endless script.
    // hostileScriptsEndAsErrors measures against this value, so the two must change together.
    setOverwriteScriptTimeout(std::chrono::milliseconds(10000));
}

void TestScriptRunner::results_data()
{
    QTest::addColumn<QString>("script");
    // Compared with contains, so a row may give only the stable part of a message, such as the
    // error's class name.
    QTest::addColumn<QString>("error"); // empty: no error
    QTest::addColumn<QByteArray>("expected"); // the result's "rules" as JSON

    QTest::newRow("object") << QStringLiteral("function main(c) { c.rules = ['MATCH,DIRECT']; return c; }") << QString()
                            << QByteArray("[\"MATCH,DIRECT\"]");
    QTest::newRow("null gives the input") << QStringLiteral("const main = (c) => null;") << QString()
                                          << QByteArray("[\"MATCH,Main\"]");
    // The script's changes to its copy do not count without a result.
    QTest::newRow("undefined gives the input")
        << QStringLiteral("const main = (c) => { c.rules = []; };") << QString() << QByteArray("[\"MATCH,Main\"]");
    QTest::newRow("number") << QStringLiteral("const main = () => 1;") << QStringLiteral("main returned a number")
                            << QByteArray();
    QTest::newRow("array") << QStringLiteral("const main = () => [1];") << QStringLiteral("main returned an array")
                           << QByteArray();
    QTest::newRow("text") << QStringLiteral("const main = () => 'x';") << QStringLiteral("main returned a text") << QByteArray();
    QTest::newRow("throw error") << QStringLiteral("const main = () => { throw new TypeError('bad'); };")
                                 << QStringLiteral("TypeError: bad") << QByteArray();
    QTest::newRow("throw text") << QStringLiteral("const main = () => { throw 'plain'; };") << QStringLiteral("plain")
                                << QByteArray();
    QTest::newRow("syntax") << QStringLiteral("const main = (c) => {") << QStringLiteral("SyntaxError") << QByteArray();
    QTest::newRow("no main") << QStringLiteral("const x = 1;") << QStringLiteral("ReferenceError") << QByteArray();
    QTest::newRow("promise") << QStringLiteral("const main = (c) => Promise.resolve(c);") << QStringLiteral("Promise")
                             << QByteArray();
    // An object with a then function is refused just as a real Promise is, though it is otherwise
    // a plain object.
    QTest::newRow("thenable") << QStringLiteral("const main = (c) => ({ then: () => c });") << QStringLiteral("Promise")
                              << QByteArray();
    // The result has to be written as JSON to leave the engine, and an object that contains itself
    // cannot be.
    QTest::newRow("cycle") << QStringLiteral("const main = (c) => { c.self = c; return c; };") << QStringLiteral("TypeError")
                           << QByteArray();
}

void TestScriptRunner::results()
{
    QFETCH(QString, script);
    QFETCH(QString, error);
    QFETCH(QByteArray, expected);
    Json config = sampleConfig();
    // Removed so that the last check can tell that the run itself adds the empty object. The rows
    // that return nothing pass that check too: the input they fall back to is the completed one,
    // not the bare configuration given here.
    config.erase("proxy-providers");
    if (!error.isEmpty()) {
        // A script that unexpectedly succeeds gives an empty text here, which contains no expected
        // error, so the row fails.
        const QString text = runError(script, config);
        QVERIFY2(text.contains(error), qPrintable(text));
        return;
    }
    const Json result = test::wait(runOverwriteScript(script, config));
    QCOMPARE(dumpJson(result.at("rules")), expected);
    // A missing "proxy-providers" reaches the script as an empty object.
    QVERIFY(result.at("proxy-providers") == Json::object());
}

void TestScriptRunner::objectResultKeepsOrder()
{
    // A line separator inside a text of the configuration reaches the script intact.
    Json config = sampleConfig();
    // The bytes after the Chinese text are U+2028. JSON allows it unescaped inside a string, but
    // JavaScript before ES2019 treated it as a line end there, so a configuration pasted into
    // source text could break on it.
    config["name"] = "中文\xE2\x80\xA8";
    const Json result = test::wait(
        runOverwriteScript(QStringLiteral("const main = (c) => ({ z: 1, a: c['mixed-port'], m: c.name });"), config));
    // The keys stand in the order the script wrote them, z before a, not sorted. There are just
    // three, so a returned object replaces the configuration and is not merged into it.
    QCOMPARE(dumpJson(result), QByteArray("{\"z\":1,\"a\":7890,\"m\":\"中文\xE2\x80\xA8\"}"));
}

void TestScriptRunner::watchdogStopsEndlessScripts()
{
    // An endless script ends only by the watchdog: its error says so.
    setOverwriteScriptTimeout(std::chrono::milliseconds(300));
    QCOMPARE(runError(QStringLiteral("const main = (c) => { while (true) {} };"), sampleConfig()),
             QStringLiteral("script timed out"));
    // One that builds its result in an endless toJSON is stopped as well.
    QCOMPARE(runError(QStringLiteral("const main = (c) => ({ toJSON() { for (;;) {} } });"), sampleConfig()),
             QStringLiteral("script timed out"));
    // Put back before the next run, which would otherwise have to start the engine and finish
    // within 300 ms, as would the tests after this one.
    setOverwriteScriptTimeout(std::chrono::milliseconds(10000));
    // The next run is not affected.
    QVERIFY(test::wait(runOverwriteScript(QStringLiteral("const main = (c) => c;"), sampleConfig())).is_object());
}

void TestScriptRunner::noHostAccess()
{
    // typeof answers "undefined" for a name that does not exist instead of throwing, so one script
    // can probe all of them.
    const Json result = test::wait(runOverwriteScript(
        QStringLiteral("const main = (c) => ({ kinds: [typeof XMLHttpRequest, typeof require, typeof Qt, typeof print, "
                       "typeof console, typeof fetch, typeof setTimeout, typeof process] });"),
        sampleConfig()));
    for (const Json &kind : result.at("kinds"))
        QCOMPARE(kind.get<std::string>(), std::string("undefined"));
    // Only the word "Error" is required, so the test holds that the import fails as a script error
    // without fixing which kind.
    QVERIFY(runError(QStringLiteral("const main = (c) => import('/etc/passwd');"), sampleConfig()).contains(u"Error"));
}

void TestScriptRunner::hostileScriptsEndAsErrors_data()
{
    QTest::addColumn<QString>("script");
    QTest::addColumn<QString>("error"); // empty: a result or any script error but the time-out

    // Each of these once overflowed the native stack, wrote past a buffer
    // or took all memory of the application. In the engine's own process
    // with its larger stack some of them even finish.
    const QString deep = QStringLiteral("let a = []; for (let i = 0; i < 100000; i++) a = [a]; ");
    // Each pass wraps the array in another one, so turning it into text has to descend 100,000
    // levels.
    QTest::newRow("String() of an array 100k deep")
        << QStringLiteral("const main = (c) => { %1 return { s: String(a) }; };").arg(deep) << QString();
    QTest::newRow("join() of an array 100k deep")
        << QStringLiteral("const main = (c) => { %1 return { s: a.join() }; };").arg(deep) << QString();
    QTest::newRow("flat(Infinity) of an array 100k deep")
        << QStringLiteral("const main = (c) => { %1 return { s: a.flat(Infinity) }; };").arg(deep) << QString();
    QTest::newRow("RegExp of 100k nested groups")
        << QStringLiteral("const main = (c) => ({ m: new RegExp('('.repeat(100000) + 'a' + ')'.repeat(100000)).exec('a') });")
        << QString();
    // A Proxy with an empty handler passes each operation on to its target, so a single property
    // read travels through all 100,000 layers.
    QTest::newRow("100k nested Proxy objects")
        << QStringLiteral("const main = (c) => { let p = {}; for (let i = 0; i < 100000; i++) p = new Proxy(p, {}); "
                          "return { x: p.x, k: Object.keys(p) }; };")
        << QString();
    // The memory limit ends these two.
    QTest::newRow("a text doubled past 1 GB")
        << QStringLiteral("const main = (c) => { let s = 'x'; for (let i = 0; i < 40; i++) { s += s; s.indexOf('y'); } "
                          "return { n: s.length }; };")
        << QStringLiteral("out of memory");
    // Each text is 1 << 20 = 1,048,576 characters plus the current length, which makes every one
    // different so that none can be shared. Even at one byte a character, about 128 of them fill
    // the 128 MB set by the test.
    QTest::newRow("a push loop of 1 MB texts")
        << QStringLiteral("const main = (c) => { const a = []; for (;;) a.push('x'.repeat(1 << 20) + a.length); };")
        << QStringLiteral("out of memory");
}

void TestScriptRunner::hostileScriptsEndAsErrors()
{
    // The engine is a child process of ours: a script that exhausts it ends
    // the child, and the run fails with a script error. A smaller data limit
    // than the usual 512 MB keeps the test quick.
    QFETCH(QString, script);
    QFETCH(QString, error);
    setOverwriteScriptMemoryLimitForTesting(128 * 1024 * 1024);
    QElapsedTimer timer;
    timer.start();
    QString failure;
    // runError is not used here because a script may also finish, and then its result must be an
    // object. An empty failure text means that it did.
    try {
        const Json result = test::wait(runOverwriteScript(script, sampleConfig()));
        QVERIFY(result.is_object());
    } catch (const ScriptError &e) {
        failure = e.text();
    }
    const qint64 elapsedMs = timer.elapsed();
    // The override is taken back before the checks below, because a failed check leaves the
    // function at once and would carry the small limit into the following tests.
    setOverwriteScriptMemoryLimitForTesting(0);
    QVERIFY2(failure != u"script timed out", qPrintable(failure));
    if (!error.isEmpty())
        QVERIFY2(failure.contains(error), qPrintable(failure));
    // Kept under the 10,000 ms time-out: the run must end through the engine's own limits, not
    // because the watchdog was about to stop it.
    QVERIFY2(elapsedMs < 9000, qPrintable(QStringLiteral("%1 ms: %2").arg(elapsedMs).arg(failure)));
    // The next run is not affected.
    QVERIFY(test::wait(runOverwriteScript(QStringLiteral("const main = (c) => c;"), sampleConfig())).is_object());
}

void TestScriptRunner::withoutTheEngineProgram()
{
    // The engine is a program of ours run for each script; where it cannot
    // be found, every run fails with the reason instead of crashing.
    QTemporaryDir empty;
    QVERIFY(empty.isValid());
    // An empty directory as the only place to search makes the program impossible to find without
    // touching the real one.
    LateModule::setSearchDirsForTesting(QStringList { empty.path() });
    const QString script = QStringLiteral("const main = (c) => c;");
    const QString error = runError(script, sampleConfig());
    // Restored before the first check, so a failure there does not leave the later tests without
    // an engine.
    LateModule::setSearchDirsForTesting(std::nullopt);
    // The message goes on with the place searched, which differs on each run, so only its start is
    // compared.
    QVERIFY2(error.startsWith(u"script engine not available: tarnvale-scriptengine not found in "), qPrintable(error));
    // The same script now runs, which shows that a failed search is not remembered.
    QVERIFY(test::wait(runOverwriteScript(script, sampleConfig())).is_object());
}

void TestScriptRunner::redacted()
{
    const Json reduced = redactProxyConfig(sampleConfig());
    // Only name and type survive. The second proxy, which had just a server, comes out with the
    // fill-in values "Node" and "ss", and the plain text passes unchanged.
    QCOMPARE(dumpJson(reduced.at("proxies")),
             QByteArray("[{\"name\":\"hk\",\"type\":\"ss\"},{\"name\":\"Node\",\"type\":\"ss\"},\"plain\"]"));
    // The provider loses its url and path but keeps type and interval; a provider that is not an
    // object is left as it is.
    QCOMPARE(dumpJson(reduced.at("proxy-providers")), QByteArray("{\"remote\":{\"type\":\"http\",\"interval\":60},\"odd\":5}"));
    QVERIFY(reduced.at("rules") == sampleConfig().at("rules"));
    QVERIFY(reduced.at("mixed-port") == 7890);
}

void TestScriptRunner::proxiesComeBackAfterTheRun()
{
    const Json config = sampleConfig();
    // The script deletes the proxies, empties the providers and clears the rules. The first two
    // come back from the original configuration, while the rules stay cleared, so only those two
    // sections are out of the script's reach.
    const Json result = test::wait(runScriptOverProfile(
        QStringLiteral("const main = (c) => { delete c.proxies; c['proxy-providers'] = {}; c.rules = []; return c; };"), config));
    QVERIFY(result.at("proxies") == config.at("proxies"));
    QVERIFY(result.at("proxy-providers") == config.at("proxy-providers"));
    QVERIFY(result.at("rules") == Json::array());
    // A script that sees servers sees none.
    const Json seen = test::wait(runScriptOverProfile(QStringLiteral("const main = (c) => ({ seen: c.proxies });"), config));
    // The key "seen" is not one of the restored sections, so it still holds exactly what the
    // script was given.
    QCOMPARE(dumpJson(seen.at("seen")),
             QByteArray("[{\"name\":\"hk\",\"type\":\"ss\"},{\"name\":\"Node\",\"type\":\"ss\"},\"plain\"]"));
}

void TestScriptRunner::testTexts_data()
{
    QTest::addColumn<std::optional<QString>>("text");
    QTest::addColumn<bool>("passed");
    QTest::addColumn<QString>("message");
    // The count takes in every entry of the list: the nameless proxy and the plain text are two of
    // the 3.
    QTest::newRow("unchanged") << std::optional<QString>(QStringLiteral("const main = (c) => c;")) << true
                               << QStringLiteral("测试通过\n• 代理节点: 3 个\n• 代理组: 1 个");
    QTest::newRow("returns nothing") << std::optional<QString>(QStringLiteral("const main = (c) => {};")) << true
                                     << QStringLiteral("测试通过\n• 代理节点: 3 个\n• 代理组: 1 个");
    // Unlike runScriptOverProfile's result, the one judged here keeps the script's deletions;
    // otherwise this warning could not arise. A null group list counts as none.
    QTest::newRow("deletes everything") << std::optional<QString>(
        QStringLiteral("const main = (c) => { delete c.proxies; c['proxy-groups'] = null; return c; };"))
                                        << false << QStringLiteral("警告：脚本删除了所有代理配置");
    // Removing only the proxies passes with a count of 0, because one group is left. The warning
    // above needs both to be gone.
    QTest::newRow("keeps one group") << std::optional<QString>(
        QStringLiteral("const main = (c) => { c.proxies = []; return c; };"))
                                     << true << QStringLiteral("测试通过\n• 代理节点: 0 个\n• 代理组: 1 个");
    QTest::newRow("number") << std::optional<QString>(QStringLiteral("const main = () => 2;")) << false
                            << QStringLiteral("脚本执行错误:\nmain returned a number, not a configuration object");
    QTest::newRow("proxies as a map") << std::optional<QString>(
        QStringLiteral("const main = (c) => { c.proxies = {}; return c; };"))
                                      << false << QStringLiteral("脚本执行错误:\n\"proxies\" is object, not a list");
    QTest::newRow("missing file") << std::optional<QString>() << false << QStringLiteral("错误：脚本内容为空");
    QTest::newRow("empty file") << std::optional<QString>(QString()) << false << QStringLiteral("错误：脚本内容为空");
    // Only a missing or zero-length text counts as empty. Two blanks are run as a script, which
    // then fails for want of a main.
    QTest::newRow("blanks are text") << std::optional<QString>(QStringLiteral("  ")) << false
                                     << QStringLiteral("脚本执行错误:\nReferenceError: main is not defined");
}

void TestScriptRunner::testTexts()
{
    QFETCH(std::optional<QString>, text);
    QFETCH(bool, passed);
    QFETCH(QString, message);
    FlowFixture f;
    f.notifier.setProfile(subscription());
    f.scriptText = text;
    const ScriptTestResult result = test::wait(testOverwriteScript(f.context, script(1)));
    QCOMPARE(result.message, message);
    QCOMPARE(result.passed, passed);
}

void TestScriptRunner::testWithoutSubscription()
{
    FlowFixture f;
    Profile local = subscription();
    // A profile is present but is not the subscription, so this covers a failed lookup rather than
    // an empty list.
    local.id = 5;
    f.notifier.setProfile(local);
    const ScriptTestResult result = test::wait(testOverwriteScript(f.context, script(1)));
    QVERIFY(!result.passed);
    QCOMPARE(result.message, QStringLiteral("错误：找不到订阅配置"));
    // Applying ends at the test failure without asking.
    bool asked = false;
    // The lambda refers to a local variable, which is fine because the wait returns only after the
    // flow has ended.
    const ScriptFlowResult flow = test::wait(applyScript(f.context, script(1), [&asked](QString) {
        asked = true;
        return answer(true);
    }));
    QCOMPARE(flow.outcome, ScriptFlowOutcome::testFailed);
    QCOMPARE(flow.message, QStringLiteral("错误：找不到订阅配置"));
    QVERIFY(!asked);
}

void TestScriptRunner::testWhenTheConfigCannotBeRead()
{
    FlowFixture f;
    f.notifier.setProfile(subscription());
    // The subscription is found this time, so the error comes from reading its configuration and
    // is reported as a failed test instead of escaping to the caller.
    f.context.getProfileConfig = [](qint64) { return failingConfig(); };
    const ScriptTestResult result = test::wait(testOverwriteScript(f.context, script(1)));
    QVERIFY(!result.passed);
    QCOMPARE(result.message, QStringLiteral("测试过程错误:\nProfile file not found"));
}

void TestScriptRunner::applyPasses()
{
    FlowFixture f;
    f.notifier.setProfile(subscription());
    QList<ScriptFlowProgress> steps;
    QString shown;
    const ScriptFlowResult flow = test::wait(applyScript(
        f.context, script(77),
        [&shown](QString message) {
            shown = message;
            return answer(true);
        },
        [&steps](ScriptFlowProgress p) { steps.append(p); }));
    QCOMPARE(flow.outcome, ScriptFlowOutcome::applied);
    QCOMPARE(flow.message, QStringLiteral("✅ 脚本应用成功，核心已重启"));
    // The user is asked with the test's own message, so the counts are known before anything is
    // changed.
    QCOMPARE(shown, QStringLiteral("测试通过\n• 代理节点: 3 个\n• 代理组: 1 个"));
    // The single restart already saw the script type: the profile has to be updated before the
    // core restarts, or the core would load the old setting.
    QCOMPARE(f.restarts, QList<OverwriteType> { OverwriteType::script });
    QCOMPARE(f.currentScriptId(), std::optional<qint64>(77));
    QCOMPARE(steps,
             (QList<ScriptFlowProgress> { ScriptFlowProgress::testingStarted, ScriptFlowProgress::testingFinished,
                                          ScriptFlowProgress::restartingStarted, ScriptFlowProgress::restartingFinished }));
}

void TestScriptRunner::applyDeclinedChangesNothing()
{
    FlowFixture f;
    f.notifier.setProfile(subscription());
    const ScriptFlowResult flow = test::wait(applyScript(f.context, script(77), [](QString) { return answer(false); }));
    QCOMPARE(flow.outcome, ScriptFlowOutcome::cancelled);
    // The test has run and passed by now, but neither the profile nor the core is touched until
    // the answer is yes.
    QVERIFY(f.restarts.isEmpty());
    QCOMPARE(f.currentType(), OverwriteType::standard);
}

void TestScriptRunner::applyRollsBack_data()
{
    QTest::addColumn<CoreStatus>("status");
    QTest::addColumn<QString>("refusal");
    QTest::newRow("disconnected") << CoreStatus::disconnected << QString();
    QTest::newRow("still connecting") << CoreStatus::connecting << QString();
    // The status alone looks like success here, so this row holds that a refusal text is enough to
    // roll back.
    QTest::newRow("connected but refused") << CoreStatus::connected << QStringLiteral("proxy group Main: 'x' not found");
}

void TestScriptRunner::applyRollsBack()
{
    QFETCH(CoreStatus, status);
    QFETCH(QString, refusal);
    FlowFixture f;
    // Starts from another script instead of standard mode, so a rollback that merely reset the
    // profile would be noticed.
    Profile before = subscription();
    before.overwriteType = OverwriteType::script;
    before.scriptId = 5;
    f.notifier.setProfile(before);
    // The first entry is for the attempt and the second for the rollback's restart. The single
    // refusal below likewise applies to the attempt only.
    f.statusAfterRestart = { status, CoreStatus::connected };
    f.refusals = { refusal };
    const ScriptFlowResult flow = test::wait(applyScript(f.context, script(77), [](QString) { return answer(true); }));
    QCOMPARE(flow.outcome, ScriptFlowOutcome::coreStartFailed);
    QCOMPARE(flow.message, scriptTexts::coreStartFailed);
    // The previous setting, with its script id, is back and the core restarted with it.
    QCOMPARE(f.restarts.size(), 2);
    QCOMPARE(f.currentType(), OverwriteType::script);
    QCOMPARE(f.currentScriptId(), std::optional<qint64>(5));
}

void TestScriptRunner::applyRestartError()
{
    FlowFixture f;
    f.notifier.setProfile(subscription());
    f.restartThrows = true;
    const ScriptFlowResult flow = test::wait(applyScript(f.context, script(77), [](QString) { return answer(true); }));
    // The rollback's own restart fails as well: its error reaches the flow.
    QCOMPARE(flow.outcome, ScriptFlowOutcome::failed);
    QCOMPARE(flow.message, QStringLiteral("core binary missing"));
    QCOMPARE(f.currentType(), OverwriteType::standard);
    QCOMPARE(f.currentScriptId(), std::nullopt);

    // A restart that fails once is rolled back with the error text.
    FlowFixture g;
    g.notifier.setProfile(subscription());
    // Replaces the fixture's fake with one that throws on its first call only. The lambda stays
    // stored in the context while the coroutine runs, which its captured reference needs.
    g.context.restartCore = [&g]() -> QCoro::Task<QString> {
        g.restarts.append(g.currentType());
        if (g.restarts.size() == 1)
            throw std::runtime_error("socket gone");
        co_return QString();
    };
    const ScriptFlowResult once = test::wait(applyScript(g.context, script(77), [](QString) { return answer(true); }));
    QCOMPARE(once.outcome, ScriptFlowOutcome::failed);
    QCOMPARE(once.message, QStringLiteral("重启核心时出错:\nsocket gone\n\n已回滚配置"));
    // The attempt saw the script type and the rollback the restored one.
    QCOMPARE(g.restarts, (QList<OverwriteType> { OverwriteType::script, OverwriteType::standard }));
}

void TestScriptRunner::restore()
{
    FlowFixture f;
    Profile p = subscription();
    p.overwriteType = OverwriteType::script;
    p.scriptId = 9;
    f.notifier.setProfile(p);
    // Declining leaves the script type in place; the same fixture is then used for the accepted
    // case.
    ScriptFlowResult flow = test::wait(restoreStandardMode(f.context, script(9), [] { return answer(false); }));
    QCOMPARE(flow.outcome, ScriptFlowOutcome::cancelled);
    QCOMPARE(f.currentType(), OverwriteType::script);

    QList<ScriptFlowProgress> steps;
    flow = test::wait(restoreStandardMode(
        f.context, script(9), [] { return answer(true); }, [&steps](ScriptFlowProgress s) { steps.append(s); }));
    QCOMPARE(flow.outcome, ScriptFlowOutcome::restored);
    QCOMPARE(flow.message, QStringLiteral("✅ 已恢复标准模式，核心已重启"));
    QCOMPARE(f.currentType(), OverwriteType::standard);
    QCOMPARE(f.currentScriptId(), std::nullopt);
    // One entry after two calls: the declined one did not restart the core.
    QCOMPARE(f.restarts, QList<OverwriteType> { OverwriteType::standard });
    QCOMPARE(steps, (QList<ScriptFlowProgress> { ScriptFlowProgress::restoringStarted, ScriptFlowProgress::restoringFinished }));

    // The profile is already standard at this point, yet the flow still restarts the core and
    // reports the exception behind its own heading.
    f.restartThrows = true;
    flow = test::wait(restoreStandardMode(f.context, script(9), [] { return answer(true); }));
    QCOMPARE(flow.outcome, ScriptFlowOutcome::failed);
    QCOMPARE(flow.message, QStringLiteral("取消应用时出错:\ncore binary missing"));
}

// Runs the tests under a QCoreApplication, without a display. The class is defined in a .cpp file,
// so its moc output has to be included below.
QTEST_GUILESS_MAIN(TestScriptRunner)
#include "tst_script_runner.moc"
