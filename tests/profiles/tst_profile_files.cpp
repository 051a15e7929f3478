// Profile files, downloads and the script apply against the stand-ins: the
// core checks and reads back what is stored (core-sim), the subscription is
// downloaded from panel-sim.

#include "core/CoreController.h"
#include "core/CoreSimFixture.h"
#include "core/HttpService.h"
#include "l10n/AppLocalizations.h"
#include "panel/PanelSimProcess.h"
#include "profiles/AppDatabase.h"
#include "profiles/OverwriteScripts.h"
#include "profiles/ProfileFiles.h"
#include "profiles/ProfileList.h"
#include "profiles/ProfilePaths.h"
#include "profiles/ProfileUpdate.h"
#include "profiles/ScriptRunner.h"
#include "state/Providers.h"

#include <QDir>
#include <QFile>
#include <QTest>

using namespace tv;
using namespace tv::profiles;
using config::Profile;
using coretest::await;
using coretest::CoreSimFixture;
using coretest::SimEnv;
using tv::core::Group;
using tv::core::Result;
using tv::core::SetupParams;

namespace {

// The rules are appended as a top-level key, so simConfig() has to end with a line break and hold
// no rules of its own. saveAndReadBack relies on both: profile 42 must read back exactly these two
// rules, and profile 43, saved from the bare simConfig(), none.
const QByteArray profileYaml = coretest::simConfig() + "rules:\n  - DOMAIN,ads.test,REJECT\n  - MATCH,Main\n";

// A file that cannot be opened gives a marker text instead of an empty array, so a missing file
// differs from an empty one and shows up by name in a failed comparison.
QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Hidden and system entries count too, so an empty list means that no working file or folder of
// any kind was left behind. A scratch folder that does not exist also gives an empty list.
QStringList scratchEntries()
{
    return QDir(getScratchDirPath()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
}

// The interval is fixed at 24 hours, which download() uses to show that the 6 announced by the
// panel does not replace it. Without a url the profile has no address to download from.
Profile makeProfile(qint64 id, const QString &label = {}, const QString &url = {})
{
    Profile p;
    p.id = id;
    p.label = label;
    p.url = url;
    p.autoUpdateDuration = std::chrono::hours(24);
    return p;
}

// The text a task failed with; empty when it succeeded.
template<typename T> QString failureOf(QCoro::Task<T> task)
{
    // The value of a successful task is dropped. Only exceptions derived from std::exception
    // become text; others pass through and fail the test. An exception with an empty message would
    // look like success.
    try {
        await(std::move(task));
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return {};
}

// A running core-sim behind a controller, initialised on the fixture's home.
struct Core
{
    // The cache path is redirected into the fixture's folder before the core starts. The && stops
    // after a failed start, so the core is initialised only when startCore() gave no error text. A
    // constructor cannot fail a test by itself, so each test checks started first.
    explicit Core(tv::core::CoreClientOptions options = {})
        : fixture(options)
    {
        AppPaths::instance().setOverride(AppPaths::Dir::cache, fixture.path(QStringLiteral("cache")));
        started = await(fixture.client->startCore()).isEmpty() && initialise();
    }

    bool initialise() { return await(initialiseAsync()); }

    // This is a coroutine of its own so that the restart in applyScriptWithTheCore can co_await
    // it; the constructor uses the blocking form, initialise().
    QCoro::Task<bool> initialiseAsync()
    {
        const Json params = Json { { "home-dir", toStd(fixture.home) }, { "version", 1 } };
        // The parameters are dumped to text and that text is wrapped again, so the core receives a
        // JSON string holding JSON, not an object.
        const Json text = Json(dumpJsonStd(params));
        std::optional<Json> answer;
        answer = co_await fixture.client->invoke(ActionMethod::initClash, text);
        // No answer, an answer that is not a boolean and a plain false all count as failure. The
        // type is tested before get<bool>(), which throws on another type.
        co_return answer && answer->is_boolean() && answer->get<bool>();
    }

    // It must stay declared before the controller: members are built in this order and the
    // controller takes a reference to the fixture's client. On destruction the controller
    // therefore goes first.
    CoreSimFixture fixture;
    tv::core::CoreController controller { *fixture.client };
    bool started = false;
};

} // namespace

// Every test that needs a core builds its own, so files and core state do not carry over from one
// test to the next. What does outlive a test is process-wide, such as the download limit of
// HttpService, and has to be put back.
class TestProfileFiles : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void saveAndReadBack();
    void uncheckedContentIsNotStored();
    void deleteFiles();
    void deleteProfileMovesTheCurrentProfile();
    void download();
    void downloadFailures_data();
    void downloadFailures();
    void downloadLimit();
    void listedUpdateClearsTheFlag();
    void applyScriptWithTheCore();
};

void TestProfileFiles::initTestCase()
{
    // Qt Test runs this before the other slots, so downloadFailures_data() can already read its
    // expected message from the English texts.
    l10n::AppLocalizations::load(l10n::Locale { QStringLiteral("en"), std::nullopt, std::nullopt });
}

void TestProfileFiles::saveAndReadBack()
{
    Core core;
    QVERIFY(core.started);
    // The second of slack allows for a date kept without milliseconds: a save at 12:00:05.700
    // stored as 12:00:05 is still later than 12:00:04.700.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    const Profile saved = await(saveProfileFile(core.controller, makeProfile(42, QStringLiteral("P")), profileYaml));
    QVERIFY(saved.lastUpdateDate && *saved.lastUpdateDate >= before);
    QCOMPARE(saved.label, QStringLiteral("P"));

    // Stored scrambled, as long as the content, and reads back.
    const QByteArray stored = readFile(getProfilePath(42));
    QCOMPARE(stored.size(), profileYaml.size());
    QVERIFY(stored != profileYaml);
    QVERIFY(!stored.contains("proxies"));
    // Scrambling is its own inverse: the same function turns stored bytes back into the content,
    // and other tests use it to write a stored file by hand.
    QCOMPARE(scrambleProfileData(stored), profileYaml);
    QVERIFY(scratchEntries().isEmpty());

    // A content the core refuses: its message, the old file as it was.
    const QString refused = failureOf(saveProfileFile(core.controller, makeProfile(42), "proxies: [\n  - {name: a"));
    // The list and the map are left open, so this content already fails as YAML. The prefix is
    // enough to tell the parser's message from others.
    QVERIFY2(refused.startsWith(QStringLiteral("yaml:")), qPrintable(refused));
    // This content is valid YAML, but the group names a proxy that is defined nowhere. It shows
    // that the core checks the meaning as well as the syntax, and that its message names the
    // culprit.
    const QString badGroup = failureOf(
        saveProfileFile(core.controller, makeProfile(42), "proxy-groups:\n  - {name: G, type: select, proxies: [ghost]}\n"));
    QVERIFY2(badGroup.contains(QStringLiteral("ghost")), qPrintable(badGroup));
    // The bytes are compared with those read after the first save, so neither refused attempt may
    // have touched the file, not even to write the same content anew in another form.
    QCOMPARE(readFile(getProfilePath(42)), stored);
    QVERIFY(scratchEntries().isEmpty());

    // Read back through the core: "rule" becomes "rules".
    const Json config = await(getProfileConfig(core.controller, 42));
    QVERIFY(!config.contains("rule"));
    QCOMPARE(dumpJson(config.at("rules")), QByteArray(R"(["DOMAIN,ads.test,REJECT","MATCH,Main"])"));
    QCOMPARE(config.at("proxies").size(), size_t(3));
    QVERIFY(config.at("proxies")[0].at("server") == Json("127.0.0.1"));
    QVERIFY(scratchEntries().isEmpty());

    // Without rules the key is there, as null.
    await(saveProfileFile(core.controller, makeProfile(43), coretest::simConfig()));
    const Json noRules = await(getProfileConfig(core.controller, 43));
    QVERIFY(noRules.contains("rules"));
    QVERIFY(noRules.at("rules").is_null());

    QCOMPARE(failureOf(getProfileConfig(core.controller, 44)), QStringLiteral("Profile file not found"));
    QVERIFY(scratchEntries().isEmpty());
}

void TestProfileFiles::uncheckedContentIsNotStored()
{
    tv::core::CoreClientOptions options;
    options.defaultTimeoutMs = 400;
    // The variable has to be set before the Core below is built, because the simulator process
    // takes over the environment when it starts. With validateConfig unanswered, the save can only
    // end by the 400 ms timeout set above.
    SimEnv env { { "TV_CORE_SIM_SILENT", "validateConfig" } };
    Core core(options);
    QVERIFY(core.started);
    // The older file is written directly, since a regular save would need the very check that
    // stays unanswered here.
    writeBytesEnsuringExists(getProfilePath(7), scrambleProfileData("old: 1\n"));
    const QString failure = failureOf(saveProfileFile(core.controller, makeProfile(7), profileYaml));
    QVERIFY2(failure.contains(QStringLiteral("no answer")), qPrintable(failure));
    // A check without an answer is treated like a refusal: the earlier content stays.
    QCOMPARE(scrambleProfileData(readFile(getProfilePath(7))), QByteArray("old: 1\n"));
    QVERIFY(scratchEntries().isEmpty());
}

void TestProfileFiles::deleteFiles()
{
    Core core;
    QVERIFY(core.started);
    await(saveProfileFile(core.controller, makeProfile(5), profileYaml));
    const QString providers = getProvidersDirPath(5);
    QVERIFY(QDir().mkpath(providers + QStringLiteral("/proxies")));
    writeBytesEnsuringExists(providers + QStringLiteral("/proxies/remote.yaml"), "x");
    // A link inside the providers folder to a file elsewhere: the link goes, the file stays.
    const QString outside = core.fixture.path(QStringLiteral("outside.txt"));
    writeBytesEnsuringExists(outside, "keep");
    QVERIFY(QFile::link(outside, providers + QStringLiteral("/link")));

    await(deleteProfileFiles(core.controller, 5));
    QVERIFY(!QFile::exists(getProfilePath(5)));
    QVERIFY(!QFileInfo::exists(providers));
    QCOMPARE(readFile(outside), QByteArray("keep"));

    // The core deletes nothing outside its home directory, also not through "..".
    QVERIFY(!await(core.controller.deleteFile(outside)).isEmpty());
    // As text this path begins with the home directory, so a plain prefix comparison would accept
    // it. The refusal shows that the ".." is resolved first.
    QVERIFY(!await(core.controller.deleteFile(core.fixture.home + QStringLiteral("/../outside.txt"))).isEmpty());
    QVERIFY(QFile::exists(outside));
}

void TestProfileFiles::deleteProfileMovesTheCurrentProfile()
{
    Core core;
    QVERIFY(core.started);
    QTemporaryDir dir;
    // The order of these locals matters: they are destroyed in reverse, so the notifier goes
    // before the container and the database it refers to, and the folder goes last.
    AppDatabase db(dir.path());
    state::ProviderContainer container;
    ProfilesNotifier notifier(container, db.profilesDao());
    // The labels become 10, 20 and 30. Only profile 1 gets a file below, so the deletions of 3 and
    // 2 also cover profiles that have none.
    for (qint64 id : { 1, 2, 3 })
        notifier.setProfile(makeProfile(id, QString::number(id * 10)));
    await(saveProfileFile(core.controller, makeProfile(1), profileYaml));
    QObject context;
    container.listen(state::currentProfileIdProvider, &context, [](const auto &, const auto &) {});
    container.set(state::currentProfileIdProvider, std::optional<qint64>(1));
    // Counts the calls of the stop callback, which is due only when no profile is left to become
    // the current one.
    int stops = 0;
    auto stop = [&stops] { ++stops; };

    deleteProfileAndFiles(container, notifier, core.controller, 1, stop);
    // The call above is not awaited: the current profile has already moved when it returns, while
    // the file goes later. That is why the file is polled with QTRY_VERIFY.
    QCOMPARE(container.read(state::currentProfileIdProvider), std::optional<qint64>(2));
    QTRY_VERIFY(!QFile::exists(getProfilePath(1)));

    // Another profile than the current one: the current stays.
    deleteProfileAndFiles(container, notifier, core.controller, 3, stop);
    QCOMPARE(container.read(state::currentProfileIdProvider), std::optional<qint64>(2));
    deleteProfileAndFiles(container, notifier, core.controller, 2, stop);
    QCOMPARE(container.read(state::currentProfileIdProvider), std::nullopt);
    // Deleting 1 moved the current profile to 2, deleting 3 changed nothing, and deleting 2 left
    // none: one stop over three deletions.
    QCOMPARE(stops, 1);
    QVERIFY(notifier.profiles().isEmpty());
    // Let the started deletions reach the core before it goes.
    QTest::qWait(100);
}

void TestProfileFiles::download()
{
    Core core;
    QVERIFY(core.started);
    panel::test::PanelSimProcess panel;
    QVERIFY(panel.started());
    // The token is the last part of the address requested below. The name holds Chinese characters
    // and a space, so it has to survive its way through a header, and the four figures all differ
    // so that a mix-up would show.
    panel.seed(Json {
        { "users",
          Json::array({ Json {
              { "email", "a@b.test" },
              { "password", "x" },
              { "token", "tok" },
              { "profile", toStd(QString::fromUtf8(profileYaml)) },
              { "profile_name", "测试 Profile.yaml" },
              { "profile_update_interval", 6 },
              { "subscribe", Json { { "u", 11 }, { "d", 22 }, { "transfer_enable", 333 }, { "expired_at", 4444 } } } } }) } });
    const QString url = panel.base() + QStringLiteral("/sub/tok");

    // A profile without a label takes the file name; the figures are the header's.
    const Profile updated = await(updateProfileFromUrl(core.controller, makeProfile(8, QString(), url)));
    QCOMPARE(updated.label, QStringLiteral("测试 Profile.yaml"));
    QVERIFY(updated.subscriptionInfo.has_value());
    QCOMPARE(updated.subscriptionInfo->upload, 11);
    QCOMPARE(updated.subscriptionInfo->download, 22);
    QCOMPARE(updated.subscriptionInfo->total, 333);
    QCOMPARE(updated.subscriptionInfo->expire, 4444);
    QVERIFY(updated.lastUpdateDate.has_value());
    // The interval header is not read: the profile keeps its own.
    QCOMPARE(updated.autoUpdateDuration, std::chrono::microseconds(std::chrono::hours(24)));
    QCOMPARE(scrambleProfileData(readFile(getProfilePath(8))), profileYaml);
    QVERIFY(scratchEntries().isEmpty());

    const Json requests = panel.requestsTo(QStringLiteral("/sub/tok"));
    // One update makes exactly one request, without a probe or a repeat.
    QCOMPARE(requests.size(), size_t(1));
    QVERIFY(QString::fromStdString(requests[0].at("headers").at("user-agent").get<std::string>())
                .startsWith(QStringLiteral("Pelmora/v")));

    // A label of its own stays (trimmed).
    QCOMPARE(await(updateProfileFromUrl(core.controller, makeProfile(8, QStringLiteral(" Work "), url))).label,
             QStringLiteral("Work"));

    // Only a missing file with an address is downloaded before an apply.
    QCOMPARE(await(checkAndUpdateProfile(core.controller, makeProfile(8, QString(), url))), std::nullopt);
    // Profile 8 has a file from the updates above and is left alone. Profile 9 has no file, but
    // here no address either; only the next call, with both conditions met, returns a profile.
    QCOMPARE(await(checkAndUpdateProfile(core.controller, makeProfile(9))), std::nullopt);
    const std::optional<Profile> fetched = await(checkAndUpdateProfile(core.controller, makeProfile(9, QString(), url)));
    QVERIFY(fetched.has_value());
    QVERIFY(QFile::exists(getProfilePath(9)));
}

void TestProfileFiles::downloadFailures_data()
{
    QTest::addColumn<QByteArray>("fault");
    QTest::addColumn<QString>("error");
    // Both status rows share this text. A 304 is no error in HTTP, but it brings no content, so it
    // fails like the 404.
    const QString networkException = l10n::AppLocalizations::current().networkException();
    QTest::newRow("404") << QByteArray(R"({"path": "/sub/tok", "status": 404, "body": "gone"})") << networkException;
    QTest::newRow("304") << QByteArray(R"({"path": "/sub/tok", "status": 304})") << networkException;
    QTest::newRow("repeated figures") << QByteArray(R"({"path": "/sub/tok", "headers": [["subscription-userinfo", "upload=9"]]})")
                                      << QStringLiteral("More than one value for the header subscription-userinfo");
    // The fault spells the header with capitals and the message has it in lower case, so names are
    // compared without regard to case.
    QTest::newRow("repeated name") << QByteArray(
        R"({"path": "/sub/tok", "headers": [["Content-Disposition", "attachment; filename=b"]]})")
                                   << QStringLiteral("More than one value for the header content-disposition");
    QTest::newRow("binary body") << QByteArray(
        R"({"path": "/sub/tok", "body": "PK\u0003\u0004\u0000\u0000", "content_type": "application/zip"})")
                                 << QStringLiteral("The download is not a text profile");
    // This body passes as text and is turned down only by the core's check, so the failure comes
    // from the last stage before storing.
    QTest::newRow("refused by the core") << QByteArray(
        R"({"path": "/sub/tok", "body": "proxies: [", "content_type": "text/plain"})")
                                         << QStringLiteral("yaml:");
}

void TestProfileFiles::downloadFailures()
{
    QFETCH(QByteArray, fault);
    QFETCH(QString, error);
    Core core;
    QVERIFY(core.started);
    panel::test::PanelSimProcess panel;
    QVERIFY(panel.started());
    // The user with this token makes the address a valid one, so the failure comes from the fault
    // set below.
    panel.seed(parseJson(QByteArrayLiteral(R"({"users": [{"email": "a@b.test", "password": "x", "token": "tok"}]})")));
    const QString url = panel.base() + QStringLiteral("/sub/tok");
    writeBytesEnsuringExists(getProfilePath(8), scrambleProfileData("old: 1\n"));

    panel.fault(parseJson(fault));
    const QString failure = failureOf(updateProfileFromUrl(core.controller, makeProfile(8, QStringLiteral("L"), url)));
    // Only the start is compared, because the core's message goes on after "yaml:" with details of
    // the parser.
    QVERIFY2(failure.startsWith(error), qPrintable(failure));
    // At whichever stage the update fails, the earlier file must still be there with its content.
    QCOMPARE(scrambleProfileData(readFile(getProfilePath(8))), QByteArray("old: 1\n"));
    QVERIFY(scratchEntries().isEmpty());
}

void TestProfileFiles::downloadLimit()
{
    Core core;
    QVERIFY(core.started);
    panel::test::PanelSimProcess panel;
    QVERIFY(panel.started());
    auto &service = tv::core::HttpService::instance();
    QCOMPARE(service.downloadLimit(), 50LL * 1024 * 1024);
    // The limit is lowered to 1 MB so that 64 MB clearly exceed it without a long transfer.
    service.setDownloadLimit(1024 * 1024);
    panel.fault(Json { { "path", "/sub/big" }, { "oversize", 64 * 1024 * 1024 } });
    const QString failure = failureOf(
        updateProfileFromUrl(core.controller, makeProfile(8, QStringLiteral("L"), panel.base() + QStringLiteral("/sub/big"))));
    // The service is shared by the whole process, and a failing QCOMPARE leaves the function at
    // once. The default is therefore restored before the first check on the result, or later tests
    // would run with 1 MB.
    service.setDownloadLimit(tv::core::HttpService::defaultDownloadLimitBytes);
    QCOMPARE(failure, QStringLiteral("The download is larger than the limit of 1 MB"));
    QVERIFY(!QFile::exists(getProfilePath(8)));
    // The reading stopped early.
    const Json served = panel.requestsTo(QStringLiteral("/sub/big"));
    QCOMPARE(served.size(), size_t(1));
    // The count may lie well above 1 MB, since data already in the socket buffers counts as sent.
    // It only has to stay below the full 64 MB.
    QVERIFY(served[0].value("bytes_sent", qint64(0)) < 64 * 1024 * 1024);
}

void TestProfileFiles::listedUpdateClearsTheFlag()
{
    Core core;
    QVERIFY(core.started);
    panel::test::PanelSimProcess panel;
    QVERIFY(panel.started());
    // The panel names the profile "Home", the label that profile 1 already has in the list, so the
    // update runs into a duplicate.
    panel.seed(parseJson(QByteArrayLiteral(R"({"users": [{"email": "a@b.test", "password": "x", "token": "tok",
        "profile": "proxies: []\nproxy-groups: []\n", "profile_name": "Home"}]})")));
    QTemporaryDir dir;
    AppDatabase db(dir.path());
    state::ProviderContainer container;
    ProfilesNotifier notifier(container, db.profilesDao());
    notifier.setProfile(makeProfile(1, QStringLiteral("Home")));
    const Profile sub = makeProfile(2, QString(), panel.base() + QStringLiteral("/sub/tok"));
    notifier.setProfile(sub);
    QObject context;
    // The settings providers live while something watches them (the stored settings do in the application).
    container.listen(state::currentProfileIdProvider, &context, [](const auto &, const auto &) {});
    container.set(state::currentProfileIdProvider, std::optional<qint64>(2));
    // The flag belongs to the key of this one profile. It is raised by hand below so that its
    // clearing can be seen.
    const auto flag = state::isUpdatingProvider(profileUpdatingKey(sub));
    container.listen(flag, &context, [](const auto &, const auto &) {});
    container.set(flag, true);
    int applies = 0;

    await(updateListedProfile(container, notifier, core.controller, sub, [&applies] { ++applies; }));
    QCOMPARE(container.read(flag), false);
    QCOMPARE(applies, 1);
    // The label from the download is made unique in the list.
    QCOMPARE(notifier.profiles()[1].label, QStringLiteral("Home(1)"));

    // Raised again for the failing run: the error reaches the caller, the flag is cleared all the
    // same, and the apply count stays at 1 because nothing new was stored.
    container.set(flag, true);
    panel.fault(Json { { "path", "/sub/tok" }, { "status", 500 } });
    QVERIFY(!failureOf(updateListedProfile(container, notifier, core.controller, sub, [&applies] { ++applies; })).isEmpty());
    QCOMPARE(container.read(flag), false);
    QCOMPARE(applies, 1);
}

void TestProfileFiles::applyScriptWithTheCore()
{
    tv::core::CoreClientOptions options;
    // Bounds the wait in the case further down where the core never connects.
    options.coreConnectTimeoutMs = 1500;
    Core core(options);
    QVERIFY(core.started);
    QTemporaryDir dir;
    AppDatabase db(dir.path());
    state::ProviderContainer container;
    ProfilesNotifier notifier(container, db.profilesDao());
    // The id has to be subscriptionProfileId, because the restart below reads the configuration
    // under it. This is also the only listed profile, so first() finds it throughout the test.
    const Profile sub
        = await(saveProfileFile(core.controller, makeProfile(state::subscriptionProfileId, QStringLiteral("Sub")), profileYaml));
    notifier.setProfile(sub);
    container.set(state::coreStatusProvider, CoreStatus::connected);

    // Holds the script texts by id; readScript and the restart both look here.
    QHash<qint64, QString> scripts;
    bool neverConnect = false;
    int restarts = 0;
    // What the controller's restart does, reduced to this test: the core is
    // restarted and given the subscription profile, through the script in
    // script mode; the answer is the core's word on the configuration.
    auto restart = [&]() -> QCoro::Task<QString> {
        ++restarts;
        container.set(state::coreStatusProvider, CoreStatus::disconnected);
        co_await core.fixture.client->stopCore(true);
        container.set(state::coreStatusProvider, CoreStatus::connecting);
        // The variable is set just around startCore(), whose process inherits it, and removed
        // straight after, so it cannot affect a later start.
        if (neverConnect)
            qputenv("TV_CORE_SIM_NEVER_CONNECT", "1");
        const QString startError = co_await core.fixture.client->startCore();
        qunsetenv("TV_CORE_SIM_NEVER_CONNECT");
        if (!startError.isEmpty()) {
            container.set(state::coreStatusProvider, CoreStatus::disconnected);
            // A failed start gives the same empty text as a success; the flow can tell them apart
            // only by the disconnected status set just before.
            co_return QString();
        }
        container.set(state::coreStatusProvider, CoreStatus::connected);
        // The restarted core is a new process and knows nothing of the earlier initialisation, so
        // it has to be repeated before the configuration is read through it.
        co_await core.initialiseAsync();
        Json config = co_await getProfileConfig(core.controller, state::subscriptionProfileId);
        const Profile current = notifier.profiles().first();
        if (current.overwriteType == OverwriteType::script && current.scriptId)
            config = co_await runScriptOverProfile(scripts.value(*current.scriptId), config);
        // The file must be written before setupConfig(): the changed configuration is not among
        // the parameters, so the file is its only way to the core.
        writeBytesEnsuringExists(QDir(core.fixture.home).filePath(QStringLiteral("config.yaml")), dumpJson(config));
        const Result<QString> answer = co_await core.controller.setupConfig(SetupParams());
        co_return answer.isSuccess() ? QString() : answer.message;
    };
    OverwriteScriptContext context { container, notifier };
    context.getProfileConfig = [&core](qint64 id) { return getProfileConfig(core.controller, id); };
    // The script is taken by value, so it lives in the coroutine itself. An id without a text
    // gives nullopt, not an empty script.
    context.readScript = [&scripts](config::Script s) -> QCoro::Task<std::optional<QString>> {
        co_return scripts.contains(s.id) ? std::optional<QString>(scripts.value(s.id)) : std::nullopt;
    };
    context.restartCore = restart;
    // These three waits are set to a few milliseconds to keep the flows short.
    context.settleMs = 10;
    context.checkDelayMs = 200;
    context.rollbackDelayMs = 10;
    auto yes = [](QString) -> QCoro::Task<bool> { co_return true; };
    auto script = [](qint64 id) {
        config::Script s;
        s.id = id;
        s.label = QStringLiteral("S%1").arg(id);
        return s;
    };
    // The names are asked of the core, so the checks see the configuration that is running and not
    // just what the list of profiles says.
    auto groupNames = [&core] {
        QStringList names;
        for (const Group &g : await(core.controller.getProxies(ProxiesSortType::none, {}, QString(), {})))
            names.append(g.name);
        return names;
    };

    // Accepted: the core runs the script's groups.
    scripts[1] = QStringLiteral("const main = (c) => { c['proxy-groups'][0].name = 'Renamed'; return c; };");
    ScriptFlowResult flow = await(applyScript(context, script(1), yes));
    QCOMPARE(flow.outcome, ScriptFlowOutcome::applied);
    QCOMPARE(notifier.profiles().first().scriptId, std::optional<qint64>(1));
    QVERIFY2(groupNames().contains(QStringLiteral("Renamed")), qPrintable(groupNames().join(u',')));

    // The core stays connected but refuses the configuration: rolled back to script 1.
    scripts[2] = QStringLiteral("const main = (c) => { c['proxy-groups'][0].proxies.push('ghost'); return c; };");
    restarts = 0;
    flow = await(applyScript(context, script(2), yes));
    QCOMPARE(flow.outcome, ScriptFlowOutcome::coreStartFailed);
    // One restart tried script 2, the second brought script 1 back. The outcome is coreStartFailed
    // although the core was connected, because a refused configuration counts the same.
    QCOMPARE(restarts, 2);
    QCOMPARE(notifier.profiles().first().overwriteType, OverwriteType::script);
    QCOMPARE(notifier.profiles().first().scriptId, std::optional<qint64>(1));
    QVERIFY(groupNames().contains(QStringLiteral("Renamed")));

    // The core never comes back: rolled back, and the rollback's restart brings it up.
    scripts[3] = QStringLiteral("const main = (c) => c;");
    restarts = 0;
    neverConnect = true;
    // The wrapper clears neverConnect only after restart() has read it, so the first restart fails
    // and the rollback's succeeds. It captures restart by reference, which works because both live
    // until the end of the test.
    context.restartCore = [&]() -> QCoro::Task<QString> {
        QString answer = co_await restart();
        neverConnect = false;
        co_return answer;
    };
    flow = await(applyScript(context, script(3), yes));
    QCOMPARE(flow.outcome, ScriptFlowOutcome::coreStartFailed);
    QCOMPARE(restarts, 2);
    QCOMPARE(notifier.profiles().first().scriptId, std::optional<qint64>(1));
    QCOMPARE(container.read(state::coreStatusProvider), CoreStatus::connected);

    // Cancelling goes back to the standard mode; the core runs the profile as it is.
    flow = await(restoreStandardMode(context, script(1), []() -> QCoro::Task<bool> { co_return true; }));
    QCOMPARE(flow.outcome, ScriptFlowOutcome::restored);
    QCOMPARE(notifier.profiles().first().overwriteType, OverwriteType::standard);
    // The script id is cleared together with the mode, so no reference to script 1 remains in the
    // profile.
    QCOMPARE(notifier.profiles().first().scriptId, std::nullopt);
    // The old group name is back because a script's result only ever went to config.yaml; the
    // stored profile file was not changed.
    QVERIFY(groupNames().contains(QStringLiteral("Main")));
    QVERIFY(scratchEntries().isEmpty());
}

// Runs without a GUI, but with an application object whose event loop the awaited tasks need. The
// moc file is included below because the class with Q_OBJECT is defined in this source file.
QTEST_GUILESS_MAIN(TestProfileFiles)
#include "tst_profile_files.moc"
