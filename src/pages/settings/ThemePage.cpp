/*
 * Shows and edits the theme settings: mode, colours with their scheme variant, pure black and text
 * scale. The stored theme setting is the one source of truth. A control writes to it through
 * storeTheme() or the container, and the section that listens for the changed part then redraws
 * itself, so handlers seldom touch widgets directly. State that is not stored stays in the
 * sections: the colour marked for deletion, and the scale of a drag in progress. The free
 * functions near the top hold the rules on colours and the grid without any widgets.
 */
#include "pages/settings/ThemePage.h"

#include "controller/GlobalState.h"
#include "l10n/MessageLookup.h"
#include "l10n/Texts.h"
#include "pages/settings/ToolsPages.h"
#include "pages/settings/ToolsServices.h"
#include "state/Providers.h"
#include "widgets/AnimatedViews.h"
#include "widgets/AppDialog.h"
#include "widgets/Buttons.h"
#include "widgets/Cards.h"
#include "widgets/InputDialogs.h"
#include "widgets/ListItems.h"
#include "widgets/Retranslate.h"
#include "widgets/Scaffold.h"
#include "widgets/SchemePrefetch.h"
#include "widgets/SmallViews.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QSlider>
#include <QVBoxLayout>
#include <cmath>

namespace tv::pages::settings {

using config::ThemeProps;
using widgets::KitTheme;

namespace {

namespace glyph {
constexpr char32_t themeMode = 0xE3A9; // brightness_6
constexpr char32_t autoMode = 0xE1AC; // brightness_auto
constexpr char32_t lightMode = 0xE518; // light_mode
constexpr char32_t darkMode = 0xE51C; // dark_mode
constexpr char32_t themeColor = 0xE40A; // palette
constexpr char32_t pureBlack = 0xE3AB; // contrast
constexpr char32_t textScale = 0xE262; // format_size
constexpr char32_t reset = 0xE042; // replay
constexpr char32_t add = 0xE145; // add
constexpr char32_t remove = 0xE872; // delete
} // namespace glyph

// The ends of the text scale slider: position 0 stands for 0.8 and the last step for 1.4.
constexpr double minScale = 0.8;
constexpr double maxScale = 1.4;

ThemeProps theme()
{
    return settingsContainer().read(state::themeSettingProvider);
}

// Applies `change` to a copy of the current setting, so a handler names just the field it sets and
// the others keep their values.
void storeTheme(const std::function<void(ThemeProps &)> &change)
{
    settingsContainer().update(state::themeSettingProvider, [&change](ThemeProps t) {
        change(t);
        return t;
    });
}

// A section header: the label with its icon, the actions at the right.
QWidget *titledHeader(const QString &label, char32_t icon, QList<QWidget *> actions)
{
    return new widgets::InfoHeader(widgets::Info { label, icon }, std::move(actions));
}

// Replaces `old` by `next` in `layout` (or appends `next`); the old one goes.
void swapIn(QLayout *layout, QWidget *old, QWidget *next)
{
    if (old) {
        // replaceWidget() returns the layout item of the old widget, which the caller then owns;
        // deleting it does not delete the widget.
        delete layout->replaceWidget(old, next);
        old->hide();
        // Deleted later, not at once: the swap often runs inside a signal sent by the old widget
        // or one of its children, such as the switch that was just flipped.
        old->deleteLater();
    } else {
        layout->addWidget(next);
    }
}

// The nearest step for a scale. 1.0 lies a third of the way up, (1.0 - 0.8) / 0.6, and a stored
// scale outside the range is shown at the nearer end.
int sliderPosition(double scale)
{
    const double clamped = std::clamp(scale, minScale, maxScale);
    return int(std::lround((clamped - minScale) / (maxScale - minScale) * TextScaleSection::sliderSteps));
}

// The reverse of sliderPosition() for positions on the slider. A scale that lies between two steps
// does not survive the round trip; it comes back as the nearest step.
double scaleAt(int position)
{
    return minScale + (maxScale - minScale) * position / TextScaleSection::sliderSteps;
}

} // namespace

// ---- rules ----------------------------------------------------------------------------

bool isDefaultColorSettings(const ThemeProps &theme)
{
    // The order of the colours counts as well: the default colours in another order are not the
    // default settings. withColorsReset() sets these same three fields.
    return theme.primaryColor == std::optional<qint64>(ThemeProps::defaultPrimaryColor)
        && theme.primaryColors == ThemeProps::defaultPrimaryColors() && theme.schemeVariant == config::SchemeVariant::content;
}

// Aims at boxes of at most 96 wide with gaps of 16, but at least three columns. A width of 400
// gives ceil(4.17) = 5 columns and a side of (400 - 4 * 16) / 5 = 67.2; a width of 200 gives 3
// columns of 56.
ColorGrid colorGridFor(double width)
{
    ColorGrid grid;
    grid.columns = std::max(3, int(std::ceil(width / 96.0)));
    grid.side = (width - (grid.columns - 1) * 16.0) / grid.columns;
    return grid;
}

// Removes a colour and, if it was the selected one, selects the default colour, or the system
// colour when the default is not in the list. Deleting a colour that is not selected leaves the
// selection alone.
ThemeProps withColorDeleted(const ThemeProps &theme, qint64 marked)
{
    ThemeProps next = theme;
    next.primaryColors.removeOne(marked);
    if (theme.primaryColor == std::optional<qint64>(marked)) {
        // Looks in the shortened list, so deleting the default colour itself does not select it
        // again but falls back to the system colour.
        if (next.primaryColors.contains(ThemeProps::defaultPrimaryColor))
            next.primaryColor = ThemeProps::defaultPrimaryColor;
        else
            next.primaryColor = std::nullopt;
    }
    return next;
}

// Gives nothing when the colour is already in the list, which lets the caller tell the user. A new
// colour goes to the end and is not selected.
std::optional<ThemeProps> withColorAdded(const ThemeProps &theme, qint64 color)
{
    if (theme.primaryColors.contains(color))
        return std::nullopt;
    ThemeProps next = theme;
    next.primaryColors.append(color);
    return next;
}

// Restores just what isDefaultColorSettings() compares; the mode, pure black and the text scale
// are kept.
ThemeProps withColorsReset(const ThemeProps &theme)
{
    ThemeProps next = theme;
    next.primaryColor = ThemeProps::defaultPrimaryColor;
    next.primaryColors = ThemeProps::defaultPrimaryColors();
    next.schemeVariant = config::SchemeVariant::content;
    return next;
}

QString textScalePercent(double scale)
{
    // Halves away from zero, as std::lround does.
    return QString::number(std::lround(scale * 100.0)) + QStringLiteral("%");
}

// The message key is the enumerator's name followed by "Scheme".
QString schemeVariantName(config::SchemeVariant variant)
{
    const QString key = enumName(variant) + QStringLiteral("Scheme");
    return l10n::lookupMessage(key, key);
}

// ---- ThemePage ------------------------------------------------------------------------

ThemePage::ThemePage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("themePage"));
    auto *body = new QWidget;
    auto *column = new QVBoxLayout(body);
    column->setContentsMargins(0, 0, 0, 32);
    column->setSpacing(16);
    m_mode = new ThemeModeSection;
    m_color = new ThemeColorSection;
    // A fixed place for the pure black row. The row is replaced on each change, and the slot keeps
    // it between the colours and the text scale.
    m_pureBlackSlot = new QWidget;
    auto *slotLayout = new QVBoxLayout(m_pureBlackSlot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    m_textScale = new TextScaleSection;
    column->addWidget(m_mode);
    column->addWidget(m_color);
    column->addWidget(m_pureBlackSlot);
    column->addWidget(m_textScale);
    column->addStretch(1);

    // A back or close request while a colour is marked only clears the mark.
    auto *guarded = new QWidget;
    // takeBack() returns true when it cleared a mark, and then leaving is refused; hence the
    // negation.
    auto *guard = new widgets::LeaveGuard(
        guarded, [this](QWidget *, widgets::LeaveGuard::Answer answer) { answer(!m_color->takeBack()); });
    settingsFrame(
        guarded, [] { return texts().theme(); }, body);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(guard);

    widgets::retranslate(this, [this] { buildPureBlack(); });
    settingsContainer().listen(state::select(state::themeSettingProvider, [](const ThemeProps &t) { return t.pureBlack; }), this,
                               [this](const std::optional<bool> &, const bool &) { buildPureBlack(); });
}

// Makes a new row from the stored value and the current texts. The switch only stores; the
// listener set in the constructor then comes back here, so a change made elsewhere shows in the
// same way.
void ThemePage::buildPureBlack()
{
    widgets::SwitchDelegate delegate;
    delegate.value = theme().pureBlack;
    delegate.onChanged = [](bool value) { storeTheme([value](ThemeProps &t) { t.pureBlack = value; }); };
    widgets::ListItemOptions o;
    o.leadingIcon = glyph::pureBlack;
    o.title = texts().pureBlackMode();
    o.delegate = delegate;
    auto *row = new widgets::ListItem(o);
    row->setObjectName(QStringLiteral("pureBlackRow"));
    swapIn(m_pureBlackSlot->layout(), m_pureBlack, row);
    // Remembered for the next swap, since the previous row is already on its way to deletion.
    m_pureBlack = row;
}

// ---- ThemeModeSection -------------------------------------------------------------------

ThemeModeSection::ThemeModeSection(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("themeModeSection"));
    new QVBoxLayout(this);
    layout()->setContentsMargins(0, 0, 0, 0);
    widgets::retranslate(this, [this] { rebuild(); });
    // A chosen mode only moves the mark; the cards stay.
    settingsContainer().listen(state::select(state::themeSettingProvider, [](const ThemeProps &t) { return t.themeMode; }), this,
                               [this](const std::optional<config::ThemeMode> &, const config::ThemeMode &) { markCurrent(); });
}

namespace {

// Ties the cards to their modes: rebuild() creates the cards in this order and markCurrent()
// matches them by index. A new order here needs the labels and icons in rebuild() moved along with
// it.
constexpr config::ThemeMode modeOrder[] = { config::ThemeMode::system, config::ThemeMode::light, config::ThemeMode::dark };

} // namespace

void ThemeModeSection::markCurrent()
{
    const config::ThemeMode current = theme().themeMode;
    for (qsizetype i = 0; i < m_cards.size(); ++i)
        m_cards[i]->setSelected(modeOrder[i] == current);
}

void ThemeModeSection::rebuild()
{
    auto *content = new QWidget;
    auto *column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(16);
    column->addWidget(titledHeader(texts().themeMode(), glyph::themeMode, {}));
    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 0, 16, 0);
    row->setSpacing(16);
    // The old cards go with the old content below, so their pointers must not stay in the list.
    m_cards.clear();
    const struct
    {
        config::ThemeMode mode;
        QString label;
        char32_t icon;
    } modes[] = { { modeOrder[0], texts().auto_(), glyph::autoMode },
                  { modeOrder[1], texts().light(), glyph::lightMode },
                  { modeOrder[2], texts().dark(), glyph::darkMode } };
    for (const auto &m : modes) {
        auto *inner = new QWidget;
        auto *line = new QHBoxLayout(inner);
        line->setContentsMargins(12, 0, 12, 0);
        line->setSpacing(8);
        auto *icon = new QLabel(KitTheme::iconText(m.icon));
        icon->setFont(KitTheme::iconFont(20));
        line->addWidget(icon);
        auto *text = new QLabel(m.label);
        widgets::useTextStyle(text, widgets::TextStyle::labelLarge);
        line->addWidget(text, 1);
        auto *card = new widgets::CommonCard(widgets::CommonCardType::plain, 14, inner);
        card->setObjectName(QStringLiteral("themeMode_") + enumName(m.mode));
        card->setFixedHeight(56);
        const config::ThemeMode mode = m.mode;
        // Stores the mode and nothing more; the listener moves the mark.
        card->setOnPressed([mode] { storeTheme([mode](ThemeProps &t) { t.themeMode = mode; }); });
        m_cards.append(card);
        row->addWidget(card, 1);
    }
    column->addLayout(row);
    swapIn(layout(), m_content, content);
    m_content = content;
    // Has to follow the loop, as it goes through the new cards in m_cards.
    markCurrent();
}

// ---- ThemeColorSection ------------------------------------------------------------------

ThemeColorSection::ThemeColorSection(QWidget *parent)
    : QWidget(parent)
    , m_column(new QVBoxLayout(this))
    , m_gridBox(new QWidget)
{
    setObjectName(QStringLiteral("themeColorSection"));
    m_column->setContentsMargins(0, 0, 0, 0);
    m_column->setSpacing(16);
    m_column->addWidget(new QWidget); // the header's place
    m_header = m_column->itemAt(0)->widget();
    m_column->addWidget(m_gridBox);
    widgets::retranslate(this, [this] { rebuild(); });
    settingsContainer().listen(
        state::themeSettingProvider, this, [this](const std::optional<ThemeProps> &previous, const ThemeProps &next) {
            // The whole setting is watched, but only the three fields shown here cause a rebuild;
            // a new text scale, for instance, leaves the boxes in place.
            if (!previous || previous->primaryColor != next.primaryColor || previous->primaryColors != next.primaryColors
                || previous->schemeVariant != next.schemeVariant)
                rebuild();
        });
}

// The order of the boxes, by which presses are resolved: index 0 is the system colour, and index i
// above it is primaryColors[i - 1].
QList<std::optional<qint64>> ThemeColorSection::entries() const
{
    QList<std::optional<qint64>> out { std::nullopt };
    for (qint64 color : theme().primaryColors)
        out.append(color);
    return out;
}

void ThemeColorSection::setMarked(std::optional<qint64> marked)
{
    if (marked == m_marked)
        return;
    m_marked = marked;
    rebuild();
}

// Remakes the header and all boxes from the stored setting and m_marked. It is often reached from
// a click on one of the widgets it replaces, so those are hidden and deleted later.
void ThemeColorSection::rebuild()
{
    const ThemeProps t = theme();
    // Header: the variant button (or "Cancel" while a colour is marked) and reset.
    QList<QWidget *> actions;
    if (!m_marked) {
        auto *variant = new widgets::KitButton(widgets::KitButton::Kind::filled, schemeVariantName(t.schemeVariant));
        variant->setObjectName(QStringLiteral("schemeVariantButton"));
        widgets::applyCompactFilledButton(variant);
        connect(variant, &QAbstractButton::clicked, this, &ThemeColorSection::chooseVariant);
        actions.append(variant);
        m_variantButton = variant;
    } else {
        auto *cancel = new widgets::KitButton(widgets::KitButton::Kind::filled, texts().cancel());
        cancel->setObjectName(QStringLiteral("cancelMarkButton"));
        widgets::applyCompactFilledButton(cancel);
        connect(cancel, &QAbstractButton::clicked, this, [this] { setMarked(std::nullopt); });
        actions.append(cancel);
        // Whichever button stands first in the header is kept in m_variantButton, so while a
        // colour is marked it points to "Cancel".
        m_variantButton = cancel;
    }
    m_resetButton = nullptr;
    // Reset is offered only when it would change something, and not next to "Cancel".
    if (!m_marked && !isDefaultColorSettings(t)) {
        auto *reset = new widgets::KitButton(glyph::reset);
        reset->setObjectName(QStringLiteral("resetColorsButton"));
        widgets::applyCompactIconButton(reset);
        connect(reset, &QAbstractButton::clicked, this, &ThemeColorSection::confirmReset);
        actions.append(reset);
        m_resetButton = reset;
    }
    QWidget *header = titledHeader(texts().themeColor(), glyph::themeColor, actions);
    swapIn(m_column, m_header, header);
    m_header = header;

    // The boxes, placed by hand in the grid (placeBoxes).
    for (QObject *child : m_gridBox->children()) {
        if (auto *w = qobject_cast<QWidget *>(child)) {
            // Hidden at once, because the old boxes live on until control returns to the event
            // loop and would show among the new ones. Deleting later also leaves the child list
            // intact while it is walked.
            w->hide();
            w->deleteLater();
        }
    }
    // These pointers lead to widgets about to go. placeBoxes() tests two of them for null, so they
    // are cleared before anything new is made.
    m_boxes.clear();
    m_deleteButton = nullptr;
    m_addButton = nullptr;
    m_addSquare = nullptr;
    const QList<std::optional<qint64>> list = entries();
    for (int i = 0; i < list.size(); ++i) {
        const std::optional<qint64> entry = list[i];
        const std::optional<QColor> seed = entry ? std::optional<QColor>(QColor::fromRgba(QRgb(*entry))) : std::nullopt;
        // The handlers keep the index and not the colour. That holds because a change of the
        // colour list rebuilds the boxes, and the index is checked again when it is used.
        auto *box = new widgets::ColorSchemeBox(seed, entry == t.primaryColor, [this, i] { pressEntry(i); });
        box->setObjectName(QStringLiteral("colorBox"));
        // A tap selects (the card's own), a long press marks the entry.
        auto *cell = new widgets::ScaleOnLongPress(box, [this, i] { longPressEntry(i); }, nullptr, m_gridBox);
        cell->setObjectName(QStringLiteral("colorCell"));
        // Qt does not show a child by itself when it is added to a parent that is already visible.
        cell->show();
        m_boxes.append(box);
        // The first test matters: without a mark, the empty m_marked would equal the empty entry
        // of the system colour.
        if (m_marked && entry == m_marked) {
            // A child of the box it deletes; placeBoxes() centres and shows it once the box has
            // its size.
            auto *remove = new widgets::KitButton(glyph::remove, box);
            remove->setObjectName(QStringLiteral("deleteColorButton"));
            widgets::applyCompactIconButton(remove);
            remove->setColors(KitTheme::instance().palette().secondaryContainer,
                              KitTheme::instance().palette().onSecondaryContainer);
            connect(remove, &QAbstractButton::clicked, this, &ThemeColorSection::confirmDelete);
            m_deleteButton = remove;
        }
        box->show();
    }
    if (!m_marked) {
        m_addSquare = new QWidget(m_gridBox);
        auto *l = new QVBoxLayout(m_addSquare);
        l->setContentsMargins(4, 4, 4, 4);
        auto *add = new widgets::KitButton(widgets::KitButton::Kind::tonal, QString());
        add->setObjectName(QStringLiteral("addColorButton"));
        add->setGlyph(glyph::add);
        add->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        connect(add, &QAbstractButton::clicked, this, &ThemeColorSection::addColor);
        l->addWidget(add);
        m_addButton = add;
        m_addSquare->show();
    }
    placeBoxes();
}

// Lays the cells out for the current width, less a margin of 16 on both sides. A width of 432
// leaves 400, thus five columns with a side of 67.2. It runs after each rebuild and each resize,
// and changes geometry only.
void ThemeColorSection::placeBoxes()
{
    const double width = std::max(0, this->width() - 32);
    m_grid = colorGridFor(width);
    // Whole pixels, and at least 1: at width 0 the computed side is (0 - 32) / 3, below zero.
    const int side = std::max(1, int(std::floor(m_grid.side)));
    QList<QWidget *> cells;
    for (auto *box : m_boxes)
        cells.append(box->parentWidget()); // its ScaleOnLongPress
    // Comes after the boxes, so the add button takes the next free cell.
    if (m_addSquare)
        cells.append(m_addSquare);
    int rows = 0;
    for (int i = 0; i < cells.size(); ++i) {
        const int r = i / m_grid.columns;
        const int c = i % m_grid.columns;
        // Each position is rounded from the exact value, so errors do not add up. With a side of
        // 67.2 the columns start at 16, 99, 182, 266 and 349, and the last cell ends at 416, 16
        // short of 432.
        cells[i]->setGeometry(16 + int(std::lround(c * (m_grid.side + 16))), int(std::lround(r * (m_grid.side + 16))), side,
                              side);
        rows = r + 1;
    }
    // The boxes fill their cells now (the delete button is placed on one).
    for (auto *box : m_boxes)
        box->setGeometry(QRect(QPoint(), box->parentWidget()->size()));
    if (m_deleteButton) {
        auto *box = m_deleteButton->parentWidget();
        const QSize hint = m_deleteButton->sizeHint();
        m_deleteButton->setGeometry((box->width() - hint.width()) / 2, (box->height() - hint.height()) / 2, hint.width(),
                                    hint.height());
        // Keeps the button above whatever else the box contains.
        m_deleteButton->raise();
        m_deleteButton->show();
    }
    // The gaps lie only between rows: two rows of 67.2 need 150.4, rounded up to 151.
    m_gridBox->setFixedHeight(rows == 0 ? 0 : int(std::ceil(rows * m_grid.side + (rows - 1) * 16.0)));
}

void ThemeColorSection::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The new grid height can resize this widget once more, but the placement depends on the width
    // alone, so it settles.
    placeBoxes();
}

void ThemeColorSection::pressEntry(int index)
{
    const QList<std::optional<qint64>> list = entries();
    if (index < 0 || index >= list.size())
        return;
    // Cleared directly and not through setMarked(), which would rebuild once with the old
    // selection still stored.
    m_marked = std::nullopt;
    const std::optional<qint64> entry = list[index];
    storeTheme([entry](ThemeProps &t) { t.primaryColor = entry; });
    // Needed for a press on the colour already selected: no stored field changes then, so the
    // listener finds no difference and the header would keep its "Cancel".
    rebuild();
}

void ThemeColorSection::longPressEntry(int index)
{
    const QList<std::optional<qint64>> list = entries();
    if (index < 0 || index >= list.size())
        return;
    // The system box is never marked.
    setMarked(list[index]);
}

// Tells whether there was a mark to clear; the page's leave guard stays on the page when there
// was.
bool ThemeColorSection::takeBack()
{
    if (!m_marked)
        return false;
    setMarked(std::nullopt);
    return true;
}

void ThemeColorSection::confirmDelete()
{
    if (!m_marked)
        return;
    // Copied now, as the mark can change or go while the question is open.
    const qint64 marked = *m_marked;
    QPointer<ThemeColorSection> self(this);
    // Takes its values as parameters and captures nothing: parameters are copied into the
    // coroutine's frame, while captures would die with the lambda when this method returns.
    auto ask = [](QPointer<ThemeColorSection> self, qint64 marked) -> QCoro::Task<> {
        const QString question = texts().deleteTip(texts().colorSchemes());
        const std::optional<bool> answer = co_await settingsGlobal().showConfirmDialog(question);
        // Anything but an explicit yes counts as a refusal, a dismissed dialog included. If the
        // section is gone by now, nothing is deleted either.
        if (answer != std::optional<bool>(true) || !self)
            co_return; // refused: the mark stays
        // Reads the setting again after the wait, so changes made while the question was open are
        // kept.
        settingsContainer().set(state::themeSettingProvider, withColorDeleted(theme(), marked));
        self->setMarked(std::nullopt);
    };
    detach(ask(self, marked));
}

void ThemeColorSection::confirmReset()
{
    // Needs no pointer to the section: it works on the stored setting alone, and a section that
    // still exists is rebuilt by its listener.
    auto ask = []() -> QCoro::Task<> {
        const QString question = texts().resetTip();
        const std::optional<bool> answer = co_await settingsGlobal().showConfirmDialog(question);
        if (answer == std::optional<bool>(true))
            settingsContainer().set(state::themeSettingProvider, withColorsReset(theme()));
    };
    detach(ask());
}

void ThemeColorSection::chooseVariant()
{
    QVariantList options;
    for (config::SchemeVariant v : enumValues<config::SchemeVariant>())
        options.append(QVariant::fromValue(int(v)));
    auto *dialog
        = new widgets::OptionsDialog(texts().colorSchemes(), options, QVariant::fromValue(int(theme().schemeVariant)),
                                     [](const QVariant &v) { return schemeVariantName(config::SchemeVariant(v.toInt())); });
    dialog->followLanguage([] { return texts().colorSchemes(); });
    widgets::AppDialogOptions o;
    o.context = this;
    // The handler does not refer to the section, so the choice is stored even if the section has
    // gone in the meantime; the login page's version of this dialog requires its page to be there.
    widgets::showAppDialog(dialog, o, [](const widgets::RouteResult &result) {
        if (!result)
            return; // dismissed: nothing changes
        const auto variant = config::SchemeVariant(result->toInt());
        storeTheme([variant](ThemeProps &t) { t.schemeVariant = variant; });
    });
}

void ThemeColorSection::addColor()
{
    widgets::AppDialogOptions o;
    o.context = this;
    QPointer<ThemeColorSection> self(this);
    widgets::showAppDialog(new widgets::PaletteDialog, o, [self](const widgets::RouteResult &result) {
        if (!result)
            return;
        const qint64 color = result->toLongLong();
        // Checked against the list as it is when the palette closes, not as it was when it opened.
        const std::optional<ThemeProps> next = withColorAdded(theme(), color);
        if (!next) {
            if (self)
                settingsGlobal().showMessage(texts().existsTip(texts().colorSchemes()));
            return;
        }
        // Only the list grows. The selected colour stays, and the listener adds the new box.
        settingsContainer().set(state::themeSettingProvider, *next);
    });
}

// ---- TextScaleSection -------------------------------------------------------------------

TextScaleSection::TextScaleSection(Clock *clock, QWidget *parent)
    : QWidget(parent)
    , m_clock(clock)
{
    setObjectName(QStringLiteral("textScaleSection"));
    auto *column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    // The row with the switch is replaced inside this slot, while the slider next to it is never
    // remade and so keeps a drag alive across a rebuild.
    m_rowSlot = new QWidget;
    new QVBoxLayout(m_rowSlot);
    m_rowSlot->layout()->setContentsMargins(0, 0, 0, 0);
    column->addWidget(m_rowSlot);
    auto *sliderRow = new QWidget;
    auto *line = new QHBoxLayout(sliderRow);
    line->setContentsMargins(16, 0, 16, 0);
    line->setSpacing(32);
    m_slider = new QSlider(Qt::Horizontal);
    m_slider->setObjectName(QStringLiteral("textScaleSlider"));
    m_slider->setRange(0, sliderSteps);
    // Makes valueChanged arrive during a drag and not just at its end; dragTo() lives on that.
    m_slider->setTracking(true);
    m_sliderBox = new widgets::GreyscaleBox(m_slider, false);
    line->addWidget(m_sliderBox, 1);
    m_percent = new QLabel;
    m_percent->setObjectName(QStringLiteral("textScalePercent"));
    // Reserves room for the widest text, so the slider does not change its length when the label
    // goes from 99% to 100%.
    m_percent->setMinimumWidth(QFontMetrics(m_percent->font()).horizontalAdvance(QStringLiteral("140%")) + 4);
    line->addWidget(m_percent);
    column->addWidget(sliderRow);

    connect(m_slider, &QSlider::valueChanged, this, [this](int position) {
        // Ignores changes that do not come from holding the handle; clicks on the groove and keys
        // take the path below.
        if (m_slider->isSliderDown())
            dragTo(position);
    });
    connect(m_slider, &QSlider::sliderReleased, this, &TextScaleSection::release);
    // A click on the groove or a key moves without a drag: stored at once.
    connect(m_slider, &QSlider::actionTriggered, this, [this](int) {
        // Qt sends actionTriggered before the slider's value is updated, so release() is queued to
        // read the new one. The state is tested again inside, since a drag may have begun before
        // the queued call runs.
        if (!m_slider->isSliderDown())
            QMetaObject::invokeMethod(
                this,
                [this] {
                    if (!m_slider->isSliderDown())
                        release();
                },
                Qt::QueuedConnection);
    });

    widgets::retranslate(this, [this] { rebuild(); });
    settingsContainer().listen(state::select(state::themeSettingProvider, [](const ThemeProps &t) { return t.textScale; }), this,
                               [this](const std::optional<config::TextScale> &, const config::TextScale &) { rebuild(); });
}

void TextScaleSection::rebuild()
{
    const config::TextScale scale = theme().textScale;
    widgets::SwitchDelegate delegate;
    delegate.value = scale.enable;
    delegate.onChanged = [](bool enable) { storeTheme([enable](ThemeProps &t) { t.textScale.enable = enable; }); };
    widgets::ListItemOptions o;
    o.leadingIcon = glyph::textScale;
    o.title = texts().textScale();
    o.delegate = delegate;
    auto *row = new widgets::ListItem(o);
    row->setObjectName(QStringLiteral("textScaleRow"));
    swapIn(m_rowSlot->layout(), m_enableRow, row);
    m_enableRow = row;
    // During a drag the handle and the label belong to the user; a stored value arriving then must
    // not pull them back.
    if (!m_slider->isSliderDown()) {
        // Setting the stored value is not user input, so no valueChanged goes out for it.
        const QSignalBlocker block(m_slider);
        m_slider->setValue(sliderPosition(scale.scale));
        m_percent->setText(textScalePercent(scale.scale));
    }
    // Off: grey and deaf to the pointer, the stored scale still shown.
    m_slider->setEnabled(scale.enable);
    m_slider->setAttribute(Qt::WA_TransparentForMouseEvents, !scale.enable);
    static_cast<widgets::GreyscaleBox *>(m_sliderBox)->setGrey(!scale.enable);
}

void TextScaleSection::dragTo(int position)
{
    if (!theme().textScale.enable)
        return;
    const double scale = scaleAt(position);
    // Set before the rate check below, so that the timer finds the newest position and not the one
    // that started it.
    m_dragScale = scale;
    m_percent->setText(textScalePercent(scale));
    Clock &clock = m_clock ? *m_clock : defaultClock();
    const qint64 now = clock.elapsedMs();
    // Rescaling the application at each mouse move would be costly, so two applications from here
    // lie at least liveIntervalMs apart.
    if (now - m_lastLiveMs >= liveIntervalMs) {
        applyLive(scale);
        return;
    }
    // Within the frame: the last position of the frame is applied at its end.
    if (!clock.isTimerActive(m_trailing)) {
        // Waits for the rest of the interval: a move 5 ms after the last application waits
        // liveIntervalMs - 5. Further moves in that time start no second timer, they only replace
        // m_dragScale.
        m_trailing = clock.startTimer(liveIntervalMs - (now - m_lastLiveMs), [this] {
            m_trailing = 0;
            // Applies nothing once the handle has been let go; from then on the stored scale
            // counts.
            if (m_dragScale && m_slider->isSliderDown())
                applyLive(*m_dragScale);
        });
    }
}

void TextScaleSection::applyLive(double scale)
{
    Clock &clock = m_clock ? *m_clock : defaultClock();
    // Taken before the rescaling, so the time that takes counts towards the interval.
    m_lastLiveMs = clock.elapsedMs();
    ++m_liveApplications;
    // The whole application rescales; the setting is stored on release.
    KitTheme::instance().setTextScale(scale);
}

// Ends a drag, or a single step by click or key, by storing the scale. The pending timer is
// cancelled first, so no live application follows the store.
void TextScaleSection::release()
{
    Clock &clock = m_clock ? *m_clock : defaultClock();
    clock.cancelTimer(m_trailing);
    m_trailing = 0;
    if (!theme().textScale.enable) {
        // Drops the scale of a drag that ended while scaling was off, or the next release would
        // store it.
        m_dragScale.reset();
        return;
    }
    // A click or a key leaves no drag scale behind, so the slider's own position is used.
    const double scale = m_dragScale.value_or(scaleAt(m_slider->value()));
    m_dragScale.reset();
    // An exact comparison is enough here: the same position always gives the same double through
    // scaleAt(). A release where the handle started then stores nothing.
    if (theme().textScale.scale == scale)
        return;
    ++m_stores;
    storeTheme([scale](ThemeProps &t) { t.textScale.scale = scale; });
}

// Prepares one scheme for the system colour and one for each user colour, for the light or dark
// mode in use at the call. `done` is handed on and not called here.
void prefetchThemeSchemes(std::function<void()> done)
{
    // The seeds of the boxes the colour section shows (see entries()).
    QList<QColor> seeds { widgets::systemSchemeSeed() };
    for (qint64 color : theme().primaryColors)
        seeds.append(QColor::fromRgba(QRgb(color)));
    widgets::prefetchSchemes(seeds, KitTheme::instance().isDark(), std::move(done));
}

QWidget *buildThemePage(QWidget *parent)
{
    auto *page = new ThemePage;
    page->setParent(parent);
    return page;
}

} // namespace tv::pages::settings
