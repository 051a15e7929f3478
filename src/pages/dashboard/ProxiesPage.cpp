/*
 * Keeps one tab and one card grid per proxy group in step with the container's state. Changes come
 * in through two paths: onTabState takes the group names and the current name and either moves the
 * tab or calls rebuildTabs, while syncViews hands groups, columns and card type to the grids. Tab
 * changes by the user go out through the updateCurrentGroupName action, after a return to the
 * event loop. The tab bar, the stack and m_names share one index order, so rebuildTabs replaces
 * them together.
 */
#include "pages/dashboard/ProxiesPage.h"

#include "l10n/AppLocalizations.h"
#include "state/DerivedProviders.h"
#include "widgets/Cards.h"
#include "widgets/KitTheme.h"
#include "widgets/Sheets.h"
#include "widgets/SmallViews.h"

#include "widgets/Retranslate.h"
#include <QHBoxLayout>
#include <QScrollArea>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTabBar>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

namespace tv::pages::dashboard {

namespace {

// Scroll positions of the grids for the whole run, by profile and group.
QHash<QString, int> &scrollPositions()
{
    // The map outlives any single page, so a page that is closed and built again finds its grids'
    // positions. Its keys come from scrollKey.
    static QHash<QString, int> positions;
    return positions;
}

// A wrap of cards: lays its children left to right in lines.
class WrapBox : public QWidget
{
public:
    using QWidget::QWidget;
    // The height is the one the cards need at a nominal width of 320; heightForWidth gives the
    // layout the height at the real width.
    QSize sizeHint() const override { return QSize(320, heightForWidth(320)); }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return place(width, false); }

protected:
    void resizeEvent(QResizeEvent *) override { place(width(), true); }

private:
    // Measuring and placing share this one walk, so the reported height matches the final
    // geometry. Example at width 320 with four cards of 100 by 30: they start at x 0, 108 and 216,
    // the fourth would end at 424 and so wraps to y 38, and the result is 38 + 30 = 68.
    int place(int width, bool apply) const
    {
        int x = 0, y = 0, line = 0;
        for (QObject *o : children()) {
            auto *w = qobject_cast<QWidget *>(o);
            if (!w)
                continue;
            const QSize s = w->sizeHint();
            // The x > 0 test keeps a card wider than the box on the line it starts; without it an
            // extra gap would open above that card. Its width is then cut to the box's when it is
            // placed.
            if (x > 0 && x + s.width() > width) {
                x = 0;
                y += line + 8;
                line = 0;
            }
            if (apply)
                w->setGeometry(x, y, std::min(s.width(), width), s.height());
            x += s.width() + 8;
            line = std::max(line, s.height());
        }
        return y + line;
    }
};

} // namespace

// The widgets are made before the listeners are registered, because the handlers and the closing
// syncViews use the tab bar, stack, header and empty state directly.
ProxiesPage::ProxiesPage(state::ProviderContainer &container, ProxiesPageActions actions, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_actions(std::move(actions))
    , m_source(new ProxiesSource(container, this))
{
    // Done while the page waits for the core's groups, the fonts' loading
    // stays out of the first grid's paint.
    ProxyGridView::warmUpFonts();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);

    m_header = new QWidget(this);
    auto *row = new QHBoxLayout(m_header);
    row->setContentsMargins(16, 0, 16, 0);
    m_tabs = new QTabBar(m_header);
    m_tabs->setExpanding(false);
    m_tabs->setUsesScrollButtons(true);
    m_tabs->setDrawBase(false);
    m_tabs->setElideMode(Qt::ElideNone);
    row->addWidget(m_tabs, 1);
    m_menu = new QToolButton(m_header);
    m_menu->setFont(widgets::KitTheme::iconFont(20));
    m_menu->setText(widgets::KitTheme::iconText(widgets::KitTheme::instance().isMobileView() ? 0xE5D2 : 0xE8EF)); // menu, list
    m_menu->setAutoRaise(true);
    // Hidden until updateOverflow finds that the tabs need more room than the header has.
    m_menu->hide();
    connect(m_menu, &QToolButton::clicked, this, &ProxiesPage::openGroupSheet);
    row->addWidget(m_menu);
    column->addWidget(m_header);

    // The stack and the empty state both take the stretch of the column; syncViews shows one and
    // hides the other.
    m_stack = new QStackedWidget(this);
    column->addWidget(m_stack, 1);
    auto *empty = new widgets::EmptyState(l10n::AppLocalizations::current().nullTip(l10n::AppLocalizations::current().proxies()),
                                          widgets::emptyIllustration(widgets::EmptyIllustration::proxies), this);
    m_empty = empty;
    column->addWidget(m_empty, 1);
    widgets::retranslateLater(empty, [empty] {
        empty->setLabel(l10n::AppLocalizations::current().nullTip(l10n::AppLocalizations::current().proxies()));
    });

    // The grid switches at once, but the group name is passed on from the event loop, so whatever
    // that action sets off does not run inside the tab bar's own signal.
    connect(m_tabs, &QTabBar::currentChanged, this, [this](int index) {
        m_stack->setCurrentIndex(index);
        QPointer<ProxiesPage> self(this);
        QTimer::singleShot(0, this, [self, index] {
            if (self)
                self->setCurrentGroupFromIndex(index);
        });
    });

    container.listen(
        state::proxiesTabControllerStateProvider, this,
        [this](const auto &previous, const auto &next) {
            // With no previous state the names are passed as nullopt, which keeps onTabState from
            // taking its shortcut and makes it build the tabs.
            onTabState(previous ? std::optional<QStringList>(previous->a) : std::nullopt, next.a, next.b);
        },
        state::ListenOptions { true });
    // Groups, columns, card type and mode reach the grids.
    container.listen(state::proxiesTabStateProvider, this, [this](const auto &, const auto &) { syncViews(); });
    container.listen(select(state::patchClashConfigProvider, [](const config::ClashConfig &p) { return p.mode; }), this,
                     [this](const auto &, const auto &) { syncViews(); });
    // Only the visible grid is repainted. The others read the source again when they are next
    // painted, so they need no notice.
    connect(m_source, &ProxiesSource::selectionChanged, this, [this] {
        if (ProxyGridView *v = currentView())
            v->viewport()->update();
    });
    // Delay results can arrive in quick bursts, so they go through the grid's limited repaint
    // instead of a direct update.
    connect(m_source, &ProxiesSource::delaysChanged, this, [this] {
        if (ProxyGridView *v = currentView())
            v->requestRepaint();
    });
    connect(&widgets::KitTheme::instance(), &widgets::KitTheme::textScaleChanged, this, &ProxiesPage::syncViews);
    syncViews();
}

ProxiesPage::~ProxiesPage() = default;

// Profile 7 and group Auto give "7_proxiesTabList_Auto"; with no current profile the key starts
// with "null". Groups of the same name in two profiles therefore keep separate positions.
QString ProxiesPage::scrollKey(const QString &groupName) const
{
    const std::optional<qint64> id = m_container.read(state::currentProfileIdProvider);
    return (id ? QString::number(*id) : QStringLiteral("null")) + QStringLiteral("_proxiesTabList_") + groupName;
}

void ProxiesPage::onTabState(const std::optional<QStringList> &previousNames, const QStringList &names,
                             const std::optional<QString> &current)
{
    const std::optional<QString> previousCurrent = m_current;
    m_current = current;
    // A current group that is missing or not among the names falls back to the first tab.
    int index = current ? int(names.indexOf(*current)) : -1;
    if (index < 0)
        index = 0;
    if (!names.isEmpty()) {
        // The existing tabs are reused only if the earlier names, the new names and the names the
        // page was built from all agree. Otherwise the indexes could point at different groups.
        if (m_built && m_tabs->count() == names.size() && previousNames && *previousNames == names && m_names == names) {
            // After a click on a tab the state comes back with the index already shown, and
            // stopping here ends that round trip.
            if (previousCurrent == current || index == m_tabs->currentIndex())
                return;
            QPointer<ProxiesPage> self(this);
            // The tabs may be rebuilt before this runs, so the index is checked again against the
            // count at that time.
            QTimer::singleShot(0, this, [self, index] {
                if (self && self->m_built && index < self->m_tabs->count())
                    self->m_tabs->setCurrentIndex(index);
            });
            return;
        }
        rebuildTabs(names, index);
        QPointer<ProxiesPage> self(this);
        // rebuildTabs blocks the tab bar's signals, so the state is told of the shown tab here. If
        // B was current and the names change from A, B to A, C, index 0 is shown and A becomes the
        // group passed on.
        QTimer::singleShot(0, this, [self, index] {
            if (self)
                self->setCurrentGroupFromIndex(index);
        });
        return;
    }
    if (m_built)
        rebuildTabs({}, 0);
}

void ProxiesPage::rebuildTabs(const QStringList &names, int index)
{
    // Removing and adding tabs changes the current index. Unblocked, each such change would switch
    // the stack and post a group update from a half-built tab bar.
    const QSignalBlocker block(m_tabs);
    while (m_tabs->count() > 0)
        m_tabs->removeTab(0);
    // Grids of groups that stay are kept, with their scroll positions.
    while (m_stack->count() > 0)
        m_stack->removeWidget(m_stack->widget(0));
    QHash<QString, QPointer<ProxyGridView>> kept;
    for (const QString &name : names) {
        m_tabs->addTab(name);
        ProxyGridView *view = m_views.value(name);
        if (!view) {
            // The view's constructor needs the model, so the model starts with the page as parent
            // and then moves to the view, to be destroyed with it.
            auto *model = new ProxiesGroupModel(*m_source, this);
            ProxyGridView::Actions actions;
            actions.select = m_actions.select;
            actions.testDelay = m_actions.testDelay;
            view = new ProxyGridView(model, actions, m_stack);
            model->setParent(view);
            // The key is made when the bar moves, so the position is stored under the profile
            // current at that moment.
            connect(view->verticalScrollBar(), &QScrollBar::valueChanged, view,
                    [this, name](int value) { scrollPositions().insert(scrollKey(name), value); });
        }
        kept.insert(name, view);
        m_stack->addWidget(view);
    }
    // Taking a grid out of the stack does not delete it, so those without a tab are deleted here,
    // and only once control is back in the event loop.
    for (auto it = m_views.begin(); it != m_views.end(); ++it) {
        if (!kept.contains(it.key()) && it.value())
            it.value()->deleteLater();
    }
    m_views = kept;
    m_names = names;
    m_built = !names.isEmpty();
    if (m_built) {
        const int i = std::clamp(index, 0, int(names.size()) - 1);
        // With the signals blocked, the tab bar does not move the stack, so both indexes are set
        // by hand.
        m_tabs->setCurrentIndex(i);
        m_stack->setCurrentIndex(i);
    }
    // Newly made grids have an empty model until this call gives them their group.
    syncViews();
    updateOverflow();
}

void ProxiesPage::syncViews()
{
    const state::ProxiesTabState tab = m_container.read(state::proxiesTabStateProvider);
    const bool global = m_container.read(state::patchClashConfigProvider).mode == Mode::global;
    const bool empty = tab.groups.isEmpty();
    m_empty->setVisible(empty);
    m_header->setVisible(!empty);
    m_stack->setVisible(!empty);
    for (const core::Group &g : tab.groups) {
        // The names and the groups arrive through separate listeners, so a group may not have its
        // grid yet; rebuildTabs calls syncViews again once it has.
        ProxyGridView *view = m_views.value(g.name);
        if (!view)
            continue;
        // A model reset clears the hover and recomputes the range, so it is done only on a
        // difference. The size comparison catches a mode change with an equal group: GLOBAL with
        // 12 nodes including DIRECT and REJECT shows 10 in global mode.
        if (!(view->model()->group() == g) || view->model()->nodes().size() != shownNodes(g, global).size())
            view->model()->setGroup(g, global);
        view->setLayout(tab.columns, tab.proxyCardType);
        // Back to where this group's grid was for this profile.
        const auto pos = scrollPositions().constFind(scrollKey(g.name));
        // This comes after setLayout because columns and card type decide the range. If the range
        // is still 0, a stored 500 is clamped to 0, the bar does not move, and 500 stays stored
        // for a later sync.
        if (pos != scrollPositions().cend() && view->verticalScrollBar()->value() != *pos)
            view->jumpTo(*pos);
    }
}

void ProxiesPage::setCurrentGroupFromIndex(int index)
{
    // The call is often posted, so the index is checked against the groups as they are now and
    // dropped if it no longer fits.
    const QList<core::Group> groups = m_container.read(state::currentGroupsStateProvider).value;
    if (index < 0 || index >= groups.size())
        return;
    if (m_actions.updateCurrentGroupName)
        m_actions.updateCurrentGroupName(groups.at(index).name);
}

ProxyGridView *ProxiesPage::viewOf(const QString &groupName) const
{
    return m_views.value(groupName);
}

ProxyGridView *ProxiesPage::currentView() const
{
    return qobject_cast<ProxyGridView *>(m_stack->currentWidget());
}

bool ProxiesPage::showsEmptyState() const
{
    // isHidden reports the page's own choice, so the answer holds even while the page itself is
    // not on screen.
    return !m_empty->isHidden();
}

bool ProxiesPage::menuButtonShown() const
{
    return !m_menu->isHidden();
}

void ProxiesPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    updateOverflow();
}

void ProxiesPage::updateOverflow()
{
    // The tabs' own width, scroll buttons aside.
    const int needed = m_tabs->sizeHint().width();
    // 32 is the header's left and right margin of 16 each: a page 400 wide has 368 for tabs. The
    // button's width is not counted, so showing it cannot change the result and make it flicker.
    const int available = width() - 32;
    m_menu->setVisible(m_built && needed > available);
}

void ProxiesPage::openGroupSheet()
{
    QPointer<ProxiesPage> self(this);
    widgets::showSheet(this, [self](widgets::SheetType type) -> QWidget * {
        auto *area = new QScrollArea;
        area->setWidgetResizable(true);
        area->setFrameShape(QFrame::NoFrame);
        auto *box = new WrapBox;
        box->setContentsMargins(16, 16, 16, 16);
        if (self) {
            const QStringList names = self->m_names;
            for (const QString &name : names) {
                new widgets::TextCard(
                    name, self->m_current == std::optional<QString>(name),
                    [self, name, box] {
                        // The cards are built from the names at opening time, so a group may have
                        // gone by the time its card is pressed.
                        if (!self || !self->m_names.contains(name))
                            return;
                        self->m_tabs->setCurrentIndex(int(self->m_names.indexOf(name)));
                        // Choosing the tab already shown emits no currentChanged, so the name is
                        // also passed on directly.
                        if (self->m_actions.updateCurrentGroupName)
                            self->m_actions.updateCurrentGroupName(name);
                        widgets::Route::closeFrom(box);
                    },
                    box);
            }
        }
        auto *padded = new QWidget;
        auto *l = new QVBoxLayout(padded);
        l->setContentsMargins(16, 16, 16, 16);
        l->addWidget(box);
        // The stretch takes the spare height, which keeps the cards at the top of a tall sheet.
        l->addStretch(1);
        area->setWidget(padded);
        return new widgets::AdaptiveSheetScaffold(type, area, l10n::AppLocalizations::current().proxyGroup());
    });
}

} // namespace tv::pages::dashboard
