#include "app/ChatHooks.h"

#include "base/AppLogger.h"
#include "controller/AppServices.h"
#include "pages/account/AccountPages.h"
#include "pages/support/ChatPages.h"
#include "panel/AccountProviders.h"

#include <QHostAddress>
#include <QUrl>

namespace tv::app {

namespace {

bool isLoopbackUrl(const QUrl &url)
{
    if (!url.isValid() || (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")))
        return false;
    if (url.host() == QLatin1String("localhost"))
        return true;
    const QHostAddress address(url.host());
    return !address.isNull() && address.isLoopback();
}

} // namespace

void installChatHooks(const controller::AppServices &services)
{
    pages::support::ChatServices &chat = pages::support::chatServices();
    state::ProviderContainer *container = services.container;
    chat.userInfo = [container]() -> std::optional<panel::UserInfo> {
        return container ? container->read(panel::userInfoProvider) : std::nullopt;
    };
    chat.subscribeInfo = [container]() -> std::optional<panel::SubscribeInfo> {
        return container ? container->read(panel::subscribeInfoProvider) : std::nullopt;
    };
    const QString crispBase = qEnvironmentVariable("TARNVALE_CRISP_BASE");
    if (!crispBase.isEmpty()) {
        if (isLoopbackUrl(QUrl(crispBase))) {
            chat.crispWebBase = crispBase;
            chat.crispClientUrl = crispBase + QStringLiteral("/client/l.js");
        } else {
            AppLogger::instance().log(QStringLiteral("TARNVALE_CRISP_BASE ignored: not a loopback address"), LogLevel::warning);
        }
    }
    pages::account::accountHooks().openCustomerService
        = [](const QWidget *context, bool withUserData) { pages::support::openCustomerService(context, withUserData); };
}

} // namespace tv::app
