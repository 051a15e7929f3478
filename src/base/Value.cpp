/*
 * Builds the text form of doubles and throws the DecodeErrors that the templates in Value.h raise
 * for a wrong JSON type or an out-of-range number.
 */
#include "base/Value.h"

namespace tv {

QString doubleText(double d)
{
    if (std::isnan(d))
        return QStringLiteral("NaN");
    if (std::isinf(d))
        return d > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    QString s = QString::number(d, 'g', QLocale::FloatingPointShortest);
    // 3.0 prints as "3" and becomes "3.0"; "1e+20" keeps its exponent form.
    if (!s.contains(u'.') && !s.contains(u'e') && !s.contains(u'E'))
        s += QStringLiteral(".0");
    return s;
}

namespace detail {

void throwWrongType(const char *expected, const Json &j)
{
    throw DecodeError(std::string("expected ") + expected + ", got " + jsonTypeName(j));
}

void throwOutOfRange(const Json &j)
{
    throw DecodeError("number " + dumpJsonStd(j) + " out of range");
}

} // namespace detail

} // namespace tv
