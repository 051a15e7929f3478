#include "state/UserMessages.h"

#include "l10n/MessageLookup.h"

namespace tv::state {

ConfirmDialogModel buildConfirmDialog(const QString &message, const std::optional<QString> &title)
{
    ConfirmDialogModel dialog;
    dialog.title = title ? *title : l10n::lookupMessage(QStringLiteral("tip"), QStringLiteral("tip"));
    dialog.message = message;
    dialog.actions = {
        { l10n::lookupMessage(QStringLiteral("Cancel"), QStringLiteral("cancel")), false },
        { l10n::lookupMessage(QStringLiteral("Confirm"), QStringLiteral("confirm")), true },
    };
    return dialog;
}

// ---- RecordingUserMessages

QCoro::Task<std::optional<bool>> RecordingUserMessages::showConfirmDialog(ConfirmDialogModel dialog)
{
    dialogs.append(std::move(dialog));
    if (answers.isEmpty())
        co_return std::nullopt;
    co_return answers.takeFirst();
}

void RecordingUserMessages::showMessage(const QString &text, std::optional<MessageAction> action)
{
    messages.append(text);
    messageActions.append(std::move(action));
}

void RecordingUserMessages::showSnack(const QString &text, int durationMs, SnackTone tone, const QObject *context)
{
    snacks.append({ text, durationMs, tone, context });
}

void RecordingUserMessages::clear()
{
    dialogs.clear();
    messages.clear();
    messageActions.clear();
    snacks.clear();
}

// ---- MessageManagerState

MessageManagerState::MessageManagerState(Clock *clock)
    : m_clock(clock)
{
}

MessageManagerState::~MessageManagerState()
{
    for (const Clock::TimerId id : std::as_const(m_timers))
        clock().cancelTimer(id);
}

Clock &MessageManagerState::clock() const
{
    return m_clock ? *m_clock : defaultClock();
}

quint64 MessageManagerState::message(const QString &text, std::optional<MessageAction> action)
{
    const quint64 id = m_nextId++;
    m_queue.append({ id, text, std::move(action) });
    if (m_shown.isEmpty() && m_timers.isEmpty())
        showNext();
    return id;
}

void MessageManagerState::showNext()
{
    if (m_queue.isEmpty())
        return;
    Message next = m_queue.takeFirst();
    const quint64 id = next.id;
    m_shown.append(std::move(next));
    m_timers.insert(id, clock().startTimer(showMs, [this, id] {
        m_timers.remove(id);
        m_shown.removeIf([id](const Message &m) { return m.id == id; });
        showNext();
    }));
}

void MessageManagerState::dismissMessage(quint64 id)
{
    m_shown.removeIf([id](const Message &m) { return m.id == id; });
    const auto timer = m_timers.constFind(id);
    if (timer == m_timers.constEnd())
        return;
    clock().cancelTimer(*timer);
    m_timers.erase(timer);
    showNext();
}

void MessageManagerState::runAction(quint64 id)
{
    std::function<void()> callback;
    for (const Message &m : std::as_const(m_shown)) {
        if (m.id == id && m.action)
            callback = m.action->callback;
    }
    dismissMessage(id);
    if (callback)
        callback();
}

} // namespace tv::state
