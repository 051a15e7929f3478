#include "pages/profiles/ProfilesSupport.h"

#include "core/HttpService.h"
#include "profiles/AppDatabase.h"
#include "controller/AppServices.h"
#include "state/Provider.h"
#include "widgets/WidgetMessages.h"

namespace tv::pages::profiles {

state::ProviderContainer &profilesContainer()
{
    if (state::ProviderContainer *c = controller::appServices().container)
        return *c;
    // A page shown before the start-up bound the area (a gallery, a test
    // without services) keeps its state in a container of its own.
    static state::ProviderContainer fallback;
    return fallback;
}

state::UserMessages &profilesMessages(QWidget *page, std::unique_ptr<state::UserMessages> &own)
{
    if (state::UserMessages *m = controller::appServices().messages)
        return *m;
    if (!own)
        own = std::make_unique<widgets::WidgetUserMessages>(page);
    return *own;
}

tv::profiles::RulesDao *profilesRules()
{
    tv::profiles::AppDatabase *database = controller::appServices().database;
    return database ? &database->rulesDao() : nullptr;
}

tv::profiles::ScriptsDao *profilesScripts()
{
    tv::profiles::AppDatabase *database = controller::appServices().database;
    return database ? &database->scriptsDao() : nullptr;
}

QCoro::Task<QByteArray> profilesFetchBytes(QUrl url)
{
    // Copied first: a test may replace the seam meanwhile.
    if (const auto fetch = controller::appServices().fetchBytes) {
        QByteArray bytes = co_await fetch(std::move(url));
        co_return bytes;
    }
    const core::HttpReply reply = co_await core::HttpService::instance().getFileResponseForUrl(std::move(url));
    co_return reply.raw;
}

} // namespace tv::pages::profiles
