/*
 * Lays out and paints a popup menu, its rows and the frosted button. openLoginMenu() wraps the
 * caller's panel in a LoginMenuRoute and pushes that on a navigator. The route positions the panel
 * in place() on each resize, and its paintEvent() draws the card from the panel's resulting
 * geometry, so the two stay aligned. Rows and button paint themselves with fixed offsets, which
 * their sizeHint() repeats; a change to one must be made in the other.
 */
#include "pages/settings/ToolsMenu.h"

#include "widgets/KitTheme.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <algorithm>

namespace tv::pages::settings {

using widgets::KitTheme;

// ---- LoginMenuRow

LoginMenuRow::LoginMenuRow(char32_t leading, const QString &label, bool marked, QWidget *trailing, QWidget *parent)
    : QAbstractButton(parent)
    , m_leading(leading)
    , m_marked(marked)
{
    setText(label);
    setCursor(Qt::PointingHandCursor);
    setFixedHeight(48);
    // The layout exists only for a trailing widget, and sizeHint() relies on that. The stretch
    // pushes the widget to the right edge, and the layout makes it a child of the row.
    if (trailing) {
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(0, 0, 16, 0);
        row->addStretch(1);
        row->addWidget(trailing);
    }
}

QSize LoginMenuRow::sizeHint() const
{
    QFont font = KitTheme::instance().font(widgets::TextStyle::bodyLarge);
    // Measured in bold even for unmarked rows, since paintEvent() draws the marked row in bold.
    font.setBold(true);
    const int textWidth = QFontMetrics(font).horizontalAdvance(text());
    int trailing = 0;
    if (layout())
        trailing = layout()->sizeHint().width();
    // The text starts at 16 + 18 + 12 = 46 whether or not there is a glyph. A marked row with a
    // 160 wide label and no trailing widget asks for 46 + 160 + 16 + 28 = 250; an unmarked one
    // with a 100 wide label needs 162 and gets the minimum of 200.
    return { std::max(200, 16 + 18 + 12 + textWidth + 16 + trailing + (m_marked ? 28 : 0)), 48 };
}

void LoginMenuRow::paintEvent(QPaintEvent *)
{
    const widgets::KitPalette &pal = KitTheme::instance().palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    if (m_hovered || isDown())
        p.fillRect(rect(), widgets::withAlpha(pal.onSurface, isDown() ? 30 : 20));
    const QColor color = m_marked ? pal.primary : pal.onSurface;
    if (m_leading) {
        p.setFont(KitTheme::iconFont(18));
        p.setPen(color);
        p.drawText(QRect(16, 0, 18, height()), Qt::AlignCenter, KitTheme::iconText(m_leading));
    }
    QFont font = KitTheme::instance().font(widgets::TextStyle::bodyLarge);
    font.setBold(m_marked);
    p.setFont(font);
    p.setPen(color);
    p.drawText(QRect(16 + 18 + 12, 0, width() - 46 - 16, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

void LoginMenuRow::enterEvent(QEnterEvent *event)
{
    m_hovered = true;
    update();
    QAbstractButton::enterEvent(event);
}

void LoginMenuRow::leaveEvent(QEvent *event)
{
    m_hovered = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// ---- LoginMenuRoute

LoginMenuRoute::LoginMenuRoute(QWidget *panel, const QWidget *anchor, QWidget *parent)
    : Route(parent)
    , m_panel(panel)
    , m_anchor(anchor)
{
    setObjectName(QStringLiteral("loginMenu"));
    // The route becomes the panel's parent, so the panel is destroyed along with it.
    panel->setParent(this);
    setDurations(0, 0);
}

void LoginMenuRoute::place()
{
    const QSize hint = m_panel->sizeHint();
    // Used when there is no anchor or it has been destroyed, which the QPointer reports as null.
    QPoint anchorBottomRight(width() - 16, 56);
    if (m_anchor) {
        const QWidget *a = m_anchor;
        // Both points go through the window to give the anchor's corner in route coordinates;
        // mapTo() needs the anchor to be inside this same window.
        anchorBottomRight = a->mapTo(window(), QPoint(a->width(), a->height())) - mapTo(window(), QPoint(0, 0));
    }
    // The inner max keeps the upper bound from falling below the lower one, which std::clamp does
    // not allow. With a route 400 wide and a panel 200 wide, an anchor edge at 396 gives 196,
    // clamped to 192.
    const int x = std::clamp(anchorBottomRight.x() - hint.width(), 8, std::max(8, width() - hint.width() - 8));
    const int y = std::clamp(anchorBottomRight.y() + 10, 0, std::max(0, height() - hint.height() - 8));
    // A panel taller than the space below y is cut to fit: 400 high in a route of 300 gives y = 0
    // and height 300.
    m_panel->setGeometry(x, y, hint.width(), std::min(hint.height(), height() - y));
    update();
}

void LoginMenuRoute::resizeEvent(QResizeEvent *event)
{
    Route::resizeEvent(event);
    place();
}

void LoginMenuRoute::mousePressEvent(QMouseEvent *event)
{
    if (!m_panel->geometry().contains(event->position().toPoint()))
        requestPop();
    event->accept();
}

void LoginMenuRoute::paintEvent(QPaintEvent *)
{
    // The card: a soft shadow (elevation 4) under a rounded surface.
    const widgets::KitPalette &pal = KitTheme::instance().palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(m_panel->geometry());
    // Four faint layers overlap, so the shadow darkens towards the card. Each is shifted 2 down:
    // the outermost reaches 2 above the card and 6 below it.
    for (int i = 4; i >= 1; --i) {
        QPainterPath shadow;
        shadow.addRoundedRect(card.adjusted(-i, -i + 2, i, i + 2), 16 + i, 16 + i);
        p.fillPath(shadow, QColor(0, 0, 0, 10));
    }
    QPainterPath path;
    path.addRoundedRect(card, 16, 16);
    p.fillPath(path, pal.surfaceContainer);
}

LoginMenuRoute *openLoginMenu(const QWidget *anchor, QWidget *panel)
{
    widgets::Navigator *nav = widgets::Navigator::of(anchor);
    if (!nav)
        nav = widgets::Navigator::appNavigator();
    if (!nav) {
        // The panel is taken over even on failure, so the caller must not use it after a null
        // return.
        delete panel;
        return nullptr;
    }
    auto *route = new LoginMenuRoute(panel, anchor);
    nav->push(route);
    return route;
}

// ---- FrostedMenuButton

FrostedMenuButton::FrostedMenuButton(char32_t glyph, QWidget *parent)
    : QAbstractButton(parent)
    , m_glyph(glyph)
{
    setCursor(Qt::PointingHandCursor);
}

void FrostedMenuButton::setDot(const std::optional<QColor> &dot)
{
    m_dot = dot;
    update();
}

QSize FrostedMenuButton::sizeHint() const
{
    int w = 40;
    if (!text().isEmpty()) {
        QFont font = KitTheme::instance().font(widgets::TextStyle::labelLarge);
        font.setPointSizeF(12);
        font.setBold(true);
        // Must match the font and the text offset in paintEvent(). A 50 wide text gives 40 + 5 +
        // 50 + 8 = 103.
        w += 5 + QFontMetrics(font).horizontalAdvance(text()) + 8;
    }
    return { w, 40 };
}

void FrostedMenuButton::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath box;
    // The half pixel inset centres the 1 wide outline on whole pixels and keeps it inside the
    // widget.
    box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 20, 20);
    p.fillPath(box, QColor(255, 255, 255, isDown() ? 70 : underMouse() ? 55 : 40));
    p.setPen(QPen(QColor(255, 255, 255, 80), 1));
    p.drawPath(box);
    const QRect glyphRect(8, 8, 24, 24);
    p.setFont(KitTheme::iconFont(22));
    p.setPen(Qt::white);
    p.drawText(glyphRect, Qt::AlignCenter, KitTheme::iconText(m_glyph));
    if (m_dot) {
        // QRect::right() is 31 here, one less than x + width, so the dot spans 24 to 33 and
        // overlaps the glyph's top right corner.
        const QRectF dot(glyphRect.right() - 7, glyphRect.top() - 1, 9, 9);
        p.setBrush(*m_dot);
        p.setPen(QPen(Qt::white, 1));
        p.drawEllipse(dot);
    }
    if (!text().isEmpty()) {
        QFont font = KitTheme::instance().font(widgets::TextStyle::labelLarge);
        font.setPointSizeF(12);
        font.setBold(true);
        p.setFont(font);
        p.setPen(Qt::white);
        p.drawText(QRect(glyphRect.right() + 5, 0, width() - glyphRect.right() - 5, height()), Qt::AlignVCenter | Qt::AlignLeft,
                   text());
    }
}

} // namespace tv::pages::settings
