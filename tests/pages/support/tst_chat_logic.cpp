// The customer-service chats without a web view: the launcher's reading of
// the chat setting, the Chatwoot messages and attributes, the Crisp session
// data, file answers, and the page scripts run in QJSEngine against stubs of
// the page objects they touch.

#include "l10n/AppLocalizations.h"
#include "pages/support/ChatScripts.h"
#include "state/Providers.h"

#include <QJSEngine>
#include <QTemporaryDir>
#include <QTest>

using namespace tv;
using namespace Qt::StringLiterals;
using namespace tv::pages::support;

// The launcher table keeps the kind in a QTest column, and QTest stores and fetches column values
// by their meta type. The declaration has to come before the first use of the type as a column.
Q_DECLARE_METATYPE(ChatTarget::Kind)

namespace {

// This engine has no async functions: the scripts are run as generators
// driven by a small runner (__co) that waits on promises the same way.
QString asGenerators(QString js)
{
    // This is a plain text replacement, so it reaches function expressions and declarations
    // written as "async function", but not async arrow functions. It also changes the same words
    // inside strings.
    js.replace(QStringLiteral("async function"), QStringLiteral("function*"));
    // "yield" binds more loosely than "await": "await f() + 1" would become a yield of the whole
    // sum. Scripts run here need each await to stand alone, after an assignment or in its own
    // parentheses.
    js.replace(QStringLiteral("await "), QStringLiteral("yield "));
    return js;
}

// Runs `body` as the body of an async function in `engine`, letting promise
// jobs (run by the event loop) and the stubbed timers (window.__timers) go,
// and answers the settled value as JSON (or the error's text as "error: ...").
QString runAsync(QJSEngine &engine, const QString &body)
{
    // The outcome starts as 'pending' and is overwritten when the promise settles. A returned true
    // therefore reads "true", a returned string keeps its JSON quotes, and a script that never
    // settles reads "pending".
    const QJSValue outcome
        = engine.evaluate(QStringLiteral("var __outcome = 'pending';\n__co((function* () {\n") + asGenerators(body)
                          + QStringLiteral("\n})()).then(function (v) { __outcome = JSON.stringify(v); },"
                                           " function (e) { __outcome = 'error: ' + e; });"));
    // Catches what fails before the generator runs, such as a syntax error in the body. An
    // exception thrown by the running body rejects the promise instead and comes back with the
    // "error: " prefix.
    if (outcome.isError())
        return QStringLiteral("script error: ") + outcome.toString();
    // Each round lets the promise jobs go and then fires the timers that are due. A chain of
    // awaits and timeouts advances step by step, and the fixed bound ends the wait for a script
    // that never settles.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        engine.evaluate(QStringLiteral("__runTimers()"));
    }
    // The last round's timers may have resolved a promise whose continuation is still queued, so
    // the jobs get one more turn before the outcome is read.
    QCoreApplication::processEvents();
    return engine.evaluate(QStringLiteral("__outcome")).toString();
}

// A window with postMessage, setTimeout (run by __runTimers) and console.
void installWindow(QJSEngine &engine)
{
    // QJSEngine has no console object of its own; without this extension a script that logs would
    // throw a ReferenceError.
    engine.installExtensions(QJSEngine::ConsoleExtension);
    // With window set to the global object, "window.x" and plain "x" name the same variable, as in
    // a browser. __co also drives a yielded generator, so awaiting a converted function works; one
    // called without await never starts, unlike a real async function. __runTimers swaps the list
    // before calling, so a timer set by a callback waits for the next run, and delays are recorded
    // but not waited for. __posted and __calls hold what the scripts sent, in order.
    engine.evaluate(QStringLiteral(R"JS(
var window = this;
function __co(gen) {
  return new Promise(function (resolve, reject) {
    function step(method, arg) {
      var r;
      try { r = gen[method](arg); } catch (e) { reject(e); return; }
      if (r.done) { resolve(r.value); return; }
      var v = r.value;
      if (v && typeof v.next === 'function' && typeof v.throw === 'function') v = __co(v);
      Promise.resolve(v).then(function (x) { step('next', x); }, function (e) { step('throw', e); });
    }
    step('next');
  });
}
var __timers = [];
function setTimeout(f, ms) { __timers.push({ f: f, ms: ms }); return __timers.length; }
function __runTimers() { var due = __timers; __timers = []; due.forEach(function (t) { t.f(); }); }
var __posted = [];
window.postMessage = function (m) { __posted.push(m); };
var __calls = [];
window.tarnvale = { callHandler: function (name) { __calls.push([name].concat(Array.prototype.slice.call(arguments, 1))); return Promise.resolve(null); } };
)JS"));
}

// A quota of 100 units of 1024^3 bytes with 10 up and 15 down gives round figures for the tests:
// 25 used, 75 remaining, 25.00%.
panel::SubscribeInfo subscription()
{
    panel::SubscribeInfo sub;
    sub.plan.id = 7;
    // The quotes and the backslash make a script that pastes the name in without escaping either
    // fail to parse or deliver another text.
    sub.plan.name = QStringLiteral("Pro \"gold\" \\ plan");
    sub.transferEnable = 100LL * 1073741824;
    sub.u = 10LL * 1073741824;
    sub.d = 15LL * 1073741824;
    // The time is local noon, well away from midnight, so the day read back in local time is
    // 2030-03-07.
    sub.expiredAt = QDateTime(QDate(2030, 3, 7), QTime(12, 0)).toSecsSinceEpoch();
    sub.resetDay = 5;
    return sub;
}

// Amounts are in hundredths: the default 1234 is expected back as "¥12.34". The e-mail carries
// both kinds of quote, and the part before "@" is the name the identity test expects.
panel::UserInfo user(qint64 balance = 1234, qint64 commission = 0)
{
    panel::UserInfo u;
    u.email = QStringLiteral("o'neil\"x@example.com");
    u.balance = balance;
    u.commissionBalance = commission;
    return u;
}

// A fixed moment handed to the functions that depend on time, so that expiry results do not change
// with the day the tests run.
const QDateTime now(QDate(2026, 1, 1), QTime(0, 0));

} // namespace

// QTest runs the private slots in order of declaration. A slot ending in _data fills the rows for
// the slot of the same name, which then runs once for each row. The engine tests build their own
// QJSEngine, so globals left by one script cannot reach another test.
class TestChatLogic : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase()
    {
        // The expected texts below, such as "Expired!" and the format errors, are the English
        // ones, so the locale is fixed before the first test.
        l10n::AppLocalizations::load(l10n::Locale { QStringLiteral("en"), std::nullopt, std::nullopt });
        // The balance text takes its symbol from this shared state; "¥12.34" in the message table
        // depends on it.
        state::setCurrencySymbol(QStringLiteral("¥"));
    }

    void launcherTable_data()
    {
        // The meaning of "first" and "token" depends on the kind, and launcherTable() compares
        // only the columns that its kind uses.
        QTest::addColumn<QString>("setting");
        QTest::addColumn<ChatTarget::Kind>("kind");
        QTest::addColumn<QString>("first"); // server, address or error
        QTest::addColumn<QString>("token");
        using K = ChatTarget::Kind;
        QTest::newRow("empty") << QString() << K::none << QString() << QString();
        QTest::newRow("chatwoot") << u"chatwoot://chat.example.com/tok"_s << K::chatwoot << u"https://chat.example.com"_s
                                  << u"tok"_s;
        // The prefix is matched without regard to case.
        QTest::newRow("capital prefix") << u"CHATWOOT://chat.example.com/tok"_s << K::chatwoot << u"https://chat.example.com"_s
                                        << u"tok"_s;
        // Only the first slash separates. All that follows belongs to the token, including later
        // slashes and the one at the end.
        QTest::newRow("token with slash") << u"chatwoot://c.example/ab/cd/"_s << K::chatwoot << u"https://c.example"_s
                                          << u"ab/cd/"_s;
        // What counts is the slash, not the token: with a slash and nothing after it the setting
        // is accepted with an empty token, while the next row, without a slash, is a format error.
        QTest::newRow("empty token") << u"chatwoot://c.example/"_s << K::chatwoot << u"https://c.example"_s << u""_s;
        QTest::newRow("no token") << u"chatwoot://c.example"_s << K::formatError << u"Chatwoot configuration format error"_s
                                  << u""_s;
        // A server written with its scheme keeps it (split at "/" it would be "http:").
        QTest::newRow("http server") << u"chatwoot://http://127.0.0.1:8080/tok"_s << K::chatwoot << u"http://127.0.0.1:8080"_s
                                     << u"tok"_s;
        QTest::newRow("https server") << u"chatwoot://https://c.example/t"_s << K::chatwoot << u"https://c.example"_s << u"t"_s;
        QTest::newRow("host beginning with http")
            << u"chatwoot://httpchat.example/t"_s << K::chatwoot << u"https://httpchat.example"_s << u"t"_s;
        QTest::newRow("salesmartly") << u"salesmartly://chat.example/x"_s << K::salesmartly << u"chat.example/x"_s << u""_s;
        // One extra slash after the prefix is dropped, so both spellings give the same address.
        QTest::newRow("salesmartly third slash")
            << u"salesmartly:///chat.example/x"_s << K::salesmartly << u"chat.example/x"_s << u""_s;
        QTest::newRow("salesmartly alone") << u"salesmartly://"_s << K::formatError << u"Salesmartly configuration format error"_s
                                           << u""_s;
        // Once the extra slash is dropped nothing is left, so this is the same error as the bare
        // prefix.
        QTest::newRow("salesmartly slash alone")
            << u"salesmartly:///"_s << K::formatError << u"Salesmartly configuration format error"_s << u""_s;
        // Text without a known prefix is not an error: the whole setting is taken as the Crisp id
        // and handed over in the token field.
        QTest::newRow("crisp id") << u"abc-123"_s << K::crisp << u""_s << u"abc-123"_s;
        // The setting is not trimmed. The leading blank keeps the prefix from matching, so the
        // whole text, blank included, becomes a Crisp id.
        QTest::newRow("leading blank") << u" chatwoot://c.example/t"_s << K::crisp << u""_s << u" chatwoot://c.example/t"_s;
    }

    void launcherTable()
    {
        QFETCH(QString, setting);
        QFETCH(ChatTarget::Kind, kind);
        QFETCH(QString, first);
        QFETCH(QString, token);
        const ChatTarget target = chatTargetFor(setting);
        QCOMPARE(target.kind, kind);
        // Fields outside the row's kind are not compared, so a row may leave their columns empty
        // without claiming that they are empty.
        switch (kind) {
        case ChatTarget::Kind::chatwoot:
            QCOMPARE(target.server, first);
            QCOMPARE(target.token, token);
            break;
        case ChatTarget::Kind::salesmartly:
            QCOMPARE(target.address, first);
            break;
        case ChatTarget::Kind::formatError:
            QCOMPARE(target.error, first);
            break;
        case ChatTarget::Kind::crisp:
            QCOMPARE(target.token, token);
            break;
        case ChatTarget::Kind::none:
            break;
        }
    }

    void addresses()
    {
        // The token is percent-encoded as a query value: "/" becomes %2F, "&" becomes %26 and the
        // blank %20. A raw "&" would end the token and begin another parameter.
        QCOMPARE(chatwootWidgetUrl(QStringLiteral("https://c.example"), QStringLiteral("a/b&c d"), QStringLiteral("zh_CN")),
                 QStringLiteral("https://c.example/widget?website_token=a%2Fb%26c%20d&locale=zh_CN"));
        QCOMPARE(salesmartlyPageUrl(QStringLiteral("chat.example/x")), QStringLiteral("https://chat.example/x"));
        QCOMPARE(salesmartlyPageUrl(QStringLiteral("http://127.0.0.1:1/x")), QStringLiteral("http://127.0.0.1:1/x"));
        // The Crisp id is encoded too, since it comes straight from the setting and may hold any
        // character.
        QCOMPARE(crispEmbedUrl(QStringLiteral("https://go.example"), QStringLiteral("id&1")),
                 QStringLiteral("https://go.example/chat/embed/?website_id=id%261"));
    }

    void chatwootMessageTable_data()
    {
        QTest::addColumn<bool>("withUser");
        QTest::addColumn<qint64>("balance");
        QTest::addColumn<bool>("withSub");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QStringList>("attributeKeys");
        // Without a user or a subscription there is nothing to say but the language, so neither
        // set-user nor an attribute message is sent.
        QTest::newRow("no user data") << false << qint64(0) << false << QStringList { u"set-locale"_s } << QStringList {};
        // A zero balance is left out rather than sent as "¥0.00"; the platform alone still makes
        // an attribute message.
        QTest::newRow("balance 0") << true << qint64(0) << false
                                   << QStringList { u"set-user"_s, u"set-locale"_s, u"set-custom-attributes"_s }
                                   << QStringList { u"platform"_s };
        // The lists are compared in order. These keys are not alphabetical, so the JSON type has
        // to keep the order of insertion.
        QTest::newRow("everything") << true << qint64(1234) << true
                                    << QStringList { u"set-user"_s, u"set-locale"_s, u"set-custom-attributes"_s }
                                    << QStringList { u"platform"_s,   u"balance"_s,         u"plan_name"_s,
                                                     u"expired_at"_s, u"transfer_enable"_s, u"used_traffic"_s };
    }

    void chatwootMessageTable()
    {
        QFETCH(bool, withUser);
        QFETCH(qint64, balance);
        QFETCH(bool, withSub);
        QFETCH(QStringList, events);
        QFETCH(QStringList, attributeKeys);
        const auto u = withUser ? std::optional(user(balance)) : std::nullopt;
        const auto s = withSub ? std::optional(subscription()) : std::nullopt;
        const QStringList messages = chatwootMessages(u, s, QStringLiteral("ja"), now);
        QStringList seen;
        QStringList keys;
        // The messages are bare JSON here; the "chatwoot-widget:" prefix is added only by the
        // identity script.
        for (const QString &m : messages) {
            const Json j = parseJson(m.toUtf8());
            seen << fromStd(j.at("event").get<std::string>());
            // Only the attribute message has this member. Its keys are gathered in the order they
            // are stored, so a changed order fails the comparison below.
            if (j.contains("customAttributes"))
                for (auto it = j.at("customAttributes").begin(); it != j.at("customAttributes").end(); ++it)
                    keys << fromStd(it.key());
        }
        QCOMPARE(seen, events);
        QCOMPARE(keys, attributeKeys);
        if (withUser) {
            const Json attributes = chatwootAttributes(u, s, now);
            // The real platform, not the one the service was first written for.
            QCOMPARE(fromStd(attributes.at("platform").get<std::string>()), chatPlatformName());
            // Reads as an implication: if the name is macOS, the system must really be macOS. On
            // other systems the first half is already true.
            QVERIFY(chatPlatformName() != QLatin1String("macOS") || QSysInfo::productType() == QLatin1String("macos"));
            // The key exists only for a positive balance, and at() throws on a missing key, so the
            // zero row must not ask for it.
            if (balance > 0)
                QCOMPARE(fromStd(attributes.at("balance").get<std::string>()), QStringLiteral("¥12.34"));
        }
    }

    void expiryTexts()
    {
        // The attributes are built without a user here, which shows that the plan part does not
        // depend on one.
        panel::SubscribeInfo sub = subscription();
        QCOMPARE(fromStd(chatwootAttributes(std::nullopt, sub, now).at("expired_at").get<std::string>()),
                 QStringLiteral("2030-03-07"));
        // Ten seconds before the fixed moment is enough to count as expired; the date is then
        // replaced by the word.
        sub.expiredAt = now.toSecsSinceEpoch() - 10;
        QCOMPARE(fromStd(chatwootAttributes(std::nullopt, sub, now).at("expired_at").get<std::string>()),
                 QStringLiteral("Expired!"));
        // A subscription without an expiry date is one that never ends, not one that has expired.
        sub.expiredAt.reset();
        QCOMPARE(fromStd(chatwootAttributes(std::nullopt, sub, now).at("expired_at").get<std::string>()),
                 QStringLiteral("Infinite"));
    }

    // The identity script posts each message as "chatwoot-widget:" + JSON;
    // quotes and backslashes in the e-mail and plan name arrive unchanged.
    void identityScriptInEngine()
    {
        QJSEngine engine;
        installWindow(engine);
        // With both user and subscription there are three messages in a fixed order: 0 is
        // set-user, 1 set-locale and 2 set-custom-attributes. The indexes below rely on it.
        const QStringList messages = chatwootMessages(user(), subscription(), QStringLiteral("en"), now);
        const QJSValue result = engine.evaluate(chatwootIdentityScript(messages));
        QVERIFY2(!result.isError(), qPrintable(result.toString()));
        const QJSValue posted = engine.evaluate(QStringLiteral("__posted"));
        QCOMPARE(posted.property(QStringLiteral("length")).toInt(), messages.size());
        // The posted text is compared character for character, so any loss or doubling of an
        // escape on the way through the script shows up.
        for (int i = 0; i < messages.size(); ++i)
            QCOMPARE(posted.property(quint32(i)).toString(), QStringLiteral("chatwoot-widget:") + messages[i]);
        // The user's name is the part of the e-mail before "@", quotes included.
        const Json setUser = parseJson(messages[0].toUtf8());
        QCOMPARE(fromStd(setUser.at("user").at("name").get<std::string>()), QStringLiteral("o'neil\"x"));
        const Json attributes = parseJson(messages[2].toUtf8());
        QCOMPARE(fromStd(attributes.at("customAttributes").at("plan_name").get<std::string>()),
                 QStringLiteral("Pro \"gold\" \\ plan"));
    }

    // The bridge runs the identity script once per document, 200 ms after the
    // first "loaded"; other messages and garbage are ignored; a second
    // install does nothing.
    void bridgeRunsIdentityOnce()
    {
        QJSEngine engine;
        installWindow(engine);
        // The start script provides window.ReactNativeWebView, the object through which the
        // messages below are passed, so it runs before the bridge.
        engine.evaluate(chatwootStartScript());
        QVERIFY(engine.evaluate(QStringLiteral("typeof window.ReactNativeWebView.postMessage")).toString()
                == QLatin1String("function"));
        // This identity script only posts one word, so the number of entries in __posted is the
        // number of times it ran.
        const QString bridge = chatwootBridgeScript(QStringLiteral("window.postMessage('identity');"));
        // runAsync also fires the timers many times over. None may be left from the installation,
        // or the count of one below would not hold.
        QCOMPARE(runAsync(engine, bridge), QStringLiteral("true"));
        // Two messages to be ignored come first: text that is not JSON, which must not throw, and
        // another event. Then "loaded" comes twice, once as prefixed text and once as an object,
        // and the two together may set only one timer.
        engine.evaluate(
            QStringLiteral("window.ReactNativeWebView.postMessage('not json');"
                           "window.ReactNativeWebView.postMessage({ event: 'other' });"
                           "window.ReactNativeWebView.postMessage('chatwoot-widget:' + JSON.stringify({ event: 'loaded' }));"
                           "window.ReactNativeWebView.postMessage({ event: 'loaded' });"));
        // The timer is examined before __runTimers, which empties the list.
        QCOMPARE(engine.evaluate(QStringLiteral("__timers.length")).toInt(), 1);
        QCOMPARE(engine.evaluate(QStringLiteral("__timers[0].ms")).toInt(), 200);
        // The stub fires the timer at once, so the 200 ms are checked as a number and never waited
        // for.
        engine.evaluate(QStringLiteral("__runTimers()"));
        QCOMPARE(engine.evaluate(QStringLiteral("JSON.stringify(__posted)")).toString(), QStringLiteral("[\"identity\"]"));
        // Installed again in the same document: the first bridge stays.
        QCOMPARE(runAsync(engine, bridge), QStringLiteral("true"));
        // Both a second installation and a further "loaded" lie behind this point, and the
        // identity has still been posted only once.
        engine.evaluate(QStringLiteral("window.ReactNativeWebView.postMessage({ event: 'loaded' }); __runTimers();"));
        QCOMPARE(engine.evaluate(QStringLiteral("__posted.length")).toInt(), 1);
    }

    // The Crisp setup script against a stub document whose script elements
    // "load" when appended: the queue gets e-mail, nickname, session data and
    // the message hook in order; "onLoad" is called; names with quotes
    // arrive unchanged; a client that fails to load fails the setup.
    void crispSetupInEngine()
    {
        QJSEngine engine;
        installWindow(engine);
        // Appending a script element sets a timer that calls its handler later, as a browser loads
        // scripts after the append. The handler is looked up when the timer fires, so it may be
        // assigned before or after appending.
        engine.evaluate(QStringLiteral(R"JS(
var __appended = [];
var __loadFails = false;
var document = {
  createElement: function (tag) { return { tagName: tag }; },
  head: { appendChild: function (el) { __appended.push(el); if (el.tagName === 'script') setTimeout(function () { __loadFails ? el.onerror() : el.onload(); }, 0); } },
  addEventListener: function () {}
};
var HTMLInputElement = function () {};
HTMLInputElement.prototype.click = function () {};
)JS"));
        const Json session = crispSessionData(subscription(), QStringLiteral("1.2.3"), now);
        const QString name = QStringLiteral("A \"quoted\" 'name' \\ x");
        // The name holds both kinds of quote and a backslash, so it reaches the queue intact only
        // if it is escaped for JavaScript. The last argument is the address the client script is
        // loaded from.
        const QString script = crispSetupScript(QStringLiteral("site-1"), name, QStringLiteral("a@b.c"), session,
                                                QStringLiteral("https://client.example/l.js"));
        QCOMPARE(runAsync(engine, script), QStringLiteral("true"));
        QCOMPARE(engine.evaluate(QStringLiteral("__appended[0].src")).toString(), QStringLiteral("https://client.example/l.js"));
        QCOMPARE(engine.evaluate(QStringLiteral("window.CRISP_WEBSITE_ID")).toString(), QStringLiteral("site-1"));
        // A queue entry is an array of a command, a name and its arguments, so c[1] is the name.
        // The positions matter: the checks below address entries 1, 2 and 3 directly.
        QCOMPARE(engine.evaluate(QStringLiteral("window.$crisp.map(function (c) { return c[1]; }).join(',')")).toString(),
                 QStringLiteral("user:email,user:nickname,session:data,message:received"));
        QCOMPARE(engine.evaluate(QStringLiteral("window.$crisp[1][2][0]")).toString(), name);
        // The session data is nested: entry 2, its arguments, the first argument, then the first
        // [key, value] pair, which joined with "=" reads "platform=" and the platform name.
        QCOMPARE(engine.evaluate(QStringLiteral("window.$crisp[2][2][0][0].join('=')")).toString(),
                 QStringLiteral("platform=") + chatPlatformName());
        QVERIFY(engine.evaluate(QStringLiteral("window.crispInitialized")).toBool());
        QCOMPARE(engine.evaluate(QStringLiteral("__calls.map(function (c) { return c[0]; }).join(',')")).toString(),
                 QStringLiteral("onLoad"));
        // The agent's message goes to the "onAgentMessage" handler.
        engine.evaluate(QStringLiteral("window.$crisp[3][2]({ content: 'hello' }); window.$crisp[3][2]({});"));
        // Call 0 was "onLoad", so the agent's message is call 1, the handler's name followed by
        // the text.
        QCOMPARE(engine.evaluate(QStringLiteral("JSON.stringify(__calls[1])")).toString(),
                 QStringLiteral("[\"onAgentMessage\",\"hello\"]"));
        // Two messages went to the hook, but the one without content is not passed on: "onLoad"
        // and "hello" make two calls.
        QCOMPARE(engine.evaluate(QStringLiteral("__calls.length")).toInt(), 2);

        // A fresh page whose client does not load: the setup fails.
        QJSEngine failing;
        // A new engine is needed because the first one already has crispInitialized and a filled
        // queue in its globals.
        installWindow(failing);
        failing.evaluate(
            QStringLiteral("var document = { createElement: function (t) { return { tagName: t }; },"
                           " head: { appendChild: function (el) { setTimeout(function () { el.onerror(); }, 0); } } };"));
        // Only the prefix is compared, which runAsync puts before the text of a rejection; the
        // wording after it is left open.
        QVERIFY(runAsync(failing, script).startsWith(QLatin1String("error: ")));
        // The double negation turns a variable that was never set into false, so unset and false
        // both pass.
        QVERIFY(!failing.evaluate(QStringLiteral("!!window.crispInitialized")).toBool());
    }

    void crispSessionTable()
    {
        panel::SubscribeInfo sub = subscription();
        Json s = crispSessionData(sub, QStringLiteral("1.2.3"), now);
        QStringList keys;
        for (auto it = s.begin(); it != s.end(); ++it)
            keys << fromStd(it.key());
        QCOMPARE(
            keys,
            (QStringList { u"platform"_s, u"app_version"_s, u"plan_name"_s, u"plan_id"_s, u"expired_at"_s, u"transfer_enable"_s,
                           u"used_traffic"_s, u"remaining_traffic"_s, u"usage_percentage"_s, u"reset_day"_s }));
        // Used is 10 + 15 = 25 of 100, hence "25.00%", and 100 - 25 leaves "75.00 GB".
        QCOMPARE(fromStd(s.at("usage_percentage").get<std::string>()), QStringLiteral("25.00%"));
        QCOMPARE(fromStd(s.at("remaining_traffic").get<std::string>()), QStringLiteral("75.00 GB"));
        // A quota of zero must not be divided by; the percentage then reads "0.00%".
        sub.transferEnable = 0;
        sub.resetDay.reset();
        s = crispSessionData(sub, QStringLiteral("1.2.3"), now);
        QCOMPARE(fromStd(s.at("usage_percentage").get<std::string>()), QStringLiteral("0.00%"));
        // A missing reset day drops the key altogether instead of sending an empty or zero value.
        QVERIFY(!s.contains("reset_day"));
        // Without a subscription the plan and traffic entries fall away and two entries remain.
        QCOMPARE(crispSessionData(std::nullopt, QStringLiteral("9"), now).size(), size_t(2));
    }

    // Form-data uploads through the request object carry X-Requested-With;
    // other bodies do not; the object still behaves like the browser's own.
    void salesmartlyUploadPatchInEngine()
    {
        QJSEngine engine;
        installWindow(engine);
        // The methods sit on the prototype and DONE on the constructor, as in a browser, so the
        // patch has to keep both reachable from whatever it puts in their place. The arrays record
        // each header set and each body sent.
        engine.evaluate(QStringLiteral(R"JS(
function FormData() {}
var __headers = [], __sent = [];
function XMLHttpRequest() { this.readyState = 0; }
XMLHttpRequest.prototype.setRequestHeader = function (n, v) { __headers.push(n + ': ' + v); };
XMLHttpRequest.prototype.send = function (body) { __sent.push(this === undefined ? 'unbound' : 'bound'); };
XMLHttpRequest.prototype.open = function (m, u) { this.url = u; };
XMLHttpRequest.DONE = 4;
window.XMLHttpRequest = XMLHttpRequest;
)JS"));
        QJSValue r = engine.evaluate(salesmartlyUploadPatch());
        QVERIFY2(!r.isError(), qPrintable(r.toString()));
        // If the second run wrapped the object again, the header would be set twice and the array
        // compared below would have two entries.
        r = engine.evaluate(salesmartlyUploadPatch()); // twice: patched once
        // The first request is opened, given a handler and sent with form data; the second sends
        // plain text. The joined result shows at once that the properties survive, that one header
        // was set and that both bodies were sent.
        r = engine.evaluate(QStringLiteral(R"JS(
var x = new window.XMLHttpRequest();
x.open('POST', '/upload');
x.onload = 'handler';
x.send(new FormData());
var y = new window.XMLHttpRequest();
y.send('text');
[x !== null, x.url, x.onload, window.XMLHttpRequest.DONE, JSON.stringify(__headers), __sent.join(',')].join('|')
)JS"));
        QVERIFY2(!r.isError(), qPrintable(r.toString()));
        QCOMPARE(r.toString(), QStringLiteral("true|/upload|handler|4|[\"X-Requested-With: XMLHttpRequest\"]|bound,bound"));
    }

    void mimeTypes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("mime");
        // The extension is compared without regard to case.
        QTest::newRow("JPG") << u"PHOTO.JPG"_s << u"image/jpeg"_s;
        // The text after the last dot decides, so "a.b.jpeg" is read as jpeg.
        QTest::newRow("jpeg") << u"a.b.jpeg"_s << u"image/jpeg"_s;
        QTest::newRow("png") << u"x.png"_s << u"image/png"_s;
        QTest::newRow("webp") << u"x.webp"_s << u"image/webp"_s;
        QTest::newRow("pdf") << u"doc.pdf"_s << u"application/pdf"_s;
        QTest::newRow("no dot") << u"README"_s << u"application/octet-stream"_s;
        // An extension outside the known ones gets the same general type as a name without a dot,
        // even when the system knows a better one.
        QTest::newRow("other") << u"a.txt"_s << u"application/octet-stream"_s;
    }

    void mimeTypes()
    {
        QFETCH(QString, name);
        QFETCH(QString, mime);
        QCOMPARE(chatMimeType(name), mime);
    }

    // A chosen file is answered whole in Base64; one over 20 MB is refused
    // before it is read.
    void pickedFiles()
    {
        QTemporaryDir dir;
        // The extension is in capitals on purpose: the answer keeps the name as it is, while the
        // type is still found as image/png.
        QFile small(dir.filePath(QStringLiteral("shot.PNG")));
        QVERIFY(small.open(QIODevice::WriteOnly));
        // The content is binary, with a byte above 127 and a CR LF pair, so any treatment as text
        // would change it. It is 8 + 4 = 12 bytes, the size expected below.
        small.write("\x89PNG\r\n\x1a\nrest");
        small.close();
        // Starts as true so that the check below passes only if the call really writes false.
        bool tooLarge = true;
        QVariantMap answer = pickedFileAnswer(small.fileName(), &tooLarge);
        QVERIFY(!tooLarge);
        QCOMPARE(answer.value(QStringLiteral("success")).toBool(), true);
        QCOMPARE(answer.value(QStringLiteral("fileName")).toString(), QStringLiteral("shot.PNG"));
        QCOMPARE(answer.value(QStringLiteral("mimeType")).toString(), QStringLiteral("image/png"));
        QCOMPARE(answer.value(QStringLiteral("fileSize")).toLongLong(), 12);
        QCOMPARE(QByteArray::fromBase64(answer.value(QStringLiteral("fileData")).toString().toLatin1()),
                 QByteArray("\x89PNG\r\n\x1a\nrest"));

        QFile big(dir.filePath(QStringLiteral("big.pdf")));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(chatMaxFileBytes + 1)); // sparse: nothing to read if refused first
        big.close();
        answer = pickedFileAnswer(big.fileName(), &tooLarge);
        QVERIFY(tooLarge);
        QCOMPARE(answer.value(QStringLiteral("success")).toBool(), false);
        QCOMPARE(answer.value(QStringLiteral("error")).toString(),
                 QStringLiteral("The file is larger than 20 MB and cannot be sent"));
        QVERIFY(!answer.contains(QStringLiteral("fileData")));

        // A file that cannot be opened is answered with a failure and some error text; the wording
        // is not fixed here.
        answer = pickedFileAnswer(dir.filePath(QStringLiteral("missing.png")), &tooLarge);
        QCOMPARE(answer.value(QStringLiteral("success")).toBool(), false);
        QVERIFY(!answer.value(QStringLiteral("error")).toString().isEmpty());
    }

    void stringLiterals()
    {
        QJSEngine engine;
        // Gathers the characters that can break a literal: both quotes, the backslash, a newline,
        // U+2028, which older JavaScript treats as a line end inside strings, a closing script
        // tag, and letters outside ASCII. Evaluating the literal must give back the same text.
        const QString nasty = QStringLiteral("a\"b'c\\d\ne\u2028f</script>\u00e9\u4e2d");
        QCOMPARE(engine.evaluate(jsStringLiteral(nasty)).toString(), nasty);
    }
};

// Builds a QCoreApplication without a window system. That is enough for the event loop that
// runAsync relies on.
QTEST_GUILESS_MAIN(TestChatLogic)
#include "tst_chat_logic.moc"
