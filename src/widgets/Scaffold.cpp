/*
 * Builds a page frame: a title bar, a row of keyword chips, the body and a floating button. The
 * title bar is never edited in place; changes to the title, search state, app bar or way of
 * leaving go through rebuildTitleBar, which makes a new bar from the members. Search text lives in
 * the scaffold, while the search state says whether the search bar is shown. The leave button is
 * settled in showEvent, by walking up the parents. Work that would destroy the sender of a running
 * signal is put off to the event loop.
 */
#include "widgets/Scaffold.h"

#include "l10n/Texts.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/NamedRoutes.h"
#include "widgets/Navigator.h"
#include "widgets/Sheets.h"
#include "widgets/SmallViews.h"

#include <QAbstractScrollArea>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tv::widgets {

QString AppBarSearchState::toString() const
{
    return u"AppBarSearchState(onSearch: Closure, autoAddSearch: "_s + (autoAddSearch ? u"true"_s : u"false"_s) + u", query: "_s
        + (query ? *query : u"null"_s) + u")"_s;
}

// ---- BackBlockScope

BackBlockScope::BackBlockScope(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(0, 0);
}

BackBlockScope::~BackBlockScope()
{
    // Takes back the block only if showEvent announced one, so the two reports stay paired. The
    // timer's context is the theme object, because this widget is gone when the call runs.
    if (m_reported)
        QTimer::singleShot(0, &KitTheme::instance(), [] { KitTheme::instance().reportBackBlock(false); });
}

void BackBlockScope::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // A widget can be shown many times, but the block must be reported once per object to match
    // the single release in the destructor.
    if (m_reported)
        return;
    m_reported = true;
    QTimer::singleShot(0, &KitTheme::instance(), [] { KitTheme::instance().reportBackBlock(true); });
}

// ---- FlowBox

FlowBox::FlowBox(int spacing, QWidget *parent)
    : QWidget(parent)
    , m_spacing(spacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

void FlowBox::addWidget(QWidget *widget)
{
    widget->setParent(this);
    widget->show();
    m_items.append(widget);
    updateGeometry();
    // Adding a child does not resize this widget, so the new item is placed here at the present
    // width.
    place(width(), true);
}

void FlowBox::clear()
{
    // Children are deleted at once, not later, so this must not run inside a signal of one of
    // them; the chips' delete callback is posted for that reason.
    for (const auto &item : std::as_const(m_items))
        delete item;
    m_items.clear();
    updateGeometry();
}

// Does the measuring and the placing in one walk, so both agree on the line breaks. With width
// 200, spacing 8 and items 90, 90 and 60 wide, all 30 high, the first two go to x 0 and 98; the
// third would end at 256, so it moves to y 38 and the result is 68.
int FlowBox::place(int width, bool apply) const
{
    int x = 0, y = 0, lineHeight = 0;
    for (const auto &item : m_items) {
        if (!item)
            continue;
        const QSize hint = item->sizeHint();
        // The x > 0 test keeps an item wider than the whole line at the start of its line instead
        // of leaving an empty line above it.
        if (x > 0 && x + hint.width() > width) {
            x = 0;
            y += lineHeight + m_spacing;
            lineHeight = 0;
        }
        if (apply)
            item->setGeometry(x, y, hint.width(), hint.height());
        x += hint.width() + m_spacing;
        lineHeight = std::max(lineHeight, hint.height());
    }
    return y + lineHeight;
}

int FlowBox::heightForWidth(int width) const
{
    return place(width, false);
}

QSize FlowBox::sizeHint() const
{
    return { 200, heightForWidth(std::max(200, width())) };
}

void FlowBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place(width(), true);
}

// ---- CommonScaffold

CommonScaffold::CommonScaffold(const QString &title, QWidget *body, QList<QWidget *> actions, QWidget *parent)
    : QWidget(parent)
    , m_title(title)
    , m_body(body)
    , m_titleBarArea(new QWidget)
    , m_keywordRow(new FlowBox(8))
    , m_layout(new QVBoxLayout(this))
{
    setObjectName(u"CommonScaffold"_s);
    useSurfaceTextColors(this);
    for (QWidget *action : actions)
        m_actions.append(action);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    m_titleBarArea->setFixedHeight(titleBarHeight);
    auto *barLayout = new QHBoxLayout(m_titleBarArea);
    barLayout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_titleBarArea);
    m_keywordRow->setContentsMargins(16, 0, 16, 0);
    m_keywordRow->hide();
    m_layout->addWidget(m_keywordRow);
    if (body)
        m_layout->addWidget(body, 1);
    else
        m_layout->addStretch(1);
    if (auto *area = qobject_cast<QAbstractScrollArea *>(body)) {
        // Holds the previous scroll position for the lambda. It starts at the bar's current value,
        // so the first change gives a true distance.
        auto last = std::make_shared<int>(area->verticalScrollBar()->value());
        connect(area->verticalScrollBar(), &QScrollBar::valueChanged, this, [this, last](int value) {
            notifyUserScroll(value - *last);
            *last = value;
        });
    }
    rebuildTitleBar();
}

void CommonScaffold::setAppBar(QWidget *appBar)
{
    delete m_appBar;
    m_appBar = appBar;
    rebuildTitleBar();
}

void CommonScaffold::setSearchState(const std::optional<AppBarSearchState> &searchState)
{
    const auto &current = m_appBarState.searchState;
    // Callbacks cannot be compared, so two states count as the same on autoAddSearch and query
    // alone.
    const bool same = current.has_value() == searchState.has_value()
        && (!current || (current->autoAddSearch == searchState->autoAddSearch && current->query == searchState->query));
    if (same && current)
        return;
    m_appBarState = AppBarState { {}, searchState };
    rebuildTitleBar();
    Q_EMIT appBarStateChanged();
}

void CommonScaffold::setFloatingActionButton(QWidget *fab)
{
    delete m_fab;
    m_fab = fab;
    if (fab) {
        fab->setParent(this);
        // A button set after the page has scrolled takes over the current visibility, since
        // notifyUserScroll only acts when that changes.
        fab->setProperty("fabVisible", m_fabVisible);
        fab->show();
        fab->raise();
        placeFab();
    }
}

void CommonScaffold::setBackgroundColor(const QColor &color)
{
    m_background = color;
    update();
}

bool CommonScaffold::isSearching() const
{
    return m_appBarState.searchState && m_appBarState.searchState->isSearching();
}

void CommonScaffold::updateSearchState(const std::function<std::optional<AppBarSearchState>(const AppBarSearchState &)> &f)
{
    if (!m_appBarState.searchState)
        return;
    std::optional<AppBarSearchState> next = f(*m_appBarState.searchState);
    // An empty result from f keeps the present state, so f cannot remove the search; passing
    // nullopt to setSearchState does.
    if (!next)
        next = m_appBarState.searchState;
    m_appBarState = AppBarState { {}, next };
    rebuildTitleBar();
    Q_EMIT appBarStateChanged();
}

void CommonScaffold::enterSearch()
{
    if (!m_appBarState.searchState || !m_appBarState.searchState->autoAddSearch)
        return;
    updateSearchState([](const AppBarSearchState &s) {
        AppBarSearchState next = s;
        // An empty string is still a value and opens the search, whereas leaveSearch resets the
        // query to no value.
        next.query = QString();
        return std::optional<AppBarSearchState>(next);
    });
}

void CommonScaffold::leaveSearch()
{
    updateSearchState([](const AppBarSearchState &s) {
        AppBarSearchState next = s;
        next.query.reset();
        return std::optional<AppBarSearchState>(next);
    });
}

void CommonScaffold::clearSearch()
{
    m_searchText.clear();
    if (m_searchField)
        m_searchField->clear();
    // The direct call tells onSearch about the empty text even when there is no field or it was
    // already empty. If the field held text, its textChanged handler has reported the change as
    // well.
    if (m_appBarState.searchState && m_appBarState.searchState->onSearch)
        m_appBarState.searchState->onSearch(QString());
}

void CommonScaffold::pressSearchClose()
{
    // The first press empties the text and keeps the search open; a press with no text leaves it.
    if (!m_searchText.isEmpty())
        clearSearch();
    else
        leaveSearch();
}

bool CommonScaffold::handleBack()
{
    if (!isSearching())
        return false;
    // Clearing comes first, while the field still exists: leaveSearch rebuilds the bar and drops
    // m_searchField.
    clearSearch();
    leaveSearch();
    return true;
}

void CommonScaffold::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    m_title = title;
    rebuildTitleBar();
}

void CommonScaffold::rebuildTitleBar()
{
    auto *barLayout = static_cast<QHBoxLayout *>(m_titleBarArea->layout());
    // The page's actions live as long as the page: they are taken out of the
    // bar that goes (a bar without them, as while searching, would take them
    // along) and wait hidden for the next bar that shows them.
    for (const auto &action : std::as_const(m_actions)) {
        if (action && action->parentWidget() != this) {
            action->hide();
            action->setParent(this);
        }
    }
    if (m_titleBar) {
        barLayout->removeWidget(m_titleBar);
        m_titleBar->hide();
        // The rebuild is often started by a click on a button inside this bar, so the bar must
        // outlive the running signal. It is hidden now and deleted from the event loop.
        m_titleBar->deleteLater();
    }
    // The old field may live until its bar is deleted, but clearSearch must no longer reach it.
    m_searchField = nullptr;
    if (m_appBar) {
        m_appBar->setParent(m_titleBarArea);
        barLayout->addWidget(m_appBar);
        m_appBar->show();
        // The page's own app bar is owned through m_appBar and deleted by setAppBar. Keeping it in
        // m_titleBar too would make the next rebuild delete it.
        m_titleBar = nullptr;
        return;
    }
    const KitPalette &pal = KitTheme::instance().palette();
    auto *bar = new QWidget;
    bar->setObjectName(u"titleBar"_s);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 8, 0);
    row->setSpacing(4);
    const bool searching = isSearching();
    if (searching) {
        auto *back = new KitButton(icons::arrowBack);
        back->setObjectName(u"searchBack"_s);
        back->setGlyphColor(pal.onSurfaceVariant);
        connect(back, &KitButton::clicked, this, [this] {
            clearSearch();
            leaveSearch();
        });
        row->addWidget(back);
        // Filled before textChanged is connected, so restoring the text after a rebuild during a
        // search does not call onSearch.
        auto *field = new QLineEdit(m_searchText);
        field->setObjectName(u"searchField"_s);
        field->setPlaceholderText(texts().search());
        field->setFrame(false);
        widgets::useTextStyle(field, TextStyle::bodyLarge);
        connect(field, &QLineEdit::textChanged, this, [this](const QString &text) {
            m_searchText = text;
            if (m_appBarState.searchState && m_appBarState.searchState->onSearch)
                m_appBarState.searchState->onSearch(text);
        });
        m_searchField = field;
        row->addWidget(field, 1);
        auto *close = new KitButton(icons::close);
        close->setObjectName(u"searchClose"_s);
        close->setGlyphColor(pal.onSurfaceVariant);
        connect(close, &KitButton::clicked, this, &CommonScaffold::pressSearchClose);
        row->addWidget(close);
        // While searching a back request leaves the search, and the window ignores closing.
        auto *guard = new LeaveGuard(bar, [this](QWidget *, LeaveGuard::Answer answer) {
            handleBack();
            answer(false);
        });
        guard->setObjectName(u"searchGuard"_s);
        // As a child of the guard it is shown and destroyed along with the search bar, which
        // starts and ends the back block.
        new BackBlockScope(guard);
        m_titleBar = guard;
        barLayout->addWidget(guard);
        // Focus waits until the new bar has been laid out and shown. With the field as context,
        // the call is dropped if another rebuild deletes it first.
        QTimer::singleShot(0, field, [field] { field->setFocus(); });
        return;
    }
    // The search field is filled from m_searchText, so it is emptied here to let the next search
    // start blank.
    m_searchText.clear();
    if (m_impliedLeave == ImpliedLeave::back) {
        auto *back = new KitButton(icons::arrowBack);
        back->setObjectName(u"back"_s);
        connect(back, &KitButton::clicked, this, &CommonScaffold::leavePage);
        row->addWidget(back);
    }
    auto *title = new QLabel(m_title);
    title->setTextFormat(Qt::PlainText);
    title->setObjectName(u"title"_s);
    widgets::useTextStyle(title, TextStyle::titleLarge);
    // Without a back button, 12 plus the row's left margin of 4 starts the title at 16 px.
    title->setContentsMargins(m_impliedLeave == ImpliedLeave::back ? 4 : 12, 0, 0, 0);
    row->addWidget(title, 1);
    if (m_appBarState.searchState && m_appBarState.searchState->autoAddSearch) {
        auto *search = new KitButton(icons::search);
        search->setObjectName(u"searchButton"_s);
        connect(search, &KitButton::clicked, this, &CommonScaffold::enterSearch);
        row->addWidget(search);
    }
    for (const auto &action : std::as_const(m_actions)) {
        if (action) {
            row->addWidget(action);
            action->show();
        }
    }
    if (m_impliedLeave == ImpliedLeave::close) {
        auto *close = new KitButton(icons::close);
        close->setObjectName(u"close"_s);
        connect(close, &KitButton::clicked, this, &CommonScaffold::leavePage);
        row->addWidget(close);
    }
    m_titleBar = bar;
    barLayout->addWidget(bar);
}

void CommonScaffold::addKeyword(const QString &keyword)
{
    if (m_keywords.contains(keyword))
        return;
    m_keywords.append(keyword);
    rebuildKeywords();
}

void CommonScaffold::removeKeyword(const QString &keyword)
{
    // Removals are posted, so the same keyword can be queued twice; the second one stops here and
    // sends no further update.
    if (!m_keywords.contains(keyword))
        return;
    m_keywords.removeAll(keyword);
    rebuildKeywords();
}

void CommonScaffold::rebuildKeywords()
{
    m_keywordRow->clear();
    for (const QString &keyword : std::as_const(m_keywords)) {
        auto *chip = new CommonChip(keyword, ChipType::delete_, [this, keyword] {
            // removeKeyword deletes the chips at once, including the one whose callback is
            // running, so it has to wait for the event loop.
            QTimer::singleShot(0, this, [this, keyword] { removeKeyword(keyword); });
        });
        m_keywordRow->addWidget(chip);
    }
    m_keywordRow->setVisible(!m_keywords.isEmpty());
    if (m_onKeywordsUpdate) {
        // The update carries the list as it was at this change, even if more keywords change
        // before it runs. The callback is tested again then because it may have been replaced
        // meanwhile.
        const QStringList list = m_keywords;
        QTimer::singleShot(0, this, [this, list] {
            if (m_onKeywordsUpdate)
                m_onKeywordsUpdate(list);
        });
    }
}

void CommonScaffold::notifyUserScroll(int delta)
{
    if (delta == 0)
        return;
    // The scroll value grows downwards, so a delta of 12 hides the button and one of -5 shows it
    // again.
    const bool visible = delta < 0;
    if (visible == m_fabVisible)
        return;
    m_fabVisible = visible;
    if (m_fab)
        m_fab->setProperty("fabVisible", visible);
    Q_EMIT fabVisibleChanged(visible);
}

void CommonScaffold::placeFab()
{
    if (!m_fab)
        return;
    const QSize hint = m_fab->sizeHint();
    // Keeps 16 px to the right and bottom edges: a 56 px square button on a 400 by 800 page goes
    // to x 328, y 728.
    m_fab->setGeometry(width() - 16 - hint.width(), height() - 16 - hint.height(), hint.width(), hint.height());
}

void CommonScaffold::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    placeFab();
}

QColor CommonScaffold::backgroundColor() const
{
    // An unset colour is looked up in the palette on each call, so a repaint picks up the current
    // theme.
    return m_background.isValid() ? m_background : KitTheme::instance().palette().surface;
}

void CommonScaffold::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), backgroundColor());
}

// Picks the leave button from the nearest surroundings outwards: an enclosing scaffold, then a
// Route, then a named route. A side sheet with actions gets a back arrow at the start, and one
// without gets a close button at the end.
CommonScaffold::ImpliedLeave CommonScaffold::impliedLeaveAt(const QWidget *scaffold, bool hasActions)
{
    // The frame around a nested scaffold owns the way back.
    if (maybeOf(scaffold))
        return ImpliedLeave::none;
    if (Route *route = Route::of(scaffold)) {
        if (qobject_cast<SideSheetRoute *>(route))
            return hasActions ? ImpliedLeave::back : ImpliedLeave::close;
        // The transition route is matched by its class name as text, so renaming that class means
        // changing this string too; the compiler will not notice.
        if (qobject_cast<PageRoute *>(route) || route->inherits("tv::widgets::ContainerTransitionRoute"))
            return ImpliedLeave::back;
        // Dialogs, menus and bottom sheets have their own ways out.
        return ImpliedLeave::none;
    }
    return inPoppableNamedRoute(scaffold) ? ImpliedLeave::back : ImpliedLeave::none;
}

void CommonScaffold::leavePage()
{
    // Looks in the same order as impliedLeaveAt, so the button leaves the route it was shown for.
    if (Route *route = Route::of(this)) {
        route->requestPop();
        return;
    }
    if (inPoppableNamedRoute(this))
        popNamedRoute();
}

void CommonScaffold::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Where the page is shown is known only now: it was built before it was
    // put into its route.
    bool hasActions = false;
    for (const auto &action : std::as_const(m_actions))
        hasActions = hasActions || action;
    // A page with its own app bar gets no implied button, as rebuildTitleBar would not draw one.
    const ImpliedLeave leave = m_appBar ? ImpliedLeave::none : impliedLeaveAt(this, hasActions);
    if (leave == m_impliedLeave)
        return;
    m_impliedLeave = leave;
    // The new value is already stored, and the rebuild on leaving the search will use it.
    // Rebuilding now would replace the field the user is typing in.
    if (isSearching())
        return;
    rebuildTitleBar();
    // Shown with this frame, not a pass of the event loop later.
    if (m_titleBar)
        m_titleBar->show();
}

CommonScaffold *CommonScaffold::maybeOf(const QWidget *context)
{
    // Starts at the parent so that a scaffold never finds itself; otherwise impliedLeaveAt would
    // treat every scaffold as nested and give none a leave button.
    for (QWidget *w = context ? context->parentWidget() : nullptr; w; w = w->parentWidget()) {
        if (auto *scaffold = qobject_cast<CommonScaffold *>(w))
            return scaffold;
    }
    return nullptr;
}

} // namespace tv::widgets
