/*
 * Supplies the plan used when the panel sends none, decides whether a subscription lets the user
 * connect, and instantiates the account records.
 */
#include "panel/AccountData.h"

#include "panel/PanelTexts.h"

namespace tv::panel {

SubscriptionPlan SubscriptionPlan::defaultPlan()
{
    SubscriptionPlan plan;
    plan.name = texts::unknownPlanName();
    return plan;
}

PlanValidity planValidityOf(const SubscribeInfo &info, qint64 nowSeconds)
{
    PlanValidity out;
    const bool hasPlan = info.plan.id != 0;
    // Expiry is tested first, so an expired subscription without a plan reports planExpired. With
    // expiredAt 100, second 100 still passes and 101 does not.
    if (info.isExpiredAt(nowSeconds)) {
        out.message = texts::planExpired();
    } else if (!hasPlan) {
        out.message = texts::noPlan();
    } else {
        out.valid = true;
    }
    return out;
}

} // namespace tv::panel

TV_RECORD_INSTANTIATE(tv::panel::SubscriptionPlan);
TV_RECORD_INSTANTIATE(tv::panel::SubscribeInfo);
TV_RECORD_INSTANTIATE(tv::panel::UserInfo);
TV_RECORD_INSTANTIATE(tv::panel::UserInfoResponse);
TV_RECORD_INSTANTIATE(tv::panel::SubscribeResponse);
TV_RECORD_INSTANTIATE(tv::panel::TrafficLog);
TV_RECORD_INSTANTIATE(tv::panel::PlanValidity);
