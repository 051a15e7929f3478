#pragma once

// The shared state of the account: the last account data fetched from the
// panel and whether the plan lets the user connect. Each holds one immutable
// value that is replaced whole (kept, notified when the value changes).

#include "state/Provider.h"
#include "panel/AccountData.h"

namespace tv::panel {

// None until an account refresh fills it; none again at logout.
extern const state::StateProvider<std::optional<UserInfo>> userInfoProvider;
extern const state::StateProvider<std::optional<SubscribeInfo>> subscribeInfoProvider;
// Not valid, no message, until the first plan check.
extern const state::StateProvider<PlanValidity> planValidityProvider;

// Publishes the plan state of `info` in planValidityProvider; nothing without
// a subscription.
void checkPlanValidity(state::ProviderContainer &container, const std::optional<SubscribeInfo> &info);

} // namespace tv::panel
