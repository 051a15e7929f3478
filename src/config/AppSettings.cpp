/*
 * Supplies the defaults that the settings records take as their member initialisers when an object
 * is created without stored values.
 */
#include "config/AppSettings.h"

namespace tv::config {

const QList<DashboardWidget> &AppSettingProps::defaultDashboardWidgets()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid for callers.
    static const QList<DashboardWidget> list {
        DashboardWidget::outboundMode,
        DashboardWidget::trafficUsage,
        DashboardWidget::systemProxyButton,
        DashboardWidget::tunButton,
    };
    return list;
}

QString AppSettingProps::defaultTestUrl()
{
    return QStringLiteral("http://www.gstatic.com/generate_204");
}

const QList<qint64> &ThemeProps::defaultPrimaryColors()
{
    // The entries need 64 bits: 0xFF795548 is 4286141768, above the largest signed 32-bit value.
    static const QList<qint64> list {
        0xFF795548, 0xFFD8C0C3, 0xFFFFFF00, 0xFFBBC9CC, 0xFFABD397, 0xFF1976D2, 0xFF665390,
    };
    return list;
}

} // namespace tv::config

TV_RECORD_INSTANTIATE(tv::config::AppSettingProps);
TV_RECORD_INSTANTIATE(tv::config::WindowProps);
TV_RECORD_INSTANTIATE(tv::config::TextScale);
TV_RECORD_INSTANTIATE(tv::config::ThemeProps);
TV_RECORD_INSTANTIATE(tv::config::ProxiesStyleProps);
