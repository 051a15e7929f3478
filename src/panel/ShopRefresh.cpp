/*
 * Fetches the subscription from the panel and puts it into subscribeInfoProvider, returning
 * whether that happened.
 */
#include "panel/ShopRefresh.h"

#include "base/AppLogger.h"
#include "panel/AccountProviders.h"
#include "panel/PanelApiClient.h"
#include "state/Provider.h"

namespace tv::panel {

// The container is used after the await, so it must outlive the task.
QCoro::Task<bool> reloadSubscribeInfo(state::ProviderContainer &container, PanelApiClient &client)
{
    std::optional<SubscribeInfo> fetched;
    try {
        const SubscribeResponse response = co_await client.getSubscribeShared();
        fetched = response.data;
    } catch (...) {
        AppLogger::instance().log(QStringLiteral("subscription reload failed, keeping the stored one: ")
                                      + failureText(std::current_exception()),
                                  LogLevel::warning);
        co_return false;
    }
    // Outside the try, so an exception thrown here reaches the awaiting caller instead of being
    // logged as a failed reload.
    container.set(subscribeInfoProvider, fetched);
    co_return true;
}

} // namespace tv::panel
