/*
 * Connects the shop pages to the running application through controller::AppServices. The
 * functions that ask a question, choose a save path or test for the web view first look for a
 * replacement function there, and use the real dialog or module without one. Time comes from the
 * application's clock, which also runs the delayed snack bar.
 */
#include "pages/shop/PurchaseEnv.h"

#include "base/Clock.h"
#include "base/LateModule.h"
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

#include <QDir>
#include <QFileDialog>
#include <QPointer>

namespace tv::pages::shop {

panel::PanelApiClient &shopClient()
{
    return controller::appPanel();
}

state::ProviderContainer *shopContainer()
{
    return controller::appServices().container;
}

Clock &shopClock()
{
    return controller::appClock();
}

qint64 shopNowSeconds()
{
    return shopClock().now().toSecsSinceEpoch();
}

QCoro::Task<std::optional<bool>> askChoice(const QWidget *context, ChoiceQuestion question)
{
    if (const auto ask = controller::appServices().ask)
        co_return co_await ask(context, std::move(question));
    auto *dialog = new PaymentChoiceDialog(question);
    widgets::AppDialogOptions options;
    options.context = context;
    options.barrierDismissible = true;
    const widgets::RouteResult result = co_await widgets::execAppDialog(dialog, options);
    // A dialog closed without a choice gives no value, which stays distinct from an answer of
    // false.
    if (!result || !result->isValid())
        co_return std::nullopt;
    co_return result->toBool();
}

void refreshAccountAndShowDashboard()
{
    // Without a container the signal is skipped, and the page switch below still happens.
    if (state::ProviderContainer *container = shopContainer())
        state::BoolSignalNotifier::toggle(*container, state::accountRefreshSignalProvider);
    controller::appToPage(PageLabel::dashboard);
}

void popToFirstRoute(const QWidget *context)
{
    // Closing a route can destroy widgets, navigators among them. The whole chain is therefore
    // gathered before the first close and held in QPointers, which turn null when their navigator
    // is deleted.
    QList<QPointer<widgets::Navigator>> navigators;
    for (widgets::Navigator *n = widgets::Navigator::of(context); n;
         n = n->parentWidget() ? widgets::Navigator::of(n->parentWidget()) : nullptr)
        navigators.append(n);
    for (const QPointer<widgets::Navigator> &navigator : navigators) {
        if (!navigator)
            continue;
        const QList<widgets::Route *> routes = navigator->routes();
        // Runs from the end of the list and skips routes that are already closing; the others
        // close with the result false.
        for (auto it = routes.rbegin(); it != routes.rend(); ++it) {
            if (*it && !(*it)->isClosing())
                (*it)->close(QVariant(false));
        }
    }
}

void showBuySuccessLater(std::optional<QString> text)
{
    // The text is settled now and copied into the callback, so nothing of the calling page is
    // needed when the timer fires.
    const QString shown = text.value_or(l10n::AppLocalizations::current().buySuccess());
    shopClock().startTimer(500, [shown] { controller::userMessages().showSnack(shown, 4000, state::SnackTone::success); });
}

bool webViewAvailable()
{
    if (const auto &available = controller::appServices().webViewAvailable)
        return available();
    return webview::webViewAvailable();
}

std::optional<QString> saveFileDialog(const QString &name, const QString &directory)
{
    if (const auto &save = controller::appServices().saveFile)
        return save(name, directory);
    const QString path = QFileDialog::getSaveFileName(nullptr, QString(), QDir(directory).filePath(name));
    if (path.isEmpty())
        return std::nullopt;
    return path;
}

} // namespace tv::pages::shop
