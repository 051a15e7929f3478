#pragma once

// The transfer dialog of the invite page: the commission balance and the
// amount to move into the account balance, in the panel's currency.

#include <QWidget>

class QLineEdit;

namespace tv::widgets {
class Spinner;
class KitButton;
} // namespace tv::widgets

namespace tv::pages::shop {

class TransferDialog : public QWidget
{
    Q_OBJECT
public:
    explicit TransferDialog(qint64 commissionBalanceCents, QWidget *parent = nullptr);

    QLineEdit *amountField() const { return m_amount; }
    widgets::KitButton *confirmButton() const { return m_confirm; }
    widgets::KitButton *cancelButton() const { return m_cancel; }
    bool submitting() const { return m_submitting; }
    void setSubmitting(bool submitting);

Q_SIGNALS:
    void confirmPressed();

private:
    QLineEdit *m_amount;
    widgets::Spinner *m_progress;
    widgets::KitButton *m_cancel;
    widgets::KitButton *m_confirm;
    bool m_submitting = false;
};

} // namespace tv::pages::shop
