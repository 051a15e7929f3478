#pragma once

// Toasts and snack bars.
//
// MessageManager wraps the whole application content. Toasts (message)
// appear one at a time at the top right, each for 3 s from the moment it is
// shown, in request order. Snack bars (snack) appear one at a time at the
// bottom centre for their own duration (4 s for results and failures, 1 s for
// copy notices).
//
// A waiting snack bar whose context has gone (the dialog it was about
// closed) is dropped unseen.
//
// Both queues are bounded: a text equal to one already waiting or on screen is
// not queued again, and at most maxWaiting messages wait (the oldest waiting
// one gives way), so a burst of failures cannot keep toasts up for minutes.
// Timers run on the kit's Clock, so tests drive them in virtual time.
//
// Nothing outside the kit calls it: messages go through state::UserMessages
// (WidgetUserMessages shows them here).

#include "base/Clock.h"
#include "state/UserMessages.h"

#include <QPointer>
#include <QWidget>
#include <functional>
#include <optional>

class QVariantAnimation;

namespace tv::widgets {

class ToastCard;
class SnackBar;

struct CommonMessage
{
    QString id;
    QString text;
    qint64 durationMs = 3000;
    std::optional<state::MessageAction> actionState;

    // "CommonMessage(id: ..., text: ..., duration: 0:00:03.000000, actionState: null)"
    QString toString() const;
};

struct SnackMessage
{
    QString text;
    qint64 durationMs = 4000;
    QColor background; // invalid: the theme's inverse surface
    // Where the message comes from (a page, a dialog): a message waiting
    // while its context goes (a dialog that closed) no longer applies and is
    // dropped. None: it applies until shown.
    QPointer<const QObject> context;
    bool bound = false;
};

// A random version-4 UUID in lower-case hexadecimal (not for secrets).
QString generateUuidV4();

class MessageManager : public QWidget
{
    Q_OBJECT
public:
    static constexpr int maxWaiting = state::MessageManagerState::maxWaiting;
    static constexpr qint64 toastMs = state::MessageManagerState::showMs;

    // `clock` defaults to the process clock.
    explicit MessageManager(QWidget *child, Clock *clock = nullptr, QWidget *parent = nullptr);
    ~MessageManager() override;

    QWidget *child() const { return m_child; }

    // Queues a toast (and logs "message: " + text at request time).
    void message(const QString &text, std::optional<state::MessageAction> action = std::nullopt);
    // A manual dismissal (swipe); a second one of the same id does nothing.
    void dismissMessage(const QString &id);
    // The toast's action button: dismissed first, then the action runs.
    void runAction(const QString &id);
    QList<CommonMessage> shownMessages() const;
    QList<CommonMessage> queuedMessages() const;
    const state::MessageManagerState &toastState() const { return m_state; }
    ToastCard *toast() const { return m_toast; }

    void snack(const SnackMessage &snack);
    void dismissSnack();
    std::optional<SnackMessage> shownSnack() const { return m_shownSnack; }
    const QList<SnackMessage> &queuedSnacks() const { return m_snackQueue; }
    SnackBar *snackBar() const { return m_snackBar; }

    // The toast's rectangle in a host of `size` for a toast of `height`.
    static QRect toastRect(const QSize &size, int height, double topOffset);

    static MessageManager *of(const QWidget *context);

Q_SIGNALS:
    void shownChanged();
    void snackChanged();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void syncToast();
    void pumpSnack();
    void dropStaleSnacks();
    void placeOverlays();
    void showToast(const CommonMessage &message);

    QWidget *m_child;
    Clock *m_clock;
    // The one toast queue; the card drawn here follows its first shown message.
    state::MessageManagerState m_state;
    QPointer<ToastCard> m_toast;

    QList<SnackMessage> m_snackQueue;
    std::optional<SnackMessage> m_shownSnack;
    Clock::TimerId m_snackTimer = 0;
    QPointer<SnackBar> m_snackBar;
};

// The toast of one message: an elevated card with the text (three lines at
// most) and, with an action, a tonal button. It can be swiped away.
class ToastCard : public QWidget
{
    Q_OBJECT
public:
    ToastCard(const CommonMessage &message, QWidget *parent = nullptr);
    const CommonMessage &message() const { return m_message; }
    class ElidedLabel *label() const { return m_label; }
    static constexpr int shadow = 10;

Q_SIGNALS:
    void dismissed(const QString &id);
    void actionPressed(const QString &id);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    CommonMessage m_message;
    class ElidedLabel *m_label;
    std::optional<double> m_dragStart;
    double m_dragOffset = 0;
};

class SnackBar : public QWidget
{
    Q_OBJECT
public:
    SnackBar(const SnackMessage &snack, QWidget *parent = nullptr);
    const SnackMessage &snack() const { return m_snack; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    SnackMessage m_snack;
    class ElidedLabel *m_label;
};

} // namespace tv::widgets
