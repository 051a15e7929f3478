/*
 * Works out what the shop pages show and allow, from panel records and plain values, without
 * keeping any state. For a purchase, a plan's prices become period options, with canBuyReset
 * deciding on the reset package, and defaultOption picks one from that list. For a payment, a
 * checkout reply becomes an outcome, and paymentUrl decides whether its text may be opened. An
 * empty optional stands for "nothing to show" or "does not apply".
 */
#include "pages/shop/PurchaseRules.h"

#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "state/Providers.h"

#include <QUrl>
#include <cmath>

namespace tv::pages::shop {

// ---- plans ------------------------------------------------------------------

bool hasPeriodicPrice(const panel::Plan &p)
{
    return p.monthPrice || p.quarterPrice || p.halfYearPrice || p.yearPrice || p.twoYearPrice || p.threeYearPrice;
}

bool planInCategory(const panel::Plan &plan, PlanCategory category)
{
    switch (category) {
    case PlanCategory::all:
        return true;
    case PlanCategory::periodic:
        return hasPeriodicPrice(plan);
    case PlanCategory::oneTime:
        // A plan with a periodic price is kept out of here even if it also has a one-time price,
        // so no plan is in both narrower categories. A plan without any of these prices appears
        // under `all` alone.
        return (plan.onetimePrice || plan.resetPrice) && !hasPeriodicPrice(plan);
    }
    return false;
}

QList<panel::Plan> categoryPlans(const QList<panel::Plan> &plans, PlanCategory category)
{
    QList<panel::Plan> out;
    for (const panel::Plan &plan : plans) {
        if (planInCategory(plan, category))
            out.append(plan);
    }
    return out;
}

std::optional<PriceLine> planPriceLine(const panel::Plan &plan)
{
    // The order of periodKeys() decides which price the card shows. A price of 0 counts as set,
    // because the test is for presence.
    for (const panel::PeriodKey &key : panel::periodKeys()) {
        const QString name = QString::fromLatin1(key.key);
        if (const std::optional<qint64> price = plan.priceOf(name))
            return PriceLine { panel::formatPrice(price), panel::planPeriodLabel(name) };
    }
    return std::nullopt;
}

QString trafficLimitText(std::optional<qint64> gigabytes)
{
    if (gigabytes && *gigabytes != 0)
        return QString::number(*gigabytes) + QStringLiteral(" GB");
    return texts().unlimited();
}

// An empty JSON list gives an empty feature list, not none. One item that is not an object rejects
// the whole content, so a list is never shown in part.
std::optional<QList<PlanFeature>> planFeatures(const QString &content)
{
    Json json;
    try {
        json = parseJson(content.toUtf8());
    } catch (...) {
        return std::nullopt;
    }
    if (!json.is_array())
        return std::nullopt;
    QList<PlanFeature> out;
    for (const Json &item : json) {
        if (!item.is_object())
            return std::nullopt;
        PlanFeature feature;
        const auto text = item.find("feature");
        // Text that is not a string is shown as its JSON form, so the number 5 becomes "5"; a
        // missing or null one leaves the text empty.
        if (text != item.end() && !text->is_null())
            feature.text = text->is_string() ? fromStd(text->get<std::string>()) : fromStd(text->dump());
        const auto support = item.find("support");
        // Only the JSON value true counts as supported; 1 or the string "true" does not.
        feature.supported = support != item.end() && support->is_boolean() && support->get<bool>();
        out.append(feature);
    }
    return out;
}

// ---- purchase ---------------------------------------------------------------

bool canBuyReset(const panel::PlanInfo &plan, const std::optional<panel::SubscribeInfo> &subscription, qint64 nowSeconds)
{
    if (!subscription || !plan.resetPrice)
        return false;
    if (subscription->plan.id != plan.id)
        return false;
    if (!subscription->expiredAt || plan.renew != 1)
        return false;
    // The second of expiry itself still counts as not expired.
    if (nowSeconds > *subscription->expiredAt)
        return false;
    // Also keeps the division below from having a zero divisor.
    if (subscription->transferEnable <= 0)
        return false;
    // Each figure is converted before adding, so the sum cannot overflow an integer and the ratio
    // keeps its fraction. With u = 30, d = 50 and a limit of 100 the ratio is 0.8, which is just
    // enough.
    return (double(subscription->u) + double(subscription->d)) / double(subscription->transferEnable) >= 0.8;
}

QList<PeriodOption> periodOptions(const panel::PlanInfo &plan, const std::optional<panel::SubscribeInfo> &subscription,
                                  qint64 nowSeconds)
{
    QList<PeriodOption> out;
    for (const panel::PeriodKey &key : panel::periodKeys()) {
        const QString type = QString::fromLatin1(key.key);
        const std::optional<qint64> price = plan.priceOf(type);
        if (!price)
            continue;
        PeriodOption option { panel::planPeriodLabel(type), *price, key.months, type, false };
        if (option.isReset()) {
            // A known subscription that does not qualify drops the reset option. An unknown one
            // keeps it, marked as loading, so the list has to be built again once the subscription
            // arrives.
            if (subscription && !canBuyReset(plan, subscription, nowSeconds))
                continue;
            option.isLoading = !subscription;
        }
        out.append(option);
    }
    return out;
}

std::optional<PeriodOption> defaultOption(const QList<PeriodOption> &options, bool preferReset)
{
    if (options.isEmpty())
        return std::nullopt;
    if (preferReset) {
        for (const PeriodOption &option : options) {
            if (option.isReset())
                return option;
        }
    }
    return options.first();
}

std::optional<qint64> refreshWaitSeconds(std::optional<qint64> lastRefreshMs, qint64 nowMs)
{
    if (!lastRefreshMs)
        return std::nullopt;
    const qint64 elapsed = nowMs - *lastRefreshMs;
    // A negative elapsed time means the clock was set back; the refresh is then allowed, as the
    // wait could otherwise last as long as the jump.
    if (elapsed >= refreshThrottleMs || elapsed < 0)
        return std::nullopt;
    // Whole seconds, rounded down: 400 ms after the last refresh 1100 ms remain, giving 1, and
    // after 600 ms 900 remain, giving 0. That 0 still means "wait"; only an empty result lets a
    // refresh run.
    return (refreshThrottleMs - elapsed) / 1000;
}

// ---- order payment ----------------------------------------------------------

qint64 amountToPay(qint64 base, const std::optional<panel::PaymentMethod> &method)
{
    if (!method)
        return base;
    double percent = method->feePercent().value_or(0.0);
    if (!std::isfinite(percent))
        percent = 0.0;
    // The percentage is taken from the base alone, not from the fixed fee. A base of 1000 cents
    // with 2.5 % and a fixed fee of 100 gives 1000 + 100 + 25 = 1125.
    const qint64 fee = panel::roundMoney(double(base) * percent / 100.0);
    return panel::addMoney(panel::addMoney(base, method->fixedFeeCents().value_or(0)), fee);
}

QString handlingFeeText(const panel::PaymentMethod &method)
{
    QStringList parts;
    const std::optional<QString> &percent = method.handlingFeePercent;
    if (percent && !percent->isEmpty() && *percent != QLatin1String("0"))
        parts << *percent + QLatin1Char('%');
    const std::optional<QString> &fixed = method.handlingFeeFixed;
    if (fixed && !fixed->isEmpty() && *fixed != QLatin1String("0")) {
        const qint64 cents = method.fixedFeeCents().value_or(0);
        // The raw text only rules out an empty value and "0"; the parsed cents decide, so text
        // that gives no positive amount adds no part.
        if (cents > 0)
            parts << panel::formatMoney(cents);
    }
    const QString head = texts().handlingAmount() + QLatin1Char(':');
    return parts.isEmpty() ? head + texts().noAvailable() : head + parts.join(QStringLiteral(" + "));
}

bool showsAmountToPay(qint64 grossAmount, qint64 totalAmount, const std::optional<panel::OrderDetail> &detail)
{
    if (grossAmount != totalAmount)
        return true;
    if (!detail)
        return false;
    return detail->surplusAmount || detail->discountAmount || detail->balanceAmount || detail->handlingAmount;
}

// A reply that is not an object, or has no usable type, is handled as type 1 with whatever data
// was found, which leads to a payment URL unless the data says the order is paid.
CheckoutOutcome checkoutOutcome(const Json &reply)
{
    qint64 type = 1;
    QString data;
    if (reply.is_object()) {
        const auto t = reply.find("type");
        if (t != reply.end()) {
            // A number beyond 64 bits is no type at all: the default.
            if (!t->is_boolean())
                type = panel::jsonIntOrNull(*t).value_or(1);
        }
        const auto d = reply.find("data");
        if (d != reply.end() && !d->is_null())
            data = d->is_string() ? fromStd(d->get<std::string>()) : fromStd(d->dump());
    }
    // Checked before the type, so a paid order is recognised under any type. The JSON values true
    // and 1 match too, since they were turned into "true" and "1" above.
    if (data == QLatin1String("true") || data == QLatin1String("1") || data == QLatin1String("success"))
        return { CheckoutAction::paid, data };
    if (type == 0)
        return { CheckoutAction::qrCode, data };
    return { CheckoutAction::paymentUrl, data };
}

std::optional<QString> paymentUrl(const QString &text)
{
    const QString url = text.trimmed();
    const QUrl parsed(url, QUrl::StrictMode);
    const QString scheme = parsed.scheme().toLower();
    if (parsed.isValid() && (scheme == QLatin1String("http") || scheme == QLatin1String("https")) && !parsed.host().isEmpty())
        return url;
    return std::nullopt;
}

LeaveDecision leaveDecision(bool loading, bool paying, bool cancelling, const std::optional<panel::OrderDetail> &detail)
{
    // Running work comes first: while a load, payment or cancellation is under way, the order's
    // status is not looked at.
    if (loading || paying || cancelling)
        return LeaveDecision::stay;
    if (detail && detail->status == 0)
        return LeaveDecision::askCancel;
    return LeaveDecision::leave;
}

} // namespace tv::pages::shop
