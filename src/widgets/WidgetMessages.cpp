/*
 * Turns the services' requests for toasts, snack bars and confirm dialogs into kit widgets found
 * from one root widget. The root is held weakly and looked up again at each request, so once it is
 * gone a toast does nothing and a confirm request ends without an answer. The coroutine form of
 * the dialog runs on the callback form and relies on the callback being called however the dialog
 * ends.
 */
#include "widgets/WidgetMessages.h"

#include "base/Completer.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/ElidedLabel.h"
#include "widgets/KitTheme.h"
#include "widgets/MessageManager.h"

namespace tv::widgets {

namespace {

MessageManager *managerFor(QWidget *root)
{
    if (!root)
        return nullptr;
    if (MessageManager *host = MessageManager::of(root))
        return host;
    return root->findChild<MessageManager *>();
}

} // namespace

WidgetUserMessages::WidgetUserMessages(QWidget *root)
    : m_root(root)
{
}

void WidgetUserMessages::showMessage(const QString &text, std::optional<state::MessageAction> action)
{
    if (text.isEmpty())
        return;
    if (MessageManager *host = managerFor(m_root))
        host->message(text, std::move(action));
}

QColor snackBackground(state::SnackTone tone)
{
    const KitPalette &pal = KitTheme::instance().palette();
    switch (tone) {
    case state::SnackTone::plain:
        break;
    case state::SnackTone::info:
        return pal.primary;
    case state::SnackTone::success:
        return QColor(0x38, 0x8E, 0x3C); // green 700
    case state::SnackTone::warning:
        return QColor(0xFB, 0x8C, 0x00); // orange 600
    case state::SnackTone::error:
        return pal.error;
    }
    return {};
}

void WidgetUserMessages::showSnack(const QString &text, int durationMs, state::SnackTone tone, const QObject *context)
{
    MessageManager *host = nullptr;
    // A context that is no widget has no place in the window, so the root's manager is used; the
    // type check also makes the static_cast valid.
    if (context && context->isWidgetType())
        host = MessageManager::of(static_cast<const QWidget *>(context));
    if (!host)
        host = managerFor(m_root);
    if (host)
        host->snack(SnackMessage { text, durationMs, snackBackground(tone), context, context != nullptr });
}

void WidgetUserMessages::askConfirm(const state::ConfirmDialogModel &model, std::function<void(std::optional<bool>)> answer)
{
    if (!m_root) {
        // Answering at once matters for showConfirmDialog: its coroutine waits on this callback
        // and would otherwise stay suspended.
        if (answer)
            answer(std::nullopt);
        return;
    }
    // The message wraps inside the dialog's content width and scrolls
    // downward beyond the model's height; nothing scrolls sideways.
    auto *text = new ElidedLabel(model.message, TextStyle::bodyMedium, 0);
    text->setObjectName(QStringLiteral("confirmMessage"));
    text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    QList<QWidget *> buttons;
    auto *dialog = new CommonDialog(model.title, text, {});
    dialog->setContentMaxHeight(model.contentMaxHeight);
    for (const auto &action : model.actions) {
        auto *button = new KitButton(KitButton::Kind::text, action.label);
        button->setObjectName(action.result ? QStringLiteral("confirm") : QStringLiteral("cancel"));
        // Copied because a click comes after this call has returned, when the model may be gone.
        const bool result = action.result;
        QObject::connect(button, &KitButton::clicked, dialog, [dialog, result] { Route::closeFrom(dialog, result); });
        buttons.append(button);
    }
    dialog->setActions(buttons);
    AppDialogOptions options;
    // A root inside a navigator serves as the context itself; otherwise the first navigator found
    // below it does.
    options.context = Navigator::of(m_root) ? m_root.data() : m_root->findChild<Navigator *>();
    showAppDialog(dialog, options, [answer = std::move(answer)](const RouteResult &result) {
        // A route closed without a result gives nullopt, which stays distinct from a cancel
        // button's false.
        if (answer)
            answer(result ? std::optional<bool>(result->toBool()) : std::nullopt);
    });
}

QCoro::Task<std::optional<bool>> WidgetUserMessages::showConfirmDialog(state::ConfirmDialogModel dialog)
{
    Completer<bool> done;
    askConfirm(dialog, [done](std::optional<bool> answer) mutable { done.complete(answer); });
    const std::optional<bool> answer = co_await done.wait();
    co_return answer;
}

} // namespace tv::widgets
