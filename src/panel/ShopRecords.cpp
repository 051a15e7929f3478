/*
 * Decodes shop JSON (plans, orders, payment methods, coupons) into records, then turns their
 * amounts, periods and statuses into text and colors. The lenient readers answer unreadable values
 * with zero or nothing, while the strict ones throw a DecodeError that gains the key or list index
 * on its way out. Money is held as whole cents and range-checked while decoding, so a number too
 * large for the limits fails instead of quietly becoming zero or absent. Price lookup and period
 * labels share one order, that of periodKeys(), and they address its entries by position.
 */
#include "panel/ShopRecords.h"

#include "l10n/Texts.h"
#include "panel/PanelContent.h"
#include "state/Providers.h"

#include <QDateTime>
#include <array>
#include <cmath>
#include <limits>

namespace tv::panel {

namespace {

// A finite double truncated toward zero, none outside the integer range.
std::optional<qint64> truncated(double d)
{
    // The bound lies just under 2^63 (about 9.223e18), so the cast below is always defined. NaN
    // and the infinities are refused first. -2.7 gives -2.
    if (!std::isfinite(d) || std::abs(d) >= 9.2e18)
        return std::nullopt;
    return qint64(std::trunc(d));
}

std::optional<qint64> integerOf(const Json &value)
{
    // Unsigned has to be tested first: is_number_integer() is true for unsigned values too, and
    // reading one above the qint64 maximum there would wrap to a negative number.
    if (value.is_number_unsigned()) {
        const quint64 n = value.get<quint64>();
        if (n > quint64(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(n);
    }
    if (value.is_number_integer())
        return value.get<qint64>();
    if (value.is_number_float())
        return truncated(value.get<double>());
    return std::nullopt;
}

// A present key that is not a text fails; absent or null gives "".
QString strictText(const Json &obj, const char *key)
{
    const auto it = obj.find(key);
    if (it == obj.end() || it->is_null())
        return QString();
    if (!it->is_string())
        throw DecodeError("expected string, got " + jsonTypeName(*it), key);
    return fromStd(it->get<std::string>());
}

const Json &valueAt(const Json &obj, const char *key)
{
    static const Json null;
    const auto it = obj.find(key);
    return it == obj.end() ? null : *it;
}

void requireObject(const Json &j)
{
    if (!j.is_object())
        throw DecodeError("expected object, got " + jsonTypeName(j));
}

// The reader's value, range-checked with the key named.
template<typename Read>
auto ranged(const Json &obj, const char *key, Range range, Read read)
{
    try {
        const Json &value = valueAt(obj, key);
        // The raw number is checked before reading, because a lenient reader turns one that does
        // not fit qint64, such as 1e30, into null or 0, which would then pass.
        checkNumberInRange(value, range);
        // Checked again after reading, since numeric strings such as "500" are not JSON numbers
        // and go through the first check untouched.
        return inRange(read(value), range);
    } catch (const DecodeError &e) {
        throw e.within(key);
    }
}

// The prices must be listed in the order of periodKeys(), because the position of the matching key
// picks the pointer. An unknown key gives nothing, just as a known period without a price does.
std::optional<qint64> priceByKey(const QString &key, const std::array<const std::optional<qint64> *, 8> &prices)
{
    const QList<PeriodKey> &keys = periodKeys();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (key == QLatin1String(keys[i].key))
            return *prices[size_t(i)];
    }
    return std::nullopt;
}

} // namespace

// ---- ranges of amounts and times ----------------------------------------------

qint64 inRange(qint64 value, Range range)
{
    // Both limits are inclusive, for money and for time alike.
    if (range == Range::money && (value < -maxMoneyCents || value > maxMoneyCents))
        throw DecodeError("amount out of range");
    if (range == Range::time && (value < minTimeSeconds || value > maxTimeSeconds))
        throw DecodeError("time out of range");
    return value;
}

// An absent value is in range by definition, so optional amounts stay optional.
std::optional<qint64> inRange(const std::optional<qint64> &value, Range range)
{
    if (value)
        inRange(*value, range);
    return value;
}

QList<qint64> inRange(const QList<qint64> &value, Range range)
{
    for (qsizetype i = 0; i < value.size(); ++i) {
        try {
            inRange(value[i], range);
        } catch (const DecodeError &e) {
            // The index joins the error path, so a bad third element is reported under [2].
            throw e.within("[" + std::to_string(i) + "]");
        }
    }
    return value;
}

void checkNumberInRange(const Json &value, Range range)
{
    // A number that does not fit qint64 counts as the largest qint64, so any limit below that
    // rejects it. Strings, booleans and null are left to the reader.
    if (value.is_number())
        inRange(integerOf(value).value_or(std::numeric_limits<qint64>::max()), range);
}

// Saturates instead of overflowing. A sum can overflow only when both operands have the same sign,
// so the sign of b alone tells which end was passed.
qint64 addMoney(qint64 a, qint64 b)
{
    qint64 sum = 0;
    if (__builtin_add_overflow(a, b, &sum))
        return b > 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return sum;
}

// Saturates like addMoney, with the test turned round: a difference overflows only when the signs
// differ, so a negative b means the result went past the maximum.
qint64 subtractMoney(qint64 a, qint64 b)
{
    qint64 difference = 0;
    if (__builtin_sub_overflow(a, b, &difference))
        return b < 0 ? std::numeric_limits<qint64>::max() : std::numeric_limits<qint64>::min();
    return difference;
}

// Rounds halves away from zero: 2.5 gives 3 and -2.5 gives -3. NaN counts as nothing, and values
// beyond qint64 stop at its ends.
qint64 roundMoney(double cents)
{
    if (std::isnan(cents))
        return 0;
    // 2^63 is exact as a double; every double below it in magnitude is a
    // whole number already or rounds to one that still fits.
    if (cents >= 0x1p63)
        return std::numeric_limits<qint64>::max();
    if (cents <= -0x1p63)
        return std::numeric_limits<qint64>::min();
    return qint64(std::llround(cents));
}

// ---- lenient readers ---------------------------------------------------------

qint64 jsonIntOrZero(const Json &value)
{
    return jsonIntOrNull(value).value_or(0);
}

// Text must be a whole number once trimmed: " 12 " gives 12, but "12.5" gives nothing, although
// the JSON number 12.5 is truncated to 12. Booleans count as 1 and 0.
std::optional<qint64> jsonIntOrNull(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number())
        return integerOf(value);
    if (value.is_string()) {
        bool ok = false;
        const qint64 n = fromStd(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

// Stricter than jsonIntOrNull in that text is not read: "1" gives 0. A number is passed on as it
// is, so 5 stays 5 and callers cannot assume only 0 or 1.
qint64 jsonFlag(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number())
        return integerOf(value).value_or(0);
    return 0;
}

// Keeps null apart from an empty text, which asTextOrEmpty alone would not show.
std::optional<QString> asTextOrNull(const Json &value)
{
    if (value.is_null())
        return std::nullopt;
    return asTextOrEmpty(value);
}

namespace shopcodec {

qint64 Number::decode(const Json &j)
{
    if (!j.is_number())
        throw DecodeError("expected number, got " + jsonTypeName(j));
    const std::optional<qint64> n = integerOf(j);
    if (!n)
        throw DecodeError("number out of range");
    return *n;
}

Json NumberList::encode(const QList<qint64> &v)
{
    Json out = Json::array();
    for (qint64 n : v)
        out.push_back(n);
    return out;
}

// One bad element fails the whole list, unlike parseSurplusOrderIds, which drops it.
QList<qint64> NumberList::decode(const Json &j)
{
    if (!j.is_array())
        throw DecodeError("expected array, got " + jsonTypeName(j));
    QList<qint64> out;
    out.reserve(qsizetype(j.size()));
    for (size_t i = 0; i < j.size(); ++i) {
        try {
            out.append(Number::decode(j[i]));
        } catch (const DecodeError &e) {
            throw e.within("[" + std::to_string(i) + "]");
        }
    }
    return out;
}

} // namespace shopcodec

// ---- plans --------------------------------------------------------------------

Plan Plan::placeholder()
{
    Plan p;
    p.transferEnable = 0;
    p.name = texts().unknownPlanName();
    return p;
}

std::optional<qint64> Plan::priceOf(const QString &periodKey) const
{
    // The order of these addresses must follow periodKeys(); swapping two would compile and return
    // the wrong price.
    return priceByKey(periodKey, {&monthPrice, &quarterPrice, &halfYearPrice, &yearPrice, &twoYearPrice,
                                  &threeYearPrice, &onetimePrice, &resetPrice});
}

// Only null leads to the placeholder. Anything else goes to the decoder, whose errors reach the
// caller.
Plan planOrPlaceholder(const Json &value)
{
    if (value.is_null())
        return Plan::placeholder();
    return Plan::fromJson(value);
}

// Swallows decoding errors, so a malformed plan nested in an order leaves the order readable, just
// without its plan.
std::optional<Plan> parsePlanOrNull(const Json &value)
{
    if (!value.is_object())
        return std::nullopt;
    try {
        return Plan::fromJson(value);
    } catch (const DecodeError &) {
        return std::nullopt;
    }
}

// Missing or unreadable fields fall back to zero, nothing or empty text, but a price out of range
// still fails the plan. A missing price stays apart from a price of 0.
PlanInfo PlanInfo::fromJson(const Json &j)
{
    requireObject(j);
    PlanInfo p;
    p.id = jsonIntOrZero(valueAt(j, "id"));
    p.transferEnable = jsonIntOrZero(valueAt(j, "transfer_enable"));
    p.deviceLimit = jsonIntOrNull(valueAt(j, "device_limit"));
    p.name = asTextOrEmpty(valueAt(j, "name"));
    p.renew = jsonIntOrZero(valueAt(j, "renew"));
    p.monthPrice = ranged(j, "month_price", Range::money, jsonIntOrNull);
    p.quarterPrice = ranged(j, "quarter_price", Range::money, jsonIntOrNull);
    p.halfYearPrice = ranged(j, "half_year_price", Range::money, jsonIntOrNull);
    p.yearPrice = ranged(j, "year_price", Range::money, jsonIntOrNull);
    p.twoYearPrice = ranged(j, "two_year_price", Range::money, jsonIntOrNull);
    p.threeYearPrice = ranged(j, "three_year_price", Range::money, jsonIntOrNull);
    p.onetimePrice = ranged(j, "onetime_price", Range::money, jsonIntOrNull);
    p.resetPrice = ranged(j, "reset_price", Range::money, jsonIntOrNull);
    return p;
}

std::optional<qint64> PlanInfo::priceOf(const QString &periodKey) const
{
    return priceByKey(periodKey, {&monthPrice, &quarterPrice, &halfYearPrice, &yearPrice, &twoYearPrice,
                                  &threeYearPrice, &onetimePrice, &resetPrice});
}

// ---- orders ---------------------------------------------------------------------

std::optional<QList<qint64>> parseSurplusOrderIds(const Json &value)
{
    // Not being a list gives nothing, while an empty list gives an empty result.
    if (!value.is_array())
        return std::nullopt;
    QList<qint64> out;
    for (const Json &item : value) {
        // Unreadable elements are skipped, so the result can be shorter than the list and its
        // positions need not match.
        if (const std::optional<qint64> n = asIntOrNull(item))
            out.append(*n);
    }
    return out;
}

// The period and trade number must be text if present, and amounts and times must be in range;
// otherwise decoding throws. Other fields tolerate being absent, and a bad nested plan is dropped.
OrderDetail OrderDetail::fromJson(const Json &j)
{
    requireObject(j);
    OrderDetail d;
    d.id = asIntOrZero(valueAt(j, "id"));
    d.inviteUserId = asIntOrNull(valueAt(j, "invite_user_id"));
    d.userId = asIntOrZero(valueAt(j, "user_id"));
    d.planId = asIntOrZero(valueAt(j, "plan_id"));
    d.couponId = asIntOrNull(valueAt(j, "coupon_id"));
    d.paymentId = asIntOrNull(valueAt(j, "payment_id"));
    d.type = asIntOrZero(valueAt(j, "type"));
    d.period = strictText(j, "period");
    d.tradeNo = strictText(j, "trade_no");
    d.callbackNo = asTextOrNull(valueAt(j, "callback_no"));
    d.totalAmount = ranged(j, "total_amount", Range::money, asIntOrZero);
    d.handlingAmount = ranged(j, "handling_amount", Range::money, asIntOrNull);
    d.discountAmount = ranged(j, "discount_amount", Range::money, asIntOrNull);
    d.surplusAmount = ranged(j, "surplus_amount", Range::money, asIntOrNull);
    d.refundAmount = ranged(j, "refund_amount", Range::money, asIntOrNull);
    d.balanceAmount = ranged(j, "balance_amount", Range::money, asIntOrNull);
    d.surplusOrderIds = parseSurplusOrderIds(valueAt(j, "surplus_order_ids"));
    d.status = asIntOrZero(valueAt(j, "status"));
    d.commissionStatus = asIntOrZero(valueAt(j, "commission_status"));
    d.commissionBalance = ranged(j, "commission_balance", Range::money, asIntOrZero);
    d.actualCommissionBalance = ranged(j, "actual_commission_balance", Range::money, asIntOrNull);
    d.paidAt = ranged(j, "paid_at", Range::time, asIntOrNull);
    d.createdAt = ranged(j, "created_at", Range::time, asIntOrZero);
    d.updatedAt = ranged(j, "updated_at", Range::time, asIntOrZero);
    d.plan = parsePlanOrNull(valueAt(j, "plan"));
    d.tryOutPlanId = asIntOrZero(valueAt(j, "try_out_plan_id"));
    d.paymentMethod = asTextOrNull(valueAt(j, "payment_method"));
    d.paymentUrl = asTextOrNull(valueAt(j, "payment_url"));
    return d;
}

PaymentMethod PaymentMethod::fromJson(const Json &j)
{
    requireObject(j);
    PaymentMethod m;
    m.id = asIntOrZero(valueAt(j, "id"));
    m.name = strictText(j, "name");
    m.payment = strictText(j, "payment");
    m.icon = asTextOrNull(valueAt(j, "icon"));
    m.handlingFeeFixed = asTextOrNull(valueAt(j, "handling_fee_fixed"));
    m.handlingFeePercent = asTextOrNull(valueAt(j, "handling_fee_percent"));
    // The fees are kept as text and only checked here if they parse. Text that is not a number is
    // accepted, and fixedFeeCents() then reports no fee for it.
    if (const std::optional<qint64> fixed = m.fixedFeeCents()) {
        try {
            inRange(*fixed, Range::money);
        } catch (const DecodeError &e) {
            throw e.within("handling_fee_fixed");
        }
    }
    if (const std::optional<double> percent = m.feePercent();
        percent && !(std::isfinite(*percent) && std::abs(*percent) <= maxFeePercent))
        throw DecodeError("percentage out of range", "handling_fee_percent");
    return m;
}

// The text must be whole cents: "150" gives 150, "1.5" gives nothing. When the field is absent, ok
// stays false and the 0 is never returned.
std::optional<qint64> PaymentMethod::fixedFeeCents() const
{
    bool ok = false;
    const qint64 cents = handlingFeeFixed ? handlingFeeFixed->trimmed().toLongLong(&ok) : 0;
    return ok ? std::optional<qint64>(cents) : std::nullopt;
}

std::optional<double> PaymentMethod::feePercent() const
{
    bool ok = false;
    const double percent = handlingFeePercent ? handlingFeePercent->trimmed().toDouble(&ok) : 0.0;
    return ok ? std::optional<double>(percent) : std::nullopt;
}

Coupon Coupon::fromJson(const Json &j)
{
    requireObject(j);
    const Json &limits = valueAt(j, "limit_plan_ids");
    // Absent or null is accepted, but any other type rejects the coupon before the rest is read.
    if (!limits.is_null() && !limits.is_array())
        throw DecodeError("expected array, got " + jsonTypeName(limits), "limit_plan_ids");
    Coupon c;
    c.code = asTextOrEmpty(valueAt(j, "code"));
    c.name = asTextOrEmpty(valueAt(j, "name"));
    // An unreadable type becomes 0, which applyCoupon treats as no discount.
    c.type = jsonIntOrNull(valueAt(j, "type")).value_or(0);
    c.value = ranged(j, "value", Range::money, jsonIntOrNull).value_or(0);
    return c;
}

// ---- money, periods and states -------------------------------------------------------

QString formatMoney(qint64 cents)
{
    // In whole numbers, so that no amount is ever rounded on its way to text.
    const bool negative = cents < 0;
    // Negating as unsigned also works for the smallest qint64, whose positive counterpart does not
    // fit a signed value.
    const quint64 magnitude = negative ? quint64(0) - quint64(cents) : quint64(cents);
    // The cents are padded to two digits: 1205 gives 12.05 and 5 gives 0.05. A minus sign ends up
    // between the currency symbol and the digits.
    QString text = QString::number(magnitude / 100) + u'.' + QStringLiteral("%1").arg(magnitude % 100, 2, 10, QChar(u'0'));
    if (negative)
        text.prepend(u'-');
    return state::currencySymbol() + text;
}

// Only a missing price shows as unavailable; 0 is formatted as an amount.
QString formatPrice(std::optional<qint64> cents)
{
    return cents ? formatMoney(*cents) : texts().noAvailable();
}

QString formatOrderTime(qint64 seconds)
{
    // Tested before the multiplication by 1000 below, and out-of-range times show as empty text.
    // The result is in the local time zone of the machine.
    if (seconds < minTimeSeconds || seconds > maxTimeSeconds)
        return QString();
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

const QList<PeriodKey> &periodKeys()
{
    // The order is a contract: priceByKey and both label functions rely on these positions, so a
    // new or moved entry must be carried through all of them.
    static const QList<PeriodKey> keys = {
        {"month_price", 1, true},      {"quarter_price", 3, true},     {"half_year_price", 6, true},
        {"year_price", 12, true},      {"two_year_price", 24, true},   {"three_year_price", 36, true},
        {"onetime_price", 0, false},   {"reset_price", 0, false},
    };
    return keys;
}

namespace {

int periodIndex(const QString &periodKey)
{
    const QList<PeriodKey> &keys = periodKeys();
    for (qsizetype i = 0; i < keys.size(); ++i) {
        if (periodKey == QLatin1String(keys[i].key))
            return int(i);
    }
    return -1;
}

} // namespace

// The case numbers are positions in periodKeys(). An unknown key arrives as -1 and takes the
// default.
QString orderPeriodLabel(const QString &periodKey)
{
    switch (periodIndex(periodKey)) {
    case 0:
        return texts().monthPrice();
    case 1:
        return texts().quarterPrice();
    case 2:
        return texts().halfYearPrice();
    case 3:
        return texts().yearPrice();
    case 4:
        return texts().twoYearPrice();
    case 5:
        return texts().threeYearPrice();
    case 6:
        return texts().oneTimePrice();
    case 7:
        return texts().resetPrice();
    default:
        return texts().unknownPeriod();
    }
}

QString planPeriodLabel(const QString &periodKey)
{
    switch (periodIndex(periodKey)) {
    case 0:
        return texts().month();
    case 1:
        return texts().quarter();
    case 2:
        return texts().halfYear();
    case 3:
        return texts().year();
    case 4:
        return texts().twoYear();
    case 5:
        return texts().threeYear();
    case 6:
        return texts().oneTime();
    case 7:
        return texts().resetPrice();
    default:
        return texts().unknownPeriod();
    }
}

// One-time and reset give 0 months, an unknown key gives nothing, so a caller dividing by the
// months must rule out both.
std::optional<int> periodMonths(const QString &periodKey)
{
    const int i = periodIndex(periodKey);
    if (i < 0)
        return std::nullopt;
    return periodKeys()[i].months;
}

QString orderStatusLabel(qint64 status)
{
    switch (status) {
    case 0:
        return texts().waitingPayment();
    case 1:
        return texts().openingService();
    case 2:
        return texts().canceled();
    case 3:
        return texts().completed();
    case 4:
        return texts().deduction();
    default:
        return texts().unknownStatus();
    }
}

// Uses the same codes as orderStatusLabel. An unknown status stands out in error colors here,
// whereas orderDetailStatusColor leaves it neutral.
OrderStatusColors orderStatusColors(qint64 status)
{
    switch (status) {
    case 0:
        return {ShopColor::tertiary, ShopColor::tertiaryContainer, true};
    case 1:
        return {ShopColor::primary, ShopColor::secondaryContainer, true};
    case 2:
        return {ShopColor::onSurfaceVariant, ShopColor::surfaceContainerHighest, false};
    case 3:
        return {ShopColor::primary, ShopColor::primaryContainer, true};
    case 4:
        return {ShopColor::onSurfaceVariant, ShopColor::secondaryContainer, true};
    default:
        return {ShopColor::error, ShopColor::errorContainer, true};
    }
}

// Statuses 1 and 4 share the neutral default with unknown ones.
ShopColor orderDetailStatusColor(qint64 status)
{
    switch (status) {
    case 0:
        return ShopColor::primary;
    case 2:
        return ShopColor::red;
    case 3:
        return ShopColor::green;
    default:
        return ShopColor::onSurface;
    }
}

// Type 1 takes off an amount in cents, type 2 a percentage: 1999 with 15 gives 1999 * 85 / 100 =
// 1699.15, so 1699. A discount larger than the price gives 0, never a negative price. Without a
// coupon, or with another type, the price comes back unchanged.
qint64 applyCoupon(qint64 price, const std::optional<Coupon> &coupon)
{
    if (!coupon)
        return price;
    qint64 result = 0;
    if (coupon->type == 1)
        result = subtractMoney(price, coupon->value);
    else if (coupon->type == 2)
        result = roundMoney(double(price) * (100.0 - double(coupon->value)) / 100.0);
    else
        return price;
    return std::max<qint64>(result, 0);
}

QString couponDiscountText(const Coupon &coupon)
{
    if (coupon.type == 1)
        return QStringLiteral("-") + formatMoney(coupon.value);
    if (coupon.type == 2) {
        // The label states the share still to pay, in tenths: 20 percent off gives 8折, and 15
        // percent off gives 8.5折. The decimal is shown only when the rate is not whole.
        const double rate = (100.0 - double(coupon.value)) / 10.0;
        const QString number = QString::number(rate, 'f', rate == std::floor(rate) ? 0 : 1);
        return number + QStringLiteral("折");
    }
    return QString();
}

// Returns either the cents or a message for the user, never both. Text that is not a number, and
// zero or negative amounts, get the same message as an empty field.
TransferAmount transferAmountCents(const QString &typed, qint64 commissionBalanceCents)
{
    bool ok = false;
    const double amount = typed.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(amount) || amount <= 0)
        return {std::nullopt, texts().pleaseInputAmount()};
    // Compared before rounding: with a balance of 1000 cents, "10" passes and "10.001" is refused,
    // although it would round to the same cents.
    if (amount > double(commissionBalanceCents) / 100.0)
        return {std::nullopt, texts().amountMoreThanBalance()};
    // Rounding matters because the product may fall just short: 0.29 * 100 is slightly under 29 as
    // a double, and truncating it would lose a cent.
    const qint64 cents = roundMoney(amount * 100.0);
    // An amount below half a cent would ask the panel to move nothing.
    if (cents <= 0)
        return {std::nullopt, texts().pleaseInputAmount()};
    return {cents, QString()};
}

} // namespace tv::panel

// These lines stand outside the namespace, so the types are written with their full names.
TV_RECORD_INSTANTIATE(tv::panel::Plan);
TV_RECORD_INSTANTIATE(tv::panel::PlanListResponse);
TV_RECORD_INSTANTIATE(tv::panel::PlanInfo);
TV_RECORD_INSTANTIATE(tv::panel::Order);
TV_RECORD_INSTANTIATE(tv::panel::OrderResponse);
TV_RECORD_INSTANTIATE(tv::panel::OrderDetail);
TV_RECORD_INSTANTIATE(tv::panel::PaymentMethod);
TV_RECORD_INSTANTIATE(tv::panel::Coupon);
TV_RECORD_INSTANTIATE(tv::panel::InviteCode);
TV_RECORD_INSTANTIATE(tv::panel::InviteCodeResponse);
TV_RECORD_INSTANTIATE(tv::panel::CommissionRecord);
TV_RECORD_INSTANTIATE(tv::panel::CommissionRecordsResponse);
