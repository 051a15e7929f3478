#pragma once

// The "Plans" page of the navigation: the panel's plans in three categories
// (All, Periodic, One-time) behind a tab bar, as plan cards in one column on
// narrow windows (at most 600 wide) and two on wide ones; loading, error
// with Retry and empty states; a Refresh action. A card's Buy fetches the
// plan's detail and opens the plan detail page on it.

#include "pages/shop/PurchaseRules.h"
#include "panel/ShopRecords.h"

#include <QCoroTask>
#include <QSet>
#include <QWidget>
#include <optional>

class QStackedWidget;
class QVariantAnimation;

namespace tv::widgets {
class LoadBody;
class CommonScaffold;
} // namespace tv::widgets

namespace tv::pages::shop {

class PlanCard;
class RefreshAction;
class PlanCategoryPage;

// The category tab bar: three tabs with a highlight that slides to the
// selected one in 200 ms.
class PlanCategoryTabs : public QWidget
{
    Q_OBJECT
public:
    explicit PlanCategoryTabs(std::function<void(int)> onSelect, QWidget *parent = nullptr);
    void setSelected(int index);
    int selected() const { return m_selected; }
    QSize sizeHint() const override { return { 400, 44 }; }

protected:
    void paintEvent(QPaintEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    std::function<void(int)> m_onSelect;
    int m_selected = 0;
    double m_highlight = 0; // the highlight's position in tabs
    QVariantAnimation *m_animation;
};

class PlansPage : public QWidget
{
    Q_OBJECT
public:
    explicit PlansPage(QWidget *parent = nullptr);
    ~PlansPage() override;

    // The services the page runs (the card's Buy runs openPlanDetail).
    QCoro::Task<> loadPlans();
    QCoro::Task<> refresh();
    QCoro::Task<> openPlanDetail(qint64 planId);
    void selectCategory(int index);
    // A successful load's plans, in the reply's order: the cards are built.
    void storePlans(const QList<panel::Plan> &plans);

    // State, for tests.
    const QList<panel::Plan> &plans() const { return m_plans; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> errorText() const { return m_errorText; }
    bool isRefreshing() const { return m_refreshing; }
    bool isOpening(qint64 planId) const { return m_opening.contains(planId); }
    int selectedCategory() const { return m_selected; }
    bool isNarrow() const { return m_narrow; }
    // The cards of the shown category, and their columns.
    QList<PlanCard *> shownCards() const;
    int shownColumns() const;
    widgets::LoadBody *body() const { return m_body; }
    PlanCategoryTabs *tabs() const { return m_tabs; }
    RefreshAction *refreshAction() const { return m_refresh; }

    // Called with the fetched plan (the detail page by default).
    std::function<void(const panel::PlanInfo &)> showPlanDetail;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void redraw();
    void rebuildCards();
    void buildCategory(int index);
    void setOpening(qint64 planId, bool opening);
    int layoutWidth() const;

    widgets::CommonScaffold *m_scaffold;
    widgets::LoadBody *m_body;
    RefreshAction *m_refresh;
    PlanCategoryTabs *m_tabs;
    QStackedWidget *m_pages;
    QList<PlanCategoryPage *> m_categoryPages;
    QList<bool> m_stale; // categories whose cards are to be built again
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

    QList<panel::Plan> m_plans;
    bool m_loading = true;
    std::optional<QString> m_errorText;
    QSet<qint64> m_opening;
    bool m_refreshing = false;
    int m_selected = 0;
    bool m_narrow = false;
};

} // namespace tv::pages::shop
