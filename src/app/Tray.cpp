/*
 * Builds the tray menu as a plain list of items from the tray state and shows it through a
 * backend. TrayManager pushes icon, tool tip, menu and title on each update; the Qt backend turns
 * the list into a new QMenu, and the recording one keeps it so that an entry can be chosen by key.
 * A click runs the item's own action and then the backend's common follow-up. The free functions
 * at the end flip single flags in the settings records.
 */
#include "app/Tray.h"

#include "base/Format.h"
#include "l10n/AppLocalizations.h"
#include "state/DerivedProviders.h"
#include "state/Providers.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"

#include <QAction>
#include <QCoreApplication>
#include <QMenu>
#include <QSystemTrayIcon>

namespace tv::app {

// One style for every tray menu (its check boxes in the scheme's roles).
QStyle *trayMenuStyle()
{
    return widgets::checkBoxStyle();
}

QString proxyCommand(int port)
{
    return QStringLiteral("export all_proxy=http://127.0.0.1:") + QString::number(port);
}

QList<TrayMenuItem> buildTrayMenu(const state::TrayState &state, const TrayActions &actions)
{
    const l10n::AppLocalizations &t = l10n::AppLocalizations::current();
    // The action is taken by value, so each item holds its own copy and does not depend on the
    // TrayActions it was built from.
    auto normal = [](QString key, QString label, std::function<void()> action) {
        TrayMenuItem item;
        item.key = std::move(key);
        item.label = std::move(label);
        item.action = std::move(action);
        return item;
    };
    auto checkbox = [&](QString key, QString label, bool checked, std::function<void()> action) {
        TrayMenuItem item = normal(std::move(key), std::move(label), std::move(action));
        item.type = TrayMenuItem::Type::checkbox;
        item.checked = checked;
        return item;
    };
    auto separator = [] {
        TrayMenuItem item;
        item.type = TrayMenuItem::Type::separator;
        item.disabled = true;
        return item;
    };
    QList<TrayMenuItem> menu;
    menu.append(normal(QStringLiteral("show"), t.show(), actions.show));
    menu.append(
        checkbox(QStringLiteral("speedStatistics"), t.speedStatistics(), state.showTrayTitle, actions.toggleShowTrayTitle));
    // The separator belongs to this block: while stopped, speed statistics is followed directly by
    // auto launch.
    if (state.isStart) {
        menu.append(checkbox(QStringLiteral("tun"), t.tun(), state.tunEnable, actions.toggleTun));
        menu.append(checkbox(QStringLiteral("systemProxy"), t.systemProxy(), state.systemProxy, actions.toggleSystemProxy));
        menu.append(separator());
    }
    menu.append(checkbox(QStringLiteral("autoLaunch"), t.autoLaunch(), state.autoLaunch, actions.toggleAutoLaunch));
    const int port = state.port;
    // The port is fixed when the menu is built, so a new port reaches this entry only with the
    // next menu. The wrapper is never empty itself, hence the test of the inner callback.
    menu.append(normal(QStringLiteral("copyEnvVar"), t.copyEnvVar(), [copy = actions.copyEnvVar, port] {
        if (copy)
            copy(port);
    }));
    menu.append(separator());
    menu.append(normal(QStringLiteral("exit"), t.exit(), actions.exit));
    return menu;
}

// ---- QtTrayBackend -------------------------------------------------------------

QtTrayBackend::QtTrayBackend(QObject *parent)
    : QObject(parent)
    , m_icon(std::make_unique<QSystemTrayIcon>())
{
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // Other reasons, such as a double or middle click or the request for the context menu, do
        // not run the callback.
        if (reason == QSystemTrayIcon::Trigger && m_onActivated)
            m_onActivated();
    });
}

QtTrayBackend::~QtTrayBackend() = default;

void QtTrayBackend::setIcon(const QIcon &icon)
{
    m_icon->setIcon(icon);
    // Shown whether or not a tray host exists yet: the toolkit puts the icon
    // in when a host appears later (a panel that starts after the program at
    // log-in).
    m_icon->show();
}

void QtTrayBackend::setToolTip(const QString &toolTip)
{
    m_icon->setToolTip(toolTip);
}

bool QtTrayBackend::setTitle(const QString &)
{
    // The refusal makes TrayManager put the speeds into the tool tip.
    return false;
}

void QtTrayBackend::setMenu(const QList<TrayMenuItem> &items)
{
    auto menu = std::make_unique<QMenu>();
    menu->setStyle(trayMenuStyle());
    for (const TrayMenuItem &item : items) {
        if (item.type == TrayMenuItem::Type::separator) {
            menu->addSeparator();
            continue;
        }
        QAction *action = menu->addAction(item.label);
        action->setObjectName(item.key);
        if (item.type == TrayMenuItem::Type::checkbox) {
            action->setCheckable(true);
            action->setChecked(item.checked);
        }
        // The action is copied into the connection, since the item list belongs to the caller. The
        // follow-up runs even for an item without an action.
        connect(action, &QAction::triggered, this, [this, run = item.action] {
            if (run)
                run();
            if (m_afterAction)
                m_afterAction();
        });
    }
    // The icon does not own its menu. It gets the new one first, and only then does the assignment
    // delete the old one, so it is never left pointing to a deleted menu.
    m_icon->setContextMenu(menu.get());
    m_menu = std::move(menu);
}

void QtTrayBackend::destroy()
{
    // Only hides the icon; a later setIcon() shows it again.
    m_icon->hide();
}

void QtTrayBackend::notify(const QString &title, const QString &text)
{
    // After destroy() the icon is hidden and messages are dropped.
    if (m_icon->isVisible())
        m_icon->showMessage(title, text, QSystemTrayIcon::Warning);
}

bool RecordingTrayBackend::choose(const QString &key)
{
    if (menus.isEmpty())
        return false;
    for (const TrayMenuItem &item : menus.last()) {
        // An entry with the key but no action counts as not found.
        if (item.key == key && item.action) {
            item.action();
            return true;
        }
    }
    return false;
}

// ---- TrayManager -----------------------------------------------------------------

TrayManager::TrayManager(TrayBackend &backend, TrayActions actions)
    : m_backend(backend)
    , m_actions(std::move(actions))
{
}

void TrayManager::update(const state::TrayState &state, const core::Traffic &traffic)
{
    static const QIcon icon(QStringLiteral(":/assets/images/icon_white.svg"));
    m_backend.setIcon(icon);
    m_backend.setToolTip(productName());
    m_backend.setMenu(buildTrayMenu(state, m_actions));
    // Comes last, because without a platform title it replaces the plain tool tip set above.
    updateTrayTitle(state.showTrayTitle, traffic);
}

void TrayManager::updateTrayTitle(bool showTrayTitle, const core::Traffic &traffic)
{
    const QString title = showTrayTitle ? formatSpeedTitle(traffic) : QString();
    // The title is passed on even when empty, which clears one shown earlier. With a refusing
    // backend, an empty title likewise brings the tool tip back to the product name alone.
    if (!m_backend.setTitle(title))
        m_backend.setToolTip(title.isEmpty() ? productName() : productName() + QLatin1Char('\n') + title);
}

void TrayManager::destroy()
{
    m_backend.destroy();
}

void toggleShowTrayTitle(state::ProviderContainer &container)
{
    // The lambda gets the record by value, flips the flag in its copy and returns that as the new
    // record, leaving the other fields as they were.
    container.update(state::appSettingProvider, [](config::AppSettingProps s) {
        s.showTrayTitle = !s.showTrayTitle;
        return s;
    });
}

void toggleAutoLaunch(state::ProviderContainer &container)
{
    container.update(state::appSettingProvider, [](config::AppSettingProps s) {
        s.autoLaunch = !s.autoLaunch;
        return s;
    });
}

void toggleTun(state::ProviderContainer &container)
{
    container.update(state::patchClashConfigProvider, [](config::ClashConfig c) {
        c.tun.enable = !c.tun.enable;
        return c;
    });
}

} // namespace tv::app
