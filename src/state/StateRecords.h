#pragma once

// The small immutable records that the derived providers compute from the
// settings and the runtime state. A listener or a view reacts only when such a
// record changes by value, so each one holds exactly what its consumer needs.
// All of them follow the record convention (base/Record.h).

#include "base/Enums.h"
#include "base/OrderedMap.h"
#include "base/Record.h"
#include "config/Dns.h"
#include "config/Profile.h"
#include "config/Rule.h"
#include "coremodel/Delay.h"
#include "coremodel/ProxiesData.h"

class QWidget;

namespace tv::state {

// The operating system's light or dark appearance.
TV_ENUM(Brightness, light, dark)

// The size of the window's content area in logical pixels.
struct ViewSize : Record<ViewSize>
{
    double width = 0;
    double height = 0;

    static constexpr const char *typeName = "ViewSize";
    static constexpr auto fields() { return std::tuple { field(&ViewSize::width, "width"), field(&ViewSize::height, "height") }; }
};

// Colours (ARGB) and icon brightness of the platform's status and navigation
// bars. None everywhere is the toolkit's default style; on the desktop only the
// navigation-bar colour is ever replaced (by the shell's bottom navigation).
struct SystemUiOverlayStyle : Record<SystemUiOverlayStyle>
{
    std::optional<qint64> statusBarColor;
    std::optional<Brightness> statusBarIconBrightness;
    std::optional<qint64> systemNavigationBarColor;
    std::optional<Brightness> systemNavigationBarIconBrightness;

    static constexpr const char *typeName = "SystemUiOverlayStyle";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&SystemUiOverlayStyle::statusBarColor, "statusBarColor"),
            field(&SystemUiOverlayStyle::statusBarIconBrightness, "statusBarIconBrightness"),
            field(&SystemUiOverlayStyle::systemNavigationBarColor, "systemNavigationBarColor"),
            field(&SystemUiOverlayStyle::systemNavigationBarIconBrightness, "systemNavigationBarIconBrightness"),
        };
    }
};

// An installed application, for per-application routing. Nothing fills the
// list on the desktop.
struct Package : Record<Package>
{
    QString packageName;
    QString label;

    static constexpr const char *typeName = "Package";
    static constexpr auto fields()
    {
        return std::tuple { field(&Package::packageName, "packageName"), field(&Package::label, "label") };
    }
};

// Creates the view of a navigation page. A plain function, so that two items
// made from the same page compare equal.
struct PageBuilder
{
    using Create = QWidget *(*)(QWidget *parent);
    Create create = nullptr;

    friend bool operator==(const PageBuilder &a, const PageBuilder &b) { return a.create == b.create; }
};

} // namespace tv::state

namespace tv {

template<> struct ValueTraits<state::PageBuilder>
{
    static bool equal(const state::PageBuilder &a, const state::PageBuilder &b) { return a == b; }
    static size_t hash(const state::PageBuilder &v, size_t seed) { return qHash(quintptr(v.create), seed); }
    static QString text(const state::PageBuilder &v) { return v.create ? QStringLiteral("Closure") : QStringLiteral("null"); }
    static Json encode(const state::PageBuilder &) { return nullptr; }
    static bool accepts(const Json &) { return false; }
    static state::PageBuilder decode(const Json &) { throw DecodeError("a page builder has no JSON form"); }
};

} // namespace tv

namespace tv::state {

// One entry of the navigation: where it shows (modes) and how its page is made.
struct NavigationItem : Record<NavigationItem>
{
    int icon = 0; // a code point of the Material Icons font
    PageLabel label = PageLabel::dashboard;
    std::optional<QString> description; // message key of the longer title
    PageBuilder builder;
    bool keep = true; // the page stays alive while another is shown
    std::optional<QString> path; // never set
    QList<NavigationItemMode> modes;

    static constexpr const char *typeName = "NavigationItem";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&NavigationItem::icon, "icon"),
            field(&NavigationItem::label, "label"),
            field(&NavigationItem::description, "description"),
            field(&NavigationItem::builder, "builder"),
            field(&NavigationItem::keep, "keep"),
            field(&NavigationItem::path, "path"),
            field(&NavigationItem::modes, "modes"),
        };
    }
};

struct NavigationItemsState : Record<NavigationItemsState>
{
    QList<NavigationItem> value;

    static constexpr const char *typeName = "NavigationItemsState";
    static constexpr auto fields() { return std::tuple { field(&NavigationItemsState::value, "value") }; }
};

// The navigation shell's input.
struct NavigationState : Record<NavigationState>
{
    PageLabel pageLabel = PageLabel::dashboard;
    QList<NavigationItem> navigationItems;
    ViewMode viewMode = ViewMode::mobile;
    std::optional<QString> locale;
    int currentIndex = 0; // position of pageLabel in navigationItems, 0 when absent

    static constexpr const char *typeName = "NavigationState";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&NavigationState::pageLabel, "pageLabel"),       field(&NavigationState::navigationItems, "navigationItems"),
            field(&NavigationState::viewMode, "viewMode"),         field(&NavigationState::locale, "locale"),
            field(&NavigationState::currentIndex, "currentIndex"),
        };
    }
};

// The tools page's "More" section.
struct MoreToolsSelectorState : Record<MoreToolsSelectorState>
{
    QList<NavigationItem> navigationItems;

    static constexpr const char *typeName = "MoreToolsSelectorState";
    static constexpr auto fields() { return std::tuple { field(&MoreToolsSelectorState::navigationItems, "navigationItems") }; }
};

struct DashboardState : Record<DashboardState>
{
    QList<DashboardWidget> dashboardWidgets;
    double contentWidth = 0;

    static constexpr const char *typeName = "DashboardState";
    static constexpr auto fields()
    {
        return std::tuple { field(&DashboardState::dashboardWidgets, "dashboardWidgets"),
                            field(&DashboardState::contentWidth, "contentWidth") };
    }
};

// The groups to show for the current profile and mode.
struct GroupsState : Record<GroupsState>
{
    QList<core::Group> value;

    static constexpr const char *typeName = "GroupsState";
    static constexpr auto fields() { return std::tuple { field(&GroupsState::value, "value") }; }
};

struct ProxiesTabState : Record<ProxiesTabState>
{
    QList<core::Group> groups;
    std::optional<QString> currentGroupName;
    ProxyCardType proxyCardType = ProxyCardType::expand;
    int columns = 2;

    static constexpr const char *typeName = "ProxiesTabState";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&ProxiesTabState::groups, "groups"),
            field(&ProxiesTabState::currentGroupName, "currentGroupName"),
            field(&ProxiesTabState::proxyCardType, "proxyCardType"),
            field(&ProxiesTabState::columns, "columns"),
        };
    }
};

// Where a group finally routes to: the node (or the last group) reached by
// following the selections, and the test URL of the group that chose it.
struct SelectedProxyState : Record<SelectedProxyState>
{
    QString proxyName;
    bool group = false;
    std::optional<QString> testUrl;

    static constexpr const char *typeName = "SelectedProxyState";
    static constexpr auto fields()
    {
        return std::tuple { field(&SelectedProxyState::proxyName, "proxyName"), field(&SelectedProxyState::group, "group"),
                            field(&SelectedProxyState::testUrl, "testUrl") };
    }
};

// The tray menu's input.
struct TrayState : Record<TrayState>
{
    Mode mode = Mode::rule;
    int port = 0;
    bool autoLaunch = false;
    bool systemProxy = false;
    bool tunEnable = false;
    bool isStart = false;
    std::optional<QString> locale;
    Brightness brightness = Brightness::light;
    QList<core::Group> groups;
    OrderedMap<QString, QString> selectedMap;
    bool showTrayTitle = false;

    static constexpr const char *typeName = "TrayState";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&TrayState::mode, "mode"),
            field(&TrayState::port, "port"),
            field(&TrayState::autoLaunch, "autoLaunch"),
            field(&TrayState::systemProxy, "systemProxy"),
            field(&TrayState::tunEnable, "tunEnable"),
            field(&TrayState::isStart, "isStart"),
            field(&TrayState::locale, "locale"),
            field(&TrayState::brightness, "brightness"),
            field(&TrayState::groups, "groups"),
            field(&TrayState::selectedMap, "selectedMap"),
            field(&TrayState::showTrayTitle, "showTrayTitle"),
        };
    }
};

// The tray title's input: the last per-second sample (0 and 0 without one).
struct TrayTitleState : Record<TrayTitleState>
{
    core::Traffic traffic;
    bool showTrayTitle = false;

    static constexpr const char *typeName = "TrayTitleState";
    static constexpr auto fields()
    {
        return std::tuple { field(&TrayTitleState::traffic, "traffic"), field(&TrayTitleState::showTrayTitle, "showTrayTitle") };
    }
};

// The system proxy's input. The bypass domains field is named bassDomain.
struct ProxyState : Record<ProxyState>
{
    bool isStart = false;
    bool systemProxy = false;
    QStringList bassDomain;
    int port = 0;

    static constexpr const char *typeName = "ProxyState";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&ProxyState::isStart, "isStart"),
            field(&ProxyState::systemProxy, "systemProxy"),
            field(&ProxyState::bassDomain, "bassDomain"),
            field(&ProxyState::port, "port"),
        };
    }
};

// The inputs that decide whether the current profile must be applied again.
struct SetupState : Record<SetupState>
{
    std::optional<qint64> profileId;
    std::optional<qint64> profileLastUpdateDate; // milliseconds since the Unix epoch
    OverwriteType overwriteType = OverwriteType::standard;
    QList<config::Rule> addedRules;
    std::optional<config::Script> script;
    bool overrideDns = false;
    config::Dns dns;

    // Whether `current` must be applied although `last` was: false without a
    // last state; true when the profile or its update time differs; with equal
    // overwrite types, true when a script profile's script or a standard
    // profile's added rules differ; with different types, when the rules or
    // the scripts differ; then when overrideDns differs; and with overrideDns
    // on, when the DNS sections differ.
    static bool needsReapply(const SetupState &current, const std::optional<SetupState> &last);

    static constexpr const char *typeName = "SetupState";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&SetupState::profileId, "profileId"),
            field(&SetupState::profileLastUpdateDate, "profileLastUpdateDate"),
            field(&SetupState::overwriteType, "overwriteType"),
            field(&SetupState::addedRules, "addedRules"),
            field(&SetupState::script, "script"),
            field(&SetupState::overrideDns, "overrideDns"),
            field(&SetupState::dns, "dns"),
        };
    }
};

// The dashboard's network check. The only one ever made is "loading, no
// information" (networkDetectionProvider's first value).
struct NetworkDetectionState : Record<NetworkDetectionState>
{
    bool isLoading = true;
    std::optional<Json> ipInfo;

    static constexpr const char *typeName = "NetworkDetectionState";
    static constexpr auto fields()
    {
        return std::tuple { field(&NetworkDetectionState::isLoading, "isLoading"),
                            field(&NetworkDetectionState::ipInfo, "ipInfo") };
    }
};

// The argument of getDelayProvider. Prints like an unnamed record:
// "(proxyName: HK-01, testUrl: null)".
struct DelayQuery : Record<DelayQuery>
{
    QString proxyName;
    std::optional<QString> testUrl;

    static constexpr const char *typeName = "";
    static constexpr auto fields()
    {
        return std::tuple { field(&DelayQuery::proxyName, "proxyName"), field(&DelayQuery::testUrl, "testUrl") };
    }
};

} // namespace tv::state

TV_RECORD_EXTERN(tv::state::ViewSize);
TV_RECORD_EXTERN(tv::state::SystemUiOverlayStyle);
TV_RECORD_EXTERN(tv::state::Package);
TV_RECORD_EXTERN(tv::state::NavigationItem);
TV_RECORD_EXTERN(tv::state::NavigationItemsState);
TV_RECORD_EXTERN(tv::state::NavigationState);
TV_RECORD_EXTERN(tv::state::MoreToolsSelectorState);
TV_RECORD_EXTERN(tv::state::DashboardState);
TV_RECORD_EXTERN(tv::state::GroupsState);
TV_RECORD_EXTERN(tv::state::ProxiesTabState);
TV_RECORD_EXTERN(tv::state::SelectedProxyState);
TV_RECORD_EXTERN(tv::state::TrayState);
TV_RECORD_EXTERN(tv::state::TrayTitleState);
TV_RECORD_EXTERN(tv::state::ProxyState);
TV_RECORD_EXTERN(tv::state::SetupState);
TV_RECORD_EXTERN(tv::state::NetworkDetectionState);
TV_RECORD_EXTERN(tv::state::DelayQuery);
