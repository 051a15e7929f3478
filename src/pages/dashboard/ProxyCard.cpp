/*
 * Draws one node card straight onto a painter and works out its geometry. The height function and
 * the private row layout build on the same line heights and have to change together, or the rows
 * no longer fit the cell. One layout serves both the painting and the delay rectangle given to
 * callers, so the area tested for a press matches the area drawn. Nothing is kept between calls:
 * the card's state arrives with its data.
 */
#include "pages/dashboard/ProxyCard.h"

#include "widgets/Cards.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

namespace tv::pages::dashboard {

using widgets::TextStyle;

namespace {

constexpr double kRadius = 14;
constexpr double kPadX = 10;
constexpr double kPadY = 3;

const QColor kGreen = QColor::fromRgba(0xFF4CAF50);
const QColor kAmber = QColor::fromRgba(0xFFC57F0A);
const QColor kRed = QColor::fromRgba(0xFFF44336);

// Lays `text` out in at most `maxLines` lines of `width`, the last cut with an ellipsis.
void drawWrapped(QPainter &p, const QRectF &box, const QString &text, const QFont &font, int maxLines)
{
    const QFontMetricsF fm(font);
    double y = box.top();
    QString rest = text;
    for (int line = 0; line < maxLines && !rest.isEmpty(); ++line) {
        const bool last = line == maxLines - 1;
        QString shown;
        // The last permitted line takes all the remaining text and elides it; an earlier line that
        // already fits passes through elidedText unchanged and ends the loop.
        if (last || fm.horizontalAdvance(rest) <= box.width()) {
            shown = fm.elidedText(rest, Qt::ElideRight, box.width());
            rest.clear();
        } else {
            // The longest head that fits, broken at a space when there is one.
            qsizetype n = rest.size();
            // Stopping at one character guarantees progress even in a box narrower than a single
            // glyph.
            while (n > 1 && fm.horizontalAdvance(rest.left(n)) > box.width())
                --n;
            // The space stays on the upper line. If "Hong Kon" is what fits of "Hong Kong 01", the
            // space is at 4, n becomes 5, and the next line starts with "Kong 01".
            const qsizetype space = rest.left(n).lastIndexOf(u' ');
            if (space > 0)
                n = space + 1;
            shown = rest.left(n);
            rest = rest.mid(n);
        }
        p.drawText(QRectF(box.left(), y, box.width(), fm.height()), Qt::AlignLeft | Qt::AlignVCenter, shown);
        y += fm.height();
    }
}

} // namespace

double proxyCardHeight(ProxyCardType type, widgets::TextMetrics &metrics)
{
    const double m = metrics.bodyMediumHeight();
    const double s = metrics.bodySmallHeight();
    const double l = metrics.labelSmallHeight();
    // With m = 20, s = 16 and l = 16, base is 71, expand 90 and min 51. In the expand card,
    // layout() then ends the delay row at 82, inside the lower padding that starts at 87.
    const double base = 2 * m + 10 + s + 4 + 1;
    switch (type) {
    case ProxyCardType::expand:
        return base + l + 3;
    case ProxyCardType::shrink:
        return base;
    case ProxyCardType::min:
        return base - m;
    }
    return base;
}

QString proxyDelayText(int delay)
{
    if (delay < 0)
        return QStringLiteral("Timeout");
    // Zero means a test is running; paintProxyCard draws the spinner for it and does not ask for a
    // text.
    if (delay == 0)
        return QString();
    return QString::number(delay) + QStringLiteral(" ms");
}

QColor proxyDelayColor(int delay)
{
    if (delay < 0)
        return kRed;
    if (delay < 600)
        return kGreen;
    return kAmber;
}

namespace {

struct CardRows
{
    QRectF name;
    QRectF second; // description (expand) or type row
    QRectF delay;
};

CardRows layout(const QRectF &card, ProxyCardType type, widgets::TextMetrics &metrics)
{
    const double m = metrics.bodyMediumHeight();
    const double s = metrics.bodySmallHeight();
    const double l = metrics.labelSmallHeight();
    const QRectF inner = card.adjusted(kPadX, kPadY, -kPadX, -kPadY);
    CardRows rows;
    const int lines = type == ProxyCardType::min ? 1 : 2;
    rows.name = QRectF(inner.left(), inner.top() + 2, inner.width(), lines * m);
    const double y = rows.name.bottom() + 1 + 2;
    // At most 64 wide, but no more than half a narrow card: an inner width of 180 gives 64, one of
    // 80 gives 40.
    const double delayWidth = std::min(inner.width() / 2, 64.0);
    if (type == ProxyCardType::expand) {
        rows.second = QRectF(inner.left(), y, inner.width(), s);
        rows.delay = QRectF(inner.left(), y + s + 2, delayWidth, l);
    } else {
        // Without a description row the delay shares the type's row at the right edge, 8 away from
        // the text and centred on its taller or shorter line.
        rows.second = QRectF(inner.left(), y, inner.width() - delayWidth - 8, s);
        rows.delay = QRectF(inner.right() - delayWidth, y + (s - l) / 2, delayWidth, l);
    }
    return rows;
}

} // namespace

QRectF proxyDelayArea(const QRectF &card, ProxyCardType type, widgets::TextMetrics &metrics)
{
    return layout(card, type, metrics).delay;
}

void paintProxyCard(QPainter &p, const QRectF &rect, const ProxyCardData &data, ProxyCardType type, widgets::TextMetrics &metrics,
                    const widgets::KitPalette &palette, double spinnerPhase)
{
    const widgets::CardColors colors = widgets::cardColors(palette, widgets::CommonCardType::plain, data.selected, data.hovered);
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    // Half a pixel inwards, so that a border of width 1, drawn centred on the path, ends at the
    // rectangle's edge.
    shape.addRoundedRect(rect.adjusted(0.5, 0.5, -0.5, -0.5), kRadius, kRadius);
    p.fillPath(shape, colors.fill);
    if (colors.border) {
        p.setPen(QPen(*colors.border, data.selected ? 2 : 1));
        p.drawPath(shape);
    }
    const CardRows rows = layout(rect, type, metrics);
    const QColor fg = colors.foreground.isValid() ? colors.foreground : palette.onSurface;

    p.setPen(fg);
    p.setFont(metrics.font(TextStyle::bodyMedium));
    // The font is set on the painter and also passed in, because drawWrapped measures with its
    // argument but draws with the painter's font; the two must be the same.
    drawWrapped(p, rows.name, data.name, metrics.font(TextStyle::bodyMedium), type == ProxyCardType::min ? 1 : 2);

    const QFont small = metrics.font(TextStyle::bodySmall);
    p.setFont(small);
    p.setPen(palette.onSurfaceVariant);
    const QString second = type == ProxyCardType::expand ? data.desc : data.type;
    p.drawText(rows.second, Qt::AlignLeft | Qt::AlignVCenter,
               QFontMetricsF(small).elidedText(second, Qt::ElideRight, rows.second.width()));

    // The delay area.
    const QRectF area = rows.delay;
    // The alignment follows the side on which layout() put the area.
    const Qt::Alignment align = (type == ProxyCardType::expand ? Qt::AlignLeft : Qt::AlignRight) | Qt::AlignVCenter;
    if (!data.delay) {
        // The test button: a speed glyph as tall as the area.
        const int px = std::max(10, int(area.height()));
        p.setFont(widgets::KitTheme::iconFont(px));
        p.setPen(palette.primary);
        p.drawText(area, align, widgets::KitTheme::iconText(0xE9E4)); // speed
    } else if (*data.delay == 0) {
        // The ring is inset by 1 on each side so that its pen of width 2 stays within d: for d =
        // 14 the arc's box is 12 wide.
        const double d = std::min(area.height(), 14.0);
        const double x = type == ProxyCardType::expand ? area.left() : area.right() - d;
        const QRectF ring(x + 1, area.center().y() - d / 2 + 1, d - 2, d - 2);
        p.setPen(QPen(palette.primary, 2, Qt::SolidLine, Qt::RoundCap));
        // Qt counts arc angles in sixteenths of a degree, anticlockwise, so the minus sign turns
        // the spinner clockwise: phase 0.25 gives -1440, a quarter turn.
        p.drawArc(ring, int(-spinnerPhase * 360 * 16), 270 * 16);
    } else {
        const QFont label = metrics.font(TextStyle::labelSmall);
        p.setFont(label);
        p.setPen(proxyDelayColor(*data.delay));
        p.drawText(area, align, QFontMetricsF(label).elidedText(proxyDelayText(*data.delay), Qt::ElideRight, area.width()));
    }

    if (data.fixed) {
        p.setPen(Qt::NoPen);
        p.setBrush(palette.primary);
        p.drawEllipse(QPointF(rect.right() - 10, rect.top() + 10), 3, 3);
    }
    // Gives the caller its pen, brush, font and hints back, so one card's settings don't leak into
    // the next.
    p.restore();
}

} // namespace tv::pages::dashboard
