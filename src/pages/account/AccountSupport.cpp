#include "pages/account/AccountSupport.h"

#include "base/AppLogger.h"
#include "config/Profile.h"
#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "panel/AccountProviders.h"
#include "panel/ApiHostResolver.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelError.h"
#include "state/Links.h"
#include "state/Notifiers.h"
#include "state/Providers.h"
#include "widgets/MessageManager.h"

namespace tv::pages::account {

namespace {

panel::PanelApiClient *g_client = nullptr;
panel::ApiHostResolver *g_resolver = nullptr;
state::ProviderContainer *g_container = nullptr;
state::UserMessages *g_sink = nullptr;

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
    if (g_client)
        return *g_client;
    if (panel::PanelApiClient *client = controller::appServices().panel)
        return *client;
    return panel::PanelApiClient::instance();
}

panel::ApiHostResolver &hostResolver()
{
    return g_resolver ? *g_resolver : panel::ApiHostResolver::instance();
}

void setPanelServicesForTest(panel::PanelApiClient *client, panel::ApiHostResolver *resolver)
{
    g_client = client;
    g_resolver = resolver;
}

state::ProviderContainer *providerContainer()
{
    return g_container ? g_container : controller::appServices().container;
}

void setProviderContainerForTest(state::ProviderContainer *container)
{
    g_container = container;
}

void showAccountSnack(const QWidget *context, const QString &text, qint64 durationMs, const QColor &background)
{
    if (g_sink) {
        g_sink->showSnack(text, int(durationMs));
        return;
    }
    widgets::showSnack(context, text, durationMs, background);
}

void setMessageSinkForTest(state::UserMessages *sink)
{
    g_sink = sink;
}

void goRoute(const QWidget *context, const QString &route, bool replaceAll)
{
    if (accountHooks().goRoute)
        accountHooks().goRoute(context, route, replaceAll);
    else
        logLine(QStringLiteral("No route table for ") + route);
}

void openSheetRoute(const QWidget *context, const QString &route, const QString &title, double width, bool refreshable)
{
    if (accountHooks().openSheetRoute)
        accountHooks().openSheetRoute(context, route, title, width, refreshable);
    else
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
    panel::PanelApiClient &client = panelClient();
    const panel::UserInfoResponse info = co_await client.getUserInfo();
    const panel::SubscribeResponse subscribe = co_await client.getSubscribeShared();
    if (state::ProviderContainer *c = providerContainer()) {
        c->set(panel::userInfoProvider, std::optional<panel::UserInfo>(info.data));
        c->set(panel::subscribeInfoProvider, std::optional<panel::SubscribeInfo>(subscribe.data));
        panel::checkPlanValidity(*c, subscribe.data);
    }
}

QCoro::Task<> logout(QPointer<const QWidget> context)
{
    if (accountHooks().logout) {
        co_await accountHooks().logout(context.data());
        co_return;
    }
    co_await panelClient().logout();
    if (state::ProviderContainer *c = providerContainer()) {
        c->set(panel::userInfoProvider, std::optional<panel::UserInfo>());
        c->set(panel::subscribeInfoProvider, std::optional<panel::SubscribeInfo>());
        // Plan validity belongs to the account that left.
        c->set(panel::planValidityProvider, panel::PlanValidity {});
    }
    state::BadgeCounters::instance().reset();
    updateTray();
    goRoute(context.data(), routes::login, true);
}

QCoro::Task<> deleteProfile(qint64 id)
{
    if (!accountHooks().deleteProfile)
        throw panel::PanelError(QStringLiteral("no profile store"));
    co_await accountHooks().deleteProfile(id);
}

bool hasProfile(qint64 id)
{
    if (accountHooks().hasProfile)
        return accountHooks().hasProfile(id);
    state::ProviderContainer *c = providerContainer();
    if (!c)
        return false;
    for (const config::Profile &p : c->read(state::profilesProvider)) {
        if (p.id == id)
            return true;
    }
    return false;
}

QCoro::Task<Json> fetchPlanDetail(qint64 planId)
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

bool openRemoteLink(const QWidget *context, const QString &link)
{
    const QUrl url(link);
    if (!state::isWebLink(url)) {
        const QString text = l10n::AppLocalizations::current().unknownLinkType();
        logLine(text + QStringLiteral(": ") + link);
        showAccountSnack(context, text);
        return false;
    }
    state::UrlLauncher *launcher = state::urlLauncher();
    try {
        if (!launcher || !launcher->canLaunch(url)) {
            showAccountSnack(context, l10n::AppLocalizations::current().unableToOpenLink());
            return false;
        }
        launcher->launch(url, true);
        return true;
    } catch (const std::exception &e) {
        const QString text
            = l10n::AppLocalizations::current().unableToOpenLink() + QStringLiteral(": ") + QString::fromUtf8(e.what());
        logLine(text);
        showAccountSnack(context, text);
        return false;
    }
}

void flipLoginSignal()
{
    if (state::ProviderContainer *c = providerContainer())
        state::BoolSignalNotifier::toggle(*c, state::loginSignalProvider);
}

} // namespace tv::pages::account
