#pragma once

// One group's grid of node cards: a list model over the group's nodes and a
// scroll area that paints only the rows in view, all cells of one fixed
// height. Nothing here is a widget per node, so a group of ten thousand
// nodes costs what the visible cards cost.
//
// Repaints for new delay results are held to at most ten a second, and so is
// the turning spinner of running tests; the user's own actions (a press, a
// hover, scrolling) repaint at once.

#include "coremodel/ProxiesData.h"
#include "pages/dashboard/ProxyCard.h"
#include "state/Provider.h"

#include <QAbstractListModel>
#include <QAbstractScrollArea>
#include <QElapsedTimer>
#include <QHash>
#include <QTimer>
#include <functional>

namespace tv::pages::dashboard {

// What the cards read, kept in step with the providers: the live groups,
// the stored choices, the delay store and the default test URL.
class ProxiesSource : public QObject
{
    Q_OBJECT

public:
    explicit ProxiesSource(state::ProviderContainer &container, QObject *parent = nullptr);

    state::ProviderContainer &container() const { return m_container; }
    ProxyCardData cardData(const core::Group &group, const core::Proxy &proxy) const;
    // The node `group` uses, as shown (none without such a group).
    std::optional<QString> selectedName(const QString &groupName) const;

Q_SIGNALS:
    // Groups or choices changed: repaint now.
    void selectionChanged();
    // New delay results: repaint soon.
    void delaysChanged();

private:
    void readGroups();

    state::ProviderContainer &m_container;
    QList<core::Group> m_groups;
    QHash<QString, const core::Group *> m_byName;
    OrderedMap<QString, QString> m_selected;
    core::DelayMap m_delays;
    QString m_defaultUrl;
};

// The nodes of one group in display order: its members, without DIRECT and
// REJECT for "GLOBAL" in global mode.
class ProxiesGroupModel : public QAbstractListModel
{
    Q_OBJECT

public:
    ProxiesGroupModel(ProxiesSource &source, QObject *parent = nullptr);

    void setGroup(const core::Group &group, bool globalMode);
    const core::Group &group() const { return m_group; }
    const QList<core::Proxy> &nodes() const { return m_nodes; }
    ProxyCardData card(int row) const;

    int rowCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;

private:
    ProxiesSource &m_source;
    core::Group m_group;
    QList<core::Proxy> m_nodes;
};

// The nodes a group's grid shows.
QList<core::Proxy> shownNodes(const core::Group &group, bool globalMode);

class ProxyGridView : public QAbstractScrollArea
{
    Q_OBJECT

public:
    struct Actions
    {
        std::function<void(const core::Group &, const core::Proxy &)> select;
        std::function<void(const core::Group &, const core::Proxy &)> testDelay;
    };

    ProxyGridView(ProxiesGroupModel *model, Actions actions, QWidget *parent = nullptr);

    ProxiesGroupModel *model() const { return m_model; }
    void setLayout(int columns, ProxyCardType type);
    int columns() const { return m_columns; }
    ProxyCardType cardType() const { return m_type; }
    double cellHeight() const;

    // The rectangle of a node's cell in viewport coordinates; the node under a point.
    QRectF cellRect(int row) const;
    int rowAt(const QPoint &viewportPos) const;
    // Scrolls so that the given content offset is at the top (clamped).
    void jumpTo(int offset);
    int maxScroll() const;

    // A repaint within the next 100 ms (merged with any other).
    void requestRepaint();
    // Paints so far (benchmarks, tests).
    int paintCount() const { return m_paints; }

    // Loads the glyph engines of the cards' fonts (opening the font files),
    // which the first text measured or drawn with them would do.
    static void warmUpFonts();

    static constexpr double gap = 8;
    static constexpr double padding = 16;
    static constexpr double bottomPadding = 96;
    static constexpr int repaintIntervalMs = 100;

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void leaveEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;

private:
    void updateScrollRange();
    double cellWidth() const;

    ProxiesGroupModel *m_model;
    Actions m_actions;
    int m_columns = 2;
    ProxyCardType m_type = ProxyCardType::expand;
    int m_hover = -1;
    int m_paints = 0;
    QElapsedTimer m_sincePaint;
    QTimer m_repaint;
    QElapsedTimer m_clock; // spinner phase
};

} // namespace tv::pages::dashboard
