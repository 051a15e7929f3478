#pragma once

// The dashboard's node card: the group it follows with that group's node and
// delay badge, and the node selection sheet it opens (the proxies page with a
// latency test, a subscription renewal and a notice bar). The sheet closes by
// itself shortly after the user picks a node of the first shown group.

#include "coremodel/ProxiesData.h"
#include "state/Provider.h"
#include "widgets/Navigator.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <functional>
#include <memory>
#include <optional>

namespace tv::pages::dashboard {

class ProxiesPage;

// ---- rules of the card's row ---------------------------------------------------

// The group the card follows: the first name that is "GLOBAL" or whose upper
// case contains it, else the first name; none without names.
std::optional<QString> followedGroup(const QStringList &names);

struct NodeRowInput
{
    std::optional<QString> groupName;
    bool hasNodes = false;
    bool hasData = false;
    std::optional<QString> planMessage;
    std::optional<QString> selected; // the followed group's node as shown
    QList<core::Group> groups; // all groups, with the core's current choices
};

// The row's text: the plan problem without data, the node (with the
// automatic group's choice) when there are nodes, else a call to update.
QString nodeRowText(const NodeRowInput &input);

// The badge colour of a measured delay: none for untested, running or failed
// (no badge), green below 100, orange below 200, red from 200.
std::optional<QColor> delayBadgeColor(const std::optional<int> &delay);

// Where the sheet scrolls to show the selected node: row = index / columns
// (index -1 counts as 0); row x card height + (row - 1) x 8 + 16, at most
// the maximum.
int selectedNodeOffset(int index, int columns, double cardHeight, int maxScroll);

// A notice of the sheet: kind 1 success, 2 error, 3 in progress.
struct NodeCardNotice
{
    QString text;
    int kind = 0;
};

// ---- the sheet -----------------------------------------------------------------

// What the sheet's two actions call.
struct NodeSheetActions
{
    // Tests the nodes of a group with its test URL (testProxiesDelay).
    std::function<QCoro::Task<>(QList<core::Proxy>, std::optional<QString>)> testProxiesDelay;
    // Renews the subscription, publishing its own notices.
    std::function<QCoro::Task<>(std::function<void(const QString &, int)>)> updateSubscription;
};

class NodeSelectionSheet : public QWidget
{
    Q_OBJECT

public:
    NodeSelectionSheet(state::ProviderContainer &container, QWidget *proxiesPage, NodeSheetActions actions,
                       std::function<void()> onSelected, QWidget *parent = nullptr);

    ProxiesPage *proxiesPage() const;
    void setOnSelected(std::function<void()> onSelected) { m_onSelected = std::move(onSelected); }
    std::optional<NodeCardNotice> notice() const { return m_notice; }
    bool testing() const { return m_testing; }
    bool updating() const { return m_updating; }
    QWidget *latencyButton() const { return m_latency; }
    QWidget *renewButton() const { return m_renew; }
    QWidget *closeButton() const { return m_close; }

    QCoro::Task<> testLatency();
    QCoro::Task<> refreshSubscription();
    // Jumps the current group's grid to its selected node (once per opening).
    void scrollToSelected();

    // 85 % of the area it opens over, whatever it holds: the notice bar's
    // wrapping text must not turn the sheet's height into its content's.
    QSize sizeHint() const override;
    bool hasHeightForWidth() const override { return false; }
    static constexpr double heightFactor = 0.85;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void setNotice(const std::optional<NodeCardNotice> &notice);
    void setBusy();
    void watchSelection();
    std::function<void(const QString &, int)> noticeSink();

    state::ProviderContainer &m_container;
    QWidget *m_page;
    NodeSheetActions m_actions;
    std::function<void()> m_onSelected;
    QWidget *m_noticeBar;
    QWidget *m_latency;
    QWidget *m_renew;
    QWidget *m_close;
    std::optional<NodeCardNotice> m_notice;
    bool m_testing = false;
    bool m_updating = false;
    bool m_scrolled = false;
    // The selection watcher's memory.
    std::optional<QString> m_watchedGroup;
    std::optional<QString> m_lastSelected;
    std::optional<QString> m_handled;
    bool m_pending = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

public:
    ~NodeSelectionSheet() override { *m_alive = false; }
};

// ---- the card ------------------------------------------------------------------

class NodeCard : public QWidget
{
    Q_OBJECT

public:
    explicit NodeCard(state::ProviderContainer &container, QWidget *parent = nullptr);

    NodeRowInput rowInput() const;
    QString rowText() const { return nodeRowText(rowInput()); }
    bool compact() const;
    // A tap: the sheet with data, the plan snack bar without.
    void activate();
    widgets::Route *sheetRoute() const { return m_route; }
    NodeSelectionSheet *sheet() const { return m_sheet; }

    // How long after a selection the sheet closes.
    static constexpr int closeDelayMs = 200;

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;
    void resizeEvent(QResizeEvent *event) override;

private:
    state::ProviderContainer &m_container;
    bool m_laidOutCompact = false;
    QPointer<widgets::Route> m_route;
    QPointer<NodeSelectionSheet> m_sheet;
};

} // namespace tv::pages::dashboard
