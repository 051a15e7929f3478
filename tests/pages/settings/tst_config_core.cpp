// The configuration rows against the running program's shell and the core
// stand-in (core-sim, its requests recorded): the runtime rows reach the core
// at once, the others wait for the next apply, a refused administrator prompt
// leaves the TUN row off, and the port-conflict flow with really busy ports
// through the real dialog.

#include "../../core/CoreSimFixture.h"
#include "config/Preferences.h"
#include "config/SecretStore.h"
#include "controller/AppController.h"
#include "controller/GlobalState.h"
#include "controller/RootManagers.h"
#include "controller/ShellPorts.h"
#include "controller/Startup.h"
#include "core/CoreConfig.h"
#include "core/CoreController.h"
#include "core/CoreManager.h"
#include "core/CorePrivileges.h"
#include "core/SystemProxy.h"
#include "l10n/AppLocalizations.h"
#include "pages/settings/ConfigPages.h"
#include "pages/settings/ConfigRows.h"
#include "pages/settings/PortsDialog.h"
#include "profiles/AppDatabase.h"
#include "profiles/ProfileList.h"
#include "profiles/ProfilesDao.h"
#include "state/DerivedProviders.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "support/TestAppServices.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/InputDialogs.h"
#include "widgets/ListItems.h"
#include "widgets/Navigator.h"

#include <QLineEdit>
#include <QTcpServer>
#include <QTimer>

using namespace tv;
using namespace tv::controller;
using namespace tv::core;
using namespace tv::state;
using namespace coretest;
using namespace Qt::StringLiterals;

namespace {

int freePort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// A port held by "another program" for as long as the server lives.
std::unique_ptr<QTcpServer> holdPort()
{
    auto server = std::make_unique<QTcpServer>();
    server->listen(QHostAddress::LocalHost, 0);
    return server;
}

// The controller's window port with the settings area's real dialog.
class DialogWindowPort final : public WindowPort
{
public:
    QList<int> asked;
    QCoro::Task<> showWindow() override { co_return; }
    QCoro::Task<> hideWindow() override { co_return; }
    void closeWindow() override { }
    QCoro::Task<std::optional<int>> askForPort(int busyPort, QString) override
    {
        asked.append(busyPort);
        co_return co_await pages::settings::askForNewMixedPort(busyPort);
    }
};

struct Run
{
    CoreSimFixture &sim;
    profiles::AppDatabase database;
    config::Preferences preferences;
    std::unique_ptr<ProviderContainer> container;
    GlobalState global;
    Debouncer debouncer;
    CoreController core;
    CoreActions actions;
    profiles::ProfilesDao dao { database };
    profiles::ProfilesNotifier profilesNotifier;
    RecordingSystemProxy systemProxy;
    RecordingCorePrivileges privileges;
    RecordingTrayPort tray;
    DialogWindowPort window;
    RecordingUserMessages messages;
    std::unique_ptr<AppController> controller;
    std::unique_ptr<RootManagers> managers;
    tv::test::TestAppServices seam;

    Run(CoreSimFixture &fixture, int mixedPort)
        : sim(fixture)
        , database(fixture.home)
        , preferences([path = fixture.path(u"preferences.json"_s)] { return config::Preferences::openFile(path); },
                      std::make_shared<config::MemorySecretStore>())
        , container(createAppContainer(AppState::initial(14, Brightness::light), seeded(mixedPort), &database))
        , core(*fixture.client)
        , actions(*container, core, debouncer)
        , profilesNotifier(*container, dao)
    {
        connectTickToCore(global, core);
        global.setUserMessages(&messages);
        AppController::Services s;
        s.container = container.get();
        s.global = &global;
        s.preferences = &preferences;
        s.core = &core;
        s.debouncer = &debouncer;
        s.actions = &actions;
        s.profiles = &profilesNotifier;
        s.database = &database;
        s.systemProxy = &systemProxy;
        s.privileges = &privileges;
        s.window = &window;
        s.tray = &tray;
        AppController::Hooks h;
        h.exitProcess = [](int) {};
        controller = std::make_unique<AppController>(s, std::move(h));
        RootManagers::Parts parts;
        parts.container = container.get();
        parts.controller = controller.get();
        parts.core = &core;
        parts.bus = &fixture.bus;
        parts.actions = &actions;
        parts.debouncer = &debouncer;
        parts.hasWindow = true;
        managers = std::make_unique<RootManagers>(parts);
        seam->container = container.get();
        seam->messages = &messages;
        seam.apply();
    }
    ~Run()
    {
        managers.reset();
        controller.reset();
    }

    static config::Config seeded(int mixedPort)
    {
        config::Config config;
        config.patchClashConfig.mixedPort = mixedPort;
        config.networkProps.systemProxy = false;
        return config;
    }
};

// The data of every recorded request of `method`, in order.
QList<Json> recorded(const QString &path, const char *method)
{
    QList<Json> out;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return out;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const Json request = parseJson(line);
        if (request.value("method", std::string()) != method)
            continue;
        const Json &data = request["data"];
        out.append(data.is_string() ? parseJson(QByteArray::fromStdString(data.get<std::string>())) : data);
    }
    return out;
}

pages::settings::WatchedRow *row(QWidget *page, const char *name)
{
    for (pages::settings::ItemListView *list : page->findChildren<pages::settings::ItemListView *>())
        list->buildAll();
    auto *found = page->findChild<pages::settings::WatchedRow *>(QString::fromLatin1(name));
    if (!found)
        qFatal("no row %s", name);
    return found;
}

} // namespace

class TestConfigCore : public QObject
{
    Q_OBJECT

    std::unique_ptr<widgets::Navigator> navigator;

    template<typename D> D *topDialog()
    {
        auto *route = qobject_cast<widgets::DialogRoute *>(navigator->topRoute());
        return route ? qobject_cast<D *>(route->child()) : nullptr;
    }

private Q_SLOTS:
    void initTestCase() { l10n::AppLocalizations::load(l10n::Locale { u"en"_s, std::nullopt, std::nullopt }); }

    void init()
    {
        navigator = std::make_unique<widgets::Navigator>();
        navigator->resize(800, 600);
        navigator->show();
        widgets::Navigator::setAppNavigator(navigator.get());
    }

    void cleanup()
    {
        widgets::Navigator::setAppNavigator(nullptr);
        navigator.reset();
        // The core's answer to a request sent last (the traffic reset as the
        // proxy stops) may arrive while a test's fixture goes; its waiting
        // request resumes on a later turn of the event loop, given here, so
        // no request is left suspended when the suite ends.
        QCoreApplication::sendPostedEvents();
    }

    // Each runtime row reaches the core once the debounce has passed; the
    // rows read at the next apply send nothing.
    void runtimeRowsReachTheCore()
    {
        CoreSimFixture sim;
        const QString record = sim.path(u"requests.jsonl"_s);
        SimEnv env { { "TV_CORE_SIM_RECORD", record.toUtf8() } };
        Run run(sim, freePort());
        await(run.controller->attach());
        QCOMPARE(run.container->read(coreStatusProvider), CoreStatus::connected);
        const qsizetype before = recorded(record, "updateConfig").size();

        std::unique_ptr<QWidget> page(pages::settings::buildBasicConfigPage());
        const config::ClashConfig patch = run.container->read(patchClashConfigProvider);
        // Rows read only at the next apply: nothing goes to the core.
        row(page.get(), "geodataLoaderRow")->item()->tap();
        row(page.get(), "appendSystemDnsRow")->item()->tap();
        QTest::qWait(900);
        QCOMPARE(recorded(record, "updateConfig").size(), before);

        struct Case
        {
            const char *row;
            const char *key;
            Json value;
        };
        const QList<Case> cases = {
            { "allowLanRow", "allow-lan", !patch.allowLan },
            { "ipv6Row", "ipv6", !patch.ipv6 },
            { "unifiedDelayRow", "unified-delay", !patch.unifiedDelay },
            { "tcpConcurrentRow", "tcp-concurrent", !patch.tcpConcurrent },
            { "findProcessRow", "find-process-mode", "off" },
            { "externalControllerRow", "external-controller", "127.0.0.1:9090" },
        };
        for (const Case &c : cases) {
            row(page.get(), c.row)->item()->tap();
            QTRY_VERIFY2_WITH_TIMEOUT(recorded(record, "updateConfig").size() > 0
                                          && recorded(record, "updateConfig").last()[c.key] == c.value,
                                      c.row, 5000);
        }
        // The ports dialog's mixed port goes the same way.
        const int newPort = freePort();
        pages::settings::showPortsDialog(nullptr);
        QTest::qWait(50);
        auto *ports = topDialog<pages::settings::PortsDialog>();
        QVERIFY(ports);
        ports->fields().first()->edit()->setText(QString::number(newPort));
        ports->submit();
        QTRY_VERIFY_WITH_TIMEOUT(recorded(record, "updateConfig").last()["mixed-port"] == newPort, 5000);
    }

    // A refused administrator prompt: the core runs without TUN and the row,
    // like the stored flag, shows off; turning it on again asks again.
    void refusedPromptLeavesTunOff()
    {
        CoreSimFixture sim;
        const QString record = sim.path(u"requests.jsonl"_s);
        SimEnv env { { "TV_CORE_SIM_RECORD", record.toUtf8() } };
        Run run(sim, freePort());
        run.privileges.grantAnswer = AuthorizeCode::error;
        await(run.controller->attach());
        std::unique_ptr<QWidget> page(pages::settings::buildNetworkPage());
        auto *tun = row(page.get(), "tunRow");
        QVERIFY(!tun->item()->switchControl()->isChecked());
        tun->item()->tap();
        QVERIFY(tun->item()->switchControl()->isChecked());
        QTRY_COMPARE_WITH_TIMEOUT(run.privileges.grantCalls, 1, 5000);
        QTRY_VERIFY_WITH_TIMEOUT(!row(page.get(), "tunRow")->item()->switchControl()->isChecked(), 5000);
        QVERIFY(!run.container->read(patchClashConfigProvider).tun.enable);
        QVERIFY(!run.container->read(realTunEnableProvider));
        QTRY_VERIFY_WITH_TIMEOUT(!recorded(record, "updateConfig").isEmpty(), 5000);
        QVERIFY(recorded(record, "updateConfig").last()["tun"]["enable"] == Json(false));

        run.privileges.grantAnswer = AuthorizeCode::success;
        row(page.get(), "tunRow")->item()->tap();
        QTRY_COMPARE_WITH_TIMEOUT(run.privileges.grantCalls, 2, 5000);
    }

    // Busy port: answering the same port stops; a new busy port asks again;
    // a free one starts the proxy on it.
    void portConflictFlow()
    {
        CoreSimFixture sim;
        auto busy = holdPort();
        auto otherBusy = holdPort();
        const int busyPort = busy->serverPort();
        Run run(sim, busyPort);
        await(run.controller->attach());

        // The same port again: nothing more, the proxy stays stopped.
        QStringList prefilled;
        QList<QString> answers = { QString::number(busyPort) };
        QTimer answerer;
        answerer.setInterval(20);
        QObject::connect(&answerer, &QTimer::timeout, [&] {
            auto *dialog = topDialog<pages::settings::PortConflictDialog>();
            if (!dialog || answers.isEmpty())
                return;
            prefilled.append(dialog->field()->text());
            dialog->field()->setText(answers.takeFirst());
            dialog->confirmButton()->click();
        });
        answerer.start();
        await(run.controller->updateStatus(true));
        QCOMPARE(run.window.asked, QList<int> { busyPort });
        QCOMPARE(prefilled, QStringList { QString::number(busyPort + 1) });
        QVERIFY(!run.container->read(runTimeProvider).has_value());
        QCOMPARE(run.container->read(patchClashConfigProvider).mixedPort, busyPort);

        // Another busy port, then a free one.
        const int freeOne = freePort();
        answers = { QString::number(otherBusy->serverPort()), QString::number(freeOne) };
        prefilled.clear();
        await(run.controller->updateStatus(true));
        QCOMPARE(run.window.asked, (QList<int> { busyPort, busyPort, int(otherBusy->serverPort()) }));
        QCOMPARE(run.container->read(patchClashConfigProvider).mixedPort, freeOne);
        QTRY_VERIFY_WITH_TIMEOUT(run.global.startTime().has_value(), 10000);
        answerer.stop();
        await(run.controller->updateStatus(false));
    }
};

QTEST_MAIN(TestConfigCore)
#include "tst_config_core.moc"
