/*
 * Reads loosely typed panel values as integers or text and formats epoch seconds as local time,
 * with fallbacks instead of exceptions for values of another type.
 */
#include "panel/PanelContent.h"

#include <QDateTime>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tv::panel {

namespace {

std::optional<qint64> readInteger(const Json &value)
{
    if (value.is_number_integer())
        return value.is_number_unsigned() ? qint64(value.get<quint64>()) : value.get<qint64>();
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // Casting a double outside the qint64 range is undefined, so NaN, infinities and anything
        // near 2^63 count as unreadable.
        if (!std::isfinite(d) || std::abs(d) >= 9.2e18)
            return std::nullopt;
        // Cuts toward zero: 2.9 gives 2 and -2.9 gives -2.
        return qint64(std::trunc(d));
    }
    if (value.is_string()) {
        bool ok = false;
        // The whole text must be an integer: " 42 " gives 42, "12.5" nothing.
        const qint64 n = QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            return n;
    }
    return std::nullopt;
}

} // namespace

qint64 asIntOrZero(const Json &value)
{
    return readInteger(value).value_or(0);
}

std::optional<qint64> asIntOrNull(const Json &value)
{
    return readInteger(value);
}

QString asTextOrEmpty(const Json &value)
{
    if (value.is_null())
        return QString();
    if (value.is_string())
        return QString::fromStdString(value.get<std::string>());
    return QString::fromStdString(value.dump());
}

QString formatPanelTime(qint64 seconds)
{
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(u"yyyy-MM-dd HH:mm"_s);
}

} // namespace tv::panel
