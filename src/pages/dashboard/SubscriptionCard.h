#pragma once

// The account summary at the top of the dashboard: the offline banner, the
// loading and failed views, or the account view (e-mail, plan, expiry chip,
// traffic with its bar, the action button). It draws the state of the
// controller's card logic (controller::SubscriptionCardState), which it owns,
// and is that logic's view: the logic loads the account, reconnects, checks
// the plan and runs the plan button; the card shows what it holds.

#include "controller/AccountServices.h"
#include "pages/dashboard/SubscriptionCardModel.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"

#include <QPointer>
#include <QWidget>
#include <memory>

class QVBoxLayout;
class QVariantAnimation;

namespace tv::controller {
class SubscriptionCardState;
}

namespace tv::pages {

class SubscriptionCard : public QWidget, public controller::AccountView
{
    Q_OBJECT
public:
    enum class View { offline, loading, failed, account };

    // The logic runs on dashboardAccountServices().
    explicit SubscriptionCard(QWidget *parent = nullptr);
    SubscriptionCard(controller::AccountServices services, QWidget *parent = nullptr);
    ~SubscriptionCard() override;

    View view() const { return m_view; }
    controller::SubscriptionCardState &state() const { return *m_state; }
    bool showFullEmail() const { return m_showFullEmail; }
    // The facts of the last account view.
    const SubscriptionFacts &facts() const { return m_facts; }
    widgets::KitButton *actionButton() const { return m_action; }
    // The press animation's scale of the action button (1.0 .. 0.95).
    double pressScale() const { return m_pressScale; }
    // The plan-info loading dialog while it is up.
    widgets::DialogRoute *loadingDialog() const { return m_loadingDialog; }

    // ---- the logic's view
    bool isMounted() const override { return m_mounted; }
    void redraw() override;
    void afterFrame(std::function<void()> action) override;
    void showSnack(const QString &text, int durationMs, state::SnackTone tone) override;
    void replaceAllRoutes(const QString &route) override;
    void showPlansTab() override;
    void showLoadingDialog(const QString &text) override;
    void closeLoadingDialog() override;
    void openPlanPurchase(const panel::PlanInfo &plan, bool canBuyResetPackage) override;
    void closeDialog() override { }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    // First shown: the providers' account at once, else a refresh.
    void load();
    void rebuild();
    QWidget *buildOffline();
    QWidget *buildLoading();
    QWidget *buildFailed();
    QWidget *buildAccount();

    controller::AccountServices m_services;
    std::unique_ptr<controller::SubscriptionCardState> m_state;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    QPointer<widgets::KitButton> m_action;
    QPointer<widgets::DialogRoute> m_loadingDialog;
    QVariantAnimation *m_press;
    double m_pressScale = 1.0;
    View m_view = View::loading;
    SubscriptionFacts m_facts;
    bool m_showFullEmail = true;
    bool m_loaded = false;
    bool m_mounted = true;
};

} // namespace tv::pages
