// The full application of a 10,000-proxy profile through the controller and
// core-sim: the profile read back through the core, the configuration
// generated, written scrambled, loaded by setupConfig, and the groups and
// providers read back into the providers.

#include "base/AppPaths.h"
#include "config/Preferences.h"
#include "config/SecretStore.h"
#include "controller/AppController.h"
#include "controller/GlobalState.h"
#include "controller/Startup.h"
#include "core/CoreClient.h"
#include "core/CoreController.h"
#include "core/CoreEventBus.h"
#include "core/CoreManager.h"
#include "profiles/AppDatabase.h"
#include "profiles/ProfileFiles.h"
#include "profiles/ProfileList.h"
#include "profiles/ProfilePaths.h"
#include "profiles/ProfilesDao.h"
#include "state/DerivedProviders.h"
#include "state/Providers.h"
#include "support/WaitTask.h"
#include "../BenchMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <memory>

using namespace tv;
using namespace tv::controller;
using namespace tv::core;

namespace {

// Read once at start-up and used both to build the profile and to check the result, so the check
// follows the size: 10,000 nodes normally, 20 in a smoke run.
const int proxyCount = bench::sized(10000, 20);

// Writes the YAML by hand, one node to a line, and gathers the node names on the way. The group
// must list exactly the names defined above it, so both come from the same loop.
QByteArray bigProfile()
{
    QByteArray yaml = "proxies:\n";
    QByteArray members;
    for (int i = 0; i < proxyCount; ++i) {
        // The modulo keeps the port at 50999 or below for whatever count; with 10,000 nodes the
        // ports run from 1000 to 10999.
        yaml += "  - {name: node-" + QByteArray::number(i) + ", type: ss, server: 127.0.0.1, port: "
            + QByteArray::number(1000 + i % 50000) + ", cipher: aes-128-gcm, password: pw" + QByteArray::number(i) + "}\n";
        members += (i ? ", node-" : "node-") + QByteArray::number(i);
    }
    yaml += "proxy-groups:\n  - {name: Main, type: select, proxies: [" + members + "]}\n";
    yaml += "rules:\n";
    for (int i = 0, n = bench::sized(2000, 10); i < n; ++i)
        yaml += "  - DOMAIN-SUFFIX,site" + QByteArray::number(i) + ".example,Main\n";
    // Rules are matched from the top, so the catch-all has to come last.
    yaml += "  - MATCH,Main\n";
    return yaml;
}

// Everything one apply needs, wired together once for all iterations. Members are destroyed in
// reverse order, so what is declared early outlives what points to it: the database outlives the
// container, and the temporary directory goes last.
struct Program
{
    QTemporaryDir dir { QDir::tempPath() + QStringLiteral("/tvbench-XXXXXX") };
    CoreEventBus bus;
    std::unique_ptr<CoreClient> client;
    std::unique_ptr<CoreController> core;
    std::unique_ptr<profiles::AppDatabase> database;
    std::unique_ptr<state::ProviderContainer> container;
    GlobalState global;
    Debouncer debouncer;
    std::unique_ptr<CoreActions> actions;
    std::unique_ptr<profiles::ProfilesDao> dao;
    std::unique_ptr<profiles::ProfilesNotifier> notifier;
    std::unique_ptr<AppController> controller;
    // The program's window watches the current profile for as long as it
    // runs; without a watcher the provider is released after the first apply
    // and every later apply would read an empty profile.
    QObject watcher;
    state::Subscription currentProfileWatch;
    // Stays false when the constructor returns early; the controller is then null and must not be
    // used.
    bool ok = false;

    Program()
    {
        const QString home = dir.filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        // Set before the database is opened and the profile path is asked for, so that paths taken
        // from AppPaths lie in the temporary directory.
        AppPaths::instance().setOverride(AppPaths::Dir::support, home);
        AppPaths::instance().setOverride(AppPaths::Dir::cache, dir.filePath(QStringLiteral("cache")));
        CoreClientOptions options;
        options.socketPath = dir.filePath(QStringLiteral("core.sock"));
        options.corePath = QStringLiteral(TV_BIN_DIR "/core-sim");
        options.bus = &bus;
        client = std::make_unique<CoreClient>(options);
        core = std::make_unique<CoreController>(*client);
        // An empty string means the core started; other text is the reason it did not.
        const QString started = test::wait(client->startCore());
        if (!started.isEmpty()) {
            std::fprintf(stderr, "core-sim did not start: %s\n", qPrintable(started));
            return;
        }
        test::wait(core->init(14));
        database = std::make_unique<profiles::AppDatabase>(home);
        container = createAppContainer(state::AppState::initial(14, state::Brightness::light), config::Config(), database.get());
        actions = std::make_unique<CoreActions>(*container, *core, debouncer);
        dao = std::make_unique<profiles::ProfilesDao>(*database);
        notifier = std::make_unique<profiles::ProfilesNotifier>(*container, *dao);
        AppController::Services s;
        s.container = container.get();
        s.global = &global;
        s.core = core.get();
        s.debouncer = &debouncer;
        s.actions = actions.get();
        s.profiles = notifier.get();
        s.database = database.get();
        controller = std::make_unique<AppController>(s);

        // The file is in place before the profile is registered and made current. The id 1 must be
        // the same in the path, the record and the current-profile provider.
        profiles::writeBytesEnsuringExists(profiles::getProfilePath(1), profiles::scrambleProfileData(bigProfile()));
        config::Profile profile;
        profile.id = 1;
        profile.label = QStringLiteral("big");
        profile.lastUpdateDate = QDateTime::currentDateTime();
        notifier->setProfile(profile);
        // The callback is empty because only the subscription counts. It is kept in a member so
        // that it lasts as long as the program.
        currentProfileWatch = container->listen(state::currentProfileIdProvider, &watcher,
                                                [](const std::optional<std::optional<qint64>> &, const std::optional<qint64> &) {});
        container->set(state::currentProfileIdProvider, std::optional<qint64>(1));
        ok = true;
    }
    // The controller goes first, as it was given raw pointers to the other members. The client's
    // shutdown is waited for here, while the bus and the core controller still exist.
    ~Program()
    {
        controller.reset();
        if (client)
            test::wait(client->destroy());
    }
};

// A registered benchmark function receives only its State, so main hands the program over through
// this pointer, which is set only while the program lives.
Program *g_program = nullptr;

// Each iteration applies the same profile, then reads the groups back and counts their members.
// The reading and counting lie within the measured time.
void BM_FullApplyOf10000Proxies(benchmark::State &state)
{
    // An error reported here is counted by CheckingReporter, so a missing core fails the run
    // instead of passing with no figures.
    if (!g_program || !g_program->ok) {
        state.SkipWithError("no core-sim");
        return;
    }
    ApplyOptions options = ApplyOptions::forced();
    options.silent = true;
    qint64 groups = 0;
    for (auto _ : state) {
        test::wait(g_program->controller->applyProfile(options));
        const QList<Group> list = g_program->container->read(state::groupsProvider);
        qint64 members = 0;
        for (const Group &g : list)
            members += g.all.size();
        // Summed over the iterations and divided by their number below, which gives the members
        // per apply: at least 20,000 at full size, 40 in a smoke run.
        groups += members;
        // Every apply must have carried the whole profile: the 10,000 nodes in
        // the profile's group and again in the global one.
        if (!g_program->global.lastSetupState || members < 2 * proxyCount)
            state.SkipWithError("the application did not carry the whole profile to the core");
    }
    state.counters["group_members"] = double(groups) / double(std::max<qint64>(1, state.iterations()));
    state.SetLabel("no goal set: reported for the record");
}
// Wall time, because the core works in another process whose CPU time would not show here. The
// fixed count of 5 takes precedence over the minimum time that a smoke run passes.
BENCHMARK(BM_FullApplyOf10000Proxies)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::BenchArgs args(argc, argv);
    if (!bench::initBenchmarks(args))
        return 1;
    int status = 0;
    {
        // The inner scope ends the program while the application object still exists, since its
        // destructor waits on the client. The pointer is cleared before that.
        Program program;
        g_program = &program;
        bench::CheckingReporter reporter;
        status = bench::runBenchmarks(reporter);
        g_program = nullptr;
    }
    benchmark::Shutdown();
    // No goals are recorded here, so the status rests on reported errors alone.
    return status;
}
