// The shop operations of the panel client against the panel stand-in: a
// purchase walked from order to payment, every operation's answer to each
// kind of reply (status and body) with its exact failure text, the requests
// that must never be sent twice, and what is sent without a session.

#include "PanelSimProcess.h"

#include "config/Preferences.h"
#include "config/SecretStore.h"
#include "l10n/AppLocalizations.h"
#include "panel/AccountProviders.h"
#include "panel/PanelApiClient.h"
#include "panel/ShopRefresh.h"
#include "state/Provider.h"

#include <QElapsedTimer>
#include <QTcpServer>
#include <QTemporaryDir>

#include <functional>
#include <memory>

using namespace tv;
using namespace tv::panel;
using namespace tv::panel::test;

namespace {

const QString email = QStringLiteral("buyer@tarnvale.test");
const QString password = QStringLiteral("secret123");

// Keeps the event loop turning for at least the given time. A plain sleep would stop the client's
// timers and sockets too, so a request sent again in the background would not go out and
// changesAreSentOnce() could not count it.
void spin(int ms)
{
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
}

// Lets the system pick a port by listening on 0, then gives it up again, so that a connection to
// it finds no listener.
quint16 closedPort()
{
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    // Read before close(), because a server that no longer listens reports port 0.
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// One operation with fixed arguments; its result as a short text.
struct Op
{
    const char *method;
    const char *path; // below the API base
    // The lambdas capture nothing, so a suspended task depends only on the client it was given by
    // reference. That client must live until the task has finished.
    std::function<QCoro::Task<QString>(PanelApiClient &)> run;
};

// Gives yes-or-no operations the same text form as the others, so that one result column can hold
// "true", "2 plans" or a failure text.
QString flag(bool b)
{
    return b ? QStringLiteral("true") : QStringLiteral("false");
}

// Built once, on first use. The keys are the names that the data rows put in their "op" column. An
// unknown name yields an empty Op, whose empty run throws when called, so outcome() returns a
// failure text instead of a result.
const QHash<QByteArray, Op> &ops()
{
    static const QHash<QByteArray, Op> table = {
        {"fetchOrders", {"GET", "/user/order/fetch", [](PanelApiClient &c) -> QCoro::Task<QString> {
             const OrderResponse r = co_await c.fetchOrders();
             co_return QString::number(r.data.size()) + QStringLiteral(" orders");
         }}},
        {"fetchOrderDetail", {"GET", "/user/order/detail", [](PanelApiClient &c) -> QCoro::Task<QString> {
             // The replies() rows answer in place of a real order, so T1 need not exist there. The
             // text is built from the number in the reply, not from this argument.
             const OrderDetail d = co_await c.fetchOrderDetail(QStringLiteral("T1"));
             co_return QStringLiteral("detail ") + d.tradeNo;
         }}},
        {"checkOrder", {"GET", "/user/order/check", [](PanelApiClient &c) -> QCoro::Task<QString> {
             const qint64 status = co_await c.checkOrder(QStringLiteral("T1"));
             co_return QStringLiteral("status ") + QString::number(status);
         }}},
        {"fetchPaymentMethods", {"GET", "/user/order/getPaymentMethod", [](PanelApiClient &c) -> QCoro::Task<QString> {
             const QList<PaymentMethod> list = co_await c.fetchPaymentMethods();
             co_return QString::number(list.size()) + QStringLiteral(" methods");
         }}},
        {"saveOrder", {"POST", "/user/order/save", [](PanelApiClient &c) -> QCoro::Task<QString> {
             // The last argument is the coupon code. Without one the order is at full price;
             // purchaseWalk() covers the case with a coupon.
             const QString tradeNo = co_await c.saveOrder(1, QStringLiteral("month_price"), std::nullopt);
             co_return QStringLiteral("trade ") + tradeNo;
         }}},
        {"checkoutOrder", {"POST", "/user/order/checkout", [](PanelApiClient &c) -> QCoro::Task<QString> {
             // The whole result is dumped, because the client adjusts "type" and "data" before
             // returning them and the rows check exactly that.
             const Json r = co_await c.checkoutOrder(QStringLiteral("T1"), 1);
             co_return QString::fromUtf8(dumpJson(r));
         }}},
        {"cancelOrder", {"POST", "/user/order/cancel", [](PanelApiClient &c) -> QCoro::Task<QString> {
             const bool done = co_await c.cancelOrder(QStringLiteral("T1"));
             co_return flag(done);
         }}},
        {"checkCoupon", {"POST", "/user/coupon/check", [](PanelApiClient &c) -> QCoro::Task<QString> {
             const Json data = co_await c.checkCoupon(QStringLiteral("SAVE5"), 1);
             co_return QString::fromUtf8(dumpJson(data));
         }}},
        {"fetchPlans", {"GET", "/user/plan/fetch", [](PanelApiClient &c) -> QCoro::Task<QString> {
             const PlanListResponse r = co_await c.fetchPlans();
             co_return QString::number(r.data.size()) + QStringLiteral(" plans");
         }}},
        {"fetchPlanDetail", {"GET", "/user/plan/fetch", [](PanelApiClient &c) -> QCoro::Task<QString> {
             // Uses the same path as fetchPlans, so a prepared reply or a request count for that
             // path covers both operations.
             const PlanInfo p = co_await c.fetchPlanDetail(1);
             co_return QStringLiteral("plan ") + p.name;
         }}},
        {"redeemGiftCardLegacy", {"POST", "/user/redeemgiftcard", [](PanelApiClient &c) -> QCoro::Task<QString> {
             const bool done = co_await c.redeemGiftCardLegacy(QStringLiteral("GIFT-100"));
             co_return flag(done);
         }}},
        {"redeemGiftCard", {"POST", "/user/gift-card/redeem", [](PanelApiClient &c) -> QCoro::Task<QString> {
             const bool done = co_await c.redeemGiftCard(QStringLiteral("GIFT-100"));
             co_return flag(done);
         }}},
        {"fetchInviteCodes", {"GET", "/user/invite/fetch", [](PanelApiClient &c) -> QCoro::Task<QString> {
             const InviteCodeResponse r = co_await c.fetchInviteCodes();
             co_return QString::number(r.codes.size()) + QStringLiteral(" codes");
         }}},
        {"createInviteCode", {"GET", "/user/invite/save", [](PanelApiClient &c) -> QCoro::Task<QString> {
             // There is no value to show, so a constant word stands for success. This operation
             // creates something although it is a GET, which is why changesAreSentOnce() lists it
             // among the changes.
             co_await c.createInviteCode();
             co_return QStringLiteral("created");
         }}},
        {"fetchCommissionRecords", {"GET", "/user/invite/details", [](PanelApiClient &c) -> QCoro::Task<QString> {
             const CommissionRecordsResponse r = co_await c.fetchCommissionRecords();
             co_return QString::number(r.data.size()) + QStringLiteral(" records");
         }}},
        {"fetchWithdrawConfig", {"GET", "/user/comm/config", [](PanelApiClient &c) -> QCoro::Task<QString> {
             const Json config = co_await c.fetchWithdrawConfig();
             // Only the list of methods is shown, which keeps the expected text independent of the
             // other settings in the reply.
             co_return QString::fromUtf8(dumpJson(config.value("withdraw_methods", Json())));
         }}},
        {"requestWithdraw", {"POST", "/user/ticket/withdraw", [](PanelApiClient &c) -> QCoro::Task<QString> {
             const bool done = co_await c.requestWithdraw(QStringLiteral("me@pay.test"), QStringLiteral("Alipay"));
             co_return flag(done);
         }}},
        {"transferCommission", {"POST", "/user/transfer", [](PanelApiClient &c) -> QCoro::Task<QString> {
             const bool done = co_await c.transferCommission(150);
             co_return flag(done);
         }}},
    };
    return table;
}

// Drives one operation to its end and folds both ways it can finish into one string: the text made
// by its lambda, or the failure text of whatever it threw. The temporary Op lives until the whole
// expression is done, so it outlasts the task.
QString outcome(PanelApiClient &client, const QString &name)
{
    try {
        return run(ops().value(name.toLatin1()).run(client));
    } catch (...) {
        return failureText(std::current_exception());
    }
}

} // namespace

class TestShopClient : public QObject
{
    Q_OBJECT

    std::unique_ptr<PanelSimProcess> sim;
    // Is handed prefs as a plain pointer, yet is declared before it and so would be destroyed
    // after it. cleanup() therefore drops the client explicitly.
    std::unique_ptr<PanelApiClient> client;
    // Shared, because the preferences receive the store as well.
    std::shared_ptr<config::MemorySecretStore> secrets;
    std::unique_ptr<config::Preferences> prefs;
    std::unique_ptr<QTemporaryDir> dir;

    // Carries the same /api/v1 prefix that the tests write out when they look up requests or
    // prepare replies by path.
    QString api() const { return sim->base() + QStringLiteral("/api/v1"); }

    void login()
    {
        run(client->login(email, password));
        QVERIFY(client->getToken());
        sim->clearRequests();
    }

    // Fresh shop state for the one user.
    void reseed()
    {
        // The file is read again each time, so changes made by an earlier test, such as orders,
        // moved balances or a used gift card, do not carry over.
        QFile file(QStringLiteral(TV_TEST_DATA_DIR "/shop-seed.json"));
        QVERIFY(file.open(QIODevice::ReadOnly));
        Json seed = parseJson(file.readAll());
        // A reference, so that the token set below lands in the seed itself and not in a copy.
        Json &user = seed["users"][0];
        // Seeding replaces the users, and with them the session that login() has just opened.
        // Writing the client's token into the first user keeps that session valid, which is why
        // login() has to run before this.
        user["token"] = toStd(client->getToken().value_or(QString()));
        sim->seed(seed);
        // Sent as a second seed holding only this section. It makes GIFT-100 redeemable again for
        // each test, worth 10000, the amount balancesMove() expects to see added.
        sim->seed(Json{{"gift_cards", Json{{"GIFT-100", Json{{"balance", 10000}}}}}});
        // Comes last, so that each test counts only its own requests.
        sim->clearRequests();
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The expected failure texts are English, so the locale is set before any operation can
        // produce one.
        l10n::AppLocalizations::load(l10n::Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
        sim = std::make_unique<PanelSimProcess>(QStringLiteral(TV_TEST_DATA_DIR "/shop-seed.json"));
        // If the process does not start, this fails and Qt Test runs none of the test functions.
        QVERIFY(sim->started());
    }

    void init()
    {
        sim->clearFaults();
        dir = std::make_unique<QTemporaryDir>();
        secrets = std::make_shared<config::MemorySecretStore>();
        const QString file = dir->filePath(QStringLiteral("preferences.json"));
        // The path is captured by value, because the preferences may call this function after
        // init() has returned and its local variable is gone.
        prefs = std::make_unique<config::Preferences>([file] { return config::Preferences::openFile(file); }, secrets);
        client = std::make_unique<PanelApiClient>();
        client->setPreferences(prefs.get());
        // Shortens the pauses between attempts. It also keeps a possible resend well inside the
        // time that changesAreSentOnce() waits for one.
        client->retryPauseUnit = std::chrono::milliseconds(50);
        // The address is a setting outside the client, and applyBaseUrl() makes the client take it
        // over. Both steps must come before login(), in this order.
        setApiBaseUrl(api());
        client->applyBaseUrl();
        login();
        reseed();
    }

    void cleanup()
    {
        // The client goes first, while the preferences it was given still exist; the next init()
        // replaces them.
        client.reset();
        setApiBaseUrl(std::nullopt);
    }

    // From a plan to a paid order, and a second order cancelled.
    void purchaseWalk()
    {
        const PlanInfo plan = run(client->fetchPlanDetail(1));
        QCOMPARE(plan.name, QStringLiteral("Gold"));
        QCOMPARE(plan.monthPrice, std::optional<qint64>(1500));
        QCOMPARE(run(client->fetchPlans()).data.size(), 2);

        const Coupon coupon = Coupon::fromJson(run(client->checkCoupon(QStringLiteral("SAVE5"), 1)));
        // The client's own calculation: 1500 for the month less the coupon's 500 gives 1000. The
        // order fetched below must show the same total, so the price shown before buying and the
        // one the panel charges agree.
        QCOMPARE(applyCoupon(*plan.monthPrice, coupon), 1000);
        const QString tradeNo = run(client->saveOrder(1, QStringLiteral("month_price"), QStringLiteral("SAVE5")));
        QVERIFY(!tradeNo.isEmpty());
        const Json save = sim->requestsTo(QStringLiteral("/api/v1/user/order/save")).at(0);
        // Compares the raw text, so the order of the fields counts as well as their values. The
        // coupon field comes last.
        QCOMPARE(save.at("body").get<std::string>(), std::string("period=month_price&plan_id=1&coupon_code=SAVE5"));
        QCOMPARE(save.at("headers").at("content-type").get<std::string>(), std::string("application/x-www-form-urlencoded"));

        const OrderResponse orders = run(client->fetchOrders());
        QCOMPARE(orders.data.size(), 1);
        QCOMPARE(orders.data[0].tradeNo, tradeNo);
        QCOMPARE(orders.data[0].totalAmount, 1000);
        QCOMPARE(orders.data[0].plan.name, QStringLiteral("Gold"));

        const OrderDetail detail = run(client->fetchOrderDetail(tradeNo));
        // Status 0 is an order still to be paid. Further down the same call gives 3 once it is
        // paid and 2 for the one that was cancelled.
        QCOMPARE(detail.status, 0);
        QCOMPARE(detail.discountAmount, std::optional<qint64>(500));
        const QList<PaymentMethod> methods = run(client->fetchPaymentMethods());
        QCOMPARE(methods.size(), 2);

        // The id comes from the list just fetched, as a page would take it, and not from a
        // constant that happens to match the seed.
        const Json checkout = run(client->checkoutOrder(tradeNo, methods[1].id));
        // With type 1 the data is an address to open, which the next lines check.
        QVERIFY(checkout.at("type") == Json(1));
        const QString payUrl = fromStd(checkout.at("data").get<std::string>());
        QVERIFY(payUrl.startsWith(sim->base() + QStringLiteral("/pay/")));
        const Json sent = sim->requestsTo(QStringLiteral("/api/v1/user/order/checkout")).at(0);
        // The header holds the stored token exactly, with no scheme word in front of it.
        QCOMPARE(fromStd(sent.at("headers").at("authorization").get<std::string>()), *client->getToken());
        // Checkout only hands out the payment address. The order stays unpaid until that page is
        // opened.
        QCOMPARE(run(client->checkOrder(tradeNo)), 0);

        // The stand-in's payment page pays the order.
        HttpRequest open;
        // The address is already complete, so it goes straight to the client's HTTP layer, and the
        // page is asked for as text because it is not an API reply. Opening it moves the order
        // from status 0 to 3.
        open.url = payUrl;
        open.replyAs = ReplyAs::text;
        QCOMPARE(run(client->http().fetch(open)).status, 200);
        QCOMPARE(run(client->checkOrder(tradeNo)), 3);
        // A paid order is not cancelled: the panel says why.
        QCOMPARE(failureOf(client->cancelOrder(tradeNo)), QStringLiteral("Failed to cancel order: 只可以取消待支付订单"));

        // The first order is paid and can no longer be cancelled, so cancelling needs a new one.
        // It also covers another plan, another period and an order without a coupon.
        const QString second = run(client->saveOrder(2, QStringLiteral("onetime_price"), std::nullopt));
        QCOMPARE(run(client->cancelOrder(second)), true);
        QCOMPARE(run(client->checkOrder(second)), 2);
    }

    // Without a session nothing is sent and each operation names both texts.
    void withoutToken_data()
    {
        // Most texts have two parts: what the operation failed to do, then the reason. A page may
        // show the whole string, so both parts are compared exactly.
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("text");
        QTest::newRow("orders") << "fetchOrders" << "Failed to get order data: Not logged in, unable to get order data";
        QTest::newRow("detail") << "fetchOrderDetail"
                                << "Failed to get order detail: Not logged in, unable to get order detail";
        QTest::newRow("check") << "checkOrder" << "Failed to check order status: Not logged in, unable to check order status";
        QTest::newRow("methods") << "fetchPaymentMethods"
                                 << "Failed to get payment method: Not logged in, unable to get payment method";
        QTest::newRow("save") << "saveOrder" << "Failed to create order: Not logged in, unable to create order";
        QTest::newRow("checkout") << "checkoutOrder" << "Failed to submit payment: Not logged in, unable to submit payment";
        QTest::newRow("cancel") << "cancelOrder" << "Failed to cancel order: Not logged in, unable to cancel order";
        QTest::newRow("coupon") << "checkCoupon" << "Failed to check coupon: Not logged in, unable to check coupon";
        // The two plan operations give the bare reason without a leading part, and they share one
        // text.
        QTest::newRow("plans") << "fetchPlans" << "Not logged in, unable to get data";
        QTest::newRow("plan") << "fetchPlanDetail" << "Not logged in, unable to get data";
        QTest::newRow("gift legacy") << "redeemGiftCardLegacy"
                                     << "Failed to redeem gift card: Not logged in, unable to redeem gift card";
        QTest::newRow("gift") << "redeemGiftCard" << "Failed to redeem gift card: Not logged in, unable to redeem gift card";
        QTest::newRow("invites") << "fetchInviteCodes"
                                 << "Failed to get invite code: Not logged in, unable to get invite code info";
        // Also without a leading part here, although the replies to this operation in
        // replies_data() do get one.
        QTest::newRow("create invite") << "createInviteCode" << "Not logged in, unable to create invite code";
        QTest::newRow("records") << "fetchCommissionRecords"
                                 << "Failed to get commission records: Not logged in, unable to get commission records";
        QTest::newRow("withdraw config") << "fetchWithdrawConfig"
                                         << "Failed to get withdraw config: Not logged in, unable to get withdraw config";
        QTest::newRow("withdraw") << "requestWithdraw"
                                  << "Failed to submit withdraw application: Not logged in, unable to submit withdraw application";
        QTest::newRow("transfer") << "transferCommission"
                                  << "Failed to transfer commission: Not logged in, unable to transfer commission";
    }

    void withoutToken()
    {
        QFETCH(QString, op);
        // init() has logged in, so the session is removed here. The request list was emptied
        // before that, so the count of zero below covers clearToken() as well as the operation.
        run(client->clearToken());
        QFETCH(QString, text);
        QCOMPARE(outcome(*client, op), text);
        QCOMPARE(int(sim->requests().size()), 0);
    }

    // Each operation's answer to a reply: status, body → result or failure.
    // A text ending in "…" is compared as a beginning.
    void replies_data()
    {
        // Qt Test reads plain literals for a QString column as UTF-8, which the "…" marker and the
        // Chinese texts depend on.
        QTest::addColumn<QString>("op");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("result");

        // orders
        QTest::newRow("orders: message, null data") << "fetchOrders" << 200 << R"({"message":"M","data":null})"
                                                    << "Failed to get order data: M";
        // A message sent with a 500 is shown alone, without the leading "Failed to get order
        // data". With an empty body, as in the next row, the general network text takes its place
        // and the leading part is back.
        QTest::newRow("orders: 500 with message") << "fetchOrders" << 500 << R"({"message":"Boom"})" << "Boom";
        QTest::newRow("orders: 500 empty") << "fetchOrders" << 500 << "" << "Failed to get order data: Network request failed";
        // The phrase appears twice because the inner reason has its own full wording and the
        // operation puts its leading part before it.
        QTest::newRow("orders: no data") << "fetchOrders" << 200 << R"({})"
                                         << "Failed to get order data: Failed to get order data, server returned abnormal data";
        // Amounts must be numbers; "5" as text makes the whole list fail. The rest of the message
        // is the parser's wording, so only the beginning is compared.
        QTest::newRow("orders: text amount") << "fetchOrders" << 200 << R"({"data":[{"total_amount":"5"}]})"
                                             << "Failed to get order data: …";
        QTest::newRow("detail: message, null data") << "fetchOrderDetail" << 200 << R"({"message":"M","data":null})"
                                                    << "Failed to get order detail: M";
        QTest::newRow("detail: 400 message and data") << "fetchOrderDetail" << 400 << R"({"message":"M","data":{}})"
                                                      << "Failed to get order detail: M";
        // Data does not rescue a 400. Without a message to show, the reply counts as abnormal,
        // while the row above shows the message winning when both are present.
        QTest::newRow("detail: 400 data only") << "fetchOrderDetail" << 400 << R"({"data":{}})"
                                               << "Failed to get order detail: Failed to get order detail, server returned abnormal data";
        // A plan that is not an object does not spoil the order: the detail still comes back with
        // its trade number.
        QTest::newRow("detail: text plan") << "fetchOrderDetail" << 200 << R"({"data":{"trade_no":"T1","plan":"x"}})"
                                           << "detail T1";
        // The status is read strictly, so "3" as text fails where a number passes. The trade
        // number of a new order is read more loosely: 123 becomes "123".
        QTest::newRow("check: text status") << "checkOrder" << 200 << R"({"data":"3"})" << "Failed to check order status: …";
        QTest::newRow("check: status") << "checkOrder" << 200 << R"({"data":1})" << "status 1";
        QTest::newRow("methods: empty") << "fetchPaymentMethods" << 200 << R"({"data":[]})" << "0 methods";
        QTest::newRow("methods: object") << "fetchPaymentMethods" << 200 << R"({"data":{}})" << "Failed to get payment method: …";
        QTest::newRow("save: numeric trade") << "saveOrder" << 200 << R"({"data":123})" << "trade 123";
        QTest::newRow("save: refused") << "saveOrder" << 400 << R"({"message":"Sold out"})" << "Failed to create order: Sold out";
        // These three rows pin how the checkout reply is evened out. A "type" that is absent or
        // not a number, such as "abc", becomes 1; "0" as text becomes the number 0; and "data"
        // always comes back as text, so 12 turns into "12".
        QTest::newRow("checkout: no type") << "checkoutOrder" << 200 << R"({"data":"https://pay.test/x"})"
                                           << R"({"type":1,"data":"https://pay.test/x"})";
        QTest::newRow("checkout: text type") << "checkoutOrder" << 200 << R"({"type":"0","data":"qr"})"
                                             << R"({"type":0,"data":"qr"})";
        QTest::newRow("checkout: word type") << "checkoutOrder" << 200 << R"({"type":"abc","data":12})"
                                             << R"({"type":1,"data":"12"})";
        // When a refused cancellation carries data as well, its message M is not shown and the
        // general text stands in for it.
        QTest::newRow("cancel: 400 message, data") << "cancelOrder" << 400 << R"({"message":"M","data":true})"
                                                   << "Failed to cancel order: Failed to cancel order";
        // How cancellation reads its answer: the word "true" in any case and any number but 0,
        // even -1, mean yes. The text "1" and an object mean no, and that is a result of false,
        // not a failure.
        QTest::newRow("cancel: TrUe") << "cancelOrder" << 200 << R"({"data":"TrUe"})" << "true";
        QTest::newRow("cancel: -1") << "cancelOrder" << 200 << R"({"data":-1})" << "true";
        QTest::newRow("cancel: 0") << "cancelOrder" << 200 << R"({"data":0})" << "false";
        QTest::newRow("cancel: text 1") << "cancelOrder" << 200 << R"({"data":"1"})" << "false";
        QTest::newRow("cancel: object") << "cancelOrder" << 200 << R"({"data":{}})" << "false";
        QTest::newRow("coupon: list") << "checkCoupon" << 200 << R"({"data":[]})" << "Failed to check coupon: …";
        QTest::newRow("coupon: message") << "checkCoupon" << 200 << R"({"message":"Expired","data":null})"
                                         << "Failed to check coupon: Expired";

        // plans and gift cards
        QTest::newRow("plans: no data") << "fetchPlans" << 200 << R"({"message":"x"})" << "data: required key is missing";
        // This one message is recognised and passed on alone. Any other message without data, as
        // in the next row, is replaced by the general format text.
        QTest::newRow("plan: gone") << "fetchPlanDetail" << 200 << R"({"message":"订阅计划不存在"})" << "订阅计划不存在";
        QTest::newRow("plan: other message") << "fetchPlanDetail" << 200 << R"({"message":"x"})"
                                             << "Failed to get plan detail: data format error";
        // Only 200 counts as success here: even a 201 fails, with the status as the reason.
        QTest::newRow("plan: 201") << "fetchPlanDetail" << 201 << R"({"x":1})" << "Failed to get plan detail: 201";
        QTest::newRow("plan: not an object") << "fetchPlanDetail" << 200 << R"({"data":"Gold"})"
                                             << "Failed to parse plan detail data, please contact customer service";
        // An object is not enough; without an id the plan is rejected just like data that is no
        // object at all.
        QTest::newRow("plan: no id") << "fetchPlanDetail" << 200 << R"({"data":{"name":"Gold"}})"
                                     << "Failed to parse plan detail data, please contact customer service";
        QTest::newRow("gift legacy: refused") << "redeemGiftCardLegacy" << 200 << R"({"data":false,"message":"Used"})"
                                              << "Failed to redeem gift card: Used";
        // Stricter than cancellation: the number 1 does not count as success here. Since the reply
        // names no reason, the general text is used twice.
        QTest::newRow("gift legacy: silent") << "redeemGiftCardLegacy" << 200 << R"({"data":1})"
                                             << "Failed to redeem gift card: Failed to redeem gift card";
        // The newer redeem call is judged by "status", not by "data" as the older one is.
        QTest::newRow("gift: fail without message") << "redeemGiftCard" << 200 << R"({"status":"fail"})"
                                                    << "Failed to redeem gift card: Failed to redeem gift card";
        QTest::newRow("gift: fail") << "redeemGiftCard" << 200 << R"({"status":"fail","message":"Used"})"
                                    << "Failed to redeem gift card: Used";

        // invitations and commission
        QTest::newRow("invites: 500") << "fetchInviteCodes" << 500 << R"({})"
                                      << "Failed to get invite code: Failed to get invite code: HTTP 500";
        QTest::newRow("invites: message") << "fetchInviteCodes" << 200 << R"({"message":"M"})" << "Failed to get invite code: M";
        QTest::newRow("invites: null data") << "fetchInviteCodes" << 200 << R"({"data":null})"
                                            << "Failed to get invite code: Failed to get invite code: data is empty";
        QTest::newRow("invites: list") << "fetchInviteCodes" << 200 << R"({"data":[]})"
                                       << "Failed to get invite code: Failed to get invite code: data format error";
        // Both the codes and their figures are required; an empty list of codes alone is not
        // enough.
        QTest::newRow("invites: no stat") << "fetchInviteCodes" << 200 << R"({"data":{"codes":[]}})"
                                          << "Failed to get invite code: Failed to get invite code: missing required data fields";
        QTest::newRow("invites: empty body") << "fetchInviteCodes" << 200 << ""
                                             << "Failed to get invite code: Failed to get invite code: response data is empty";
        // The body is empty of any text, so the client itself supplies this wording. It is Chinese
        // even with the English locale loaded.
        QTest::newRow("create: 500") << "createInviteCode" << 500 << R"({})"
                                     << "Failed to create invite code: 服务器错误 (500)";
        QTest::newRow("create: 400 message") << "createInviteCode" << 400 << R"({"message":"Limit"})"
                                             << "Failed to create invite code: Limit";
        // Null data and a plain false are told apart: null is an invalid reply, false a refusal.
        QTest::newRow("create: null data") << "createInviteCode" << 200 << R"({"data":null})"
                                           << "Failed to create invite code: Failed to create invite code: invalid response data";
        QTest::newRow("create: false") << "createInviteCode" << 200 << R"({"data":false})"
                                       << "Failed to create invite code: Failed to create invite code";
        QTest::newRow("records: 500") << "fetchCommissionRecords" << 500 << R"({})"
                                      << "Failed to get commission records: Failed to get commission records: HTTP 500";
        QTest::newRow("records: message") << "fetchCommissionRecords" << 200 << R"({"message":"M"})"
                                          << "Failed to get commission records: M";
        QTest::newRow("records: object data") << "fetchCommissionRecords" << 200 << R"({"data":{}})"
                                              << "Failed to get commission records: …";
        QTest::newRow("config: message") << "fetchWithdrawConfig" << 400 << R"({"message":"Closed"})"
                                         << "Failed to get withdraw config: Closed";
        QTest::newRow("config: list") << "fetchWithdrawConfig" << 200 << R"({"data":[]})"
                                      << "Failed to get withdraw config: Failed to get withdraw config, incorrect data format returned by server";
        // The status decides before the data: an object that would do with 200 fails with 500. The
        // withdraw and transfer rows below check the same with data of true.
        QTest::newRow("config: 500 data") << "fetchWithdrawConfig" << 500 << R"({"data":{}})"
                                          << "Failed to get withdraw config: Failed to get withdraw config, server returned abnormal data";
        // The text reading matches that of cancellation: "TRUE" is yes in any case, other words
        // such as "yes" are no.
        QTest::newRow("withdraw: TRUE") << "requestWithdraw" << 200 << R"({"data":"TRUE"})" << "true";
        QTest::newRow("withdraw: 0") << "requestWithdraw" << 200 << R"({"data":0})" << "false";
        QTest::newRow("withdraw: yes") << "requestWithdraw" << 200 << R"({"data":"yes"})" << "false";
        QTest::newRow("withdraw: message") << "requestWithdraw" << 400 << R"({"message":"M"})"
                                           << "Failed to submit withdraw application: M";
        QTest::newRow("withdraw: 500 data") << "requestWithdraw" << 500 << R"({"data":true})"
                                            << "Failed to submit withdraw application: Failed to submit withdraw application, server returned abnormal data";
        QTest::newRow("transfer: message") << "transferCommission" << 400 << R"({"message":"Low"})"
                                           << "Failed to transfer commission: Low";
        QTest::newRow("transfer: 500 data") << "transferCommission" << 500 << R"({"data":true})"
                                            << "Failed to transfer commission: Failed to transfer commission, server returned abnormal data";
    }

    void replies()
    {
        QFETCH(QString, op);
        QFETCH(int, status);
        QFETCH(QString, body);
        QFETCH(QString, result);
        const Op o = ops().value(op.toLatin1());
        sim->fault(Json{{"path", std::string("/api/v1") + o.path},
                        {"method", o.method},
                        {"status", status},
                        {"content_type", "application/json"},
                        {"body", toStd(body)}});
        const QString got = outcome(*client, op);
        // Drops the marker and compares the beginning. The length check makes sure a reason
        // follows: "Failed to check coupon: …" has 25 characters, so the answer needs at least 26,
        // which is two or more after the leading part.
        if (result.endsWith(u'…'))
            QVERIFY2(got.startsWith(result.chopped(1)) && got.size() > result.size(), qPrintable(got));
        else
            QCOMPARE(got, result);
    }

    // The seeded stand-in answers every operation.
    void seededAnswers_data()
    {
        // The order operations have no rows here; purchaseWalk() takes them through orders it
        // creates itself.
        QTest::addColumn<QString>("op");
        QTest::addColumn<QString>("result");
        QTest::newRow("plans") << "fetchPlans" << "2 plans";
        QTest::newRow("plan") << "fetchPlanDetail" << "plan Gold";
        // Compared as text, so the order of the keys matters too.
        QTest::newRow("coupon") << "checkCoupon"
                                << R"({"code":"SAVE5","name":"Five off","type":1,"value":500,"limit_plan_ids":null})";
        QTest::newRow("methods") << "fetchPaymentMethods" << "2 methods";
        // Both redeem rows can use the same card, because init() runs before each row and seeds it
        // afresh.
        QTest::newRow("gift legacy") << "redeemGiftCardLegacy" << "true";
        QTest::newRow("gift") << "redeemGiftCard" << "true";
        QTest::newRow("invites") << "fetchInviteCodes" << "1 codes";
        QTest::newRow("create invite") << "createInviteCode" << "created";
        QTest::newRow("records") << "fetchCommissionRecords" << "1 records";
        QTest::newRow("withdraw config") << "fetchWithdrawConfig" << R"(["Alipay","USDT"])";
        QTest::newRow("withdraw") << "requestWithdraw" << "true";
        QTest::newRow("transfer") << "transferCommission" << "true";
    }

    void seededAnswers()
    {
        QFETCH(QString, op);
        QFETCH(QString, result);
        QCOMPARE(outcome(*client, op), result);
    }

    void balancesMove()
    {
        // The seeded commission is 2000 and the balance 0, so moving 150 leaves 1850 on one side
        // and puts 150 on the other.
        QCOMPARE(run(client->transferCommission(150)), true);
        QCOMPARE(run(client->getUserInfo()).data.commissionBalance, 1850);
        QCOMPARE(run(client->getUserInfo()).data.balance, 150);
        // Nothing to move is refused before anything is sent.
        sim->clearRequests();
        QCOMPARE(failureOf(client->transferCommission(0)), QStringLiteral("Failed to transfer commission: Please input the amount"));
        QCOMPARE(int(sim->requests().size()), 0);
        // The reason is the panel's own wording, passed on unchanged. This attempt must leave the
        // balance alone, as the sum after the valid card shows.
        QCOMPARE(failureOf(client->redeemGiftCard(QStringLiteral("NOPE"))), QStringLiteral("Failed to redeem gift card: 兑换码无效"));
        QCOMPARE(run(client->redeemGiftCard(QStringLiteral("GIFT-100"))), true);
        // 150 from the transfer plus 10000 from the card.
        QCOMPARE(run(client->getUserInfo()).data.balance, 10150);
        // The third figure is the commission balance left after the transfer, so this reply has to
        // agree with the user info above.
        QCOMPARE(run(client->fetchInviteCodes()).stat, (QList<qint64>{1, 150, 1850, 10}));
    }

    // A trade number from the panel cannot change the request it goes into.
    void tradeNumberIsEncoded()
    {
        // Put into the address unencoded, "&" would start a second trade_no, "#" would cut off the
        // rest, and the space would make the address malformed.
        const QString odd = QStringLiteral("A&trade_no=B#1 2");
        const QString f = failureOf(client->checkOrder(odd));
        QVERIFY2(f.startsWith(QStringLiteral("订单不存在")), qPrintable(f));
        const Json sent = sim->requestsTo(QStringLiteral("/api/v1/user/order/check")).at(0);
        // The raw query is compared, since a decoded one would hide the difference: & is sent as
        // %26, = as %3D, # as %23 and the space as %20, leaving a single parameter.
        QCOMPARE(sent.at("query").get<std::string>(), std::string("trade_no=A%26trade_no%3DB%231%202"));
        QVERIFY(failureOf(client->fetchOrderDetail(odd)).startsWith(QLatin1String("Failed to get order detail: ")));
        QCOMPARE(sim->requestsTo(QStringLiteral("/api/v1/user/order/detail")).at(0).at("query").get<std::string>(),
                 std::string("trade_no=A%26trade_no%3DB%231%202"));
    }

    // A reply that does not come in time, or a connection that breaks after
    // the request arrived: a request that changes something was sent once and
    // is never sent again, the invite code's GET included (the network layer
    // itself would send a GET again when its connection breaks).
    void changesAreSentOnce_data()
    {
        QTest::addColumn<QString>("op");
        QTest::addColumn<bool>("drop");
        // Six operations with two kinds of failure each give twelve rows.
        for (const bool drop : { false, true }) {
            const char *fault = drop ? "dropped" : "late";
            QTest::addRow("checkout %s", fault) << "checkoutOrder" << drop;
            QTest::addRow("save %s", fault) << "saveOrder" << drop;
            QTest::addRow("cancel %s", fault) << "cancelOrder" << drop;
            QTest::addRow("invite code %s", fault) << "createInviteCode" << drop;
            QTest::addRow("withdraw %s", fault) << "requestWithdraw" << drop;
            QTest::addRow("transfer %s", fault) << "transferCommission" << drop;
        }
    }

    void changesAreSentOnce()
    {
        QFETCH(QString, op);
        QFETCH(bool, drop);
        const Op o = ops().value(op.toLatin1());
        const QString path = QStringLiteral("/api/v1") + QLatin1String(o.path);
        client->http().timeouts.receive = std::chrono::milliseconds(300);
        // Several rounds, each after a reading that leaves its connection open.
        for (int round = 0; round < (drop ? 3 : 1); ++round) {
            sim->clearRequests();
            if (drop) {
                QCOMPARE(outcome(*client, QStringLiteral("fetchPlans")), QStringLiteral("2 plans"));
                // Only the first request is dropped, so a second one would be received and
                // answered, and the count below would show it.
                sim->fault(Json{{"path", toStd(path)}, {"drop", true}, {"times", 1}});
            } else {
                // No limit on the number here, so a repeated request would be held up just as long
                // as the first.
                sim->fault(Json{{"path", toStd(path)}, {"delay_ms", 900}});
            }
            const QString text = outcome(*client, op);
            // The wording depends on the operation and on where the connection broke, so several
            // texts are accepted. In the late case "0.3 s" is the 300 ms limit set above. The last
            // text is the one requestWithdraw gives when no reply arrives.
            if (drop)
                QVERIFY2(text.startsWith(QLatin1String("Failed")) || text.contains(QLatin1String("network"))
                             || text.contains(QLatin1String("Network")),
                         qPrintable(text));
            else
                QVERIFY2(text.contains(QLatin1String("0.3 s")) || text.contains(QLatin1String("network connection"))
                             || text == QLatin1String("Failed to get API request, please check balance info!"),
                         qPrintable(text));
            // The failure alone does not show that nothing more will be sent. The wait gives a
            // delayed resend time to arrive and, in the late case, outlasts the 900 ms for which
            // the reply is held.
            spin(drop ? 200 : 1300);
            // Exactly one: zero would mean that the request never arrived and the round proved
            // nothing.
            QCOMPARE(sim->countOf(path), 1);
        }
    }

    // A reading that times out is asked again; the GET of the plans is.
    void readsAreRetried()
    {
        // The first request runs into this limit because its reply is held for 900 ms. The delay
        // applies once, so the second is answered at once, which gives the normal result and a
        // count of 2.
        client->http().timeouts.receive = std::chrono::milliseconds(300);
        sim->fault(Json{{"path", "/api/v1/user/plan/fetch"}, {"delay_ms", 900}, {"times", 1}});
        QCOMPARE(outcome(*client, QStringLiteral("fetchPlans")), QStringLiteral("2 plans"));
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/user/plan/fetch")), 2);
    }

    // A passing failure of the refresh keeps the subscription the pages show.
    void refreshKeepsSubscriptionOnFailure()
    {
        state::ProviderContainer container;
        QVERIFY(run(reloadSubscribeInfo(container, *client)));
        const std::optional<SubscribeInfo> stored = container.read(subscribeInfoProvider);
        QVERIFY(stored);
        // Makes sure there is a real address to lose; otherwise the comparison at the end could
        // pass on an empty subscription.
        QCOMPARE(stored->subscribeUrl.has_value(), true);
        // Holds for every attempt, so asking again does not help and the refresh really fails.
        sim->fault(Json{{"path", "/api/v1/user/getSubscribe"}, {"status", 502}, {"body", ""}});
        // The refresh reports the failure by returning false and does not throw, so the caller has
        // to look at the result.
        QVERIFY(!run(reloadSubscribeInfo(container, *client)));
        QCOMPARE(container.read(subscribeInfoProvider), stored);
    }

    void unreachablePanel()
    {
        // The session from init() is still there, so the operations get past their login check and
        // fail at the connection itself.
        setApiBaseUrl(QStringLiteral("http://127.0.0.1:%1/api/v1").arg(closedPort()));
        client->applyBaseUrl();
        // A lost connection has its own complete sentence here, without the "Failed to create
        // order: " that precedes a reason from the panel.
        QCOMPARE(failureOf(client->saveOrder(1, QStringLiteral("month_price"), std::nullopt)),
                 QStringLiteral("Failed to create order, please check network connection or try again later"));
        QCOMPARE(failureOf(client->requestWithdraw(QStringLiteral("a"), QStringLiteral("b"))),
                 QStringLiteral("Failed to get API request, please check balance info!"));
    }
};

// Runs the tests on a QCoreApplication, which provides the event loop for the client and spin()
// without needing a display. The include after it is required because the Q_OBJECT class is
// defined in this source file and not in a header.
QTEST_GUILESS_MAIN(TestShopClient)
#include "tst_shop_client.moc"
