#pragma once

// The tray icon with its menu of the most used switches and, optionally, the
// speeds of the last second. TrayBackend is the platform's tray (a
// QSystemTrayIcon on the desktop, a recording fake in tests); TrayManager
// builds what it shows from TrayState. Where the platform's tray has no title
// beside the icon (everywhere but the macOS menu bar), the speed title goes
// into the tool tip. GUI thread only.

#include "coremodel/ProxiesData.h"
#include "state/StateRecords.h"

#include <QIcon>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>

class QMenu;
class QStyle;
class QSystemTrayIcon;

namespace tv::state {
class ProviderContainer;
}

namespace tv::app {

struct TrayMenuItem
{
    enum class Type { normal, checkbox, separator };
    Type type = Type::normal;
    QString key; // the message key of the label ("show", "tun", ...); empty for separators
    QString label;
    bool checked = false;
    bool disabled = false; // separators only
    std::function<void()> action;
};

// What the menu's entries do.
struct TrayActions
{
    std::function<void()> show;
    std::function<void()> toggleShowTrayTitle;
    std::function<void()> toggleTun;
    std::function<void()> toggleSystemProxy;
    std::function<void()> toggleAutoLaunch;
    std::function<void(int port)> copyEnvVar;
    std::function<void()> exit;
};

// "export all_proxy=http://127.0.0.1:" followed by the port.
QString proxyCommand(int port);

// Show, Speed statistics, [TUN, System proxy, separator while the proxy
// runs], Auto launch, Copying environment variables, separator, Exit.
QList<TrayMenuItem> buildTrayMenu(const state::TrayState &state, const TrayActions &actions);

// The platform's tray.
class TrayBackend
{
public:
    virtual ~TrayBackend() = default;
    virtual void setIcon(const QIcon &icon) = 0;
    virtual void setToolTip(const QString &toolTip) = 0;
    // The text beside the icon; false where the platform has none.
    virtual bool setTitle(const QString &title) = 0;
    virtual void setMenu(const QList<TrayMenuItem> &items) = 0;
    virtual void destroy() = 0;
    // A passing notification from the icon (where the platform shows one).
    virtual void notify(const QString &title, const QString &text) = 0;
};

// The style of the tray menus: the check boxes drawn in the scheme's roles
// for the menu's surface (the application's style over the rest).
QStyle *trayMenuStyle();

// QSystemTrayIcon with a QMenu rebuilt from each item list. A left click on
// the icon runs `onActivated`.
class QtTrayBackend final : public QObject, public TrayBackend
{
    Q_OBJECT

public:
    explicit QtTrayBackend(QObject *parent = nullptr);
    ~QtTrayBackend() override;

    void setIcon(const QIcon &icon) override;
    void setToolTip(const QString &toolTip) override;
    bool setTitle(const QString &title) override;
    void setMenu(const QList<TrayMenuItem> &items) override;
    void destroy() override;
    void notify(const QString &title, const QString &text) override;

    void setOnActivated(std::function<void()> onActivated) { m_onActivated = std::move(onActivated); }
    // Runs after any menu item's action (the render controller's short resume).
    void setAfterAction(std::function<void()> afterAction) { m_afterAction = std::move(afterAction); }

private:
    std::unique_ptr<QSystemTrayIcon> m_icon;
    std::unique_ptr<QMenu> m_menu;
    std::function<void()> m_onActivated;
    std::function<void()> m_afterAction;
};

// Remembers every call; `hasTitle` chooses whether the platform shows titles.
class RecordingTrayBackend final : public TrayBackend
{
public:
    void setIcon(const QIcon &) override { ++iconSets; }
    void setToolTip(const QString &text) override { toolTips.append(text); }
    bool setTitle(const QString &title) override
    {
        titles.append(title);
        return hasTitle;
    }
    void setMenu(const QList<TrayMenuItem> &items) override { menus.append(items); }
    void destroy() override { destroyed = true; }
    void notify(const QString &title, const QString &text) override { notifications.append(title + u'\n' + text); }

    // Runs the action of the entry with that key in the last menu.
    bool choose(const QString &key);

    bool hasTitle = false;
    int iconSets = 0;
    QStringList toolTips;
    QStringList titles;
    QList<QList<TrayMenuItem>> menus;
    bool destroyed = false;
    QStringList notifications; // "title\ntext"
};

class TrayManager
{
public:
    // The tool tip: the product name.
    static QString productName() { return QStringLiteral("Quellon"); }

    TrayManager(TrayBackend &backend, TrayActions actions);

    // Icon, tool tip, the menu of `state`, then the title.
    void update(const state::TrayState &state, const core::Traffic &traffic);
    // The speeds of `traffic` when shown, else the empty title; without a
    // platform title they follow the product name in the tool tip.
    void updateTrayTitle(bool showTrayTitle, const core::Traffic &traffic);
    void destroy();
    void notify(const QString &title, const QString &text) { m_backend.notify(title, text); }

    TrayBackend &backend() const { return m_backend; }

private:
    TrayBackend &m_backend;
    TrayActions m_actions;
};

// Three of the tray's switches: each replaces one settings record by a copy
// with one flag inverted (the system proxy's is the controller's).
void toggleShowTrayTitle(state::ProviderContainer &container);
void toggleAutoLaunch(state::ProviderContainer &container);
void toggleTun(state::ProviderContainer &container);

} // namespace tv::app
