#pragma once

// The shop's records as the panel sends them (plans, orders, order details,
// payment methods, coupons, invite codes and commission records), the money
// and time formats of the shop pages, the period and order-status tables and
// the coupon arithmetic.
//
// The panel is loose about types, and each record is exactly as strict as its
// pages can afford: an order list is read strictly (a number sent as text
// fails the whole list), plans and order details leniently (numbers may come
// as texts, flags as booleans). A failed read throws DecodeError; the panel
// operation that reads the reply reports it as its failure.

#include "base/Record.h"
#include "panel/RemoteAppConfig.h"

#include <QList>
#include <QString>
#include <optional>

namespace tv::panel {

// ---- lenient readers ---------------------------------------------------------

// Null 0, an integer itself, another number truncated toward zero, true 1 and
// false 0, a text its integer value (0 when it holds none), anything else 0.
qint64 jsonIntOrZero(const Json &value);
// As jsonIntOrZero, but none where that gives 0 for want of a number.
std::optional<qint64> jsonIntOrNull(const Json &value);
// True 1, false 0, a number truncated toward zero, anything else (texts too) 0.
qint64 jsonFlag(const Json &value);
// None stays none, a text itself, any other value its text form (12 gives "12").
std::optional<QString> asTextOrNull(const Json &value);

// ---- ranges of amounts and times ----------------------------------------------

// Amounts in cents reach 2^53 - 1 either way: beyond that a JSON number is no
// exact amount, and a sum of a few amounts with a percentage fee stays far
// inside 64 bits (and exact in double arithmetic).
inline constexpr qint64 maxMoneyCents = (qint64(1) << 53) - 1;
// Times in seconds lie within the years 1 to 9999, which a time text can write.
inline constexpr qint64 minTimeSeconds = -62135596800; // 0001-01-01 00:00:00 UTC
inline constexpr qint64 maxTimeSeconds = 253402300799; // 9999-12-31 23:59:59 UTC
// A handling fee percentage beyond this either way is no fee a panel means.
inline constexpr double maxFeePercent = 1000;

enum class Range { money, time };
// The value itself; DecodeError ("amount out of range", "time out of range")
// outside the range; a list names the position.
qint64 inRange(qint64 value, Range range);
std::optional<qint64> inRange(const std::optional<qint64> &value, Range range);
QList<qint64> inRange(const QList<qint64> &value, Range range);
// A JSON number beyond the range fails even where a lenient reader would
// take it for none (1e300 is no price, not "not sold"); other values pass.
void checkNumberInRange(const Json &value, Range range);

// Arithmetic on amounts that cannot overflow: a result beyond 64 bits stops
// at the nearer end (amounts read from the panel never get near it).
qint64 addMoney(qint64 a, qint64 b);
qint64 subtractMoney(qint64 a, qint64 b);
// A computed amount rounded half away from zero; NaN gives 0.
qint64 roundMoney(double cents);

namespace shopcodec {

// Another codec's value, range-checked as an amount or a time.
template<typename Codec, Range R>
struct Ranged
{
    static Json encode(const auto &v) { return Codec::encode(v); }
    static bool accepts(const Json &j) { return Codec::accepts(j); }
    static auto decode(const Json &j)
    {
        checkNumberInRange(j, R);
        return inRange(Codec::decode(j), R);
    }
};
template<typename Codec>
using Money = Ranged<Codec, Range::money>;
template<typename Codec>
using Time = Ranged<Codec, Range::time>;

// A JSON number (integer or floating point, truncated); any other type fails.
struct Number
{
    static Json encode(qint64 v) { return v; }
    static bool accepts(const Json &j) { return j.is_number(); }
    static qint64 decode(const Json &j);
};
struct OptNumber
{
    static Json encode(const std::optional<qint64> &v) { return v ? Json(*v) : Json(nullptr); }
    static bool accepts(const Json &j) { return j.is_null() || j.is_number(); }
    static std::optional<qint64> decode(const Json &j) { return Number::decode(j); }
};
// A JSON list of numbers, each truncated.
struct NumberList
{
    static Json encode(const QList<qint64> &v);
    static bool accepts(const Json &j) { return j.is_array(); }
    static QList<qint64> decode(const Json &j);
};
struct OptNumberList
{
    static Json encode(const std::optional<QList<qint64>> &v) { return v ? NumberList::encode(*v) : Json(nullptr); }
    static bool accepts(const Json &j) { return j.is_null() || j.is_array(); }
    static std::optional<QList<qint64>> decode(const Json &j) { return NumberList::decode(j); }
};
struct IntOrZero
{
    static Json encode(qint64 v) { return v; }
    static bool accepts(const Json &) { return true; }
    static qint64 decode(const Json &j) { return jsonIntOrZero(j); }
};
struct IntOrNull
{
    static Json encode(const std::optional<qint64> &v) { return v ? Json(*v) : Json(nullptr); }
    static bool accepts(const Json &) { return true; }
    static std::optional<qint64> decode(const Json &j) { return jsonIntOrNull(j); }
};
// Written back as a JSON boolean (true when not 0).
struct Flag
{
    static Json encode(qint64 v) { return v != 0; }
    static bool accepts(const Json &) { return true; }
    static qint64 decode(const Json &j) { return jsonFlag(j); }
};

} // namespace shopcodec

// ---- plans --------------------------------------------------------------------

// One plan of "/user/plan/fetch", and the "plan" of an order. Prices are
// cents; a price that is none is not sold. `transferEnable` is in GB.
struct Plan : tv::Record<Plan>
{
    qint64 id = 0;
    qint64 groupId = 0;
    std::optional<qint64> transferEnable;
    std::optional<qint64> deviceLimit;
    QString name;
    std::optional<qint64> speedLimit;
    qint64 show = 0;
    std::optional<qint64> sort;
    qint64 renew = 0;
    std::optional<QString> content; // HTML, or a JSON list of features
    std::optional<qint64> monthPrice;
    std::optional<qint64> quarterPrice;
    std::optional<qint64> halfYearPrice;
    std::optional<qint64> yearPrice;
    std::optional<qint64> twoYearPrice;
    std::optional<qint64> threeYearPrice;
    std::optional<qint64> onetimePrice;
    std::optional<qint64> resetPrice;
    std::optional<qint64> resetTrafficMethod;
    std::optional<qint64> capacityLimit;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;

    static constexpr const char *typeName = "Plan";
    static constexpr auto fields()
    {
        using namespace shopcodec;
        return std::tuple{
            tv::field<IntOrZero>(&Plan::id, "id"),
            tv::field<IntOrZero>(&Plan::groupId, "groupId", "group_id"),
            tv::field<IntOrNull>(&Plan::transferEnable, "transferEnable", "transfer_enable"),
            tv::field<IntOrNull>(&Plan::deviceLimit, "deviceLimit", "device_limit"),
            tv::field(&Plan::name, "name", tv::Required),
            tv::field<IntOrNull>(&Plan::speedLimit, "speedLimit", "speed_limit"),
            tv::field<Flag>(&Plan::show, "show"),
            tv::field<IntOrNull>(&Plan::sort, "sort"),
            tv::field<Flag>(&Plan::renew, "renew"),
            tv::field(&Plan::content, "content"),
            tv::field<Money<IntOrNull>>(&Plan::monthPrice, "monthPrice", "month_price"),
            tv::field<Money<IntOrNull>>(&Plan::quarterPrice, "quarterPrice", "quarter_price"),
            tv::field<Money<IntOrNull>>(&Plan::halfYearPrice, "halfYearPrice", "half_year_price"),
            tv::field<Money<IntOrNull>>(&Plan::yearPrice, "yearPrice", "year_price"),
            tv::field<Money<IntOrNull>>(&Plan::twoYearPrice, "twoYearPrice", "two_year_price"),
            tv::field<Money<IntOrNull>>(&Plan::threeYearPrice, "threeYearPrice", "three_year_price"),
            tv::field<Money<IntOrNull>>(&Plan::onetimePrice, "onetimePrice", "onetime_price"),
            tv::field<Money<IntOrNull>>(&Plan::resetPrice, "resetPrice", "reset_price"),
            tv::field<IntOrNull>(&Plan::resetTrafficMethod, "resetTrafficMethod", "reset_traffic_method"),
            tv::field<IntOrNull>(&Plan::capacityLimit, "capacityLimit", "capacity_limit"),
            tv::field<Time<IntOrZero>>(&Plan::createdAt, "createdAt", "created_at"),
            tv::field<Time<IntOrZero>>(&Plan::updatedAt, "updatedAt", "updated_at"),
        };
    }

    // Stands for an order's missing plan: id 0, transfer 0, the "Unknown
    // plan" text of the current language, every price none.
    static Plan placeholder();
    // The price of a period key ("month_price" ... "reset_price"); none for
    // another key or a period not sold.
    std::optional<qint64> priceOf(const QString &periodKey) const;
};

// The placeholder plan for null, else Plan::fromJson (an object is required).
Plan planOrPlaceholder(const Json &value);
// A plan when the value is an object that reads; none otherwise, never a failure.
std::optional<Plan> parsePlanOrNull(const Json &value);

// The reply of "/user/plan/fetch": "data" must be a list of plan objects.
struct PlanListResponse : tv::Record<PlanListResponse>
{
    QList<Plan> data;

    static constexpr const char *typeName = "PlanListResponse";
    static constexpr auto fields() { return std::tuple{tv::field(&PlanListResponse::data, "data", tv::Required)}; }
};

// A plan as read for purchase from "/user/plan/fetch?id=". Every number is
// read by jsonIntOrNull; id, transfer and renew count 0 when none.
struct PlanInfo : tv::Record<PlanInfo>
{
    qint64 id = 0;
    qint64 transferEnable = 0; // as the panel gives it
    std::optional<qint64> deviceLimit;
    QString name;
    qint64 renew = 0;
    std::optional<qint64> monthPrice;
    std::optional<qint64> quarterPrice;
    std::optional<qint64> halfYearPrice;
    std::optional<qint64> yearPrice;
    std::optional<qint64> twoYearPrice;
    std::optional<qint64> threeYearPrice;
    std::optional<qint64> onetimePrice;
    std::optional<qint64> resetPrice;

    static constexpr const char *typeName = "PlanInfo";
    static constexpr auto fields()
    {
        using namespace shopcodec;
        return std::tuple{
            tv::field<IntOrZero>(&PlanInfo::id, "id"),
            tv::field<IntOrZero>(&PlanInfo::transferEnable, "transferEnable", "transfer_enable"),
            tv::field<IntOrNull>(&PlanInfo::deviceLimit, "deviceLimit", "device_limit"),
            tv::field(&PlanInfo::name, "name"),
            tv::field<IntOrZero>(&PlanInfo::renew, "renew"),
            tv::field<IntOrNull>(&PlanInfo::monthPrice, "monthPrice", "month_price"),
            tv::field<IntOrNull>(&PlanInfo::quarterPrice, "quarterPrice", "quarter_price"),
            tv::field<IntOrNull>(&PlanInfo::halfYearPrice, "halfYearPrice", "half_year_price"),
            tv::field<IntOrNull>(&PlanInfo::yearPrice, "yearPrice", "year_price"),
            tv::field<IntOrNull>(&PlanInfo::twoYearPrice, "twoYearPrice", "two_year_price"),
            tv::field<IntOrNull>(&PlanInfo::threeYearPrice, "threeYearPrice", "three_year_price"),
            tv::field<IntOrNull>(&PlanInfo::onetimePrice, "onetimePrice", "onetime_price"),
            tv::field<IntOrNull>(&PlanInfo::resetPrice, "resetPrice", "reset_price"),
        };
    }

    // Reads the object; "name" as its text form ("" when absent). Keys not
    // listed are dropped. Throws DecodeError when `j` is not an object. The
    // JSON form (toJson) uses the panel's keys, so it reads back unchanged.
    static PlanInfo fromJson(const Json &j);
    std::optional<qint64> priceOf(const QString &periodKey) const;
};

// ---- orders ---------------------------------------------------------------------

// One order of "/user/order/fetch". Numeric keys must be JSON numbers,
// "period" and "trade_no" texts, "surplus_order_ids" a list, "plan" an object.
struct Order : tv::Record<Order>
{
    std::optional<qint64> inviteUserId;
    qint64 planId = 0;
    std::optional<qint64> couponId;
    std::optional<qint64> paymentId;
    qint64 type = 0;
    QString period;
    QString tradeNo;
    std::optional<QString> callbackNo;
    qint64 totalAmount = 0;
    std::optional<qint64> handlingAmount;
    std::optional<qint64> discountAmount;
    std::optional<qint64> surplusAmount;
    std::optional<qint64> refundAmount;
    std::optional<qint64> balanceAmount;
    std::optional<QList<qint64>> surplusOrderIds;
    qint64 status = 0;
    qint64 commissionStatus = 0;
    qint64 commissionBalance = 0;
    std::optional<qint64> actualCommissionBalance;
    std::optional<qint64> paidAt;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    Plan plan = Plan::placeholder();

    static constexpr const char *typeName = "Order";
    static constexpr auto fields()
    {
        using namespace shopcodec;
        return std::tuple{
            tv::field<OptNumber>(&Order::inviteUserId, "inviteUserId", "invite_user_id"),
            tv::field<Number>(&Order::planId, "planId", "plan_id"),
            tv::field<OptNumber>(&Order::couponId, "couponId", "coupon_id"),
            tv::field<OptNumber>(&Order::paymentId, "paymentId", "payment_id"),
            tv::field<Number>(&Order::type, "type"),
            tv::field(&Order::period, "period"),
            tv::field(&Order::tradeNo, "tradeNo", "trade_no"),
            tv::field(&Order::callbackNo, "callbackNo", "callback_no"),
            tv::field<Money<Number>>(&Order::totalAmount, "totalAmount", "total_amount"),
            tv::field<Money<OptNumber>>(&Order::handlingAmount, "handlingAmount", "handling_amount"),
            tv::field<Money<OptNumber>>(&Order::discountAmount, "discountAmount", "discount_amount"),
            tv::field<Money<OptNumber>>(&Order::surplusAmount, "surplusAmount", "surplus_amount"),
            tv::field<Money<OptNumber>>(&Order::refundAmount, "refundAmount", "refund_amount"),
            tv::field<Money<OptNumber>>(&Order::balanceAmount, "balanceAmount", "balance_amount"),
            tv::field<OptNumberList>(&Order::surplusOrderIds, "surplusOrderIds", "surplus_order_ids"),
            tv::field<Number>(&Order::status, "status"),
            tv::field<Number>(&Order::commissionStatus, "commissionStatus", "commission_status"),
            tv::field<Money<Number>>(&Order::commissionBalance, "commissionBalance", "commission_balance"),
            tv::field<Money<OptNumber>>(&Order::actualCommissionBalance, "actualCommissionBalance", "actual_commission_balance"),
            tv::field<Time<OptNumber>>(&Order::paidAt, "paidAt", "paid_at"),
            tv::field<Time<Number>>(&Order::createdAt, "createdAt", "created_at"),
            tv::field<Time<Number>>(&Order::updatedAt, "updatedAt", "updated_at"),
            tv::field(&Order::plan, "plan"),
        };
    }
};

// The reply of "/user/order/fetch"; "data" must be a list of order objects.
struct OrderResponse : tv::Record<OrderResponse>
{
    QList<Order> data;

    static constexpr const char *typeName = "OrderResponse";
    static constexpr auto fields() { return std::tuple{tv::field(&OrderResponse::data, "data", tv::Required)}; }
};

// The list's numbers; items that are not numbers (after asIntOrNull) are
// dropped. None when the value is not a list.
std::optional<QList<qint64>> parseSurplusOrderIds(const Json &value);

// The "data" of "/user/order/detail", read leniently: numbers may be texts, a
// "plan" that does not read is none. "period" and "trade_no" must be texts.
struct OrderDetail : tv::Record<OrderDetail>
{
    qint64 id = 0;
    std::optional<qint64> inviteUserId;
    qint64 userId = 0;
    qint64 planId = 0;
    std::optional<qint64> couponId;
    std::optional<qint64> paymentId;
    qint64 type = 0; // 3: a plan change
    QString period;
    QString tradeNo;
    std::optional<QString> callbackNo;
    qint64 totalAmount = 0;
    std::optional<qint64> handlingAmount;
    std::optional<qint64> discountAmount;
    std::optional<qint64> surplusAmount;
    std::optional<qint64> refundAmount;
    std::optional<qint64> balanceAmount;
    std::optional<QList<qint64>> surplusOrderIds;
    qint64 status = 0;
    qint64 commissionStatus = 0;
    qint64 commissionBalance = 0;
    std::optional<qint64> actualCommissionBalance;
    std::optional<qint64> paidAt;
    qint64 createdAt = 0;
    qint64 updatedAt = 0;
    std::optional<Plan> plan;
    qint64 tryOutPlanId = 0;
    std::optional<QString> paymentMethod;
    std::optional<QString> paymentUrl;

    static constexpr const char *typeName = "OrderDetail";
    static constexpr auto fields()
    {
        return std::tuple{
            tv::field(&OrderDetail::id, "id"),
            tv::field(&OrderDetail::inviteUserId, "inviteUserId", "invite_user_id"),
            tv::field(&OrderDetail::userId, "userId", "user_id"),
            tv::field(&OrderDetail::planId, "planId", "plan_id"),
            tv::field(&OrderDetail::couponId, "couponId", "coupon_id"),
            tv::field(&OrderDetail::paymentId, "paymentId", "payment_id"),
            tv::field(&OrderDetail::type, "type"),
            tv::field(&OrderDetail::period, "period"),
            tv::field(&OrderDetail::tradeNo, "tradeNo", "trade_no"),
            tv::field(&OrderDetail::callbackNo, "callbackNo", "callback_no"),
            tv::field(&OrderDetail::totalAmount, "totalAmount", "total_amount"),
            tv::field(&OrderDetail::handlingAmount, "handlingAmount", "handling_amount"),
            tv::field(&OrderDetail::discountAmount, "discountAmount", "discount_amount"),
            tv::field(&OrderDetail::surplusAmount, "surplusAmount", "surplus_amount"),
            tv::field(&OrderDetail::refundAmount, "refundAmount", "refund_amount"),
            tv::field(&OrderDetail::balanceAmount, "balanceAmount", "balance_amount"),
            tv::field(&OrderDetail::surplusOrderIds, "surplusOrderIds", "surplus_order_ids"),
            tv::field(&OrderDetail::status, "status"),
            tv::field(&OrderDetail::commissionStatus, "commissionStatus", "commission_status"),
            tv::field(&OrderDetail::commissionBalance, "commissionBalance", "commission_balance"),
            tv::field(&OrderDetail::actualCommissionBalance, "actualCommissionBalance", "actual_commission_balance"),
            tv::field(&OrderDetail::paidAt, "paidAt", "paid_at"),
            tv::field(&OrderDetail::createdAt, "createdAt", "created_at"),
            tv::field(&OrderDetail::updatedAt, "updatedAt", "updated_at"),
            tv::field(&OrderDetail::plan, "plan"),
            tv::field(&OrderDetail::tryOutPlanId, "tryOutPlanId", "try_out_plan_id"),
            tv::field(&OrderDetail::paymentMethod, "paymentMethod", "payment_method"),
            tv::field(&OrderDetail::paymentUrl, "paymentUrl", "payment_url"),
        };
    }

    // Throws DecodeError for a non-object, or a "period"/"trade_no" that is
    // present and not a text.
    static OrderDetail fromJson(const Json &j);
};

// One payment method of "/user/order/getPaymentMethod". The fees stay texts
// as received.
struct PaymentMethod : tv::Record<PaymentMethod>
{
    qint64 id = 0; // sent as the checkout's "method"
    QString name;
    QString payment;
    std::optional<QString> icon;
    std::optional<QString> handlingFeeFixed; // cents
    std::optional<QString> handlingFeePercent;

    static constexpr const char *typeName = "PaymentMethod";
    static constexpr auto fields()
    {
        return std::tuple{
            tv::field(&PaymentMethod::id, "id"),
            tv::field(&PaymentMethod::name, "name"),
            tv::field(&PaymentMethod::payment, "payment"),
            tv::field(&PaymentMethod::icon, "icon"),
            tv::field(&PaymentMethod::handlingFeeFixed, "handlingFeeFixed", "handling_fee_fixed"),
            tv::field(&PaymentMethod::handlingFeePercent, "handlingFeePercent", "handling_fee_percent"),
        };
    }

    // A fee that reads as a number (below) must be in range: the fixed fee
    // an amount, the percentage within maxFeePercent either way.
    static PaymentMethod fromJson(const Json &j);
    // The fees as they count: the fixed fee read as an integer, the
    // percentage as a decimal number; none when absent or unreadable.
    std::optional<qint64> fixedFeeCents() const;
    std::optional<double> feePercent() const;
    // One list item: must be an object.
    static PaymentMethod fromJsonItem(const Json &item) { return fromJson(item); }
};

// The "data" of "/user/coupon/check". Type 1: `value` cents off; type 2:
// `value` percent off; other types give no discount. The value is read as
// an amount.
struct Coupon : tv::Record<Coupon>
{
    QString code;
    QString name;
    qint64 type = 0;
    qint64 value = 0;

    static constexpr const char *typeName = "Coupon";
    static constexpr auto fields()
    {
        return std::tuple{tv::field(&Coupon::code, "code"), tv::field(&Coupon::name, "name"),
                          tv::field(&Coupon::type, "type"), tv::field(&Coupon::value, "value")};
    }

    // The keys it does not keep are still checked: "limit_plan_ids" must be
    // a list when present.
    static Coupon fromJson(const Json &j);
};

// ---- invitations and commission ------------------------------------------------------

struct InviteCode : tv::Record<InviteCode>
{
    qint64 id = 0;
    qint64 userId = 0;
    QString code;
    qint64 status = 0;
    qint64 pv = 0; // visits of the code's link
    qint64 createdAt = 0;
    qint64 updatedAt = 0;

    static constexpr const char *typeName = "InviteCode";
    static constexpr auto fields()
    {
        using namespace shopcodec;
        return std::tuple{
            tv::field<Number>(&InviteCode::id, "id"),
            tv::field<Number>(&InviteCode::userId, "userId", "user_id"),
            tv::field(&InviteCode::code, "code"),
            tv::field<ConfigFlag>(&InviteCode::status, "status"),
            tv::field<Number>(&InviteCode::pv, "pv"),
            tv::field<Time<Number>>(&InviteCode::createdAt, "createdAt", "created_at"),
            tv::field<Time<Number>>(&InviteCode::updatedAt, "updatedAt", "updated_at"),
        };
    }
};

// The "data" of "/user/invite/fetch". `stat`: invited users, total commission
// (cents), pending commission (cents), commission rate (percent).
struct InviteCodeResponse : tv::Record<InviteCodeResponse>
{
    QList<InviteCode> codes;
    QList<qint64> stat;

    static constexpr const char *typeName = "InviteCodeResponse";
    static constexpr auto fields()
    {
        return std::tuple{
            tv::field(&InviteCodeResponse::codes, "codes", tv::Required),
            tv::field<shopcodec::Money<shopcodec::NumberList>>(&InviteCodeResponse::stat, "stat", tv::Required),
        };
    }
};

struct CommissionRecord : tv::Record<CommissionRecord>
{
    qint64 id = 0;
    QString tradeNo;
    qint64 orderAmount = 0; // cents
    qint64 getAmount = 0; // cents earned
    qint64 createdAt = 0;

    static constexpr const char *typeName = "CommissionRecord";
    static constexpr auto fields()
    {
        using namespace shopcodec;
        return std::tuple{
            tv::field<ConfigFlag>(&CommissionRecord::id, "id"),
            tv::field(&CommissionRecord::tradeNo, "tradeNo", "trade_no"),
            tv::field<Money<ConfigFlag>>(&CommissionRecord::orderAmount, "orderAmount", "order_amount"),
            tv::field<Money<ConfigFlag>>(&CommissionRecord::getAmount, "getAmount", "get_amount"),
            tv::field<Time<ConfigFlag>>(&CommissionRecord::createdAt, "createdAt", "created_at"),
        };
    }
};

// The whole reply of "/user/invite/details".
struct CommissionRecordsResponse : tv::Record<CommissionRecordsResponse>
{
    QList<CommissionRecord> data;
    qint64 total = 0;

    static constexpr const char *typeName = "CommissionRecordsResponse";
    static constexpr auto fields()
    {
        return std::tuple{
            tv::field(&CommissionRecordsResponse::data, "data", tv::Required),
            tv::field<ConfigFlag>(&CommissionRecordsResponse::total, "total"),
        };
    }
};

// ---- money, periods and states -------------------------------------------------------

// The currency symbol and cents / 100 with exactly two decimals (1999 gives ¥19.99).
QString formatMoney(qint64 cents);
// "Not available" for none, else formatMoney.
QString formatPrice(std::optional<qint64> cents);
// Local time of the seconds, "yyyy-MM-dd HH:mm:ss"; "" for a time outside
// the years 1 to 9999.
QString formatOrderTime(qint64 seconds);

// The price columns of a plan, in order: the six periodic ones, then
// "onetime_price" and "reset_price".
struct PeriodKey
{
    const char *key;
    int months; // 0 for the two one-off purchases
    bool periodic;
};
const QList<PeriodKey> &periodKeys();
// The order label of a period key; "Unknown period" for any other text.
QString orderPeriodLabel(const QString &periodKey);
// The plan label (beside prices and on period options); "Unknown period" for another text.
QString planPeriodLabel(const QString &periodKey);
// The months of a period key; none for a text outside the table.
std::optional<int> periodMonths(const QString &periodKey);

// Colour roles of the current scheme, as the shop pages use them; `red` and
// `green` are fixed colours (the payment page's status and deductions).
enum class ShopColor {
    primary,
    tertiary,
    onSurface,
    onSurfaceVariant,
    error,
    primaryContainer,
    secondaryContainer,
    tertiaryContainer,
    errorContainer,
    surfaceContainerHighest,
    red,
    green,
};
struct OrderStatusColors
{
    ShopColor foreground; // icon and status text
    ShopColor band; // the header band
    bool bandHalf; // the band at 50 % opacity
};
QString orderStatusLabel(qint64 status);
// The orders page's colours of a status.
OrderStatusColors orderStatusColors(qint64 status);
// The payment page's colour of a status text: primary while waiting, red
// when cancelled, green when completed, else the plain text colour.
ShopColor orderDetailStatusColor(qint64 status);

// The price after the coupon: type 1 minus the value, type 2 the price times
// (100 - value) / 100 rounded half away from zero, both never below 0; no
// coupon or another type: the price unchanged. Never overflows (see addMoney).
qint64 applyCoupon(qint64 price, const std::optional<Coupon> &coupon);
// "-¥5.00" for type 1, "8折" / "8.5折" for type 2, "" otherwise.
QString couponDiscountText(const Coupon &coupon);

// The cents of an amount the user typed for a commission transfer, or the
// text that refuses it: not a number, 0 or less, or rounding to 0 cents
// ("Please input the amount"); above the commission balance (cents)
// ("Amount to transfer cannot be greater ..."). Cents are rounded half away
// from zero.
struct TransferAmount
{
    std::optional<qint64> cents;
    QString error;
};
TransferAmount transferAmountCents(const QString &typed, qint64 commissionBalanceCents);

} // namespace tv::panel

TV_RECORD_EXTERN(tv::panel::Plan);
TV_RECORD_EXTERN(tv::panel::PlanListResponse);
TV_RECORD_EXTERN(tv::panel::PlanInfo);
TV_RECORD_EXTERN(tv::panel::Order);
TV_RECORD_EXTERN(tv::panel::OrderResponse);
TV_RECORD_EXTERN(tv::panel::OrderDetail);
TV_RECORD_EXTERN(tv::panel::PaymentMethod);
TV_RECORD_EXTERN(tv::panel::Coupon);
TV_RECORD_EXTERN(tv::panel::InviteCode);
TV_RECORD_EXTERN(tv::panel::InviteCodeResponse);
TV_RECORD_EXTERN(tv::panel::CommissionRecord);
TV_RECORD_EXTERN(tv::panel::CommissionRecordsResponse);
