/*
 * Works out sizes, grid widths, insets and text colours for the widgets, and empties layouts. The
 * scaled sizes come in pairs: one form takes the text scale, the other reads it from KitTheme at
 * the moment of the call, so a caller has to ask again after the scale changes.
 */
#include "widgets/LayoutUtils.h"

#include "widgets/KitTheme.h"

#include <QLayout>
#include <QWidget>
#include <algorithm>

namespace tv::widgets {

double scaleSize(double size, double textScale)
{
    return size * (1 + (textScale - 1) / 2);
}

double scaleSize(double size)
{
    return scaleSize(size, KitTheme::instance().textScale());
}

double scaleSizeNoGrow(double size, double textScale)
{
    return size * std::min(1.0, 1 + (textScale - 1) / 2);
}

double scaleSizeNoGrow(double size)
{
    return scaleSizeNoGrow(size, KitTheme::instance().textScale());
}

double columnsWidth(int n, double textScale)
{
    const double gap = scaleSizeNoGrow(14, textScale);
    // At text scale 1, n = 3 gives 3 × (80 + 14) − 14 = 268; n = 0 gives −14, raised to 0.
    return std::max(0.0, n * (scaleSize(80, textScale) + gap) - gap);
}

double columnsWidth(int n)
{
    return columnsWidth(n, KitTheme::instance().textScale());
}

double effectiveTopInset(double topInset, double viewHeight)
{
    return topInset > viewHeight * 0.3 ? 20.0 : topInset;
}

QColor softenTextColor(const QColor &color)
{
    if (!color.isValid())
        return color;
    return withAlpha(color, 204);
}

void clearLayout(QLayout *layout)
{
    while (QLayoutItem *item = layout->takeAt(0)) {
        if (QWidget *w = item->widget()) {
            w->hide();
            w->setParent(nullptr);
            w->deleteLater();
        } else if (QLayout *nested = item->layout()) {
            clearLayout(nested);
        }
        // takeAt hands the item over to the caller, and a nested layout is its own item, so this
        // frees it too.
        delete item;
    }
}

} // namespace tv::widgets
