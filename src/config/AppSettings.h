#pragma once

// Application, window, theme and proxies-view settings: records of the stored
// settings document, JSON keys equal to the field names.

#include "base/Enums.h"
#include "base/Record.h"

namespace tv::config {

// Light, dark or following the system.
TV_ENUM(ThemeMode, system, light, dark)

// How the colour scheme is derived from the seed colour.
TV_ENUM(SchemeVariant, tonalSpot, fidelity, monochrome, neutral, vibrant, expressive, content, rainbow, fruitSalad)

struct AppSettingProps : Record<AppSettingProps>
{
    // Language code, optionally "_" country, or "_" script "_" country; none follows the system.
    std::optional<QString> locale;
    QList<DashboardWidget> dashboardWidgets = defaultDashboardWidgets();
    bool onlyStatisticsProxy = false;
    bool autoLaunch = false;
    bool silentLaunch = false;
    bool autoRun = false;
    bool openLogs = false;
    bool closeConnections = true;
    QString testUrl = defaultTestUrl();
    bool isAnimateToPage = true;
    bool autoCheckUpdate = true;
    bool showLabel = true;
    // Kept and written back with the document; nothing here acts on them.
    bool disclaimerAccepted = false;
    bool crashlyticsTip = false;
    bool crashlytics = false;
    bool minimizeOnExit = true;
    bool hidden = false;
    bool developerMode = false;
    RestoreStrategy restoreStrategy = RestoreStrategy::compatible;
    bool showTrayTitle = false;

    static const QList<DashboardWidget> &defaultDashboardWidgets();
    // A public connectivity check that answers 204 with an empty body.
    static QString defaultTestUrl();

    static constexpr const char *typeName = "AppSettingProps";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&AppSettingProps::locale, "locale"),
            // A list that is not a list of card names as a whole (a stale name
            // from another version, a wrong type) gives the default cards
            // rather than failing the document.
            field(&AppSettingProps::dashboardWidgets, "dashboardWidgets", DefaultOnAny),
            field(&AppSettingProps::onlyStatisticsProxy, "onlyStatisticsProxy"),
            field(&AppSettingProps::autoLaunch, "autoLaunch"),
            field(&AppSettingProps::silentLaunch, "silentLaunch"),
            field(&AppSettingProps::autoRun, "autoRun"),
            field(&AppSettingProps::openLogs, "openLogs"),
            field(&AppSettingProps::closeConnections, "closeConnections"),
            field(&AppSettingProps::testUrl, "testUrl"),
            field(&AppSettingProps::isAnimateToPage, "isAnimateToPage"),
            field(&AppSettingProps::autoCheckUpdate, "autoCheckUpdate"),
            field(&AppSettingProps::showLabel, "showLabel"),
            field(&AppSettingProps::disclaimerAccepted, "disclaimerAccepted"),
            field(&AppSettingProps::crashlyticsTip, "crashlyticsTip"),
            field(&AppSettingProps::crashlytics, "crashlytics"),
            field(&AppSettingProps::minimizeOnExit, "minimizeOnExit"),
            field(&AppSettingProps::hidden, "hidden"),
            field(&AppSettingProps::developerMode, "developerMode"),
            field(&AppSettingProps::restoreStrategy, "restoreStrategy"),
            field(&AppSettingProps::showTrayTitle, "showTrayTitle"),
        };
    }
};

// Window geometry in logical pixels. The start-up replaces a size below
// 380 x 400 (the default 0 x 0 included) by 680 x 580.
struct WindowProps : Record<WindowProps>
{
    double width = 0;
    double height = 0;
    std::optional<double> top;
    std::optional<double> left;

    static constexpr const char *typeName = "WindowProps";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&WindowProps::width, "width"),
            field(&WindowProps::height, "height"),
            field(&WindowProps::top, "top"),
            field(&WindowProps::left, "left"),
        };
    }
};

// Text scaling; the root view applies `scale` only within 0.8 to 1.4.
struct TextScale : Record<TextScale>
{
    bool enable = false;
    double scale = 1.0;

    static constexpr const char *typeName = "TextScale";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&TextScale::enable, "enable"),
            field(&TextScale::scale, "scale"),
        };
    }
};

// Colours are 32-bit ARGB values.
//
// The default object seeds the scheme with 0xFF1976D2, but a stored object
// without "primaryColor" reads as none (follow the system's accent colour):
// only a document without any theme gets the default seed.
struct ThemeProps : Record<ThemeProps>
{
    std::optional<qint64> primaryColor = defaultPrimaryColor;
    QList<qint64> primaryColors = defaultPrimaryColors();
    ThemeMode themeMode = ThemeMode::system;
    SchemeVariant schemeVariant = SchemeVariant::content;
    bool pureBlack = false;
    TextScale textScale;

    static constexpr qint64 defaultPrimaryColor = 0xFF1976D2;
    static const QList<qint64> &defaultPrimaryColors();

    static constexpr const char *typeName = "ThemeProps";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&ThemeProps::primaryColor, "primaryColor"), field(&ThemeProps::primaryColors, "primaryColors"),
            field(&ThemeProps::themeMode, "themeMode"),       field(&ThemeProps::schemeVariant, "schemeVariant"),
            field(&ThemeProps::pureBlack, "pureBlack"),       field(&ThemeProps::textScale, "textScale"),
        };
    }
};

struct ProxiesStyleProps : Record<ProxiesStyleProps>
{
    ProxiesType type = ProxiesType::tab;
    ProxiesSortType sortType = ProxiesSortType::none;
    ProxiesLayout layout = ProxiesLayout::standard;
    ProxiesIconStyle iconStyle = ProxiesIconStyle::standard;
    ProxyCardType cardType = ProxyCardType::expand;

    static constexpr const char *typeName = "ProxiesStyleProps";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&ProxiesStyleProps::type, "type"),         field(&ProxiesStyleProps::sortType, "sortType"),
            field(&ProxiesStyleProps::layout, "layout"),     field(&ProxiesStyleProps::iconStyle, "iconStyle"),
            field(&ProxiesStyleProps::cardType, "cardType"),
        };
    }
};

} // namespace tv::config

TV_RECORD_EXTERN(tv::config::AppSettingProps);
TV_RECORD_EXTERN(tv::config::WindowProps);
TV_RECORD_EXTERN(tv::config::TextScale);
TV_RECORD_EXTERN(tv::config::ThemeProps);
TV_RECORD_EXTERN(tv::config::ProxiesStyleProps);
