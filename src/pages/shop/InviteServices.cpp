/*
 * Supplies what the invite actions need from outside: a panel client and a save dialog, both
 * replaceable at run time, and a wait driven by the default clock.
 */
#include "pages/shop/InviteServices.h"

#include "base/AppPaths.h"
#include "base/Clock.h"
#include "controller/AppServices.h"
#include "panel/PanelApiClient.h"

#include <QCoroFuture>
#include <QDir>
#include <QFileDialog>
#include <QPromise>

namespace tv::pages::shop {

namespace {

panel::PanelApiClient *g_client = nullptr;

} // namespace

panel::PanelApiClient &InviteServices::client()
{
    // A client set for tests wins over the one in appServices; setting null brings the fallbacks
    // back.
    if (g_client)
        return *g_client;
    if (panel::PanelApiClient *client = controller::appServices().panel)
        return *client;
    return panel::PanelApiClient::instance();
}

void InviteServices::setClientForTest(panel::PanelApiClient *client)
{
    g_client = client;
}

InviteServices::SaveDialog &InviteServices::saveDialog()
{
    // Returned by reference, so an assigned replacement stays for later calls.
    static SaveDialog dialog = [](const QString &name, const QString &directory) -> std::optional<QString> {
        const QString path = QFileDialog::getSaveFileName(nullptr, QString(), QDir(directory).filePath(name));
        if (path.isEmpty())
            return std::nullopt;
        return path;
    };
    return dialog;
}

QCoro::Task<> InviteServices::delay(qint64 ms)
{
    // Shared because the timer callback must be copyable, which a QPromise is not.
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    defaultClock().startTimer(ms, [promise] { promise->finish(); });
    co_await future;
}

} // namespace tv::pages::shop
