#pragma once

// The starting values of the runtime state: the state that is never stored
// (core status, groups, delays, logs, connections, traffic ...). Start-up makes
// exactly one AppState before the provider container exists and turns it into
// the 21 overrides that give the runtime providers their first values. From
// then on the providers hold the live state; the record is only read.

#include "base/FixedList.h"
#include "state/Provider.h"
#include "state/StateRecords.h"
#include "config/Config.h"
#include "coremodel/Delay.h"
#include "coremodel/ExternalProvider.h"
#include "coremodel/Log.h"
#include "coremodel/ProxiesData.h"
#include "coremodel/TrackerInfo.h"

namespace tv::state {

// The bounds of the runtime lists at start-up, and of the log and connection
// lists that replace them when the current profile changes.
inline constexpr qsizetype requestsBound = 1000;
inline constexpr qsizetype logsBound = 1000;
inline constexpr qsizetype trafficsBound = 30;
inline constexpr qsizetype profileListsBound = 500;

struct AppState : Record<AppState>
{
    bool isInit = false;
    bool backBlock = false;
    PageLabel pageLabel = PageLabel::dashboard;
    QList<Package> packages;
    int sortNum = 0;
    ViewSize viewSize;
    double sideWidth = 0;
    core::DelayMap delayMap;
    QList<core::Group> groups;
    Brightness brightness = Brightness::light;
    std::optional<qint64> runTime;
    QList<core::ExternalProvider> providers;
    std::optional<QString> localIp;
    FixedList<core::TrackerInfo> requests { requestsBound };
    int version = 0; // the operating system's major version
    FixedList<core::Log> logs { logsBound };
    FixedList<core::Traffic> traffics { trafficsBound };
    core::Traffic totalTraffic;
    bool realTunEnable = false;
    bool loading = false; // kept in the record; no provider reads it
    SystemUiOverlayStyle systemUiOverlayStyle;
    CoreStatus coreStatus = CoreStatus::connecting;

    // The record of start-up: every field at its start value but these two.
    static AppState initial(int osMajorVersion, Brightness brightness);

    static constexpr const char *typeName = "AppState";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&AppState::isInit, "isInit"),
            field(&AppState::backBlock, "backBlock"),
            field(&AppState::pageLabel, "pageLabel"),
            field(&AppState::packages, "packages"),
            field(&AppState::sortNum, "sortNum"),
            field(&AppState::viewSize, "viewSize"),
            field(&AppState::sideWidth, "sideWidth"),
            field(&AppState::delayMap, "delayMap"),
            field(&AppState::groups, "groups"),
            field(&AppState::brightness, "brightness"),
            field(&AppState::runTime, "runTime"),
            field(&AppState::providers, "providers"),
            field(&AppState::localIp, "localIp"),
            field(&AppState::requests, "requests"),
            field(&AppState::version, "version"),
            field(&AppState::logs, "logs"),
            field(&AppState::traffics, "traffics"),
            field(&AppState::totalTraffic, "totalTraffic"),
            field(&AppState::realTunEnable, "realTunEnable"),
            field(&AppState::loading, "loading"),
            field(&AppState::systemUiOverlayStyle, "systemUiOverlayStyle"),
            field(&AppState::coreStatus, "coreStatus"),
        };
    }
};

// The 21 runtime overrides, in this order: initProvider, backBlockProvider,
// currentPageLabelProvider, packagesProvider, sortNumProvider, viewSizeProvider,
// sideWidthProvider, delayDataSourceProvider, groupsProvider,
// systemBrightnessProvider, runTimeProvider, providersProvider, localIpProvider,
// requestsProvider, versionProvider, logsProvider, trafficsProvider,
// totalTrafficProvider, realTunEnableProvider, systemUiOverlayStyleStateProvider,
// coreStatusProvider. Each gives the field of `state`; the three bounded lists
// are given as copies over the record's own items, so the first append of a
// provider lands in the list created at start-up. A provider built again (one
// released when unobserved) starts from the record again.
QList<Override> appStateOverrides(const AppState &state);

// The 10 settings overrides from the stored document, in this order:
// appSettingProvider, windowSettingProvider, vpnSettingProvider,
// networkSettingProvider, themeSettingProvider, currentProfileIdProvider,
// davSettingProvider, overrideDnsProvider, proxiesStyleSettingProvider,
// patchClashConfigProvider.
QList<Override> configOverrides(const config::Config &config);

} // namespace tv::state

TV_RECORD_EXTERN(tv::state::AppState);
