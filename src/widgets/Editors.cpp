/*
 * Lets the user edit a list or an ordered map of texts on a page that is rebuilt from its model.
 * EditorModel holds the working entries, the initial ones and the selection; InputEditorPage turns
 * them into action buttons and rows. A user action changes the model first and then calls
 * rebuild(), directly or queued, since the widgets do not follow the model by themselves. Typed
 * values come back through a dialog, and leaving goes through the model, which either gives up its
 * selection or yields the result that closes the page.
 */
#include "widgets/Editors.h"

#include "base/Ids.h"
#include "l10n/Texts.h"
#include "state/Providers.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/Cards.h"
#include "widgets/InputDialogs.h"
#include "widgets/ListItems.h"
#include "widgets/Scaffold.h"
#include "widgets/SmallViews.h"
#include "widgets/WidgetMessages.h"

#include <QHBoxLayout>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tv::widgets {

// ---- EditorModel

EditorModel::EditorModel(bool isMap, QList<Entry> items, tv::state::ProviderContainer *container)
    : m_isMap(isMap)
    , m_items(items)
    , m_initial(std::move(items))
    , m_pageKey(tv::makeUniqueId())
    , m_container(container)
{
}

// The selection has two possible homes, and this getter and setSelection() choose between them by
// the same test. The other operations go through this pair, so they work alike with and without a
// container.
QSet<QString> EditorModel::selection() const
{
    if (m_container)
        return m_container->read(tv::state::selectedItemsProvider(m_pageKey));
    return m_localSelection;
}

void EditorModel::setSelection(const QSet<QString> &selection)
{
    if (m_container)
        m_container->set(tv::state::selectedItemsProvider(m_pageKey), selection);
    else
        m_localSelection = selection;
}

void EditorModel::toggle(const QString &key)
{
    QSet<QString> s = selection();
    if (s.contains(key))
        s.remove(key);
    else
        s.insert(key);
    setSelection(s);
}

// The selection is a set of keys, not of positions. Two list entries with the same text share one
// key, so they are selected, toggled and deleted together.
void EditorModel::selectAll()
{
    QSet<QString> all;
    for (const Entry &entry : std::as_const(m_items))
        all.insert(keyOf(entry));
    setSelection(all);
}

void EditorModel::deleteSelected()
{
    const QSet<QString> s = selection();
    m_items.removeIf([&](const Entry &entry) { return s.contains(keyOf(entry)); });
    // The deleted keys must not stay selected: with a selection left over, the page would keep
    // showing the selection actions and leave() would refuse once more.
    setSelection({});
}

// Works by position for lists and maps alike. An index outside the list is ignored, which covers a
// list that became shorter while the edit dialog was open.
void EditorModel::replace(int index, const Entry &entry)
{
    if (index >= 0 && index < m_items.size())
        m_items[index] = entry;
}

void EditorModel::move(int from, int to)
{
    if (from < 0 || from >= m_items.size())
        return;
    // Taking the entry out shifts the later slots down by one, so a target behind it is reduced
    // first. In [a, b, c], moving 0 to slot 3 inserts at 2 and gives [b, c, a]; moving 2 to slot 0
    // needs no correction and gives [c, a, b]. Moving 0 to slot 1 changes nothing.
    int insertAt = from < to ? to - 1 : to;
    const Entry entry = m_items.takeAt(from);
    insertAt = std::clamp(insertAt, 0, int(m_items.size()));
    m_items.insert(insertAt, entry);
}

std::optional<QString> EditorModel::existsMessage(const QString &text, const std::optional<QString> &editing) const
{
    // An entry being edited may keep its own text; without this it would be reported as a
    // duplicate of itself.
    if (editing && *editing == text)
        return std::nullopt;
    for (const Entry &entry : m_items) {
        if (keyOf(entry) == text)
            return texts().existsTip(m_isMap ? texts().key() : texts().value());
    }
    return std::nullopt;
}

QVariant EditorModel::result() const
{
    if (!m_isMap) {
        QStringList list;
        for (const Entry &entry : m_items)
            list.append(entry.first);
        return list;
    }
    QVariantList pairs;
    for (const Entry &entry : m_items)
        pairs.append(QStringList { entry.first, entry.second });
    return pairs;
}

std::optional<QVariant> EditorModel::leave()
{
    if (!selection().isEmpty()) {
        // With the selection cleared, the next leave request gets through and returns the result.
        setSelection({});
        return std::nullopt;
    }
    return result();
}

// ---- InputEditorPage

namespace {

// Rows are moved by dragging them: press on a row, move, release over the target slot.
class ReorderList : public QWidget
{
public:
    std::function<void(int from, int to)> onMove;
    QList<QWidget *> rows;

    // Watches the row cards from outside. Presses are recorded but passed on, so the card still
    // reacts to them; only a release that ends a drag is swallowed.
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        auto *row = qobject_cast<QWidget *>(watched);
        const int index = int(rows.indexOf(row));
        if (index < 0)
            return false;
        if (event->type() == QEvent::MouseButtonPress) {
            m_from = index;
            // Global coordinates keep the press and the release comparable, whatever widget they
            // are reported to.
            m_pressY = static_cast<QMouseEvent *>(event)->globalPosition().y();
        } else if (event->type() == QEvent::MouseButtonRelease && m_from >= 0) {
            const double dy = static_cast<QMouseEvent *>(event)->globalPosition().y() - m_pressY;
            const int from = m_from;
            // Cleared before the distance test, so a press counts for one release only.
            m_from = -1;
            // A movement of at most half the row's height is taken as a click and goes on to the
            // card. With a row 60 high, 30 is still a click and 31 is a drag.
            if (std::abs(dy) > row->height() / 2.0) {
                const double y = row->geometry().center().y() + dy;
                int to = int(rows.size());
                for (int i = 0; i < rows.size(); ++i) {
                    if (y < rows[i]->geometry().center().y()) {
                        to = i;
                        break;
                    }
                }
                if (onMove)
                    onMove(from, to);
                return true;
            }
        }
        return false;
    }

private:
    // The index of the pressed row, or -1 when no press is pending.
    int m_from = -1;
    double m_pressY = 0;
};

} // namespace

InputEditorPage::InputEditorPage(bool isMap, const QString &title, QList<EditorModel::Entry> items, TitleBuilder titleBuilder,
                                 TitleBuilder subtitleBuilder, tv::state::ProviderContainer *container, QWidget *parent)
    : QWidget(parent)
    , m_model(isMap, std::move(items), container)
    , m_title(title)
    , m_titleBuilder(std::move(titleBuilder))
    , m_subtitleBuilder(std::move(subtitleBuilder))
    , m_listHolder(new QWidget)
    , m_actions(new QWidget)
{
    setObjectName(isMap ? u"MapInputPage"_s : u"ListInputPage"_s);
    // rebuild() casts this layout back to QHBoxLayout without a check, so m_actions must keep a
    // layout of that type.
    auto *actionsRow = new QHBoxLayout(m_actions);
    actionsRow->setContentsMargins(0, 0, 8, 0);
    actionsRow->setSpacing(0);
    auto *body = new QWidget;
    auto *bodyLayout = new QVBoxLayout(body);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->addWidget(m_listHolder);
    m_scaffold = new CommonScaffold(title, body, { m_actions });
    auto *guard = new LeaveGuard(m_scaffold, [this](QWidget *, LeaveGuard::Answer answer) {
        const std::optional<QVariant> result = m_model.leave();
        if (result)
            Route::closeFrom(this, *result);
        else
            rebuild();
        // The answer is false in both cases: either only the selection was cleared, or the page
        // has already been closed by closeFrom(), which carries the result along.
        answer(false);
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(guard);
    m_ownMessages = std::make_unique<WidgetUserMessages>(this);
    // m_messages only points at the object in use. The default one is owned by m_ownMessages,
    // while one given to setUserMessages() stays owned by the caller and must outlive its use
    // here.
    m_messages = m_ownMessages.get();
    rebuild();
}

InputEditorPage::~InputEditorPage() = default;

QList<QWidget *> InputEditorPage::actionWidgets() const
{
    // The row is rebuilt on every change: its children are exactly the current actions.
    return m_actions->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
}

void InputEditorPage::rebuild()
{
    // The action row.
    auto *actionsRow = static_cast<QHBoxLayout *>(m_actions->layout());
    // takeAt() hands over the item but not its widget, so both are deleted. For the spacing items
    // widget() is null, and deleting null does nothing.
    while (QLayoutItem *item = actionsRow->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    const bool selecting = !m_model.selection().isEmpty();
    if (selecting) {
        auto *del = new KitButton(icons::deleteIcon);
        del->setObjectName(u"delete"_s);
        applyCompactIconButton(del);
        connect(del, &KitButton::clicked, this, [this] {
            m_model.deleteSelected();
            rebuild();
        });
        actionsRow->addWidget(del);
        actionsRow->addSpacing(2);
        auto *all = new KitButton(KitButton::Kind::filled, texts().selectAll());
        all->setObjectName(u"selectAll"_s);
        applyCompactFilledButton(all);
        connect(all, &KitButton::clicked, this, [this] {
            m_model.selectAll();
            rebuild();
        });
        actionsRow->addWidget(all);
    } else {
        // Reset is offered only when there is something to undo, and not while entries are
        // selected.
        if (m_model.changed()) {
            auto *reset = new KitButton(icons::replay);
            reset->setObjectName(u"reset"_s);
            applyCompactIconButton(reset);
            connect(reset, &KitButton::clicked, this, &InputEditorPage::askReset);
            actionsRow->addWidget(reset);
            actionsRow->addSpacing(2);
        }
        auto *add = new KitButton(KitButton::Kind::tonal, texts().add());
        add->setObjectName(u"add"_s);
        applyCompactFilledButton(add);
        connect(add, &KitButton::clicked, this, [this] { openEditor(std::nullopt); });
        actionsRow->addWidget(add);
    }

    // The body.
    delete m_listHolder->layout();
    // Deleting a layout leaves its widgets alive as children of the holder, so they have to go
    // separately. The pointers in m_rows dangle from here until the list is cleared.
    qDeleteAll(m_listHolder->findChildren<QWidget *>(Qt::FindDirectChildrenOnly));
    m_rows.clear();
    // Works only because the old layout is gone: a QWidget does not accept a second one.
    auto *holderLayout = new QVBoxLayout(m_listHolder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    if (m_model.items().isEmpty()) {
        m_empty = new EmptyState(texts().noData(), emptyIllustration(EmptyIllustration::data));
        holderLayout->addWidget(m_empty);
        return;
    }
    m_empty = nullptr;
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    auto *list = new ReorderList;
    auto *column = new QVBoxLayout(list);
    column->setContentsMargins(16, 16, 16, 80);
    column->setSpacing(0);
    const QSet<QString> selection = m_model.selection();
    const auto &items = m_model.items();
    for (int i = 0; i < items.size(); ++i) {
        // A copy, because the callbacks below keep the entry beyond this loop.
        const EditorModel::Entry entry = items[i];
        SelectableItemCard::Options o;
        o.value = selection.contains(EditorModel::keyOf(entry));
        o.selecting = !selection.isEmpty();
        o.title = m_titleBuilder ? m_titleBuilder(entry) : entry.first;
        if (m_model.isMap())
            o.subtitle = m_subtitleBuilder ? m_subtitleBuilder(entry) : entry.second;
        o.isFirst = i == 0;
        o.isLast = i == items.size() - 1;
        o.onSelect = [this, entry] {
            m_model.toggle(EditorModel::keyOf(entry));
            // rebuild() deletes the card that is calling, so it is queued until the card's handler
            // has returned.
            QMetaObject::invokeMethod(this, &InputEditorPage::rebuild, Qt::QueuedConnection);
        };
        // The row is tied to its position, so a change to the list must be followed by rebuild(),
        // or a tap would open another entry.
        o.onTap = [this, i] { openEditor(i); };
        auto *card = new SelectableItemCard(o);
        card->card()->installEventFilter(list);
        // The filter finds a row's index by its place in this list, so the cards must be appended
        // in the order of the items.
        list->rows.append(card->card());
        column->addWidget(card);
        m_rows.append(card);
    }
    column->addStretch(1);
    list->onMove = [this](int from, int to) {
        m_model.move(from, to);
        // Queued because the move is reported from within the list's event filter, and rebuild()
        // deletes that list.
        QMetaObject::invokeMethod(this, &InputEditorPage::rebuild, Qt::QueuedConnection);
    };
    scroll->setWidget(list);
    holderLayout->addWidget(scroll);
}

void InputEditorPage::openEditor(std::optional<int> index)
{
    // Copied before the dialog opens. The index must be valid here, as at() does not tolerate one
    // out of range.
    const std::optional<EditorModel::Entry> editing = index ? std::optional(m_model.items().at(*index)) : std::nullopt;
    const std::optional<QString> editingKey = editing ? std::optional(editing->first) : std::nullopt;
    const QString title = editing ? texts().edit() : texts().add();
    QWidget *dialog;
    auto check = [this, editingKey](const QString &text) { return m_model.existsMessage(text, editingKey); };
    const auto valueCheck = m_valueValidator;
    // In a map the check for an existing entry belongs to the key, and the value gets only the
    // page's validator. In a list the single field needs both.
    if (m_model.isMap()) {
        dialog = new KeyValueInputDialog(title, InputField { texts().key(), editing ? editing->first : QString(), check },
                                         InputField { texts().value(), editing ? editing->second : QString(), valueCheck });
    } else {
        TextValidator itemCheck = check;
        // An empty std::function throws when called, so the two checks are joined only if a
        // validator is set.
        if (valueCheck) {
            itemCheck = [check, valueCheck](const QString &text) -> std::optional<QString> {
                if (std::optional<QString> exists = check(text))
                    return exists;
                return valueCheck(text);
            };
        }
        dialog = new KeyValueInputDialog(title, std::nullopt,
                                         InputField { texts().value(), editing ? editing->first : QString(), itemCheck });
    }
    AppDialogOptions options;
    options.context = this;
    QPointer<InputEditorPage> self(this);
    showAppDialog(dialog, options, [self, index](const RouteResult &result) {
        // The page may be gone by the time the dialog ends. No result means that nothing was
        // entered, and the list stays as it is.
        if (!self || !result)
            return;
        EditorModel::Entry entry;
        if (self->m_model.isMap()) {
            const QStringList pair = result->toStringList();
            entry = { pair.value(0), pair.value(1) };
        } else {
            entry = { result->toString(), QString() };
        }
        if (index)
            self->m_model.replace(*index, entry);
        else
            self->m_model.add(entry);
        self->rebuild();
    });
}

void InputEditorPage::askReset()
{
    QPointer<InputEditorPage> self(this);
    confirmReset();
}

QCoro::Task<> InputEditorPage::confirmReset()
{
    QPointer<InputEditorPage> self(this);
    state::ConfirmDialogModel dialog = state::buildConfirmDialog(texts().resetPageChangesTip());
    const std::optional<bool> answer = co_await m_messages->showConfirmDialog(std::move(dialog));
    // The page may have been destroyed during the wait, so self is tested before a member is
    // touched. A dialog closed without an answer counts as a no.
    if (!self || answer != std::optional<bool>(true))
        co_return;
    m_model.reset();
    rebuild();
}

InputEditorPage *makeListInputPage(const QString &title, const QStringList &items,
                                   std::function<QString(const QString &)> titleBuilder, tv::state::ProviderContainer *container)
{
    QList<EditorModel::Entry> entries;
    for (const QString &item : items)
        entries.append({ item, QString() });
    InputEditorPage::TitleBuilder builder;
    // Wrapped only when a builder was given. A lambda around an empty function would itself count
    // as set, and rebuild() would call it instead of falling back to the plain text.
    if (titleBuilder)
        builder = [titleBuilder](const EditorModel::Entry &e) { return titleBuilder(e.first); };
    return new InputEditorPage(false, title, entries, builder, {}, container);
}

InputEditorPage *makeMapInputPage(const QString &title, const QList<std::pair<QString, QString>> &items,
                                  InputEditorPage::TitleBuilder titleBuilder, InputEditorPage::TitleBuilder subtitleBuilder,
                                  tv::state::ProviderContainer *container)
{
    return new InputEditorPage(true, title, items, std::move(titleBuilder), std::move(subtitleBuilder), container);
}

} // namespace tv::widgets
