/*
 * Supplies and draws the card grid of a proxy group. ProxiesSource keeps copies of the groups,
 * selections and delays and signals when they change; ProxiesGroupModel holds one group's nodes
 * and asks the source for a card's data when it is needed. ProxyGridView paints the visible cards
 * straight onto its viewport, without a widget per node, and turns mouse positions back into rows
 * for its actions. cellRect, rowAt and updateScrollRange rest on the same cell size, gap and
 * padding, so they must change together.
 */
#include "pages/dashboard/ProxiesTabView.h"

#include "controller/ProxyGroups.h"
#include "state/DerivedProviders.h"
#include "widgets/KitTheme.h"
#include "widgets/TextMetrics.h"

#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <algorithm>
#include <cmath>

namespace tv::pages::dashboard {

using core::Group;

// ---- ProxiesSource ----------------------------------------------------------

ProxiesSource::ProxiesSource(state::ProviderContainer &container, QObject *parent)
    : QObject(parent)
    , m_container(container)
{
    // The first values are read here and the listeners keep them up to date, so painting a card
    // needs no container reads.
    readGroups();
    m_selected = container.read(state::selectedMapProvider);
    m_delays = container.read(state::delayDataSourceProvider);
    m_defaultUrl = container.read(state::realTestUrlProvider(std::nullopt));
    container.listen(state::groupsProvider, this, [this](const auto &, const auto &) {
        readGroups();
        // Which node counts as selected is worked out from the group as well as the stored choice,
        // so new groups also mean a changed selection.
        Q_EMIT selectionChanged();
    });
    container.listen(state::selectedMapProvider, this, [this](const auto &, const auto &next) {
        m_selected = next;
        Q_EMIT selectionChanged();
    });
    container.listen(state::delayDataSourceProvider, this, [this](const auto &, const auto &next) {
        m_delays = next;
        Q_EMIT delaysChanged();
    });
    container.listen(state::realTestUrlProvider(std::nullopt), this, [this](const auto &, const auto &next) {
        m_defaultUrl = next;
        // The default URL can decide under which URL a card's delay is looked up, so changing it
        // changes the delays shown.
        Q_EMIT delaysChanged();
    });
}

void ProxiesSource::readGroups()
{
    m_groups = m_container.read(state::groupsProvider);
    // The map holds pointers to groups, so it is rebuilt whenever the list is replaced.
    m_byName = controller::groupsByName(m_groups);
}

// An unknown group gives nullopt. A known one without a stored choice still goes through
// currentSelectedName, which decides from the group itself.
std::optional<QString> ProxiesSource::selectedName(const QString &groupName) const
{
    const Group *group = m_byName.value(groupName);
    if (!group)
        return std::nullopt;
    const QString *stored = m_selected.find(groupName);
    return state::currentSelectedName(*group, stored ? *stored : QString());
}

// A proxy can itself be a group, so its name is first resolved to the node behind it, and the
// delay shown is that node's.
ProxyCardData ProxiesSource::cardData(const Group &group, const core::Proxy &proxy) const
{
    ProxyCardData d;
    d.name = proxy.name;
    d.type = proxy.type;
    d.desc = proxy.type;
    const state::SelectedProxyState resolved = controller::resolveSelectedProxyState(m_byName, m_selected, proxy.name);
    // Only an entry that is a known group and has a group type gets the longer text: type URLTest
    // resolving to HK 1 reads "URLTest(HK 1)", or "URLTest(*)" if nothing is resolved.
    if (m_byName.contains(proxy.name) && enumTryFromStored<GroupType>(toStd(proxy.type)))
        d.desc = proxy.type + u'(' + (resolved.proxyName.isEmpty() ? QStringLiteral("*") : resolved.proxyName) + u')';
    // The first URL that is not blank wins: the resolved one, then this group's, then the default.
    // Delays are stored per URL and then per node, and with no entry the delay stays unset, which
    // differs from 0.
    const QString url = controller::firstNonBlank({ resolved.testUrl, group.testUrl, m_defaultUrl });
    const auto byUrl = m_delays.constFind(url);
    if (byUrl != m_delays.cend()) {
        const auto value = byUrl->constFind(resolved.proxyName);
        if (value != byUrl->cend())
            d.delay = *value;
    }
    d.selected = selectedName(group.name) == std::optional<QString>(proxy.name);
    // These group types choose their node themselves, so a stored choice equal to this node marks
    // it as pinned by hand.
    if (group.type == GroupType::URLTest || group.type == GroupType::Fallback) {
        const QString *stored = m_selected.find(group.name);
        d.fixed = stored && *stored == proxy.name;
    }
    return d;
}

// ---- ProxiesGroupModel ------------------------------------------------------

QList<core::Proxy> shownNodes(const Group &group, bool globalMode)
{
    // DIRECT and REJECT are left out only for GLOBAL in global mode; any other combination returns
    // the full list.
    if (!(globalMode && group.name == QLatin1String("GLOBAL")))
        return group.all;
    QList<core::Proxy> out;
    out.reserve(group.all.size());
    for (const core::Proxy &p : group.all) {
        if (p.name != QLatin1String("DIRECT") && p.name != QLatin1String("REJECT"))
            out.append(p);
    }
    return out;
}

ProxiesGroupModel::ProxiesGroupModel(ProxiesSource &source, QObject *parent)
    : QAbstractListModel(parent)
    , m_source(source)
{
}

// The group and its filtered nodes change together between the two reset calls. The end of the
// reset makes the attached grid recompute its range and repaint.
void ProxiesGroupModel::setGroup(const Group &group, bool globalMode)
{
    beginResetModel();
    m_group = group;
    m_nodes = shownNodes(group, globalMode);
    endResetModel();
}

// The row must lie between 0 and rowCount() - 1, as it is not checked here.
ProxyCardData ProxiesGroupModel::card(int row) const
{
    return m_source.cardData(m_group, m_nodes.at(row));
}

int ProxiesGroupModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat, so an item has no children.
    return parent.isValid() ? 0 : int(m_nodes.size());
}

QVariant ProxiesGroupModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_nodes.size())
        return {};
    if (role == Qt::DisplayRole)
        return m_nodes.at(index.row()).name;
    return {};
}

// ---- ProxyGridView ----------------------------------------------------------

ProxyGridView::ProxyGridView(ProxiesGroupModel *model, Actions actions, QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_model(model)
    , m_actions(std::move(actions))
{
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    viewport()->setMouseTracking(true);
    viewport()->setAutoFillBackground(false);
    m_repaint.setSingleShot(true);
    m_repaint.setTimerType(Qt::PreciseTimer); // never early: ten a second at most
    connect(&m_repaint, &QTimer::timeout, viewport(), qOverload<>(&QWidget::update));
    m_clock.start();
    // After a change the same row may hold another node, so the hover is dropped until the mouse
    // moves again.
    auto relayout = [this] {
        m_hover = -1;
        updateScrollRange();
        viewport()->update();
    };
    connect(model, &QAbstractItemModel::modelReset, this, relayout);
    connect(model, &QAbstractItemModel::rowsInserted, this, relayout);
    connect(model, &QAbstractItemModel::rowsRemoved, this, relayout);
    connect(&widgets::KitTheme::instance(), &widgets::KitTheme::changed, this, relayout);
    warmUpFonts();
}

// Measuring a short text makes Qt load each font the cards use, so that cost falls here and not in
// the first paint. The results are not needed.
void ProxyGridView::warmUpFonts()
{
    widgets::TextMetrics &metrics = widgets::TextMetrics::current();
    for (const widgets::TextStyle style :
         { widgets::TextStyle::bodyMedium, widgets::TextStyle::bodySmall, widgets::TextStyle::labelSmall })
        QFontMetricsF(metrics.font(style)).horizontalAdvance(QStringLiteral("0 ms"));
    QFontMetricsF(widgets::KitTheme::iconFont(14)).horizontalAdvance(widgets::KitTheme::iconText(0xE9E4));
}

void ProxyGridView::setLayout(int columns, ProxyCardType type)
{
    // The geometry divides by the column count, so it is kept at 1 or more.
    columns = std::max(1, columns);
    if (columns == m_columns && type == m_type)
        return;
    m_columns = columns;
    m_type = type;
    updateScrollRange();
    viewport()->update();
}

double ProxyGridView::cellHeight() const
{
    return proxyCardHeight(m_type, widgets::TextMetrics::current());
}

double ProxyGridView::cellWidth() const
{
    // Two paddings and one gap fewer than there are columns come off first. With padding 16 and
    // gap 8, two columns in 400 pixels would be (400 - 32 - 8) / 2 = 180 wide. The minimum of 1
    // keeps the width positive in a very narrow viewport.
    const double inner = viewport()->width() - 2 * padding - (m_columns - 1) * gap;
    return std::max(1.0, inner / m_columns);
}

QRectF ProxyGridView::cellRect(int row) const
{
    const int r = row / m_columns;
    const int c = row % m_columns;
    const double h = cellHeight();
    const double w = cellWidth();
    return QRectF(padding + c * (w + gap), padding + r * (h + gap) - verticalScrollBar()->value(), w, h);
}

int ProxyGridView::rowAt(const QPoint &pos) const
{
    const double h = cellHeight();
    const double w = cellWidth();
    const double y = pos.y() + verticalScrollBar()->value() - padding;
    const double x = pos.x() - padding;
    if (x < 0 || y < 0)
        return -1;
    const int r = int(y / (h + gap));
    const int c = int(x / (w + gap));
    if (c >= m_columns || y - r * (h + gap) > h || x - c * (w + gap) > w)
        return -1;
    const int row = r * m_columns + c;
    // The last line may be only partly filled, so a cell without a node also gives -1.
    return row < m_model->rowCount() ? row : -1;
}

int ProxyGridView::maxScroll() const
{
    return verticalScrollBar()->maximum();
}

void ProxyGridView::jumpTo(int offset)
{
    verticalScrollBar()->setValue(std::clamp(offset, 0, maxScroll()));
}

void ProxyGridView::updateScrollRange()
{
    // Rounds up to full lines: 7 nodes in 3 columns give (7 + 2) / 3 = 3.
    const int rows = (m_model->rowCount() + m_columns - 1) / m_columns;
    const double content = rows == 0 ? 0 : padding + rows * cellHeight() + (rows - 1) * gap + bottomPadding;
    const int page = viewport()->height();
    verticalScrollBar()->setPageStep(page);
    verticalScrollBar()->setSingleStep(int(cellHeight() + gap) / 2);
    // Rounding up keeps the last fraction of a pixel reachable: content of 700.4 on a page of 500
    // gives a maximum of 201.
    verticalScrollBar()->setRange(0, std::max(0, int(std::ceil(content)) - page));
}

// Requests made while the timer runs are folded into one paint. With an interval of 100 ms, a
// paint 30 ms ago means waiting 70 more; after 250 ms, or before the first paint, the wait is 0.
void ProxyGridView::requestRepaint()
{
    if (m_repaint.isActive())
        return;
    const qint64 since = m_sincePaint.isValid() ? m_sincePaint.elapsed() : repaintIntervalMs;
    m_repaint.start(int(std::max<qint64>(0, repaintIntervalMs - since)));
}

void ProxyGridView::paintEvent(QPaintEvent *)
{
    ++m_paints;
    // Paints from scrolling or hovering count towards the interval too, and a waiting repaint is
    // dropped because this one already shows the latest data.
    m_sincePaint.start();
    m_repaint.stop();
    QPainter p(viewport());
    const widgets::KitPalette &palette = widgets::KitTheme::instance().palette();
    p.fillRect(viewport()->rect(), palette.surface);
    const int count = m_model->rowCount();
    if (count == 0)
        return;
    widgets::TextMetrics &metrics = widgets::TextMetrics::current();
    const double h = cellHeight();
    const int scroll = verticalScrollBar()->value();
    // Only lines that touch the viewport are painted. These two count lines of cards, while row in
    // the loop is the index of a node.
    const int firstRow = std::max(0, int((scroll - padding) / (h + gap)));
    const int lastRow = int((scroll + viewport()->height() - padding) / (h + gap));
    // Runs from 0 up to 1 once a second, so 2350 ms gives 0.35. All cards share it and turn in
    // step.
    const double phase = double(m_clock.elapsed() % 1000) / 1000.0;
    bool spinning = false;
    for (int r = firstRow; r <= lastRow; ++r) {
        for (int c = 0; c < m_columns; ++c) {
            const int row = r * m_columns + c;
            if (row >= count)
                break;
            ProxyCardData data = m_model->card(row);
            data.hovered = row == m_hover;
            spinning = spinning || data.delay == std::optional<int>(0);
            paintProxyCard(p, cellRect(row), data, m_type, metrics, palette, phase);
        }
    }
    // A visible card with delay 0 keeps the animation going by asking for the next frame; once
    // none is left, the repaints stop by themselves.
    if (spinning)
        requestRepaint();
}

void ProxyGridView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollRange();
}

void ProxyGridView::scrollContentsBy(int, int)
{
    // Cards are placed from the scroll value during painting, so a scroll needs only a repaint.
    viewport()->update();
}

void ProxyGridView::mousePressEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint());
    if (row < 0 || event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    // Node and group are copied because the action may change the state and reset the model while
    // it is still running.
    const core::Proxy node = m_model->nodes().at(row);
    const core::Group group = m_model->group();
    const QRectF area = proxyDelayArea(cellRect(row), m_type, widgets::TextMetrics::current());
    // A delay of 0 marks a running test. A press on the delay area then selects the node, as a
    // press elsewhere on the card does.
    const std::optional<int> delay = m_model->card(row).delay;
    // The delay area tests again, except while a test runs.
    if (area.adjusted(-4, -4, 4, 4).contains(event->position()) && delay != std::optional<int>(0)) {
        if (m_actions.testDelay)
            m_actions.testDelay(group, node);
    } else if (m_actions.select) {
        m_actions.select(group, node);
    }
    viewport()->update();
}

void ProxyGridView::mouseMoveEvent(QMouseEvent *event)
{
    const int row = rowAt(event->position().toPoint());
    // Moves within one card cause no repaint; only entering another card or a gap does.
    if (row != m_hover) {
        m_hover = row;
        viewport()->update();
    }
    QAbstractScrollArea::mouseMoveEvent(event);
}

void ProxyGridView::leaveEvent(QEvent *event)
{
    if (m_hover >= 0) {
        m_hover = -1;
        viewport()->update();
    }
    QAbstractScrollArea::leaveEvent(event);
}

} // namespace tv::pages::dashboard
