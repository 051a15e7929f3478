/*
 * Computes the values that views and shell read from the runtime and settings providers. Providers
 * watch their sources through a Ref, often narrowed with select so that only a change of the
 * selected part matters, and they build on one another: the view size gives the width, the width
 * the view mode, and these the navigation and the columns. Profile, script and added rules meet in
 * the setup state. For proxies, the mode picks the groups to show, while names, descriptions and
 * delays are found by following stored choices and the core's own through nested groups.
 */
#include "state/DerivedProviders.h"

#include "base/Format.h"

#include <QSet>
#include <cmath>

namespace tv::state {

using config::AppSettingProps;
using config::ClashConfig;
using config::NetworkProps;
using config::Profile;
using config::ProxiesStyleProps;
using core::Group;

namespace {

// Short name for the last argument of the width and view mode providers. The group filter further
// down has a local of the same name, which hides this one there.
constexpr auto kept = Lifetime::kept;

bool hasMode(const NavigationItem &item, NavigationItemMode mode)
{
    return item.modes.contains(mode);
}

// Keeps the order of the list. An item with several modes turns up in the result for each of them.
QList<NavigationItem> itemsWithMode(const QList<NavigationItem> &items, NavigationItemMode mode)
{
    QList<NavigationItem> out;
    for (const NavigationItem &item : items) {
        if (hasMode(item, mode))
            out.append(item);
    }
    return out;
}

// Answers with a copy, so the result does not depend on the list staying alive. An id that is not
// in the list gives none, just as a missing id does.
std::optional<Profile> findProfile(const QList<Profile> &profiles, const std::optional<qint64> &id)
{
    if (!id)
        return std::nullopt;
    for (const Profile &p : profiles) {
        if (p.id == *id)
            return p;
    }
    return std::nullopt;
}

// The profile of `id`, watching only that entry of the profiles list.
std::optional<Profile> watchProfile(Ref &ref, const std::optional<qint64> &id)
{
    // Without an id nothing is watched, so changes to the profiles list do not touch the caller.
    if (!id)
        return std::nullopt;
    // The id is captured by value because the selector can run again on a later change of the
    // list, when the caller's reference may be gone.
    return ref.watch(select(profilesProvider, [id](const QList<Profile> &all) { return findProfile(all, id); }));
}

// The pointer leads into the caller's list and holds only while that list lives unchanged. Of two
// groups with one name the first wins, as in groupsByName.
const Group *findGroup(const QList<Group> &groups, const QString &name)
{
    for (const Group &g : groups) {
        if (g.name == name)
            return &g;
    }
    return nullptr;
}

// Folds missing and blank text into the empty string, so callers need a single isEmpty test before
// they fall back.
QString trimmedOrEmpty(const std::optional<QString> &text)
{
    return text ? text->trimmed() : QString();
}

} // namespace

// ---- layout

ViewMode viewModeForWidth(double width)
{
    // The bounds belong to the smaller mode: a width of exactly compactWidth is still mobile, and
    // exactly mediumWidth is still laptop.
    if (width <= compactWidth)
        return ViewMode::mobile;
    if (width <= mediumWidth)
        return ViewMode::laptop;
    return ViewMode::desktop; // also for NaN: both comparisons fail
}

// Reduces the size to its width, so a change of height alone yields the same value for everything
// built on it.
const DerivedProvider<double> viewWidthProvider(
    "viewWidthProvider", [](Ref &ref) { return ref.watch(viewSizeProvider).width; }, kept);

const DerivedProvider<double> contentWidthProvider("contentWidthProvider", [](Ref &ref) {
    // The difference is not clamped. A result of 0 or below simply counts as compact in the column
    // choice.
    return ref.watch(viewWidthProvider) - ref.watch(sideWidthProvider);
});

const DerivedProvider<ViewMode> viewModeProvider(
    "viewModeProvider", [](Ref &ref) { return viewModeForWidth(ref.watch(viewWidthProvider)); }, kept);

const DerivedProvider<bool> isMobileViewProvider(
    "isMobileViewProvider", [](Ref &ref) { return ref.watch(viewModeProvider) == ViewMode::mobile; }, kept);

const DerivedProvider<double> overlayTopOffsetProvider("overlayTopOffsetProvider", [](Ref &ref) {
    // The size itself plays no part; watching it recomputes on every resize.
    ref.watch(viewSizeProvider);
    const bool mobile = ref.watch(isMobileViewProvider);
    const int version = ref.watch(versionProvider);
    // The strip is added only when both conditions hold: version 11 in a mobile view gets both
    // heights, while version 10, or a wider view on any version, gets the bar height alone.
    return topBarHeight + (version > 10 && mobile ? titleStripHeight : 0);
});

const DerivedProvider<int> getProxiesColumnsProvider("getProxiesColumnsProvider", [](Ref &ref) {
    const double width = ref.watch(contentWidthProvider);
    const ProxiesLayout layout
        = ref.watch(select(proxiesStyleSettingProvider, [](const ProxiesStyleProps &p) { return p.layout; }));
    // The layout decides only up to compactWidth; any wider content gets two columns whichever
    // layout is set.
    if (width > compactWidth)
        return 2;
    switch (layout) {
    case ProxiesLayout::loose:
        return 1;
    case ProxiesLayout::standard:
        return 2;
    case ProxiesLayout::tight:
        return 3;
    }
    // Reached only by a value outside the three cases above.
    return 2;
});

// ---- navigation

const DerivedProvider<NavigationItemsState> navigationItemsStateProvider("navigationItemsStateProvider",
                                                                         [](Ref &) { return NavigationItemsState {}; });

// The provider above yields an empty list by itself; this computes a filled one with the builder
// its caller brings, inside that caller's Ref, so the watches below belong to the provider that
// calls it.
NavigationItemsState computeNavigationItemsState(Ref &ref, const BuildNavigationItems &build,
                                                 const std::function<bool()> &hasMoreContent)
{
    const AppSettingProps settings = ref.watch(appSettingProvider);
    // The results of these three watches are dropped on purpose: hasMoreContent is a plain
    // function the Ref cannot observe, so they cause it to be asked again. Profiles and groups are
    // reduced to "not empty", so edits within a filled list do not rebuild the navigation.
    ref.watch(select(profilesProvider, [](const QList<Profile> &p) { return !p.isEmpty(); }));
    ref.watch(select(currentGroupsStateProvider, [](const GroupsState &g) { return !g.value.isEmpty(); }));
    ref.watch(initProvider);
    NavigationItemsState state;
    // An empty function counts as no more content, since calling it would throw.
    state.value = build(settings.openLogs, hasMoreContent ? hasMoreContent() : false);
    return state;
}

const DerivedProvider<NavigationItemsState>
    currentNavigationItemsStateProvider("currentNavigationItemsStateProvider", [](Ref &ref) {
        const double width = ref.watch(viewWidthProvider);
        // NaN fails the comparison, so it is tested by name to agree with viewModeForWidth, which
        // calls it desktop. A laptop width counts as desktop here as well.
        const auto mode = width > compactWidth || std::isnan(width) ? NavigationItemMode::desktop : NavigationItemMode::mobile;
        NavigationItemsState state;
        state.value = itemsWithMode(ref.watch(navigationItemsStateProvider).value, mode);
        return state;
    });

const DerivedProvider<NavigationState> navigationStateProvider("navigationStateProvider", [](Ref &ref) {
    NavigationState state;
    state.pageLabel = ref.watch(currentPageLabelProvider);
    state.navigationItems = ref.watch(currentNavigationItemsStateProvider).value;
    state.viewMode = ref.watch(viewModeProvider);
    state.locale = ref.watch(appSettingProvider).locale;
    // Index 0 also stands when the current page is not in the list, for example after a resize has
    // removed its item, and when the list is empty. A reader has to check the list before using
    // the index.
    state.currentIndex = 0;
    for (qsizetype i = 0; i < state.navigationItems.size(); ++i) {
        if (state.navigationItems.at(i).label == state.pageLabel) {
            state.currentIndex = int(i);
            break;
        }
    }
    return state;
});

const DerivedProvider<MoreToolsSelectorState> moreToolsSelectorStateProvider("moreToolsSelectorStateProvider", [](Ref &ref) {
    const bool mobile = ref.watch(viewModeProvider) == ViewMode::mobile;
    MoreToolsSelectorState state;
    state.navigationItems = ref.watch(select(navigationItemsStateProvider, [mobile](const NavigationItemsState &s) {
        QList<NavigationItem> out;
        for (const NavigationItem &item : s.value) {
            // At wider widths an item that also has the desktop mode is already in the main
            // navigation, so it is left out here. An item with desktop and more is therefore
            // listed only in the mobile view, one with more alone in every view.
            if (hasMode(item, NavigationItemMode::more) && (!hasMode(item, NavigationItemMode::desktop) || mobile))
                out.append(item);
        }
        return out;
    }));
    return state;
});

const DerivedProvider<DashboardState> dashboardStateProvider("dashboardStateProvider", [](Ref &ref) {
    DashboardState state;
    state.dashboardWidgets = ref.watch(select(appSettingProvider, [](const AppSettingProps &s) { return s.dashboardWidgets; }));
    state.contentWidth = ref.watch(contentWidthProvider);
    return state;
});

// ---- the settings document

const DerivedProvider<config::Config> configProvider("configProvider", [](Ref &ref) {
    // Puts the ten settings providers back together into one document, the reverse of
    // configOverrides. A setting added to the document needs a line here too, or the assembled
    // document carries its default instead of the live value.
    config::Config c;
    c.currentProfileId = ref.watch(currentProfileIdProvider);
    c.overrideDns = ref.watch(overrideDnsProvider);
    c.appSettingProps = ref.watch(appSettingProvider);
    c.davProps = ref.watch(davSettingProvider);
    c.networkProps = ref.watch(networkSettingProvider);
    c.vpnProps = ref.watch(vpnSettingProvider);
    c.themeProps = ref.watch(themeSettingProvider);
    c.proxiesStyleProps = ref.watch(proxiesStyleSettingProvider);
    c.windowProps = ref.watch(windowSettingProvider);
    c.patchClashConfig = ref.watch(patchClashConfigProvider);
    return c;
});

// ---- inputs of the shell's side effects

const DerivedProvider<bool> isStartProvider("isStartProvider", [](Ref &ref) {
    // Any run time means started, 0 included. Reducing it to a bool keeps the steady change of the
    // run time from reaching those who only ask whether it runs.
    return ref.watch(select(runTimeProvider, [](const std::optional<qint64> &t) { return t.has_value(); }));
});

const DerivedProvider<config::UpdateParams> updateParamsProvider("updateParamsProvider", [](Ref &ref) {
    const RouteMode routeMode = ref.watch(select(networkSettingProvider, [](const NetworkProps &n) { return n.routeMode; }));
    // The parameters are built inside the selector, so an edit of the patch that leaves them equal
    // counts as no change. The route mode is watched outside and captured, as a selector sees only
    // its own source.
    return ref.watch(select(patchClashConfigProvider,
                            [routeMode](const ClashConfig &patch) { return config::UpdateParams(patch, routeMode); }));
});

const DerivedProvider<ProxyState> proxyStateProvider("proxyStateProvider", [](Ref &ref) {
    ProxyState state;
    state.isStart = ref.watch(isStartProvider);
    // Both settings travel in one pair, so a single watch covers them and other network settings
    // do not recompute this state.
    const auto pair = ref.watch(select(
        networkSettingProvider, [](const NetworkProps &n) { return VM2<bool, QStringList>(n.systemProxy, n.bypassDomain); }));
    state.systemProxy = pair.a;
    state.bassDomain = pair.b;
    state.port = ref.watch(select(patchClashConfigProvider, [](const ClashConfig &p) { return p.mixedPort; }));
    return state;
});

const DerivedProvider<VM2<bool, bool>> autoSetSystemDnsStateProvider("autoSetSystemDnsStateProvider", [](Ref &ref) {
    const bool isStart = ref.watch(isStartProvider);
    const bool realTun = ref.watch(realTunEnableProvider); // watched also while stopped
    const bool autoDns = ref.watch(select(networkSettingProvider, [](const NetworkProps &n) { return n.autoSetSystemDns; }));
    // While stopped the first value is false whatever the tunnel reports; the second passes the
    // setting on in either case.
    return VM2<bool, bool>(isStart ? realTun : false, autoDns);
});

const DerivedProvider<TrayState> trayStateProvider("trayStateProvider", [](Ref &ref) {
    TrayState state;
    // Only these three fields of the patch matter to the tray, so edits of its other parts do not
    // rebuild it.
    const auto patch = ref.watch(select(
        patchClashConfigProvider, [](const ClashConfig &p) { return VM3<Mode, int, bool>(p.mode, p.mixedPort, p.tun.enable); }));
    state.mode = patch.a;
    state.port = patch.b;
    state.tunEnable = patch.c;
    const auto app = ref.watch(select(appSettingProvider, [](const AppSettingProps &s) {
        return VM3<bool, std::optional<QString>, bool>(s.autoLaunch, s.locale, s.showTrayTitle);
    }));
    state.autoLaunch = app.a;
    state.locale = app.b;
    state.showTrayTitle = app.c;
    state.systemProxy = ref.watch(select(networkSettingProvider, [](const NetworkProps &n) { return n.systemProxy; }));
    state.isStart = ref.watch(isStartProvider);
    state.brightness = ref.watch(systemBrightnessProvider);
    // These groups come with their current choices blanked, which is why the stored selections are
    // watched separately on the next line.
    state.groups = ref.watch(currentGroupsStateProvider).value;
    state.selectedMap = ref.watch(selectedMapProvider);
    return state;
});

const DerivedProvider<TrayTitleState> trayTitleStateProvider("trayTitleStateProvider", [](Ref &ref) {
    TrayTitleState state;
    // The traffic is watched even while the title is switched off, as both go into the same state.
    state.traffic = ref.watch(select(trafficsProvider, [](const FixedList<core::Traffic> &l) { return lastTrafficOf(l); }));
    state.showTrayTitle = ref.watch(select(appSettingProvider, [](const AppSettingProps &s) { return s.showTrayTitle; }));
    return state;
});

const DerivedProvider<VM3<bool, int, ProxiesSortType>> needUpdateGroupsProvider("needUpdateGroupsProvider", [](Ref &ref) {
    const bool onProxies = ref.watch(currentPageLabelProvider) == PageLabel::proxies;
    const int sortNum = ref.watch(sortNumProvider);
    const ProxiesSortType sortType
        = ref.watch(select(proxiesStyleSettingProvider, [](const ProxiesStyleProps &p) { return p.sortType; }));
    // The three values are a key to compare: entering or leaving the proxies page, a new sort
    // number or another sort type each makes it differ.
    return VM3<bool, int, ProxiesSortType>(onProxies, sortNum, sortType);
});

// ---- profiles

const DerivedProvider<std::optional<Profile>> currentProfileProvider("currentProfileProvider", [](Ref &ref) {
    // Two steps: a new current id leads to another entry of the list, and an edit of that entry
    // updates the result, while edits of other profiles leave it alone.
    return watchProfile(ref, ref.watch(currentProfileIdProvider));
});

const DerivedFamily<std::optional<Profile>, std::optional<qint64>>
    profileProvider("profileProvider", [](Ref &ref, const std::optional<qint64> &id) { return watchProfile(ref, id); });

const DerivedProvider<SelectedMap> selectedMapProvider("selectedMapProvider", [](Ref &ref) {
    // No profile gives an empty map, so those who look up a choice need no case of their own for
    // it.
    return ref.watch(
        select(currentProfileProvider, [](const std::optional<Profile> &p) { return p ? p->selectedMap : SelectedMap {}; }));
});

const DerivedFamily<AsyncValue<std::optional<config::Script>>, std::optional<qint64>>
    scriptProvider("scriptProvider", [](Ref &ref, const std::optional<qint64> &id) {
        using Result = AsyncValue<std::optional<config::Script>>;
        const auto scripts = ref.watch(scriptsProvider);
        // The error is tested before the value, so a state that reports an error never goes on to
        // the lookup.
        if (scripts.hasError())
            return Result::error(scripts.errorText());
        if (!scripts.hasValue())
            return Result::loading();
        if (id) {
            for (const config::Script &s : scripts.value()) {
                if (s.id == *id)
                    return Result::data(s);
            }
        }
        // No id, or an id that is not in the loaded list, is a finished answer without a script.
        // Calling it loading would hold up setupStateProvider for good.
        return Result::data(std::nullopt);
    });

const DerivedFamily<AsyncValue<SetupState>, std::optional<qint64>>
    setupStateProvider("setupStateProvider", [](Ref &ref, const std::optional<qint64> &id) {
        using Result = AsyncValue<SetupState>;
        SetupState state;
        state.profileId = id;
        const std::optional<Profile> profile = ref.watch(profileProvider(id));
        // An id without a profile is not an error: the update date and overwrite type keep their
        // defaults, and the script is looked up with no id.
        if (profile) {
            if (profile->lastUpdateDate)
                state.profileLastUpdateDate = profile->lastUpdateDate->toMSecsSinceEpoch();
            state.overwriteType = profile->overwriteType;
        }
        const auto script = ref.watch(scriptProvider(profile ? profile->scriptId : std::nullopt));
        // A script error ends this at once, but a script still loading is tested only after the
        // rules. That way the rules are already watched while the script loads, and an error in
        // them shows without waiting for it.
        if (script.hasError())
            return Result::error(script.errorText());
        // Rules belong to a profile, so without an id none are asked for and the list stays empty.
        if (id) {
            const auto rules = ref.watch(addedRuleStreamProvider(*id));
            if (rules.hasError())
                return Result::error(rules.errorText());
            if (!rules.hasValue())
                return Result::loading();
            state.addedRules = rules.value();
        }
        if (!script.hasValue())
            return Result::loading();
        state.script = script.value();
        // Reached only once script and rules are there, so until then DNS edits do not recompute
        // this state.
        state.overrideDns = ref.watch(overrideDnsProvider);
        state.dns = ref.watch(select(patchClashConfigProvider, [](const ClashConfig &p) { return p.dns; }));
        return Result::data(state);
    });

const DerivedProvider<std::optional<SetupState>> currentSetupStateProvider("currentSetupStateProvider", [](Ref &ref) {
    const auto id = ref.watch(currentProfileIdProvider);
    // An optional cannot tell loading from an error; whoever needs the difference has to watch
    // setupStateProvider itself.
    return ref.watch(setupStateProvider(id)).valueOrNone();
});

// ---- proxy groups and selections

QString currentSelectedName(const Group &group, const QString &proposal)
{
    const QString now = group.now.value_or(QString());
    // These types pick their member themselves, so the core's choice wins and the stored one only
    // fills in while the core reports none. With now "A" and proposal "B" the answer is "A"; for
    // any other type it is "B".
    if (group.type == GroupType::URLTest || group.type == GroupType::Fallback)
        return !now.isEmpty() ? now : proposal;
    // Elsewhere the user's stored choice wins, and the core's is the fallback. The result is empty
    // when neither is known.
    if (!proposal.isEmpty())
        return proposal;
    return now;
}

QHash<QString, const Group *> groupsByName(const QList<Group> &groups)
{
    QHash<QString, const Group *> out;
    out.reserve(groups.size());
    for (const Group &g : groups) {
        // The test keeps the first of two groups with one name, since insert would replace it. The
        // pointers lead into the list passed in, which has to outlive the map; a temporary would
        // leave them dangling.
        if (!out.contains(g.name))
            out.insert(g.name, &g);
    }
    return out;
}

SelectedProxyState resolveSelectedProxyState(const QHash<QString, const Group *> &groups, const SelectedMap &selectedMap,
                                             const QString &name)
{
    SelectedProxyState state;
    state.proxyName = name;
    // Groups can contain one another, so the names already followed are kept to end a circle.
    QSet<QString> passed;
    while (!state.proxyName.isEmpty()) {
        const Group *group = groups.value(state.proxyName);
        if (!group)
            break;
        state.group = true;
        const QString *proposal = selectedMap.find(state.proxyName);
        const QString chosen = currentSelectedName(*group, proposal ? *proposal : QString());
        if (chosen.isEmpty())
            break;
        // The group's own name goes in before the test, so a group that chose itself stops here
        // too. With A choosing B and B choosing A, the walk goes from A to B and ends there, with
        // the test URL of A.
        passed.insert(state.proxyName);
        if (passed.contains(chosen))
            break;
        state.proxyName = chosen;
        // Each step replaces the test URL, even with none, so the innermost group whose choice was
        // followed decides. With Main choosing Auto and Auto choosing node1, the result is node1
        // with the URL of Auto.
        state.testUrl = group->testUrl;
    }
    return state;
}

const DerivedProvider<GroupsState> currentGroupsStateProvider("currentGroupsStateProvider", [](Ref &ref) {
    const Mode mode = ref.watch(select(patchClashConfigProvider, [](const ClashConfig &p) { return p.mode; }));
    // The groups the mode shows, seen without the current choices: the core
    // switching the member of an automatic group must not rebuild them. Only
    // the shown groups are copied to blank their choices (a large profile's
    // groups hold thousands of members each).
    const QList<Group> shown = ref.watch(select(groupsProvider, [mode](const QList<Group> &all) {
        const QString global = QStringLiteral("GLOBAL");
        QList<Group> blanked;
        for (const Group &g : all) {
            bool show = false;
            switch (mode) {
            case Mode::direct:
                break;
            case Mode::global:
                show = g.name == global;
                break;
            case Mode::rule:
                // An unset hidden flag fails this comparison as well, so only an explicit false
                // lets a group show.
                show = g.hidden == std::optional<bool>(false) && g.name != global && g.type != GroupType::URLTest
                       && g.type != GroupType::Fallback;
                break;
            }
            if (!show)
                continue;
            Group b = g;
            // Set to the empty string whatever it held, so two lists that differ only in the
            // core's choices compare equal. currentSelectedName treats empty and missing alike.
            b.now = QString();
            // Only a member that carries a choice (a group used as a member)
            // is blanked: the members of a large group are then shared with
            // the groups, not copied one by one.
            for (qsizetype i = 0; i < b.all.size(); ++i) {
                // Read through as_const, because the plain index operator on a shared list would
                // detach it and copy every member just to look.
                const std::optional<QString> &now = std::as_const(b.all)[i].now;
                if (now && !now->isEmpty())
                    b.all[i].now = QString();
            }
            blanked.append(std::move(b));
        }
        return blanked;
    }));
    GroupsState state;
    state.value = shown;
    return state;
});

const DerivedFamily<GroupsState, QString> filterGroupsStateProvider("filterGroupsStateProvider",
                                                                    [](Ref &ref, const QString &query) {
                                                                        const GroupsState current
                                                                            = ref.watch(currentGroupsStateProvider);
                                                                        // The query is not trimmed, so one of blanks alone
                                                                        // does filter.
                                                                        if (query.isEmpty())
                                                                            return current;
                                                                        const QString needle = query.toLower();
                                                                        GroupsState state;
                                                                        for (const Group &g : current.value) {
                                                                            Group kept = g;
                                                                            // Clears the copy only; g still has its members for
                                                                            // the loop below. A group in which no member name
                                                                            // matches drops out altogether, even if its own name
                                                                            // would match.
                                                                            kept.all.clear();
                                                                            for (const core::Proxy &p : g.all) {
                                                                                if (p.name.toLower().contains(needle))
                                                                                    kept.all.append(p);
                                                                            }
                                                                            if (!kept.all.isEmpty())
                                                                                state.value.append(kept);
                                                                        }
                                                                        return state;
                                                                    });

const DerivedProvider<ProxiesTabState> proxiesTabStateProvider("proxiesTabStateProvider", [](Ref &ref) {
    ProxiesTabState state;
    const QString query = ref.watch(queryProvider(QueryTag::proxies));
    state.groups = ref.watch(filterGroupsStateProvider(query)).value;
    // Taken from the profile regardless of the query, so it can name a group that the filter has
    // just removed from the list.
    state.currentGroupName = ref.watch(
        select(currentProfileProvider, [](const std::optional<Profile> &p) { return p ? p->currentGroupName : std::nullopt; }));
    state.proxyCardType = ref.watch(select(proxiesStyleSettingProvider, [](const ProxiesStyleProps &p) { return p.cardType; }));
    state.columns = ref.watch(getProxiesColumnsProvider);
    return state;
});

const DerivedProvider<VM2<QStringList, std::optional<QString>>>
    proxiesTabControllerStateProvider("proxiesTabControllerStateProvider", [](Ref &ref) {
        // Only the group names and the current one matter here, so new members, another card type
        // or other columns leave the value equal.
        return ref.watch(select(proxiesTabStateProvider, [](const ProxiesTabState &s) {
            QStringList names;
            for (const Group &g : s.groups)
                names.append(g.name);
            return VM2<QStringList, std::optional<QString>>(names, s.currentGroupName);
        }));
    });

const DerivedFamily<QString, std::optional<QString>>
    realTestUrlProvider("realTestUrlProvider", [](Ref &ref, const std::optional<QString> &testUrl) {
        // A URL of blanks counts as missing. When a real one is given, the setting is not watched,
        // and changing it has no effect on this entry.
        const QString given = trimmedOrEmpty(testUrl);
        if (!given.isEmpty())
            return given;
        return ref.watch(select(appSettingProvider, [](const AppSettingProps &s) { return s.testUrl; })).trimmed();
    });

const DerivedFamily<SelectedProxyState, QString>
    realSelectedProxyStateProvider("realSelectedProxyStateProvider", [](Ref &ref, const QString &groupName) {
        // Uses the full list, as the shown groups have lost the core's choices this walk needs.
        // The local has to stay alive until the walk ends, because the map points into it.
        const QList<Group> groups = ref.watch(groupsProvider);
        SelectedProxyState state = resolveSelectedProxyState(groupsByName(groups), ref.watch(selectedMapProvider), groupName);
        // The named group counts as a group even before the core lists it.
        state.group = state.group || !groupName.isEmpty();
        return state;
    });

const DerivedFamily<std::optional<QString>, QString>
    getProxyNameProvider("getProxyNameProvider", [](Ref &ref, const QString &groupName) {
        // The stored choice alone, whether or not the core lists the group; a change for another
        // group does not reach this entry.
        return ref.watch(select(selectedMapProvider, [groupName](const SelectedMap &m) {
            const QString *v = m.find(groupName);
            return v ? std::optional<QString>(*v) : std::nullopt;
        }));
    });

const DerivedFamily<std::optional<QString>, QString> getSelectedProxyNameProvider(
    "getSelectedProxyNameProvider", [](Ref &ref, const QString &groupName) -> std::optional<QString> {
        const std::optional<QString> proposal = ref.watch(getProxyNameProvider(groupName));
        const std::optional<Group> group = ref.watch(select(groupsProvider, [groupName](const QList<Group> &groups) {
            const Group *g = findGroup(groups, groupName);
            return g ? std::optional<Group>(*g) : std::nullopt;
        }));
        // None means the core does not list the group; a listed group without any choice gives an
        // empty string instead. This looks one step deep, while realSelectedProxyStateProvider
        // follows nested groups to the end.
        if (!group)
            return std::nullopt;
        return currentSelectedName(*group, proposal.value_or(QString()));
    });

const DerivedFamily<QString, core::Proxy>
    getProxyDescProvider("getProxyDescProvider", [](Ref &ref, const core::Proxy &proxy) -> QString {
        // A type that is not one of the group types is its own description, and the groups are not
        // watched for it.
        if (!enumTryFromStored<GroupType>(toStd(proxy.type)))
            return proxy.type;
        const QString name = proxy.name;
        // Reduced to a bool, so the description does not depend on every change in the groups.
        const bool isGroup = ref.watch(
            select(groupsProvider, [name](const QList<Group> &groups) { return findGroup(groups, name) != nullptr; }));
        if (!isGroup)
            return proxy.type;
        // Follows nested groups to the end: a Selector that chose Auto, which in turn chose node1,
        // reads "Selector(node1)". A group without a choice resolves to its own name.
        const QString selected = ref.watch(realSelectedProxyStateProvider(name)).proxyName;
        return proxy.type + u'(' + (selected.isEmpty() ? QStringLiteral("*") : selected) + u')';
    });

const DerivedFamily<std::optional<int>, DelayQuery> getDelayProvider("getDelayProvider", [](Ref &ref, const DelayQuery &query) {
    const QString url = ref.watch(realTestUrlProvider(query.testUrl));
    // A plain proxy is no group, so the walk ends at once and gives back its own name without a
    // test URL.
    const SelectedProxyState state = ref.watch(realSelectedProxyStateProvider(query.proxyName));
    QString key = trimmedOrEmpty(state.testUrl);
    // The URL of the innermost group followed goes before the one in the query, which goes before
    // the setting. Both are trimmed, as the text is the key of the delay map and has to match it
    // exactly.
    if (key.isEmpty())
        key = url.trimmed();
    const QString proxyName = state.proxyName;
    // The measured value as it is: none, 0 (testing) and failures below 0 included.
    return ref.watch(select(delayDataSourceProvider, [key, proxyName](const core::DelayMap &delays) -> std::optional<int> {
        // Two lookups, first the URL, then the proxy; a miss in either gives none. Results
        // measured with another URL do not stand in.
        const auto byUrl = delays.constFind(key);
        if (byUrl == delays.cend())
            return std::nullopt;
        const auto value = byUrl->constFind(proxyName);
        return value == byUrl->cend() ? std::nullopt : *value;
    }));
});

} // namespace tv::state
