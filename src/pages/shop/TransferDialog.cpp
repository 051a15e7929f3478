/*
 * Lets the user move commission into the account balance. The page's press handler goes through
 * openThrottled, which runs openTransfer; that builds the dialog and waits for it. The button and
 * the Enter key both raise confirmPressed, which starts submitTransfer as a detached coroutine. It
 * puts the dialog into its submitting state, sends the cents, and then either closes the dialog
 * and reloads the invite codes, or makes it usable again and tells the user.
 */
#include "pages/shop/TransferDialog.h"

#include "base/Clock.h"
#include "controller/AppServices.h"
#include "l10n/Texts.h"
#include "pages/shop/InvitePage.h"
#include "pages/shop/InviteWidgets.h"
#include "pages/shop/PurchaseEnv.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelError.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/LoadBody.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpressionValidator>
#include <QVBoxLayout>

namespace tv::pages::shop {

using widgets::KitButton;
using widgets::KitTheme;

namespace {

// The three pointers are guarded because the page's state, the dialog and the context widget can
// each be destroyed while the request is awaited.
QCoro::Task<> submitTransfer(QPointer<InvitePageState> state, QPointer<TransferDialog> dialog, QPointer<QWidget> context)
{
    // Enter still raises confirmPressed while the button is disabled, so this check is what stops
    // a second transfer.
    if (!state || !dialog || dialog->submitting())
        co_return;
    // The text is checked against the balance the state holds now, not the figure the label was
    // built with. Without cents the dialog stays open and nothing is sent.
    const panel::TransferAmount amount = panel::transferAmountCents(dialog->amountField()->text(), state->commissionBalance());
    if (!amount.cents) {
        controller::userMessages().showSnack(amount.error, 4000, state::SnackTone::plain, context);
        co_return;
    }
    dialog->setSubmitting(true);
    try {
        const bool done = co_await shopClient().transferCommission(*amount.cents);
        // The tests made before the wait may no longer hold, so the pointers are tested again
        // before use.
        if (!state || !state->isActive || !dialog)
            co_return;
        if (done) {
            widgets::Route::closeFrom(dialog);
            controller::userMessages().showSnack(texts().transferSuccess(), 4000, state::SnackTone::plain, context);
            detach(state->loadInviteCodes());
            co_return;
        }
        dialog->setSubmitting(false);
        controller::userMessages().showSnack(texts().transferFailed(), 4000, state::SnackTone::plain, context);
    } catch (...) {
        const QString text = panel::failureText(std::current_exception());
        // This coroutine runs detached, so no caller would report the exception: it is shown here,
        // and the dialog is released for another try.
        if (state && state->isActive && dialog) {
            dialog->setSubmitting(false);
            controller::userMessages().showSnack(texts().transferFailed() + QStringLiteral(": ") + text, 4000,
                                                 state::SnackTone::plain, context);
        }
    }
}

} // namespace

TransferDialog::TransferDialog(qint64 commissionBalanceCents, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("transferContent"));
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 8);
    v->setSpacing(8);
    auto *balance = new QLabel(texts().currentCommissionBalance() + u':' + panel::formatMoney(commissionBalanceCents));
    balance->setObjectName(QStringLiteral("transferBalance"));
    v->addWidget(balance);
    v->addSpacing(4);
    auto *label = new QLabel(texts().amountToTransfer());
    widgets::useTextStyle(label, widgets::TextStyle::labelLarge);
    v->addWidget(label);
    auto *row = new QHBoxLayout;
    row->setSpacing(6);
    // The panel's currency, as every amount of the page shows it.
    auto *symbol = new QLabel(state::currencySymbol());
    symbol->setObjectName(QStringLiteral("transferCurrency"));
    widgets::useTextStyle(symbol, widgets::TextStyle::titleMedium);
    row->addWidget(symbol);
    // The pattern below only limits typing: an empty field, a lone point and 12.5 with spaces
    // around it all match, so submitTransfer still has to judge the text. 1.2.3 and a minus sign
    // cannot be entered.
    m_amount = new QLineEdit;
    m_amount->setObjectName(QStringLiteral("transferAmount"));
    m_amount->setMinimumHeight(36);
    m_amount->setInputMethodHints(Qt::ImhFormattedNumbersOnly);
    // Unsigned decimal numbers (white space around them is allowed).
    m_amount->setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("\\s*[0-9]*[.]?[0-9]*\\s*")), m_amount));
    row->addWidget(m_amount, 1);
    v->addLayout(row);
    // The dialog keeps its size: the space of the progress indicator (and of
    // the account's error) is there from the start.
    m_progress = new widgets::Spinner(22);
    QSizePolicy keep = m_progress->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_progress->setSizePolicy(keep);
    m_progress->hide();
    v->addWidget(m_progress, 0, Qt::AlignHCenter);

    // Neither button joins this layout; openTransfer hands both to the frame.
    m_cancel = new KitButton(KitButton::Kind::text, texts().cancel());
    m_cancel->setObjectName(QStringLiteral("transferCancel"));
    m_confirm = new KitButton(KitButton::Kind::filled, texts().confirmTransfer());
    m_confirm->setObjectName(QStringLiteral("transferConfirm"));
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { widgets::Route::closeFrom(this); });
    connect(m_confirm, &QAbstractButton::clicked, this, &TransferDialog::confirmPressed);
    connect(m_amount, &QLineEdit::returnPressed, this, &TransferDialog::confirmPressed);
}

// The amount field stays editable meanwhile; the running request already has its own cents.
void TransferDialog::setSubmitting(bool submitting)
{
    m_submitting = submitting;
    m_progress->setVisible(submitting);
    m_cancel->setEnabled(!submitting);
    m_confirm->setEnabled(!submitting);
}

// ---- the page's side ------------------------------------------------------------------

QCoro::Task<> InvitePageState::onTransferPressed()
{
    // Transfer has its own time and busy members, so opening the withdraw dialog does not hold it
    // back.
    return openThrottled(&InvitePageState::lastTransferAtMs, &InvitePageState::transferBusy, &InvitePageState::openTransfer);
}

// Ends only when execAppDialog does, which keeps transferBusy set for that whole time.
QCoro::Task<> InvitePageState::openTransfer()
{
    QPointer<InvitePageState> self(this);
    QPointer<QWidget> context = m_context;
    auto *content = new TransferDialog(commissionBalance());
    auto *frame
        = new widgets::CommonDialog(texts().transferToBalance(), content, { content->cancelButton(), content->confirmButton() });
    frame->setObjectName(QStringLiteral("transferDialog"));
    QPointer<TransferDialog> dialog = content;
    // The dialog is both sender and context object, so the connection ends with it.
    connect(content, &TransferDialog::confirmPressed, content,
            [self, dialog, context] { detach(submitTransfer(self, dialog, context)); });
    widgets::AppDialogOptions options;
    options.context = context;
    co_await widgets::execAppDialog(frame, options);
}

} // namespace tv::pages::shop
