#pragma once

// The account refresh of the "My" page and the logout clean-up. The page's
// widgets implement AccountView and own one AccountPageState; the state
// changes the page only while it is mounted.
//
// Event loop only.

#include "controller/AccountServices.h"
#include "panel/AccountData.h"

#include <QCoro/QCoroTask>
#include <functional>
#include <memory>
#include <optional>

namespace tv::controller {

class AccountPageState
{
public:
    AccountPageState(AccountServices services, AccountView &view);
    ~AccountPageState();
    AccountPageState(const AccountPageState &) = delete;
    AccountPageState &operator=(const AccountPageState &) = delete;

    // The page's data.
    std::optional<panel::UserInfo> userInfo;
    std::optional<panel::SubscribeInfo> subscribeInfo;
    bool loading = false;
    std::optional<QString> error;

    // Fetches the user and the subscription, publishes them, starts the badge
    // counters' fetch, and shows them; with `immediate` the page changes at
    // once, else after the current frame. Never raises (a failure becomes
    // `error`).
    QCoro::Task<> refreshAccountData(bool immediate = false);
    QCoro::Task<> reload();
    // Publishes the plan state of the page's subscription; nothing without one
    // or while the page is gone.
    void checkPlanValidity();
    // The logout confirmed in `dialog`: the subscription profile deleted, the
    // session ended, the badges, account providers and plan state reset,
    // "hasLoggedInBefore" false, the tray updated, then "/login" in place of
    // every route.
    QCoro::Task<> logout(AccountView &dialog);

private:
    AccountServices m_s;
    AccountView &m_view;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tv::controller
