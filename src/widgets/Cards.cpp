/*
 * Builds the kit's selectable cards and the small parts shown in them: headers, round check boxes,
 * badges and colour scheme previews. CommonCard is the base the others extend or hold: its state
 * goes through currentColors, which feeds both paintEvent and the palette its children inherit, so
 * a change of state has to call applyForeground as well as update. A press reaches the card
 * because decorative children let mouse events through, and it then runs the stored callback. The
 * selected and checked states are set from outside; a click only reports and does not change them.
 */
#include "widgets/Cards.h"

#include "widgets/LayoutUtils.h"
#include "widgets/SchemePrefetch.h"
#include "widgets/SmallViews.h"
#include "widgets/TextMetrics.h"

#include <QEnterEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tv::widgets {

// Only a plain card gets a border, so active has no effect on a filled one. An active border is
// the primary colour at alpha 204 when selected and 153 when not; without active, a selected card
// has it at full strength.
CardColors cardColors(const KitPalette &p, CommonCardType type, bool selected, bool active)
{
    CardColors c;
    if (type == CommonCardType::plain) {
        c.fill = selected ? p.secondaryContainer : p.surfaceContainerLow;
        c.foreground = selected ? p.onSecondaryContainer : p.onSurfaceVariant;
        if (active)
            c.border = withAlpha(p.primary, selected ? 204 : 153);
        else
            c.border = selected ? p.primary : p.surfaceContainerHighest;
    } else {
        c.fill = selected ? withAlpha(p.secondaryContainer, 204) : p.surfaceContainerHigh;
        c.foreground = selected ? p.onSecondaryContainer : p.onSurfaceVariant;
    }
    return c;
}

// ---- CommonCard

CommonCard::CommonCard(CommonCardType type, double radius, QWidget *child, QWidget *parent)
    : QAbstractButton(parent)
    , m_type(type)
    , m_radius(radius)
    , m_child(child)
    , m_layout(new QVBoxLayout(this))
{
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(u"button"_s);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    if (child)
        m_layout->addWidget(child);
    // The callback is looked up at each click, so setOnPressed can replace it later without a new
    // connection.
    connect(this, &QAbstractButton::clicked, this, [this] {
        if (m_onPressed)
            m_onPressed();
    });
    connect(&KitTheme::instance(), &KitTheme::changed, this, [this] {
        applyForeground();
        update();
    });
    applyForeground();
}

// The select view is shown or hidden along with the state, and the foreground is applied again
// because selection changes the text colour too.
void CommonCard::setSelected(bool selected)
{
    if (m_selected == selected)
        return;
    m_selected = selected;
    if (m_selectView)
        m_selectView->setVisible(m_selected);
    applyForeground();
    update();
}

// An empty function makes the card inert: the arrow cursor returns, paintEvent drops the hover
// tint and the mouse handlers pass events on.
void CommonCard::setOnPressed(std::function<void()> onPressed)
{
    m_onPressed = std::move(onPressed);
    setCursor(m_onPressed ? Qt::PointingHandCursor : Qt::ArrowCursor);
}

// The card takes ownership of the view and deletes the one before; null just removes it. The view
// lies over the content outside the layout, so it gets its geometry here and again in resizeEvent.
void CommonCard::setSelectView(QWidget *view)
{
    delete m_selectView;
    m_selectView = view;
    if (view) {
        view->setParent(this);
        view->setGeometry(rect());
        view->setVisible(m_selected);
        view->raise();
    }
}

bool CommonCard::selectViewShown() const
{
    // isHidden asks about the view itself, so the answer holds even before the card's window is on
    // screen.
    return m_selectView && m_selected && !m_selectView->isHidden();
}

void CommonCard::setInfo(const std::optional<Info> &info)
{
    delete m_header;
    if (!info)
        return;
    // The bottom padding is 0 because the card's child follows directly below and brings its own
    // spacing.
    QMargins padding(int(scaleSizeNoGrow(16)), int(scaleSizeNoGrow(16)), int(scaleSizeNoGrow(16)), 0);
    auto *header = new InfoHeader(*info, {}, padding);
    m_header = header;
    m_layout->insertWidget(0, header);
}

// While an override is set, the theme's palette is not used for this card's colours; an empty
// value goes back to it.
void CommonCard::setPaletteOverride(const std::optional<KitPalette> &palette)
{
    m_paletteOverride = palette;
    applyForeground();
    update();
}

CardColors CommonCard::currentColors() const
{
    const KitPalette &p = m_paletteOverride ? *m_paletteOverride : KitTheme::instance().palette();
    return cardColors(p, m_type, m_selected, isActive());
}

// Children that set no colour of their own inherit these roles, which is how a label's text
// follows the selection. Three roles are set because widgets differ in which one they draw text
// with.
void CommonCard::applyForeground()
{
    QPalette pal = palette();
    const CardColors c = currentColors();
    pal.setColor(QPalette::WindowText, c.foreground);
    pal.setColor(QPalette::Text, c.foreground);
    pal.setColor(QPalette::ButtonText, c.foreground);
    setPalette(pal);
}

QSize CommonCard::sizeHint() const
{
    return m_layout->sizeHint();
}

QSize CommonCard::minimumSizeHint() const
{
    return m_layout->minimumSize();
}

void CommonCard::resizeEvent(QResizeEvent *event)
{
    QAbstractButton::resizeEvent(event);
    if (m_selectView)
        m_selectView->setGeometry(rect());
}

void CommonCard::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CommonCard::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void CommonCard::mousePressEvent(QMouseEvent *event)
{
    // An ignored press travels on to the parent widget, so a card without a callback does not
    // block something clickable around it. The release handler has to make the same choice, or the
    // parent would see only half of the click.
    if (!m_onPressed) {
        event->ignore();
        return;
    }
    QAbstractButton::mousePressEvent(event);
}

void CommonCard::mouseReleaseEvent(QMouseEvent *event)
{
    if (!m_onPressed) {
        event->ignore();
        return;
    }
    QAbstractButton::mouseReleaseEvent(event);
}

void CommonCard::paintEvent(QPaintEvent *)
{
    const CardColors c = currentColors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // Inset by half a pixel so that the 1 pixel border is not cut at the widget's edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath path;
    path.addRoundedRect(r, m_radius, m_radius);
    p.fillPath(path, c.fill);
    // The tint goes over the fill and under the border, and only on cards that can be pressed.
    if (m_onPressed && (m_hovered || isDown()))
        p.fillPath(path, withAlpha(c.foreground, isDown() ? 26 : 18));
    if (c.border) {
        p.setPen(QPen(*c.border, 1));
        p.drawPath(path);
    }
}

// ---- InfoHeader

QMarginsF InfoHeader::effectivePadding(bool hasActions, std::optional<QMargins> padding)
{
    const double inset = scaleSizeNoGrow(16);
    QMarginsF m = padding ? QMarginsF(*padding) : QMarginsF(inset, inset, inset, inset);
    // The action box is taller than the title by scaleSize(16), and 8 less above and below makes
    // up for it. Unscaled, with a title 20 high, that is 16 + 20 + 16 = 52 without actions and 8 +
    // 36 + 8 = 52 with them, so headers of both sorts line up.
    if (hasActions) {
        const double less = scaleSizeNoGrow(8);
        m.setTop(m.top() - less);
        m.setBottom(m.bottom() - less);
    }
    return m;
}

double InfoHeader::actionsHeight()
{
    return TextMetrics::current().titleSmallHeight() + scaleSize(16);
}

InfoHeader::InfoHeader(const Info &info, QList<QWidget *> actions, std::optional<QMargins> padding, QWidget *parent)
    : QWidget(parent)
    , m_label(new TooltipText(info.label, TextStyle::titleSmall))
{
    setObjectName(u"InfoHeader"_s);
    const QMarginsF m = effectivePadding(!actions.isEmpty(), padding);
    auto *row = new QHBoxLayout(this);
    row->setContentsMargins(int(std::lround(m.left())), int(std::lround(m.top())), int(std::lround(m.right())),
                            int(std::lround(m.bottom())));
    row->setSpacing(8);
    // Both follow a change of scheme (a header of an open page kept the
    // light scheme's grey in dark mode).
    if (info.icon) {
        auto *icon = new QLabel(KitTheme::iconText(info.icon));
        icon->setFont(KitTheme::iconFont(20));
        useKitColor(icon, QPalette::WindowText, &KitPalette::onSurfaceVariant);
        row->addWidget(icon);
    }
    restyle(m_label, [label = m_label] { label->setColor(KitTheme::instance().palette().onSurfaceVariant); });
    // The stretch gives the title the spare width, which pushes the actions to the right edge.
    row->addWidget(m_label, 1);
    if (!actions.isEmpty()) {
        auto *box = new QWidget;
        // The fixed height keeps tall action buttons from making the header grow.
        box->setFixedHeight(int(std::lround(actionsHeight())));
        auto *boxRow = new QHBoxLayout(box);
        boxRow->setContentsMargins(0, 0, 0, 0);
        boxRow->addStretch(1);
        for (QWidget *action : actions)
            boxRow->addWidget(action);
        row->addWidget(box);
    }
}

// ---- TextCard

namespace {
QWidget *paddedText(const QString &text)
{
    auto *label = new QLabel(text);
    // Plain text shows a label that contains markup characters as it is written.
    label->setTextFormat(Qt::PlainText);
    widgets::useTextStyle(label, TextStyle::bodyMedium);
    label->setContentsMargins(12, 12, 12, 12);
    // Without this the label could take the press meant for the card beneath it.
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    return label;
}
} // namespace

TextCard::TextCard(const QString &label, bool selected, std::function<void()> onPressed, QWidget *parent)
    : CommonCard(CommonCardType::plain, 14, paddedText(label), parent)
{
    setSelected(selected);
    setOnPressed(std::move(onPressed));
}

// ---- RoundCheckbox

RoundCheckbox::RoundCheckbox(bool value, std::function<void(bool)> onChanged, QWidget *parent)
    : QAbstractButton(parent)
    , m_onChanged(std::move(onChanged))
{
    setCheckable(true);
    setChecked(value);
    setFocusPolicy(Qt::NoFocus);
    // With no callback there is nobody to report to, so the box is disabled and drawn in the faded
    // colour.
    setEnabled(bool(m_onChanged));
    setFixedSize(24, 24);
}

// This changes the state without calling m_onChanged, so an owner can answer a report with it and
// not cause another.
void RoundCheckbox::setValue(bool value)
{
    setChecked(value);
}

void RoundCheckbox::nextCheckState()
{
    // The parent owns the value: report the new one and wait to be told.
    const bool next = !isChecked();
    // The base class would flip the state here. Instead, a click on an unchecked box reports true
    // and isChecked stays false until setValue(true).
    if (m_onChanged)
        m_onChanged(next);
}

void RoundCheckbox::paintEvent(QPaintEvent *)
{
    const KitPalette &pal = KitTheme::instance().palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = QRectF(rect()).adjusted(3, 3, -3, -3);
    if (isChecked()) {
        p.setBrush(isEnabled() ? pal.primary : withAlpha(pal.onSurface, 97));
        p.setPen(Qt::NoPen);
        p.drawEllipse(r);
        p.setFont(KitTheme::iconFont(14));
        p.setPen(pal.onPrimary);
        p.drawText(r, Qt::AlignCenter, KitTheme::iconText(icons::check));
    } else {
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(isEnabled() ? pal.onSurfaceVariant : withAlpha(pal.onSurface, 97), 2));
        // The path is drawn in by 1 because half of the 2 pixel pen lies outside it: a 16 pixel
        // circle with its pen covers the same 18 pixels as the filled, checked one.
        p.drawEllipse(r.adjusted(1, 1, -1, -1));
    }
}

// ---- CheckboxCard

CheckboxCard::CheckboxCard(bool value, QWidget *title, std::function<void()> onSelected, std::function<void()> onPressed,
                           QWidget *parent)
    : QWidget(parent)
{
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(16, 4, 16, 4);
    auto *tile = new QWidget;
    auto *row = new QHBoxLayout(tile);
    row->setContentsMargins(16, 12, 16, 12);
    row->addWidget(title, 1);
    // The reported value is dropped, so onSelected has to work out the new state itself. The
    // wrapper is never empty, so the box stays enabled even when onSelected is, and a click then
    // does nothing.
    m_checkbox = new RoundCheckbox(value, [onSelected](bool) {
        if (onSelected)
            onSelected();
    });
    row->addWidget(m_checkbox);
    tile->setMinimumHeight(int(std::ceil(TextMetrics::current().bodyMediumHeight() + 32)));
    // Clicks on the title go through to the card and run onPressed, while the check box keeps its
    // own clicks for onSelected.
    title->setAttribute(Qt::WA_TransparentForMouseEvents);
    m_card = new CommonCard(CommonCardType::filled, 18, tile);
    // The card's highlight and the check box are two separate states that start from the same
    // value; a later change has to reach both.
    m_card->setSelected(value);
    m_card->setOnPressed(std::move(onPressed));
    outer->addWidget(m_card);
}

// ---- SelectedBadge

SelectedBadge::SelectedBadge(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(24, 24);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// An invalid colour brings back the theme's inversePrimary.
void SelectedBadge::setColor(const QColor &color)
{
    m_color = color;
    update();
}

void SelectedBadge::paintEvent(QPaintEvent *)
{
    const KitPalette &pal = KitTheme::instance().palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(m_color.isValid() ? m_color : pal.inversePrimary);
    p.drawEllipse(QRectF(rect()));
    p.setFont(KitTheme::iconFont(16));
    p.setPen(pal.onSurface);
    p.drawText(rect(), Qt::AlignCenter, KitTheme::iconText(icons::check));
}

// ---- ColorSchemeBox

namespace {
class SchemePreview : public QWidget
{
public:
    SchemePreview(const KitPalette &scheme)
        : m_scheme(scheme)
    {
        setFixedSize(72, 72);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath circle;
        // A radius of 36 on a 72 pixel square makes a full circle, and the clip cuts the
        // rectangles below to it.
        circle.addRoundedRect(QRectF(0, 0, 72, 72), 36, 36);
        p.setClipPath(circle);
        // Two columns without spacing: primary spans both rows on the left.
        p.fillRect(QRectF(0, 0, 36, 72), m_scheme.primary);
        p.fillRect(QRectF(36, 0, 36, 36), m_scheme.secondary);
        // A scheme without a tertiary colour shows its secondary in both right-hand quarters.
        p.fillRect(QRectF(36, 36, 36, 36), m_scheme.tertiary.isValid() ? m_scheme.tertiary : m_scheme.secondary);
    }

private:
    KitPalette m_scheme;
};

} // namespace

// Without a seed the box stands for the system's scheme and carries a corner icon. The scheme is
// worked out here for the brightness in force at this moment and passed to the preview, the card
// and the badge, so they show the offered colours and not the current theme's.
ColorSchemeBox::ColorSchemeBox(std::optional<QColor> seed, bool selected, std::function<void()> onPressed, QWidget *parent)
    : QWidget(parent)
    , m_seed(seed)
    , m_scheme(KitTheme::instance().schemeFor(seed.value_or(systemSchemeSeed()), KitTheme::instance().isDark()))
{
    auto *holder = new QWidget;
    auto *l = new QVBoxLayout(holder);
    l->setContentsMargins(8, 8, 8, 8);
    l->addWidget(new SchemePreview(m_scheme), 0, Qt::AlignCenter);
    m_card = new CommonCard(CommonCardType::plain, 14, holder, this);
    m_card->setPaletteOverride(m_scheme);
    m_card->setSelected(selected);
    m_card->setOnPressed(std::move(onPressed));
    auto *badge = new SelectedBadge;
    badge->setColor(m_scheme.inversePrimary);
    // The select view is stretched over the whole card, so the fixed-size badge needs a holder
    // whose layout centres it. The holder also lets clicks through to the card.
    auto *badgeHolder = new QWidget;
    badgeHolder->setAttribute(Qt::WA_TransparentForMouseEvents);
    auto *bl = new QVBoxLayout(badgeHolder);
    bl->addWidget(badge, 0, Qt::AlignCenter);
    m_card->setSelectView(badgeHolder);
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    if (!seed) {
        auto *icon = new QLabel(KitTheme::iconText(icons::colorize), this);
        // resizeEvent finds the icon by this name among the direct children, so the name and the
        // parent must stay as they are.
        icon->setObjectName(u"cornerIcon"_s);
        icon->setFont(KitTheme::iconFont(20));
        icon->setFixedSize(20, 20);
        icon->setAttribute(Qt::WA_TransparentForMouseEvents);
        QPalette pal = icon->palette();
        pal.setColor(QPalette::WindowText, m_scheme.primary);
        icon->setPalette(pal);
        icon->raise();
    }
}

void ColorSchemeBox::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // The card is the largest centred square: a box of 120 by 100 gives a side of 100 with its
    // left edge at 10.
    const int side = std::min(width(), height());
    const QRect card((width() - side) / 2, (height() - side) / 2, side, side);
    m_card->setGeometry(card);
    if (auto *icon = findChild<QLabel *>(u"cornerIcon"_s, Qt::FindDirectChildrenOnly)) {
        // QRect::right() is one less than the true edge, hence the + 1. With that card the 20
        // pixel icon goes to x = 109 + 1 - 4 - 20 = 86 and y = 76, which leaves 4 pixels to the
        // corner's sides.
        icon->move(card.right() + 1 - 4 - 20, card.bottom() + 1 - 4 - 20);
        icon->raise();
    }
}

} // namespace tv::widgets
