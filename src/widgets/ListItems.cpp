/*
 * Builds the rows, headers, dividers and cards of list pages and carries out what a tap on them
 * means. A ListItem lays out its control according to the delegate it holds, and tap() looks at
 * the same delegate to open a page, show a dialog or call back. The rows do not change their own
 * values: a control is set back to the stored value and the wanted one goes to the owner through a
 * callback. OptionsDialog is itself a column of ListItems with radio delegates, whose choice
 * closes the dialog and so returns to the callback that tap() passed along.
 */
#include "widgets/ListItems.h"

#include "base/Format.h"
#include "widgets/Cards.h"
#include "widgets/ContainerTransition.h"
#include "widgets/KitTheme.h"
#include "widgets/LayoutUtils.h"
#include "widgets/Scaffold.h"
#include "widgets/Sheets.h"

#include "widgets/Retranslate.h"
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tv::widgets {

// ---- KitSwitch / KitRadio

KitSwitch::KitSwitch(bool value, QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setChecked(value);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

void KitSwitch::paintEvent(QPaintEvent *)
{
    const KitPalette &pal = KitTheme::instance().palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The inset of 1 leaves room for the outer half of the outline, which is 2 wide. At the hinted
    // 52 × 32 the track is 50 × 30 with ends of radius 15.
    const QRectF track = QRectF(rect()).adjusted(1, 1, -1, -1);
    QPainterPath path;
    path.addRoundedRect(track, track.height() / 2, track.height() / 2);
    if (isChecked()) {
        p.fillPath(path, pal.primary);
        p.setBrush(pal.onPrimary);
        p.setPen(Qt::NoPen);
        // The knob is centred one end radius in from the edge, so in a track 30 high its radius of
        // 12 leaves a rim of 3. The off state mirrors this on the left with a smaller knob.
        p.drawEllipse(QPointF(track.right() - track.height() / 2, track.center().y()), 12, 12);
    } else {
        p.fillPath(path, pal.surfaceContainerHighest);
        p.setPen(QPen(pal.outline, 2));
        p.drawPath(path);
        p.setBrush(pal.outline);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QPointF(track.left() + track.height() / 2, track.center().y()), 8, 8);
    }
}

KitRadio::KitRadio(bool selected, QWidget *parent)
    : QAbstractButton(parent)
{
    setCheckable(true);
    setChecked(selected);
    setFocusPolicy(Qt::NoFocus);
    setFixedSize(20, 20);
}

void KitRadio::paintEvent(QPaintEvent *)
{
    const KitPalette &pal = KitTheme::instance().palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor color = isChecked() ? pal.primary : pal.onSurfaceVariant;
    p.setPen(QPen(color, 2));
    p.setBrush(Qt::NoBrush);
    // In the fixed square of 20 the ring's path is 16 across; the dot drawn when checked is 8
    // across.
    p.drawEllipse(QRectF(rect()).adjusted(2, 2, -2, -2));
    if (isChecked()) {
        p.setBrush(color);
        p.setPen(Qt::NoPen);
        p.drawEllipse(QRectF(rect()).adjusted(6, 6, -6, -6));
    }
}

// ---- ListItem

ListItem::ListItem(ListItemOptions options, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
    , m_title(new QLabel(m_options.title))
{
    // The title label was built from m_options because the parameter had already been moved from.
    // This relies on m_options being declared before m_title.
    setObjectName(u"ListItem"_s);
    m_title->setTextFormat(Qt::PlainText);
    setCursor(Qt::PointingHandCursor);
    auto *row = new QHBoxLayout(this);
    // The minimum is a floor for the top and bottom padding: with 12, a padding of 0 becomes 12
    // and one of 20 stays 20.
    const int vpad = int(std::lround(m_options.minVerticalPadding));
    row->setContentsMargins(m_options.padding.left(), std::max(vpad, m_options.padding.top()), m_options.padding.right(),
                            std::max(vpad, m_options.padding.bottom()));
    row->setSpacing(int(std::lround(m_options.horizontalTitleGap.value_or(16))));

    QWidget *leading = m_options.leading;
    // A radio delegate's button takes the leading place ahead of a given widget, and a given
    // widget comes ahead of the icon.
    if (auto *radio = std::get_if<RadioDelegate>(&m_options.delegate)) {
        // An invalid group value means that nothing is chosen, so it selects no row, not even one
        // whose own value is invalid.
        m_radio = new KitRadio(radio->groupValue.isValid() && radio->groupValue == radio->value);
        connect(m_radio, &KitRadio::clicked, this, [this] {
            auto &d = std::get<RadioDelegate>(m_options.delegate);
            const bool selected = d.groupValue.isValid() && d.groupValue == d.value;
            // The click has already flipped the button, so its check is put back to what the group
            // value says. setChecked does not emit clicked, so this handler is not entered again.
            m_radio->setChecked(selected);
            // A click on the chosen option asks for none, on another for its value: with group
            // value 2, the radio of 2 sends nullopt and the radio of 3 sends 3.
            if (d.onGroupChanged)
                d.onGroupChanged(selected ? std::nullopt : std::optional<QVariant>(d.value));
        });
        leading = m_radio;
    } else if (!leading && m_options.leadingIcon) {
        auto *icon = new QLabel(KitTheme::iconText(m_options.leadingIcon));
        icon->setFont(KitTheme::iconFont(24));
        useKitColor(icon, QPalette::WindowText, &KitPalette::onSurfaceVariant);
        leading = icon;
    }
    if (leading)
        row->addWidget(leading, 0, Qt::AlignVCenter);

    auto *texts = new QVBoxLayout;
    texts->setSpacing(2);
    widgets::useTextStyle(m_title, TextStyle::bodyLarge);
    m_title->setWordWrap(true);
    texts->addWidget(m_title);
    if (m_options.subtitle) {
        auto *subtitle = new QLabel(*m_options.subtitle);
        subtitle->setTextFormat(Qt::PlainText);
        subtitle->setObjectName(u"subtitle"_s);
        widgets::useTextStyle(subtitle, TextStyle::bodyMedium);
        subtitle->setWordWrap(true);
        useKitColor(subtitle, QPalette::WindowText, &KitPalette::onSurfaceVariant);
        texts->addWidget(subtitle);
    }
    row->addLayout(texts, 1);

    if (auto *sw = std::get_if<SwitchDelegate>(&m_options.delegate)) {
        m_switch = new KitSwitch(sw->value);
        // The argument is the state after the flip. It stays the wanted value even after the
        // button has been set back, and that is what the owner receives.
        connect(m_switch, &KitSwitch::clicked, this, [this](bool checked) {
            const auto &d = std::get<SwitchDelegate>(m_options.delegate);
            m_switch->setChecked(d.value); // the owner decides; it rebuilds the row with the new value
            if (d.onChanged)
                d.onChanged(checked);
        });
        row->addWidget(m_switch, 0, Qt::AlignVCenter);
    }
    if (m_options.minTileHeight)
        setMinimumHeight(int(std::lround(*m_options.minTileHeight)));
}

// Acts on the kind of delegate held. m_options.onTap is reached when there is none (monostate);
// with another delegate it is not called, even if that delegate has no callback set.
void ListItem::tap()
{
    ListDelegate &delegate = m_options.delegate;
    if (auto *open = std::get_if<OpenDelegate>(&delegate)) {
        // The callbacks capture this copy and not the row, so they do not depend on the row still
        // existing when the page closes.
        const OpenDelegate d = *open;
        // In the mobile view the delegate's width, blur and forcePage play no part; they matter
        // for the page or side sheet below.
        if (KitTheme::instance().isMobileView()) {
            openContainerPage(this, d.pageView(), [d](const RouteResult &result) {
                if (d.onChanged)
                    d.onChanged(result);
            });
            return;
        }
        PageOrSideSheetOptions options;
        options.width = d.width;
        options.blur = d.blur;
        options.forcePage = d.forcePage;
        showPageOrSideSheet(
            this, [d](SheetType) { return d.pageView(); }, options,
            [d](const RouteResult &result) {
                if (d.onChanged)
                    d.onChanged(result);
            });
    } else if (auto *sw = std::get_if<SwitchDelegate>(&delegate)) {
        // Asks for the opposite of the stored value and leaves the switch as drawn. Until the
        // owner rebuilds the row, a second tap asks for the same value again.
        if (sw->onChanged)
            sw->onChanged(!sw->value);
    } else if (auto *radio = std::get_if<RadioDelegate>(&delegate)) {
        // A tap on the row goes to onTap, while a click on the radio itself goes to
        // onGroupChanged. Only the latter can ask for none.
        if (radio->onTap)
            radio->onTap();
    } else if (auto *options = std::get_if<OptionsDelegate>(&delegate)) {
        const OptionsDelegate d = *options;
        AppDialogOptions dialogOptions;
        dialogOptions.context = this;
        auto *dialog = new OptionsDialog(d.title, d.options, d.value, d.textBuilder);
        // followLanguage renews the title and the option texts together, so without a title
        // builder neither follows a language change while the dialog is open.
        if (d.titleBuilder)
            dialog->followLanguage(d.titleBuilder);
        showAppDialog(dialog, dialogOptions,
                      [d](const RouteResult &result) {
                          if (d.onChanged)
                              d.onChanged(result);
                      });
    } else if (auto *input = std::get_if<InputDelegate>(&delegate)) {
        const InputDelegate d = *input;
        TextInputDialog::Options o;
        o.title = d.title;
        o.initialValue = d.value;
        o.suffixText = d.suffixText;
        o.resetValue = d.resetValue;
        o.validator = d.validator;
        AppDialogOptions dialogOptions;
        dialogOptions.context = this;
        showAppDialog(new TextInputDialog(o), dialogOptions, [d](const RouteResult &result) {
            // No result is passed on as nullopt, which the owner can tell apart from an accepted
            // empty text.
            if (d.onChanged)
                d.onChanged(result ? std::optional<QString>(result->toString()) : std::nullopt);
        });
    } else if (m_options.onTap) {
        m_options.onTap();
    }
}

void ListItem::mouseReleaseEvent(QMouseEvent *event)
{
    // A release outside the row does nothing, so a press can be called off by dragging away. A
    // click on the switch or radio is consumed by that button and does not count as a tap here.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()))
        tap();
}

void ListItem::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QWidget::enterEvent(event);
}

void ListItem::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QWidget::leaveEvent(event);
}

void ListItem::paintEvent(QPaintEvent *)
{
    if (!m_hovered)
        return;
    QPainter p(this);
    // Alpha 12 of 255 is a tint of about 5 %. The row paints before its children, so the tint lies
    // beneath the texts and controls.
    p.fillRect(rect(), withAlpha(KitTheme::instance().palette().onSurface, 12));
}

// ---- Divider

Divider::Divider(int indent, QWidget *parent)
    : QWidget(parent)
    , m_indent(indent)
{
    setFixedHeight(1);
}

void Divider::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // The indent applies at both ends: in a width of 300 an indent of 14 gives a line of 272
    // starting at x = 14.
    p.fillRect(QRect(m_indent, 0, width() - 2 * m_indent, 1), KitTheme::instance().palette().outlineVariant);
}

// ---- ListHeader

QMarginsF ListHeader::defaultPadding()
{
    // These shrink with a small text scale but do not grow with a large one: at 0.8 the factor is
    // 0.9, so the top 24 becomes 21.6, which the constructor rounds to 22.
    return { scaleSizeNoGrow(16), scaleSizeNoGrow(24), scaleSizeNoGrow(8), scaleSizeNoGrow(8) };
}

ListHeader::ListHeader(const QString &title, std::optional<QMargins> padding, QWidget *parent)
    : QWidget(parent)
    , m_label(new QLabel(title))
{
    setObjectName(u"ListHeader"_s);
    m_label->setTextFormat(Qt::PlainText);
    const QMarginsF m = padding ? QMarginsF(*padding) : defaultPadding();
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(int(std::lround(m.left())), int(std::lround(m.top())), int(std::lround(m.right())),
                            int(std::lround(m.bottom())));
    useTextStyle(m_label, TextStyle::labelLarge, [](QFont &f) { f.setWeight(QFont::DemiBold); });
    useKitColor(m_label, QPalette::WindowText, &KitPalette::onSurfaceVariant, 204);
    row->addWidget(m_label, 1);
    row->addSpacing(8);
}

QString ListHeader::title() const
{
    return m_label->text();
}

QList<QWidget *> generateSection(const QList<QWidget *> &items, const std::optional<QString> &title)
{
    QList<QWidget *> out;
    // Without items there is no header either, so an empty section leaves no trace on the page.
    if (items.isEmpty())
        return out;
    // The header and the dividers are created without a parent; the caller takes them over,
    // usually by adding them to a layout.
    if (title)
        out.append(new ListHeader(*title));
    // Each gap gets a divider of its own (a widget has one place).
    for (QWidget *item : intersperse(items, static_cast<QWidget *>(nullptr)))
        out.append(item ? item : new Divider);
    return out;
}

// ---- OptionsDialog

OptionsDialog::OptionsDialog(const QString &title, const QVariantList &options, const QVariant &value,
                             std::function<QString(const QVariant &)> textBuilder, QWidget *parent)
    : CommonDialog(title, new QWidget, {}, QMargins(8, 16, 8, 16), parent)
    , m_options(options)
    , m_textBuilder(textBuilder)
{
    // content() is the bare widget handed to the base class above; the rows become its children
    // through this layout.
    auto *column = new QVBoxLayout(content());
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    for (const QVariant &option : options) {
        RadioDelegate radio;
        radio.value = option;
        radio.groupValue = value;
        // A tap on a row closes with its option, even if that is the current one. A click on the
        // current option's radio closes with none instead.
        radio.onTap = [this, option] { Route::closeFrom(this, option); };
        radio.onGroupChanged = [this](const std::optional<QVariant> &choice) { Route::closeFrom(this, choice); };
        ListItemOptions o;
        o.title = textBuilder ? textBuilder(option) : option.toString();
        o.padding = QMargins(12, 0, 16, 0);
        o.horizontalTitleGap = 8;
        o.minVerticalPadding = 12;
        o.delegate = radio;
        auto *row = new ListItem(o);
        m_rows.append(row);
        // Should several options equal the value, each shows as selected but the last one is the
        // row scrolled to. An invalid value leaves m_current null.
        if (value.isValid() && option == value)
            m_current = row;
        column->addWidget(row);
    }
}

void OptionsDialog::followLanguage(std::function<QString()> title)
{
    retranslateLater(this, [this, title] {
        setTitle(title());
        // Rows and options correspond by index, since the constructor appends one row per option
        // in the same order. Reordering either list alone would mix up the texts.
        for (int i = 0; i < m_rows.size() && i < m_options.size(); ++i)
            m_rows[i]->titleLabel()->setText(m_textBuilder ? m_textBuilder(m_options[i]) : m_options[i].toString());
    });
}

void OptionsDialog::showEvent(QShowEvent *event)
{
    CommonDialog::showEvent(event);
    if (m_current) {
        // The scroll waits for the next turn of the event loop, because row positions and the
        // scroll range may not be settled during the show event. With the dialog as context, the
        // call is dropped if the dialog is deleted first.
        QTimer::singleShot(0, this, [this] {
            if (m_current)
                scrollArea()->verticalScrollBar()->setValue(m_current->y());
        });
    }
}

// ---- SelectableItemCard

SelectableItemCard::SelectableItemCard(Options options, QWidget *parent)
    : QWidget(parent)
    , m_options(std::move(options))
{
    auto *tile = new QWidget;
    auto *column = new QVBoxLayout(tile);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *row = new QHBoxLayout;
    row->setContentsMargins(16, 14, 16, 14);
    auto *texts = new QVBoxLayout;
    auto *title = new QLabel(m_options.title);
    title->setTextFormat(Qt::PlainText);
    widgets::useTextStyle(title, TextStyle::bodyLarge);
    texts->addWidget(title);
    if (m_options.subtitle) {
        auto *subtitle = new QLabel(*m_options.subtitle);
        subtitle->setTextFormat(Qt::PlainText);
        widgets::useTextStyle(subtitle, TextStyle::bodyMedium);
        texts->addWidget(subtitle);
    }
    row->addLayout(texts, 1);
    // The checkbox calls onSelect whether or not selecting is set, and ignores its new state
    // because the owner holds the value. A press on the card depends on the mode, see press().
    m_checkbox = new RoundCheckbox(m_options.value, [this](bool) {
        if (m_options.onSelect)
            m_options.onSelect();
    });
    row->addWidget(m_checkbox);
    column->addLayout(row);
    // When no divider is made, m_divider stays null, which is what hasDivider() reports.
    if (!m_options.dragging && !m_options.isLast) {
        m_divider = new Divider(14);
        column->addWidget(m_divider);
    }
    // Lets clicks on the texts reach the widgets beneath. The labels become children of the tile
    // once the row is added to its column, so this search has to come after that.
    for (QLabel *label : tile->findChildren<QLabel *>())
        label->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_card = new CommonCard(CommonCardType::filled, 0, tile);
    m_card->setSelected(m_options.value);
    if (!m_options.dragging)
        m_card->setOnPressed([this] { press(); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_card);
}

std::pair<double, double> SelectableItemCard::cornerRadii() const
{
    // While dragging, a height of 56 gives radii of 28. Otherwise just the outer ends of the list
    // are round: a middle card gets 0 and 0, a lone card 24 and 24.
    if (m_options.dragging)
        return { height() / 2.0, height() / 2.0 };
    return { m_options.isFirst ? 24.0 : 0.0, m_options.isLast ? 24.0 : 0.0 };
}

void SelectableItemCard::press()
{
    if (m_options.dragging)
        return;
    // While selecting, a press toggles through onSelect and onTap is left alone, even if onSelect
    // is empty.
    if (m_options.selecting) {
        if (m_options.onSelect)
            m_options.onSelect();
    } else if (m_options.onTap) {
        m_options.onTap();
    }
}

void SelectableItemCard::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The mask depends on the current size, and for a pill on the height, so it is built anew on
    // each resize.
    const auto [top, bottom] = cornerRadii();
    QPainterPath path;
    const QRectF r(rect());
    path.moveTo(r.left(), r.top() + top);
    // The outline runs clockwise, hence the sweeps of −90. Each box is twice the radius wide; at
    // radius 0 it is null, arcTo adds nothing and the straight lines meet in a square corner.
    path.arcTo(QRectF(r.left(), r.top(), 2 * top, 2 * top), 180, -90);
    path.lineTo(r.right() - top, r.top());
    path.arcTo(QRectF(r.right() - 2 * top, r.top(), 2 * top, 2 * top), 90, -90);
    path.lineTo(r.right(), r.bottom() - bottom);
    path.arcTo(QRectF(r.right() - 2 * bottom, r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 0, -90);
    path.lineTo(r.left() + bottom, r.bottom());
    path.arcTo(QRectF(r.left(), r.bottom() - 2 * bottom, 2 * bottom, 2 * bottom), 270, -90);
    path.closeSubpath();
    // The mask clips the child card as well, so the card needs no knowledge of its place in the
    // list.
    setMask(QRegion(path.toFillPolygon().toPolygon()));
}

CommonScaffold *makeSubPage(const QString &title, QList<QWidget *> actions, QWidget *body)
{
    // The scaffold takes the body before the actions, the reverse of this function's order.
    return new CommonScaffold(title, body, std::move(actions));
}

} // namespace tv::widgets
