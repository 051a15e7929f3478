#pragma once

// Tiles of different sizes in a fixed number of columns: each tile spans a
// whole number of columns and goes to the highest free place where its span
// fits, so short tiles fill the gaps beside tall ones. The main axis runs
// down, the columns left to right.

#include <QList>
#include <QPointer>
#include <QRectF>
#include <QWidget>
#include <functional>
#include <optional>

namespace tv::widgets {

// Column tops closer than this count as level (about one pixel).
inline constexpr double staggeredTolerance = 1.0000000001;

struct StaggeredCell
{
    int crossAxisCellCount = 1;
    std::optional<int> mainAxisCellCount; // none: as tall as the child wants

    // "crossAxisCellCount=1; mainAxisCellCount=null;"
    QString toString() const;
};

struct StaggeredCandidate
{
    int column = 0;
    double top = 0;
};

// The leftmost run of `span` adjacent columns at the lowest column top.
StaggeredCandidate findBestCandidate(const QList<double> &columnOffsets, int span);

struct StaggeredLayoutResult
{
    QList<QRectF> rects;
    QSizeF requested;
};

// Lays out `cells` in `width`; `fitHeight(index, width)` gives the height of
// a fitting tile at its width.
StaggeredLayoutResult layoutStaggered(double width, int crossAxisCount, double mainAxisSpacing, double crossAxisSpacing,
                                      const QList<StaggeredCell> &cells,
                                      const std::function<double(int index, double width)> &fitHeight);

class StaggeredGrid : public QWidget
{
    Q_OBJECT
public:
    StaggeredGrid(int crossAxisCount, double mainAxisSpacing, double crossAxisSpacing, QWidget *parent = nullptr);

    void addTile(QWidget *child, int crossAxisCellCount, std::optional<int> mainAxisCellCount = std::nullopt);
    // Writes a tile's cell counts; the layout is marked dirty only when they changed.
    void setTileCells(QWidget *child, const StaggeredCell &cell);
    int tileCount() const { return int(m_tiles.size()); }

    void setCrossAxisCount(int count);
    void setMainAxisSpacing(double spacing);
    void setCrossAxisSpacing(double spacing);

    // How often the layout was marked dirty (tests).
    int dirtyCount() const { return m_dirtyCount; }
    bool hasOverflow() const { return m_hasOverflow; }
    QSizeF requestedSize(double width) const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    struct Tile
    {
        QPointer<QWidget> widget;
        StaggeredCell cell;
    };
    StaggeredLayoutResult compute(double width) const;
    void markDirty();

    QList<Tile> m_tiles;
    int m_crossAxisCount;
    double m_mainAxisSpacing;
    double m_crossAxisSpacing;
    int m_dirtyCount = 0;
    bool m_hasOverflow = false;
};

} // namespace tv::widgets
