#pragma once

// The dialogs that finish a payment: the two-button question (plan change,
// cancel before leaving, cancel from the confirmation dialog or the orders
// page), the QR code view and the payment confirmation dialog.
//
// PaymentConfirmDialog holds no panel call of its own: it asks the order
// payment page's status check, cancellation and paid handler, which it is
// given. It closes itself through its route (Route::closeFrom).

#include "pages/shop/PurchaseEnv.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

class QLabel;

namespace tv::widgets {
class KitButton;
}

namespace tv::pages::shop {

class PurchaseBox;

// The question dialog: an (orange) header with a warning icon and the title,
// a tinted box with the text, and the two buttons side by side.
class PaymentChoiceDialog : public QWidget
{
    Q_OBJECT
public:
    explicit PaymentChoiceDialog(const ChoiceQuestion &question, QWidget *parent = nullptr);
};

// The QR code of a text: square modules, black on white in a light theme, the
// theme's colours in a dark one; the failure text when it cannot be encoded.
class QrCodeView : public QWidget
{
    Q_OBJECT
public:
    explicit QrCodeView(const QString &content, int size = 220, QWidget *parent = nullptr);
    bool isValidCode() const { return m_size > 0; }
    // The modules (row-major, true = dark) and the side length; 0 when none.
    int moduleCount() const { return m_size; }
    bool module(int x, int y) const { return m_modules.value(y * m_size + x); }
    QSize sizeHint() const override { return { m_side, m_side }; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QList<bool> m_modules;
    int m_size = 0;
    int m_side;
};

class PaymentConfirmDialog : public QWidget
{
    Q_OBJECT
public:
    using CheckStatus = std::function<QCoro::Task<qint64>(QString tradeNo)>;
    using CancelOrder = std::function<QCoro::Task<bool>()>;

    PaymentConfirmDialog(QString tradeNo, bool showQr, std::optional<QString> qrContent, std::function<void()> onPaid,
                         CancelOrder onCancel, CheckStatus onCheckStatus, QWidget *parent = nullptr);
    ~PaymentConfirmDialog() override;

    // "I have paid" and "Think again".
    QCoro::Task<> checkPaid();
    QCoro::Task<> confirmCancel();

    bool isChecking() const { return m_checking; }
    std::optional<QString> statusText() const { return m_statusText; }
    bool isShowingQr() const { return m_showQr; }
    QrCodeView *qrView() const { return m_qr; }

private:
    void setChecking(bool checking);
    void closeDialog();
    bool gone() const { return *m_closed; }

    QString m_tradeNo;
    bool m_showQr;
    std::function<void()> m_onPaid;
    CancelOrder m_onCancel;
    CheckStatus m_onCheck;
    std::shared_ptr<bool> m_closed = std::make_shared<bool>(false);
    bool m_checking = false;
    std::optional<QString> m_statusText;
    QrCodeView *m_qr = nullptr;
    QWidget *m_checkingRow;
    QWidget *m_hint = nullptr;
    PurchaseBox *m_statusBox = nullptr;
    QLabel *m_statusLabel = nullptr;
    widgets::KitButton *m_thinkAgain;
    widgets::KitButton *m_paid;
};

// Opens the dialog over `context`; a tap outside does not close it.
void showPaymentConfirmDialog(const QWidget *context, PaymentConfirmDialog *dialog);

} // namespace tv::pages::shop
