/*
 * Shows the stored override scripts as a list and lets the user add, edit, delete, apply and
 * un-apply them. Scripts, selection and profiles live in the shared container; the page listens to
 * those providers and rebuilds its rows in refresh(), so handlers change the container rather than
 * the widgets. Applying and restoring run as coroutines from the tp namespace, which call back for
 * confirmation and progress and end in a result that showOutcome() displays. ScriptEditor holds
 * the save and close rules behind the code editor and reaches the page through hooks. As a flow
 * can outlast the page, each coroutine here that touches the page after a wait checks a QPointer
 * first.
 */
#include "pages/profiles/OverwriteScriptsPage.h"

#include "core/CoreUtils.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/profiles/CodeEditorPage.h"
#include "controller/AppServices.h"
#include "pages/profiles/ProfilesSupport.h"
#include "pages/profiles/ProfilesWidgets.h"
#include "profiles/ProfileFiles.h"
#include "profiles/ProfileList.h"
#include "profiles/ScriptStore.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "widgets/Buttons.h"
#include "widgets/Cards.h"
#include "widgets/InputDialogs.h"
#include "widgets/KitTheme.h"
#include "widgets/SmallViews.h"

#include <QCoroSignal>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QStackedLayout>
#include <QVBoxLayout>

namespace tv::pages::profiles {

using config::Script;
using namespace widgets;
namespace tp = tv::profiles;
namespace st = scriptPageTexts;

QString scriptPageTexts::applyQuestion(const QString &label)
{
    return QStringLiteral("确认要应用脚本 \"") + label + QStringLiteral("\" 吗？");
}

QString scriptPageTexts::cancelQuestion(const QString &label)
{
    return QStringLiteral("确认要取消应用脚本 \"") + label + QStringLiteral("\" 吗？\n\n将恢复到标准覆写模式，核心会自动重启。");
}

namespace {

namespace glyph {
constexpr char32_t warning = 0xE002; // warning
constexpr char32_t lightbulb = 0xE0F0; // lightbulb
constexpr char32_t support = 0xE0C6; // support_agent
constexpr char32_t checkCircle = 0xE86C; // check_circle
constexpr char32_t error = 0xE000; // error
constexpr char32_t info = 0xE88E; // info
constexpr char32_t play = 0xE037; // play_arrow
} // namespace glyph

// Fixed colours for the warning block and the dialogs. The applied badge and border take theirs
// from the KitTheme palette instead.
const QColor kRed(0xD3, 0x2F, 0x2F);
const QColor kDarkRed(0xB7, 0x1C, 0x1C);
const QColor kGreen(0x2E, 0x7D, 0x32);
const QColor kOrange(0xEF, 0x6C, 0x00);
const QColor kBlue(0x19, 0x76, 0xD2);

// Draws the icon as text in the icon font, so size is a font size and the colour goes through the
// style sheet. QColor::name() yields #RRGGBB, so an alpha in the colour passed here is dropped.
QLabel *glyphLabel(char32_t icon, const QColor &color, int size)
{
    auto *label = new QLabel(KitTheme::iconText(icon));
    label->setFont(KitTheme::iconFont(size));
    label->setStyleSheet(QStringLiteral("color: %1;").arg(color.name()));
    return label;
}

// The warning block: a light red box with a red border and a title strip.
class WarningBlock : public QWidget
{
public:
    // The 2 pixel margin equals the width of the border drawn in paintEvent, so the child widgets
    // never cover it.
    WarningBlock()
    {
        setObjectName(QStringLiteral("warningBlock"));
        auto *column = new QVBoxLayout(this);
        column->setContentsMargins(2, 2, 2, 2);
        column->setSpacing(0);
        // Kept as a member because paintEvent reads its geometry to know how far down the darker
        // title band reaches.
        m_strip = new QWidget;
        auto *strip = new QHBoxLayout(m_strip);
        strip->setContentsMargins(14, 10, 14, 10);
        strip->addWidget(glyphLabel(glyph::warning, kRed, 20));
        auto *title = new QLabel(QStringLiteral("⚠️ 重要警告"));
        QFont bold = KitTheme::instance().font(TextStyle::titleSmall);
        bold.setBold(true);
        title->setFont(bold);
        title->setStyleSheet(QStringLiteral("color: %1;").arg(kDarkRed.name()));
        strip->addWidget(title, 1);
        column->addWidget(m_strip);

        auto *inner = new QVBoxLayout;
        inner->setContentsMargins(16, 16, 16, 16);
        inner->setSpacing(10);
        auto *paragraph = new QLabel;
        paragraph->setObjectName(QStringLiteral("warningText"));
        paragraph->setWordWrap(true);
        paragraph->setTextFormat(Qt::RichText);
        const QString strong = QStringLiteral("<b style=\"color:#C62828\">%1</b>");
        paragraph->setText(QStringLiteral("<div style=\"line-height:160%; color:#8E1B1B\">覆写脚本是<b><u>高级功能</u></b>，可直接修改代理配置。<br>")
                           + strong.arg(QStringLiteral("错误的脚本")) + QStringLiteral("可能导致连接失败或核心崩溃！<br><br>")
                           + QStringLiteral("如果不熟悉 JavaScript 或 Clash 配置结构，") + strong.arg(QStringLiteral("请勿随意应用脚本"))
                           + QStringLiteral("，以免影响使用。</div>"));
        inner->addWidget(paragraph);
        auto *divider = new QWidget;
        divider->setFixedHeight(1);
        // HexArgb writes the colour as #AARRGGBB, which style sheets accept. The plain name()
        // would lose the alpha of 90 and give a solid red line.
        divider->setStyleSheet(QStringLiteral("background: %1;").arg(withAlpha(kRed, 90).name(QColor::HexArgb)));
        inner->addWidget(divider);
        auto *advice = new QHBoxLayout;
        advice->addWidget(glyphLabel(glyph::lightbulb, kOrange, 16), 0, Qt::AlignTop);
        auto *adviceText = new QLabel(QStringLiteral("建议：应用前先测试，系统会自动验证并在失败时回滚"));
        adviceText->setWordWrap(true);
        widgets::useTextStyle(adviceText, TextStyle::bodySmall);
        adviceText->setStyleSheet(QStringLiteral("color: %1;").arg(kOrange.name()));
        advice->addWidget(adviceText, 1);
        inner->addLayout(advice);
        auto *support = new QWidget;
        support->setObjectName(QStringLiteral("supportNote"));
        // The id selector keeps the border and background on this box alone. Without it the rule
        // would also apply to the labels inside.
        support->setStyleSheet(QStringLiteral("#supportNote { border: 1px solid #BDBDBD; border-radius: 6px; background: #F5F5F5; }"));
        auto *supportRow = new QHBoxLayout(support);
        supportRow->setContentsMargins(8, 6, 8, 6);
        supportRow->addWidget(glyphLabel(glyph::support, QColor(0x61, 0x61, 0x61), 16));
        auto *supportText = new QLabel(QStringLiteral("❌ 客服不提供覆写脚本功能的任何支持"));
        widgets::useTextStyle(supportText, TextStyle::bodySmall);
        supportText->setStyleSheet(QStringLiteral("color: #616161; border: none; background: transparent;"));
        supportRow->addWidget(supportText, 1);
        inner->addWidget(support);
        column->addLayout(inner);
    }

protected:
    // Paints from back to front: the light box, the title band, then the border. The path is inset
    // by 1 and the pen is 2 wide, so the stroke covers pixels 0 to 2 and stays inside the widget.
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        const QRectF r = QRectF(rect()).adjusted(1, 1, -1, -1);
        QPainterPath box;
        box.addRoundedRect(r, 12, 12);
        p.fillPath(box, QColor(0xFF, 0xEB, 0xEE));
        p.save();
        // The clip rounds the upper corners of the band. It is undone before the border is
        // stroked, as otherwise the outer half of the stroke would be cut away.
        p.setClipPath(box);
        // QRect::bottom() is top + height - 1, hence the + 1. With the strip at y 2 and 40 high,
        // bottom() is 41, so the band runs from y 1 for 41 pixels and ends at 42, exactly where
        // the strip ends.
        p.fillRect(QRectF(r.left(), r.top(), r.width(), m_strip->geometry().bottom() + 1 - r.top()), QColor(0xFF, 0xCD, 0xD2));
        p.restore();
        p.strokePath(box, QPen(kRed, 2));
    }

private:
    QWidget *m_strip;
};

// The outer box of an item: radius 12, a border 2 wide in the primary colour
// when the item is applied.
class ItemFrame : public QWidget
{
public:
    // The flag is fixed for the life of the widget. A change of the applied script shows up
    // because refresh() builds new frames.
    explicit ItemFrame(bool applied)
        : m_applied(applied)
    {
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (!m_applied)
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -1), 12, 12);
        p.strokePath(path, QPen(KitTheme::instance().palette().primary, 2));
    }

private:
    bool m_applied;
};

} // namespace

// ---- ScriptEditor

ScriptEditor::ScriptEditor(std::optional<Script> script, QString initialText, tp::ScriptsNotifier &scripts,
                           state::UserMessages &messages, Hooks hooks)
    : m_script(std::move(script))
    , m_initialText(std::move(initialText))
    , m_scripts(scripts)
    , m_messages(messages)
    , m_hooks(std::move(hooks))
{
}

// Returns the error to show, or none when the name can be used. A script may keep its own label:
// while editing "A", the text "A" passes even though it is taken, but a taken "B" is refused. For
// a new script own is empty, so any taken label is refused.
std::optional<QString> ScriptEditor::validateName(const QString &text) const
{
    if (text.isEmpty())
        return texts().emptyTip(texts().name());
    const QString own = m_script ? m_script->label : QString();
    if (text != own && m_scripts.isLabelTaken(text))
        return texts().existsTip(texts().name());
    return std::nullopt;
}

// Stores the script and returns the stored record, or none when nothing was written. Title and
// text are taken by value so that they live in the coroutine frame across the waits. The steps run
// in a fixed order: settle the name, write the text, update the row, close the editor.
QCoro::Task<std::optional<Script>> ScriptEditor::save(QString title, QString text)
{
    // An existing script is copied, so its id and other fields carry over and only the label
    // changes. Only a script that was never saved gets a new record.
    Script record = m_script ? *m_script : tp::createScript(title);
    record.label = title;
    if (record.label.isEmpty()) {
        std::optional<QString> name;
        if (m_hooks.askName) {
            // The name dialog gets the same check as the editor, so it can turn down a taken name
            // while the user is still typing there.
            std::function<std::optional<QString>(const QString &)> validator = [this](const QString &s) { return validateName(s); };
            name = co_await m_hooks.askName(std::move(validator));
        }
        // A dismissed dialog, a missing askName hook and an empty answer all end the save here,
        // before anything is written.
        if (!name || name->isEmpty())
            co_return std::nullopt;
        record.label = *name;
    }
    // Checked again here because a title typed in the editor does not go through validateName. An
    // unchanged label skips the check, since it would find the script's own row.
    const QString before = m_script ? m_script->label : QString();
    if (record.label != before && m_scripts.isLabelTaken(record.label)) {
        // A notice; the editor stays open and nothing is written.
        state::ConfirmDialogModel notice = state::buildConfirmDialog(texts().existsTip(texts().name()));
        m_messages.showConfirmDialog(std::move(notice));
        co_return std::nullopt;
    }
    // The name passed: now the text is written, then the row.
    Script stored;
    // The content comes before the row. If writing it throws, the list, m_script and m_initialText
    // are all left as they were, so the editor still counts the text as unsaved.
    stored = co_await tp::saveScriptContent(record, text);
    m_scripts.setScript(stored);
    // From here on the editor works on the stored record: a second save updates the same script
    // instead of creating another, and onClose() compares against the text just saved.
    m_script = stored;
    m_initialText = text;
    // A missing pageShown hook counts as shown. When the page is gone the script is still saved,
    // but the editor is not asked to close.
    if (m_hooks.closeEditor && (!m_hooks.pageShown || m_hooks.pageShown()))
        m_hooks.closeEditor();
    co_return stored;
}

// Answers whether the editor may close now. Only the text is compared with the last saved one, so
// a changed title alone does not raise the question.
QCoro::Task<bool> ScriptEditor::onClose(QString title, QString text)
{
    if (text == m_initialText)
        co_return true;
    state::ConfirmDialogModel dialog = state::buildConfirmDialog(texts().saveChanges());
    std::optional<bool> answer;
    answer = co_await m_messages.showConfirmDialog(std::move(dialog));
    // A "no", a dismissed dialog and a vanished page all let the editor close, and the edited text
    // is dropped.
    if (answer != std::optional<bool>(true) || (m_hooks.pageShown && !m_hooks.pageShown()))
        co_return true;
    // The save is started but not awaited, and the answer is false, so this close request does not
    // go through. When the save succeeds it closes the editor through closeEditor; when the name
    // is refused, the editor stays open with the text intact.
    save(std::move(title), std::move(text));
    co_return false;
}

// ---- OverwriteScriptsPage

OverwriteScriptsPage::OverwriteScriptsPage(widgets::SheetType type, QWidget *parent)
    : QWidget(parent)
    , m_container(profilesContainer())
    , m_selectionKey(core::makeUniqueId())
    , m_actions(new QWidget)
    , m_warning(new WarningBlock)
    , m_empty(new EmptyState(texts().nullTip(texts().script()), emptyIllustration(EmptyIllustration::scripts)))
    , m_listHolder(new QWidget)
{
    setObjectName(QStringLiteral("OverwriteScriptsPage"));
    // Without a scripts DAO, m_scripts stays null. The list can still be drawn from the provider,
    // but openScriptEditor() and confirmDeleteScript() stop at their null checks.
    if (tp::ScriptsDao *dao = profilesScripts())
        m_scripts = std::make_unique<tp::ScriptsNotifier>(m_container, *dao);
    m_actions->setObjectName(QStringLiteral("actions"));
    auto *actionsRow = new QHBoxLayout(m_actions);
    actionsRow->setContentsMargins(0, 0, 0, 0);
    actionsRow->setSpacing(2);
    m_empty->setObjectName(QStringLiteral("emptyState"));

    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *warningMargin = new QVBoxLayout;
    warningMargin->setContentsMargins(16, 16, 16, 16);
    warningMargin->addWidget(m_warning);
    column->addLayout(warningMargin);
    auto *rest = new QWidget;
    m_stack = new QStackedLayout(rest);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_listColumn = new QVBoxLayout(m_listHolder);
    m_listColumn->setContentsMargins(16, 8, 16, 8);
    m_listColumn->setSpacing(12);
    scroll->setWidget(m_listHolder);
    // The list must be added first: refresh() shows it by index 0, while it selects the empty view
    // by pointer.
    m_stack->addWidget(scroll);
    m_stack->addWidget(m_empty);
    column->addWidget(rest, 1);

    // The warning block scrolls with the list on short windows.
    auto *outer = new QScrollArea;
    outer->setFrameShape(QFrame::NoFrame);
    outer->setWidgetResizable(true);
    outer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    outer->setWidget(body);
    // With at least 520 the body fills a tall window and only the inner list scrolls. In a shorter
    // one the outer area takes over: a viewport 400 high leaves 120 to scroll.
    body->setMinimumHeight(520);

    auto *scaffold = new AdaptiveSheetScaffold(type, outer, texts().script(), { m_actions });
    // onBack() does all the work itself, either clearing the selection or closing the route, so
    // the guard gets the same answer in both cases.
    auto *guard = new LeaveGuard(scaffold, [this](QWidget *, LeaveGuard::Answer answer) {
        onBack();
        answer(false);
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(guard);

    // Three sources feed the rows: scripts give the list, the selection gives the highlight and
    // the toolbar, and profiles decide which row is marked as applied. The selection provider is
    // keyed by m_selectionKey, a unique id made for each page, so two open pages do not share a
    // selection.
    m_container.listen(state::scriptsProvider, this, [this](const auto &, const auto &) { refresh(); });
    m_container.listen(state::selectedItemProvider(m_selectionKey), this, [this](const auto &, const auto &) { refresh(); });
    m_container.listen(state::profilesProvider, this, [this](const auto &, const auto &) { refresh(); });
    refresh();
}

// A running flow can outlive the page, and its progress callback then does nothing because its
// QPointer is null. An open progress dialog therefore has to be closed here.
OverwriteScriptsPage::~OverwriteScriptsPage()
{
    if (m_progress)
        m_progress->close();
}

// The provider holds the id as text, written by toggleSelection() with QString::number. An id of
// 42 is stored as "42" and comes back as 42; none means nothing is selected.
std::optional<qint64> OverwriteScriptsPage::selection() const
{
    const std::optional<QString> id = m_container.read(state::selectedItemProvider(m_selectionKey));
    if (!id)
        return std::nullopt;
    return id->toLongLong();
}

// Falls back to an empty list while the provider has no value, so refresh() then shows the empty
// state.
QList<Script> OverwriteScriptsPage::scripts() const
{
    return m_container.read(state::scriptsProvider).valueOrNone().value_or(QList<Script> {});
}

// The first subscription profile in script mode decides. Its scriptId is returned as it stands;
// without such a profile the result is none, which matches no row.
std::optional<qint64> OverwriteScriptsPage::appliedScriptId() const
{
    for (const config::Profile &p : m_container.read(state::profilesProvider)) {
        if (state::isSubscriptionProfile(p) && p.overwriteType == OverwriteType::script)
            return p.scriptId;
    }
    return std::nullopt;
}

// Only direct children are listed, so widgets nested inside the buttons are left out.
QList<QWidget *> OverwriteScriptsPage::actionWidgets() const
{
    return m_actions->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
}

state::UserMessages &OverwriteScriptsPage::messages()
{
    return profilesMessages(this, m_ownMessages);
}

tp::ScriptsNotifier *OverwriteScriptsPage::scriptsNotifier()
{
    return m_scripts.get();
}

// Builds the context on first use and then keeps it. Null is returned when there is no profiles
// service; that result is not cached, so a later call tries again.
tp::OverwriteScriptContext *OverwriteScriptsPage::flowContext()
{
    if (m_context)
        return m_context.get();
    const controller::AppServices &s = controller::appServices();
    if (!s.profiles)
        return nullptr;
    m_context = std::make_unique<tp::OverwriteScriptContext>(m_container, *s.profiles);
    // The hooks are set only for services that exist at this moment. As the context is cached, a
    // service registered later is not picked up, and the captured controller pointer has to stay
    // valid as long as the context is used.
    if (core::CoreController *core = s.core)
        m_context->getProfileConfig = [core](qint64 id) { return tp::getProfileConfig(*core, id); };
    if (s.restartCore || s.app)
        m_context->restartCore = [] { return controller::appRestartCore(); };
    m_context->clock = s.clock;
    return m_context.get();
}

// Rebuilds every row from the container's current state. The toolbar is updated first because the
// empty list returns early, and the buttons must match the selection in that case too.
void OverwriteScriptsPage::refresh()
{
    rebuildActions();
    // takeAt() only detaches an entry, so the widget and its layout item are deleted separately.
    // The trailing stretch has no widget, and deleting null does nothing. m_items is cleared right
    // after, as its pointers no longer lead to live widgets.
    while (QLayoutItem *item = m_listColumn->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    m_items.clear();
    const QList<Script> list = scripts();
    if (list.isEmpty()) {
        m_stack->setCurrentWidget(m_empty);
        return;
    }
    const std::optional<qint64> selected = selection();
    const std::optional<qint64> applied = appliedScriptId();
    for (const Script &script : list) {
        // Comparing an optional with a plain id is false when the optional is empty, so no row is
        // marked while nothing is selected or applied.
        QWidget *item = makeItem(script, selected == script.id, applied == script.id);
        m_items.append(item);
        m_listColumn->addWidget(item);
    }
    // Takes up the spare height so that a short list stays at the top instead of spreading out.
    m_listColumn->addStretch(1);
    m_stack->setCurrentIndex(0);
}

// The toolbar has two forms: delete and edit with a selection, add without one. Only a switch
// between the forms rebuilds it, so moving the selection from 5 to 9 keeps the existing buttons.
// On the first call m_actionsSelecting matches neither form, and the buttons are built.
void OverwriteScriptsPage::rebuildActions()
{
    const std::optional<qint64> selected = selection();
    if (m_actionsSelecting == std::optional<bool>(selected.has_value()))
        return;
    m_actionsSelecting = selected.has_value();
    auto *row = static_cast<QHBoxLayout *>(m_actions->layout());
    while (QLayoutItem *item = row->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    QPointer<OverwriteScriptsPage> self(this);
    if (selected) {
        auto *del = new KitButton(icons::deleteIcon);
        del->setObjectName(QStringLiteral("delete"));
        applyCompactIconButton(del);
        // The id is read at the moment of the click, not captured: the button survives a move of
        // the selection, and a captured id would still name the earlier script.
        connect(del, &KitButton::clicked, this, [this] {
            if (const std::optional<qint64> id = selection())
                confirmDeleteScript(*id);
        });
        row->addWidget(del);
        auto *edit = new KitButton(KitButton::Kind::filled, texts().edit());
        edit->setObjectName(QStringLiteral("edit"));
        applyCompactFilledButton(edit);
        connect(edit, &KitButton::clicked, this, [this] { openScriptEditor(selection()); });
        row->addWidget(edit);
    } else {
        auto *add = new KitButton(KitButton::Kind::tonal, texts().add());
        add->setObjectName(QStringLiteral("add"));
        applyCompactFilledButton(add);
        connect(add, &KitButton::clicked, this, [this] { openScriptEditor(std::nullopt); });
        row->addWidget(add);
    }
}

// Nests the row as frame, card, tile. Applied and selected are independent: applied draws the
// frame's border, adds the badge and switches the button, while selected marks the card and the
// checkbox.
QWidget *OverwriteScriptsPage::makeItem(const Script &script, bool selected, bool applied)
{
    const KitPalette &pal = KitTheme::instance().palette();
    auto *frame = new ItemFrame(applied);
    frame->setObjectName(QStringLiteral("scriptItem"));
    frame->setProperty("applied", applied);
    frame->setProperty("selected", selected);
    auto *outer = new QVBoxLayout(frame);
    // Leaves room for the 2 pixel border of ItemFrame, which the card would otherwise paint over.
    outer->setContentsMargins(2, 2, 2, 2);
    auto *tile = new QWidget;
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(16, 12, 12, 12);
    row->setSpacing(8);
    auto *label = new QLabel(script.label);
    label->setObjectName(QStringLiteral("scriptLabel"));
    label->setWordWrap(true);
    widgets::useTextStyle(label, TextStyle::bodyLarge);
    // Caps the label at three lines plus 4 pixels, for example 64 for a line spacing of 20. It is
    // measured after the text style is set, so that the metrics belong to the font in use.
    label->setMaximumHeight(QFontMetrics(label->font()).lineSpacing() * 3 + 4);
    // Lets a tap on the label pass through to the widgets beneath it, where the card's press
    // handler selects the row.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setMinimumWidth(60);
    // With an ignored width hint a long label does not push the buttons out of the row; it takes
    // the space that is left, but no less than 60.
    label->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    row->addWidget(label, 1);
    if (applied) {
        auto *badge = new QWidget;
        badge->setObjectName(QStringLiteral("appliedBadge"));
        badge->setStyleSheet(QStringLiteral("#appliedBadge { background: %1; border-radius: 8px; }").arg(pal.primaryContainer.name()));
        auto *badgeRow = new QHBoxLayout(badge);
        badgeRow->setContentsMargins(6, 2, 8, 2);
        badgeRow->setSpacing(4);
        badgeRow->addWidget(glyphLabel(glyph::checkCircle, pal.primary, 14));
        auto *badgeText = new QLabel(st::applied);
        QFont bold = KitTheme::instance().font(TextStyle::labelSmall);
        bold.setBold(true);
        badgeText->setFont(bold);
        badgeText->setStyleSheet(QStringLiteral("color: %1;").arg(pal.primary.name()));
        badgeRow->addWidget(badgeText);
        badge->setAttribute(Qt::WA_TransparentForMouseEvents);
        row->addWidget(badge);
    }
    auto *action = new KitButton(applied ? KitButton::Kind::outlined : KitButton::Kind::tonal,
                                 applied ? st::cancelApply : st::apply);
    action->setObjectName(applied ? QStringLiteral("cancelApply") : QStringLiteral("apply"));
    action->setGlyph(applied ? icons::close : glyph::play);
    action->setGlyphSize(16);
    action->setCompact(true);
    action->setMinimumHeight(32);
    QPointer<OverwriteScriptsPage> self(this);
    // The handler works with the script and the applied state as they were when the row was built.
    // That holds because each change of scripts or profiles replaces the rows.
    connect(action, &KitButton::clicked, this, [self, script, applied] {
        if (!self)
            return;
        if (applied)
            self->restoreStandardMode(script);
        else
            self->applyScript(script);
    });
    row->addWidget(action);
    const qint64 id = script.id;
    // The checkbox's new state is ignored. Box and card both go through toggleSelection(), and the
    // rebuilt row shows the result.
    auto *box = new RoundCheckbox(selected, [self, id](bool) {
        if (self)
            self->toggleSelection(id);
    });
    box->setObjectName(QStringLiteral("checkbox"));
    row->addWidget(box);
    auto *card = new CommonCard(widgets::CommonCardType::filled, 12, tile);
    card->setSelected(selected);
    card->setOnPressed([self, id] {
        if (self)
            self->toggleSelection(id);
    });
    outer->addWidget(card);
    return frame;
}

void OverwriteScriptsPage::toggleSelection(qint64 id)
{
    // A tap on the selected item keeps it selected; back and delete clear it.
    const QString key = QString::number(id);
    // Writing the key replaces any earlier one, so at most one script is selected. The comparison
    // avoids a write, and with it a rebuild of the list, when the tapped row is already selected.
    if (m_container.read(state::selectedItemProvider(m_selectionKey)) != std::optional<QString>(key))
        m_container.set(state::selectedItemProvider(m_selectionKey), std::optional<QString>(key));
}

// Goes back one step at a time: with a selection the first call only clears it and returns true,
// and the next one closes the route and returns false.
bool OverwriteScriptsPage::onBack()
{
    if (selection()) {
        m_container.set(state::selectedItemProvider(m_selectionKey), std::optional<QString>());
        return true;
    }
    if (Route *route = Route::of(this))
        route->close();
    return false;
}

// Opens the editor for the given script, or for a new one when id is none or no longer in the
// list. Reading the content is a wait, so the page and m_scripts are checked again before they are
// used.
QCoro::Task<ScriptEditor *> OverwriteScriptsPage::openScriptEditor(std::optional<qint64> id)
{
    QPointer<OverwriteScriptsPage> self(this);
    std::optional<Script> script;
    if (id) {
        for (const Script &s : scripts()) {
            if (s.id == *id)
                script = s;
        }
    }
    std::optional<QString> stored;
    if (script) {
        try {
            stored = co_await tp::readScriptContent(*script);
        } catch (const std::exception &) {
            // Unreadable content is not an error for the user: the editor opens with the default
            // script text instead.
            stored = std::nullopt;
        }
    }
    if (!self || !m_scripts)
        co_return nullptr;
    const QString text = stored.value_or(tp::defaultScriptText());

    // closeEditor is needed before the route exists, so it captures a shared slot that is filled
    // once the sheet is shown. The QPointer inside turns the hook into a no-op after the route has
    // been destroyed.
    auto editorRoute = std::make_shared<QPointer<Route>>();
    ScriptEditor::Hooks hooks;
    hooks.pageShown = [self] { return !self.isNull(); };
    hooks.closeEditor = [editorRoute] {
        if (*editorRoute)
            (*editorRoute)->close();
    };
    hooks.askName = [self](std::function<std::optional<QString>(const QString &)> validator)
        -> QCoro::Task<std::optional<QString>> {
        if (!self)
            co_return std::nullopt;
        TextInputDialog::Options o;
        o.title = texts().save();
        o.hintText = texts().pleaseEnterScriptName();
        o.validator = std::move(validator);
        AppDialogOptions options;
        options.context = self;
        auto *dialog = new TextInputDialog(o);
        RouteResult result;
        result = co_await execAppDialog(dialog, options);
        // A dismissed dialog becomes none, which ScriptEditor::save() takes as a cancelled save.
        if (!result)
            co_return std::nullopt;
        co_return result->toString();
    };
    // Shared by the save and pop callbacks and by the route's result callback, so the editor lives
    // as long as one of them does.
    auto editor = std::make_shared<ScriptEditor>(script, text, *m_scripts, messages(), std::move(hooks));

    CodeEditorOptions o;
    o.title = editor->initialTitle();
    // The same text goes to the editor page and to ScriptEditor as its initial text, so closing
    // without an edit asks nothing.
    o.text = text;
    o.languages = { CodeLanguage::javaScript };
    o.onSave = [editor](QWidget *, QString title, QString body) { editor->save(std::move(title), std::move(body)); };
    o.onPop = [editor](QWidget *, QString title, QString body) { return editor->onClose(std::move(title), std::move(body)); };
    PageOrSideSheetOptions sheet;
    sheet.width = 600;
    *editorRoute = showPageOrSideSheet(this, [o](widgets::SheetType type) { return new CodeEditorPage(type, o); }, sheet,
                                       [editor](const RouteResult &) { /* keeps the editor alive with the route */ });
    // The caller gets a plain pointer without ownership; it is valid only while the callbacks
    // above hold the editor.
    co_return editor.get();
}

// Asks first, then takes an applied script out of use, and only then removes it. Anything but a
// clear "yes" leaves everything as it is.
QCoro::Task<> OverwriteScriptsPage::confirmDeleteScript(qint64 id)
{
    QPointer<OverwriteScriptsPage> self(this);
    state::ConfirmDialogModel dialog = state::buildConfirmDialog(texts().deleteTip(texts().script()));
    std::optional<bool> answer;
    answer = co_await messages().showConfirmDialog(std::move(dialog));
    if (!self || answer != std::optional<bool>(true) || !m_scripts)
        co_return;
    // The applied script goes: the subscription profile first returns to the
    // standard mode, so it is never left in script mode without a script.
    if (appliedScriptId() == id) {
        if (tp::OverwriteScriptContext *context = flowContext()) {
            // Only the id is filled in, and the confirmation always says yes, because the user has
            // already agreed to the deletion. Calling the tp flow directly also skips the success
            // notice that the page's own restoreStandardMode() would show.
            Script script;
            script.id = id;
            std::function<QCoro::Task<bool>()> confirmed = []() -> QCoro::Task<bool> { co_return true; };
            tp::ScriptFlowProgressFn progress = [self](tp::ScriptFlowProgress step) {
                if (self)
                    self->onProgress(step);
            };
            tp::ScriptFlowResult restored;
            restored = co_await tp::restoreStandardMode(*context, script, confirmed, progress);
            if (!self)
                co_return;
            // A failed restore ends the deletion with its message, and the row, the selection and
            // the file all stay. Other outcomes carry on to the deletion.
            if (restored.outcome == tp::ScriptFlowOutcome::failed) {
                co_await showOutcome(restored);
                co_return;
            }
        }
    }
    // The row goes first, then the selection that still names it, which brings the add button
    // back, and the content file last.
    m_scripts->deleteScript(id);
    m_container.set(state::selectedItemProvider(m_selectionKey), std::optional<QString>());
    tp::deleteScriptFile(id);
}

// Turns the flow's steps into one progress dialog at a time. m_progress holds a single dialog, so
// each started step has to be finished before the next one starts; otherwise the pointer to the
// earlier dialog is overwritten and it can no longer be closed from here.
void OverwriteScriptsPage::onProgress(tp::ScriptFlowProgress step)
{
    using P = tp::ScriptFlowProgress;
    switch (step) {
    case P::testingStarted:
        m_progress = showProgressDialog(this, st::testing, st::testingDetail);
        break;
    case P::restartingStarted:
        m_progress = showProgressDialog(this, st::restarting);
        break;
    case P::restoringStarted:
        m_progress = showProgressDialog(this, st::restoring);
        break;
    case P::testingFinished:
    case P::restartingFinished:
    case P::restoringFinished:
        if (m_progress)
            m_progress->close();
        // Cleared so that neither a later step nor the destructor closes the same dialog again.
        m_progress = nullptr;
        break;
    }
}

// Shows how a flow ended: nothing for a cancelled one, a snack for success, and a dialog that
// waits for the user for each kind of failure.
QCoro::Task<> OverwriteScriptsPage::showOutcome(tp::ScriptFlowResult result)
{
    using O = tp::ScriptFlowOutcome;
    QPointer<OverwriteScriptsPage> self(this);
    const KitPalette &pal = KitTheme::instance().palette();
    switch (result.outcome) {
    case O::cancelled:
        co_return;
    case O::applied:
    case O::restored: {
        messages().showSnack(result.message, 3000, state::SnackTone::success, this);
        // Only a newly applied script leads back to the main view; after a restore the page stays
        // open. The snack is shown before the routes close because it takes this page as its
        // context.
        if (result.outcome == O::applied) {
            // Back to the main view: every route above the first closes.
            if (Navigator *nav = Navigator::of(this)) {
                for (Route *route : nav->routes())
                    route->close();
            }
        }
        co_return;
    }
    case O::testFailed: {
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->addWidget(dialogText(st::testFailedText));
        auto *box = new QScrollArea;
        box->setObjectName(QStringLiteral("testMessage"));
        box->setWidgetResizable(true);
        // The test message can be long, so it scrolls inside a box of at most 200 pixels and the
        // dialog's button stays in reach.
        box->setMaximumHeight(200);
        box->setStyleSheet(QStringLiteral("QScrollArea { border: 1px solid %1; border-radius: 8px; background: #FFEBEE; }")
                               .arg(kRed.name()));
        QLabel *message = dialogText(result.message, kDarkRed);
        message->setFont(QFont(QStringLiteral("JetBrains Mono")));
        message->setContentsMargins(8, 8, 8, 8);
        box->setWidget(message);
        column->addWidget(box);
        const QList<MessageDialogButton> buttons { { st::gotIt, false, {} } };
        co_await execMessageDialog(this, glyph::error, kRed, st::testFailedTitle, content, buttons);
        co_return;
    }
    case O::coreStartFailed: {
        const QList<MessageDialogButton> buttons { { st::gotIt, false, {} } };
        QLabel *text = dialogText(result.message);
        co_await execMessageDialog(this, glyph::warning, kOrange, st::coreFailedTitle, text, buttons);
        co_return;
    }
    case O::failed: {
        const QList<MessageDialogButton> buttons { { st::gotIt, false, {} } };
        // Uses the theme's error colour, with the fixed red as a fallback when the palette has no
        // valid one.
        const QColor color = pal.error.isValid() ? pal.error : kRed;
        QLabel *text = dialogText(result.message);
        co_await execMessageDialog(this, glyph::error, color, st::failedTitle, text, buttons);
        co_return;
    }
    }
}

// Runs the apply flow for one script and returns its result as well as showing it. The script is a
// by-value parameter, so the copy stays valid across the waits even when the row that started the
// flow is rebuilt.
QCoro::Task<tp::ScriptFlowResult> OverwriteScriptsPage::applyScript(Script script)
{
    QPointer<OverwriteScriptsPage> self(this);
    tp::OverwriteScriptContext *context = flowContext();
    // Without a context the flow cannot start, so the failed result is returned directly and
    // showOutcome() is not called.
    if (!context)
        co_return tp::ScriptFlowResult { tp::ScriptFlowOutcome::failed, tp::scriptTexts::noSubscription };
    const QString label = script.label;
    // The flow calls this with the message of the test run, which the dialog shows above the
    // question. If the page has gone in the meantime, the answer is no, so nothing is applied
    // without the user's consent.
    auto confirm = [self, label](QString testMessage) -> QCoro::Task<bool> {
        if (!self)
            co_return false;
        auto *content = new QWidget;
        auto *column = new QVBoxLayout(content);
        column->setContentsMargins(0, 0, 0, 0);
        column->setSpacing(10);
        QLabel *message = dialogText(testMessage, QColor(0x1B, 0x5E, 0x20));
        message->setObjectName(QStringLiteral("testMessage"));
        message->setContentsMargins(10, 8, 10, 8);
        // Appended to the existing style sheet rather than replacing it, so the text style set by
        // dialogText() is kept.
        message->setStyleSheet(message->styleSheet() + QStringLiteral(" background: #E8F5E9; border-radius: 8px;"));
        column->addWidget(message);
        column->addWidget(dialogText(st::applyQuestion(label), {}, true));
        column->addWidget(dialogText(st::applyNote, KitTheme::instance().palette().onSurfaceVariant, false, true));
        const QList<MessageDialogButton> buttons { { st::cancel, false, false }, { st::confirmApply, true, true } };
        const QWidget *context = self;
        RouteResult answer;
        answer = co_await execMessageDialog(context, glyph::checkCircle, kGreen, st::testPassedTitle, content, buttons);
        // A dismissed dialog has no value and counts as no; otherwise the value of the pressed
        // button decides, false for cancel and true for confirm.
        co_return answer && answer->toBool();
    };
    std::function<QCoro::Task<bool>(QString)> confirmFn = confirm;
    tp::ScriptFlowProgressFn progress = [self](tp::ScriptFlowProgress step) {
        if (self)
            self->onProgress(step);
    };
    tp::ScriptFlowResult result;
    result = co_await tp::applyScript(*context, script, confirmFn, progress);
    // If the page closed during the flow, no outcome is shown, but the caller still receives the
    // result.
    if (self)
        co_await showOutcome(result);
    co_return result;
}

// The counterpart of applyScript() for leaving script mode. Its confirmation takes no test message
// and only asks whether to cancel this script; context, progress and outcome are handled in the
// same way.
QCoro::Task<tp::ScriptFlowResult> OverwriteScriptsPage::restoreStandardMode(Script script)
{
    QPointer<OverwriteScriptsPage> self(this);
    tp::OverwriteScriptContext *context = flowContext();
    if (!context)
        co_return tp::ScriptFlowResult { tp::ScriptFlowOutcome::failed, tp::scriptTexts::noSubscription };
    const QString label = script.label;
    auto confirm = [self, label]() -> QCoro::Task<bool> {
        // As in applyScript(), a page that no longer exists cannot ask, so the flow is told no.
        if (!self)
            co_return false;
        const QList<MessageDialogButton> buttons { { st::cancel, false, false }, { st::confirmCancel, true, true } };
        const QWidget *context = self;
        QLabel *text = dialogText(st::cancelQuestion(label));
        RouteResult answer;
        answer = co_await execMessageDialog(context, glyph::info, kBlue, st::cancelTitle, text, buttons);
        co_return answer && answer->toBool();
    };
    std::function<QCoro::Task<bool>()> confirmFn = confirm;
    tp::ScriptFlowProgressFn progress = [self](tp::ScriptFlowProgress step) {
        if (self)
            self->onProgress(step);
    };
    tp::ScriptFlowResult result;
    // The tp prefix matters: inside this class the bare name finds the member function of the same
    // name, not the flow.
    result = co_await tp::restoreStandardMode(*context, script, confirmFn, progress);
    if (self)
        co_await showOutcome(result);
    co_return result;
}

} // namespace tv::pages::profiles
