#pragma once

// The order payment page ("Order payment", OrderDetailPage of the design):
// the order's figures, the payment methods with their fees, Pay now with the
// amount, and what the checkout answers: paid (back to the dashboard), a QR
// code (the payment confirmation dialog), or a payment URL (the in-app
// payment page, else the desktop browser, then the confirmation dialog).
// Leaving the page while the order waits for payment offers to cancel it.
//
// Payment URLs open only with http or https; anything else shows "Failed to
// open payment page: <url>". Pay now is disabled while a cancellation on
// leaving runs, and once the loaded order no longer waits for payment.

#include "pages/shop/PurchaseRules.h"
#include "panel/ShopRecords.h"
#include "widgets/Navigator.h"

#include <QCoroTask>
#include <QWidget>
#include <optional>

class QLabel;
class QVBoxLayout;

namespace tv::widgets {
class LoadBody;
}

namespace tv::pages::shop {

class BusyButton;
class MethodCard;
class RefreshAction;
class PaymentConfirmDialog;

class OrderPaymentPage : public QWidget
{
    Q_OBJECT
public:
    OrderPaymentPage(QString tradeNo, std::optional<QString> couponCode, qint64 grossAmount, qint64 totalAmount,
                     QWidget *parent = nullptr);
    ~OrderPaymentPage() override;

    // The services of the page.
    QCoro::Task<> loadAll();
    QCoro::Task<> loadOrderDetail();
    QCoro::Task<> loadPaymentMethods();
    QCoro::Task<> pay();
    QCoro::Task<> openPaymentUrl(QString url);
    QCoro::Task<qint64> checkOrderStatus(QString tradeNo);
    QCoro::Task<bool> cancelOrder();
    QCoro::Task<> refresh();
    // The leave guard's answer (may ask, and cancel the order).
    QCoro::Task<bool> canLeave();
    void selectMethod(const panel::PaymentMethod &method);
    void retry();

    // State, for tests.
    const QString &tradeNo() const { return m_tradeNo; }
    qint64 grossAmount() const { return m_gross; }
    qint64 totalAmount() const { return m_total; }
    std::optional<QString> couponCode() const { return m_couponCode; }
    bool isLoading() const { return m_loading; }
    bool isPaying() const { return m_paying; }
    bool isRefreshing() const { return m_refreshing; }
    bool isCancellingOnLeave() const { return m_cancellingOnLeave; }
    std::optional<QString> errorText() const { return m_errorText; }
    const QList<panel::PaymentMethod> &paymentMethods() const { return m_methods; }
    std::optional<panel::OrderDetail> orderDetail() const { return m_detail; }
    std::optional<panel::PaymentMethod> selectedMethod() const { return m_selected; }
    qint64 amountToPay() const;
    // Whether the order still waits for payment, as far as the page knows.
    bool isPayable() const;
    BusyButton *payButton() const { return m_payButton; }
    widgets::LoadBody *body() const { return m_body; }
    // The order information rows (label, value), in order.
    QList<QPair<QString, QString>> infoRows() const { return m_infoRows; }

    // What the checkout's answers open; tests replace them. The web view
    // route gets what to run when the page is closed and answers the route,
    // or none when it could not be shown.
    std::function<widgets::Route *(const QString &url, std::function<void()> closed)> paymentWebViewRoute;
    std::function<void(PaymentConfirmDialog *)> showDialog;

private:
    void redraw();
    // The page is built once; a change of state updates it. Only new payment
    // methods make new cards.
    void updateInfo();
    void updateMethods();
    void rebuildMethodCards();
    void markPaying(bool paying);
    void onPaymentSuccess();
    void onDialogPaid();
    void showQrPayment(const QString &content);
    void showPaymentConfirmDialog();
    PaymentConfirmDialog *makeDialog(bool showQr, std::optional<QString> content);
    QCoro::Task<bool> confirmPlanChange();
    QCoro::Task<bool> cancelOnLeave();

    QString m_tradeNo;
    std::optional<QString> m_couponCode;
    qint64 m_gross;
    qint64 m_total;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    bool m_loading = true;
    std::optional<QString> m_errorText;
    QList<panel::PaymentMethod> m_methods;
    std::optional<panel::OrderDetail> m_detail;
    std::optional<panel::PaymentMethod> m_selected;
    bool m_paying = false;
    bool m_refreshing = false;
    bool m_cancellingOnLeave = false;
    std::optional<qint64> m_lastRefreshMs;
    QList<QPair<QString, QString>> m_infoRows;

    widgets::LoadBody *m_body;
    RefreshAction *m_refresh;
    QVBoxLayout *m_info;
    // An information row's widgets; made once, then only given new texts.
    struct InfoRowView
    {
        QWidget *row;
        QLabel *label;
        QLabel *value;
    };
    QList<InfoRowView> m_infoRowViews;
    QWidget *m_noMethods;
    QVBoxLayout *m_methodsLayout;
    QList<MethodCard *> m_methodCards;
    BusyButton *m_payButton;
};

} // namespace tv::pages::shop
