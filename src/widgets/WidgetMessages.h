#pragma once

// The user-message interface of the services (confirm dialogs, toasts, snack
// bars) shown with the kit: toasts and snack bars through the MessageManager
// that holds `root` (a snack bar: the one above its context first), dialogs as
// the common dialog on the navigator inside it.

#include "state/UserMessages.h"

#include <QPointer>
#include <QWidget>

namespace tv::widgets {

class WidgetUserMessages final : public state::UserMessages
{
public:
    explicit WidgetUserMessages(QWidget *root);

    // None when the dialog is dismissed (barrier, back) or there is no window.
    QCoro::Task<std::optional<bool>> showConfirmDialog(state::ConfirmDialogModel dialog) override;
    // Nothing for an empty text.
    void showMessage(const QString &text, std::optional<state::MessageAction> action = std::nullopt) override;
    void showSnack(const QString &text, int durationMs, state::SnackTone tone = state::SnackTone::plain,
                   const QObject *context = nullptr) override;

    // The same dialog, answered through a callback (for code that is no coroutine).
    void askConfirm(const state::ConfirmDialogModel &dialog, std::function<void(std::optional<bool>)> answer);

private:
    QPointer<QWidget> m_root;
};

// The fill of a snack bar of `tone`; invalid for plain (the theme's inverse surface).
QColor snackBackground(state::SnackTone tone);

} // namespace tv::widgets
