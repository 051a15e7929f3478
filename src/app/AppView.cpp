/*
 * Builds the root view of the window: a chain of wrapper widgets around a stack of named routes,
 * kept in step with the theme, locale and layout providers. A resize writes the new size to
 * viewSizeProvider, whose listener passes the layout facts on to the kit and the title-bar band. A
 * back request goes inward first: root navigator, then the home shell or the route stack, and last
 * the caller's callback. The constructor registers process-wide hooks, which the destructors take
 * back.
 */
#include "app/AppView.h"

#include "app/AppShell.h"
#include "app/Navigation.h"
#include "app/Theme.h"
#include "l10n/AppLocalizations.h"
#include "state/DerivedProviders.h"
#include "state/Providers.h"
#include "widgets/AnimatedViews.h"
#include "widgets/ColorScheme.h"
#include "widgets/MessageManager.h"
#include "widgets/Navigator.h"
#include "widgets/TextMetrics.h"

#include <QTimer>
#include <QVBoxLayout>

namespace tv::app {

namespace {
state::ViewSize viewSizeOf(int width, int height)
{
    state::ViewSize size;
    size.width = width;
    size.height = height;
    return size;
}
} // namespace

// ---- AppRouter -------------------------------------------------------------------

AppRouter::AppRouter(QWidget *parent)
    : QStackedWidget(parent)
{
    setObjectName(QStringLiteral("appRouter"));
}

// Clears the host only while it is still this router, so one registered later keeps its place.
AppRouter::~AppRouter()
{
    if (widgets::namedRouteHost() == this)
        widgets::setNamedRouteHost(nullptr);
}

void AppRouter::addRoute(const QString &name, RouteBuilder builder)
{
    m_builders.insert(name, std::move(builder));
}

// Builds a fresh view on each call, even for a name already on the stack; an unknown name changes
// nothing. Entry i of m_names belongs to widget i of the stack, and popNamed relies on that
// pairing.
bool AppRouter::pushNamed(const QString &name)
{
    const auto builder = m_builders.constFind(name);
    if (builder == m_builders.constEnd())
        return false;
    QWidget *view = (*builder)(this); // built inside the window, at its size
    view->setProperty("routeName", name);
    // Adding makes only the first view current by itself; later ones need setCurrentWidget. The
    // signal comes last so that its receivers see the finished stack.
    addWidget(view);
    m_names.append(name);
    setCurrentWidget(view);
    Q_EMIT routeChanged(name);
    return true;
}

// The name is checked first, so an unknown one leaves the stack intact. With [root, login] and a
// switch to home, the names become [home] while three widgets are briefly stacked; then the two
// old ones go. Receivers of routeChanged run in that interval.
bool AppRouter::replaceAllNamed(const QString &name)
{
    if (!m_builders.contains(name))
        return false;
    QList<QWidget *> old;
    for (int i = 0; i < count(); ++i)
        old.append(widget(i));
    m_names.clear();
    pushNamed(name);
    for (QWidget *view : old) {
        removeWidget(view);
        // removeWidget does not delete. Deferred deletion lets a page request its own replacement
        // from one of its handlers.
        view->deleteLater();
    }
    return true;
}

bool AppRouter::popNamed()
{
    // The bottom route stays: with one name left this returns false, and the back request moves on
    // to its next taker.
    if (m_names.size() <= 1)
        return false;
    QWidget *top = widget(count() - 1);
    removeWidget(top);
    top->deleteLater();
    m_names.removeLast();
    setCurrentIndex(count() - 1);
    Q_EMIT routeChanged(m_names.last());
    return true;
}

QString AppRouter::currentRouteName() const
{
    return m_names.isEmpty() ? QString() : m_names.last();
}

QStringList AppRouter::routeStack() const
{
    return m_names;
}

// ---- AppView ---------------------------------------------------------------------

AppView::AppView(state::ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setObjectName(QStringLiteral("appView"));
    setWindowTitle(title());

    // The wrapper chain, outermost first: toasts, the title-bar band of a
    // frameless window, then the navigator with the routes.
    m_navigator = new widgets::Navigator;
    m_navigator->setObjectName(QStringLiteral("rootNavigator"));
    m_titleBarScope = new widgets::TitleBarScope(m_navigator);
    m_messages = new widgets::MessageManager(m_titleBarScope, nullptr, this);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_messages);
    widgets::Navigator::setAppNavigator(m_navigator);

    m_router = new AppRouter;
    const ShellPages &pages = shellPages();
    auto page = [](state::PageBuilder builder) { return [builder](QWidget *parent) { return builder.create(parent); }; };
    // Both names build the login page but stay distinct for currentRouteName.
    m_router->addRoute(widgets::routes::root(), page(pages.login));
    m_router->addRoute(widgets::routes::login(), page(pages.login));
    m_router->addRoute(widgets::routes::home(), [this](QWidget *parent) { return new AppShell(m_container, parent); });
    m_router->addRoute(widgets::routes::register_(), page(pages.register_));
    m_router->addRoute(widgets::routes::resetPassword(), page(pages.resetPassword));
    m_router->addRoute(widgets::routes::changePassword(), page(pages.changePassword));
    m_navigator->setContent(m_router);
    widgets::setNamedRouteHost(m_router);

    // Theme: the scheme of the theme settings, light or dark, pure black on request.
    applyTheme(container);
    container.listen(state::themeSettingProvider, this,
                     [this](const std::optional<config::ThemeProps> &, const config::ThemeProps &) { applyTheme(m_container); });
    container.listen(state::systemBrightnessProvider, this,
                     [this](const std::optional<state::Brightness> &, const state::Brightness &) { applyTheme(m_container); });
    container.listen(
        widgets::systemColorsProvider, this,
        [this](const std::optional<widgets::SystemColors> &, const widgets::SystemColors &) { applyTheme(m_container); });

    // Locale: only the settings' locale field counts.
    l10n::AppLocalizationsDelegate::applyLocaleSetting(container.read(state::appSettingProvider).locale);
    container.listen(state::select(state::appSettingProvider, [](const config::AppSettingProps &s) { return s.locale; }), this,
                     [](const std::optional<std::optional<QString>> &, const std::optional<QString> &locale) {
                         l10n::AppLocalizationsDelegate::applyLocaleSetting(locale);
                     });

    // The kit follows the layout facts of the providers.
    auto layoutFacts = [this] {
        widgets::KitTheme::instance().setMobileView(m_container.read(state::isMobileViewProvider));
        widgets::KitTheme::instance().setOverlayTopOffset(m_container.read(state::overlayTopOffsetProvider));
        updateTitleBar();
    };
    // Run once by hand so that the kit has its layout values before the first page is built below.
    layoutFacts();
    container.listen(state::viewSizeProvider, this,
                     [layoutFacts](const std::optional<state::ViewSize> &, const state::ViewSize &) { layoutFacts(); });

    // An open search (or anything else that must finish first) blocks a back
    // or close through backBlockProvider.
    widgets::KitTheme::instance().setBackBlockSink([c = &m_container](bool blocked) { c->set(state::backBlockProvider, blocked); });
    // The sink reports later changes; this copies the state that already holds.
    m_container.set(state::backBlockProvider, widgets::KitTheme::instance().backBlocked());

    // Comes last, because building the page may already use the theme, locale and route host set
    // above.
    m_router->pushNamed(widgets::routes::root());
}

AppView::~AppView()
{
    // The sink holds a raw container pointer inside a process-wide object, so it must not outlive
    // this view.
    widgets::KitTheme::instance().setBackBlockSink({});
    if (widgets::Navigator::appNavigator() == m_navigator)
        widgets::Navigator::setAppNavigator(nullptr);
}

void AppView::setHiddenTitleBar(bool hidden)
{
    m_hiddenTitleBar = hidden;
    updateTitleBar();
}

void AppView::updateTitleBar()
{
    m_titleBarScope->setBarShown(m_hiddenTitleBar && m_container.read(state::isMobileViewProvider));
}

// Searches from the top down, so it also finds a shell covered by other routes; null when home is
// not on the stack.
AppShell *AppView::shell() const
{
    for (int i = m_router->count() - 1; i >= 0; --i) {
        if (auto *shell = qobject_cast<AppShell *>(m_router->widget(i)))
            return shell;
    }
    return nullptr;
}

void AppView::handleBack(const std::function<void()> &onBackOrClose)
{
    if (m_navigator->handleBack())
        return;
    // The shell is asked only while home is the top route, and its answer is final: with [root,
    // home] a back request does not pop home here.
    if (m_router->currentRouteName() == widgets::routes::home()) {
        if (AppShell *s = shell()) {
            s->handleBack(onBackOrClose);
            return;
        }
    }
    if (m_router->popNamed())
        return;
    if (onBackOrClose)
        onBackOrClose();
}

void AppView::resizeEvent(QResizeEvent *event)
{
    // The size is read when the timer fires, so several resizes in a row all report the latest
    // one. Using this as context drops the call if the view is destroyed first.
    QWidget::resizeEvent(event);
    // After the layout pass: the view's size feeds the width rules.
    QTimer::singleShot(0, this, [this] { m_container.set(state::viewSizeProvider, viewSizeOf(width(), height())); });
}

} // namespace tv::app
