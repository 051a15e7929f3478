// The subscription card (account load, reconnect, plan check, plan button and
// its failure texts) and the account page (refresh with the badge counters,
// logout) against panel-sim, with the flows' pauses in virtual time.

#include "AccountFixture.h"
#include "controller/AccountActions.h"
#include "controller/SubscriptionCardState.h"
#include "core/Completer.h"
#include "core/HttpClient.h"
#include "panel/ApiHostResolver.h"
#include "panel/PanelError.h"
#include "panel/PanelTexts.h"
#include "panel/RemoteAppConfig.h"

using namespace tv;
using namespace tv::controller;
using namespace tv::test;
using namespace Qt::StringLiterals;
using config::Profile;

namespace {

// The four answers pair a plan id of 1 or 0 with a running or a past expiry. The refreshAccount
// rows expect 4102444800 to count as still running and 1600000000 as expired.
const char *planSub = R"({"plan":{"id":1,"name":"Gold"},"expired_at":4102444800})";
const char *noPlanSub = R"({"plan":{"id":0,"name":"None"},"expired_at":4102444800})";
const char *expiredNoPlanSub = R"({"plan":{"id":0,"name":"None"},"expired_at":1600000000})";
const char *expiredSub = R"({"plan":{"id":1,"name":"Gold"},"expired_at":1600000000})";

// Marks "no expiry" in a column of plain numbers. The other rows use offsets between about -2 and
// 40 days, so the smallest qint64 cannot be mistaken for one of them.
constexpr qint64 noExpiry = std::numeric_limits<qint64>::min();
constexpr qint64 total = 100LL * 1024 * 1024 * 1024;

// Folds a verdict into one string, so that a row needs one column for it. A valid plan hides its
// message, and "<no message>" keeps an invalid verdict without a message apart from one whose
// message is empty.
QString validityText(const panel::PlanValidity &v)
{
    return v.valid ? QStringLiteral("valid") : v.message.value_or(QStringLiteral("<no message>"));
}

panel::SubscribeInfo subscription(qint64 planId, qint64 expiresIn, int usedPercent, qint64 now)
{
    panel::SubscribeInfo s;
    s.plan.id = planId;
    // For noExpiry the field keeps its default. Adding the marker to now would give a huge
    // negative time, which would read as long expired.
    if (expiresIn != noExpiry)
        s.expiredAt = now + expiresIn;
    s.transferEnable = total;
    // Multiplying before dividing keeps the share exact: 85 percent of 107374182400 passes through
    // about 9.1e12, far below the limit of qint64. Dividing first would drop the remainder.
    s.u = total * usedPercent / 100;
    return s;
}

} // namespace

// Qt Test finds the private slots by name: a slot ending in _data fills the table, its partner
// runs once per row, and init and cleanup surround each run. So a row starts with a new fixture
// and may change it freely.
class TestAccountCard : public QObject
{
    Q_OBJECT

    std::unique_ptr<AccountFixture> fx;

    // Expiry offsets are added to the fixture's own clock, not the system's, so "3 days left"
    // holds whatever the real date is.
    qint64 now() const { return fx->clock.now().toSecsSinceEpoch(); }

private Q_SLOTS:
    void init()
    {
        fx = std::make_unique<AccountFixture>();
        // A failed check in init makes Qt Test skip the test function, so no row runs against a
        // fixture that did not start.
        QVERIFY(fx->started());
        // The counters are a single shared instance that outlives the fixture. Without the reset,
        // the values a logout or badge row leaves would reach the next test, and the badge rows
        // rely on -1 as the starting value.
        state::BadgeCounters::instance().reset();
    }
    void cleanup() { fx.reset(); }

    void planButton_data();
    void planButton();
    void planErrors_data();
    void planErrors();
    void failureTexts_data();
    void failureTexts();
    void refreshAccount_data();
    void refreshAccount();
    void refreshAccountOffline();
    void reconnect_data();
    void reconnect();
    void secondReconnectIgnored();
    void reconnectThroughHostDiscovery();
    void badges_data();
    void badges();
    void refreshesShareOneRequest();
    void logout_data();
    void logout();
};

void TestAccountCard::planButton_data()
{
    QTest::addColumn<qint64>("planId");
    QTest::addColumn<qint64>("expiresIn"); // seconds from now
    QTest::addColumn<int>("usedPercent");
    QTest::addColumn<QString>("outcome");

    const qint64 day = 86400;
    QTest::newRow("no plan: the plans tab") << qint64(0) << 40 * day << 10 << "plans tab";
    // The extra 60 s keep the remaining time above three full days even if the clock moves a
    // little before the card looks: 259260 s is still 3 whole days. The row for 2 days ago has the
    // same margin on the other side.
    QTest::newRow("3 days left") << qint64(7) << 3 * day + 60 << 10 << "purchase";
    QTest::newRow("40 days left, 85 % used: reset package") << qint64(7) << 40 * day << 85 << "purchase reset";
    // The row sits on the limit itself: exactly 80 % must already offer the reset package, so a
    // comparison that left 80 out would fail here while the 85 % row still passed.
    QTest::newRow("40 days left, 80 % used: reset package") << qint64(7) << 40 * day << 80 << "purchase reset";
    QTest::newRow("40 days left, 10 % used") << qint64(7) << 40 * day << 10 << "purchase";
    QTest::newRow("expired 2 days ago") << qint64(7) << -2 * day - 60 << 90 << "purchase";
    // Twelve hours are -43200 s, less than a whole day, so the row's name counts 0 days. The plan
    // must still be offered for purchase, and at 90 % use without the reset package.
    QTest::newRow("expired 12 hours ago: 0 days, due") << qint64(7) << qint64(-12 * 3600) << 90 << "purchase";
    QTest::newRow("no expiry, 90 % used: nothing") << qint64(7) << noExpiry << 90 << "nothing";
    QTest::newRow("no expiry, 10 % used: nothing") << qint64(7) << noExpiry << 10 << "nothing";
}

void TestAccountCard::planButton()
{
    QFETCH(qint64, planId);
    QFETCH(qint64, expiresIn);
    QFETCH(int, usedPercent);
    QFETCH(QString, outcome);

    RecordingAccountView view;
    SubscriptionCardState card(fx->services, view);
    QList<qint64> asked;
    // Answers without suspending and notes the id, which lets the test check afterwards whether
    // the card asked for the plan at all.
    card.fetchPlanDetail = [&asked](qint64 id) -> QCoro::Task<panel::PlanInfo> {
        asked << id;
        panel::PlanInfo plan;
        plan.id = id;
        co_return plan;
    };
    card.subscription = subscription(planId, expiresIn, usedPercent, now());
    // The test gets no task to wait for from the button, so it lets virtual time pass until the
    // flow it started has ended.
    card.onPlanButton();
    passVirtual(fx->clock, 50);

    const QString purchase = QStringLiteral("purchase plan %1").arg(planId);
    // For the outcome "nothing" the list stays empty: the view must then see no event at all, not
    // even the loading dialog opening and closing.
    QStringList expected;
    if (outcome == QLatin1String("plans tab"))
        expected = texts({ "plans tab" });
    else if (outcome == QLatin1String("purchase"))
        expected = texts({ "loading Getting plan info...", "loading closed" }) << purchase;
    else if (outcome == QLatin1String("purchase reset"))
        expected = texts({ "loading Getting plan info...", "loading closed" }) << purchase + QStringLiteral(" reset");
    QCOMPARE(view.events, expected);
    // The prefix matches both "purchase" and "purchase reset", which need the plan once. The other
    // outcomes must be reached without a fetch.
    QCOMPARE(asked.size(), outcome.startsWith(QLatin1String("purchase")) ? 1 : 0);
}

void TestAccountCard::planErrors_data()
{
    QTest::addColumn<QString>("failure");
    QTest::addColumn<QStringList>("events"); // after the loading dialog

    // Shared by two rows, because a missing plan must lead to the same events whether its text
    // comes in a PanelError or in the body of an HTTP answer. The dialog closes before the tab
    // changes, and the note is plain, not an error.
    const QStringList redirect
        = texts({ "loading closed", "plans tab", "snack plain 4000 Subscription plan does not exist, redirected to plans page" });
    QTest::newRow("plan gone (text)") << "text" << redirect;
    QTest::newRow("plan gone (panel answer data)") << "answer" << redirect;
    QTest::newRow("time-out of the connection") << "timeout"
                                                << texts({ "loading closed",
                                                           "snack error 4000 Failed to get plan info: Network connection "
                                                           "timeout, please check your network and try again" });
    QTest::newRow("socket failure")
        << "socket"
        << texts({ "loading closed",
                   "snack error 4000 Failed to get plan info: Network connection failed, please check your network settings" });
    QTest::newRow("login expired")
        << "login"
        << texts({ "loading closed", "snack error 4000 Failed to get plan info: Login status has expired, please log in again" });
    // The MessageError thrown for this row has the text form "Exception: boom", as the
    // failureTexts rows show. The snack must carry only "boom".
    QTest::newRow("other failure, prefix removed")
        << "other" << texts({ "loading closed", "snack error 4000 Failed to get plan info: boom" });
    QTest::newRow("no answer in 30 s")
        << "hang"
        << texts({ "loading closed",
                   "snack error 4000 Failed to get plan info: Request timeout, please check your network "
                   "connection and try again" });
}

void TestAccountCard::planErrors()
{
    QFETCH(QString, failure);
    QFETCH(QStringList, events);

    RecordingAccountView view;
    SubscriptionCardState card(fx->services, view);
    // Being optional, the completer can be destroyed in the middle of the test while the fetch is
    // still waiting on it, which is how the hang row ends its fetch.
    std::optional<core::Completer<bool>> never(std::in_place);
    // Set when the fetch's coroutine has ended (its frame went).
    struct EndMark
    {
        bool *ended;
        // A local's destructor runs when the coroutine returns, when it throws and when its
        // suspended frame is destroyed, so one flag covers all the ways the fetch can end.
        ~EndMark() { *ended = true; }
    };
    bool fetchEnded = false;
    // Captures of a lambda coroutine live in the closure, not in the coroutine's frame. The
    // closure therefore has to outlive a suspended fetch, which matters in the hang row.
    card.fetchPlanDetail = [&](qint64) -> QCoro::Task<panel::PlanInfo> {
        const EndMark mark { &fetchEnded };
        if (failure == QLatin1String("hang")) {
            co_await never->wait();
            co_return panel::PlanInfo();
        }
        if (failure == QLatin1String("text"))
            throw panel::PanelError(QStringLiteral("订阅计划不存在"));
        if (failure == QLatin1String("answer")) {
            // The error's own text says only "status 400", so the card can recognise the missing
            // plan here only from the message in the reply's body.
            core::HttpReply reply;
            reply.status = 400;
            reply.body = Json { { "message", "订阅计划不存在" } };
            throw core::HttpError(HttpErrorKind::badResponse, QStringLiteral("status 400"), std::nullopt, reply);
        }
        if (failure == QLatin1String("timeout"))
            throw core::HttpError(HttpErrorKind::receiveTimeout, QStringLiteral("receive timed out"));
        if (failure == QLatin1String("socket")) {
            core::HttpError e(HttpErrorKind::connectionError, QStringLiteral("Connection refused"));
            // The flag is set on the finished error, beside the kind connectionError. The row then
            // expects the advice about network settings, and "Connection refused" must not reach
            // the user.
            e.socketError = true;
            throw e;
        }
        // This is the same error type as in the "text" row, so only its text can tell an expired
        // login from a missing plan; a login failure must not redirect to the plans tab.
        if (failure == QLatin1String("login"))
            throw panel::PanelError(QStringLiteral("用户未登录或登陆已过期"));
        throw MessageError(QStringLiteral("boom"));
    };
    // Opening the purchase directly leaves out the button's choice, so the card needs no
    // subscription here.
    runVirtual(card.openPlanPurchase(3), fx->clock);
    QCOMPARE(view.events.first(), QStringLiteral("loading Getting plan info..."));
    QCOMPARE(view.events.mid(1), events);
    if (failure == QLatin1String("hang")) {
        // The fixture is new and nothing else in the test passes time, so the elapsed time equals
        // the card's limit exactly. The wait costs virtual time only.
        QCOMPARE(fx->clock.elapsedMs(), SubscriptionCardState::planDetailTimeoutMs);
        // The card stopped waiting; the fetch still waits for its source.
        // When the source goes, the fetch ends (cancelled) and with it the
        // step that handed its outcome over: nothing is left suspended.
        QVERIFY(!fetchEnded);
        never.reset();
        QVERIFY(fetchEnded);
    }
    QVERIFY(fetchEnded);
}

// The user's text travels in the error as it is: a page shows failureText
// and edits nothing; only the text form that the node card's and safeRun's
// messages show puts "Exception: " before a flow's own message.
void TestAccountCard::failureTexts_data()
{
    // Selects the exception that failureTexts builds: 0 a MessageError, 1 a PanelError, anything
    // else a std::runtime_error.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("userText");
    QTest::addColumn<QString>("textForm");

    QTest::newRow("a flow's message") << 0 << u"Request timeout"_s << u"Exception: Request timeout"_s;
    QTest::newRow("a panel text") << 1 << u"用户未登录或登陆已过期"_s << u"用户未登录或登陆已过期"_s;
    QTest::newRow("any other failure") << 2 << u"bad data"_s << u"bad data"_s;
}

void TestAccountCard::failureTexts()
{
    QFETCH(int, kind);
    QFETCH(QString, userText);
    QFETCH(QString, textForm);
    std::exception_ptr error;
    // make_exception_ptr keeps the concrete type it is given, so both text functions can tell the
    // three kinds apart. Passing a std::exception base here would slice that away.
    if (kind == 0)
        error = std::make_exception_ptr(MessageError(u"Request timeout"_s));
    else if (kind == 1)
        error = std::make_exception_ptr(panel::PanelError(u"用户未登录或登陆已过期"_s));
    else
        error = std::make_exception_ptr(std::runtime_error("bad data"));
    QCOMPARE(panel::failureText(error), userText);
    QCOMPARE(failureTextOf(error), textForm);
    // Checks the third way to the text: code that catches only std::exception must still get the
    // plain user text. The Chinese row also proves that what() holds UTF-8.
    try {
        std::rethrow_exception(error);
    } catch (const std::exception &e) {
        QCOMPARE(QString::fromUtf8(e.what()), userText);
    }
}

void TestAccountCard::refreshAccount_data()
{
    QTest::addColumn<QByteArray>("subscribe");
    // Empty means that the simulator answers normally; otherwise it is the JSON of one fault for a
    // single path.
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("validity");
    QTest::addColumn<QString>("error");

    QTest::newRow("a plan") << QByteArray(planSub) << QByteArray() << "valid"
                            << "";
    QTest::newRow("plan id 0") << QByteArray(noPlanSub) << QByteArray() << panel::texts::noPlan() << "";
    QTest::newRow("expired") << QByteArray(expiredSub) << QByteArray() << panel::texts::planExpired() << "";
    // Both reasons apply to this subscription, id 0 and a past expiry. The row fixes which one
    // wins: the user is told of the expiry, not of the missing plan.
    QTest::newRow("expired without plan") << QByteArray(expiredNoPlanSub) << QByteArray() << panel::texts::planExpired() << "";
    // Only the user request fails. The message in the answer's body becomes the card's error text,
    // and the verdict stays invalid with no message, because no plan check filled it.
    QTest::newRow("user info fails")
        << QByteArray(planSub)
        << QByteArray(
               R"({"path":"/api/v1/user/info","status":500,"content_type":"application/json","body":"{\"message\":\"busy\"}"})")
        << "<no message>"
        << "busy";
}

void TestAccountCard::refreshAccount()
{
    QFETCH(QByteArray, subscribe);
    QFETCH(QByteArray, fault);
    QFETCH(QString, validity);
    QFETCH(QString, error);

    fx->seedUsers(parseJson(subscribe));
    fx->logIn();
    // The fault is set after the login, so it can hit only requests made from here on.
    if (!fault.isEmpty())
        fx->sim.fault(parseJson(fault));
    RecordingAccountView view;
    SubscriptionCardState card(fx->services, view);
    // An old error makes the result visible: a good refresh has to clear it, and a failing one has
    // to replace it with "busy".
    card.errorText = QStringLiteral("old");
    runVirtual(card.refreshAccount(true), fx->clock);
    QCoreApplication::processEvents(); // the plan check runs after the frame

    QVERIFY(!card.isLoading);
    QCOMPARE(card.errorText.value_or(QString()), error);
    QCOMPARE(validityText(fx->container.read(panel::planValidityProvider)), validity);
    if (error.isEmpty()) {
        QCOMPARE(card.userInfo->email, QStringLiteral("user@tarnvale.test"));
        // The card's copy and the shared state must agree after a refresh, as other pages read the
        // providers. After a failure the user provider must still be empty.
        QCOMPARE(fx->container.read(panel::userInfoProvider), card.userInfo);
        QCOMPARE(fx->container.read(panel::subscribeInfoProvider), card.subscription);
    } else {
        QVERIFY(!fx->container.read(panel::userInfoProvider));
    }
}

void TestAccountCard::refreshAccountOffline()
{
    fx->seedUsers(parseJson(QByteArray(planSub)));
    fx->logIn();
    fx->offline = true;
    // Seeding and login may have left requests in the simulator's list. Emptying it makes the
    // later count of 0 speak of the offline refresh alone.
    fx->sim.clearRequests();
    RecordingAccountView view;
    SubscriptionCardState card(fx->services, view);
    // Loading and an old error are set beforehand, so that the checks can see the offline road
    // clear both without asking the panel.
    card.isLoading = true;
    card.errorText = QStringLiteral("old");
    runVirtual(card.refreshAccount(), fx->clock);
    QVERIFY(card.isLoading); // after the frame
    QCoreApplication::processEvents();
    QVERIFY(!card.isLoading);
    QVERIFY(!card.errorText);
    QCOMPARE(int(fx->sim.requests().size()), 0);
}

void TestAccountCard::reconnect_data()
{
    QTest::addColumn<QString>("recheck");
    QTest::addColumn<bool>("loggedIn");
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("log");
    // How often the refresh signal changes: only the road that is back online and logged in may
    // move it.
    QTest::addColumn<int>("flips");

    QTest::newRow("still offline") << "false" << true << texts({ "snack warning 3000 网络仍不可用，请稍后再试" })
                                   << "❌ 网络仍不可用" << 0;
    QTest::newRow("back, not logged in: the login page 800 ms later")
        << "true" << false << texts({ "snack info 2000 网络已恢复，请重新登录", "route /login" }) << "❌ 未登录，返回登录页面"
        << 0;
    QTest::newRow("back, logged in: refreshed")
        << "true" << true << texts({ "snack success 2000 网络已恢复，正在刷新数据..." }) << "✅ 已登录，刷新数据" << 1;
    QTest::newRow("recheck fails") << "throw" << true << texts({ "snack error 3000 连接失败: resolver gone" })
                                   << "❌ 重新连接失败: resolver gone" << 0;
}

void TestAccountCard::reconnect()
{
    QFETCH(QString, recheck);
    QFETCH(bool, loggedIn);
    QFETCH(QStringList, events);
    QFETCH(QString, log);
    QFETCH(int, flips);

    fx->seedUsers(parseJson(QByteArray(planSub)));
    if (loggedIn)
        fx->logIn();
    // The script replaces the real network check. As the lambda is a coroutine, its exception goes
    // into the task and reaches the card where it awaits the check, not where it calls it.
    fx->services.recheck = [recheck]() -> QCoro::Task<bool> {
        if (recheck == QLatin1String("throw"))
            throw std::runtime_error("resolver gone");
        co_return recheck == QLatin1String("true");
    };
    int flipCount = 0;
    QObject context;
    fx->container.listen(state::accountRefreshSignalProvider, &context,
                         [&flipCount](const std::optional<bool> &, const bool &) { ++flipCount; });

    RecordingAccountView view;
    SubscriptionCardState card(fx->services, view);
    runVirtual(card.reconnect(), fx->clock);

    QCOMPARE(view.events, events);
    // The flag has to fall on all four roads, the throwing one included. While it is set a further
    // reconnect is ignored, so the button would stay dead.
    QVERIFY(!card.isReconnecting);
    QCOMPARE(fx->logsContaining(QStringLiteral("🔄 尝试重新连接网络...")).size(), 1);
    QCOMPARE(fx->logsContaining(log).size(), 1);
    QCOMPARE(flipCount, flips);
    // Only the road to the login page pauses, to leave the snack readable time before the route
    // changes; the virtual clock shows that pause and nothing more.
    if (events.contains(QStringLiteral("route /login")))
        QCOMPARE(fx->clock.elapsedMs(), SubscriptionCardState::loginRedirectDelayMs);
    if (flips)
        QCOMPARE(card.userInfo->email, QStringLiteral("user@tarnvale.test"));
}

void TestAccountCard::secondReconnectIgnored()
{
    // Holds the first check open until the test answers it, which leaves the card in the middle of
    // a reconnect.
    core::Completer<bool> answer;
    int rechecks = 0;
    fx->services.recheck = [&]() -> QCoro::Task<bool> {
        ++rechecks;
        const std::optional<bool> found = co_await answer.wait();
        co_return found.value_or(false);
    };
    RecordingAccountView view;
    SubscriptionCardState card(fx->services, view);
    // The task runs at the call up to its first wait, so the flag is already set on the next line.
    // Keeping the task in a variable keeps hold of the flow while it waits.
    auto first = card.reconnect();
    QVERIFY(card.isReconnecting);
    // The second call has to end by itself although the first check is still unanswered. It must
    // not start a check of its own, hence the single recheck counted below.
    runVirtual(card.reconnect(), fx->clock);
    QCOMPARE(rechecks, 1);
    answer.complete(false);
    QTRY_VERIFY(!card.isReconnecting);
    // Only the first flow reports: its check answered false, so one snack appears and the ignored
    // call adds none.
    QCOMPARE(view.snacks.size(), 1);
}

void TestAccountCard::reconnectThroughHostDiscovery()
{
    fx->seedUsers(parseJson(QByteArray(planSub)));
    fx->logIn();
    // The list is reached by reference and outlives this test, so a copy is kept for putting it
    // back.
    const QStringList sources = panel::configSources();
    panel::configSources() = QStringList { fx->sim.base() + QStringLiteral("/cfg.json") };
    // The entry that matters here is hosts: its {{base}} has to end up as the simulator's address,
    // because the API base is compared with fx->api() after the reconnect.
    const Json config { { "Authentication", "a" },
                        { "host_source", "https://site.example" },
                        { "Customer", "c" },
                        { "crisp", "" },
                        { "InviteLink", "https://invite.example/" },
                        { "UpdateUrl", "update.example" },
                        { "hosts", Json::array({ "{{base}}/api/v1" }) },
                        { "Carousel", Json::array() } };
    fx->sim.seed(Json { { "documents", Json { { "/cfg.json", Json { { "json", config } } } } } });
    panel::ApiHostResolver resolver(*fx->client);
    // Starting offline and without an API base means that the checks below can pass only if the
    // reconnect itself read the configuration and found the host.
    resolver.offlineMode = true;
    fx->services.useResolver(resolver);
    panel::setApiBaseUrl(std::nullopt);

    RecordingAccountView view;
    SubscriptionCardState card(fx->services, view);
    runVirtual(card.reconnect(), fx->clock);
    QVERIFY(!resolver.offline());
    QCOMPARE(panel::apiBaseUrl(), fx->api());
    QCOMPARE(view.events, texts({ "snack success 2000 网络已恢复，正在刷新数据..." }));
    QCOMPARE(card.userInfo->email, QStringLiteral("user@tarnvale.test"));

    // The configuration can no longer be read: offline again, told so.
    fx->sim.seed(Json { { "documents", Json::object() } });
    // The same card and resolver are used again, which shows that a success is not kept: a failed
    // discovery must turn the resolver back to offline.
    runVirtual(card.reconnect(), fx->clock);
    QVERIFY(resolver.offline());
    QCOMPARE(view.events.last(), QStringLiteral("snack warning 3000 网络仍不可用，请稍后再试"));
    QVERIFY(!card.isReconnecting);
    panel::configSources() = sources;
}

void TestAccountCard::badges_data()
{
    // The first item counts unpaid orders and the second open tickets. A list of fewer than three
    // items is ignored as a whole, so -1, the value after the reset, marks a counter that was not
    // touched.
    QTest::addColumn<QByteArray>("stat");
    QTest::addColumn<int>("onlineTicket"); // -1: no remote configuration
    QTest::addColumn<int>("unpaid");
    QTest::addColumn<int>("tickets");

    QTest::newRow("three items, tickets shown") << QByteArray("[3, 1, 0]") << 1 << 3 << 1;
    // The answer reports one ticket, but with OnlineTicket 0 that counter must stay at -1, while
    // the unpaid orders are still taken over.
    QTest::newRow("three items, tickets hidden") << QByteArray("[3, 1, 0]") << 0 << 3 << -1;
    QTest::newRow("three items, no remote configuration") << QByteArray("[3, 1, 0]") << -1 << 3 << -1;
    QTest::newRow("two items change nothing") << QByteArray("[3, 1]") << 1 << -1 << -1;
    QTest::newRow("one item changes nothing") << QByteArray("[3]") << 1 << -1 << -1;
    // 2.9 must become 2, where rounding would give 3. The row also shows that an OnlineTicket of 2
    // displays tickets just as 1 does.
    QTest::newRow("decimals truncated") << QByteArray("[2.9, 5.2, 0]") << 2 << 2 << 5;
}

void TestAccountCard::badges()
{
    QFETCH(QByteArray, stat);
    QFETCH(int, onlineTicket);
    QFETCH(int, unpaid);
    QFETCH(int, tickets);

    fx->seedUsers(parseJson(QByteArray(planSub)), parseJson(stat));
    fx->logIn();
    if (onlineTicket >= 0) {
        panel::RemoteAppConfig remote;
        remote.OnlineTicket = onlineTicket;
        panel::setCachedRemoteConfig(remote);
    }
    RecordingAccountView view;
    AccountPageState page(fx->services, view);
    runVirtual(page.reload(), fx->clock);
    // The statistics request may still be under way when reload ends. The rows that change nothing
    // would pass without proof if the counters were read before the answer had come.
    QTRY_COMPARE(fx->sim.countOf(QStringLiteral("/api/v1/user/getStat")), 1);
    QTest::qWait(50); // the statistics answer is handled after it was served
    QCOMPARE(state::BadgeCounters::instance().unpaidOrderCount, unpaid);
    QCOMPARE(state::BadgeCounters::instance().openTicketCount, tickets);
    QVERIFY(!page.loading);
    QCOMPARE(page.userInfo->balance, 1234);
    QCOMPARE(validityText(fx->container.read(panel::planValidityProvider)), QStringLiteral("valid"));
    QCOMPARE(fx->container.read(panel::subscribeInfoProvider), page.subscribeInfo);
}

void TestAccountCard::refreshesShareOneRequest()
{
    fx->seedUsers(parseJson(QByteArray(planSub)));
    fx->logIn();
    fx->sim.clearRequests();
    // Both refreshes ask for the user first and the subscription after it: a
    // slow subscription answer keeps the first fetch in flight while the second
    // caller reaches it, however the two user answers are spaced.
    fx->sim.fault(Json { { "path", "/api/v1/user/getSubscribe" }, { "delay_ms", 500 } });
    RecordingAccountView pageView;
    RecordingAccountView cardView;
    AccountPageState page(fx->services, pageView);
    SubscriptionCardState card(fx->services, cardView);
    // Starts the page's refresh without waiting for it, so that it is still in flight when the
    // card's refresh begins.
    auto first = page.refreshAccountData();
    runVirtual(card.refreshAccount(), fx->clock);
    // runVirtual followed only the card's refresh, so the page's own result has to be awaited
    // separately before the requests are counted.
    QTRY_VERIFY(page.subscribeInfo.has_value());
    // One subscription request serves both callers, while each of them asks for the user itself,
    // which makes two.
    QCOMPARE(fx->sim.countOf(QStringLiteral("/api/v1/user/getSubscribe")), 1);
    QCOMPARE(fx->sim.countOf(QStringLiteral("/api/v1/user/info")), 2);
}

void TestAccountCard::logout_data()
{
    QTest::addColumn<bool>("subscription");
    QTest::addColumn<bool>("deleteFails");
    QTest::addColumn<bool>("dialogShown");
    // The fixture's record in order: the deletion is expected only where the profile exists, and
    // before the tray update, which happens in each row.
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<QString>("log");

    QTest::newRow("with the subscription profile")
        << true << false << true << texts({ "delete 999999", "tray" }) << "已清除订阅配置文件";
    QTest::newRow("without it") << false << false << true << texts({ "tray" }) << "";
    // The deletion error must be logged and go no further: the same calls follow, and the token,
    // preferences and providers are cleared as in the other rows.
    QTest::newRow("deletion fails, logout goes on")
        << true << true << true << texts({ "delete 999999", "tray" }) << "清除订阅配置失败: disk gone";
    QTest::newRow("dialog gone: no navigation")
        << true << false << false << texts({ "delete 999999", "tray" }) << "已清除订阅配置文件";
}

void TestAccountCard::logout()
{
    QFETCH(bool, subscription);
    QFETCH(bool, deleteFails);
    QFETCH(bool, dialogShown);
    QFETCH(QStringList, calls);
    QFETCH(QString, log);

    fx->seedUsers(parseJson(QByteArray(planSub)));
    fx->logIn();
    panel::test::run(fx->prefs->setBool(QStringLiteral("hasLoggedInBefore"), true));
    panel::test::run(fx->prefs->setBool(QStringLiteral("autoLogin"), true));
    if (subscription)
        fx->container.set(state::profilesProvider, QList<Profile> { urlProfile(state::subscriptionProfileId, fx->subUrl()) });
    fx->deleteFails = deleteFails;
    // All that the logout has to clear gets a value first. Otherwise the checks for empty
    // providers and for counters of -1 would pass on a fresh fixture without any logout.
    fx->container.set(panel::userInfoProvider, std::optional<panel::UserInfo>(panel::UserInfo {}));
    fx->container.set(panel::subscribeInfoProvider, std::optional<panel::SubscribeInfo>(panel::SubscribeInfo {}));
    panel::PlanValidity valid;
    valid.valid = true;
    fx->container.set(panel::planValidityProvider, valid);
    state::BadgeCounters::instance().unpaidOrderCount = 4;
    state::BadgeCounters::instance().openTicketCount = 2;
    state::BadgeCounters::instance().openTicket = true;

    RecordingAccountView pageView;
    RecordingAccountView dialog;
    // The logout closes and navigates through the dialog's view, not the page's. With the dialog
    // no longer mounted it must leave both out and still clear everything else.
    dialog.mounted = dialogShown;
    AccountPageState page(fx->services, pageView);
    runVirtual(page.logout(dialog), fx->clock);

    QCOMPARE(fx->calls, calls);
    if (!log.isEmpty())
        QCOMPARE(fx->logsContaining(log).size(), 1);
    QVERIFY(!fx->client->getToken());
    QCOMPARE(fx->secrets->items().value(QStringLiteral("auth_token")), QString());
    QCOMPARE(panel::test::run(fx->prefs->getBool(QStringLiteral("hasLoggedInBefore"))), false);
    QCOMPARE(panel::test::run(fx->prefs->getBool(QStringLiteral("autoLogin"))), false);
    QCOMPARE(state::BadgeCounters::instance().unpaidOrderCount, -1);
    QCOMPARE(state::BadgeCounters::instance().openTicketCount, -1);
    QVERIFY(!state::BadgeCounters::instance().openTicket);
    QVERIFY(!fx->container.read(panel::userInfoProvider));
    QVERIFY(!fx->container.read(panel::subscribeInfoProvider));
    QCOMPARE(fx->container.read(panel::planValidityProvider), panel::PlanValidity {});
    QCOMPARE(dialog.events, dialogShown ? texts({ "dialog closed", "route /login" }) : QStringList());
    // Left out where the deletion fails, as the rows say nothing about the profile in that case.
    if (subscription && !deleteFails)
        QVERIFY(!fx->profileOf(state::subscriptionProfileId));
}

// A QCoreApplication is enough, because the views are recorders without widgets; its event loop
// serves the waits above. The moc include is needed since the Q_OBJECT class is declared in a
// source file.
QTEST_GUILESS_MAIN(TestAccountCard)
#include "tst_account_card.moc"
