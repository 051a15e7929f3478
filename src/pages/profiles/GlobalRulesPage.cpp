/*
 * Shows the global rules as a list of cards that can be ticked, edited, added, deleted and dragged
 * into another order. RulesListView turns mouse input into signals that carry row numbers, and the
 * page applies them to GlobalRulesState or to the provider of selected ids. The page listens to
 * the rules and to the selection, and both listeners end in refresh, which feeds the model and
 * swaps the action buttons. The selection is kept as rule ids in text form under a key made for
 * this page, not in the view's own selection model.
 */
#include "pages/profiles/GlobalRulesPage.h"

#include "core/CoreUtils.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/profiles/AddRuleDialog.h"
#include "pages/profiles/ProfilesSupport.h"
#include "pages/profiles/RulesLogic.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/Cards.h"
#include "widgets/KitTheme.h"
#include "widgets/SmallViews.h"
#include "widgets/TextMetrics.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QStackedLayout>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace tv::pages::profiles {

using config::Rule;
using namespace widgets;

namespace {

// Sized in whole pixels, as setPixelSize takes an int; a fraction in the text style is cut off.
QFont monoFont()
{
    QFont font(QStringLiteral("JetBrains Mono"));
    font.setStyleHint(QFont::Monospace);
    font.setPixelSize(int(textStyleSpec(TextStyle::bodyMedium).sizePx));
    return font;
}

// Shared by the painting, the check box hit test and the drop line, so that what is drawn and what
// reacts to the mouse stay in the same place.
constexpr int kOuterX = 16, kOuterY = 4, kInnerX = 16, kInnerY = 12, kBox = 24;

// One rule: a filled card (radius 18) with the line and the round check box.
class RuleItemDelegate : public QStyledItemDelegate
{
public:
    explicit RuleItemDelegate(QObject *parent)
        : QStyledItemDelegate(parent)
        , m_font(monoFont())
    {
        // The text height plus the inner padding, rounded up, plus the outer gaps: 20 px of text
        // gives 20 + 24 + 8 = 52.
        m_height = int(std::ceil(TextMetrics::current().bodyMediumHeight() + 2 * kInnerY)) + 2 * kOuterY;
    }

    QSize sizeHint(const QStyleOptionViewItem &, const QModelIndex &) const override { return { 200, m_height }; }

    void paint(QPainter *p, const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        const KitPalette &pal = KitTheme::instance().palette();
        // The ticked state comes from the model's role. The view has its own selection switched
        // off, so option.state does not carry it.
        const bool selected = index.data(RulesListModel::selectedRole).toBool();
        const bool hovered = option.state & QStyle::State_MouseOver;
        const CardColors colors = cardColors(pal, widgets::CommonCardType::filled, selected, hovered);
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF card = QRectF(option.rect).adjusted(kOuterX, kOuterY, -kOuterX, -kOuterY);
        QPainterPath path;
        path.addRoundedRect(card, 18, 18);
        p->fillPath(path, colors.fill);
        if (colors.border)
            p->strokePath(path, QPen(*colors.border, 1));
        // Taken from the same function that the release handler tests clicks against.
        const QRect box = RulesListView::checkboxRect(option.rect);
        p->setPen(QPen(selected ? pal.primary : pal.onSurfaceVariant, 2));
        p->setBrush(selected ? pal.primary : Qt::transparent);
        p->drawEllipse(QRectF(box).adjusted(3, 3, -3, -3));
        if (selected) {
            p->setPen(QPen(pal.onPrimary, 2));
            const QRectF b(box);
            p->drawPolyline(QList<QPointF> { { b.left() + 7, b.center().y() }, { b.center().x() - 1, b.bottom() - 8 },
                                             { b.right() - 7, b.top() + 8 } });
        }
        p->setFont(m_font);
        p->setPen(colors.foreground);
        // The right side leaves room for the check box: 16 + 16 + 24 + 8 = 64 px, against 32 on
        // the left. A row 400 px wide keeps 304 for the text.
        const QRect text = option.rect.adjusted(kOuterX + kInnerX, kOuterY, -(kOuterX + kInnerX + kBox + 8), -kOuterY);
        // A long line is shortened with an ellipsis below; the model gives the full value as the
        // tooltip.
        const QString line = index.data(Qt::DisplayRole).toString();
        p->drawText(text, Qt::AlignVCenter | Qt::AlignLeft,
                    QFontMetrics(m_font).elidedText(line, Qt::ElideRight, text.width()));
        p->restore();
    }

private:
    QFont m_font;
    int m_height = 52;
};

} // namespace

// ---- RulesListModel

void RulesListModel::setRules(const QList<Rule> &rules)
{
    beginResetModel();
    m_rules = rules;
    endResetModel();
}

void RulesListModel::setSelection(const QSet<QString> &selection)
{
    m_selection = selection;
    // An empty list has no last row to name, as its index would be -1. Naming only selectedRole
    // tells views that the texts are unchanged.
    if (!m_rules.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rules.size()) - 1), { selectedRole });
}

int RulesListModel::rowCount(const QModelIndex &parent) const
{
    // The list is flat: rows exist under the invalid root index only.
    return parent.isValid() ? 0 : int(m_rules.size());
}

QVariant RulesListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || index.row() >= m_rules.size())
        return {};
    const Rule &rule = m_rules[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return rule.value;
    case selectedRole:
        // The selection holds ids as decimal text, so rule 12 is looked up as "12".
        return m_selection.contains(QString::number(rule.id));
    case idRole:
        return rule.id;
    default:
        return {};
    }
}

// ---- RulesListView

RulesListView::RulesListView(QWidget *parent)
    : QListView(parent)
{
    setObjectName(QStringLiteral("rulesList"));
    // Spares the view from measuring each row, which is allowed because the delegate gives the
    // same height to all of them.
    setUniformItemSizes(true);
    setFrameShape(QFrame::NoFrame);
    // Ticks are kept in the model, so the view must not add a selection of its own.
    setSelectionMode(QAbstractItemView::NoSelection);
    setMouseTracking(true);
    setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    setItemDelegate(new RuleItemDelegate(this));
    viewport()->setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QListView { background: transparent; }"));
}

// For a row 400 px wide and 52 high at the origin, right() is 399 and the box starts at x = 343, y
// = 13. QRect's right edge is the last pixel inside, not the width.
QRect RulesListView::checkboxRect(const QRect &item)
{
    const int x = item.right() - kOuterX - kInnerX - kBox;
    return { x, item.center().y() - kBox / 2, kBox, kBox };
}

// Returns a gap and not a row: slot n lies before row n, and the row count stands for the end. The
// lower half of row 3 gives 4, the upper half 3. A point above the list gives 0, and other points
// off the rows give the end.
int RulesListView::dropSlot(const QPoint &pos) const
{
    const QModelIndex index = indexAt(pos);
    if (!index.isValid())
        return pos.y() < 0 ? 0 : model()->rowCount();
    return pos.y() > visualRect(index).center().y() ? index.row() + 1 : index.row();
}

void RulesListView::mousePressEvent(QMouseEvent *event)
{
    const QModelIndex index = indexAt(event->position().toPoint());
    // -1 marks a press that starts nothing: a button other than the left one, or a point off the
    // rows. Move and release test for it.
    m_pressRow = index.isValid() && event->button() == Qt::LeftButton ? index.row() : -1;
    m_pressPos = event->position().toPoint();
    m_pressAtMs = qint64(event->timestamp());
    m_dragging = false;
    event->accept();
}

void RulesListView::mouseMoveEvent(QMouseEvent *event)
{
    if (m_pressRow < 0) {
        QListView::mouseMoveEvent(event);
        return;
    }
    // The hold time is checked only when the mouse moves, as no timer runs, so holding still does
    // not start a drag. The distance is the sum of both axes: 2 px across and 3 down make 5 and
    // are enough.
    const QPoint pos = event->position().toPoint();
    // A long press picks the rule up; a quick swipe scrolls instead.
    if (!m_dragging && qint64(event->timestamp()) - m_pressAtMs >= longPressMs
        && (pos - m_pressPos).manhattanLength() > 4)
        m_dragging = true;
    if (m_dragging) {
        m_dropSlot = dropSlot(pos);
        viewport()->update();
    }
}

void RulesListView::mouseReleaseEvent(QMouseEvent *event)
{
    // The gesture's state is copied and cleared before a signal goes out, since the receivers may
    // change the list or open a dialog.
    const int row = m_pressRow;
    const bool dragging = m_dragging;
    m_pressRow = -1;
    m_dragging = false;
    m_dropSlot = -1;
    viewport()->update();
    if (row < 0)
        return;
    const QPoint pos = event->position().toPoint();
    if (dragging) {
        const int slot = dropSlot(pos);
        // The gaps on either side of the row would leave it where it is: row 2 dropped in slot 2
        // or 3 does not move. The slot sent is counted with the dragged row still in the list.
        if (slot != row && slot != row + 1)
            Q_EMIT moveRequested(row, slot);
        return;
    }
    const QModelIndex index = indexAt(pos);
    // Pressing on one row and letting go on another is neither a tick nor an edit.
    if (!index.isValid() || index.row() != row)
        return;
    // The target is 8 px larger on each side than the box, so 24 px become 40. A click elsewhere
    // in the row opens the editor.
    if (checkboxRect(visualRect(index)).adjusted(-8, -8, 8, 8).contains(pos))
        Q_EMIT toggleRequested(row);
    else
        Q_EMIT editRequested(row);
}

void RulesListView::paintEvent(QPaintEvent *event)
{
    QListView::paintEvent(event);
    if (!m_dragging || m_dropSlot < 0)
        return;
    // The drop line between two rules.
    QPainter p(viewport());
    const int rows = model()->rowCount();
    // A slot before a row uses that row's top edge. The slot at the end has no row, so it uses the
    // bottom of the last one. The line is 3 px high and centred on y.
    int y = 0;
    if (m_dropSlot < rows)
        y = visualRect(model()->index(m_dropSlot, 0)).top();
    else if (rows > 0)
        y = visualRect(model()->index(rows - 1, 0)).bottom();
    p.fillRect(QRect(kOuterX, y - 1, viewport()->width() - 2 * kOuterX, 3), KitTheme::instance().palette().primary);
}

// ---- GlobalRulesPage

GlobalRulesPage::GlobalRulesPage(widgets::SheetType type, QWidget *parent)
    : QWidget(parent)
    , m_container(profilesContainer())
    , m_state(std::make_unique<GlobalRulesState>(m_container, profilesRules()))
    , m_selectionKey(core::makeUniqueId())
    , m_actions(new QWidget)
    , m_model(new RulesListModel(this))
    , m_list(new RulesListView)
    , m_empty(new EmptyState(texts().nullTip(texts().rule()), emptyIllustration(EmptyIllustration::rules)))
{
    setObjectName(QStringLiteral("GlobalRulesPage"));
    m_actions->setObjectName(QStringLiteral("actions"));
    auto *actionsRow = new QHBoxLayout(m_actions);
    actionsRow->setContentsMargins(0, 0, 0, 0);
    actionsRow->setSpacing(2);
    m_list->setModel(m_model);
    m_empty->setObjectName(QStringLiteral("emptyState"));

    auto *body = new QWidget;
    auto *stack = new QStackedLayout(body);
    stack->addWidget(m_list);
    stack->addWidget(m_empty);
    auto *scaffold = new AdaptiveSheetScaffold(type, body, texts().addedRules(), { m_actions });
    // The guard is always told false, because onBack has done what is needed: it cleared the
    // selection or closed the route itself.
    auto *guard = new LeaveGuard(scaffold, [this](QWidget *, LeaveGuard::Answer answer) {
        onBack();
        answer(false);
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(guard);

    connect(m_list, &RulesListView::toggleRequested, this, [this](int row) {
        // The signal carries a row number only, so it is checked against the current list before
        // it is used.
        if (row < m_model->rules().size())
            toggleSelected(m_model->rules()[row].id);
    });
    connect(m_list, &RulesListView::editRequested, this, [this](int row) {
        if (row < m_model->rules().size())
            editRule(m_model->rules()[row]);
    });
    connect(m_list, &RulesListView::moveRequested, this, &GlobalRulesPage::reorder);

    m_container.listen(state::globalRulesProvider, this, [this](const auto &, const auto &) { refresh(); });
    m_container.listen(state::selectedItemsProvider(m_selectionKey), this, [this](const auto &, const auto &) { refresh(); });
    refresh();
}

GlobalRulesPage::~GlobalRulesPage() = default;

QSet<QString> GlobalRulesPage::selection() const
{
    return m_container.read(state::selectedItemsProvider(m_selectionKey));
}

QList<Rule> GlobalRulesPage::rules() const
{
    return m_state->rules();
}

void GlobalRulesPage::refresh()
{
    // isSharedWith compares storage, not contents, so it costs the same for a list of any length.
    // It works because setRules keeps a copy that shares its data with the list given; an equal
    // list in storage of its own still resets the model.
    const QList<Rule> rules = m_state->rules();
    // The model is reset only for another list, so a selection change keeps
    // the scroll position.
    if (!rules.isSharedWith(m_model->rules()))
        m_model->setRules(rules);
    // Comes after the rules, because setSelection announces the change for the rows the model
    // holds at that moment.
    m_model->setSelection(selection());
    // The cast relies on the constructor, which gives the list's parent a QStackedLayout.
    static_cast<QStackedLayout *>(m_list->parentWidget()->layout())->setCurrentWidget(rules.isEmpty() ? m_empty : m_list);
    rebuildActions();
}

void GlobalRulesPage::rebuildActions()
{
    const bool selecting = !selection().isEmpty();
    // The buttons depend only on whether anything is selected, so going from one ticked rule to
    // two keeps them. m_actionsBuilt lets the first call through, when there is no earlier state
    // to compare with.
    if (m_actionsBuilt && selecting == m_hadSelection)
        return;
    m_actionsBuilt = true;
    m_hadSelection = selecting;
    auto *row = static_cast<QHBoxLayout *>(m_actions->layout());
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    if (selecting) {
        auto *del = new KitButton(icons::deleteIcon);
        del->setObjectName(QStringLiteral("delete"));
        applyCompactIconButton(del);
        connect(del, &KitButton::clicked, this, [this] { deleteSelected(); });
        row->addWidget(del);
        auto *all = new KitButton(KitButton::Kind::filled, texts().selectAll());
        all->setObjectName(QStringLiteral("selectAll"));
        applyCompactFilledButton(all);
        connect(all, &KitButton::clicked, this, &GlobalRulesPage::selectAll);
        row->addWidget(all);
    } else {
        auto *add = new KitButton(KitButton::Kind::tonal, texts().add());
        add->setObjectName(QStringLiteral("add"));
        applyCompactFilledButton(add);
        connect(add, &KitButton::clicked, this, [this] { editRule(std::nullopt); });
        row->addWidget(add);
    }
}

QList<QWidget *> GlobalRulesPage::actionWidgets() const
{
    // Only the buttons themselves, not the widgets they may contain.
    return m_actions->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
}

state::UserMessages &GlobalRulesPage::messages()
{
    return profilesMessages(this, m_ownMessages);
}

void GlobalRulesPage::toggleSelected(qint64 ruleId)
{
    const QString id = QString::number(ruleId);
    // The set arrives as a copy, is changed and goes back as the new value; the listener then runs
    // refresh.
    m_container.update(state::selectedItemsProvider(m_selectionKey), [&id](QSet<QString> set) {
        if (set.contains(id))
            set.remove(id);
        else
            set.insert(id);
        return set;
    });
}

void GlobalRulesPage::selectAll()
{
    QSet<QString> all;
    for (const Rule &r : m_state->rules())
        all.insert(QString::number(r.id));
    // Works as a toggle: with rules 1, 2 and 3, a selection of {1, 2} becomes all three, and a
    // second call clears it.
    m_container.update(state::selectedItemsProvider(m_selectionKey),
                       [&all](const QSet<QString> &current) { return current.contains(all) ? QSet<QString>() : all; });
}

QCoro::Task<> GlobalRulesPage::deleteSelected()
{
    QPointer<GlobalRulesPage> self(this);
    state::ConfirmDialogModel dialog = state::buildConfirmDialog(texts().deleteMultipTip(texts().rule()), texts().tip());
    const std::optional<bool> answer = co_await messages().showConfirmDialog(std::move(dialog));
    // A dialog left without an answer counts as a refusal, just like false. The page may also have
    // been closed while the question was open.
    if (!self || answer != std::optional<bool>(true))
        co_return;
    QSet<qint64> ids;
    // The selection is read after the answer, so the ids are the ones ticked at that point.
    // toLongLong reverses the QString::number used when they were stored.
    for (const QString &id : selection())
        ids.insert(id.toLongLong());
    m_state->deleteRules(ids);
    // The ids of the deleted rules would otherwise stay selected and keep the delete button in the
    // action row.
    m_container.set(state::selectedItemsProvider(m_selectionKey), QSet<QString>());
}

// Without a rule the dialog adds a new one, with a rule it edits that one. Both end in putRule; a
// cancelled dialog changes nothing.
QCoro::Task<> GlobalRulesPage::editRule(std::optional<Rule> rule)
{
    QPointer<GlobalRulesPage> self(this);
    AppDialogOptions options;
    options.context = this;
    auto *dialog = new AddRuleDialog(std::move(rule));
    const RouteResult result = co_await execAppDialog(dialog, options);
    if (!self || !result)
        co_return;
    if (const std::optional<Rule> edited = ruleFromVariant(*result))
        m_state->putRule(*edited);
}

void GlobalRulesPage::reorder(int oldIndex, int newIndex)
{
    m_state->reorder(oldIndex, newIndex);
}

// The first back request only clears the selection, and the next one closes the page. True means
// that the page stays open, the reverse of the code editor's onBack.
bool GlobalRulesPage::onBack()
{
    if (!selection().isEmpty()) {
        m_container.set(state::selectedItemsProvider(m_selectionKey), QSet<QString>());
        return true;
    }
    if (Route *route = Route::of(this))
        route->close();
    return false;
}

} // namespace tv::pages::profiles
