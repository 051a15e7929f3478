#include "panel/ShopRecords.h"

#include "l10n/AppLocalizations.h"
#include "panel/PanelContent.h"
#include "state/Providers.h"

#include <QDateTime>
#include <array>
#include <cmath>

namespace tv::panel {

namespace {

const l10n::AppLocalizations &msg()
{
    return l10n::AppLocalizations::instance();
}

// A finite double truncated toward zero, none outside the integer range.
std::optional<qint64> truncated(double d)
{
    if (!std::isfinite(d) || std::abs(d) >= 9.2e18)
        return std::nullopt;
    return qint64(std::trunc(d));
}

std::optional<qint64> integerOf(const Json &value)
{
    if (value.is_number_unsigned())
        return qint64(value.get<quint64>());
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

// ---- lenient readers ---------------------------------------------------------

qint64 jsonIntOrZero(const Json &value)
{
    return jsonIntOrNull(value).value_or(0);
}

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

qint64 jsonFlag(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    if (value.is_number())
        return integerOf(value).value_or(0);
    return 0;
}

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
    p.name = msg().unknownPlanName();
    return p;
}

std::optional<qint64> Plan::priceOf(const QString &periodKey) const
{
    return priceByKey(periodKey, {&monthPrice, &quarterPrice, &halfYearPrice, &yearPrice, &twoYearPrice,
                                  &threeYearPrice, &onetimePrice, &resetPrice});
}

Plan planOrPlaceholder(const Json &value)
{
    if (value.is_null())
        return Plan::placeholder();
    return Plan::fromJson(value);
}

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

PlanInfo PlanInfo::fromJson(const Json &j)
{
    requireObject(j);
    PlanInfo p;
    p.id = jsonIntOrZero(valueAt(j, "id"));
    p.transferEnable = jsonIntOrZero(valueAt(j, "transfer_enable"));
    p.deviceLimit = jsonIntOrNull(valueAt(j, "device_limit"));
    p.name = asTextOrEmpty(valueAt(j, "name"));
    p.renew = jsonIntOrZero(valueAt(j, "renew"));
    p.monthPrice = jsonIntOrNull(valueAt(j, "month_price"));
    p.quarterPrice = jsonIntOrNull(valueAt(j, "quarter_price"));
    p.halfYearPrice = jsonIntOrNull(valueAt(j, "half_year_price"));
    p.yearPrice = jsonIntOrNull(valueAt(j, "year_price"));
    p.twoYearPrice = jsonIntOrNull(valueAt(j, "two_year_price"));
    p.threeYearPrice = jsonIntOrNull(valueAt(j, "three_year_price"));
    p.onetimePrice = jsonIntOrNull(valueAt(j, "onetime_price"));
    p.resetPrice = jsonIntOrNull(valueAt(j, "reset_price"));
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
    if (!value.is_array())
        return std::nullopt;
    QList<qint64> out;
    for (const Json &item : value) {
        if (const std::optional<qint64> n = asIntOrNull(item))
            out.append(*n);
    }
    return out;
}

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
    d.totalAmount = asIntOrZero(valueAt(j, "total_amount"));
    d.handlingAmount = asIntOrNull(valueAt(j, "handling_amount"));
    d.discountAmount = asIntOrNull(valueAt(j, "discount_amount"));
    d.surplusAmount = asIntOrNull(valueAt(j, "surplus_amount"));
    d.refundAmount = asIntOrNull(valueAt(j, "refund_amount"));
    d.balanceAmount = asIntOrNull(valueAt(j, "balance_amount"));
    d.surplusOrderIds = parseSurplusOrderIds(valueAt(j, "surplus_order_ids"));
    d.status = asIntOrZero(valueAt(j, "status"));
    d.commissionStatus = asIntOrZero(valueAt(j, "commission_status"));
    d.commissionBalance = asIntOrZero(valueAt(j, "commission_balance"));
    d.actualCommissionBalance = asIntOrNull(valueAt(j, "actual_commission_balance"));
    d.paidAt = asIntOrNull(valueAt(j, "paid_at"));
    d.createdAt = asIntOrZero(valueAt(j, "created_at"));
    d.updatedAt = asIntOrZero(valueAt(j, "updated_at"));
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
    return m;
}

Coupon Coupon::fromJson(const Json &j)
{
    requireObject(j);
    const Json &limits = valueAt(j, "limit_plan_ids");
    if (!limits.is_null() && !limits.is_array())
        throw DecodeError("expected array, got " + jsonTypeName(limits), "limit_plan_ids");
    Coupon c;
    c.code = asTextOrEmpty(valueAt(j, "code"));
    c.name = asTextOrEmpty(valueAt(j, "name"));
    c.type = jsonIntOrNull(valueAt(j, "type")).value_or(0);
    c.value = jsonIntOrNull(valueAt(j, "value")).value_or(0);
    return c;
}

// ---- money, periods and states -------------------------------------------------------

QString formatMoney(qint64 cents)
{
    // In whole numbers, so that no amount is ever rounded on its way to text.
    const bool negative = cents < 0;
    const quint64 magnitude = negative ? quint64(0) - quint64(cents) : quint64(cents);
    QString text = QString::number(magnitude / 100) + u'.' + QStringLiteral("%1").arg(magnitude % 100, 2, 10, QChar(u'0'));
    if (negative)
        text.prepend(u'-');
    return state::currencySymbol() + text;
}

QString formatPrice(std::optional<qint64> cents)
{
    return cents ? formatMoney(*cents) : msg().noAvailable();
}

QString formatOrderTime(qint64 seconds)
{
    return QDateTime::fromMSecsSinceEpoch(seconds * 1000).toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

const QList<PeriodKey> &periodKeys()
{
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

QString orderPeriodLabel(const QString &periodKey)
{
    switch (periodIndex(periodKey)) {
    case 0:
        return msg().monthPrice();
    case 1:
        return msg().quarterPrice();
    case 2:
        return msg().halfYearPrice();
    case 3:
        return msg().yearPrice();
    case 4:
        return msg().twoYearPrice();
    case 5:
        return msg().threeYearPrice();
    case 6:
        return msg().oneTimePrice();
    case 7:
        return msg().resetPrice();
    default:
        return msg().unknownPeriod();
    }
}

QString planPeriodLabel(const QString &periodKey)
{
    switch (periodIndex(periodKey)) {
    case 0:
        return msg().month();
    case 1:
        return msg().quarter();
    case 2:
        return msg().halfYear();
    case 3:
        return msg().year();
    case 4:
        return msg().twoYear();
    case 5:
        return msg().threeYear();
    case 6:
        return msg().oneTime();
    case 7:
        return msg().resetPrice();
    default:
        return msg().unknownPeriod();
    }
}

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
        return msg().waitingPayment();
    case 1:
        return msg().openingService();
    case 2:
        return msg().canceled();
    case 3:
        return msg().completed();
    case 4:
        return msg().deduction();
    default:
        return msg().unknownStatus();
    }
}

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

qint64 applyCoupon(qint64 price, const std::optional<Coupon> &coupon)
{
    if (!coupon)
        return price;
    qint64 result = 0;
    if (coupon->type == 1)
        result = price - coupon->value;
    else if (coupon->type == 2)
        result = qint64(std::round(double(price) * double(100 - coupon->value) / 100.0)); // halves away from zero
    else
        return price;
    return std::max<qint64>(result, 0);
}

QString couponDiscountText(const Coupon &coupon)
{
    if (coupon.type == 1)
        return QStringLiteral("-") + formatMoney(coupon.value);
    if (coupon.type == 2) {
        const double rate = double(100 - coupon.value) / 10.0;
        const QString number
            = rate == std::floor(rate) ? QString::number(qint64(rate)) : QString::number(rate, 'f', 1);
        return number + QStringLiteral("折");
    }
    return QString();
}

TransferAmount transferAmountCents(const QString &typed, qint64 commissionBalanceCents)
{
    bool ok = false;
    const double amount = typed.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(amount) || amount <= 0)
        return {std::nullopt, msg().pleaseInputAmount()};
    if (amount > double(commissionBalanceCents) / 100.0)
        return {std::nullopt, msg().amountMoreThanBalance()};
    const qint64 cents = qint64(std::round(amount * 100.0));
    // An amount below half a cent would ask the panel to move nothing.
    if (cents <= 0)
        return {std::nullopt, msg().pleaseInputAmount()};
    return {cents, QString()};
}

} // namespace tv::panel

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
