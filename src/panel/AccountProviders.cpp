/*
 * Defines the account's shared values, which start empty or not valid, and the step that turns a
 * fetched subscription into the published plan state.
 */
#include "panel/AccountProviders.h"

namespace tv::panel {

const state::StateProvider<std::optional<UserInfo>> userInfoProvider(
    "userInfoProvider", [](state::Ref &) { return std::optional<UserInfo>(); }, state::Notify::equal, state::Lifetime::kept);

const state::StateProvider<std::optional<SubscribeInfo>> subscribeInfoProvider(
    "subscribeInfoProvider", [](state::Ref &) { return std::optional<SubscribeInfo>(); }, state::Notify::equal,
    state::Lifetime::kept);

const state::StateProvider<PlanValidity> planValidityProvider(
    "planValidityProvider", [](state::Ref &) { return PlanValidity{}; }, state::Notify::equal, state::Lifetime::kept);

void checkPlanValidity(state::ProviderContainer &container, const std::optional<SubscribeInfo> &info)
{
    // Without a subscription the last published state stays; it is not reset to not valid here.
    if (!info)
        return;
    container.set(planValidityProvider, planValidityOf(*info));
}

} // namespace tv::panel
