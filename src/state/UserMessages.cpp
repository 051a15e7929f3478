/*
 * Builds the common confirm dialog, records user messages for tests, and runs the toast queue. A
 * toast enters through message(), waits in m_queue, and is moved by showNext() to m_shown along
 * with a timer in m_timers. Expiry and dismissal both take it out and call showNext() again, so
 * the queue advances without outside help. Listeners hear about a new toast from showNext(), and
 * about an emptied display from whichever path removed the last one.
 */
#include "state/UserMessages.h"

#include "l10n/MessageLookup.h"

#include <algorithm>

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
    // The dialog is recorded even when no answer is queued. A queued answer may itself be none,
    // which stands for a dismissed dialog.
    if (answers.isEmpty())
        co_return std::nullopt;
    co_return answers.takeFirst();
}

void RecordingUserMessages::showMessage(const QString &text, std::optional<MessageAction> action)
{
    messages.append(text);
    // Appended for every message, even without an action, so that index i here belongs to
    // messages[i].
    messageActions.append(std::move(action));
}

void RecordingUserMessages::showSnack(const QString &text, int durationMs, SnackTone tone, const QObject *context)
{
    snacks.append({ text, durationMs, tone, context });
}

void RecordingUserMessages::clear()
{
    // Only the recordings are dropped; answers still queued stay for later dialogs.
    dialogs.clear();
    messages.clear();
    messageActions.clear();
    snacks.clear();
}

// ---- MessageManagerState

MessageManagerState::MessageManagerState(Clock *clock, std::function<QString()> newId)
    : m_clock(clock)
    , m_newId(std::move(newId))
{
}

MessageManagerState::~MessageManagerState()
{
    // The timer callbacks capture this, so none may fire after destruction.
    for (const Clock::TimerId id : std::as_const(m_timers))
        clock().cancelTimer(id);
}

Clock &MessageManagerState::clock() const
{
    return m_clock ? *m_clock : defaultClock();
}

void MessageManagerState::shownChanged() const
{
    if (m_onShownChanged)
        m_onShownChanged();
}

QString MessageManagerState::message(const QString &text, std::optional<MessageAction> action)
{
    const auto same = [&](const Message &m) { return m.text == text; };
    if (std::any_of(m_queue.cbegin(), m_queue.cend(), same) || std::any_of(m_shown.cbegin(), m_shown.cend(), same))
        return {};
    // Only waiting toasts count towards the limit: with one shown and five waiting, a new text
    // drops the oldest waiting one and the shown one stays.
    if (m_queue.size() >= maxWaiting)
        m_queue.removeFirst();
    const QString id = m_newId ? m_newId() : QString::number(m_nextId++);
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
    const QString id = next.id;
    m_shown.append(std::move(next));
    // The id is captured by value because the callback runs long after this call has returned.
    m_timers.insert(id, clock().startTimer(showMs, [this, id] {
        m_timers.remove(id);
        m_shown.removeIf([&id](const Message &m) { return m.id == id; });
        showNext();
        // If another toast followed, showNext() has already notified; this covers the queue
        // running dry.
        if (m_shown.isEmpty())
            shownChanged();
    }));
    shownChanged();
}

void MessageManagerState::dismissMessage(const QString &id)
{
    const qsizetype before = m_shown.size();
    m_shown.removeIf([&id](const Message &m) { return m.id == id; });
    const auto timer = m_timers.constFind(id);
    // An unknown or already expired id has no timer, so it cannot push the next toast out early.
    if (timer != m_timers.constEnd()) {
        clock().cancelTimer(*timer);
        m_timers.erase(timer);
        showNext();
    }
    if (m_shown.isEmpty() && m_shown.size() != before)
        shownChanged();
}

void MessageManagerState::runAction(const QString &id)
{
    std::function<void()> callback;
    for (const Message &m : std::as_const(m_shown)) {
        if (m.id == id && m.action)
            callback = m.action->callback;
    }
    // Dismissing destroys the stored message, hence the callback copied beforehand. An unknown id
    // leaves it empty and nothing runs.
    dismissMessage(id);
    if (callback)
        callback();
}

} // namespace tv::state
