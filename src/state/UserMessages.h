#pragma once

// How the services below the views speak to the user: confirm dialogs, toasts
// and snack bars. The services see only this interface; the widget kit
// implements it over the shown window, tests use RecordingUserMessages.
//
// Also here: the description of the common confirm dialog (buildConfirmDialog)
// and the toast queue's state (MessageManagerState), which the widget kit
// draws.

#include "base/Clock.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>
#include <functional>
#include <optional>

namespace tv::state {

// The action button of a toast: its label and what pressing it does.
struct MessageAction
{
    QString label;
    std::function<void()> callback;
};

// The common yes-or-no dialog: a title, the message in a scrolling box of a
// fixed width and a bounded height, and the actions in their order.
struct ConfirmDialogModel
{
    struct Action
    {
        QString label;
        bool result = false; // the dialog closes with this answer
    };

    QString title;
    QString message;
    int contentWidth = 300;
    int contentMaxHeight = 200;
    QList<Action> actions;
};

// Title: the given one, else the message "tip"; actions "Cancel" (false) then
// "Confirm" (true), in the current language.
ConfirmDialogModel buildConfirmDialog(const QString &message, const std::optional<QString> &title = std::nullopt);

// What a snack bar means; its colours follow from it (plain: the theme's
// inverse surface, info: primary, success: green, warning: orange, error:
// the theme's error colour).
enum class SnackTone { plain, info, success, warning, error };

// The one front door for what the program tells the user. Pages, cards and
// services never show a snack bar or toast of their own: they call this, so a
// test records every message through one sink.
//
// `context` is the object the message comes from (a page, a dialog); the
// widget kit shows the message in the window that holds it, else in the main
// window. None: the main window.
class UserMessages
{
public:
    virtual ~UserMessages() = default;

    // Shows the modal dialog; true for confirm, false for cancel, none when
    // it was dismissed (or nothing could show it).
    virtual QCoro::Task<std::optional<bool>> showConfirmDialog(ConfirmDialogModel dialog) = 0;
    // A toast, with an action button when an action is given.
    virtual void showMessage(const QString &text, std::optional<MessageAction> action = std::nullopt) = 0;
    // A snack bar shown for `durationMs`.
    virtual void showSnack(const QString &text, int durationMs, SnackTone tone = SnackTone::plain,
                           const QObject *context = nullptr)
        = 0;
};

// Records every message; confirm dialogs answer from a queue of answers
// (none when it is empty), or stay open until answer() when holdDialogs is set.
class RecordingUserMessages final : public UserMessages
{
public:
    struct Snack
    {
        QString text;
        int durationMs = 0;
        SnackTone tone = SnackTone::plain;
        QPointer<const QObject> context;
    };

    QCoro::Task<std::optional<bool>> showConfirmDialog(ConfirmDialogModel dialog) override;
    void showMessage(const QString &text, std::optional<MessageAction> action = std::nullopt) override;
    void showSnack(const QString &text, int durationMs, SnackTone tone = SnackTone::plain,
                   const QObject *context = nullptr) override;

    // Answers given to the next dialogs, in order.
    QList<std::optional<bool>> answers;

    QList<ConfirmDialogModel> dialogs;
    QStringList messages;
    QList<std::optional<MessageAction>> messageActions;
    QList<Snack> snacks;

    void clear();
};

// The toast queue of the message host: one toast shown at a time for 3 s,
// the others waiting in order. The widget kit draws `shown()` and its toast's
// buttons call dismissMessage (a swipe) and runAction (the action button);
// there is no other way from a toast to its action.
//
// The queue is bounded: a text equal to one shown or waiting is not queued
// again, and at most maxWaiting messages wait (the oldest waiting one gives
// way), so a burst of failures cannot keep toasts up for minutes.
class MessageManagerState
{
public:
    static constexpr qint64 showMs = 3000;
    static constexpr int maxWaiting = 5;

    struct Message
    {
        QString id;
        QString text;
        std::optional<MessageAction> action;
    };

    // Without a clock, defaultClock() as it is at each call. `newId` makes the
    // messages' ids (none: 1, 2, 3 ... in decimal).
    explicit MessageManagerState(Clock *clock = nullptr, std::function<QString()> newId = {});
    ~MessageManagerState();
    MessageManagerState(const MessageManagerState &) = delete;
    MessageManagerState &operator=(const MessageManagerState &) = delete;

    // Queues the message; shown at once when nothing is shown. Gives its id,
    // or an empty one when the same text is shown or waiting already.
    QString message(const QString &text, std::optional<MessageAction> action = std::nullopt);
    // Removes the message from the shown ones; when its timer was still
    // pending, the timer is cancelled and the next queued message is shown.
    void dismissMessage(const QString &id);
    // The toast's action button: dismisses the message first, then runs the
    // action's callback (a failing callback leaves the message dismissed).
    void runAction(const QString &id);

    const QList<Message> &shown() const { return m_shown; }
    const QList<Message> &waiting() const { return m_queue; }
    qsizetype queued() const { return m_queue.size(); }

    // Called after every change of what is shown (the host redraws its toast).
    void setOnShownChanged(std::function<void()> changed) { m_onShownChanged = std::move(changed); }

private:
    Clock &clock() const;
    void showNext();
    void shownChanged() const;

    Clock *m_clock;
    std::function<QString()> m_newId;
    quint64 m_nextId = 1;
    QList<Message> m_shown;
    QList<Message> m_queue;
    // The pending 3-second timer of each shown message.
    QHash<QString, Clock::TimerId> m_timers;
    std::function<void()> m_onShownChanged;
};

} // namespace tv::state
