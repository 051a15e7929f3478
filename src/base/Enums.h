#pragma once

// The application's closed vocabularies, shared by every library. A value is
// stored or exchanged under its name unless TV_ENUM_STORED gives another text.
// Positions count from 0 in the order written here. The rule-line enumerations
// (RuleAction, RuleTarget) live with the rule-line grammar in src/config.

#include "base/Enum.h"

#include <QList>

namespace tv {

// Which public DNS-over-HTTPS resolver a TXT lookup goes to (both are asked at once).
TV_ENUM(DnsProvider, aliDns, cloudflare)

TV_ENUM(SupportPlatform, MacOS)

TV_ENUM(GroupType, Selector, URLTest, Fallback, LoadBalance, Relay)

TV_ENUM(Mode, rule, global, direct)

// Layout class of the window by view width: up to 600 mobile, up to 840 laptop, wider desktop.
TV_ENUM(ViewMode, mobile, laptop, desktop)

TV_ENUM(LogLevel, debug, info, warning, error, silent)

// Position n is the unit of 1024 to the power n.
TV_ENUM(TrafficUnit, B, KB, MB, GB, TB)

TV_ENUM(NavigationItemMode, mobile, desktop, more)

TV_ENUM(ProxiesSortType, none, delay, name)

TV_ENUM(TunStack, gvisor, system, mixed)

TV_ENUM(AccessControlMode, acceptSelected, rejectSelected)

TV_ENUM(AccessSortType, none, name, time)

TV_ENUM(ProfileType, file, url)

// Exchanged as the numbers 0 (success) and -1 (error); see the core message codecs.
TV_ENUM(ResultType, success, error)

TV_ENUM(CoreEventType, log, delay, request, loaded, crash)

// Read for the core patch with a fallback: any text but "always" and "off" reads as always.
TV_ENUM(FindProcessMode, always, off)

TV_ENUM(ChipType, action, delete_)

TV_ENUM(CommonCardType, plain, filled)

TV_ENUM(ProxiesType, tab, list)

TV_ENUM(ProxiesLayout, loose, standard, tight)

TV_ENUM(ProxyCardType, expand, shrink, min)

TV_ENUM_STORED(DnsMode, (normal, fakeIp, redirHost, hosts), "normal", "fake-ip", "redir-host", "hosts")

TV_ENUM_STORED(ExternalControllerStatus, (close, open), "", "127.0.0.1:9090")

TV_ENUM(ProxiesIconStyle, none, standard, icon)

TV_ENUM(RouteMode, bypassPrivate, config)

// The 39 action names of the core protocol, in the protocol's order.
TV_ENUM(ActionMethod,
        message,
        initClash,
        getIsInit,
        forceGc,
        shutdown,
        validateConfig,
        updateConfig,
        getConfig,
        getProxies,
        changeProxy,
        getTraffic,
        getTotalTraffic,
        resetTraffic,
        asyncTestDelay,
        getConnections,
        closeConnections,
        resetConnections,
        closeConnection,
        getExternalProviders,
        getExternalProvider,
        updateGeoData,
        updateExternalProvider,
        sideLoadExternalProvider,
        startLog,
        stopLog,
        startListener,
        stopListener,
        getCountryCode,
        getMemory,
        crash,
        setupConfig,
        deleteFile,
        setState,
        startTun,
        stopTun,
        getRunTime,
        updateDns,
        getAndroidVpnOptions,
        getCurrentProfileName)

// Outcome of giving the core executable its administrator ownership.
TV_ENUM(AuthorizeCode, none, success, error)

// Keys of the debouncer and the throttler.
TV_ENUM(FunctionTag,
        updateConfig,
        updateStatus,
        updateGroups,
        changeProxy,
        applyProfile,
        handleWill,
        savePreferences,
        autoLaunch,
        renderPause,
        updateDelay,
        loadedProvider,
        logs)

// The dashboard's cards; stored by name in AppSettingProps. Which platforms
// offer a card: dashboardWidgetPlatforms().
TV_ENUM(DashboardWidget,
        outboundMode,
        trafficUsage,
        tunButton,
        vpnButton,
        systemProxyButton,
        intranetIp,
        campusNetwork,
        scriptsButton,
        addedRulesButton,
        landingProxyButton)

// The VPN card belongs to platforms with a VPN service; every other card is offered on macOS.
inline QList<SupportPlatform> dashboardWidgetPlatforms(DashboardWidget w)
{
    if (w == DashboardWidget::vpnButton)
        return {};
    return {SupportPlatform::MacOS};
}

TV_ENUM(GeodataLoader, standard, memconservative)

TV_ENUM(PageLabel, dashboard, proxies, profile, logs, resources, more, plans)

TV_ENUM(OverwriteType, standard, script)

TV_ENUM(RestoreStrategy, compatible, override)

// The code editor's highlighting names are "javascript", "json" and "yaml".
TV_ENUM(Language, javaScript, json, yaml)

TV_ENUM(QueryTag, proxies)

TV_ENUM(LoadingTag, proxies)

TV_ENUM(CoreStatus, connecting, connected, disconnected)

// Stored in the database column "scene".
TV_ENUM(RuleScene, added, disabled, custom)

TV_ENUM(ChatLoadingState, initial, loading, loaded, error)

TV_ENUM(LoadingState, initial, loading, loaded, error)

TV_ENUM(CrossSlideState, showFirst, showSecond)

TV_ENUM(ContainerTransitionType, fade)

TV_ENUM(SheetType, page, bottomSheet, sideSheet)

// How a request of the application's HTTP clients failed.
TV_ENUM(HttpErrorKind, connectionTimeout, sendTimeout, receiveTimeout, badCertificate, badResponse, cancel, connectionError, unknown)

} // namespace tv
