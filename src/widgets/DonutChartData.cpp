/*
 * Implements equality, text and hashing for a chart segment; value and colour both count in
 * equality and hash.
 */
#include "widgets/DonutChartData.h"

#include "base/Value.h"

#include <QHash>

namespace tv::widgets {

bool DonutChartData::operator==(const DonutChartData &other) const
{
    // Without this, a NaN value would make a segment unequal to itself.
    if (this == &other)
        return true;
    return m_value == other.m_value && m_color == other.m_color;
}

QString DonutChartData::toString() const
{
    return QStringLiteral("DonutChartData{_value: ") + doubleText(m_value) + u'}';
}

size_t qHash(const DonutChartData &data, size_t seed)
{
    return ::qHash(data.value(), seed) ^ ::qHash(quint64(data.color().rgba64()), seed);
}

} // namespace tv::widgets
