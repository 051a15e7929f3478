#pragma once

// Measured text sizes and cached line heights under the current text scale.
//
// One instance is current at a time (TextMetrics::current()); a change of the
// theme or of the text scale replaces it, so its cache starts empty again.
// Each line height is measured at most once per instance: grids that size
// hundreds of cells read the cached numbers. GUI thread only.

#include "widgets/KitTheme.h"

#include <QHash>
#include <QSizeF>
#include <QString>

namespace tv::widgets {

class TextMetrics
{
public:
    // `textScale` is clamped to 0.8 .. 1.4.
    explicit TextMetrics(double textScale);

    static TextMetrics &current();

    double textScale() const { return m_textScale; }
    QFont font(TextStyle style) const { return KitTheme::fontAt(style, m_textScale); }

    // The laid-out size of `text` in `style` at unbounded width, with at most
    // `maxLines` lines (0: no limit; explicit line breaks count).
    QSizeF computeTextSize(const QString &text, TextStyle style, int maxLines = 0) const;

    double bodyMediumHeight() { return cached(QStringLiteral("bodyMediumHeight"), TextStyle::bodyMedium); }
    double bodySmallHeight() { return cached(QStringLiteral("bodySmallHeight"), TextStyle::bodySmall); }
    double labelSmallHeight() { return cached(QStringLiteral("labelSmallHeight"), TextStyle::labelSmall); }
    double titleSmallHeight() { return cached(QStringLiteral("titleSmallHeight"), TextStyle::titleSmall); }

    // How many measurements ran (tests).
    int measureCount() const { return m_measureCount; }

private:
    double cached(const QString &key, TextStyle style);

    double m_textScale;
    QHash<QString, double> m_cache;
    mutable int m_measureCount = 0;
};

// The standard inner space of dashboard cards and settings items: 16 through
// scaleSizeNoGrow, fixed at its first use for the rest of the run.
double cardInset();

} // namespace tv::widgets
