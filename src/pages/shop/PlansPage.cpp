/*
 * Shows the plan list as tabbed categories and opens a plan's detail page when one of its cards
 * asks for it. Fetches run as coroutines that write their outcome into the page's fields, and
 * redraw() then turns those fields into what is visible: loading, error, empty or content. Cards
 * are built separately and lazily: new plans, a width change, a language change or a theme change
 * mark every category stale, and a category is rebuilt when it is next selected. The tab bar holds
 * no choice of its own; a click goes to selectCategory(), which comes back to the bar through
 * redraw().
 */
#include "pages/shop/PlansPage.h"

#include "base/Clock.h"
#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/shop/PlanCard.h"
#include "pages/shop/PlanDetailPage.h"
#include "pages/shop/PurchaseEnv.h"
#include "pages/shop/PurchaseWidgets.h"
#include "panel/PanelApiClient.h"
#include "state/UserMessages.h"
#include "widgets/Curves.h"
#include "widgets/LoadBody.h"
#include "widgets/Navigator.h"
#include "widgets/Retranslate.h"
#include "widgets/Scaffold.h"
#include "widgets/SmallViews.h"

#include <QGridLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QStackedWidget>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <algorithm>

namespace tv::pages::shop {

using widgets::KitTheme;
using widgets::TextStyle;

namespace {

struct TabSpec
{
    char32_t glyph;
    QString label;
};

// The order matters: a tab's position is also the value cast to PlanCategory when its cards are
// built, and painting indexes this list up to planCategoryCount. Labels are looked up on each
// call, so a plain repaint of the bar picks up a new language.
QList<TabSpec> tabSpecs()
{
    return { { 0xE8EF /* view_list */, texts().all() },
             { 0xE863 /* autorenew */, texts().periodic() },
             { 0xE8CC /* shopping_cart */, texts().oneTimePrice() } };
}

// The failure of a plan's fetch: the panel's own "plan does not exist" when
// it answered that with an error status, else the failure's text.
QString planFetchFailureText(std::exception_ptr error)
{
    try {
        // Rethrowing is the way to get at the concrete type behind an exception_ptr. An error that
        // isn't an HttpError lands in the empty catch-all and, like an HttpError whose message
        // doesn't match the marker, gets the general text at the end.
        std::rethrow_exception(error);
    } catch (const core::HttpError &e) {
        // The reply, its JSON object and a string "message" are each checked in turn, since an
        // error may come without a body or with one of another shape.
        if (e.reply()) {
            if (const Json *object = e.reply()->object()) {
                const auto message = object->find("message");
                if (message != object->end() && message->is_string()
                    && fromStd(message->get<std::string>()) == panel::PanelApiClient::planNotFoundMarker())
                    return panel::PanelApiClient::planNotFoundMarker();
            }
        }
    } catch (...) {
    }
    return panel::failureText(error);
}

} // namespace

// ---- PlanCategoryPage ------------------------------------------------------------

class PlanCategoryPage : public QScrollArea
{
public:
    PlanCategoryPage()
    {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(true);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        viewport()->setAutoFillBackground(false);
        widgets::AppScrollbar::attach(this);
    }

    // Replaces the whole content with new cards or, for an empty list, a hint to switch category.
    // Pointers obtained earlier from cards() must not be used after this call.
    void setPlans(const QList<panel::Plan> &plans, bool narrow, const QSet<qint64> &opening,
                  const std::function<void(qint64)> &onBuy)
    {
        // Cleared first because the old cards are destroyed along with the old inner widget
        // further down.
        m_cards.clear();
        auto *inner = new QWidget;
        inner->setAutoFillBackground(false);
        if (plans.isEmpty()) {
            const auto &palette = KitTheme::instance().palette();
            auto *column = new QVBoxLayout(inner);
            column->addStretch();
            auto *icon = new QLabel(KitTheme::iconText(0xE8CC));
            icon->setFont(KitTheme::iconFont(48));
            setLabelColor(icon, palette.onSurfaceVariant);
            column->addWidget(icon, 0, Qt::AlignCenter);
            QLabel *none = styledLabel(texts().noPlanUse(), TextStyle::titleMedium, palette.onSurfaceVariant);
            none->setObjectName(QStringLiteral("categoryEmpty"));
            column->addWidget(none, 0, Qt::AlignCenter);
            column->addWidget(styledLabel(texts().switchCategory(), TextStyle::bodyMedium, palette.onSurfaceVariant), 0,
                              Qt::AlignCenter);
            column->addStretch();
            // Zero columns means the empty hint is shown and there is no grid.
            m_columns = 0;
        } else {
            auto *grid = new QGridLayout(inner);
            grid->setContentsMargins(16, 12, 16, 16);
            grid->setSpacing(16);
            m_columns = narrow ? 1 : 2;
            for (int i = 0; i < plans.size(); ++i) {
                auto *card = new PlanCard(plans[i], opening.contains(plans[i].id), narrow, onBuy);
                m_cards.append(card);
                // Fills row by row: with two columns, plan 3 goes to row 3 / 2 = 1, column 3 % 2 =
                // 1.
                grid->addWidget(card, i / m_columns, i % m_columns);
            }
            for (int c = 0; c < m_columns; ++c)
                grid->setColumnStretch(c, 1);
            // The row after the last card takes the spare height, so a few cards stay at the top
            // instead of spreading out. Five plans in two columns give (5 + 1) / 2 = 3, the first
            // unused row after rows 0 to 2.
            grid->setRowStretch(int((plans.size() + m_columns - 1) / m_columns), 1);
        }
        // QScrollArea takes ownership of the new widget and deletes the previous one. It is set
        // last because the widget's layout has to exist before it is handed over.
        setWidget(inner);
    }

    QList<PlanCard *> cards() const { return m_cards; }
    int columns() const { return m_columns; }

private:
    QList<PlanCard *> m_cards;
    int m_columns = 0;
};

// ---- PlanCategoryTabs ------------------------------------------------------------

PlanCategoryTabs::PlanCategoryTabs(std::function<void(int)> onSelect, QWidget *parent)
    : QWidget(parent)
    , m_onSelect(std::move(onSelect))
    , m_animation(new QVariantAnimation(this))
{
    setObjectName(QStringLiteral("planTabs"));
    setFixedHeight(44);
    setCursor(Qt::PointingHandCursor);
    m_animation->setDuration(200);
    m_animation->setEasingCurve(QEasingCurve::OutCubic);
    // m_highlight is the pill's position in tab units, so 0.5 is halfway between the first and
    // second tab.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_highlight = v.toDouble();
        update();
    });
}

void PlanCategoryTabs::setSelected(int index)
{
    if (index == m_selected)
        return;
    m_selected = index;
    m_animation->stop();
    // Starting from the drawn position rather than the old index keeps the pill from jumping when
    // a choice changes in the middle of a slide.
    m_animation->setStartValue(m_highlight);
    m_animation->setEndValue(double(index));
    m_animation->start();
    update();
}

void PlanCategoryTabs::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const auto &palette = KitTheme::instance().palette();
    const QRectF all = QRectF(rect()).adjusted(1, 1, -1, -1);
    painter.setPen(Qt::NoPen);
    painter.setBrush(palette.surfaceContainerHigh);
    painter.drawRoundedRect(all, 22, 22);
    const double tab = all.width() / planCategoryCount;
    painter.setBrush(palette.primaryContainer);
    // The pill follows the animated m_highlight, while the bold font and text colour below follow
    // m_selected and so switch at once.
    painter.drawRoundedRect(QRectF(all.left() + m_highlight * tab + 3, all.top() + 3, tab - 6, all.height() - 6), 19, 19);
    const QList<TabSpec> specs = tabSpecs();
    for (int i = 0; i < planCategoryCount; ++i) {
        const QRectF cell(all.left() + i * tab, all.top(), tab, all.height());
        QFont font = KitTheme::instance().font(TextStyle::labelLarge);
        font.setBold(i == m_selected);
        const QFontMetrics fm(font);
        const int textWidth = fm.horizontalAdvance(specs[i].label);
        // Icon (20), gap (6) and label are centred as one block. With a 40 wide label the total is
        // 66, so around a centre of 100 the icon starts at 67 and the label at 93.
        const int total = 20 + 6 + textWidth;
        const double x = cell.center().x() - total / 2.0;
        const QColor color = i == m_selected ? palette.onPrimaryContainer : palette.onSurfaceVariant;
        painter.setPen(color);
        painter.setFont(KitTheme::iconFont(20));
        painter.drawText(QRectF(x, cell.top(), 20, cell.height()), Qt::AlignCenter, KitTheme::iconText(specs[i].glyph));
        painter.setFont(font);
        painter.drawText(QRectF(x + 26, cell.top(), textWidth + 2, cell.height()), Qt::AlignVCenter | Qt::AlignLeft,
                         specs[i].label);
    }
}

void PlanCategoryTabs::mouseReleaseEvent(QMouseEvent *event)
{
    // Clamping covers a release outside the bar, which still reaches the widget that took the
    // press. On a 300 wide bar with three tabs, x = 250 gives 2, and x = 310 gives 3, clamped to
    // 2.
    const int index = std::clamp(int(event->position().x() / (width() / double(planCategoryCount))), 0, planCategoryCount - 1);
    if (m_onSelect)
        m_onSelect(index);
}

// ---- PlansPage -------------------------------------------------------------------

PlansPage::PlansPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PlansPage"));
    m_refresh = new RefreshAction([this] { detach(refresh()); });

    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(8);
    m_tabs = new PlanCategoryTabs([this](int index) { selectCategory(index); });
    auto *tabRow = new QHBoxLayout;
    tabRow->setContentsMargins(16, 0, 16, 0);
    tabRow->addWidget(m_tabs);
    column->addLayout(tabRow);
    m_pages = new QStackedWidget;
    for (int i = 0; i < planCategoryCount; ++i) {
        auto *page = new PlanCategoryPage;
        m_categoryPages.append(page);
        m_pages->addWidget(page);
    }
    column->addWidget(m_pages, 1);

    m_body = new widgets::LoadBody(content, widgets::makeEmptyView(0, texts().noPlanUse()));
    m_body->setLoader([this] { detach(loadPlans()); });
    m_scaffold = new widgets::CommonScaffold(texts().plans(), m_body, { m_refresh });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_scaffold);

    // Held as a replaceable callback; openPlanDetail() calls it only if it is set.
    showPlanDetail = [this](const panel::PlanInfo &info) { widgets::openAdaptivePage(new PlanDetailPage(info, false), this); };
    m_narrow = isNarrowWidth(layoutWidth());
    redraw();
    // The page stays alive while others are shown: its title, tabs and cards
    // follow the language and the theme (the cards are made again).
    widgets::retranslateLater(this, [this] {
        m_scaffold->setTitle(texts().plans());
        m_tabs->update();
        rebuildCards();
    });
    connect(&KitTheme::instance(), &KitTheme::changed, this, [this] {
        m_tabs->updateGeometry();
        m_tabs->update();
        rebuildCards();
    });
}

// Coroutines still waiting on a fetch hold their own copy of this flag, so they can read it after
// the page is gone and stop before touching its members.
PlansPage::~PlansPage()
{
    *m_alive = false;
}

// Measures the window rather than this page, so the narrow or wide choice follows the window's
// size.
int PlansPage::layoutWidth() const
{
    return window() ? window()->width() : width();
}

void PlansPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const bool narrow = isNarrowWidth(layoutWidth());
    // Cards are rebuilt only when the width crosses the narrow limit, not on each resize step.
    if (narrow != m_narrow) {
        m_narrow = narrow;
        rebuildCards();
    }
    // The tab bar spans the width on narrow windows, at most 400 on wide ones.
    m_tabs->setMaximumWidth(m_narrow ? QWIDGETSIZE_MAX : 400);
}

// The order of the tests is the priority: loading hides an earlier error, and an error hides plans
// kept from an earlier load. It builds no cards, so code that changes the plans must also call
// rebuildCards().
void PlansPage::redraw()
{
    m_refresh->setBusy(m_refreshing);
    if (m_loading)
        m_body->showLoading();
    else if (m_errorText)
        m_body->showError(*m_errorText);
    else if (m_plans.isEmpty())
        m_body->showEmpty();
    else
        m_body->showContent();
    m_tabs->setSelected(m_selected);
    m_pages->setCurrentIndex(m_selected);
}

void PlansPage::rebuildCards()
{
    // Only the shown category is built now; the others when they are shown.
    m_stale = QList<bool>(planCategoryCount, true);
    buildCategory(m_selected);
    m_tabs->setMaximumWidth(m_narrow ? QWIDGETSIZE_MAX : 400);
}

void PlansPage::buildCategory(int index)
{
    // A list of the wrong size counts as stale throughout, which covers a category selected before
    // rebuildCards() has ever run.
    if (!m_stale.value(index, true) && m_stale.size() == planCategoryCount)
        return;
    if (m_stale.size() != planCategoryCount)
        m_stale = QList<bool>(planCategoryCount, true);
    const std::function<void(qint64)> onBuy = [this](qint64 id) { detach(openPlanDetail(id)); };
    // Passing m_opening lets a card made while its plan is being fetched start in the opening
    // state.
    m_categoryPages[index]->setPlans(categoryPlans(m_plans, PlanCategory(index)), m_narrow, m_opening, onBuy);
    m_stale[index] = false;
}

QList<PlanCard *> PlansPage::shownCards() const
{
    return m_categoryPages[m_selected]->cards();
}

int PlansPage::shownColumns() const
{
    return m_categoryPages[m_selected]->columns();
}

void PlansPage::storePlans(const QList<panel::Plan> &plans)
{
    m_plans = plans;
    m_loading = false;
    m_errorText.reset();
    // The width is read again here so that the cards are built for the current window.
    m_narrow = isNarrowWidth(layoutWidth());
    rebuildCards();
    redraw();
}

void PlansPage::selectCategory(int index)
{
    if (index == m_selected || index < 0 || index >= planCategoryCount)
        return;
    m_selected = index;
    // Built before the redraw switches the stack, so outdated cards aren't shown first.
    buildCategory(index);
    redraw();
}

QCoro::Task<> PlansPage::loadPlans()
{
    // Copied into the coroutine's frame before the first wait; after each wait it must be checked
    // before any member is used.
    const std::shared_ptr<bool> alive = m_alive;
    m_loading = true;
    m_errorText.reset();
    redraw();
    try {
        const panel::PlanListResponse response = co_await shopClient().fetchPlans();
        if (!*alive)
            co_return;
        storePlans(response.data);
    } catch (...) {
        const QString error = panel::failureText(std::current_exception());
        if (!*alive)
            co_return;
        // m_plans is left as it was, so a failed reload replaces the view with the error but
        // doesn't drop the list.
        m_errorText = texts().getPlanDetailFailed() + QStringLiteral(": ") + error;
        m_loading = false;
        redraw();
    }
}

QCoro::Task<> PlansPage::refresh()
{
    if (m_refreshing)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    m_refreshing = true;
    redraw();
    // loadPlans() handles a failed fetch itself, so the busy state below is ended after a failure
    // too.
    co_await loadPlans();
    if (!*alive)
        co_return;
    // The timer may fire after the page is destroyed; the QPointer is null by then. The action
    // stays busy for 500 ms after the load ends, and further refresh() calls return at once until
    // then.
    QPointer<PlansPage> self(this);
    shopClock().startTimer(500, [self] {
        if (!self)
            return;
        self->m_refreshing = false;
        self->redraw();
    });
}

void PlansPage::setOpening(qint64 planId, bool opening)
{
    if (opening)
        m_opening.insert(planId);
    else
        m_opening.remove(planId);
    // Updates existing cards in place, in all categories, since the same plan can have a card in
    // more than one. Cards built later read m_opening instead.
    for (PlanCategoryPage *page : m_categoryPages) {
        for (PlanCard *card : page->cards()) {
            if (card->plan().id == planId)
                card->setOpening(opening);
        }
    }
}

QCoro::Task<> PlansPage::openPlanDetail(qint64 planId)
{
    // Repeated requests for one plan are dropped while its fetch runs; different plans can be
    // fetched side by side.
    if (m_opening.contains(planId))
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    setOpening(planId, true);
    try {
        const panel::PlanInfo info = co_await shopClient().fetchPlanDetail(planId);
        if (!*alive)
            co_return;
        // The mark is removed on both the success and the failure path; if it stayed, later
        // requests for this plan would be ignored.
        setOpening(planId, false);
        if (showPlanDetail)
            showPlanDetail(info);
    } catch (...) {
        const QString error = planFetchFailureText(std::current_exception());
        if (!*alive)
            co_return;
        setOpening(planId, false);
        controller::userMessages().showSnack(texts().gettingPlanInfoFailed() + QLatin1Char(':') + error, 4000,
                                             state::SnackTone::error, this);
    }
}

} // namespace tv::pages::shop
