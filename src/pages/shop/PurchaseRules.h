#pragma once

// The rules of the plans, purchase, orders and payment pages that do not
// need a widget: plan categories and price lines, the period options of a
// purchase with the reset package's eligibility, the refresh throttle, the
// payment page's figures, the checkout's outcome and the leave guard's
// decision. The pages draw what these answer; tests check them as tables.

#include "base/Json.h"
#include "panel/AccountData.h"
#include "panel/ShopRecords.h"

#include <QList>
#include <QString>
#include <optional>

namespace tv::pages::shop {

// ---- layout -----------------------------------------------------------------

// A window at most this wide lays the shop pages out for narrow screens.
inline constexpr int narrowMaxWidth = 600;
inline bool isNarrowWidth(int width)
{
    return width <= narrowMaxWidth;
}
// Plan cards per row on the plans page.
inline int planColumns(int width)
{
    return isNarrowWidth(width) ? 1 : 2;
}
// Period options per row and their height in the purchase view.
inline int optionColumns(int width)
{
    return isNarrowWidth(width) ? 2 : 3;
}
inline int optionHeight(int width)
{
    return isNarrowWidth(width) ? 70 : 75;
}

// ---- plans ------------------------------------------------------------------

// The tabs of the plans page, in order.
enum class PlanCategory { all = 0, periodic = 1, oneTime = 2 };
inline constexpr int planCategoryCount = 3;

bool hasPeriodicPrice(const panel::Plan &plan);
bool planInCategory(const panel::Plan &plan, PlanCategory category);
// The plans of a category, in the reply's order.
QList<panel::Plan> categoryPlans(const QList<panel::Plan> &plans, PlanCategory category);

// The first price that is set and its period label.
struct PriceLine
{
    QString price;
    QString period;
    friend bool operator==(const PriceLine &, const PriceLine &) = default;
};
std::optional<PriceLine> planPriceLine(const panel::Plan &plan);
// "100 GB", or "Unlimited" for none and 0.
QString trafficLimitText(std::optional<qint64> gigabytes);

struct PlanFeature
{
    QString text;
    bool supported = false;
    friend bool operator==(const PlanFeature &, const PlanFeature &) = default;
};
// The content as a feature list when it is a JSON list of objects; none when
// it is to be shown as HTML instead.
std::optional<QList<PlanFeature>> planFeatures(const QString &content);

// ---- purchase ---------------------------------------------------------------

struct PeriodOption
{
    QString period; // the plan label of the period
    qint64 price = 0; // cents
    int months = 0;
    QString type; // the period key, e.g. "month_price"
    bool isLoading = false; // the reset option while the subscription is unknown
    bool isReset() const { return type == QLatin1String("reset_price"); }
    friend bool operator==(const PeriodOption &a, const PeriodOption &b) { return a.type == b.type; }
};

// The reset package is offered: the subscription is this plan's, renewable,
// not expired at `nowSeconds`, with at least 80 % of its traffic used.
bool canBuyReset(const panel::PlanInfo &plan, const std::optional<panel::SubscribeInfo> &subscription, qint64 nowSeconds);
QList<PeriodOption> periodOptions(const panel::PlanInfo &plan, const std::optional<panel::SubscribeInfo> &subscription,
                                  qint64 nowSeconds);
// The option chosen when none is: the first reset option when `preferReset`,
// else (or without one) the first option.
std::optional<PeriodOption> defaultOption(const QList<PeriodOption> &options, bool preferReset);

// The refresh throttle of the purchase view and the payment page: the whole
// seconds left of the 1.5 s after the last successful refresh (1 in the first
// half second, then 0), or none when a refresh may run.
inline constexpr qint64 refreshThrottleMs = 1500;
std::optional<qint64> refreshWaitSeconds(std::optional<qint64> lastRefreshMs, qint64 nowMs);

// ---- order payment ----------------------------------------------------------

// The order's amount plus the method's fixed fee and its percentage of the
// order's amount (rounded half away from zero); never overflows.
qint64 amountToPay(qint64 base, const std::optional<panel::PaymentMethod> &method);
// "Handling amount:2.5% + ¥1.00", or "Handling amount:Not available".
QString handlingFeeText(const panel::PaymentMethod &method);
// Whether the payment page shows its amount-to-pay row.
bool showsAmountToPay(qint64 grossAmount, qint64 totalAmount, const std::optional<panel::OrderDetail> &detail);

// What a checkout reply asks for.
enum class CheckoutAction { paid, qrCode, paymentUrl };
struct CheckoutOutcome
{
    CheckoutAction action = CheckoutAction::paymentUrl;
    QString data;
};
CheckoutOutcome checkoutOutcome(const Json &reply);
// The payment URL a checkout's text holds, trimmed, when it may be opened
// (in the web view or the browser): http or https with a host; none
// otherwise. What is checked is what is opened: callers use this text.
std::optional<QString> paymentUrl(const QString &text);

// What a request to leave the payment page does.
enum class LeaveDecision { stay, leave, askCancel };
LeaveDecision leaveDecision(bool loading, bool paying, bool cancelling, const std::optional<panel::OrderDetail> &detail);

} // namespace tv::pages::shop
