/*
 * Turns byte counts, times and JSON values into display text and recognises private IPv4 texts.
 * Both byte formats share one scaling step but round differently: up to one decimal for traffic,
 * whole numbers for the speed title.
 */
#include "base/Format.h"

#include "base/Clock.h"

#include <QStringList>
#include <cmath>

namespace tv {

namespace {

// Divides by 1024 while the value is at least 1024, at most four times.
std::pair<double, TrafficUnit> scaleBytes(double bytes)
{
    double v = bytes;
    int step = 0;
    // 1536 takes one step and gives 1.5 with KB. The step limit keeps the cast below within the
    // units, so 2048 TB stays 2048 TB.
    while (v >= 1024 && step < 4) {
        v /= 1024;
        ++step;
    }
    return { v, static_cast<TrafficUnit>(step) };
}

} // namespace

TrafficShow formatTrafficShow(double bytes)
{
    const auto [v, unit] = scaleBytes(bytes);
    // Rounding follows scaling, so 1048575 bytes show as 1024 KB, not 1 MB.
    QString value = QString::number(v, 'f', 1);
    if (value.contains(u'.')) {
        while (value.endsWith(u'0'))
            value.chop(1);
        if (value.endsWith(u'.'))
            value.chop(1);
    }
    TrafficShow show;
    show.value = value;
    show.unit = enumName(unit);
    return show;
}

QString formatSpeedTitle(double upBytesPerSecond, double downBytesPerSecond)
{
    auto one = [](double bytes) -> QString {
        const auto [v, unit] = scaleBytes(bytes);
        // Halves round away from zero, as a whole-number display should.
        return QString::number(std::llround(v)) + u' ' + enumName(unit);
    };
    return one(upBytesPerSecond) + QStringLiteral("/s \n ") + one(downBytesPerSecond) + QStringLiteral("/s");
}

QString timestampText(const QDateTime &time)
{
    return time.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString nowTimestampText()
{
    return timestampText(defaultClock().now());
}

bool isPrivateIPv4(const QString &text)
{
    const QStringList parts = text.split(u'.');
    if (parts.size() != 4)
        return false;
    bool ok1 = false;
    bool ok2 = false;
    const int first = parts.at(0).toInt(&ok1);
    const int second = parts.at(1).toInt(&ok2);
    // The second part must be a number even where its value does not matter: "10.x.0.1" is false.
    if (!ok1 || !ok2)
        return false;
    if (first == 10 || first == 127)
        return true;
    if (first == 172)
        return second >= 16 && second <= 31;
    if (first == 192)
        return second == 168;
    return false;
}

QString stringify(const Json &value)
{
    return jsonText(value);
}

std::pair<QString, QString> toStringMapEntry(const QString &key, const Json &value)
{
    return { key, stringify(value) };
}

} // namespace tv

TV_RECORD_INSTANTIATE(tv::TrafficShow);
