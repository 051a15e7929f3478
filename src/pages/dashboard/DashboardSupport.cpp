#include "pages/dashboard/DashboardSupport.h"

#include "controller/AppServices.h"
#include "core/CampusModeNames.h"
#include "core/DohResolver.h"
#include "panel/ApiHostResolver.h"
#include "panel/PanelApiClient.h"
#include "panel/RemoteAppConfig.h"
#include "profiles/ProfileFiles.h"
#include "profiles/ProfilePaths.h"
#include "state/Providers.h"

#include <QCoroFuture>
#include <QFile>
#include <QtConcurrent/QtConcurrentRun>

namespace tv::pages {

namespace {

QCoro::Task<QStringList> campusHostsOfRemoteConfig()
{
    const panel::RemoteAppConfig config = co_await controller::appRemoteConfig();
    co_return config.campusHosts;
}

// The profile's stored text, unscrambled, read on a worker; none when the
// file is missing or cannot be read.
std::optional<QByteArray> readProfileBytes(const QString &path)
{
    // None means the file could not be opened. A file that opens is passed on even when it is
    // empty, so the two cases stay apart.
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    return profiles::scrambleProfileData(file.readAll());
}

// The server names of a profile for campus mode: its stored text, else the
// core's parse of the current profile.
QCoro::Task<QStringList> serverDomainsOfProfile(config::Profile profile)
{
    const QString path = profiles::getProfilePath(profile.id);
    QFuture<std::optional<QByteArray>> reading = QtConcurrent::run([path] { return readProfileBytes(path); });
    // The file is read on a pool thread while this coroutine is suspended, so the GUI thread is
    // not held up by the disk.
    const std::optional<QByteArray> bytes = co_await reading;
    core::ProfileBytesReader reader = [bytes] { return bytes; };
    core::ServerNamesFallback fallback = []() -> QCoro::Task<QStringList> {
        // Taken when the fallback runs, so a profile switch during the read above is noticed here.
        const std::optional<qint64> current = dashboardContainer().read(state::currentProfileIdProvider);
        core::ProfileConfigReader parse;
        if (core::CoreController *coreController = controller::appServices().core)
            parse = [coreController](qint64 id) { return profiles::getProfileConfig(*coreController, id); };
        return core::configServerDomains(current, std::move(parse));
    };
    QStringList names = co_await core::profileServerDomains(std::move(reader), std::move(fallback));
    co_return names;
}

QCoro::Task<OrderedMap<QString, QString>> resolveOverDoh(QStringList names)
{
    OrderedMap<QString, QString> pairs = co_await core::DohResolver::instance().resolveDomains(std::move(names));
    co_return pairs;
}

QCoro::Task<void> restartForCampus()
{
    co_await controller::appRestartCore();
}

} // namespace

controller::AccountServices dashboardAccountServices()
{
    const controller::AppServices &app = controller::appServices();
    // A supplied factory replaces the whole result, including the panel and resolver fallbacks
    // below.
    if (app.accountServices)
        return app.accountServices();
    controller::AccountServices a = controller::accountServicesFor(app);
    // The container may stay none: the card then shows its failed view
    // instead of loading.
    if (!a.panel)
        a.panel = &panel::PanelApiClient::instance();
    if (!app.resolver)
        a.useResolver(panel::ApiHostResolver::instance());
    // May be null, and is handed on that way.
    a.clock = app.clock;
    return a;
}

core::CampusModeServices dashboardCampusServices()
{
    const controller::AppServices &app = controller::appServices();
    core::CampusModeServices campus;
    // Only the address is kept, so the container must outlive the returned services.
    campus.container = &dashboardContainer();
    campus.remoteCampusHosts = campusHostsOfRemoteConfig;
    // Each helper is chosen on its own: supplying a name reader but no resolver still uses DNS
    // over HTTPS for the addresses.
    campus.profileServerDomains = app.profileServerDomains ? app.profileServerDomains : serverDomainsOfProfile;
    campus.resolveDomains = app.resolveDomains ? app.resolveDomains : resolveOverDoh;
    campus.restartCore = restartForCampus;
    return campus;
}

state::ProviderContainer &dashboardContainer()
{
    // Checked in debug builds only; callers must make sure that start-up has set the container.
    Q_ASSERT_X(controller::appServices().container, "dashboard", "no provider container");
    return *controller::appServices().container;
}

} // namespace tv::pages
