#pragma once

// The top of the view tree: the toast host, the view metrics, the root
// navigator and the stacked router of the named routes ("/" and "/login" the
// login page, "/home" the shell, "/register", "/reset_password",
// "/change_password" the account pages). It follows the theme settings and
// the stored locale without rebuilding the routes, so a theme or language
// change keeps the page stack. GUI thread only.

#include "widgets/NamedRoutes.h"

#include <QHash>
#include <QStackedWidget>
#include <QWidget>
#include <functional>

namespace tv::state {
class ProviderContainer;
}
namespace tv::widgets {
class MessageManager;
class Navigator;
class TitleBarScope;
} // namespace tv::widgets

namespace tv::app {

class AppShell;

// The router of the named routes: a stack of route views, the top one shown.
class AppRouter : public QStackedWidget, public widgets::NamedRouteHost
{
    Q_OBJECT

public:
    using RouteBuilder = std::function<QWidget *(QWidget *parent)>;

    explicit AppRouter(QWidget *parent = nullptr);
    ~AppRouter() override;

    void addRoute(const QString &name, RouteBuilder builder);
    bool hasRoute(const QString &name) const { return m_builders.contains(name); }

    bool pushNamed(const QString &name) override;
    bool replaceAllNamed(const QString &name) override;
    bool popNamed() override;
    QString currentRouteName() const override;
    bool canPopNamed() const override { return m_names.size() > 1; }
    QStringList routeStack() const;

Q_SIGNALS:
    void routeChanged(const QString &name);

private:
    QHash<QString, RouteBuilder> m_builders;
    QStringList m_names;
};

// The application view over one provider container.
class AppView : public QWidget
{
    Q_OBJECT

public:
    static QString title() { return QStringLiteral("岚桥云"); }

    explicit AppView(state::ProviderContainer &container, QWidget *parent = nullptr);
    ~AppView() override;

    AppRouter *router() const { return m_router; }
    widgets::Navigator *navigator() const { return m_navigator; }
    widgets::MessageManager *messages() const { return m_messages; }
    widgets::TitleBarScope *titleBarScope() const { return m_titleBarScope; }
    // The window has no platform frame (macOS from 11): in the narrow layout
    // the view draws the window's title bar above the navigator.
    void setHiddenTitleBar(bool hidden);
    // The shell of "/home" when it is on the stack.
    AppShell *shell() const;

    // A back request: the top route of the root navigator, else the shell's
    // page navigator, else `onBackOrClose`.
    void handleBack(const std::function<void()> &onBackOrClose);

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void updateTitleBar();

    state::ProviderContainer &m_container;
    bool m_hiddenTitleBar = false;
    widgets::TitleBarScope *m_titleBarScope;
    widgets::MessageManager *m_messages;
    widgets::Navigator *m_navigator;
    AppRouter *m_router;
};

} // namespace tv::app
