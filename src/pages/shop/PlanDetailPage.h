#pragma once

// The plan detail page ("Plan detail") and its purchase view: the plan's
// limits, the period options (the traffic-reset package only while the
// subscription is eligible for it), a coupon check, the payment total and
// Buy now, which saves the order and opens the order payment page.
//
// One purchase view is shown at a time: opening another closes the page of
// the one before. The page's Refresh reloads the subscription, at most once
// in 1.5 s after a successful refresh.

#include "pages/shop/PurchaseRules.h"
#include "panel/ShopRecords.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QLineEdit;
class QGridLayout;
class QVBoxLayout;
class QLabel;

namespace tv::pages::shop {

class BusyButton;
class RefreshAction;

class PlanPurchaseView : public QWidget
{
    Q_OBJECT
public:
    PlanPurchaseView(const panel::PlanInfo &plan, std::optional<bool> preferReset, QWidget *parent = nullptr);
    ~PlanPurchaseView() override;

    // The view now shown (the shared key's state), if any.
    static PlanPurchaseView *current();

    QList<PeriodOption> periodOptions() const;
    void selectOption(const PeriodOption &option);
    QCoro::Task<> checkCoupon();
    QCoro::Task<> buyNow();
    QCoro::Task<> refresh();
    // Loads the subscription when none is held (after the first frame).
    QCoro::Task<> init();

    // State, for tests.
    const panel::PlanInfo &plan() const { return m_plan; }
    std::optional<PeriodOption> selectedOption() const { return m_selected; }
    std::optional<panel::Coupon> coupon() const { return m_coupon; }
    std::optional<QString> couponError() const { return m_couponError; }
    bool isBuying() const { return m_buying; }
    bool isCheckingCoupon() const { return m_checkingCoupon; }
    bool isRefreshing() const { return m_refreshing; }
    qint64 finalPrice(qint64 price) const { return panel::applyCoupon(price, m_coupon); }
    QLineEdit *couponField() const { return m_couponField; }
    BusyButton *buyButton() const { return m_buyNow; }
    int optionColumns() const { return m_optionColumns; }
    // The texts of the payment total card's rows (label, value), in order.
    QList<QPair<QString, QString>> totalRows() const { return m_totalRows; }

    // Opens the order payment page (trade number, coupon code, price, amount).
    std::function<void(const QString &, const std::optional<QString> &, qint64, qint64)> openOrderPage;

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void redraw();
    void rebuildOptions();
    void rebuildDetails();
    std::optional<panel::SubscribeInfo> subscription() const;
    int layoutWidth() const;

    panel::PlanInfo m_plan;
    bool m_preferReset;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::optional<PeriodOption> m_selected;
    bool m_checkingCoupon = false;
    std::optional<panel::Coupon> m_coupon;
    std::optional<QString> m_couponError;
    bool m_buying = false;
    bool m_refreshing = false;
    std::optional<qint64> m_lastRefreshMs;
    bool m_started = false;
    int m_optionColumns = 0;
    // What the option cards were built for: while it stays the same, a new
    // choice only moves the marks on the same cards.
    struct OptionsShown
    {
        QList<PeriodOption> options;
        std::optional<panel::Coupon> coupon;
        int columns = 0;
        int height = 0;
        bool operator==(const OptionsShown &other) const;
    };
    std::optional<OptionsShown> m_optionsShown;
    QList<QPair<QString, QString>> m_totalRows;

    QWidget *m_options;
    QGridLayout *m_optionGrid;
    QVBoxLayout *m_notice; // the chosen option's notice
    QVBoxLayout *m_details; // the coupon card
    QWidget *m_detailsBox;
    QWidget *m_totalBox;
    QLineEdit *m_couponField;
    QLabel *m_couponErrorLabel;
    BusyButton *m_check;
    BusyButton *m_buyNow;
};

class PlanDetailPage : public QWidget
{
    Q_OBJECT
public:
    PlanDetailPage(const panel::PlanInfo &plan, std::optional<bool> preferReset, QWidget *parent = nullptr);
    PlanPurchaseView *view() const { return m_view; }
    // Starts the view's refresh and keeps the action busy for 1.5 s.
    void refresh();
    bool isRefreshing() const { return m_refreshing; }

private:
    PlanPurchaseView *m_view;
    RefreshAction *m_refresh;
    bool m_refreshing = false;
};

} // namespace tv::pages::shop
