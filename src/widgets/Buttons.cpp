/*
 * Paints the check box and the push buttons from the theme's palette, and lays a group of buttons
 * out in a row or a stack. A KitButton stores only its flags and colour overrides; the colours are
 * resolved in paintEvent, so a theme change needs no more than a new measure and a repaint.
 * sizeHint and paintEvent use the same glyph size, gap and font for labelled buttons and have to
 * change together. In ButtonRow, fitsInRow takes the decision that both heightForWidth and place
 * follow, so the height asked for agrees with the placement.
 */
#include "widgets/Buttons.h"

#include "widgets/KitTheme.h"

#include <QCoreApplication>
#include <QEnterEvent>
#include <QEvent>
#include <QFontMetrics>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>

namespace tv::widgets {

namespace {

class CheckBoxStyle : public QProxyStyle
{
public:
    void drawPrimitive(PrimitiveElement element, const QStyleOption *option, QPainter *painter,
                       const QWidget *widget) const override
    {
        // Anything but the check box indicator goes on to the base style, so other controls drawn
        // through this style look as before.
        if (element != PE_IndicatorCheckBox) {
            QProxyStyle::drawPrimitive(element, option, painter, widget);
            return;
        }
        const KitPalette &pal = KitTheme::instance().palette();
        const bool on = option->state & State_On;
        const bool enabled = option->state & State_Enabled;
        const QColor accent = enabled ? pal.primary : withAlpha(pal.onSurface, 97);
        // Three pixels are held back because half of the 1.5 wide outline falls outside the box:
        // an 18 pixel rect gives a side of 15, or 16.5 with its outline.
        const double side = std::min(option->rect.width(), option->rect.height()) - 3.0;
        QRectF box(0, 0, side, side);
        box.moveCenter(QRectF(option->rect).center());
        painter->save();
        painter->setRenderHint(QPainter::Antialiasing);
        painter->setPen(QPen(on ? accent : (enabled ? pal.onSurfaceVariant : accent), 1.5));
        painter->setBrush(on ? QBrush(accent) : QBrush(Qt::NoBrush));
        painter->drawRoundedRect(box, 2, 2);
        if (on) {
            QPainterPath tick;
            // The tick's points are fractions of the side, so it keeps its shape at any indicator
            // size.
            tick.moveTo(box.left() + side * 0.22, box.top() + side * 0.52);
            tick.lineTo(box.left() + side * 0.42, box.top() + side * 0.72);
            tick.lineTo(box.left() + side * 0.78, box.top() + side * 0.30);
            painter->setPen(QPen(enabled ? pal.onPrimary : pal.surface, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            painter->setBrush(Qt::NoBrush);
            painter->drawPath(tick);
        }
        painter->restore();
    }
};

} // namespace

// The application owns the style and deletes it; the QPointer then reads null instead of dangling.
// Call this once the application object exists, since without one the style gets no parent.
QStyle *checkBoxStyle()
{
    static QPointer<CheckBoxStyle> style;
    if (!style) {
        style = new CheckBoxStyle;
        style->setParent(QCoreApplication::instance());
    }
    return style;
}

KitButton::KitButton(Kind kind, const QString &text, QWidget *parent)
    : QAbstractButton(parent)
    , m_kind(kind)
{
    setText(text);
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus);
    // The label's style as the button's font (it paints from KitTheme).
    useTextStyle(this, TextStyle::labelLarge);
    // The label's font comes from the theme, so a change can alter the size hint as well as the
    // colours.
    connect(&KitTheme::instance(), &KitTheme::changed, this, [this] {
        updateGeometry();
        update();
    });
}

KitButton::KitButton(char32_t glyph, QWidget *parent)
    : KitButton(Kind::icon, QString(), parent)
{
    m_glyph = glyph;
}

void KitButton::setGlyph(char32_t glyph)
{
    m_glyph = glyph;
    updateGeometry();
    update();
}

void KitButton::setGlyphSize(int px)
{
    m_glyphSize = px;
    updateGeometry();
    update();
}

// The padding only enters sizeHint, and painting does not read the flag, so asking for a new
// layout is enough.
void KitButton::setCompact(bool compact)
{
    m_compact = compact;
    updateGeometry();
}

void KitButton::setMirrored(bool mirrored)
{
    m_mirrored = mirrored;
    update();
}

// An invalid colour leaves the kind's role colour in force, so passing QColor() for either one
// undoes its override.
void KitButton::setColors(const QColor &background, const QColor &foreground)
{
    m_background = background;
    m_foreground = foreground;
    update();
}

void KitButton::setGlyphColor(const QColor &color)
{
    m_glyphColor = color;
    update();
}

// An icon button is square: a 24 pixel glyph with padding 8 gives 40, or 32 when compact. For a
// text button a 60 pixel label gives 60 + 24 = 84, and a glyph adds 18 + 8 for 110. m_glyphSize
// counts for icon buttons only.
QSize KitButton::sizeHint() const
{
    if (m_kind == Kind::icon) {
        const int pad = m_compact ? 4 : 8;
        return { m_glyphSize + 2 * pad, m_glyphSize + 2 * pad };
    }
    const QFontMetrics fm(KitTheme::instance().font(TextStyle::labelLarge));
    const int hpad = m_compact ? 8 : (m_kind == Kind::text ? 12 : 24);
    int w = fm.horizontalAdvance(text()) + 2 * hpad;
    if (m_glyph)
        w += 18 + 8;
    return { w, m_compact ? 32 : 40 };
}

void KitButton::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void KitButton::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void KitButton::paintEvent(QPaintEvent *)
{
    const KitPalette &pal = KitTheme::instance().palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QColor bg, fg;
    switch (m_kind) {
    case Kind::filled:
        bg = pal.primary, fg = pal.onPrimary;
        break;
    case Kind::tonal:
        bg = pal.secondaryContainer, fg = pal.onSecondaryContainer;
        break;
    case Kind::outlined:
    case Kind::text:
        bg = Qt::transparent, fg = pal.primary;
        break;
    case Kind::icon:
        bg = Qt::transparent, fg = pal.onSurfaceVariant;
        break;
    }
    if (m_background.isValid())
        bg = m_background;
    if (m_foreground.isValid())
        fg = m_foreground;
    // This comes after the overrides, so a disabled button looks disabled even with its own
    // colours. A fully transparent background stays transparent, which keeps text, outlined and
    // icon buttons from gaining a fill.
    if (!isEnabled()) {
        fg = withAlpha(pal.onSurface, 97);
        if (bg.alpha() > 0)
            bg = withAlpha(pal.onSurface, 31);
    }
    // The half pixel inset puts the 1 pixel outline on pixel centres and inside the widget.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = m_kind == Kind::icon ? r.height() / 2 : r.height() / 2;
    QPainterPath shape;
    shape.addRoundedRect(r, radius, radius);
    p.fillPath(shape, bg);
    if (m_kind == Kind::outlined) {
        p.setPen(QPen(pal.outline, 1));
        p.drawPath(shape);
    }
    // Hover and press tint the shape with the foreground colour, so the effect also suits
    // overridden colours; pressed is the stronger of the two.
    if (isEnabled() && (m_hovered || isDown()))
        p.fillPath(shape, withAlpha(fg, isDown() ? 31 : 20));
    if (m_kind == Kind::icon) {
        p.setFont(KitTheme::iconFont(m_glyphSize));
        p.setPen(m_glyphColor.isValid() && isEnabled() ? m_glyphColor : fg);
        // Together these map x to width - x, so the widget's rect lands on itself and the glyph
        // stays centred while flipped.
        if (m_mirrored) {
            p.translate(width(), 0);
            p.scale(-1, 1);
        }
        p.drawText(rect(), Qt::AlignCenter, KitTheme::iconText(m_glyph));
        return;
    }
    p.setPen(fg);
    QRect content = rect();
    // Glyph, gap and label are centred as one group. At width 120 with a 50 pixel label the total
    // is 76, the glyph starts at 22 and the label at 22 + 26 = 48.
    if (m_glyph) {
        const QFontMetrics fm(KitTheme::instance().font(TextStyle::labelLarge));
        const int total = 18 + 8 + fm.horizontalAdvance(text());
        const int x = (width() - total) / 2;
        p.setFont(KitTheme::iconFont(18));
        p.drawText(QRect(x, 0, 18, height()), Qt::AlignCenter, KitTheme::iconText(m_glyph));
        content = QRect(x + 26, 0, total - 26, height());
    }
    p.setFont(KitTheme::instance().font(TextStyle::labelLarge));
    p.drawText(content, Qt::AlignCenter, text());
}

// ---- ButtonRow

ButtonRow::ButtonRow(const QList<QWidget *> &buttons, int spacing, QWidget *parent)
    : QWidget(parent)
    , m_buttons(buttons)
    , m_spacing(spacing)
{
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // The row becomes the buttons' parent but sets no geometry yet; place does that on the first
    // resize.
    for (QWidget *button : m_buttons)
        button->setParent(this);
}

// isHidden is true only for a button hidden itself, not for one whose window has yet to appear, so
// the row can be measured before it is shown.
QList<QWidget *> ButtonRow::shown() const
{
    QList<QWidget *> out;
    for (QWidget *button : m_buttons) {
        if (button && !button->isHidden())
            out.append(button);
    }
    return out;
}

bool ButtonRow::fitsInRow(int width) const
{
    const QList<QWidget *> buttons = shown();
    if (buttons.isEmpty())
        return true;
    // Two buttons at width 300 with spacing 12 get (300 - 12) / 2 = 144 each; one that wants 150
    // sends the whole group into a stack.
    const int share = (width - m_spacing * int(buttons.size() - 1)) / int(buttons.size());
    for (const QWidget *button : buttons) {
        if (button->sizeHint().width() > share)
            return false;
    }
    return true;
}

QSize ButtonRow::sizeHint() const
{
    const QList<QWidget *> buttons = shown();
    int widest = 0, tallest = 0;
    for (const QWidget *button : buttons) {
        widest = std::max(widest, button->sizeHint().width());
        tallest = std::max(tallest, button->sizeHint().height());
    }
    const int n = int(buttons.size());
    // The widest button sets the share, so fitsInRow holds at this width: hints of 80 and 100 with
    // spacing 12 give 212, a share of 100 each.
    return { n * widest + std::max(0, n - 1) * m_spacing, tallest };
}

// The row can shrink to its widest button, with the height it needs at that width.
QSize ButtonRow::minimumSizeHint() const
{
    int widest = 0;
    for (const QWidget *button : shown())
        widest = std::max(widest, button->minimumSizeHint().width());
    return { widest, heightForWidth(widest) };
}

int ButtonRow::heightForWidth(int width) const
{
    const QList<QWidget *> buttons = shown();
    if (fitsInRow(width))
        return sizeHint().height();
    int height = 0;
    for (const QWidget *button : buttons)
        height += button->sizeHint().height();
    // Stacked, two buttons 40 high with spacing 12 need 92. With no button shown, fitsInRow is
    // true and the height is 0.
    return height + std::max(0, int(buttons.size()) - 1) * m_spacing;
}

bool ButtonRow::event(QEvent *event)
{
    // A button's new text or visibility: the row is measured again.
    if (event->type() == QEvent::LayoutRequest) {
        // The buttons are placed here too, because a changed label may leave the row's own size as
        // it was and then no resize event follows.
        updateGeometry();
        place();
    }
    return QWidget::event(event);
}

void ButtonRow::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place();
}

void ButtonRow::place()
{
    const QList<QWidget *> buttons = shown();
    if (buttons.isEmpty())
        return;
    if (fitsInRow(width())) {
        const int n = int(buttons.size());
        // Integer division can leave pixels over: three buttons at width 301 with spacing 12 get
        // 92, 92 and 93.
        const int share = (width() - m_spacing * (n - 1)) / n;
        int x = 0;
        for (int i = 0; i < n; ++i) {
            // The last one takes what rounding left.
            const int w = i == n - 1 ? width() - x : share;
            buttons.at(i)->setGeometry(x, 0, w, height());
            x += w + m_spacing;
        }
        return;
    }
    int y = 0;
    for (QWidget *button : buttons) {
        const int h = button->sizeHint().height();
        button->setGeometry(0, y, width(), h);
        y += h + m_spacing;
    }
}

} // namespace tv::widgets
