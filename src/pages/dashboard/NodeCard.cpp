/*
 * Draws the dashboard row that names the node in use, and runs the bottom sheet where a node is
 * picked. The card stores no display data: provider changes only trigger a repaint, and each paint
 * gathers a fresh NodeRowInput that the free rule functions turn into text and colours. A tap
 * gathers the same input and either shows a plan message or opens the sheet with its actions and
 * closing callback wired in. The sheet's two actions are coroutines that may finish after it is
 * gone, so they check a shared alive flag after waiting, while a watcher reports node changes in
 * the first shown group.
 */
#include "pages/dashboard/NodeCard.h"

#include "controller/AppServices.h"
#include "controller/DelayTests.h"
#include "controller/ProxySelection.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/dashboard/ProxiesPage.h"
#include "pages/dashboard/ProxiesPages.h"
#include "panel/AccountProviders.h"
#include "state/DerivedProviders.h"
#include "state/UserMessages.h"
#include "widgets/KitTheme.h"
#include "widgets/PlainText.h"
#include "widgets/Sheets.h"

#include <QFontMetricsF>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>
#include <cmath>

namespace tv::pages::dashboard {

using widgets::KitTheme;

namespace {

const QString kGlobal = QStringLiteral("GLOBAL");

// The result points into the caller's list, so that list must stay alive and unchanged while the
// pointer is used; passing a temporary would leave it dangling. With duplicate names the first
// entry wins, and an unknown name gives null.
const core::Group *findGroup(const QList<core::Group> &groups, const QString &name)
{
    for (const core::Group &g : groups) {
        if (g.name == name)
            return &g;
    }
    return nullptr;
}

// Kind 3 (in progress) and unknown kinds share the blue default.
QColor noticeColor(int kind)
{
    switch (kind) {
    case 1:
        return QColor(0x4C, 0xAF, 0x50);
    case 2:
        return QColor(0xF4, 0x43, 0x36);
    default:
        return QColor(0x21, 0x96, 0xF3);
    }
}

[[maybe_unused]] char32_t noticeIcon(int kind)
{
    switch (kind) {
    case 1:
        return 0xE86C; // check_circle
    case 2:
        return widgets::icons::error;
    case 3:
        return 0xE863; // autorenew
    default:
        return widgets::icons::info;
    }
}

// A round action button with its label under it.
QToolButton *actionButton(char32_t icon, const QString &label, QWidget *parent)
{
    auto *b = new QToolButton(parent);
    b->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    b->setIcon(KitTheme::icon(icon, KitTheme::instance().palette().primary, 20));
    b->setText(label);
    b->setAutoRaise(true);
    return b;
}

} // namespace

// ---- rules ---------------------------------------------------------------------

std::optional<QString> followedGroup(const QStringList &names)
{
    // List order decides, not exactness: with "Auto", "my-global", "GLOBAL" the result is
    // "my-global", because the loop stops at the first name that matches either test.
    for (const QString &n : names) {
        if (n == kGlobal || n.toUpper().contains(kGlobal))
            return n;
    }
    if (names.isEmpty())
        return std::nullopt;
    return names.first();
}

// The checks run from the broadest problem to the narrowest: no data, no nodes, then the selection
// itself. Each later step relies on the earlier ones having passed.
QString nodeRowText(const NodeRowInput &in)
{
    if (!in.hasData)
        return in.planMessage ? *in.planMessage : texts().invalidSubscription();
    if (!in.hasNodes)
        return texts().clickToUpdateNodes();
    // Both lookups go through in.groups, which holds all groups and not just the shown ones, since
    // the selected entry may itself be a group.
    const core::Group *group = in.groupName ? findGroup(in.groups, *in.groupName) : nullptr;
    if (group && in.selected && !in.selected->isEmpty()) {
        const core::Group *chosen = findGroup(in.groups, *in.selected);
        // Follows a selection that is an automatic group one level down. With "Auto" selected, of
        // type URLTest and with now = "Node 1", the row reads "自动选择 → Node 1". If that group has
        // no current choice yet, its own name is shown instead.
        if (chosen && (chosen->type == GroupType::URLTest || chosen->type == GroupType::Fallback)
            && !chosen->now.value_or(QString()).isEmpty()) {
            const QString label = chosen->type == GroupType::URLTest ? QStringLiteral("自动选择") : QStringLiteral("故障转移");
            return label + QStringLiteral(" → ") + *chosen->now;
        }
        return *in.selected;
    }
    if (!in.selected)
        return texts().noNodesAvailable();
    return *in.selected;
}

// A colour is returned only when the delay holds a value, and the card's paint code relies on that
// when it dereferences the delay for the badge text.
std::optional<QColor> delayBadgeColor(const std::optional<int> &delay)
{
    if (!delay || *delay <= 0)
        return std::nullopt;
    if (*delay < 100)
        return QColor::fromRgba(0xFF4CAF50);
    if (*delay < 200)
        return QColor::fromRgba(0xFFFF9800);
    return QColor::fromRgba(0xFFF44336);
}

// Example: index 7 in 2 columns with 60 high cards is row 3, so 3 x 60 + 2 x 8 + 16 = 212. Row 0
// gives 8, because the gap term is then -8. Column counts below 1 are raised to 1, which keeps the
// division valid.
int selectedNodeOffset(int index, int columns, double cardHeight, int maxScroll)
{
    const int i = std::max(0, index);
    const int row = i / std::max(1, columns);
    const double offset = row * cardHeight + (row - 1) * 8 + 16;
    return std::min(int(offset), maxScroll);
}

// ---- the sheet -----------------------------------------------------------------

NodeSelectionSheet::NodeSelectionSheet(state::ProviderContainer &container, QWidget *proxiesPage, NodeSheetActions actions,
                                       std::function<void()> onSelected, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
    , m_page(proxiesPage)
    , m_actions(std::move(actions))
    , m_onSelected(std::move(onSelected))
{
    // The container is kept by reference and must outlive the sheet. The buttons and the notice
    // bar have to exist before setBusy() runs, as it uses the stored pointers unchecked.
    const widgets::KitPalette &palette = KitTheme::instance().palette();
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 8, 0, 0);
    column->setSpacing(0);

    auto *header = new QWidget(this);
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(16, 8, 8, 8);
    auto *badge = new QLabel(header);
    badge->setFont(KitTheme::iconFont(20));
    badge->setText(KitTheme::iconText(0xE55B)); // alt_route
    badge->setStyleSheet(QStringLiteral("color:%1").arg(palette.primary.name()));
    row->addWidget(badge);
    auto *title = new QLabel(texts().nodeSelection(), header);
    widgets::useTextStyle(title, widgets::TextStyle::titleMedium);
    row->addWidget(title, 1);
    auto *renew = actionButton(0xE627, texts().renewSubscription(), header); // sync
    auto *latency = actionButton(0xE9E4, texts().latencyTest(), header); // speed
    auto *close = new QToolButton(header);
    close->setFont(KitTheme::iconFont(20));
    close->setText(KitTheme::iconText(widgets::icons::close));
    close->setAutoRaise(true);
    row->addWidget(renew);
    row->addWidget(latency);
    row->addWidget(close);
    m_renew = renew;
    m_latency = latency;
    m_close = close;
    column->addWidget(header);
    auto *divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(1);
    column->addWidget(divider);
    // Reparenting hands the page to the sheet, which then deletes it along with its other
    // children.
    proxiesPage->setParent(this);
    column->addWidget(proxiesPage, 1);

    // Plain text format keeps markup characters in an error message from being rendered. The
    // member is typed QWidget but is cast back to QLabel without a check, so the object behind it
    // has to remain a QLabel.
    auto *noticeBar = new QLabel(this);
    noticeBar->setTextFormat(Qt::PlainText);
    // Long texts (an error with its cause) wrap inside the strip.
    noticeBar->setWordWrap(true);
    m_noticeBar = noticeBar;
    m_noticeBar->hide();
    static_cast<QLabel *>(m_noticeBar)->setContentsMargins(16, 10, 16, 10);
    column->addWidget(m_noticeBar);

    // The returned tasks are dropped here, yet the coroutines run on without them; this is why
    // both methods must cope with the sheet being destroyed while they wait.
    connect(renew, &QToolButton::clicked, this, [this] { refreshSubscription(); });
    connect(latency, &QToolButton::clicked, this, [this] { testLatency(); });
    connect(close, &QToolButton::clicked, this, [this] { widgets::Route::closeFrom(this); });
    setBusy();
    watchSelection();
    // Scrolling waits for the next turn of the event loop, because the grid's column count and
    // scroll range depend on a layout that has not happened inside the constructor.
    QPointer<NodeSelectionSheet> self(this);
    QTimer::singleShot(0, this, [self] {
        if (self)
            self->scrollToSelected();
    });
}

// Null when the widget passed to the constructor is not a ProxiesPage; scrollToSelected() then
// does nothing.
ProxiesPage *NodeSelectionSheet::proxiesPage() const
{
    return qobject_cast<ProxiesPage *>(m_page);
}

QSize NodeSelectionSheet::sizeHint() const
{
    // Over an 800 high parent the hint is 680. The fixed 600 covers a sheet that has no parent or
    // whose parent has no height yet.
    const QWidget *host = parentWidget();
    const int height = host && host->height() > 0 ? int(host->height() * heightFactor) : 600;
    return QSize(560, height);
}

// The handle occupies y 4 to 8, inside the 8 pixel top margin of the column layout, so no child
// widget covers it. Reducing that margin would hide part of it.
void NodeSelectionSheet::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.fillRect(rect(), KitTheme::instance().palette().surfaceContainerLow);
    // The drag handle.
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(KitTheme::instance().palette().outlineVariant);
    p.drawRoundedRect(QRectF(width() / 2.0 - 16, 4, 32, 4), 2, 2);
}

void NodeSelectionSheet::setNotice(const std::optional<NodeCardNotice> &notice)
{
    // Stored before the bar is touched, so notice() agrees with the bar in the cleared case as
    // well.
    m_notice = notice;
    auto *bar = static_cast<QLabel *>(m_noticeBar);
    if (!notice) {
        bar->hide();
        return;
    }
    const QColor c = noticeColor(notice->kind);
    // The same colour at alpha 31 of 255 forms the background. HexArgb is needed in the style
    // sheet because the default name() drops the alpha and would paint the strip opaque, hiding
    // text of the same colour.
    QColor tint = c;
    tint.setAlpha(31);
    bar->setStyleSheet(QStringLiteral("background:%1;color:%2").arg(tint.name(QColor::HexArgb), c.name()));
    bar->setText(notice->text);
    bar->setToolTip(widgets::plainToolTip(notice->text));
    bar->show();
}

// The returned function may be kept and called by a renewal that outlasts the sheet. It holds a
// QPointer instead of this, so late notices are dropped.
std::function<void(const QString &, int)> NodeSelectionSheet::noticeSink()
{
    QPointer<NodeSelectionSheet> self(this);
    return [self](const QString &text, int kind) {
        if (self)
            self->setNotice(NodeCardNotice { text, kind });
    };
}

// The two flags are independent: a latency test and a renewal may run at the same time. They share
// one notice bar, where the latest message replaces the earlier one.
void NodeSelectionSheet::setBusy()
{
    m_latency->setEnabled(!m_testing);
    m_renew->setEnabled(!m_updating);
}

QCoro::Task<> NodeSelectionSheet::testLatency()
{
    // This copy of the shared flag lives in the coroutine's own frame, so it can still be read
    // after the sheet is destroyed. After the co_await no member may be touched before it is
    // checked.
    auto alive = m_alive;
    // Disabling the button is not enough, as this method is public and can be called directly; the
    // flag rejects a second run while one is waiting.
    if (m_testing)
        co_return;
    m_testing = true;
    setBusy();
    const QList<core::Group> groups = m_container.read(state::currentGroupsStateProvider).value;
    if (!groups.isEmpty()) {
        const std::optional<config::Profile> profile = m_container.read(state::currentProfileProvider);
        const std::optional<QString> current = profile ? profile->currentGroupName : std::nullopt;
        // Starts from the first shown group and swaps in the profile's current group if it is
        // among those shown, so a missing profile or an outdated group name still leaves a group
        // to test.
        core::Group group = groups.first();
        for (const core::Group &g : groups) {
            if (current && g.name == *current) {
                group = g;
                break;
            }
        }
        setNotice(NodeCardNotice { texts().testingNodeLatency(), 3 });
        try {
            if (!group.all.isEmpty() && m_actions.testProxiesDelay) {
                QCoro::Task<> run = m_actions.testProxiesDelay(group.all, group.testUrl);
                co_await std::move(run);
                if (*alive)
                    setNotice(NodeCardNotice { texts().nodeTestCompleted(), 1 });
            }
        } catch (const std::exception &e) {
            if (*alive)
                setNotice(NodeCardNotice { QStringLiteral("延迟测试失败: ") + QString::fromUtf8(e.what()), 2 });
        }
    }
    // Reached after success, after a caught failure and when there are no groups, so the button is
    // enabled again in each case, provided the sheet still exists.
    if (!*alive)
        co_return;
    m_testing = false;
    setBusy();
}

// Built like testLatency(), with the same alive check after waiting. The success message is not
// set here: it is left to the action, which publishes through the sink. Only an exception makes
// this method write an outcome itself.
QCoro::Task<> NodeSelectionSheet::refreshSubscription()
{
    auto alive = m_alive;
    if (m_updating)
        co_return;
    m_updating = true;
    setBusy();
    setNotice(NodeCardNotice { texts().updateNodeSubscription(), 3 });
    try {
        if (m_actions.updateSubscription) {
            QCoro::Task<> run = m_actions.updateSubscription(noticeSink());
            co_await std::move(run);
        }
    } catch (const std::exception &) {
        if (*alive)
            setNotice(NodeCardNotice { texts().updateNodeSubscriptionError(), 2 });
    }
    if (!*alive)
        co_return;
    m_updating = false;
    setBusy();
}

void NodeSelectionSheet::scrollToSelected()
{
    if (m_scrolled)
        return;
    // Set before the early returns, so the single attempt is used up even when there is no page,
    // no current group or nothing to scroll. Later calls never move the grid under the user.
    m_scrolled = true;
    ProxiesPage *page = proxiesPage();
    if (!page)
        return;
    const std::optional<config::Profile> profile = m_container.read(state::currentProfileProvider);
    const std::optional<QString> current = profile ? profile->currentGroupName : std::nullopt;
    if (!current)
        return;
    ProxyGridView *view = page->viewOf(*current);
    // With no scroll range every node is already in view, or the grid has nothing to show.
    if (!view || view->maxScroll() == 0)
        return;
    const std::optional<QString> selected = page->source().selectedName(*current);
    // Stays -1 when nothing is selected or the name is not in the grid; selectedNodeOffset()
    // treats that as the first row, so the grid goes to its top area.
    int index = -1;
    const QList<core::Proxy> &nodes = view->model()->nodes();
    for (int i = 0; selected && i < nodes.size(); ++i) {
        if (nodes.at(i).name == *selected) {
            index = i;
            break;
        }
    }
    view->jumpTo(selectedNodeOffset(index, view->columns(), view->cellHeight(), view->maxScroll()));
}

// Detects a changed node by comparing it with the remembered one, since the listeners fire for any
// change of the maps, including other groups. Starting at A, a change to B gives previous = A and
// selected = B, which schedules the callback once; further notifications with B still selected do
// nothing.
void NodeSelectionSheet::watchSelection()
{
    auto check = [this] {
        const QList<core::Group> shown = m_container.read(state::currentGroupsStateProvider).value;
        if (shown.isEmpty())
            return;
        // Only the first shown group is watched. A pick in another group updates the selection map
        // but leaves this value alone, so the sheet stays open.
        const QString first = shown.first().name;
        const std::optional<QString> selected = m_container.read(state::getSelectedProxyNameProvider(first));
        if (m_watchedGroup != std::optional<QString>(first)) {
            // A new first group: its current node is where watching starts.
            m_watchedGroup = first;
            m_lastSelected = selected;
            return;
        }
        // The memory is updated before the filter below, so a change that gets ignored still
        // becomes the base for the next comparison.
        const std::optional<QString> previous = m_lastSelected;
        m_lastSelected = selected;
        // Besides unchanged and empty values, this skips a node already reported, as when the
        // selection goes from B to empty and back to B, and anything that arrives while a report
        // is still queued.
        if (!selected || selected->isEmpty() || selected == previous || selected == m_handled || m_pending)
            return;
        m_pending = true;
        m_handled = selected;
        // The callback runs from the event loop and not inside the provider's notification, and is
        // looked up only then, so one set after construction is still used.
        QPointer<NodeSelectionSheet> self(this);
        QTimer::singleShot(0, this, [self] {
            if (!self)
                return;
            self->m_pending = false;
            if (self->m_onSelected)
                self->m_onSelected();
        });
    };
    // The first call only records the starting node, as no group is watched yet; without it, the
    // first real pick would be taken as the starting point and go unreported.
    check();
    m_container.listen(state::selectedMapProvider, this, [check](const auto &, const auto &) { check(); });
    m_container.listen(state::groupsProvider, this, [check](const auto &, const auto &) { check(); });
}

// ---- the card ------------------------------------------------------------------

NodeCard::NodeCard(state::ProviderContainer &container, QWidget *parent)
    : QWidget(parent)
    , m_container(container)
{
    setCursor(Qt::PointingHandCursor);
    // The row's height is its own: a short window scrolls the dashboard
    // instead of squeezing the card (it is the way to the node sheet).
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    // Listeners carry no data into the card: update() merges several requests into one paint, and
    // paintEvent() reads the providers again. Whatever rowInput() or the badge newly reads needs a
    // listener here, or the card shows old values until something else repaints it.
    auto repaint = [this](const auto &, const auto &) { update(); };
    container.listen(state::currentGroupsStateProvider, this, repaint);
    container.listen(state::groupsProvider, this, repaint);
    container.listen(state::selectedMapProvider, this, repaint);
    container.listen(state::delayDataSourceProvider, this, repaint);
    container.listen(state::profilesProvider, this, repaint);
    container.listen(panel::planValidityProvider, this, repaint);
    // Its texts are drawn at the user's text scale, the row as tall as they need.
    connect(&KitTheme::instance(), &KitTheme::textScaleChanged, this, [this] {
        updateGeometry();
        update();
    });
}

namespace {

// A size of the row's texts at the user's text scale.
double textPx(double px)
{
    return px * KitTheme::instance().textScale();
}

} // namespace

bool NodeCard::compact() const
{
    // Measured on the whole window, not on the card, so the layout does not depend on the margins
    // or columns around it. At exactly 400 the normal layout applies.
    const QWidget *w = window();
    return (w ? w->width() : width()) < 400;
}

// Gathers one snapshot for painting, for the text and for taps, so that they follow the same
// rules.
NodeRowInput NodeCard::rowInput() const
{
    NodeRowInput in;
    QStringList names;
    for (const core::Group &g : m_container.read(state::currentGroupsStateProvider).value)
        names << g.name;
    bool hasSubscription = false;
    for (const config::Profile &p : m_container.read(state::profilesProvider)) {
        if (p.id == state::subscriptionProfileId && !p.url.isEmpty())
            hasSubscription = true;
    }
    const panel::PlanValidity plan = m_container.read(panel::planValidityProvider);
    // Any one of three is enough: a shown group, a valid plan, or a subscription profile with a
    // URL. A user whose subscription has not delivered groups yet therefore gets the call to
    // update and not the plan message.
    in.hasData = !names.isEmpty() || plan.valid || hasSubscription;
    in.planMessage = plan.message;
    in.groups = m_container.read(state::groupsProvider);
    // The name is chosen among the shown groups but its nodes are looked up in the full list, so a
    // group absent from that list counts as having no nodes.
    in.groupName = followedGroup(names);
    if (in.groupName) {
        const core::Group *g = findGroup(in.groups, *in.groupName);
        in.hasNodes = g && !g->all.isEmpty();
    }
    // hasNodes can be true only if groupName was set above, which makes the dereference valid.
    if (in.hasNodes)
        in.selected = m_container.read(state::getSelectedProxyNameProvider(*in.groupName));
    return in;
}

// At scale 1 this gives 72, or 64 when compact; at scale 1.5 the normal height is 32 + 60 = 92.
// Rounding up keeps a fractional scale from clipping the text.
QSize NodeCard::sizeHint() const
{
    // The two lines of text take 40 of the height at a scale of 1.
    return QSize(320, int(std::ceil((compact() ? 24 : 32) + textPx(40))));
}

QSize NodeCard::minimumSizeHint() const
{
    // The full height is also the minimum; only the width may shrink.
    return QSize(160, sizeHint().height());
}

void NodeCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The height follows the window's width (compact below 400).
    if (compact() != m_laidOutCompact) {
        m_laidOutCompact = compact();
        updateGeometry();
    }
}

void NodeCard::paintEvent(QPaintEvent *)
{
    const widgets::KitPalette &palette = KitTheme::instance().palette();
    const NodeRowInput in = rowInput();
    const bool small = compact();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half pixel inset centres the 1 pixel outline on whole pixels and keeps it inside the
    // widget.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath shape;
    shape.addRoundedRect(box, 16, 16);
    p.fillPath(shape, palette.surfaceContainerLow);
    p.setPen(QPen(in.hasData ? widgets::withAlpha(palette.primary, 120) : palette.outline, 1));
    p.drawPath(shape);

    const double d = small ? 36 : 40;
    const QRectF bubble(12, (height() - d) / 2, d, d);
    const QColor accent = in.hasData ? palette.primary : palette.onSurfaceVariant;
    p.setPen(Qt::NoPen);
    p.setBrush(widgets::withAlpha(accent, 31));
    p.drawEllipse(bubble);
    p.setPen(accent);
    p.setFont(KitTheme::iconFont(small ? 20 : 22));
    p.drawText(bubble, Qt::AlignCenter, KitTheme::iconText(0xE55B));

    const double arrow = small ? 20 : 22;
    const QRectF arrowBox(width() - 12 - arrow - 8, (height() - arrow - 8) / 2, arrow + 8, arrow + 8);
    if (in.hasData) {
        p.setPen(Qt::NoPen);
        p.setBrush(widgets::withAlpha(palette.primary, 31));
        p.drawEllipse(arrowBox);
    }
    p.setPen(in.hasData ? palette.primary : palette.onSurfaceVariant);
    p.setFont(KitTheme::iconFont(int(arrow)));
    p.drawText(arrowBox, Qt::AlignCenter, KitTheme::iconText(widgets::icons::chevronRight));

    // The free space is used up from the right: arrow, then badge, then text. At width 320 in the
    // normal layout the arrow box starts at 278, so right is 270; a 40 wide badge spans 230 to 270
    // and leaves 224 as the text's edge. The badge must be placed before the texts, which use what
    // remains.
    double right = arrowBox.left() - 8;
    // The delay badge.
    if (in.hasNodes && in.hasData && in.selected && in.groupName) {
        const std::optional<int> delay
            = m_container.read(state::getDelayProvider(state::DelayQuery { {}, *in.selected, std::nullopt }));
        if (const std::optional<QColor> color = delayBadgeColor(delay)) {
            QFont f = font();
            f.setPixelSize(int(std::lround(textPx(small ? 10 : 11))));
            f.setWeight(QFont::DemiBold);
            const QString text = QString::number(*delay) + QStringLiteral("ms");
            const double w = QFontMetricsF(f).horizontalAdvance(text) + 12;
            const double h = textPx(small ? 20 : 22);
            const QRectF b(right - w, (height() - h) / 2, w, h);
            p.setBrush(widgets::withAlpha(*color, 31));
            p.setPen(QPen(widgets::withAlpha(*color, 77), 0.5));
            p.drawRoundedRect(b, 12, 12);
            p.setPen(*color);
            p.setFont(f);
            p.drawText(b, Qt::AlignCenter, text);
            right = b.left() - 6;
        }
    }
    // In the normal layout the bubble ends at 52, so the text starts at 64.
    const double left = bubble.right() + (small ? 10 : 12);
    QFont titleFont = font();
    titleFont.setPixelSize(int(std::lround(textPx(small ? 11 : 13))));
    titleFont.setWeight(QFont::Medium);
    QFont textFont = font();
    textFont.setPixelSize(int(std::lround(textPx(small ? 13 : 15))));
    textFont.setWeight(QFont::DemiBold);
    const double mid = height() / 2.0;
    p.setFont(titleFont);
    p.setPen(palette.onSurfaceVariant);
    p.drawText(QRectF(left, mid - textPx(20), right - left, textPx(18)), Qt::AlignLeft | Qt::AlignBottom,
               texts().nodeSelection());
    p.setFont(textFont);
    p.setPen(in.hasData ? palette.onSurface : palette.onSurfaceVariant);
    // Eliding has to measure with the same font and width as the drawing, otherwise a long node
    // name would be cut without its dots.
    p.drawText(QRectF(left, mid, right - left, textPx(22)), Qt::AlignLeft | Qt::AlignTop,
               QFontMetricsF(textFont).elidedText(nodeRowText(in), Qt::ElideRight, right - left));
}

void NodeCard::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the card cancels the tap, as with ordinary buttons.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        activate();
}

void NodeCard::activate()
{
    const NodeRowInput in = rowInput();
    if (!in.hasData) {
        // The message with the action's button (the messages have no red bar of their own).
        const QString text = in.planMessage ? *in.planMessage : texts().planError();
        controller::userMessages().showMessage(
            text, state::MessageAction { texts().buyPlan(), [] { controller::appToPage(PageLabel::plans); } });
        return;
    }
    // Ignores further taps while the sheet is open. The QPointer turns null when the route is
    // deleted, which makes the card usable again without a reset.
    if (m_route)
        return;
    QPointer<NodeCard> self(this);
    m_route = widgets::openBottomSheet(
        this,
        [self]() -> QWidget * {
            // The builder has to return a widget, so an empty one stands in if the card is gone by
            // the time it runs.
            if (!self)
                return new QWidget;
            const controller::AppServices &s = controller::appServices();
            QWidget *page = buildProxiesPage(nullptr);
            NodeSheetActions actions;
            // Without a delay tester the action stays empty, and testLatency() checks for that
            // before calling it.
            if (s.delays) {
                controller::DelayTester *delays = s.delays;
                actions.testProxiesDelay = [delays](QList<core::Proxy> nodes, std::optional<QString> url) {
                    return delays->testProxiesDelay(std::move(nodes), std::move(url));
                };
            }
            actions.updateSubscription = &renewSubscription;
            // The callback is passed empty and set below because it needs a guarded pointer to the
            // sheet, which does not exist until this line has run.
            auto *sheet = new NodeSelectionSheet(self->m_container, page, actions, {});
            QPointer<NodeSelectionSheet> guard(sheet);
            // Closes shortly after a node of the first shown group is picked.
            sheet->setOnSelected([guard] {
                // The delay lets the new selection be seen before the sheet goes. The user may
                // close it within those 200 ms, so the guard is checked again when the timer
                // fires.
                QTimer::singleShot(closeDelayMs, guard, [guard] {
                    if (guard)
                        widgets::Route::closeFrom(guard);
                });
            });
            self->m_sheet = sheet;
            return sheet;
        },
        true);
}

} // namespace tv::pages::dashboard
