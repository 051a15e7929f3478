#pragma once

// One segment of the donut chart: its value and colour. Equal to another
// segment with a numerically equal value and the same colour; a NaN value
// equals no other segment (only the same object). The text form leaves the
// colour out.

#include <QColor>
#include <QString>
#include <QtGlobal>

namespace tv::widgets {

class DonutChartData
{
public:
    DonutChartData(double value, QColor color)
        : m_value(value)
        , m_color(color)
    {
    }

    double value() const { return m_value; }
    QColor color() const { return m_color; }

    bool operator==(const DonutChartData &other) const;
    bool operator!=(const DonutChartData &other) const { return !(*this == other); }

    // "DonutChartData{_value: 2.5}".
    QString toString() const;

private:
    double m_value;
    QColor m_color;
};

// The hash of the value combined by exclusive or with the hash of the colour.
size_t qHash(const DonutChartData &data, size_t seed = 0);

} // namespace tv::widgets
