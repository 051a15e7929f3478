#pragma once

// The derived providers: what the views, the tray, the root managers and the
// application controller consume, computed from the settings and the runtime
// state. Each is recomputed only when what it watches changes; where it
// watches a selected part of another provider, a change of the rest of that
// provider does not reach it. Equal results do not notify.

#include "base/VM.h"
#include "state/Providers.h"
#include "config/Config.h"

#include <QHash>

namespace tv::state {

// ---- layout

inline constexpr double compactWidth = 600; // up to this: mobile; also the proxies grid's wide threshold
inline constexpr double mediumWidth = 840; // up to this: laptop
inline constexpr double topBarHeight = 56;
inline constexpr double titleStripHeight = 28;

// Width ≤ 600 mobile, ≤ 840 laptop, else desktop (a width that is not a number: desktop).
ViewMode viewModeForWidth(double width);

extern const DerivedProvider<double> viewWidthProvider; // kept
extern const DerivedProvider<double> contentWidthProvider; // view width minus the side rail
extern const DerivedProvider<ViewMode> viewModeProvider; // kept
extern const DerivedProvider<bool> isMobileViewProvider; // kept
// 56, plus 28 on a mobile view when the OS major version is above 10.
extern const DerivedProvider<double> overlayTopOffsetProvider;
// Content wider than 600: 2; else 1 (loose), 2 (standard), 3 (tight).
extern const DerivedProvider<int> getProxiesColumnsProvider;

// ---- navigation

// The entries of the navigation: the application's shell overrides this with
// computeNavigationItemsState (its pages and the panel's "More" content live
// above this library). Without the override the list is empty.
extern const DerivedProvider<NavigationItemsState> navigationItemsStateProvider;

// The navigation items of the shell for (openLogs, has more content).
using BuildNavigationItems = std::function<QList<NavigationItem>(bool openLogs, bool hasMoreContent)>;
// The body of navigationItemsStateProvider: watches the whole app settings,
// whether there is a profile, whether there is a current group and the
// start-up flag; `hasMoreContent` is read at each recomputation, not watched.
NavigationItemsState computeNavigationItemsState(Ref &ref, const BuildNavigationItems &build,
                                                 const std::function<bool()> &hasMoreContent);

extern const DerivedProvider<NavigationItemsState> currentNavigationItemsStateProvider;
extern const DerivedProvider<NavigationState> navigationStateProvider;
extern const DerivedProvider<MoreToolsSelectorState> moreToolsSelectorStateProvider;
extern const DerivedProvider<DashboardState> dashboardStateProvider;

// ---- the settings document

// The ten settings providers joined into the Config that is saved.
extern const DerivedProvider<config::Config> configProvider;

// ---- inputs of the shell's side effects

extern const DerivedProvider<bool> isStartProvider;
extern const DerivedProvider<config::UpdateParams> updateParamsProvider;
extern const DerivedProvider<ProxyState> proxyStateProvider;
// (TUN really active while the proxy runs, automatic system DNS).
extern const DerivedProvider<VM2<bool, bool>> autoSetSystemDnsStateProvider;
extern const DerivedProvider<TrayState> trayStateProvider;
extern const DerivedProvider<TrayTitleState> trayTitleStateProvider;
// (proxies page shown, sort counter, sort type): a change asks for a groups refresh.
extern const DerivedProvider<VM3<bool, int, ProxiesSortType>> needUpdateGroupsProvider;

// ---- profiles

extern const DerivedProvider<std::optional<config::Profile>> currentProfileProvider;
extern const DerivedFamily<std::optional<config::Profile>, std::optional<qint64>> profileProvider;
extern const DerivedProvider<SelectedMap> selectedMapProvider;
// The script of that id from the loaded scripts (none for none or an unknown id).
extern const DerivedFamily<AsyncValue<std::optional<config::Script>>, std::optional<qint64>> scriptProvider;
// The setup inputs of a profile; loading until its script and added rules have loaded.
extern const DerivedFamily<AsyncValue<SetupState>, std::optional<qint64>> setupStateProvider;
// The loaded SetupState of the current profile, none until it has loaded.
extern const DerivedProvider<std::optional<SetupState>> currentSetupStateProvider;

// ---- proxy groups and selections

// The group a selection chain ends in: URLTest and Fallback groups prefer
// their current member, the others the proposal; "" when neither is set.
QString currentSelectedName(const core::Group &group, const QString &proposal);

// Groups by name, for the resolution below; points into `groups`.
QHash<QString, const core::Group *> groupsByName(const QList<core::Group> &groups);

// Follows `name` through groups to the proxy it finally uses: a group stands
// for its current choice (currentSelectedName), recursively. `group` tells
// whether `name` is a group; testUrl is that of the innermost group passed
// (none when `name` is a plain proxy). Selections that lead back to a group
// already passed would go round for ever: the walk stops at the group reached
// last.
SelectedProxyState resolveSelectedProxyState(const QHash<QString, const core::Group *> &groups, const SelectedMap &selectedMap,
                                             const QString &name);

// None in direct mode; the "GLOBAL" groups in global mode; in rule mode the
// groups that are not hidden, not "GLOBAL" and not URLTest or Fallback.
extern const DerivedProvider<GroupsState> currentGroupsStateProvider;
// The current groups whose proxies' names contain the text (any letter case);
// groups left empty are dropped. The empty text gives them unchanged.
extern const DerivedFamily<GroupsState, QString> filterGroupsStateProvider;
extern const DerivedProvider<ProxiesTabState> proxiesTabStateProvider;
// (the shown groups' names, the current group name).
extern const DerivedProvider<VM2<QStringList, std::optional<QString>>> proxiesTabControllerStateProvider;
// The given URL trimmed, else the settings' test URL trimmed, else "".
extern const DerivedFamily<QString, std::optional<QString>> realTestUrlProvider;
// Follows the selections from the named group to where it finally routes. A
// chain that comes back to a group already passed ends at the last group
// reached before the repeat.
extern const DerivedFamily<SelectedProxyState, QString> realSelectedProxyStateProvider;
extern const DerivedFamily<std::optional<QString>, QString> getProxyNameProvider;
extern const DerivedFamily<std::optional<QString>, QString> getSelectedProxyNameProvider;
// "URLTest(HK-01)" for a proxy entry that is itself a group, else its type.
extern const DerivedFamily<QString, core::Proxy> getProxyDescProvider;
// The measured delay of where the proxy routes to, for its test URL: none =
// not tested, 0 = testing, below 0 = failure, else milliseconds as measured.
extern const DerivedFamily<std::optional<int>, DelayQuery> getDelayProvider;

} // namespace tv::state
