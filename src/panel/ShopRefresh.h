#pragma once

// The subscription fetched again after a purchase or on the purchase view's
// refresh, stored where the account pages and the subscription card read it.

#include <QCoroTask>

namespace tv::state {
class ProviderContainer;
}

namespace tv::panel {

class PanelApiClient;

// Fetches the subscription through the shared fetch and stores its data in
// subscribeInfoProvider. A failed fetch stores nothing: a passing network
// fault must not make a subscribed user look unsubscribed (the account
// refresh and logout are what clear it). Never fails; false when the fetch
// failed.
QCoro::Task<bool> reloadSubscribeInfo(state::ProviderContainer &container, PanelApiClient &client);

} // namespace tv::panel
