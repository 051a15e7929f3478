#pragma once

// The account summary at the top of the dashboard: the offline banner, the
// loading and failed views, or the account view (e-mail, plan, expiry chip,
// traffic with its bar, the action button). It draws what its source holds
// and hands the buttons back to it.

#include "pages/dashboard/SubscriptionCardModel.h"
#include "widgets/Buttons.h"

#include <QCoroTask>
#include <QPointer>
#include <functional>
#include <QWidget>

class QVBoxLayout;
class QVariantAnimation;


namespace tv::pages {

class SubscriptionCard : public QWidget
{
    Q_OBJECT
public:
    enum class View { offline, loading, failed, account };

    // `source` none: the fallback source over the account providers.
    explicit SubscriptionCard(SubscriptionCardSource *source = nullptr, QWidget *parent = nullptr);

    View view() const { return m_view; }
    SubscriptionCardSource *source() const { return m_source; }
    bool showFullEmail() const { return m_showFullEmail; }
    // The facts of the last account view.
    const SubscriptionFacts &facts() const { return m_facts; }
    widgets::KitButton *actionButton() const { return m_action; }
    // The press animation's scale of the action button (1.0 .. 0.95).
    double pressScale() const { return m_pressScale; }

protected:
    void showEvent(QShowEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void rebuild();
    QWidget *buildOffline(const SubscriptionCardData &data);
    QWidget *buildLoading();
    QWidget *buildFailed();
    QWidget *buildAccount(const SubscriptionCardData &data);

    SubscriptionCardSource *m_source;
    QVBoxLayout *m_layout;
    QPointer<QWidget> m_content;
    QPointer<widgets::KitButton> m_action;
    QVariantAnimation *m_press;
    double m_pressScale = 1.0;
    View m_view = View::loading;
    SubscriptionFacts m_facts;
    bool m_showFullEmail = true;
    bool m_initialised = false;
};

// Stands in for the application's subscription controller: reads the account
// providers, refreshes through the panel client, reconnects through the host
// resolver and hands the action button to `onPlanButton`.
class SubscriptionCardFallbackSource final : public SubscriptionCardSource
{
    Q_OBJECT
public:
    explicit SubscriptionCardFallbackSource(QObject *parent = nullptr);
    SubscriptionCardData data() const override;
    void init() override;
    void refreshAccount() override;
    void reconnect() override;
    void onActionPressed(const SubscriptionFacts &facts) override;

    std::function<void(const SubscriptionFacts &)> onPlanButton;

private:
    QCoro::Task<> refresh(bool silent);
    QCoro::Task<> runReconnect();

    SubscriptionCardData m_data;
};

} // namespace tv::pages
