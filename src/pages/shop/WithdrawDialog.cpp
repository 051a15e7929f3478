/*
 * Lets the user request a payout of commission to an account of their own. openWithdraw first
 * fetches the payout methods from the panel and builds the dialog only if there are some; Confirm
 * then starts submitWithdraw, which checks the account, sends it with the chosen method and closes
 * the dialog on success. A missing account is shown inside the dialog, while other failures appear
 * as snack messages. openThrottled, which guards the opening of both this dialog and the transfer
 * dialog, is here too.
 */
#include "pages/shop/WithdrawDialog.h"

#include "base/Clock.h"
#include "base/Json.h"
#include "controller/AppServices.h"
#include "l10n/Texts.h"
#include "pages/shop/InvitePage.h"
#include "pages/shop/InviteWidgets.h"
#include "pages/shop/PurchaseEnv.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelError.h"
#include "state/UserMessages.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/LoadBody.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace tv::pages::shop {

using widgets::KitButton;
using widgets::KitTheme;

namespace {

// A string is taken as it is because dump() would put quotes around it; other values become their
// JSON text, so the number 3 is listed as 3. The result is also what selectedMethod() later sends
// to the panel.
QString methodText(const Json &method)
{
    return method.is_string() ? fromStd(method.get<std::string>()) : fromStd(method.dump());
}

QLabel *caption(const QString &text)
{
    auto *label = new QLabel(text);
    widgets::useTextStyle(label, widgets::TextStyle::labelLarge);
    return label;
}

// The dialog's Confirm: the account to the panel, the dialog closed on success.
QCoro::Task<> submitWithdraw(QPointer<InvitePageState> state, QPointer<WithdrawDialog> dialog, QPointer<QWidget> context)
{
    // A Confirm that arrives while a request is running is dropped.
    if (!dialog || dialog->submitting())
        co_return;
    const QString account = dialog->account().trimmed();
    if (account.isEmpty()) {
        // The dialog has not entered its submitting state yet, so the user can correct the field
        // at once.
        dialog->setAccountError(texts().pleaseInputCollectionAccount());
        co_return;
    }
    dialog->setSubmitting(true);
    dialog->setAccountError(std::nullopt);
    try {
        // Account and method are both read before the wait. The fields stay editable, but later
        // edits do not reach this request.
        const bool accepted = co_await shopClient().requestWithdraw(account, dialog->selectedMethod());
        // The page may have been closed during the wait; then neither a message nor a reload
        // follows.
        if (!state || !state->isActive)
            co_return;
        if (accepted) {
            if (!dialog)
                co_return;
            widgets::Route::closeFrom(dialog);
            controller::userMessages().showSnack(texts().withdrawSubmit(), 4000, state::SnackTone::plain, context);
            detach(state->loadInviteCodes());
            co_return;
        }
        // The panel answered but did not accept: the dialog stays open with its entries, ready for
        // another try.
        if (dialog) {
            dialog->setSubmitting(false);
            controller::userMessages().showSnack(texts().withdrawFailed(), 4000, state::SnackTone::plain, context);
        }
    } catch (...) {
        // Detached coroutines have no caller to take an exception, so each failure has to end
        // here.
        const QString text = panel::failureText(std::current_exception());
        if (state && state->isActive && dialog) {
            dialog->setSubmitting(false);
            controller::userMessages().showSnack(texts().withdrawFailed() + u':' + text, 4000, state::SnackTone::plain, context);
        }
    }
}

} // namespace

WithdrawDialog::WithdrawDialog(qint64 commissionBalanceCents, const QStringList &methods, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("withdrawContent"));
    const auto &pal = KitTheme::instance().palette();
    auto *v = new QVBoxLayout(this);
    v->setContentsMargins(0, 0, 0, 8);
    v->setSpacing(8);
    auto *balance = new QLabel(texts().currentCommissionBalance() + u':' + panel::formatMoney(commissionBalanceCents));
    balance->setObjectName(QStringLiteral("withdrawBalance"));
    v->addWidget(balance);
    v->addSpacing(4);
    v->addWidget(caption(texts().collectionMethod()));
    m_method = new QComboBox;
    m_method->setObjectName(QStringLiteral("withdrawMethod"));
    m_method->addItems(methods);
    m_method->setMinimumHeight(36);
    v->addWidget(m_method);
    v->addWidget(caption(texts().collectionAccount()));
    m_account = new QLineEdit;
    m_account->setObjectName(QStringLiteral("withdrawAccount"));
    m_account->setMinimumHeight(36);
    v->addWidget(m_account);
    m_error = new QLabel;
    m_error->setObjectName(QStringLiteral("withdrawAccountError"));
    QPalette p = m_error->palette();
    p.setColor(QPalette::WindowText, pal.error);
    m_error->setPalette(p);
    m_error->setWordWrap(true);
    // The label gets its message before it is hidden, so that the space kept for it fits the
    // wrapped text.
    m_error->setText(texts().pleaseInputCollectionAccount());
    QSizePolicy keepError = m_error->sizePolicy();
    keepError.setRetainSizeWhenHidden(true);
    m_error->setSizePolicy(keepError);
    m_error->hide();
    v->addWidget(m_error);
    // The dialog keeps its size: the space of the progress indicator (and of
    // the account's error) is there from the start.
    m_progress = new widgets::Spinner(22);
    QSizePolicy keep = m_progress->sizePolicy();
    keep.setRetainSizeWhenHidden(true);
    m_progress->setSizePolicy(keep);
    m_progress->hide();
    v->addWidget(m_progress, 0, Qt::AlignHCenter);

    // The buttons are left out of this layout, because openWithdraw passes them to the frame.
    m_cancel = new KitButton(KitButton::Kind::text, texts().cancel());
    m_cancel->setObjectName(QStringLiteral("withdrawCancel"));
    m_confirm = new KitButton(KitButton::Kind::filled, texts().confirmWithdraw());
    m_confirm->setObjectName(QStringLiteral("withdrawConfirm"));
    connect(m_cancel, &QAbstractButton::clicked, this, [this] { widgets::Route::closeFrom(this); });
    connect(m_confirm, &QAbstractButton::clicked, this, &WithdrawDialog::confirmPressed);
    // Connected only after the box is filled: adding the first items moves the index from -1 to 0,
    // and the slot uses m_error, which did not exist at that point.
    connect(m_method, &QComboBox::currentIndexChanged, this, [this] { setAccountError(std::nullopt); });
    // textEdited reports the user's typing but not setText(), so filling the field from code
    // leaves an error standing.
    connect(m_account, &QLineEdit::textEdited, this, [this] {
        if (m_accountError)
            setAccountError(std::nullopt);
    });
}

QString WithdrawDialog::selectedMethod() const
{
    return m_method->currentText();
}

QString WithdrawDialog::account() const
{
    return m_account->text();
}

void WithdrawDialog::setSubmitting(bool submitting)
{
    m_submitting = submitting;
    m_progress->setVisible(submitting);
    m_cancel->setEnabled(!submitting);
    m_confirm->setEnabled(!submitting);
}

// Keeps the value for accountError() and the label in step. No value hides the label, while a
// present but empty text would still count as an error.
void WithdrawDialog::setAccountError(const std::optional<QString> &error)
{
    m_accountError = error;
    m_error->setText(error.value_or(QString()));
    m_error->setVisible(error.has_value());
}

// ---- the page's side ------------------------------------------------------------------

QCoro::Task<> InvitePageState::onWithdrawPressed()
{
    // The member pointers select withdraw's own time stamp and busy flag, apart from those of
    // transfer.
    return openThrottled(&InvitePageState::lastWithdrawAtMs, &InvitePageState::withdrawBusy, &InvitePageState::openWithdraw);
}

// Runs one opening at a time, and not sooner than dialogThrottleMs after the last one started.
// With a last start at 1000 and a press at 1400, the press is refused if dialogThrottleMs is above
// 400; at exactly dialogThrottleMs it passes. A press that comes too early gets a message, one
// during a running opening is ignored silently.
QCoro::Task<> InvitePageState::openThrottled(std::optional<qint64> InvitePageState::*lastAtMs, bool InvitePageState::*busy,
                                             QCoro::Task<> (InvitePageState::*open)())
{
    const qint64 now = defaultClock().elapsedMs();
    std::optional<qint64> &last = this->*lastAtMs;
    if (last && now - *last < dialogThrottleMs) {
        controller::userMessages().showSnack(texts().operationTooFrequent(), 1000, state::SnackTone::plain, m_context);
        co_return;
    }
    if (this->*busy)
        co_return;
    // Only an opening that really starts sets the time, so refused presses do not lengthen the
    // wait.
    last = now;
    this->*busy = true;
    Q_EMIT changed();
    QPointer<InvitePageState> self(this);
    co_await (this->*open)();
    // This object may be gone once the dialog has ended; its members are touched only if the guard
    // still holds.
    if (self) {
        this->*busy = false;
        Q_EMIT changed();
    }
}

QCoro::Task<> InvitePageState::openWithdraw()
{
    QPointer<InvitePageState> self(this);
    QPointer<QWidget> context = m_context;
    try {
        const Json config = co_await shopClient().fetchWithdrawConfig();
        // self is tested first, since isActive is itself a member of the object that may be gone.
        if (!self || !isActive)
            co_return;
        const auto it = config.find("withdraw_methods");
        // A missing key becomes a null value, so it fails the array test below just like a wrong
        // type, and both end in the catch block as a configuration failure.
        const Json methods = it == config.end() ? Json() : *it;
        if (!methods.is_array())
            throw DecodeError("expected array, got " + jsonTypeName(methods), "withdraw_methods");
        // An empty list is a valid answer: the user is told, and no dialog is built.
        if (methods.empty()) {
            controller::userMessages().showSnack(texts().disableWithdraw(), 4000, state::SnackTone::plain, context);
            co_return;
        }
        QStringList names;
        for (const Json &method : methods)
            names.append(methodText(method));
        auto *content = new WithdrawDialog(commissionBalance(), names);
        auto *frame
            = new widgets::CommonDialog(texts().withdraw(), content, { content->cancelButton(), content->confirmButton() });
        frame->setObjectName(QStringLiteral("withdrawDialog"));
        QPointer<WithdrawDialog> dialog = content;
        connect(content, &WithdrawDialog::confirmPressed, content,
                [self, dialog, context] { detach(submitWithdraw(self, dialog, context)); });
        widgets::AppDialogOptions options;
        options.context = context;
        co_await widgets::execAppDialog(frame, options);
    } catch (...) {
        const QString text = panel::failureText(std::current_exception());
        if (self && isActive)
            controller::userMessages().showSnack(texts().getWithdrawConfigFailed() + u':' + text, 4000, state::SnackTone::plain,
                                                 context);
    }
}

} // namespace tv::pages::shop
