#pragma once

// The logic of the dashboard's subscription card: loading the account data,
// the offline banner's reconnect, the plan check that publishes whether the
// user may connect, and the plan button that opens the purchase of the
// current plan. The card's widgets implement AccountView and own one state;
// the state changes the card only while it is mounted.
//
// Event loop only.

#include "controller/AccountServices.h"
#include "panel/AccountData.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>

namespace tv::controller {

// The figures the card derives from a subscription at a time.
struct SubscriptionCardFigures
{
    std::optional<qint64> planId; // none without a plan (id 0)
    std::optional<qint64> daysLeft; // whole days to the expiry, toward zero; none without one
    bool expiringSoon = false; // 0 <= days left <= 5
    // A live plan with an expiry not passed, whose used traffic is at least
    // 80 % of a total above 0.
    bool canBuyResetPackage = false;
};

SubscriptionCardFigures subscriptionCardFigures(const panel::SubscribeInfo &info, qint64 nowSeconds);

class SubscriptionCardState
{
public:
    static constexpr qint64 planDetailTimeoutMs = 30000;
    static constexpr qint64 loginRedirectDelayMs = 800;
    static inline const QString planNotFoundText = QStringLiteral("订阅计划不存在");

    SubscriptionCardState(AccountServices services, AccountView &view);
    ~SubscriptionCardState();
    SubscriptionCardState(const SubscriptionCardState &) = delete;
    SubscriptionCardState &operator=(const SubscriptionCardState &) = delete;

    // The plan detail of the shop (PanelApiClient.fetchPlanDetail): the plan
    // the purchase view takes.
    std::function<QCoro::Task<panel::PlanInfo>(qint64 planId)> fetchPlanDetail;

    // The card's data.
    bool isLoading = false;
    std::optional<panel::UserInfo> userInfo;
    std::optional<panel::SubscribeInfo> subscription;
    std::optional<QString> errorText;
    bool isReconnecting = false;

    // Loads the account into the card and the shared providers; never raises
    // (a failure becomes errorText).
    QCoro::Task<> refreshAccount(bool forceUpdate = false, bool silent = false);
    // The offline banner's action; a second one while one runs is ignored.
    QCoro::Task<> reconnect();
    // After the frame, while mounted and holding a subscription: publishes the
    // plan state in planValidityProvider.
    void checkPlanValidity();
    // The plan button: the plans tab without a plan, else (when the plan is
    // due or its traffic nearly used) the purchase of the plan.
    void onPlanButton();
    QCoro::Task<> openPlanPurchase(qint64 planId);

    // Whether the button would open the purchase (else it does nothing).
    static bool planButtonOpensPurchase(const SubscriptionCardFigures &figures);

private:
    qint64 nowSeconds() const;

    AccountServices m_s;
    AccountView &m_view;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tv::controller
