/*
 * Defines the shared state of the application as provider objects, each with a build that supplies
 * a first value when no override does. The two override functions freeze an app state record and a
 * configuration into shared snapshots, from which a container given those overrides starts its
 * runtime and settings providers. Profile lists take another path: a stream provider feeds a plain
 * list provider that watches it. Badge counts and the currency symbol sit in function-local
 * statics outside any container, so they outlive containers and changing them notifies no watcher.
 */
#include "state/Providers.h"

#include "state/AppState.h"

namespace tv::state {

using config::AppSettingProps;
using config::ClashConfig;
using config::NetworkProps;
using config::ProxiesStyleProps;
using config::ThemeProps;
using config::VpnProps;
using config::WindowProps;

// These two shorthands stay private to this file. The const providers below would be private too,
// since const at namespace scope means internal linkage in C++, but the header declares them
// extern first. A new provider without that declaration cannot be linked from other files.
constexpr auto kept = Lifetime::kept;
constexpr auto released = Lifetime::autoRelease;

// ---- settings

const StateProvider<AppSettingProps> appSettingProvider(
    "appSettingProvider", [](Ref &) { return AppSettingProps {}; }, Notify::equal, released);

const StateProvider<WindowProps> windowSettingProvider(
    "windowSettingProvider",
    [](Ref &) {
        // Size and position are set explicitly, so this build does not depend on the defaults that
        // WindowProps gives its members. An empty top and left mean that no position is known,
        // which differs from a position of 0, 0.
        WindowProps w;
        w.width = 0;
        w.height = 0;
        w.top = std::nullopt;
        w.left = std::nullopt;
        return w;
    },
    Notify::equal, kept);

const StateProvider<VpnProps> vpnSettingProvider(
    "vpnSettingProvider", [](Ref &) { return VpnProps {}; }, Notify::equal, released);

const StateProvider<NetworkProps> networkSettingProvider(
    "networkSettingProvider", [](Ref &) { return NetworkProps {}; }, Notify::equal, released);

const StateProvider<ThemeProps> themeSettingProvider(
    "themeSettingProvider",
    [](Ref &) {
        ThemeProps t;
        t.primaryColor = std::nullopt;
        return t;
    },
    Notify::equal, released);

// The lambda has to name the optional type: a bare std::nullopt would make its return type
// std::nullopt_t. Empty means no current profile, so 0 is not used as a marker for that.
const StateProvider<std::optional<qint64>> currentProfileIdProvider(
    "currentProfileIdProvider", [](Ref &) { return std::optional<qint64>(); }, Notify::equal, released);

const StateProvider<std::optional<config::DAVProps>> davSettingProvider(
    "davSettingProvider", [](Ref &) { return std::optional<config::DAVProps>(); }, Notify::equal, released);

const StateProvider<bool> overrideDnsProvider(
    "overrideDnsProvider", [](Ref &) { return false; }, Notify::equal, released);

const StateProvider<ProxiesStyleProps> proxiesStyleSettingProvider(
    "proxiesStyleSettingProvider", [](Ref &) { return ProxiesStyleProps {}; }, Notify::equal, released);

const StateProvider<ClashConfig> patchClashConfigProvider(
    "patchClashConfigProvider", [](Ref &) { return ClashConfig {}; }, Notify::equal, released);

// ---- runtime

const StateProvider<bool> initProvider(
    "initProvider", [](Ref &) { return false; }, Notify::equal, kept);
const StateProvider<bool> backBlockProvider(
    "backBlockProvider", [](Ref &) { return false; }, Notify::equal, kept);
const StateProvider<PageLabel> currentPageLabelProvider(
    "currentPageLabelProvider", [](Ref &) { return PageLabel::dashboard; }, Notify::equal, kept);
const StateProvider<QList<Package>> packagesProvider(
    "packagesProvider", [](Ref &) { return QList<Package> {}; }, Notify::object, kept);
const StateProvider<int> sortNumProvider(
    "sortNumProvider", [](Ref &) { return 0; }, Notify::equal, kept);
const StateProvider<ViewSize> viewSizeProvider(
    "viewSizeProvider", [](Ref &) { return ViewSize {}; }, Notify::equal, kept);
const StateProvider<double> sideWidthProvider(
    "sideWidthProvider", [](Ref &) { return 0.0; }, Notify::number, kept);
const StateProvider<core::DelayMap> delayDataSourceProvider(
    "delayDataSourceProvider", [](Ref &) { return core::DelayMap {}; }, Notify::object, kept);
const StateProvider<QList<core::Group>> groupsProvider(
    "groupsProvider", [](Ref &) { return QList<core::Group> {}; }, Notify::object, kept);
const StateProvider<Brightness> systemBrightnessProvider(
    "systemBrightnessProvider", [](Ref &) { return Brightness::dark; }, Notify::equal, kept);
const StateProvider<std::optional<qint64>> runTimeProvider(
    "runTimeProvider", [](Ref &) { return std::optional<qint64>(); }, Notify::equal, kept);
const StateProvider<QList<core::ExternalProvider>> providersProvider(
    "providersProvider", [](Ref &) { return QList<core::ExternalProvider> {}; }, Notify::object, kept);
const StateProvider<std::optional<QString>> localIpProvider(
    "localIpProvider", [](Ref &) { return std::optional<QString>(); }, Notify::equal, kept);
// The 0 stands for a list without a bound, not for one that can hold nothing. The bound in use
// comes with the list in the app state record, through appStateOverrides(). The same holds for the
// logs and traffics below.
const StateProvider<FixedList<core::TrackerInfo>> requestsProvider(
    "requestsProvider", [](Ref &) { return FixedList<core::TrackerInfo>(0); }, Notify::object, kept);
const StateProvider<int> versionProvider(
    "versionProvider", [](Ref &) { return 0; }, Notify::equal, kept);
const StateProvider<FixedList<core::Log>> logsProvider(
    "logsProvider", [](Ref &) { return FixedList<core::Log>(0); }, Notify::object, kept);
const StateProvider<FixedList<core::Traffic>> trafficsProvider(
    "trafficsProvider", [](Ref &) { return FixedList<core::Traffic>(0); }, Notify::object, kept);
const StateProvider<core::Traffic> totalTrafficProvider(
    "totalTrafficProvider", [](Ref &) { return core::Traffic {}; }, Notify::equal, kept);
// Unlike its neighbours, this one is disposed once unobserved. If the app state record holds false
// and the value is set to true, the next read after the last watcher has gone gives false again.
const StateProvider<bool> realTunEnableProvider(
    "realTunEnableProvider", [](Ref &) { return false; }, Notify::equal, released);
const StateProvider<SystemUiOverlayStyle> systemUiOverlayStyleStateProvider(
    "systemUiOverlayStyleStateProvider", [](Ref &) { return SystemUiOverlayStyle {}; }, Notify::equal, kept);
const StateProvider<CoreStatus> coreStatusProvider(
    "coreStatusProvider", [](Ref &) { return CoreStatus::disconnected; }, Notify::equal, kept);

// ---- other state

const StateProvider<int> checkIpNumProvider(
    "checkIpNumProvider", [](Ref &) { return 0; }, Notify::equal, kept);
const StateProvider<NetworkDetectionState> networkDetectionProvider(
    "networkDetectionProvider", [](Ref &) { return NetworkDetectionState {}; }, Notify::equal, kept);

const DerivedProvider<AsyncValue<QList<config::Profile>>> profilesStreamProvider(
    "profilesStreamProvider", [](Ref &) { return AsyncValue<QList<config::Profile>>::loading(); }, released);

// The watch is what ties this list to the table: each new stream value runs the build again and
// replaces whatever the notifier held. With rows A, B reordered to B, A by the notifier, a later
// emission of A, B, C leaves A, B, C. While the stream has no value, valueOrNone() is empty and
// the list is too. As this provider is kept and watches the stream, it also holds that released
// stream alive once built.
const StateProvider<QList<config::Profile>> profilesProvider(
    "profilesProvider",
    [](Ref &ref) { return ref.watch(profilesStreamProvider).valueOrNone().value_or(QList<config::Profile> {}); },
    Notify::elements, kept);

// The AsyncValue is passed on as it is, so a watcher can tell rows still loading from a table
// without rows. profilesProvider gives up that distinction by turning both into an empty list.
const StateProvider<AsyncValue<QList<config::Script>>> scriptsProvider(
    "scriptsProvider", [](Ref &) { return AsyncValue<QList<config::Script>>::loading(); }, Notify::elements, released);

const StateProvider<AsyncValue<QList<config::Rule>>> globalRulesProvider(
    "globalRulesProvider", [](Ref &) { return AsyncValue<QList<config::Rule>>::loading(); }, Notify::elements, released);

// Only the change carries meaning, not the value: going from true to false is as much a request as
// going from false to true. Listeners should therefore react to a change and not test for true.
const StateProvider<bool> accountRefreshSignalProvider(
    "accountRefreshSignalProvider", [](Ref &) { return false; }, Notify::equal, kept);
const StateProvider<bool> loginSignalProvider(
    "loginSignalProvider", [](Ref &) { return false; }, Notify::equal, kept);

// ---- families

const StateFamily<QString, QueryTag> queryProvider(
    "queryProvider", [](Ref &, const QueryTag &) { return QString(); }, Notify::equal, released);
// State is held per tag, and because the family is kept, the entry of each tag used stays until
// the container goes. The string-keyed families below drop an entry once it is unobserved.
const StateFamily<bool, LoadingTag> loadingProvider(
    "loadingProvider", [](Ref &, const LoadingTag &) { return false; }, Notify::equal, kept);
const StateFamily<QSet<QString>, QString> selectedItemsProvider(
    "selectedItemsProvider", [](Ref &, const QString &) { return QSet<QString> {}; }, Notify::object, released);
const StateFamily<std::optional<QString>, QString> selectedItemProvider(
    "selectedItemProvider", [](Ref &, const QString &) { return std::optional<QString>(); }, Notify::equal, released);
const StateFamily<bool, QString> isUpdatingProvider(
    "isUpdatingProvider", [](Ref &, const QString &) { return false; }, Notify::equal, released);

const DerivedFamily<AsyncValue<QList<config::Rule>>, qint64> addedRuleStreamProvider(
    "addedRuleStreamProvider", [](Ref &, const qint64 &) { return AsyncValue<QList<config::Rule>>::loading(); }, released);

// The id alone decides: 999999 gives true and 999998 gives false, whatever the profile's other
// fields hold.
bool isSubscriptionProfile(const config::Profile &profile)
{
    return profile.id == subscriptionProfileId;
}

// ---- overrides

QList<Override> appStateOverrides(const AppState &state)
{
    // Each override reads its field of the one record; copies of it share its
    // collections, and the bounded lists share their items.
    const auto s = std::make_shared<const AppState>(state);
    // Each lambda holds a share of the record, so it stays valid after the caller's state is gone,
    // and returns a copy, so changes made through a provider never reach the record. A runtime
    // provider added above needs an entry here too; without one it silently starts from its build
    // and ignores the record.
    return {
        overrideWith(initProvider, [s](Ref &) { return s->isInit; }),
        overrideWith(backBlockProvider, [s](Ref &) { return s->backBlock; }),
        overrideWith(currentPageLabelProvider, [s](Ref &) { return s->pageLabel; }),
        overrideWith(packagesProvider, [s](Ref &) { return s->packages; }),
        overrideWith(sortNumProvider, [s](Ref &) { return s->sortNum; }),
        overrideWith(viewSizeProvider, [s](Ref &) { return s->viewSize; }),
        overrideWith(sideWidthProvider, [s](Ref &) { return s->sideWidth; }),
        overrideWith(delayDataSourceProvider, [s](Ref &) { return s->delayMap; }),
        overrideWith(groupsProvider, [s](Ref &) { return s->groups; }),
        overrideWith(systemBrightnessProvider, [s](Ref &) { return s->brightness; }),
        overrideWith(runTimeProvider, [s](Ref &) { return s->runTime; }),
        overrideWith(providersProvider, [s](Ref &) { return s->providers; }),
        overrideWith(localIpProvider, [s](Ref &) { return s->localIp; }),
        overrideWith(requestsProvider, [s](Ref &) { return s->requests; }),
        overrideWith(versionProvider, [s](Ref &) { return s->version; }),
        overrideWith(logsProvider, [s](Ref &) { return s->logs; }),
        overrideWith(trafficsProvider, [s](Ref &) { return s->traffics; }),
        overrideWith(totalTrafficProvider, [s](Ref &) { return s->totalTraffic; }),
        overrideWith(realTunEnableProvider, [s](Ref &) { return s->realTunEnable; }),
        overrideWith(systemUiOverlayStyleStateProvider, [s](Ref &) { return s->systemUiOverlayStyle; }),
        overrideWith(coreStatusProvider, [s](Ref &) { return s->coreStatus; }),
    };
}

QList<Override> configOverrides(const config::Config &config)
{
    // One shared copy serves all ten overrides, and it is const because builds may run again at
    // any time. It is a snapshot: later edits to the caller's config do not show up here.
    const auto c = std::make_shared<const config::Config>(config);
    // Except for the window settings, these providers are released when unobserved, and their next
    // read runs the lambda again. A changed value therefore lasts only while something watches or
    // listens; after that the provider returns to the value in the snapshot.
    return {
        overrideWith(appSettingProvider, [c](Ref &) { return c->appSettingProps; }),
        overrideWith(windowSettingProvider, [c](Ref &) { return c->windowProps; }),
        overrideWith(vpnSettingProvider, [c](Ref &) { return c->vpnProps; }),
        overrideWith(networkSettingProvider, [c](Ref &) { return c->networkProps; }),
        overrideWith(themeSettingProvider, [c](Ref &) { return c->themeProps; }),
        overrideWith(currentProfileIdProvider, [c](Ref &) { return c->currentProfileId; }),
        overrideWith(davSettingProvider, [c](Ref &) { return c->davProps; }),
        overrideWith(overrideDnsProvider, [c](Ref &) { return c->overrideDns; }),
        overrideWith(proxiesStyleSettingProvider, [c](Ref &) { return c->proxiesStyleProps; }),
        overrideWith(patchClashConfigProvider, [c](Ref &) { return c->patchClashConfig; }),
    };
}

// ---- outside providers

BadgeCounters &BadgeCounters::instance()
{
    // Created at the first call, and C++ makes that happen once even if threads race for it. This
    // covers the construction only, not later access to the plain fields.
    static BadgeCounters counters;
    return counters;
}

void BadgeCounters::reset()
{
    // Assigns in place, so references from instance() remain valid. The values repeat the member
    // initialisers in the header and must change with them. The counts go to -1 because 0 would
    // claim a known count of nothing.
    openTicket = false;
    openTicketCount = -1;
    unpaidOrderCount = -1;
}

namespace {
// Returns a reference so that the setter and the reset can assign through it. Being a local
// static, the string is built on first use, which makes it usable even from the initialisers of
// globals in other files.
QString &currencySymbolStore()
{
    static QString symbol = QStringLiteral("¥");
    return symbol;
}
} // namespace

// Returns a copy, so text already fetched keeps the old symbol after a change and must be fetched
// again.
QString currencySymbol()
{
    return currencySymbolStore();
}

// Stores the symbol unchecked: an empty string is kept as it is and does not bring back the
// default.
void setCurrencySymbol(const QString &symbol)
{
    currencySymbolStore() = symbol;
}

void resetCurrencySymbol()
{
    // Must match the initial value in currencySymbolStore(), or a reset would differ from a fresh
    // start.
    currencySymbolStore() = QStringLiteral("¥");
}

} // namespace tv::state
