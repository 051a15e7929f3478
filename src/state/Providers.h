#pragma once

// The state providers of the application: every piece of state that more than
// one view or service shares. The derived providers are in DerivedProviders.h.
//
// Each definition gives the value type, the build (the first value of a
// provider without an override), the notification rule and the lifetime:
//
//   kept            created at first use, alive until the container goes
//   released        disposed when nothing watches or listens to it; the next
//                   read starts again from the build or the override
//
// Start-up creates the one container with appStateOverrides() and
// configOverrides() (AppState.h); the database-backed providers
// (profilesStreamProvider, scriptsProvider, globalRulesProvider,
// addedRuleStreamProvider) are fed by the profiles library through overrides
// of its own: without one they stay loading.

#include "base/FixedList.h"
#include "state/Provider.h"
#include "state/StateRecords.h"
#include "config/AppSettings.h"
#include "config/ClashConfig.h"
#include "config/NetworkSettings.h"
#include "config/Profile.h"
#include "config/Rule.h"
#include "coremodel/Delay.h"
#include "coremodel/ExternalProvider.h"
#include "coremodel/Log.h"
#include "coremodel/ProxiesData.h"
#include "coremodel/TrackerInfo.h"

namespace tv::state {

using SelectedMap = OrderedMap<QString, QString>;

// ---- settings (seeded from the stored Config; saved together through configProvider)

// Released when unobserved, equal.
extern const StateProvider<config::AppSettingProps> appSettingProvider;
// Kept, equal. Build: width 0, height 0, no position.
extern const StateProvider<config::WindowProps> windowSettingProvider;
extern const StateProvider<config::VpnProps> vpnSettingProvider;
extern const StateProvider<config::NetworkProps> networkSettingProvider;
// Build: the default theme without a primary colour.
extern const StateProvider<config::ThemeProps> themeSettingProvider;
extern const StateProvider<std::optional<qint64>> currentProfileIdProvider;
extern const StateProvider<std::optional<config::DAVProps>> davSettingProvider;
extern const StateProvider<bool> overrideDnsProvider;
extern const StateProvider<config::ProxiesStyleProps> proxiesStyleSettingProvider;
extern const StateProvider<config::ClashConfig> patchClashConfigProvider;

// ---- runtime (seeded from AppState); all kept except realTunEnableProvider

extern const StateProvider<bool> initProvider;
extern const StateProvider<bool> backBlockProvider;
extern const StateProvider<PageLabel> currentPageLabelProvider;
extern const StateProvider<QList<Package>> packagesProvider; // object
extern const StateProvider<int> sortNumProvider;
extern const StateProvider<ViewSize> viewSizeProvider;
extern const StateProvider<double> sideWidthProvider; // number
extern const StateProvider<core::DelayMap> delayDataSourceProvider; // object
extern const StateProvider<QList<core::Group>> groupsProvider; // object
extern const StateProvider<Brightness> systemBrightnessProvider; // build: dark
extern const StateProvider<std::optional<qint64>> runTimeProvider; // ms since the proxy started; none while stopped
extern const StateProvider<QList<core::ExternalProvider>> providersProvider; // object
extern const StateProvider<std::optional<QString>> localIpProvider;
extern const StateProvider<FixedList<core::TrackerInfo>> requestsProvider; // object; build: no bound
extern const StateProvider<int> versionProvider;
extern const StateProvider<FixedList<core::Log>> logsProvider; // object; build: no bound
extern const StateProvider<FixedList<core::Traffic>> trafficsProvider; // object; build: no bound
extern const StateProvider<core::Traffic> totalTrafficProvider;
extern const StateProvider<bool> realTunEnableProvider; // released when unobserved
extern const StateProvider<SystemUiOverlayStyle> systemUiOverlayStyleStateProvider;
extern const StateProvider<CoreStatus> coreStatusProvider; // build: disconnected

// ---- other state

extern const StateProvider<int> checkIpNumProvider;
extern const StateProvider<NetworkDetectionState> networkDetectionProvider;
// The rows of the table profiles (a stream fed by the profiles library).
extern const DerivedProvider<AsyncValue<QList<config::Profile>>> profilesStreamProvider;
// Kept, elements. Follows profilesStreamProvider's latest list (empty while
// there is none); its notifier's changes stand until the table emits again.
extern const StateProvider<QList<config::Profile>> profilesProvider;
// Released when unobserved, elements; loading until the profiles library's
// override delivers the table's rows.
extern const StateProvider<AsyncValue<QList<config::Script>>> scriptsProvider;
extern const StateProvider<AsyncValue<QList<config::Rule>>> globalRulesProvider;

// Signals flipped to ask the account views to reload (BoolSignalNotifier::toggle).
extern const StateProvider<bool> accountRefreshSignalProvider;
extern const StateProvider<bool> loginSignalProvider;

// ---- state families

extern const StateFamily<QString, QueryTag> queryProvider; // released
extern const StateFamily<bool, LoadingTag> loadingProvider; // kept
extern const StateFamily<QSet<QString>, QString> selectedItemsProvider; // released, object
extern const StateFamily<std::optional<QString>, QString> selectedItemProvider; // released
extern const StateFamily<bool, QString> isUpdatingProvider; // released; key "profile_" + id

// The rules that apply to a profile (a stream fed by the profiles library).
extern const DerivedFamily<AsyncValue<QList<config::Rule>>, qint64> addedRuleStreamProvider;

// The id of the service's subscription profile.
inline constexpr qint64 subscriptionProfileId = 999999;
bool isSubscriptionProfile(const config::Profile &profile);

// ---- app-wide state held outside providers

// The account page's badges: -1 means not known yet.
struct BadgeCounters
{
    bool openTicket = false;
    int openTicketCount = -1;
    int unpaidOrderCount = -1;

    static BadgeCounters &instance();
    // At logout: flag off, both counts unknown.
    void reset();
};

// The currency symbol shown with prices ("¥" until the panel says otherwise).
QString currencySymbol();
void setCurrencySymbol(const QString &symbol);
void resetCurrencySymbol();

} // namespace tv::state
