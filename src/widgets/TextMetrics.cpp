/*
 * Measures text from the font's advances and the style's line height, both under one text scale.
 * The theme's changed signal drops the shared instance and the next current() builds a new one, so
 * a reference from current() must not be kept across a theme change.
 */
#include "widgets/TextMetrics.h"

#include "base/Format.h"
#include "widgets/LayoutUtils.h"

#include <QFontMetricsF>
#include <algorithm>
#include <memory>

namespace tv::widgets {

TextMetrics::TextMetrics(double textScale)
    : m_textScale(std::clamp(textScale, 0.8, 1.4))
{
}

TextMetrics &TextMetrics::current()
{
    static std::unique_ptr<TextMetrics> instance;
    static bool connected = false;
    if (!connected) {
        connected = true;
        QObject::connect(&KitTheme::instance(), &KitTheme::changed, [] { instance.reset(); });
    }
    if (!instance)
        instance = std::make_unique<TextMetrics>(KitTheme::instance().textScale());
    return *instance;
}

QSizeF TextMetrics::computeTextSize(const QString &text, TextStyle style, int maxLines) const
{
    ++m_measureCount;
    const QFontMetricsF fm(font(style));
    const double lineHeight = textStyleSpec(style).lineHeightPx * m_textScale;
    QStringList lines = text.split(QLatin1Char('\n'));
    if (maxLines > 0 && lines.size() > maxLines)
        lines = lines.mid(0, maxLines);
    double width = 0;
    for (const QString &line : lines)
        width = std::max(width, fm.horizontalAdvance(line));
    // An empty text splits into one empty line, so it is 0 wide and one line high; three lines cut
    // to 2 give two line heights.
    return { width, lineHeight * lines.size() };
}

double TextMetrics::cached(const QString &key, TextStyle style)
{
    return getOrPut(m_cache, key, [&] { return computeTextSize(QStringLiteral("X"), style).height(); });
}

double cardInset()
{
    static const double inset = scaleSizeNoGrow(16);
    return inset;
}

} // namespace tv::widgets
