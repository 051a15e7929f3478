#pragma once

// The two dialogs that set the ports the core listens on.
//
// PortsDialog edits the five listening ports of the core-configuration patch:
// the mixed port always, the four others (HTTP, SOCKS, redir, TProxy) when
// expanded. Every port typed is within 1024..49151 and differs from the four
// others; a collapsed field is checked as well (0 there means "off", the value
// Reset stores), so a hidden typo can neither be stored nor collide.
//
// PortConflictDialog asks for another mixed port when the proxy is started
// while another program holds the current one. It cannot be dismissed: it
// closes with the new port (an int) or with nothing (Cancel).

#include "config/ClashConfig.h"
#include "widgets/AppDialog.h"

#include <QCoroTask>
#include <optional>

class QLineEdit;

namespace tv::widgets {
class KitButton;
class ValidatedField;
} // namespace tv::widgets

namespace tv::pages::settings {

inline constexpr int minUserPort = 1024;
inline constexpr int maxUserPort = 49151;
inline constexpr int defaultMixedPort = 7892;

// The message of a port field holding `text`, `others` being the texts of the
// four other fields; none when valid. A hidden field (`shown` false) may also
// hold 0, its port being off then.
std::optional<QString> portFieldError(const QString &label, const QString &text, const QStringList &others, bool shown = true);

class PortsDialog : public widgets::CommonDialog
{
    Q_OBJECT
public:
    explicit PortsDialog(const config::ClashConfig &patch, QWidget *parent = nullptr);

    // Mixed port, port, SOCKS port, redir port, TProxy port.
    QList<widgets::ValidatedField *> fields() const { return m_fields; }
    bool expanded() const { return m_expanded; }
    void setExpanded(bool expanded);
    widgets::KitButton *expandButton() const { return m_expand; }

    // Stores the five ports and closes when every field is valid; otherwise
    // shows the messages (expanding to show one of a hidden field) and stays.
    void submit();
    // Asks, then stores 7892 and four zeros and closes.
    QCoro::Task<> reset();

private:
    QStringList othersOf(int index) const;

    QList<widgets::ValidatedField *> m_fields;
    QList<QString> m_labels;
    widgets::KitButton *m_expand;
    bool m_expanded = false;
};

// Shows the ports dialog over the application navigator (or `context`'s).
void showPortsDialog(const QWidget *context);

// A whole number within 1024..49151 that none of `taken` holds, else none.
std::optional<int> acceptedNewPort(const QString &text, const QList<int> &taken);

class PortConflictDialog : public widgets::CommonDialog
{
    Q_OBJECT
public:
    // `taken`: the other listening ports of the patch (0 for off).
    PortConflictDialog(int busyPort, QList<int> taken, QWidget *parent = nullptr);
    QLineEdit *field() const { return m_field; }
    widgets::KitButton *confirmButton() const { return m_confirm; }
    widgets::KitButton *cancelButton() const { return m_cancel; }
    void confirm();

private:
    QLineEdit *m_field;
    widgets::KitButton *m_cancel;
    widgets::KitButton *m_confirm;
    QList<int> m_taken;
};

// The port-conflict dialog over the application navigator; none when it was
// cancelled or nothing could show it.
QCoro::Task<std::optional<int>> askForNewMixedPort(int busyPort);

} // namespace tv::pages::settings
