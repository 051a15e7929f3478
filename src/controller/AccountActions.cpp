/*
 * Loads the account data into the page state and clears the account's traces at logout. A refresh
 * marks the page as loading, fetches and publishes through fetchAndPublishAccount(), starts the
 * badge counters on the side, then hands the page either the data or an error text by way of
 * changeView(). Both coroutines can outlive the page, so each works after a suspension from local
 * copies or checks the shared alive flag before it touches a member.
 */
#include "controller/AccountActions.h"

#include "base/AppLogger.h"
#include "config/Preferences.h"
#include "panel/AccountProviders.h"
#include "panel/PanelApiClient.h"
#include "panel/RemoteAppConfig.h"
#include "state/Providers.h"

namespace tv::controller {

namespace {

void logInfo(const QString &text)
{
    AppLogger::instance().log(text, LogLevel::info);
}

// The badge counters from "/user/getStat": item 0 the unpaid orders, item 1
// the open tickets (only where the operator shows tickets). Runs on its own;
// a failure changes nothing.
QCoro::Task<> updateBadgeCounters(panel::PanelApiClient *client, bool ticketsShown)
{
    std::optional<QList<qint64>> stat;
    try {
        stat = co_await client->getStat();
    } catch (...) {
        // Nobody awaits this task, so a failure has to end here.
        co_return;
    }
    if (!stat)
        co_return;
    state::BadgeCounters &badges = state::BadgeCounters::instance();
    // Each counter changes only when its item arrived; a shorter answer leaves the previous number
    // standing.
    if (!stat->isEmpty())
        badges.unpaidOrderCount = int(stat->at(0));
    if (ticketsShown && stat->size() > 1)
        badges.openTicketCount = int(stat->at(1));
}

} // namespace

AccountPageState::AccountPageState(AccountServices services, AccountView &view)
    : m_s(std::move(services))
    , m_view(view)
{
}

// Pending coroutines and deferred page changes hold their own reference to this flag, and it tells
// them that the page state is gone.
AccountPageState::~AccountPageState()
{
    *m_alive = false;
}

QCoro::Task<> AccountPageState::refreshAccountData(bool immediate)
{
    // The copy lives in the coroutine frame, so it can still be read after this object is
    // destroyed; reading m_alive itself could not be relied on then.
    const std::shared_ptr<bool> alive = m_alive;
    changeView(m_view, m_alive, immediate, [this] {
        loading = true;
        error.reset();
    });

    std::exception_ptr failure;
    try {
        // A named task: GCC 12 mishandles temporaries inside co_await expressions.
        QCoro::Task<std::optional<AccountSnapshot>> fetching = fetchAndPublishAccount(m_s.panel, m_s.container, alive);
        const std::optional<AccountSnapshot> account = co_await std::move(fetching);
        // None means the page state was destroyed during the fetch. Members must not be touched
        // past this point.
        if (!account)
            co_return;

        const std::optional<panel::RemoteAppConfig> remote = panel::cachedRemoteConfig();
        const bool ticketsShown = remote && remote->OnlineTicket != 0;
        // A QCoro task starts at once and runs on when its handle is dropped. It holds the client
        // pointer and a flag but nothing of the page, so the page may go first, while the client
        // must outlive the request.
        updateBadgeCounters(m_s.panel, ticketsShown); // not awaited

        if (m_view.isMounted()) {
            // The change may run after this coroutine has finished, so the lambda carries its own
            // copies.
            const panel::UserInfo userData = account->user;
            const panel::SubscribeInfo subData = account->subscription;
            changeView(m_view, m_alive, immediate, [this, userData, subData] {
                userInfo = userData;
                subscribeInfo = subData;
                loading = false;
                // Has to follow the assignment of subscribeInfo, which it reads.
                checkPlanValidity();
            });
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // The alive flag comes first because m_view is itself a member of the object that may be gone.
    if (failure && *alive && m_view.isMounted()) {
        const QString text = failureTextOf(failure);
        changeView(m_view, m_alive, immediate, [this, text] {
            error = text;
            loading = false;
        });
    }
}

QCoro::Task<> AccountPageState::reload()
{
    co_await refreshAccountData(true);
}

void AccountPageState::checkPlanValidity()
{
    if (!subscribeInfo || !m_view.isMounted())
        return;
    try {
        // The plan state is judged against the current time in whole seconds since the epoch,
        // taken from the services' clock so that a supplied clock decides the result.
        const qint64 now = m_s.clockRef().now().toSecsSinceEpoch();
        m_s.container->set(panel::planValidityProvider, panel::planValidityOf(*subscribeInfo, now));
    } catch (...) {
        // a failed publish leaves the last plan state
    }
}

QCoro::Task<> AccountPageState::logout(AccountView &dialog)
{
    // Everything needed later is taken from the members before the first suspension, so the
    // clean-up runs to its end even when the page disappears meanwhile. The container, the client
    // and the dialog are still held by pointer or reference and must outlive the call.
    const std::shared_ptr<bool> alive = m_alive;
    state::ProviderContainer &container = *m_s.container;
    panel::PanelApiClient *client = m_s.panel;
    const AccountServices services = m_s;

    if (subscriptionProfileOf(container.read(state::profilesProvider))) {
        std::exception_ptr failure;
        try {
            if (services.deleteProfile)
                co_await services.deleteProfile(state::subscriptionProfileId);
        } catch (...) {
            // A failed deletion is logged and does not keep the session from being ended.
            failure = std::current_exception();
        }
        if (failure)
            logInfo(QStringLiteral("清除订阅配置失败: ") + failureTextOf(failure));
        else
            logInfo(QStringLiteral("已清除订阅配置文件"));
    }

    co_await client->logout();

    state::BadgeCounters::instance().reset();

    try {
        container.set(panel::userInfoProvider, std::optional<panel::UserInfo>());
        container.set(panel::subscribeInfoProvider, std::optional<panel::SubscribeInfo>());
    } catch (...) {
        logInfo(QStringLiteral("清除用户数据状态失败: ") + failureTextOf(std::current_exception()));
    }
    // A plan state left valid would let the connect control pass for whoever
    // uses the program next, before any plan check has run.
    container.set(panel::planValidityProvider, panel::PlanValidity {});

    co_await client->preferences().setBool(config::prefs::hasLoggedInBefore(), false);

    if (services.updateTray)
        services.updateTray();

    if (dialog.isMounted()) {
        dialog.closeDialog();
        dialog.replaceAllRoutes(QStringLiteral("/login"));
    }
}

} // namespace tv::controller
