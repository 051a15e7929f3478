/*
 * Packs child widgets into columns and works out the height that takes. addTile and the setters
 * change the stored tiles, column count or spacings and call markDirty, which lays a visible grid
 * out again. compute turns that state into rectangles through layoutStaggered, which asks
 * findBestCandidate for a place tile by tile, in the order the tiles were added. heightForWidth
 * and resizeEvent both go through compute, so the height asked for and the placing follow the same
 * rules.
 */
#include "widgets/StaggeredGrid.h"

#include <QResizeEvent>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace tv::widgets {

QString StaggeredCell::toString() const
{
    return u"crossAxisCellCount="_s + QString::number(crossAxisCellCount) + u"; mainAxisCellCount="_s
        + (mainAxisCellCount ? QString::number(*mainAxisCellCount) : u"null"_s) + u";"_s;
}

// Tries each column top as the tile's top and keeps the smallest one at which `span` adjacent
// columns are free. With tops 100, 0, 50 and span 2, 100 gives column 0, 0 gives nothing because
// only column 1 is free there, and 50 gives column 1, which wins. A span wider than the list finds
// no run and returns an infinite top, so callers must limit it first, as layoutStaggered does.
StaggeredCandidate findBestCandidate(const QList<double> &offsets, int span)
{
    const int count = int(offsets.size());
    StaggeredCandidate best { 0, std::numeric_limits<double>::infinity() };
    for (int i = 0; i < count; ++i) {
        const double v = offsets[i];
        if (v > best.top || std::abs(best.top - v) < staggeredTolerance)
            continue;
        int start = 0, run = 0, found = -1;
        for (int j = 0; j < count; ++j) {
            if (run == 0 && count - j < span)
                break;
            // A column that ends less than the tolerance below v still counts as free, so rounding
            // differences in the summed heights do not break a run.
            const bool fits = offsets[j] < v || std::abs(offsets[j] - v) < staggeredTolerance;
            if (fits) {
                if (run == 0)
                    start = j;
                if (++run == span) {
                    found = start;
                    break;
                }
            } else {
                run = 0;
            }
        }
        if (found >= 0)
            best = { found, v };
    }
    return best;
}

StaggeredLayoutResult layoutStaggered(double width, int crossAxisCount, double mainSpacing, double crossSpacing,
                                      const QList<StaggeredCell> &cells, const std::function<double(int, double)> &fitHeight)
{
    StaggeredLayoutResult result;
    const int columns = std::max(1, crossAxisCount);
    // The stride is one column plus its gap; adding one gap to the width makes up for the last
    // column having none. Width 320, gap 10 and 3 columns give a stride of 110, so span 1 is 100
    // wide and span 2 is 210.
    const double stride = (width + crossSpacing) / columns;
    QList<double> offsets(columns, 0.0);
    for (int index = 0; index < cells.size(); ++index) {
        const StaggeredCell &cell = cells[index];
        const int span = std::min(std::max(1, cell.crossAxisCellCount), columns);
        const double tileWidth = span * stride - crossSpacing;
        const double height = cell.mainAxisCellCount ? *cell.mainAxisCellCount * stride - mainSpacing
                                                     : (fitHeight ? fitHeight(index, tileWidth) : 0.0);
        const StaggeredCandidate at = findBestCandidate(offsets, span);
        result.rects.append(QRectF(at.column * stride, at.top, tileWidth, height));
        // All spanned columns move to this tile's bottom, so a gap left above a wide tile is
        // closed to later tiles.
        for (int c = at.column; c < at.column + span; ++c)
            offsets[c] = at.top + height + mainSpacing;
    }
    double bottom = offsets.isEmpty() ? 0 : offsets.first();
    for (const double o : offsets)
        bottom = std::max(bottom, o);
    // The column tops include the spacing after the last tile, which is taken off here. Without
    // tiles this gives a negative height, which heightForWidth raises to 0.
    result.requested = QSizeF(width, bottom - mainSpacing);
    return result;
}

StaggeredGrid::StaggeredGrid(int crossAxisCount, double mainAxisSpacing, double crossAxisSpacing, QWidget *parent)
    : QWidget(parent)
    , m_crossAxisCount(crossAxisCount)
    , m_mainAxisSpacing(mainAxisSpacing)
    , m_crossAxisSpacing(crossAxisSpacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void StaggeredGrid::addTile(QWidget *child, int crossAxisCellCount, std::optional<int> mainAxisCellCount)
{
    child->setParent(this);
    m_tiles.append(Tile { child, StaggeredCell { crossAxisCellCount, mainAxisCellCount } });
    // setParent hides a widget when its parent changes, so it has to be shown again.
    child->show();
    markDirty();
}

void StaggeredGrid::setTileCells(QWidget *child, const StaggeredCell &cell)
{
    for (Tile &tile : m_tiles) {
        if (tile.widget != child)
            continue;
        if (tile.cell.crossAxisCellCount == cell.crossAxisCellCount && tile.cell.mainAxisCellCount == cell.mainAxisCellCount)
            return;
        tile.cell = cell;
        markDirty();
        return;
    }
}

void StaggeredGrid::setCrossAxisCount(int count)
{
    if (count == m_crossAxisCount)
        return;
    m_crossAxisCount = count;
    markDirty();
}

void StaggeredGrid::setMainAxisSpacing(double spacing)
{
    if (!(spacing != m_mainAxisSpacing))
        return;
    m_mainAxisSpacing = spacing;
    markDirty();
}

void StaggeredGrid::setCrossAxisSpacing(double spacing)
{
    if (!(spacing != m_crossAxisSpacing))
        return;
    m_crossAxisSpacing = spacing;
    markDirty();
}

void StaggeredGrid::markDirty()
{
    ++m_dirtyCount;
    updateGeometry();
    if (isVisible()) {
        // Qt sends no resize event while the size stays the same, so the handler is called
        // directly to place the tiles.
        QResizeEvent event(size(), size());
        resizeEvent(&event);
    }
}

StaggeredLayoutResult StaggeredGrid::compute(double width) const
{
    QList<StaggeredCell> cells;
    for (const Tile &tile : m_tiles)
        cells.append(tile.cell);
    return layoutStaggered(width, m_crossAxisCount, m_mainAxisSpacing, m_crossAxisSpacing, cells,
                           [this](int index, double tileWidth) -> double {
                               // A tile whose widget was deleted stays in the list, which keeps
                               // the indexes in step with the rectangles; a fitting one then has
                               // height 0.
                               QWidget *w = m_tiles[index].widget;
                               if (!w)
                                   return 0;
                               const int iw = int(std::lround(tileWidth));
                               return w->hasHeightForWidth() ? w->heightForWidth(iw) : w->sizeHint().height();
                           });
}

QSizeF StaggeredGrid::requestedSize(double width) const
{
    return compute(width).requested;
}

int StaggeredGrid::heightForWidth(int width) const
{
    return std::max(0, int(std::ceil(compute(width).requested.height())));
}

QSize StaggeredGrid::sizeHint() const
{
    // The height depends on the width, so the hint uses the current width, but at least 100.
    const int w = std::max(100, width());
    return { w, heightForWidth(w) };
}

QSize StaggeredGrid::minimumSizeHint() const
{
    return { 0, 0 };
}

void StaggeredGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const StaggeredLayoutResult result = compute(width());
    for (int i = 0; i < m_tiles.size(); ++i) {
        // Fractional edges grow outward to whole pixels: 33.3 to 66.7 becomes 33 to 67.
        if (QWidget *w = m_tiles[i].widget)
            w->setGeometry(result.rects[i].toAlignedRect());
    }
    const QSizeF clamped(width(), std::clamp(result.requested.height(), double(minimumHeight()), double(maximumHeight())));
    m_hasOverflow = clamped != result.requested;
}

} // namespace tv::widgets
