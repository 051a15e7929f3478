#include "pages/account/AccountSupport.h"

#include "base/AppLogger.h"
#include "config/Profile.h"
#include "controller/AccountActions.h"
#include "controller/AppServices.h"
#include "controller/RouteRegistry.h"
#include "core/HttpClient.h"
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
#include "widgets/NetworkImageView.h"

#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

namespace tv::pages::account {

namespace {

// The controller's operations from the start-up (installAccountArea).
controller::AccountServices g_installed;

void logLine(const QString &line)
{
    AppLogger::instance().log(line);
}

} // namespace

AccountHooks &accountHooks()
{
    static AccountHooks hooks;
    return hooks;
}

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

void goRoute(const QWidget *context, const QString &route, bool replaceAll)
{
    if (accountHooks().goRoute)
        accountHooks().goRoute(context, route, replaceAll);
    else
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
    if (accountHooks().updateTray)
        accountHooks().updateTray();
}

void selectDashboard()
{
    if (accountHooks().selectDashboard) {
        accountHooks().selectDashboard();
        return;
    }
    if (state::ProviderContainer *c = providerContainer())
        c->set(state::currentPageLabelProvider, PageLabel::dashboard);
}

void toPlans()
{
    if (accountHooks().toPlans) {
        accountHooks().toPlans();
        return;
    }
    if (state::ProviderContainer *c = providerContainer())
        c->set(state::currentPageLabelProvider, PageLabel::plans);
}

QCoro::Task<> refreshAccountData(bool immediate)
{
    if (accountHooks().refreshAccountData) {
        co_await accountHooks().refreshAccountData(immediate);
        co_return;
    }
    const controller::AccountServices services = accountFlowServices();
    if (!services.container) {
        // No state to publish into: only the session's own answers matter.
        co_await services.panel->getUserInfo();
        co_return;
    }
    // The controller's refresh, with a view of its own that nobody shows: the
    // answers are published to the account providers; a failure is raised.
    WidgetAccountView view;
    controller::AccountPageState flow(services, view);
    co_await flow.refreshAccountData(true);
    if (flow.error)
        throw panel::PanelError(*flow.error);
}

QCoro::Task<> logout(QPointer<const QWidget> context)
{
    if (accountHooks().logout) {
        co_await accountHooks().logout(context.data());
        co_return;
    }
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
    if (!accountHooks().deleteProfile)
        throw panel::PanelError(QStringLiteral("no profile store"));
    co_await accountHooks().deleteProfile(id);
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

bool hasProfile(qint64 id)
{
    if (accountHooks().hasProfile)
        return accountHooks().hasProfile(id);
    state::ProviderContainer *c = providerContainer();
    return c && listHas(c->read(state::profilesProvider), id);
}

QCoro::Task<panel::PlanInfo> fetchPlanDetail(qint64 planId)
{
    if (!accountHooks().fetchPlanDetail)
        throw panel::PanelError(l10n::AppLocalizations::current().gettingPlanInfoFailed());
    co_return co_await accountHooks().fetchPlanDetail(planId);
}

void openChat(const QWidget *context, const QString &kind, const QString &baseUrl, const QString &token)
{
    if (accountHooks().openChat)
        accountHooks().openChat(context, kind, baseUrl, token);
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
    controller::AccountServices s = g_installed;
    s.container = providerContainer();
    s.panel = &panelClient();
    s.useResolver(hostResolver());
    s.deleteProfile = [](qint64 id) { return deleteProfile(id); };
    s.updateTray = [] { updateTray(); };
    return s;
}

void installAccountArea(const controller::AppServices &services, AccountHooks shellHooks)
{
    g_installed = controller::accountServicesFor(services);
    AccountHooks hooks = std::move(shellHooks);
    // The controller's account flows (see refreshAccountData and logout).
    hooks.refreshAccountData = nullptr;
    hooks.logout = nullptr;
    if (g_installed.updateTray)
        hooks.updateTray = g_installed.updateTray;
    if (g_installed.deleteProfile)
        hooks.deleteProfile = g_installed.deleteProfile;
    accountHooks() = std::move(hooks);
    widgets::setImageFetch(core::bytesFetchOver(services.http));
}

// ---- the view of a flow ----------------------------------------------------------------

WidgetAccountView::WidgetAccountView(const QWidget *context)
    : m_context(context)
    , m_headless(context == nullptr)
{
}

WidgetAccountView::~WidgetAccountView()
{
    *m_alive = false;
}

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

void WidgetAccountView::showLoadingDialog(const QString &)
{
}

void WidgetAccountView::closeLoadingDialog()
{
}

void WidgetAccountView::openPlanPurchase(const panel::PlanInfo &plan, bool)
{
    if (accountHooks().openPlanDetail)
        accountHooks().openPlanDetail(m_context, plan);
    else
        openSheetRoute(m_context, routes::planDetail, QString(), 450, false);
}

void WidgetAccountView::closeDialog()
{
}

} // namespace tv::pages::account
