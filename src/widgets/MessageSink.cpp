/*
 * Two ways to deliver the application's messages: one puts them on screen, the other keeps them in
 * lists. The widget sink looks up its host anew on each call and shows nothing when the root is
 * gone or no host is found. Its confirm buttons close the dialog's route with a bool, which comes
 * back to the caller as the answer.
 */
#include "widgets/MessageSink.h"

#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/ElidedLabel.h"
#include "widgets/KitTexts.h"
#include "widgets/MessageManager.h"

namespace tv::widgets {

WidgetMessageSink::WidgetMessageSink(QWidget *root)
    : m_root(root)
{
}

void WidgetMessageSink::showMessage(const QString &text)
{
    if (text.isEmpty() || !m_root)
        return;
    MessageManager *host = MessageManager::of(m_root);
    if (!host)
        host = m_root->findChild<MessageManager *>();
    if (host)
        host->message(text);
}

void WidgetMessageSink::showSnack(const QString &text, qint64 durationMs, const QColor &background)
{
    if (!m_root)
        return;
    MessageManager *host = MessageManager::of(m_root);
    if (!host)
        host = m_root->findChild<MessageManager *>();
    if (host)
        host->snack(SnackMessage { text, durationMs, background });
}

void WidgetMessageSink::showConfirmDialog(const QString &message, const std::optional<QString> &title, ConfirmAnswer answer)
{
    auto *text = new ElidedLabel(message, TextStyle::bodyMedium, 0);
    auto *cancel = new KitButton(KitButton::Kind::text, texts().cancel());
    auto *confirm = new KitButton(KitButton::Kind::text, texts().confirm());
    auto *dialog = new CommonDialog(title.value_or(QString()), text, { cancel, confirm });
    cancel->setObjectName(QStringLiteral("cancel"));
    confirm->setObjectName(QStringLiteral("confirm"));
    QObject::connect(cancel, &KitButton::clicked, dialog, [dialog] { Route::closeFrom(dialog, false); });
    QObject::connect(confirm, &KitButton::clicked, dialog, [dialog] { Route::closeFrom(dialog, true); });
    AppDialogOptions options;
    // A root that is in a navigator, or is one, serves as context itself; otherwise the first
    // navigator inside it does.
    options.context = m_root ? Navigator::of(m_root) ? m_root.data() : m_root->findChild<Navigator *>() : nullptr;
    showAppDialog(dialog, options, [answer](const RouteResult &result) {
        // No result means the dialog was left without a button, so it stays distinct from false.
        if (answer)
            answer(result ? std::optional<bool>(result->toBool()) : std::nullopt);
    });
}

void RecordingMessageSink::showMessage(const QString &text)
{
    if (!text.isEmpty())
        messages.append(text);
}

void RecordingMessageSink::showSnack(const QString &text, qint64 durationMs, const QColor &background)
{
    snacks.append(Snack { text, durationMs, background });
}

void RecordingMessageSink::showConfirmDialog(const QString &message, const std::optional<QString> &title, ConfirmAnswer answer)
{
    confirms.append(Confirm { message, title });
    // The answer is taken before the callback runs, so a confirm opened inside it gets the next
    // one. With a script of just true, the first dialog gets true and the second none.
    const std::optional<bool> given = confirmAnswers.isEmpty() ? std::nullopt : confirmAnswers.takeFirst();
    if (answer)
        answer(given);
}

} // namespace tv::widgets
