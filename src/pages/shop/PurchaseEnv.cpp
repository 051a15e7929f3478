#include "pages/shop/PurchaseEnv.h"

#include "base/Clock.h"
#include "base/LateModule.h"
#include "controller/AppController.h"
#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "pages/shop/PaymentDialogs.h"
#include "panel/PanelApiClient.h"
#include "state/Notifiers.h"
#include "state/Provider.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "webview/WebViewModule.h"
#include "widgets/AppDialog.h"
#include "widgets/Navigator.h"

#include <QPointer>

namespace tv::pages::shop {

PurchaseEnv &PurchaseEnv::forTest()
{
    static PurchaseEnv env;
    return env;
}

panel::PanelApiClient &shopClient()
{
    if (PurchaseEnv::forTest().client)
        return *PurchaseEnv::forTest().client;
    if (panel::PanelApiClient *client = controller::appServices().panel)
        return *client;
    return panel::PanelApiClient::instance();
}

state::ProviderContainer *shopContainer()
{
    if (PurchaseEnv::forTest().container)
        return PurchaseEnv::forTest().container;
    return controller::appServices().container;
}

Clock &shopClock()
{
    return defaultClock();
}

qint64 shopNowSeconds()
{
    return shopClock().now().toSecsSinceEpoch();
}

QCoro::Task<std::optional<bool>> askChoice(const QWidget *context, ChoiceQuestion question)
{
    if (PurchaseEnv::forTest().ask)
        co_return co_await PurchaseEnv::forTest().ask(std::move(question));
    auto *dialog = new PaymentChoiceDialog(question);
    widgets::AppDialogOptions options;
    options.context = context;
    options.barrierDismissible = true;
    const widgets::RouteResult result = co_await widgets::execAppDialog(dialog, options);
    if (!result || !result->isValid())
        co_return std::nullopt;
    co_return result->toBool();
}

void refreshAccountAndShowDashboard()
{
    if (state::ProviderContainer *container = shopContainer())
        state::BoolSignalNotifier::toggle(*container, state::accountRefreshSignalProvider);
    if (PurchaseEnv::forTest().toDashboard) {
        PurchaseEnv::forTest().toDashboard();
        return;
    }
    if (controller::AppController *app = controller::appServices().app)
        app->toPage(PageLabel::dashboard);
    else if (state::ProviderContainer *container = shopContainer())
        container->set(state::currentPageLabelProvider, PageLabel::dashboard);
}

void popToFirstRoute(const QWidget *context)
{
    QList<QPointer<widgets::Navigator>> navigators;
    for (widgets::Navigator *n = widgets::Navigator::of(context); n;
         n = n->parentWidget() ? widgets::Navigator::of(n->parentWidget()) : nullptr)
        navigators.append(n);
    for (const QPointer<widgets::Navigator> &navigator : navigators) {
        if (!navigator)
            continue;
        const QList<widgets::Route *> routes = navigator->routes();
        for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
            if (*it && !(*it)->isClosing())
                (*it)->close(QVariant(false));
        }
    }
}

void showBuySuccessLater(std::optional<QString> text)
{
    const QString shown = text.value_or(l10n::AppLocalizations::current().buySuccess());
    shopClock().startTimer(500, [shown] { controller::userMessages().showSnack(shown, 4000, state::SnackTone::success); });
}

bool webViewAvailable()
{
    if (PurchaseEnv::forTest().webViewAvailable)
        return PurchaseEnv::forTest().webViewAvailable();
    return webview::webViewAvailable();
}

} // namespace tv::pages::shop
