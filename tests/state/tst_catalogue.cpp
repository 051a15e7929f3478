// The runtime record, the provider catalogue (first values, overrides, rules
// and lifetimes), the notifiers and the shell's state records.

#include "base/AppLogger.h"
#include "state/AppState.h"
#include "state/DerivedProviders.h"
#include "state/Notifiers.h"

#include <QTest>
#include <QTimer>

using namespace tv;
using namespace tv::state;

namespace {

// Fields other than id and label stay at their defaults, so two calls with equal arguments give
// equal records. catalogueRules depends on this when it builds the same two profiles twice.
config::Profile profile(qint64 id, const QString &label)
{
    config::Profile p;
    p.id = id;
    p.label = label;
    return p;
}

// The name identifies the entry that setProvider replaces, and the count shows whether the
// replacement took place.
core::ExternalProvider externalProvider(const QString &name, int count)
{
    core::ExternalProvider p;
    p.name = name;
    p.count = count;
    return p;
}

// The listeners keep a pointer to their counter, so a Counter must stay alive and in place until
// the last change made to the container. Copying one after fn() would leave the calls going to the
// first object.
struct Counter
{
    int calls = 0;
    // T appears in the return type alone and cannot be deduced, so callers name it, as in
    // fn<FixedList<core::Log>>(). It must be the provider's value type. The old and new values are
    // ignored because the tests read the container instead.
    template<typename T> Listener<T> fn()
    {
        return [this](const std::optional<T> &, const T &) { ++calls; };
    }
};

} // namespace

// Slots that need providers build their own container, so provider state does not pass from one
// test to the next. The logger, the badge counters and the currency symbol belong to the whole
// process, and the slots that change them put them back. Qt Test runs a slot once for each row
// that the slot of the same name ending in _data adds.
class TestCatalogue : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void appStateTextForm()
    {
        const AppState s = AppState::initial(13, Brightness::dark);
        const QString text = s.toString();
        // Checking the two ends of the text fixes the format and the order there, while the lists
        // in between stay out of the expected string.
        QVERIFY2(text.startsWith(QStringLiteral("AppState(isInit: false, backBlock: false, pageLabel: PageLabel.dashboard")),
                 qPrintable(text));
        QVERIFY(text.endsWith(QStringLiteral(", coreStatus: CoreStatus.connecting)")));
        QCOMPARE(s.requests.maxLength(), 1000);
        QCOMPARE(s.logs.maxLength(), 1000);
        QCOMPARE(s.traffics.maxLength(), 30);
        QCOMPARE(s.version, 13);
        QCOMPARE(s.brightness, Brightness::dark);
        // A copy shares its lists (compared as objects), so it is equal.
        const AppState copy = s;
        QVERIFY(copy == s);
        // A second initial() with the same arguments creates its own list objects, so the records
        // differ although their contents match.
        QVERIFY(!(AppState::initial(13, Brightness::dark) == s));
    }

    // The 21 overrides give the record's values; without them the builds give theirs.
    void runtimeFirstValues_data()
    {
        QTest::addColumn<bool>("overridden");
        QTest::newRow("from AppState") << true;
        QTest::newRow("builds") << false;
    }
    void runtimeFirstValues()
    {
        QFETCH(bool, overridden);
        const AppState s = AppState::initial(10, Brightness::light);
        const auto overrides = appStateOverrides(s);
        // This count is a guard: a runtime value added to or dropped from the overrides fails here
        // until the number and the reads below are brought into line.
        QCOMPARE(overrides.size(), 21);
        // The empty list is spelled with its type because both branches of the conditional need a
        // common one. In the "builds" row the providers' own first values show, for example
        // version 0 instead of 10 and a traffic bound of 0 instead of 30.
        ProviderContainer c(overridden ? overrides : QList<Override> {});
        QCOMPARE(c.read(currentPageLabelProvider), PageLabel::dashboard);
        QCOMPARE(c.read(coreStatusProvider), overridden ? CoreStatus::connecting : CoreStatus::disconnected);
        // The record is given light because the build gives dark; with dark in both, this line
        // could not tell the two sources apart.
        QCOMPARE(c.read(systemBrightnessProvider), overridden ? Brightness::light : Brightness::dark);
        QCOMPARE(c.read(versionProvider), overridden ? 10 : 0);
        QCOMPARE(c.read(requestsProvider).maxLength(), overridden ? 1000 : 0);
        QCOMPARE(c.read(logsProvider).maxLength(), overridden ? 1000 : 0);
        QCOMPARE(c.read(trafficsProvider).maxLength(), overridden ? 30 : 0);
        QCOMPARE(c.read(runTimeProvider), std::optional<qint64>());
        QCOMPARE(c.read(totalTrafficProvider), core::Traffic {});
    }

    void configFirstValues()
    {
        // The fields set here reach different providers. Some are read back one by one, and the
        // comparison with the whole document covers the rest, such as testUrl, so a field lost on
        // the way out or back is noticed.
        config::Config cfg;
        cfg.currentProfileId = 7;
        cfg.overrideDns = true;
        cfg.appSettingProps.testUrl = QStringLiteral("https://t.example");
        cfg.windowProps.width = 900;
        cfg.patchClashConfig.mixedPort = 7000;
        const auto overrides = configOverrides(cfg);
        QCOMPARE(overrides.size(), 10);
        ProviderContainer c(overrides);
        QCOMPARE(c.read(currentProfileIdProvider), std::optional<qint64>(7));
        QCOMPARE(c.read(overrideDnsProvider), true);
        QCOMPARE(c.read(windowSettingProvider).width, 900.0);
        QCOMPARE(c.read(patchClashConfigProvider).mixedPort, 7000);
        // configProvider joins them back into the same document.
        QVERIFY(c.read(configProvider) == cfg);

        // Without overrides, an unset colour, window position and profile id stay empty optionals
        // and do not turn into zero values.
        ProviderContainer plain;
        QVERIFY(!plain.read(themeSettingProvider).primaryColor.has_value());
        QVERIFY(!plain.read(windowSettingProvider).top.has_value());
        QCOMPARE(plain.read(currentProfileIdProvider), std::optional<qint64>());
    }

    // The bounded lists: appends through the notifier keep the bound, and the
    // first append lands in the list that start-up created.
    void boundedLists()
    {
        const AppState s = AppState::initial(13, Brightness::light);
        ProviderContainer c(appStateOverrides(s));
        // One append more than the bound of 1000: ids 0 to 999 fill the list, and id 1000 pushes
        // out id 0, so the first entry left is "1".
        for (int i = 0; i < 1001; ++i) {
            core::TrackerInfo t;
            t.id = QString::number(i);
            FixedListNotifier::add(c, requestsProvider, t);
        }
        QCOMPARE(c.read(requestsProvider).size(), 1000);
        QCOMPARE(c.read(requestsProvider).first().id, QStringLiteral("1"));
        // The record kept outside the container sees the appended entries because its list and the
        // provider's share their items. This would fail if the overrides made deep copies.
        QCOMPARE(s.requests.size(), 1000);

        // The same check with the smaller bound: 31 samples against 30 drop the one whose up value
        // is 0.
        for (int i = 0; i < 31; ++i)
            FixedListNotifier::add(c, trafficsProvider, core::Traffic { {}, i, i });
        QCOMPARE(c.read(trafficsProvider).size(), 30);
        QCOMPARE(c.read(trafficsProvider).first().up, 1);

        // A change of the current profile: fresh lists of at most 500 entries.
        resetListsForProfileChange(c);
        QVERIFY(c.read(logsProvider).isEmpty());
        QCOMPARE(c.read(requestsProvider).maxLength(), 500);
        // The bound is now 500, so 501 entries drop payload "0". With the start-up bound of 1000
        // still in force, 501 would remain.
        for (int i = 0; i < 501; ++i)
            FixedListNotifier::add(c, logsProvider, core::Log { {}, LogLevel::info, QString::number(i), {} });
        QCOMPARE(c.read(logsProvider).size(), 500);
        QCOMPARE(c.read(logsProvider).first().payload, QStringLiteral("1"));
        QCOMPARE(s.logs.size(), 0); // the start-up list is no longer in use
    }

    void listNotifiers()
    {
        ProviderContainer c(appStateOverrides(AppState::initial(13, Brightness::light)));
        QObject context;
        Counter traffics;
        c.listen(trafficsProvider, &context, traffics.fn<FixedList<core::Traffic>>());
        FixedListNotifier::add(c, trafficsProvider, core::Traffic { {}, 1, 2 });
        // This copy is taken before the clearing on purpose, to show what happens to a holder of
        // the earlier list object.
        const FixedList<core::Traffic> before = c.read(trafficsProvider);
        TrafficsNotifier::clear(c);
        // One call comes from the append and one from the clearing. Emptying the list still
        // notifies, and the bound of 30 survives it.
        QCOMPARE(traffics.calls, 2);
        QVERIFY(before.isEmpty()); // the older object shares the emptied items
        QCOMPARE(c.read(trafficsProvider).maxLength(), 30);

        Counter providers;
        c.set(providersProvider, QList<core::ExternalProvider> { externalProvider(QStringLiteral("a"), 1) });
        // Listening starts after the list has been set, so the counter covers the setProvider
        // calls alone.
        c.listen(providersProvider, &context, providers.fn<QList<core::ExternalProvider>>());
        // An unknown name is not appended and a null provider is ignored. Neither touches the
        // list, so no listener runs.
        ProvidersNotifier::setProvider(c, externalProvider(QStringLiteral("b"), 2));
        ProvidersNotifier::setProvider(c, std::nullopt);
        QCOMPARE(providers.calls, 0);
        QCOMPARE(c.read(providersProvider).size(), 1);
        // The name matches an entry, which is replaced at its position: the count goes from 1 to 5
        // and one notification follows.
        ProvidersNotifier::setProvider(c, externalProvider(QStringLiteral("a"), 5));
        QCOMPARE(providers.calls, 1);
        QCOMPARE(c.read(providersProvider).at(0).count, 5);

        Counter delays;
        c.listen(delayDataSourceProvider, &context, delays.fn<core::DelayMap>());
        const core::Delay d { {}, QStringLiteral("HK"), QStringLiteral("http://t"), 120 };
        DelayDataSourceNotifier::setDelay(c, d);
        DelayDataSourceNotifier::setDelay(c, d); // the same value: nothing
        QCOMPARE(delays.calls, 1);
        // A null delay differs from the stored 120, so it is written and notified like a
        // measurement.
        DelayDataSourceNotifier::setDelay(c, core::Delay { {}, QStringLiteral("HK"), QStringLiteral("http://t"), std::nullopt });
        QCOMPARE(delays.calls, 2);
        // The fallback of 1 separates the two cases: a missing entry would give 1, while null
        // proves that the entry exists and holds no delay.
        QCOMPARE(c.read(delayDataSourceProvider).value(QStringLiteral("http://t")).value(QStringLiteral("HK"), 1), std::nullopt);

        BoolSignalNotifier::toggle(c, accountRefreshSignalProvider);
        QCOMPARE(c.read(accountRefreshSignalProvider), true);
    }

    // Records notify by value, lists by object, the profiles by elements.
    void catalogueRules()
    {
        ProviderContainer c;
        QObject context;
        Counter settings, groups, profiles;
        c.listen(appSettingProvider, &context, settings.fn<config::AppSettingProps>());
        c.listen(groupsProvider, &context, groups.fn<QList<core::Group>>());
        c.listen(profilesProvider, &context, profiles.fn<QList<config::Profile>>());

        // Setting back an unchanged copy is silent because records are compared by value; the new
        // locale then makes the copy differ.
        config::AppSettingProps copy = c.read(appSettingProvider);
        c.set(appSettingProvider, copy);
        QCOMPARE(settings.calls, 0);
        copy.locale = QStringLiteral("ja");
        c.set(appSettingProvider, copy);
        QCOMPARE(settings.calls, 1);

        c.set(groupsProvider, QList<core::Group> {});
        QCOMPARE(groups.calls, 1); // a new (empty) list object

        const QList<config::Profile> list { profile(1, QStringLiteral("a")), profile(2, QStringLiteral("b")) };
        c.set(profilesProvider, list);
        QCOMPARE(profiles.calls, 1);
        // The list is built afresh here. Passing `list` again would hand over the same shared data
        // and could not show that the elements are what is compared.
        c.set(profilesProvider, QList<config::Profile> { profile(1, QStringLiteral("a")), profile(2, QStringLiteral("b")) });
        QCOMPARE(profiles.calls, 1);
    }

    void realTunStartsAgainWhenReleased()
    {
        ProviderContainer c(appStateOverrides(AppState::initial(13, Brightness::light)));
        c.set(realTunEnableProvider, true);
        // Nothing listens to the provider at this point, so its state is dropped and the next read
        // builds it again, giving false instead of the true set above.
        c.releaseUnobserved();
        QCOMPARE(c.read(realTunEnableProvider), false);

        // Observed (as through the system DNS state) it keeps its value.
        QObject context;
        // The empty listener is enough. The DNS state depends on the real TUN flag, so observing
        // the one keeps the other from being released.
        c.listen(autoSetSystemDnsStateProvider, &context, [](const auto &, const auto &) {});
        c.set(realTunEnableProvider, true);
        c.releaseUnobserved();
        QCOMPARE(c.read(realTunEnableProvider), true);
    }

    // The profiles follow the table's stream; the notifier's changes stand until it emits again.
    void profilesFollowTheirStream()
    {
        // emitRows stays empty until the override's build has run, and calling an empty
        // std::function throws. Reading profilesProvider first builds the stream provider and
        // fills it.
        std::function<void(QList<config::Profile>)> emitRows;
        ProviderContainer c({ overrideWith(profilesStreamProvider, [&emitRows](Ref &ref) {
            auto emitter = ref.emitter<AsyncValue<QList<config::Profile>>>();
            // The emitter is captured by value because the function is called long after the
            // build, and its local variables, are gone.
            emitRows = [emitter](QList<config::Profile> rows) { emitter(AsyncValue<QList<config::Profile>>::data(rows)); };
            return AsyncValue<QList<config::Profile>>::loading();
        }) });
        // While the stream is still loading, the profiles read as an empty list and not as an
        // error.
        QVERIFY(c.read(profilesProvider).isEmpty());
        emitRows({ profile(1, QStringLiteral("a")) });
        QCOMPARE(c.read(profilesProvider).size(), 1);
        c.set(profilesProvider, QList<config::Profile> {});
        QVERIFY(c.read(profilesProvider).isEmpty());
        // The new rows replace the list that was emptied by hand, so a local change does not block
        // later emissions.
        emitRows({ profile(1, QStringLiteral("a")), profile(2, QStringLiteral("b")) });
        QCOMPARE(c.read(profilesProvider).size(), 2);
    }

    // Two reads of the same family argument are one member, recomputed once per change.
    void profileFamilyMember()
    {
        ProviderContainer c;
        QObject context;
        int calls = 0;
        c.listen(profileProvider(std::optional<qint64>(2)), &context, [&](const auto &, const auto &) { ++calls; });
        c.listen(profileProvider(std::optional<qint64>(2)), &context, [&](const auto &, const auto &) { ++calls; });
        // The count is taken after both listeners are in place, so the member's first build is
        // left out and the difference shows the rebuild alone.
        const quint64 builds = c.buildCount();
        c.set(profilesProvider, QList<config::Profile> { profile(2, QStringLiteral("b")) });
        QCOMPARE(calls, 2);
        QCOMPARE(c.buildCount() - builds, quint64(1)); // the one member, once
        QCOMPARE(c.read(profileProvider(std::optional<qint64>(2)))->label, QStringLiteral("b"));
        QCOMPARE(profileProvider(std::optional<qint64>()).name(), QStringLiteral("profileProvider(null)"));
    }

    void appLoggerAppendsInPlace()
    {
        ProviderContainer c(appStateOverrides(AppState::initial(13, Brightness::light)));
        QObject context;
        Counter logs;
        c.listen(logsProvider, &context, logs.fn<FixedList<core::Log>>());
        // The writer that discards its text keeps the test's lines out of the logger's output.
        AppLogger::instance().setWriter([](const QString &) {});
        // Lines logged before the attachment are not carried over, which is why the list holds one
        // entry in the end.
        AppLogger::instance().log(QStringLiteral("before attach"));
        attachAppLogger(c);
        AppLogger::instance().log(QStringLiteral("open https://x.example/a"), LogLevel::warning);
        // The logger is detached and its writer cleared before the first check. A failing QCOMPARE
        // returns from the slot at once, and the logger would then stay attached to a container
        // that no longer exists.
        detachAppLogger();
        AppLogger::instance().setWriter({});
        // Entries go into the list without a notification, so readers find them on their next read
        // while listeners are not woken for each line.
        QCOMPARE(logs.calls, 0);
        const FixedList<core::Log> list = c.read(logsProvider);
        QCOMPARE(list.size(), 1);
        // The address is masked before the entry is stored, and the prefix marks the line as the
        // application's own.
        QCOMPARE(list.at(0).payload, QStringLiteral("[APP] open ****"));
        QCOMPARE(list.at(0).logLevel, LogLevel::warning);
        // The time varies from run to run, so its length is all that is checked.
        QCOMPARE(list.at(0).dateTime.size(), 19);
    }

    void needsReapply_data()
    {
        // The text selects the branches in needsReapply() that alter the states. A misspelt one
        // would alter nothing and act like the "nothing" row.
        QTest::addColumn<QString>("change");
        QTest::addColumn<bool>("needed");
        QTest::newRow("nothing") << "" << false;
        QTest::newRow("profile id") << "id" << true;
        QTest::newRow("update time") << "date" << true;
        QTest::newRow("standard: rules") << "rules" << true;
        QTest::newRow("standard: script only") << "script" << false;
        QTest::newRow("script profile: script") << "scriptProfileScript" << true;
        QTest::newRow("script profile: rules only") << "scriptProfileRules" << false;
        QTest::newRow("type changed, same inputs") << "type" << false;
        QTest::newRow("override flag") << "overrideDns" << true;
        QTest::newRow("dns while not overriding") << "dns" << false;
        QTest::newRow("dns while overriding") << "dnsOverriding" << true;
    }
    void needsReapply()
    {
        QFETCH(QString, change);
        QFETCH(bool, needed);
        SetupState last;
        last.profileId = 1;
        last.profileLastUpdateDate = 1000;
        // Both states start equal. The changes below go into `now`, and `last` is touched just
        // where a row needs a common starting point.
        SetupState now = last;
        config::Script script;
        script.id = 3;
        if (change == u"id")
            now.profileId = 2;
        if (change == u"date")
            now.profileLastUpdateDate = 2000;
        if (change == u"rules" || change == u"scriptProfileRules")
            now.addedRules = { config::Rule { {}, 1, QStringLiteral("DOMAIN,a,DIRECT"), std::nullopt } };
        if (change == u"script" || change == u"scriptProfileScript")
            now.script = script;
        // Both sides become script profiles, so the type is no difference and the script or the
        // rules are judged alone. A script profile ignores added rules, as a standard one ignores
        // the script.
        if (change.startsWith(u"scriptProfile"))
            last.overwriteType = now.overwriteType = OverwriteType::script;
        // The types differ here, but rules and script are empty on both sides, so there is nothing
        // new to apply.
        if (change == u"type")
            now.overwriteType = OverwriteType::script;
        if (change == u"overrideDns")
            now.overrideDns = true;
        if (change == u"dnsOverriding")
            last.overrideDns = now.overrideDns = true;
        // This matches "dns" and "dnsOverriding" but not "overrideDns". The toggled section counts
        // just when both states override DNS.
        if (change.startsWith(u"dns"))
            now.dns.enable = !now.dns.enable;
        QCOMPARE(SetupState::needsReapply(now, last), needed);
        // Without an earlier state the answer is false for each row, even where the inputs
        // changed.
        QCOMPARE(SetupState::needsReapply(now, std::nullopt), false);
    }

    void stateRecords()
    {
        const SetupState none;
        QCOMPARE(none.profileId, std::optional<qint64>());
        QCOMPARE(none.overwriteType, OverwriteType::standard);
        QVERIFY(none.addedRules.isEmpty());

        TrayState a;
        // The two states are filled separately, so equality has to come from the contents of the
        // groups and the map, not from shared objects.
        a.groups = { core::Group {} };
        a.selectedMap.insert(QStringLiteral("G"), QStringLiteral("HK"));
        TrayState b;
        b.groups = { core::Group {} };
        b.selectedMap.insert(QStringLiteral("G"), QStringLiteral("HK"));
        QVERIFY(a == b);
        b.locale = QStringLiteral("en");
        QVERIFY(!(a == b));

        // The extra parentheses keep the preprocessor from splitting the macro argument at the
        // template's commas.
        QVERIFY((VM3<bool, int, ProxiesSortType>(true, 2, ProxiesSortType::delay)
                 == VM3<bool, int, ProxiesSortType>(true, 2, ProxiesSortType::delay)));

        ProxyState p;
        p.bassDomain = { QStringLiteral("localhost") };
        QCOMPARE(p.toString(),
                 QStringLiteral("ProxyState(isStart: false, systemProxy: false, bassDomain: [localhost], port: 0)"));
        QVERIFY(NetworkDetectionState {} == NetworkDetectionState {});
        // The argument is part of the member's name, with an absent test URL written as null.
        QCOMPARE(getDelayProvider(DelayQuery { {}, QStringLiteral("HK"), std::nullopt }).name(),
                 QStringLiteral("getDelayProvider(proxyName: HK, testUrl: null)"));
    }

    void appWideState()
    {
        // The values are moved away from their reset state first; otherwise reset() could do
        // nothing and still pass. The cleared counters are -1, which keeps them apart from a real
        // count of 0.
        BadgeCounters::instance().unpaidOrderCount = 3;
        BadgeCounters::instance().openTicket = true;
        BadgeCounters::instance().reset();
        QCOMPARE(BadgeCounters::instance().unpaidOrderCount, -1);
        QCOMPARE(BadgeCounters::instance().openTicketCount, -1);
        QVERIFY(!BadgeCounters::instance().openTicket);
        setCurrencySymbol(QStringLiteral("$"));
        resetCurrencySymbol();
        QCOMPARE(currencySymbol(), QStringLiteral("¥"));
        // The label is empty and the other fields are defaults, so the id is what marks this
        // profile as the subscription's.
        QVERIFY(isSubscriptionProfile(profile(999999, {})));
    }
};

// The macro supplies a main() with a QCoreApplication and no GUI. The moc file is included
// afterwards because the Q_OBJECT class is defined in this .cpp.
QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
