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

constexpr int proxyCount = 10000;

QByteArray bigProfile()
{
    QByteArray yaml = "proxies:\n";
    QByteArray members;
    for (int i = 0; i < proxyCount; ++i) {
        yaml += "  - {name: node-" + QByteArray::number(i) + ", type: ss, server: 127.0.0.1, port: "
            + QByteArray::number(1000 + i % 50000) + ", cipher: aes-128-gcm, password: pw" + QByteArray::number(i) + "}\n";
        members += (i ? ", node-" : "node-") + QByteArray::number(i);
    }
    yaml += "proxy-groups:\n  - {name: Main, type: select, proxies: [" + members + "]}\n";
    yaml += "rules:\n";
    for (int i = 0; i < 2000; ++i)
        yaml += "  - DOMAIN-SUFFIX,site" + QByteArray::number(i) + ".example,Main\n";
    yaml += "  - MATCH,Main\n";
    return yaml;
}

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
    bool ok = false;

    Program()
    {
        const QString home = dir.filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        AppPaths::instance().setOverride(AppPaths::Dir::support, home);
        AppPaths::instance().setOverride(AppPaths::Dir::cache, dir.filePath(QStringLiteral("cache")));
        CoreClientOptions options;
        options.socketPath = dir.filePath(QStringLiteral("core.sock"));
        options.corePath = QStringLiteral(TV_BIN_DIR "/core-sim");
        options.bus = &bus;
        client = std::make_unique<CoreClient>(options);
        core = std::make_unique<CoreController>(*client);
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

        profiles::writeBytesEnsuringExists(profiles::getProfilePath(1), profiles::scrambleProfileData(bigProfile()));
        config::Profile profile;
        profile.id = 1;
        profile.label = QStringLiteral("big");
        profile.lastUpdateDate = QDateTime::currentDateTime();
        notifier->setProfile(profile);
        container->set(state::currentProfileIdProvider, std::optional<qint64>(1));
        ok = true;
    }
    ~Program()
    {
        controller.reset();
        if (client)
            test::wait(client->destroy());
    }
};

Program *g_program = nullptr;

void BM_FullApplyOf10000Proxies(benchmark::State &state)
{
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
        for (const Group &g : list)
            groups += g.all.size();
        if (!g_program->global.lastSetupState || list.isEmpty())
            state.SkipWithError("the application did not reach the core");
    }
    state.counters["group_members"] = double(groups) / double(std::max<qint64>(1, state.iterations()));
}
BENCHMARK(BM_FullApplyOf10000Proxies)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(5);

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    {
        Program program;
        g_program = &program;
        benchmark::RunSpecifiedBenchmarks();
        g_program = nullptr;
    }
    benchmark::Shutdown();
    return 0;
}
