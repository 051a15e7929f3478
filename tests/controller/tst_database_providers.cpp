/*
 * Runs the database-backed providers and the controller's debounced saving against a real database
 * and a real preferences file in a temporary folder. A DAO write returns a future, await() waits
 * for it, and the change then reaches the container through the event loop, which is why the tests
 * poll with a timeout instead of comparing right after a write. Providers are listened to before
 * the write whose effect is checked. The saving test mixes two kinds of time: a virtual clock
 * decides when a save is due, while the write itself takes real time.
 */
#include "base/Debouncer.h"
#include "config/Preferences.h"
#include "config/Rule.h"
#include "controller/AppController.h"
#include "controller/DatabaseProviders.h"
#include "profiles/AppDatabase.h"
#include "profiles/ProfilesDao.h"
#include "profiles/RulesDao.h"
#include "profiles/ScriptStore.h"
#include "profiles/ScriptsDao.h"
#include "state/AppState.h"
#include "state/DerivedProviders.h"
#include "state/Notifiers.h"
#include "state/Providers.h"
#include "support/WaitTask.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tv;
using namespace tv::controller;
using namespace tv::state;
using namespace Qt::StringLiterals;

namespace {

// Generous: the database worker writes to disk, which a loaded machine makes slow.
constexpr int dbWaitMs = 30000;

// Waits by spinning the event loop, so queued work in this thread goes on while the job runs. A
// job that is not finished after dbWaitMs throws instead of blocking the test in result().
template<typename T> T await(QFuture<T> future)
{
    if (!QTest::qWaitFor([&] { return future.isFinished(); }, dbWaitMs))
        throw std::runtime_error("database job did not finish");
    // One more turn of the loop handles events the job had posted to this thread by the time it
    // finished.
    QCoreApplication::processEvents();
    // A void future has no value to return, but waitForFinished() still rethrows an exception
    // stored by the job, as result() does in the other branch.
    if constexpr (std::is_void_v<T>)
        future.waitForFinished();
    else
        return future.result();
}

config::Profile profile(qint64 id, const QString &label)
{
    config::Profile p;
    p.id = id;
    p.label = label;
    return p;
}

// Joins the three override lists: default application state, the given configuration, then the
// database. Each test declares its database before the container, so the container is destroyed
// first.
QList<Override> programOverrides(profiles::AppDatabase &db, const config::Config &config = {})
{
    QList<Override> all = appStateOverrides(AppState {});
    all += configOverrides(config);
    all += databaseOverrides(db);
    return all;
}

} // namespace

// The tests share one temporary folder but each opens a database under its own name, so rows
// written by one are not seen by another.
class TestDatabaseProviders : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    // The providers load from the database and follow its changes, without
    // any test override of their own.
    void providersFollowTheTables()
    {
        profiles::AppDatabase db(m_dir.filePath(u"follow"_s));
        ProviderContainer container(programOverrides(db));
        QObject context;
        int profileLists = 0;
        // The bool adds 0 or 1, so notifications without a value, such as loading, are not
        // counted.
        container.listen(profilesStreamProvider, &context,
                         [&](const auto &, const AsyncValue<QList<config::Profile>> &v) { profileLists += v.hasValue(); });
        container.listen(scriptsProvider, &context, [](const auto &, const auto &) {});
        container.listen(globalRulesProvider, &context, [](const auto &, const auto &) {});
        // 7 is the id of the profile inserted further down; at this point its row does not exist
        // yet.
        container.listen(addedRuleStreamProvider(7), &context, [](const auto &, const auto &) {});
        // Must be read before the event loop turns, since a loaded result could arrive from then
        // on.
        QVERIFY(container.read(profilesStreamProvider).isLoading());
        QTRY_VERIFY_WITH_TIMEOUT(container.read(profilesStreamProvider).hasValue(), dbWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(container.read(scriptsProvider).hasValue(), dbWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(container.read(globalRulesProvider).hasValue(), dbWaitMs);
        QTRY_VERIFY_WITH_TIMEOUT(container.read(addedRuleStreamProvider(7)).hasValue(), dbWaitMs);
        // An empty table gives a value holding an empty list, which is different from still
        // loading.
        QVERIFY(container.read(profilesStreamProvider).value().isEmpty());

        await(db.profilesDao().upsert(profile(7, u"Home"_s)));
        QTRY_COMPARE_WITH_TIMEOUT(container.read(profilesStreamProvider).value().size(), 1, dbWaitMs);
        QCOMPARE(container.read(profilesProvider).value(0).label, u"Home"_s);

        const config::Script script = profiles::createScript(u"fix"_s);
        await(db.scriptsDao().upsert(script));
        QTRY_COMPARE_WITH_TIMEOUT(container.read(scriptsProvider).value().size(), 1, dbWaitMs);
        QCOMPARE(container.read(scriptsProvider).value()[0].id, script.id);

        const config::Rule rule = config::Rule::create(u"DOMAIN,example.com,DIRECT"_s);
        await(db.rulesDao().putGlobalRule(rule));
        QTRY_COMPARE_WITH_TIMEOUT(container.read(globalRulesProvider).value().size(), 1, dbWaitMs);
        // A global rule applies to every profile.
        QTRY_COMPARE_WITH_TIMEOUT(container.read(addedRuleStreamProvider(7)).value().size(), 1, dbWaitMs);
        QCOMPARE(GlobalRulesNotifier::rulesOrEmpty(container).value(0).value, rule.value);
        // At least two lists arrived: the empty one and the one with Home. Further emissions are
        // allowed, so the count is a lower bound.
        QVERIFY(profileLists >= 2);
    }

    // The current profile's setup inputs load from the database, so the
    // profile's application can tell whether it must apply again.
    void setupStateLoads()
    {
        profiles::AppDatabase db(m_dir.filePath(u"setup"_s));
        // The row is written before the container exists, so the current profile id 3 can be found
        // on the first load.
        await(db.profilesDao().upsert(profile(3, u"Work"_s)));
        config::Config config;
        config.currentProfileId = 3;
        ProviderContainer container(programOverrides(db, config));
        QObject context;
        container.listen(currentSetupStateProvider, &context, [](const auto &, const auto &) {});
        // The state is an empty optional until its inputs have loaded, so it is dereferenced only
        // after this wait.
        QTRY_VERIFY_WITH_TIMEOUT(container.read(currentSetupStateProvider).has_value(), dbWaitMs);
        // A copy, kept as the baseline to compare the later state with.
        const SetupState loaded = *container.read(currentSetupStateProvider);
        QCOMPARE(loaded.profileId, std::optional<qint64>(3));
        QVERIFY(!SetupState::needsReapply(loaded, loaded));

        // A rule added to the table changes the inputs.
        await(db.rulesDao().putGlobalRule(config::Rule::create(u"DOMAIN,a.test,REJECT"_s)));
        QTRY_VERIFY_WITH_TIMEOUT(SetupState::needsReapply(*container.read(currentSetupStateProvider), loaded), dbWaitMs);
    }

    // Rules set by hand stand until the table emits again; while loading
    // the list reads as empty.
    void globalRulesNotifier()
    {
        profiles::AppDatabase db(m_dir.filePath(u"rules"_s));
        ProviderContainer container(programOverrides(db));
        QObject context;
        container.listen(globalRulesProvider, &context, [](const auto &, const auto &) {});
        // No event loop turn has happened since listen(), so the provider is still loading and the
        // helper answers with an empty list.
        QVERIFY(GlobalRulesNotifier::rulesOrEmpty(container).isEmpty());
        const QList<config::Rule> mine = { config::Rule::create(u"DOMAIN,b.test,DIRECT"_s) };
        GlobalRulesNotifier::setRules(container, mine);
        QCOMPARE(GlobalRulesNotifier::rulesOrEmpty(container), mine);
        QVERIFY(container.read(globalRulesProvider).hasValue());

        await(db.rulesDao().putGlobalRule(config::Rule::create(u"DOMAIN,c.test,DIRECT"_s)));
        // value(0) gives a default rule when the list is empty, so polling is harmless at any
        // moment. The wait ends once the table's rule has taken the place of the b.test rule set
        // by hand.
        QTRY_COMPARE_WITH_TIMEOUT(GlobalRulesNotifier::rulesOrEmpty(container).value(0).value, u"DOMAIN,c.test,DIRECT"_s,
                                  dbWaitMs);
    }

    // Three changes in a burst are saved once, 600 ms after the last, with
    // the last value; a pending save is flushed at once on request.
    void oneDebouncedSave()
    {
        profiles::AppDatabase db(m_dir.filePath(u"save"_s));
        ProviderContainer container(programOverrides(db));
        const QString path = m_dir.filePath(u"preferences.json"_s);
        config::Preferences prefs([path] { return config::Preferences::openFile(path); },
                                  std::make_shared<config::MemorySecretStore>());
        // The debouncer and the global state share this clock, so save time moves only through
        // advance().
        VirtualClock clock;
        Debouncer debouncer(&clock);
        GlobalState global(&clock);
        AppController controller({ &container, &global, &prefs, nullptr, &debouncer });

        // Reads back what was really stored; a missing configuration or a missing key both give an
        // empty string.
        const auto storedTestUrl = [&]() -> QString {
            const auto doc = tv::test::wait(prefs.getConfigMap());
            if (!doc)
                return {};
            return QString::fromStdString((*doc)["appSettingProps"].value("testUrl", std::string()));
        };
        // Requests are made at 0, 200 and 400 ms, and the loop ends at 600. The first request
        // alone would have been due at 600, so the empty result below shows that later requests
        // push the save back.
        for (const QString &url : { u"https://one.test"_s, u"https://two.test"_s, u"https://three.test"_s }) {
            container.update(appSettingProvider, [&](config::AppSettingProps p) {
                p.testUrl = url;
                return p;
            });
            controller.debounceSavePreferences();
            clock.advance(200);
        }
        QCOMPARE(storedTestUrl(), QString()); // nothing written during the burst
        // Moves the clock to 999, one short of the last request at 400 plus 600.
        clock.advance(399);
        QCOMPARE(storedTestUrl(), QString());
        clock.advance(1);
        // At 1000 the save is due, but it finishes asynchronously, so the file is polled in real
        // time.
        QTRY_COMPARE_WITH_TIMEOUT(storedTestUrl(), u"https://three.test"_s, dbWaitMs);
        QVERIFY(!debouncer.isPending(FunctionTag::savePreferences));

        container.update(appSettingProvider, [](config::AppSettingProps p) {
            p.testUrl = u"https://four.test"_s;
            return p;
        });
        controller.debounceSavePreferences();
        // The clock is not advanced after this request, so the flush alone must cause the write.
        // Waiting for its task lets the next check compare at once, without polling.
        tv::test::wait(controller.flushPendingSaves());
        QCOMPARE(storedTestUrl(), u"https://four.test"_s);
        QVERIFY(!debouncer.isPending(FunctionTag::savePreferences));
    }
};

QTEST_GUILESS_MAIN(TestDatabaseProviders)
#include "tst_database_providers.moc"
