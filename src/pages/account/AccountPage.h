#pragma once

// The "My" page: the user card (e-mail, plan, expiry, traffic, one plan
// action), the "Help and support" entries chosen by the remote configuration,
// and the logout with its confirmation.

#include "pages/account/AccountFormat.h"
#include "pages/account/AccountSupport.h"
#include "panel/AccountData.h"
#include "state/Provider.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <memory>
#include <optional>

namespace tv::widgets {
class DialogRoute;
}
namespace tv::controller {
class AccountPageState;
}

namespace tv::pages::account {

// The page's side of the controller's account flow (controller::AccountPageState):
// the flow fetches and publishes the account; the fields below follow it.
class AccountPageState : public QObject
{
    Q_OBJECT
public:
    static constexpr qint64 planDetailLimitMs = 30000;

    explicit AccountPageState(QWidget *context = nullptr, QObject *parent = nullptr);
    ~AccountPageState() override;

    std::optional<panel::UserInfo> userInfo;
    std::optional<panel::SubscribeInfo> subscribeInfo;
    bool loading = true;
    std::optional<QString> error;
    bool showEmail = true;
    bool isActive = true;

    // The first load, the badge statistics and the refresh listener.
    void start();
    QCoro::Task<> reload(bool immediate = true);
    QCoro::Task<> loadBadges();
    // Takes user and subscription already held into the state; false when either is missing.
    bool takeHeldAccountData(state::ProviderContainer &c);

    void onPlanAction();
    QCoro::Task<> renewPlan(qint64 planId);
    QCoro::Task<> buyResetPackage();
    void confirmLogout();
    QCoro::Task<> confirmLogoutAsync();
    void openConfiguredLink(const QString &kind);
    void openEntry(AccountEntry entry);

    std::optional<UserCardModel> cardModel() const;

Q_SIGNALS:
    void changed();

private:
    // The flow's data into the page's fields.
    void pull();
    void showPlanInfoLoading();
    void closePlanInfoLoading();
    void showPlanInfoError(const QString &text);
    QPointer<QWidget> m_context;
    QPointer<widgets::DialogRoute> m_loadingDialog;
    WidgetAccountView m_view;
    // Only with a container to publish into; without one the plain refresh serves.
    std::unique_ptr<controller::AccountPageState> m_flow;
};

class AccountPage : public QWidget
{
    Q_OBJECT
public:
    explicit AccountPage(QWidget *parent = nullptr, bool start = true);
    ~AccountPage() override;
    AccountPageState *state() const { return m_state; }

private:
    void rebuild();
    QWidget *userCard();
    QWidget *supportCard();
    QWidget *managementCard();
    QWidget *logoutButton();
    QWidget *toolsCard();
    QWidget *giftCardPanel();
    void keepGiftCardPanel();
    void dropGiftCardPanel();
    AccountPageState *m_state;
    QPointer<QWidget> m_giftCard;
    QWidget *m_body = nullptr;
    QWidget *m_holder = nullptr;
};

} // namespace tv::pages::account
