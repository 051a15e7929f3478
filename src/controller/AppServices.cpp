/*
 * Decides at each call who answers a request that leaves a page: the entry set in one process-wide
 * AppServices value comes first, then a fallback. Getters such as appPanel fall back to a shared
 * instance, while operations such as appChangeMode go on to the application controller and,
 * without one, change the provider state directly. setAppServices replaces the whole value, so an
 * entry left out of the new one is empty again. The pointers are plain ones: whoever sets them
 * keeps the objects alive.
 */
#include "controller/AppServices.h"

#include "base/AppLogger.h"
#include "controller/GlobalState.h"
#include "state/UserMessages.h"
#include "base/Clock.h"
#include "base/Detach.h"
#include "config/ClashConfig.h"
#include "config/Preferences.h"
#include "controller/AccountServices.h"
#include "controller/AppController.h"
#include "controller/UpdateCheckController.h"
#include "panel/ApiHostResolver.h"
#include "panel/PanelApiClient.h"
#include "state/Provider.h"
#include "state/Providers.h"

#include <QCoroFuture>
#include <QPromise>
#include <memory>

namespace tv::controller {

namespace {

// Empty until the first setAppServices; getters such as appClock and appPanel already work then,
// through their defaults.
AppServices g_services;

// Before the window exists (or in a test that set no sink): messages are logged.
class LoggedUserMessages final : public state::UserMessages
{
public:
    QCoro::Task<std::optional<bool>> showConfirmDialog(state::ConfirmDialogModel dialog) override
    {
        AppLogger::instance().log(QStringLiteral("dialog: ") + dialog.message);
        // None is neither yes nor no: the caller goes on at once, with no answer to act on.
        co_return std::nullopt;
    }
    void showMessage(const QString &text, std::optional<state::MessageAction>) override
    {
        AppLogger::instance().log(QStringLiteral("message: ") + text);
    }
    void showSnack(const QString &text, int, state::SnackTone, const QObject *) override
    {
        AppLogger::instance().log(QStringLiteral("snack: ") + text);
    }
};

} // namespace

const AppServices &appServices()
{
    return g_services;
}

void setAppServices(const AppServices &services)
{
    g_services = services;
}

state::UserMessages &userMessages()
{
    if (g_services.messages)
        return *g_services.messages;
    if (state::UserMessages *messages = GlobalState::instance().userMessages())
        return *messages;
    // Built on first use and kept until the process ends, so the returned reference stays valid.
    static LoggedUserMessages logged;
    return logged;
}

Clock &appClock()
{
    return g_services.clock ? *g_services.clock : defaultClock();
}

panel::PanelApiClient &appPanel()
{
    return g_services.panel ? *g_services.panel : panel::PanelApiClient::instance();
}

panel::ApiHostResolver &appResolver()
{
    return g_services.resolver ? *g_services.resolver : panel::ApiHostResolver::instance();
}

QCoro::Task<panel::RemoteAppConfig> appRemoteConfig()
{
    if (g_services.remoteConfig) {
        // The callable is copied first: a test may replace the seam meanwhile.
        const auto fetch = g_services.remoteConfig;
        panel::RemoteAppConfig config = co_await fetch();
        co_return config;
    }
    panel::RemoteAppConfig config = co_await appResolver().getRemoteConfig();
    co_return config;
}

void appToPage(PageLabel label)
{
    if (g_services.toPage)
        g_services.toPage(label);
    else if (g_services.app)
        g_services.app->toPage(label);
    else if (g_services.container)
        g_services.container->set(state::currentPageLabelProvider, label);
}

GlobalState &appGlobal()
{
    return g_services.global ? *g_services.global : GlobalState::instance();
}

UpdateCheckController &appUpdates()
{
    return g_services.updates ? *g_services.updates : UpdateCheckController::instance();
}

config::Preferences &appPreferences()
{
    return g_services.preferences ? *g_services.preferences : config::Preferences::instance();
}

QCoro::Task<> appUpdateStatus(bool start)
{
    // Copied first: a test may replace the seam meanwhile.
    if (const auto update = g_services.updateStatus) {
        // `update` lives in this coroutine's frame, so the callable outlasts the wait even when
        // g_services is replaced.
        co_await update(start);
    } else if (AppController *controller = g_services.app) {
        co_await controller->updateStatus(start);
    }
}

void appToggleSystemProxy()
{
    if (g_services.toggleSystemProxy) {
        g_services.toggleSystemProxy();
    } else if (g_services.app) {
        g_services.app->toggleSystemProxy();
    } else if (state::ProviderContainer *container = g_services.container) {
        // Without a controller only the stored setting flips (on becomes off, off becomes on).
        container->update(state::networkSettingProvider, [](config::NetworkProps props) {
            props.systemProxy = !props.systemProxy;
            return props;
        });
    }
}

void appChangeMode(Mode mode)
{
    if (g_services.changeMode) {
        g_services.changeMode(mode);
    } else if (g_services.app) {
        // The mode change is a coroutine that nobody awaits here, so this function may return
        // before the change is complete.
        detach(g_services.app->changeMode(mode));
    } else if (state::ProviderContainer *container = g_services.container) {
        container->update(state::patchClashConfigProvider, [mode](config::ClashConfig patch) {
            patch.mode = mode;
            return patch;
        });
    }
}

QCoro::Task<QString> appRestartCore()
{
    if (const auto restart = g_services.restartCore) {
        QString refused = co_await restart();
        co_return refused;
    }
    if (AppController *controller = g_services.app) {
        // restartCore runs stopCore with keepState false; the failure flag is read only after that
        // has ended, so it reflects the finished restart.
        co_await controller->restartCore();
        // A configuration the core refused leaves the last application failed.
        co_return controller->lastApplyFailed() ? QStringLiteral("setupConfig failed") : QString();
    }
    // With neither a callable nor a controller nothing restarts, yet the answer is the same empty
    // text as after a success.
    co_return QString();
}

std::function<QCoro::Task<void>(std::function<void(const QString &)> notice)> appResetCoreConfigAndRestart()
{
    if (g_services.resetCoreConfigAndRestart)
        return g_services.resetCoreConfigAndRestart;
    // The returned callable holds the bare controller pointer, so it may be called only while that
    // controller exists.
    if (AppController *controller = g_services.app)
        return [controller](std::function<void(const QString &)> notice) {
            return controller->resetCoreConfigAndRestart(std::move(notice));
        };
    // Callers test the result before using it: calling an empty std::function throws.
    return {};
}

AccountServices appAccountServices()
{
    if (g_services.accountServices)
        return g_services.accountServices();
    return accountServicesFor(g_services);
}

// A QCoro task runs from the call, not from the await: with `ms` 300 and an await 100 ms later,
// about 200 ms remain.
QCoro::Task<> appDelay(qint64 ms)
{
    // QPromise cannot be copied, so it is shared; the timer's callback holds its own share and can
    // finish it even if this coroutine is gone by then.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    appClock().startTimer(ms, [promise] { promise->finish(); });
    co_await future;
}

} // namespace tv::controller
