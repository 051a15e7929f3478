/*
 * Gives the account pages their way to the program's services and adapts the controller's account
 * flows to widgets. Hooks are read at the moment of a call, so a replaced one counts from the next
 * call on; where none is set, a helper falls back to a default, does nothing, logs or throws. A
 * refresh or logout hands accountFlowServices() and a WidgetAccountView to a
 * controller::AccountPageState and awaits it. Through that view the flow's routes, plans tab and
 * plan views come back to the functions here. Without a provider container both work on the panel
 * client directly.
 */
#include "pages/account/AccountSupport.h"

#include "base/AppLogger.h"
#include "config/Profile.h"
#include "controller/AccountActions.h"
#include "controller/AppServices.h"
#include "controller/RouteRegistry.h"
#include "l10n/AppLocalizations.h"
#include "panel/AccountProviders.h"
#include "panel/ApiHostResolver.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelError.h"
#include "state/Links.h"
#include "state/Notifiers.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "widgets/KitTheme.h"
#include "widgets/NamedRoutes.h"
#include "widgets/NetworkImageView.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace tv::pages::account {

namespace {

void logLine(const QString &line)
{
    AppLogger::instance().log(line);
}

} // namespace

panel::PanelApiClient &panelClient()
{
    return controller::appPanel();
}

panel::ApiHostResolver &hostResolver()
{
    return controller::appResolver();
}

state::ProviderContainer *providerContainer()
{
    return controller::appServices().container;
}

// An installed hook takes the whole request and nothing is checked afterwards. Only the default
// path reports back: it does not use `context`, and a false answer from the route table is logged.
void goRoute(const QWidget *context, const QString &route, bool replaceAll)
{
    if (const auto go = controller::appServices().goRoute)
        go(context, route, replaceAll);
    else if (!(replaceAll ? widgets::replaceAllWithNamedRoute(route) : widgets::pushNamedRoute(route)))
        logLine(QStringLiteral("No route table for ") + route);
}

void openSheetRoute(const QWidget *context, const QString &route, const QString &title, double width, bool refreshable,
                    std::function<void()> closed)
{
    if (!controller::openRoute(context, route, { title, width, refreshable, std::move(closed) }))
        logLine(QStringLiteral("No page registered for ") + route);
}

void updateTray()
{
    if (const auto update = controller::appAccountServices().updateTray)
        update();
}

void selectDashboard()
{
    if (state::ProviderContainer *c = providerContainer())
        c->set(state::currentPageLabelProvider, PageLabel::dashboard);
}

void toPlans()
{
    controller::appToPage(PageLabel::plans);
}

QCoro::Task<> refreshAccountData(bool immediate)
{
    const controller::AccountServices services = accountFlowServices();
    if (!services.container) {
        // No state to publish into: only the session's own answers matter.
        co_await services.panel->getUserInfo();
        co_return;
    }
    // The controller's refresh, with a view of its own that nobody shows: the
    // answers are published to the account providers; a failure is raised.
    WidgetAccountView view;
    // `view` is declared before `flow`, so it is destroyed after it. Both live in the coroutine's
    // frame and therefore last across the await below.
    controller::AccountPageState flow(services, view);
    co_await flow.refreshAccountData(true);
    if (flow.error)
        throw panel::PanelError(*flow.error);
}

// The context is a QPointer because the widget may be destroyed while the logout is awaited;
// data() then gives null instead of a dangling pointer. A context that is null at the start makes
// a headless view, which counts as mounted for the whole flow.
QCoro::Task<> logout(QPointer<const QWidget> context)
{
    const controller::AccountServices services = accountFlowServices();
    if (!services.container) {
        co_await services.panel->logout();
        state::BadgeCounters::instance().reset();
        updateTray();
        goRoute(context.data(), routes::login, true);
        co_return;
    }
    // The controller's logout: subscription profile, session, badges, account
    // providers and plan validity, the remembered login, the tray, "/login".
    WidgetAccountView view(context.data());
    controller::AccountPageState flow(services, view);
    co_await flow.logout(view);
}

QCoro::Task<> deleteProfile(qint64 id)
{
    // The local copy keeps the callable alive until its task has finished. The second choice is
    // read from the installed services, not from accountFlowServices(): the entry there calls this
    // function, and using it would recurse without end.
    auto remove = controller::appServices().deleteProfile;
    if (!remove)
        remove = controller::appAccountServices().deleteProfile;
    if (!remove)
        throw panel::PanelError(QStringLiteral("no profile store"));
    co_await remove(id);
}

namespace {
bool listHas(const QList<config::Profile> &list, qint64 id)
{
    for (const config::Profile &p : list) {
        if (p.id == id)
            return true;
    }
    return false;
}
} // namespace

// An installed hook decides alone. Otherwise the id is looked up in the published profile list,
// and without a container the answer is false.
bool hasProfile(qint64 id)
{
    if (const auto has = controller::appServices().hasProfile)
        return has(id);
    state::ProviderContainer *c = providerContainer();
    return c && listHas(c->read(state::profilesProvider), id);
}

// A missing hook is raised as a PanelError with a localized text, which the caller meets when it
// awaits the task.
QCoro::Task<panel::PlanInfo> fetchPlanDetail(qint64 planId)
{
    // Copied first: a test may replace the seam meanwhile.
    const auto fetch = controller::appServices().fetchPlanDetail;
    if (!fetch)
        throw panel::PanelError(l10n::AppLocalizations::current().gettingPlanInfoFailed());
    co_return co_await fetch(planId);
}

void openChat(const QWidget *context, const QString &kind, const QString &baseUrl, const QString &token)
{
    if (const auto open = controller::appServices().openChat)
        open(context, kind, baseUrl, token);
    else
        logLine(QStringLiteral("No chat page for ") + kind);
}

void openRemoteLink(const QWidget *context, const QString &link)
{
    // Remote content opens web links only.
    if (!state::isWebLink(QUrl(link))) {
        const QString text = l10n::AppLocalizations::current().unknownLinkType();
        logLine(text + QStringLiteral(": ") + link);
        controller::userMessages().showSnack(text, 4000, state::SnackTone::plain, context);
        return;
    }
    // A null guard alone cannot tell "no context was given" from "the context has been destroyed",
    // so the first case is recorded now. The callback then answers true for a call without a
    // context, and false once a given widget is gone.
    const QPointer<const QWidget> guard(context);
    const bool hadContext = context != nullptr;
    state::showLinkError(link, controller::userMessages(), [guard, hadContext] { return !hadContext || guard; }, context);
}

void flipLoginSignal()
{
    if (state::ProviderContainer *c = providerContainer())
        state::BoolSignalNotifier::toggle(*c, state::loginSignalProvider);
}

// ---- the controller's flows -----------------------------------------------------------

controller::AccountServices accountFlowServices()
{
    // A copy, so the replacements below leave the installed services as they are. The container
    // and panel client are plain pointers that the copy does not own.
    controller::AccountServices s = controller::appAccountServices();
    s.container = providerContainer();
    s.panel = &panelClient();
    s.useResolver(hostResolver());
    s.deleteProfile = [](qint64 id) { return deleteProfile(id); };
    s.updateTray = [] { updateTray(); };
    return s;
}

void openPlanDetail(const QWidget *context, const panel::PlanInfo &plan)
{
    if (const auto open = controller::appServices().openPlanPurchase)
        open(context, plan, false);
    else
        openSheetRoute(context, routes::planDetail, QString(), 450, false);
}

// ---- the view of a flow ----------------------------------------------------------------

WidgetAccountView::WidgetAccountView(const QWidget *context)
    : m_context(context)
    , m_headless(context == nullptr)
{
}

// Callbacks queued by afterFrame() hold their own reference to this flag, so they can still read
// it after the view is gone and then skip their action.
WidgetAccountView::~WidgetAccountView()
{
    *m_alive = false;
}

// A cleared m_context means a destroyed widget only if there was one to begin with; m_headless
// keeps a view started without a widget mounted.
bool WidgetAccountView::isMounted() const
{
    return m_headless || m_context;
}

void WidgetAccountView::redraw()
{
    if (onRedraw)
        onRedraw();
}

void WidgetAccountView::afterFrame(std::function<void()> action)
{
    // The timer is tied to the application because the view is not a QObject. The shared flag
    // takes over the lifetime check: it is captured by value and tested when the timer fires, not
    // when it is set.
    QTimer::singleShot(0, QCoreApplication::instance(), [alive = m_alive, action = std::move(action)] {
        if (*alive)
            action();
    });
}

void WidgetAccountView::showSnack(const QString &text, int durationMs, state::SnackTone tone)
{
    controller::userMessages().showSnack(text, durationMs, tone, m_context);
}

void WidgetAccountView::replaceAllRoutes(const QString &route)
{
    goRoute(m_context, route, true);
}

void WidgetAccountView::showPlansTab()
{
    toPlans();
}

// The loading dialog and closeDialog() calls of a flow have no effect in this view.
void WidgetAccountView::showLoadingDialog(const QString &)
{
}

void WidgetAccountView::closeLoadingDialog()
{
}

void WidgetAccountView::openPlanPurchase(const panel::PlanInfo &plan, bool)
{
    openPlanDetail(m_context, plan);
}

void WidgetAccountView::closeDialog()
{
}

} // namespace tv::pages::account
