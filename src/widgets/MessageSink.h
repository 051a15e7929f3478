#pragma once

// What the application tells the user, as one small interface: a toast, a
// snack bar, and a confirm dialog. The shell and the controller speak to
// this; WidgetMessageSink shows it with the kit, RecordingMessageSink records
// it for tests and answers confirm dialogs from a script.

#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>

namespace tv::widgets {

class MessageSink
{
public:
    using ConfirmAnswer = std::function<void(std::optional<bool>)>;

    virtual ~MessageSink() = default;

    // A passing toast; nothing for an empty text.
    virtual void showMessage(const QString &text) = 0;
    // A snack bar at the bottom of the window.
    virtual void showSnack(const QString &text, qint64 durationMs = 4000, const QColor &background = {}) = 0;
    // The common dialog with the title, the message, Cancel and Confirm; answers
    // true (confirmed), false (cancelled) or none (dismissed).
    virtual void showConfirmDialog(const QString &message, const std::optional<QString> &title, ConfirmAnswer answer) = 0;
};

// Shows everything through the kit on `root` (the MessageManager and the
// application navigator inside it).
class WidgetMessageSink final : public MessageSink
{
public:
    explicit WidgetMessageSink(QWidget *root);

    void showMessage(const QString &text) override;
    void showSnack(const QString &text, qint64 durationMs = 4000, const QColor &background = {}) override;
    void showConfirmDialog(const QString &message, const std::optional<QString> &title, ConfirmAnswer answer) override;

private:
    QPointer<QWidget> m_root;
};

class RecordingMessageSink final : public MessageSink
{
public:
    struct Snack
    {
        QString text;
        qint64 durationMs;
        QColor background;
    };
    struct Confirm
    {
        QString message;
        std::optional<QString> title;
    };

    void showMessage(const QString &text) override;
    void showSnack(const QString &text, qint64 durationMs = 4000, const QColor &background = {}) override;
    void showConfirmDialog(const QString &message, const std::optional<QString> &title, ConfirmAnswer answer) override;

    QStringList messages;
    QList<Snack> snacks;
    QList<Confirm> confirms;
    // Answers given to confirm dialogs in order; none once they run out.
    QList<std::optional<bool>> confirmAnswers;
};

} // namespace tv::widgets
