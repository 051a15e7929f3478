#pragma once

// The withdraw dialog of the invite page: the commission balance, the
// collection method (from the panel's commission configuration) and account,
// and "Confirm withdrawal". It lives while open; the page's state runs it.

#include <QPointer>
#include <QStringList>
#include <QWidget>
#include <optional>

class QComboBox;
class QLabel;
class QLineEdit;

namespace tv::widgets {
class Spinner;
class KitButton;
} // namespace tv::widgets

namespace tv::pages::shop {

class WithdrawDialog : public QWidget
{
    Q_OBJECT
public:
    WithdrawDialog(qint64 commissionBalanceCents, const QStringList &methods, QWidget *parent = nullptr);

    QString selectedMethod() const;
    QString account() const;
    QLineEdit *accountField() const { return m_account; }
    QComboBox *methodField() const { return m_method; }
    widgets::KitButton *confirmButton() const { return m_confirm; }
    widgets::KitButton *cancelButton() const { return m_cancel; }

    bool submitting() const { return m_submitting; }
    void setSubmitting(bool submitting);
    std::optional<QString> accountError() const { return m_accountError; }
    void setAccountError(const std::optional<QString> &error);

Q_SIGNALS:
    void confirmPressed();

private:
    QComboBox *m_method;
    QLineEdit *m_account;
    QLabel *m_error;
    widgets::Spinner *m_progress;
    widgets::KitButton *m_cancel;
    widgets::KitButton *m_confirm;
    bool m_submitting = false;
    std::optional<QString> m_accountError;
};

} // namespace tv::pages::shop
