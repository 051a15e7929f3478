#pragma once

// The proxies page: one tab per shown group, in step with the profile's
// current group, and one grid of node cards per group. A group's grid keeps
// its scroll position per profile while the groups change around it.

#include "pages/dashboard/ProxiesTabView.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

class QTabBar;
class QStackedWidget;
class QToolButton;

namespace tv::pages::dashboard {

struct ProxiesPageActions
{
    std::function<void(const core::Group &, const core::Proxy &)> select;
    std::function<void(const core::Group &, const core::Proxy &)> testDelay;
    std::function<void(const QString &)> updateCurrentGroupName;
};

class ProxiesPage : public QWidget
{
    Q_OBJECT

public:
    ProxiesPage(state::ProviderContainer &container, ProxiesPageActions actions, QWidget *parent = nullptr);
    ~ProxiesPage() override;

    ProxiesSource &source() { return *m_source; }
    QTabBar *tabBar() const { return m_tabs; }
    QStringList groupNames() const { return m_names; }
    // The grid of a group (none when the group is not shown).
    ProxyGridView *viewOf(const QString &groupName) const;
    ProxyGridView *currentView() const;
    bool showsEmptyState() const;
    bool menuButtonShown() const;
    // Opens the group sheet (the menu button's action).
    void openGroupSheet();

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void onTabState(const std::optional<QStringList> &previousNames, const QStringList &names,
                    const std::optional<QString> &current);
    void rebuildTabs(const QStringList &names, int index);
    void syncViews();
    void setCurrentGroupFromIndex(int index);
    void updateOverflow();
    QString scrollKey(const QString &groupName) const;

    state::ProviderContainer &m_container;
    ProxiesPageActions m_actions;
    ProxiesSource *m_source;
    QTabBar *m_tabs;
    QToolButton *m_menu;
    QStackedWidget *m_stack;
    QWidget *m_empty;
    QWidget *m_header;
    QStringList m_names;
    std::optional<QString> m_current;
    QHash<QString, QPointer<ProxyGridView>> m_views;
    bool m_built = false;
};

} // namespace tv::pages::dashboard
