/*
 * Fills the account flows' service table with lambdas that note each operation as a short text in
 * calls and then change the provider container, so a test can check both the order of steps and
 * the resulting state. A flow's task goes to runVirtual, which alternates real event-loop turns,
 * needed for network replies, with small steps of the virtual clock, needed for pauses. The
 * switches of the fixture are read when an operation runs, so they can change in the middle of a
 * flow. Construction replaces process-wide settings such as paths, panel address and log writer,
 * so two fixtures must not be alive together.
 */
#pragma once

// What the account-flow tests share: the panel stand-in with a logged-in
// user, the real panel client, a provider container, virtual time for the
// flows' pauses, and recorders in place of the controller's operations.
// Profiles are downloaded for real from panel-sim and stored through a core
// link without a process (FakeCoreClient accepts every configuration).

#include "FakeCoreClient.h"
#include "base/AppLogger.h"
#include "base/AppPaths.h"
#include "base/Debouncer.h"
#include "config/Preferences.h"
#include "config/SecretStore.h"
#include "controller/AccountServices.h"
#include "core/CoreController.h"
#include "l10n/AppLocalizations.h"
#include "panel/AccountProviders.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelSimProcess.h"
#include "panel/RemoteAppConfig.h"
#include "profiles/ProfileList.h"
#include "profiles/ProfileUpdate.h"
#include "state/Provider.h"
#include "state/Providers.h"

#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace tv::test {

// A port on 127.0.0.1 that nothing listens on.
inline quint16 closedPort()
{
    // Port 0 lets the system pick a free port. The number has to be read before close(), after
    // which serverPort() answers 0.
    QTcpServer server;
    server.listen(QHostAddress::LocalHost, 0);
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

// Runs a flow to its end: the event loop turns (network replies arrive) and,
// whenever a pause of the flow waits on the virtual clock, time moves on in
// steps of 10 ms.
template<typename T> T runVirtual(QCoro::Task<T> task, VirtualClock &clock)
{
    bool done = false;
    std::exception_ptr error;
    // The lambda captures nothing and takes everything as parameters, because a coroutine keeps
    // its parameters in its own frame but reaches captures through the lambda object. The optional
    // covers a flow that throws and so has no result.
    auto guarded = [](QCoro::Task<T> inner, bool &finished, std::exception_ptr &failure) -> QCoro::Task<std::optional<T>> {
        std::optional<T> out;
        try {
            out = co_await std::move(inner);
        } catch (...) {
            // Keeping the exception instead of letting it out means the finished flag is set on
            // failure too; otherwise the loop below would turn until its time limit.
            failure = std::current_exception();
        }
        finished = true;
        co_return out;
    };
    auto outer = guarded(std::move(task), done, error);
    // The limit of 60 seconds is real time, so a flow may pass through hours of virtual time as
    // long as the loop keeps up.
    QElapsedTimer real;
    real.start();
    while (!done && real.elapsed() < 60000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        // The flow may have ended while events were handled, and the clock then stays at the
        // moment it ended. With no timer pending the flow waits on something real, and virtual
        // time stands still. A pause of 300 ms takes thirty rounds.
        if (!done && clock.pendingTimers() > 0)
            clock.advance(10);
    }
    if (!done)
        throw std::runtime_error("the flow did not finish");
    // This has to come before the result is taken, since the optional is empty after an exception.
    if (error)
        std::rethrow_exception(error);
    return std::move(*QCoro::waitFor(std::move(outer)));
}

inline void runVirtual(QCoro::Task<> task, VirtualClock &clock)
{
    // std::optional cannot hold void, so the task is wrapped into one that answers true and goes
    // through the template above. Exceptions pass through the wrapper unchanged.
    auto wrap = [](QCoro::Task<> inner) -> QCoro::Task<bool> {
        co_await std::move(inner);
        co_return true;
    };
    runVirtual(wrap(std::move(task)), clock);
}

// Lets the event loop and virtual time run for `ms` of virtual time.
inline void passVirtual(VirtualClock &clock, qint64 ms)
{
    // Unlike runVirtual, this moves the clock even when no timer waits. The span is rounded up to
    // whole steps: 25 ms makes three steps, 30 ms in all.
    for (qint64 t = 0; t < ms; t += 10) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
        clock.advance(10);
    }
    // A last turn handles whatever the timers of the final step have queued.
    QCoreApplication::processEvents();
}

// The service lambdas capture this and the table holds pointers to members, so a fixture has to
// stay where it was built.
class AccountFixture
{
public:
    // The first seeded user has this token, logIn() saves it, and subUrl() ends in it by default;
    // the three have to agree.
    static constexpr const char *userToken = "tok-a";
    static constexpr const char *otherToken = "tok-b";

    AccountFixture()
    {
        l10n::AppLocalizations::load(l10n::Locale { QStringLiteral("en"), std::nullopt, std::nullopt });
        AppPaths::instance().setOverride(AppPaths::Dir::support, dir.filePath(QStringLiteral("home")));
        AppPaths::instance().setOverride(AppPaths::Dir::cache, dir.filePath(QStringLiteral("cache")));
        const QString file = dir.filePath(QStringLiteral("preferences.json"));
        // The file name is captured by value because the local variable is gone once the
        // constructor returns, while Preferences keeps the opener.
        prefs = std::make_unique<config::Preferences>([file] { return config::Preferences::openFile(file); }, secrets);
        client = std::make_unique<panel::PanelApiClient>();
        client->setPreferences(prefs.get());
        client->retryPauseUnit = std::chrono::milliseconds(20);
        // The address is set before applyBaseUrl(), so that the client takes up the simulator's
        // address and not an earlier one.
        panel::setApiBaseUrl(api());
        client->applyBaseUrl();
        panel::setCachedRemoteConfig(std::nullopt);
        fakeCore.respond = [](ActionMethod, const Json &) { return std::optional<Json>(Json("")); };

        services.container = &container;
        services.panel = client.get();
        services.clock = &clock;
        services.debouncer = &debouncer;
        services.isOffline = [this] { return offline; };
        services.downloadProfile = [this](config::Profile p) -> QCoro::Task<config::Profile> {
            // Noted before the download starts, so a failed one still shows in calls. The
            // shortened address keeps the changing port numbers out of the expected texts.
            calls << QStringLiteral("download ") + shortUrl(p.url);
            config::Profile out;
            out = co_await profiles::updateProfileFromUrl(coreController, p);
            co_return out;
        };
        services.applyProfile = [this](bool silent, bool isPrepare) -> QCoro::Task<> {
            // Not silent with isPrepare gives "apply"; silent without isPrepare gives "apply
            // silent full".
            calls << (silent ? QStringLiteral("apply silent") : QStringLiteral("apply"))
                    + (isPrepare ? QString() : QStringLiteral(" full"));
            // One time is added for each call of applyProfile, failed ones included. The debounced
            // apply of putProfile adds none.
            times << clock.elapsedMs();
            // The hook runs before applyFails is read, so it can make this very call fail.
            if (onApply)
                onApply();
            if (applyFails)
                throw std::runtime_error("apply failed");
            co_return;
        };
        services.putProfile = [this](const config::Profile &p) {
            calls << QStringLiteral("put ") + shortUrl(p.url);
            container.set(state::profilesProvider, profiles::putProfileInList(container.read(state::profilesProvider), p).first);
            // Only the current profile schedules an apply, and with no current profile the empty
            // optional matches no id. The debouncer runs on the virtual clock, so its text appears
            // in calls only once a test moves time on.
            if (debounceOnPut && container.read(state::currentProfileIdProvider) == std::optional<qint64>(p.id))
                debouncer.call(FunctionTag::applyProfile, [this] { calls << QStringLiteral("debounced apply"); });
        };
        services.addProfile = [this](const config::Profile &p) {
            calls << QStringLiteral("add ") + shortUrl(p.url);
            container.set(state::profilesProvider, profiles::putProfileInList(container.read(state::profilesProvider), p).first);
            // The first profile added becomes the current one; later ones leave the choice alone.
            // putProfile never changes it.
            if (!container.read(state::currentProfileIdProvider))
                container.set(state::currentProfileIdProvider, std::optional<qint64>(p.id));
        };
        services.deleteProfile = [this](qint64 id) -> QCoro::Task<> {
            calls << QStringLiteral("delete %1").arg(id);
            // Thrown before the list is touched, so a failed deletion is noted in calls while the
            // profile stays.
            if (deleteFails)
                throw std::runtime_error("disk gone");
            QList<config::Profile> list = container.read(state::profilesProvider);
            list.removeIf([id](const config::Profile &p) { return p.id == id; });
            container.set(state::profilesProvider, list);
            co_return;
        };
        services.updateProfile = [this](config::Profile p) -> QCoro::Task<> {
            // An update downloads and stores in one step and leaves only this text, with no
            // "download" or "put" beside it. If the download throws, the list stays as it was.
            calls << QStringLiteral("update ") + shortUrl(p.url);
            config::Profile out;
            out = co_await profiles::updateProfileFromUrl(coreController, p);
            container.set(state::profilesProvider,
                          profiles::putProfileInList(container.read(state::profilesProvider), out).first);
        };
        services.getCurrentGroups = [this] {
            QList<tv::core::Group> groups;
            // With groupsAtMs at 500 the list is empty at 490 ms and holds the one group from 500
            // ms on; the default 0 shows it from the start.
            if (clock.elapsedMs() >= groupsAtMs) {
                tv::core::Group g;
                g.name = QStringLiteral("Proxy");
                groups << g;
            }
            return groups;
        };
        services.updateTray = [this] { calls << QStringLiteral("tray"); };

        AppLogger::instance().setWriter([this](const QString &line) { logs << line; });
        // The settings saver keeps it observed in the application.
        container.listen(state::currentProfileIdProvider, &observer,
                         [](const std::optional<std::optional<qint64>> &, const std::optional<qint64> &) {});
    }

    ~AccountFixture()
    {
        // The writer is process-wide and points into this fixture, so it has to be taken away
        // before logs is destroyed.
        AppLogger::instance().setWriter({});
        // The client holds a plain pointer to prefs and so goes while prefs still exists.
        client.reset();
        panel::setApiBaseUrl(std::nullopt);
        panel::setCachedRemoteConfig(std::nullopt);
    }

    bool started() const { return sim.started(); }
    QString api() const { return sim.base() + QStringLiteral("/api/v1"); }
    QString deadBase() const { return QStringLiteral("http://127.0.0.1:%1").arg(deadPort); }
    QString subUrl(const char *token = userToken) const { return sim.base() + QStringLiteral("/sub/") + QLatin1String(token); }
    QString deadSubUrl(const char *token = userToken) const
    {
        return deadBase() + QStringLiteral("/sub/") + QLatin1String(token);
    }

    // Addresses with the two bases written as {sim} and {dead}.
    QString simUserBase() const { return QStringLiteral("http://u@127.0.0.1:%1").arg(sim.port); }
    QString shortUrl(QString url) const
    {
        url.replace(simUserBase(), QStringLiteral("{simuser}"));
        url.replace(sim.base(), QStringLiteral("{sim}"));
        url.replace(deadBase(), QStringLiteral("{dead}"));
        return url;
    }
    QString longUrl(QString url) const
    {
        url.replace(QStringLiteral("{simuser}"), simUserBase());
        url.replace(QStringLiteral("{sim}"), sim.base());
        url.replace(QStringLiteral("{dead}"), deadBase());
        return url;
    }

    // The panel's users: the logged-in one with `subscribe` as its
    // "/user/getSubscribe" data, and a second one whose profile exists too.
    void seedUsers(const Json &subscribe, const Json &stat = Json::array({ 3, 1, 0 }))
    {
        Json users = Json::array();
        users.push_back(Json { { "email", "user@tarnvale.test" },
                               { "password", "secret123" },
                               { "token", userToken },
                               { "balance", 1234 },
                               { "commission_balance", 56 },
                               { "subscribe", subscribe },
                               { "stat", stat },
                               { "profile", "proxies: []\nproxy-groups: []\nrules: []\n" } });
        users.push_back(Json { { "email", "other@tarnvale.test" }, { "password", "secret123" }, { "token", otherToken } });
        sim.seed(Json { { "users", users } });
    }

    // Hands the token straight to the client, without going through the email and password of the
    // seeded user.
    void logIn() { panel::test::run(client->saveToken(QString::fromLatin1(userToken))); }

    QList<config::Profile> profiles() { return container.read(state::profilesProvider); }
    std::optional<config::Profile> profileOf(qint64 id)
    {
        // profiles() returns a copy, which the loop keeps alive to its end; the match is copied
        // out, so changing it does not change the container.
        for (const config::Profile &p : profiles()) {
            if (p.id == id)
                return p;
        }
        return std::nullopt;
    }

    QStringList logsContaining(const QString &part) const
    {
        QStringList out;
        for (const QString &l : logs) {
            if (l.contains(part))
                out << l;
        }
        return out;
    }

    // Declared first, so the simulator exists when the constructor body asks for its address and
    // is destroyed after the client and everything else here.
    panel::test::PanelSimProcess sim;
    QTemporaryDir dir;
    std::shared_ptr<config::MemorySecretStore> secrets = std::make_shared<config::MemorySecretStore>();
    std::unique_ptr<config::Preferences> prefs;
    std::unique_ptr<panel::PanelApiClient> client;
    state::ProviderContainer container;
    QObject observer;
    // The debouncer below keeps this clock's address, so the clock has to be declared before it;
    // fakeCore and coreController follow the same rule.
    VirtualClock clock;
    Debouncer debouncer { &clock };
    FakeCoreClient fakeCore;
    tv::core::CoreController coreController { fakeCore };
    controller::AccountServices services;
    // Chosen once for each fixture, so every address built on deadBase() is the same throughout a
    // test.
    quint16 deadPort = closedPort();

    bool offline = false;
    bool applyFails = false;
    bool deleteFails = false;
    std::function<void()> onApply;
    bool debounceOnPut = false; // putProfile schedules the debounced apply, as the controller's does
    qint64 groupsAtMs = 0; // the current groups appear at this virtual time
    // All services write into this one list, so it also shows the order between different
    // operations.
    QStringList calls;
    QList<qint64> times;
    QStringList logs;
};

// A list of texts from plain literals (the build forbids the implicit cast).
inline QStringList texts(std::initializer_list<const char *> items)
{
    QStringList out;
    for (const char *item : items)
        out << QString::fromUtf8(item);
    return out;
}

// Fields not set here keep their defaults. The label follows from the id, P7 for 7.
inline config::Profile urlProfile(qint64 id, const QString &url)
{
    config::Profile p;
    p.id = id;
    p.label = QStringLiteral("P%1").arg(id);
    p.url = url;
    p.autoUpdateDuration = std::chrono::hours(24);
    return p;
}

} // namespace tv::test
