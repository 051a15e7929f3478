// The shop of the panel stand-in: orders, payment, coupons, gift cards,
// invitations and commission, over the seeded state.
//
// State keys (all optional; the defaults below serve a developer's run):
//   "payment_methods"  [{"id", "name", "payment", "icon", "handling_fee_fixed",
//                        "handling_fee_percent", "checkout_type"?}] where
//                        "checkout_type" 0 answers the checkout with QR content,
//                        anything else (default 1) with a payment URL
//   "coupons"          [{"code", "name", "type", "value", "limit_plan_ids"?}]
//   "gift_cards"       {"CODE": {"balance": cents}}; a redeemed code is gone
//   "comm_config"      the "/user/comm/config" data
//   "qr_pays_at_checkout"  false keeps an order checked out by QR unpaid;
//                        by default the stand-in's QR code counts as scanned
//                        and paid at once, so "I have paid" finds it paid
//   users[i]."orders"              the user's orders, newest first
//   users[i]."invite_codes"        the user's codes
//   users[i]."commission_records"  the records of "/user/invite/details"
//   users[i]."commission_rate"     percent (default 10)
//
// Opening "{{base}}/pay/<trade_no>" (the payment URL the checkout gives)
// marks the order paid, so "I have paid" can be walked without a payment
// provider. Faults (status, a replaced body for empty or malformed data, a
// slow answer, a dropped connection) come from the control endpoint
// "/__sim/fault" like every other route's.

#include "PanelSim.h"

#include <QDateTime>

namespace tv::sim {

namespace {

// Returns a copy, so changes to the result don't reach the state; code that must write goes
// through operator[] on the original instead. A key that holds null counts as missing and gives
// the fallback, as does a value that isn't an object. That lets callers loop over a fallback array
// without checking first.
Json field(const Json &j, const char *key, const Json &fallback = nullptr)
{
    if (!j.is_object())
        return fallback;
    const auto it = j.find(key);
    return it == j.end() || it->is_null() ? fallback : *it;
}

// A value that isn't a string, a number for instance, reads as an empty QString rather than being
// converted. Codes and trade numbers must therefore be strings in a seeded state.
QString fieldText(const Json &j, const char *key)
{
    const Json v = field(j, key);
    return v.is_string() ? QString::fromStdString(v.get<std::string>()) : QString();
}

// Accepts both spellings of a number found in the data, such as 2 and "2". A fraction stored as a
// number is truncated, so 2.9 gives 2, while a text that isn't a whole number, such as "2.9",
// gives the fallback. Booleans give the fallback as well.
qint64 number(const Json &j, const char *key, qint64 fallback = 0)
{
    const Json v = field(j, key);
    if (v.is_number())
        return v.get<qint64>();
    if (v.is_string()) {
        bool ok = false;
        const qint64 n = QString::fromStdString(v.get<std::string>()).toLongLong(&ok);
        return ok ? n : fallback;
    }
    return fallback;
}

qint64 nowSeconds()
{
    return QDateTime::currentSecsSinceEpoch();
}

// One method per checkout answer: id 1 leads to QR content and id 2 to a payment URL. The fee
// fields also vary on purpose of form: null, a number and a numeric text, so a reader of the list
// meets each of them.
Json defaultPaymentMethods()
{
    return Json::array({
        Json{{"id", 1}, {"name", "Stand-in Pay (QR)"}, {"payment", "StandInQr"}, {"icon", nullptr},
             {"handling_fee_fixed", nullptr}, {"handling_fee_percent", nullptr}, {"checkout_type", 0}},
        Json{{"id", 2}, {"name", "Stand-in Pay (web)"}, {"payment", "StandInWeb"}, {"icon", nullptr},
             {"handling_fee_fixed", 100}, {"handling_fee_percent", "2"}, {"checkout_type", 1}},
    });
}

// One coupon per discount rule of "/user/order/save". Type 1 takes "value" off as an amount, so
// SAVE5 takes off 500; type 2 reads it as a percentage, so HALF takes off 50 percent. A null
// "limit_plan_ids" lets a coupon apply to any plan.
Json defaultCoupons()
{
    return Json::array({
        Json{{"code", "SAVE5"}, {"name", "Five off"}, {"type", 1}, {"value", 500}, {"limit_plan_ids", nullptr}},
        Json{{"code", "HALF"}, {"name", "Half price"}, {"type", 2}, {"value", 50}, {"limit_plan_ids", nullptr}},
    });
}

// The first periods a plan is sold for, by price key.
const char *const kPeriods[] = {"month_price",    "quarter_price",    "half_year_price", "year_price",
                                "two_year_price", "three_year_price", "onetime_price",   "reset_price"};

// Keeps the period of a request to the known price keys. The order route uses that text as a key
// into the plan, so without this check "id" would be read as a price.
bool isPeriod(const QString &key)
{
    for (const char *p : kPeriods) {
        if (key == QLatin1String(p))
            return true;
    }
    return false;
}

} // namespace

// Finds an order by trade number with a linear search and returns a pointer into the user's own
// array, so callers change the stored order through it. The pointer holds until that array
// changes; inserting a new order may invalidate it. A missing or malformed "orders" is replaced by
// an empty array on the way, even when the result is null.
Json *PanelSim::orderOf(Json &user, const QString &tradeNo)
{
    Json &orders = user["orders"];
    if (!orders.is_array())
        orders = Json::array();
    for (Json &order : orders) {
        if (fieldText(order, "trade_no") == tradeNo)
            return &order;
    }
    return nullptr;
}

// Puts the default shop data into the state, then registers the routes, which read that state
// again on each request. Later changes to the state therefore take effect without registering
// anything anew.
void PanelSim::registerShopRoutes()
{
    // These assignments replace whatever the keys held before, so a developer's or test's own
    // values have to be set after this method has run.
    m_state["payment_methods"] = defaultPaymentMethods();
    m_state["coupons"] = defaultCoupons();
    m_state["gift_cards"] = Json{{"GIFT-100", Json{{"balance", 10000}}}};
    m_state["comm_config"] = Json{{"withdraw_methods", Json::array({"Alipay", "USDT"})},
                                  {"withdraw_close", 0},
                                  {"currency", "CNY"},
                                  {"currency_symbol", "¥"}};

    // The handler runs with the user of the request's token, or the panel's 403.
    auto withUser = [this](std::function<SimReply(Json &user, const SimRequest &r)> handler) {
        // The handler is copied into the returned closure because the route outlives this method's
        // locals. The closure also keeps `this`, so the routes must not be called after the
        // PanelSim is gone.
        return [this, handler](const SimRequest &r) {
            const int index = userOfRequest(r);
            if (index < 0)
                return SimReply::message(403, QStringLiteral("未登录或登陆已过期"));
            // The handler gets a reference into the stored users, not a copy, which is how orders
            // and balances persist between requests.
            return handler(users()[size_t(index)], r);
        };
    };
    // Returns a copy of the plan, which the order route can embed in the order without tying it to
    // the plan list. Plans without an id read as -1.
    auto findPlan = [this](qint64 id) -> std::optional<Json> {
        for (const Json &plan : field(m_state, "plans", Json::array())) {
            if (number(plan, "id", -1) == id)
                return plan;
        }
        return std::nullopt;
    };
    // Answers the coupon for a code if it may be used on the given plan. An unknown code and a
    // code that is limited to other plans both give nullopt, so callers report them alike. The
    // first coupon with the code decides; a later duplicate isn't tried.
    auto findCoupon = [this](const QString &code, qint64 planId) -> std::optional<Json> {
        for (const Json &coupon : field(m_state, "coupons", Json::array())) {
            if (fieldText(coupon, "code") != code)
                continue;
            const Json limits = field(coupon, "limit_plan_ids");
            // An empty list means the same as null here: no limit.
            if (limits.is_array() && !limits.empty()) {
                bool allowed = false;
                // Ids are compared as text because a limit list may hold numbers or strings. For
                // plan 3, both 3 and "3" match: the string is taken as it is and the number is
                // written out by dump().
                for (const Json &id : limits)
                    allowed = allowed || QString::fromStdString(id.is_string() ? id.get<std::string>() : id.dump()) == QString::number(planId);
                if (!allowed)
                    return std::nullopt;
            }
            return coupon;
        }
        return std::nullopt;
    };

    // ---- orders

    route("GET", "/user/order/fetch", withUser([](Json &user, const SimRequest &) {
              // The list goes out in stored order, which is newest first because the save route
              // inserts at the front.
              return SimReply::data(field(user, "orders", Json::array()));
          }));

    // Creates an unpaid order after checking the plan, the period, open orders and the coupon, in
    // that order. Nothing is written until the checks have passed, so a refused request leaves the
    // user's orders and the counter unchanged.
    route("POST", "/user/order/save", withUser([this, findPlan, findCoupon](Json &user, const SimRequest &r) {
              const QString period = r.field(QStringLiteral("period")).value_or(QString());
              // A missing or unreadable plan id becomes 0, which then fails in findPlan unless a
              // plan has that id.
              const qint64 planId = r.field(QStringLiteral("plan_id")).value_or(QString()).toLongLong();
              const QString couponCode = r.field(QStringLiteral("coupon_code")).value_or(QString());
              const std::optional<Json> plan = findPlan(planId);
              if (!plan)
                  return SimReply::message(400, QStringLiteral("该订阅不存在"));
              // A price of null or no price at all means that the plan isn't sold for this period.
              // A price of 0 passes, since it is a value.
              if (!isPeriod(period) || field(*plan, period.toStdString().c_str()).is_null())
                  return SimReply::message(400, QStringLiteral("该订阅周期无法进行购买，请选择其他周期"));
              // A user can have one open order at a time. An order without a status counts as
              // open, because number() falls back to 0; seeded orders that are finished need an
              // explicit status.
              for (const Json &order : field(user, "orders", Json::array())) {
                  if (number(order, "status") == 0)
                      return SimReply::message(400, QStringLiteral("您有未付款或开通中的订单，请稍后再试或将其取消"));
              }
              const qint64 price = number(*plan, period.toStdString().c_str());
              qint64 discount = 0;
              Json couponId = nullptr;
              if (!couponCode.isEmpty()) {
                  const std::optional<Json> coupon = findCoupon(couponCode, planId);
                  if (!coupon)
                      return SimReply::message(400, QStringLiteral("优惠券无效"));
                  const qint64 value = number(*coupon, "value");
                  // With a price of 2000, SAVE5 gives a discount of 500 and a total of 1500, while
                  // HALF gives 2000 * 50 / 100 = 1000. The division drops the remainder: half of
                  // 1999 is 999, so the buyer pays 1000.
                  discount = number(*coupon, "type") == 1 ? value : price * value / 100;
                  // Limits the discount to the price so that the total can't go below zero. SAVE5
                  // on a price of 300 takes off 300 and leaves 0.
                  discount = std::min(discount, price);
                  // The default coupons have no id, so an order that uses one records 1. A null
                  // coupon id keeps meaning that no coupon was used.
                  couponId = number(*coupon, "id", 1);
              }
              // The counter keeps trade numbers distinct when two orders are made within the same
              // second. It is padded to four digits, so 7 becomes 0007, and simply grows longer
              // past 9999.
              const QString tradeNo = QStringLiteral("2026%1%2").arg(nowSeconds()).arg(++m_orderCounter, 4, 10, QChar(u'0'));
              const qint64 now = nowSeconds();
              // The statuses used by these routes are 0 for unpaid, 2 for cancelled and 3 for
              // paid; an order starts at 0. The plan is stored inside the order as it was at
              // purchase, so later edits to the plan list don't change what the order shows.
              Json order{{"invite_user_id", nullptr},
                         {"plan_id", planId},
                         {"coupon_id", couponId},
                         {"payment_id", nullptr},
                         {"type", 1},
                         {"period", period.toStdString()},
                         {"trade_no", tradeNo.toStdString()},
                         {"callback_no", nullptr},
                         {"total_amount", price - discount},
                         {"handling_amount", nullptr},
                         {"discount_amount", discount > 0 ? Json(discount) : Json(nullptr)},
                         {"surplus_amount", nullptr},
                         {"refund_amount", nullptr},
                         {"balance_amount", nullptr},
                         {"surplus_order_ids", nullptr},
                         {"status", 0},
                         {"commission_status", 0},
                         {"commission_balance", 0},
                         {"actual_commission_balance", nullptr},
                         {"paid_at", nullptr},
                         {"created_at", now},
                         {"updated_at", now},
                         {"plan", *plan}};
              // operator[] adds a null entry if the user has no orders yet; it must become an
              // array before the insertion below can work.
              Json &orders = user["orders"];
              if (!orders.is_array())
                  orders = Json::array();
              // Insertion at the front keeps the newest order first, the order the fetch route
              // passes on.
              orders.insert(orders.begin(), order);
              return SimReply::data(tradeNo.toStdString());
          }));

    // Records the chosen payment method and answers where to pay. A web payment leaves the order
    // at status 0 until shopPage is opened, and a QR payment normally completes it right here.
    route("POST", "/user/order/checkout", withUser([this](Json &user, const SimRequest &r) {
              const QString tradeNo = r.field(QStringLiteral("trade_no")).value_or(QString());
              const qint64 methodId = r.field(QStringLiteral("method")).value_or(QString()).toLongLong();
              Json *order = orderOf(user, tradeNo);
              if (!order)
                  return SimReply::message(400, QStringLiteral("订单不存在"));
              if (number(*order, "status") != 0)
                  return SimReply::message(400, QStringLiteral("订单已支付或已取消"));
              std::optional<Json> method;
              // The loop runs to the end, so with duplicate ids the last method wins.
              for (const Json &m : field(m_state, "payment_methods", Json::array())) {
                  if (number(m, "id", -1) == methodId)
                      method = m;
              }
              if (!method)
                  return SimReply::message(400, QStringLiteral("支付方式不可用"));
              (*order)["payment_id"] = methodId;
              // Missing and null settings both read as true; just an explicit false switches the
              // immediate payment off. With it off, a QR order stays at 0 and can still be paid by
              // opening the URL that the answer carries.
              if (number(*method, "checkout_type", 1) == 0 && field(m_state, "qr_pays_at_checkout", Json(true)) != Json(false)) {
                  (*order)["status"] = 3;
                  (*order)["paid_at"] = nowSeconds();
                  (*order)["updated_at"] = nowSeconds();
              }
              // shopPage takes the trade number back out of this path, so the "/pay/" prefix and
              // the percent encoding must match what it expects. The same URL serves as QR content
              // and as the page to open.
              const QString payUrl = base() + QStringLiteral("/pay/") + QString::fromLatin1(QUrl::toPercentEncoding(tradeNo));
              // "type" stands beside "data" rather than inside it, so the body is built by hand.
              // It tells the client whether to draw the URL as a QR code (0) or to open it (1).
              return SimReply::json(200, Json{{"type", number(*method, "checkout_type", 1)}, {"data", payUrl.toStdString()}});
          }));

    // Cancelling moves the order from 0 to 2, which also frees the user to place another, since
    // the save route refuses while an order is at 0. The order stays in the list.
    route("POST", "/user/order/cancel", withUser([this](Json &user, const SimRequest &r) {
              Json *order = orderOf(user, r.field(QStringLiteral("trade_no")).value_or(QString()));
              if (!order)
                  return SimReply::message(400, QStringLiteral("订单不存在"));
              // Paid and already cancelled orders are refused, so a second cancel of the same
              // order fails.
              if (number(*order, "status") != 0)
                  return SimReply::message(400, QStringLiteral("只可以取消待支付订单"));
              (*order)["status"] = 2;
              (*order)["updated_at"] = nowSeconds();
              return SimReply::data(true);
          }));

    // Answers just the status number, for a client that asks repeatedly whether payment has
    // arrived: 0 before, 3 after.
    route("GET", "/user/order/check", withUser([this](Json &user, const SimRequest &r) {
              const Json *order = orderOf(user, r.query.queryItemValue(QStringLiteral("trade_no"), QUrl::FullyDecoded));
              if (!order)
                  return SimReply::message(400, QStringLiteral("订单不存在"));
              return SimReply::data(number(*order, "status"));
          }));

    route("GET", "/user/order/detail", withUser([this](Json &user, const SimRequest &r) {
              const Json *order = orderOf(user, r.query.queryItemValue(QStringLiteral("trade_no"), QUrl::FullyDecoded));
              if (!order)
                  return SimReply::message(400, QStringLiteral("订单不存在"));
              // Works on a copy, so the extra fields of the detail answer don't end up in the
              // stored order or in the list.
              Json detail = *order;
              detail["id"] = 1;
              detail["user_id"] = 1;
              detail["try_out_plan_id"] = 0;
              return SimReply::data(detail);
          }));

    route("GET", "/user/order/getPaymentMethod", withUser([this](Json &, const SimRequest &) {
              Json methods = Json::array();
              // Each method is copied before the key is erased; the checkout route still needs
              // "checkout_type" in the state. The client learns the type from the checkout answer
              // instead.
              for (Json m : field(m_state, "payment_methods", Json::array())) {
                  m.erase("checkout_type");
                  methods.push_back(m);
              }
              return SimReply::data(methods);
          }));

    // Uses the same lookup as the save route, so a coupon accepted here for a plan is accepted
    // there too while the state is unchanged. Checking doesn't use the coupon up.
    route("POST", "/user/coupon/check", withUser([findCoupon](Json &, const SimRequest &r) {
              const QString code = r.field(QStringLiteral("code")).value_or(QString());
              const qint64 planId = r.field(QStringLiteral("plan_id")).value_or(QString()).toLongLong();
              const std::optional<Json> coupon = findCoupon(code, planId);
              if (!coupon)
                  return SimReply::message(400, QStringLiteral("优惠券无效"));
              return SimReply::data(*coupon);
          }));

    // ---- gift cards

    auto redeem = [this](Json &user, const QString &code) -> bool {
        // Looked up, never added: a new key of the state would move `user`.
        const auto found = m_state.find("gift_cards");
        if (found == m_state.end())
            return false;
        // A reference rather than a copy from field(), because the erase below has to change the
        // stored cards.
        Json &cards = *found;
        if (!cards.is_object() || !cards.contains(code.toStdString()))
            return false;
        // The card is read before it is erased. GIFT-100 raises a balance of 250 to 10250; a user
        // without a balance starts from 0.
        user["balance"] = number(user, "balance") + number(cards[code.toStdString()], "balance");
        // Removing the card makes a second redemption fail, through either of the two routes
        // below, as they share the same set of codes.
        cards.erase(code.toStdString());
        return true;
    };
    // This route and the next redeem the same cards but report failure differently: here a bad
    // code gives HTTP 400.
    route("POST", "/user/redeemgiftcard", withUser([redeem](Json &user, const SimRequest &r) {
              if (!redeem(user, r.field(QStringLiteral("giftcard")).value_or(QString())))
                  return SimReply::message(400, QStringLiteral("兑换码无效"));
              return SimReply::data(true);
          }));
    // Failure is an HTTP 200 answer with "status" set to "fail", so a client has to read the body
    // to notice it. The code also arrives in a field of another name.
    route("POST", "/user/gift-card/redeem", withUser([redeem](Json &user, const SimRequest &r) {
              if (!redeem(user, r.field(QStringLiteral("code")).value_or(QString())))
                  return SimReply::json(200, Json{{"status", "fail"}, {"message", "兑换码无效"}});
              return SimReply::json(200, Json{{"status", "success"}, {"message", "兑换成功"}});
          }));

    // ---- invitations and commission

    route("GET", "/user/invite/fetch", withUser([](Json &user, const SimRequest &) {
              const Json records = field(user, "commission_records", Json::array());
              qint64 total = 0;
              // Sums what the records paid out; a record without "get_amount" adds 0.
              for (const Json &record : records)
                  total += number(record, "get_amount");
              Json codes = field(user, "invite_codes", Json::array());
              // The client reads these by position: number of records, total earned, commission
              // available now, rate in percent. Two records of 300 and 200 with 400 still
              // available and no rate set give [2, 500, 400, 10].
              Json stat = Json::array({qint64(records.size()), total, number(user, "commission_balance"),
                                       number(user, "commission_rate", 10)});
              return SimReply::data(Json{{"codes", codes}, {"stat", stat}});
          }));

    // Creates a code although it is a GET, so each repeated request adds another one until the
    // limit is reached.
    route("GET", "/user/invite/save", withUser([this](Json &user, const SimRequest &) {
              Json &codes = user["invite_codes"];
              if (!codes.is_array())
                  codes = Json::array();
              // The tenth code is still created; the eleventh request is refused.
              if (codes.size() >= 10)
                  return SimReply::message(400, QStringLiteral("已达到创建数量上限"));
              const qint64 now = nowSeconds();
              // The counter belongs to the simulator, not to the user, so codes made here differ
              // between users. The first is SIM00001.
              const QString code = QStringLiteral("SIM%1").arg(++m_inviteCounter, 5, 10, QChar(u'0'));
              // The id is worked out before the entry is added, so the first code of an empty list
              // gets 1.
              codes.push_back(Json{{"id", qint64(codes.size()) + 1},
                                   {"user_id", 1},
                                   {"code", code.toStdString()},
                                   {"status", 0},
                                   {"pv", 0},
                                   {"created_at", now},
                                   {"updated_at", now}});
              return SimReply::data(true);
          }));

    // "total" is the length of the full list: the records are sent in one piece and paging
    // parameters are ignored.
    route("GET", "/user/invite/details", withUser([](Json &user, const SimRequest &) {
              const Json records = field(user, "commission_records", Json::array());
              return SimReply::json(200, Json{{"data", records}, {"total", qint64(records.size())}});
          }));

    route("GET", "/user/comm/config", withUser([this](Json &, const SimRequest &) {
              return SimReply::data(field(m_state, "comm_config", Json::object()));
          }));

    // Stores the request under "withdrawals" and leaves the commission balance as it is. Having
    // some commission is enough; no amount is asked for.
    route("POST", "/user/ticket/withdraw", withUser([this](Json &user, const SimRequest &r) {
              const QString account = r.field(QStringLiteral("withdraw_account")).value_or(QString());
              const QString method = r.field(QStringLiteral("withdraw_method")).value_or(QString());
              if (account.trimmed().isEmpty() || method.isEmpty())
                  return SimReply::message(422, QStringLiteral("提现账号不能为空"));
              if (number(user, "commission_balance") <= 0)
                  return SimReply::message(400, QStringLiteral("推广佣金余额不足"));
              // `user` lives inside the state: the entry is made before a new
              // key of the state may move it.
              Json entry{{"email", field(user, "email", "")},
                         {"account", account.toStdString()},
                         {"method", method.toStdString()}};
              // push_back turns the null of a new key into an array, so "withdrawals" needs no
              // default.
              m_state["withdrawals"].push_back(std::move(entry));
              return SimReply::data(true);
          }));

    // Moves commission to the spendable balance. Both checks come before the first write, so a
    // refused transfer changes neither amount.
    route("POST", "/user/transfer", withUser([](Json &user, const SimRequest &r) {
              bool ok = false;
              const qint64 cents = r.field(QStringLiteral("transfer_amount")).value_or(QString()).toLongLong(&ok);
              // Whole numbers above zero are required: "12.5", an empty field and "-5" all stop
              // here. A negative amount would otherwise pass the next check and move money the
              // other way.
              if (!ok || cents <= 0)
                  return SimReply::message(422, QStringLiteral("划转金额有误"));
              if (cents > number(user, "commission_balance"))
                  return SimReply::message(400, QStringLiteral("推广佣金余额不足"));
              // With a commission of 1500 and a balance of 200, a transfer of 500 leaves 1000 and
              // 700; the sum stays the same.
              user["commission_balance"] = number(user, "commission_balance") - cents;
              user["balance"] = number(user, "balance") + cents;
              return SimReply::data(true);
          }));
}

// The payment page of the checkout's URL: opening it pays the order. The
// page is wider than a window (1600 pixels), so the client's fitting shows,
// and has a "paid" link (id "paid") to "/pay/<trade_no>/done".
std::optional<SimReply> PanelSim::shopPage(const SimRequest &request)
{
    // nullopt tells the caller that the path isn't a payment page, as opposed to the 404 below for
    // an unknown order.
    if (!request.path.startsWith(QLatin1String("/pay/")))
        return std::nullopt;
    // Five is the length of "/pay/", and also of the "/done" suffix that is chopped off below.
    // What remains is the encoded trade number.
    QString rest = request.path.mid(5);
    const bool done = rest.endsWith(QLatin1String("/done"));
    if (done)
        rest.chop(5);
    const QString tradeNo = QUrl::fromPercentEncoding(rest.toUtf8());
    // The path carries no token, just the trade number, so the order is looked for among every
    // user.
    for (Json &user : users()) {
        Json *order = orderOf(user, tradeNo);
        if (!order)
            continue;
        // Reloading the page or following the link to "/done" leaves "paid_at" at the time of the
        // first visit. Opening "/done" directly pays an open order as well.
        if (number(*order, "status") == 0) {
            (*order)["status"] = 3;
            (*order)["paid_at"] = nowSeconds();
            (*order)["updated_at"] = nowSeconds();
        }
        // The two forms of the trade number serve different places: HTML-escaped for the text,
        // percent-encoded for the link further down.
        const QByteArray escaped = tradeNo.toHtmlEscaped().toUtf8();
        SimReply page;
        page.headers = {{"Content-Type", "text/html; charset=utf-8"}};
        if (done) {
            page.body = "<html><head><title>Paid</title></head><body><h1 id=\"done\">Payment complete</h1><p>Order "
                        + escaped + " is paid. Close this page to return.</p></body></html>";
        } else {
            const QByteArray href = "/pay/" + QUrl::toPercentEncoding(tradeNo) + "/done";
            page.body = "<html><head><title>Stand-in payment</title></head><body style=\"margin:0\">"
                        "<div id=\"sheet\" style=\"width:1600px;padding:24px;font:18px sans-serif\">"
                        "<h1>Stand-in payment</h1><p>Order " + escaped + " is paid.</p>"
                        "<p><a id=\"paid\" href=\"" + href + "\">Paid: back to the app</a></p></div></body></html>";
        }
        return page;
    }
    return SimReply::message(404, QStringLiteral("订单不存在"));
}

} // namespace tv::sim
