/*
 * Shows menus over the page at a point tied to a widget. PopupMenuAnchor::open() works out that
 * point, builds the menu and pushes a PopupMenuRoute, which places the menu and does so again when
 * the anchor, its own size or the menu's layout changes. Inside, ActionMenuList turns items into
 * rows: a plain item closes the route and then runs its action, while one with children slides a
 * nested list in through CrossSlide. The slide's size hint is that of the child on top, which is
 * how the menu takes the size of the list being shown.
 */
#include "widgets/PopupMenu.h"

#include "base/Ids.h"
#include "widgets/Buttons.h"
#include "widgets/Curves.h"
#include "widgets/KitTheme.h"

#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>
#include <cmath>

using namespace Qt::StringLiterals;

namespace tv::widgets {

// ---- ActionMenuRow

ActionMenuRow::ActionMenuRow(const ActionMenuItem &item, int minWidth, int spacing, double fontSize, QWidget *parent)
    : QAbstractButton(parent)
    , m_item(item)
    , m_minWidth(minWidth)
    , m_spacing(spacing)
    , m_fontSize(fontSize)
{
    setText(item.label);
    // A disabled button emits no clicked, so a dimmed row can neither act nor open a sub-list.
    setEnabled(!isDimmed());
    setCursor(isDimmed() ? Qt::ArrowCursor : Qt::PointingHandCursor);
}

QSize ActionMenuRow::sizeHint() const
{
    // The same pixel size as in paintEvent(), or the measured width would not fit the drawn text.
    QFont f = font();
    f.setPixelSize(int(std::lround(m_fontSize)));
    const QFontMetrics fm(f);
    // The 64 is the space paintEvent() keeps free at the right. With spacing 16, a text 100 wide
    // needs 180, or 215 with an icon; the minimum width then applies.
    int w = m_spacing + fm.horizontalAdvance(text()) + 64;
    if (m_item.icon)
        w += 19 + m_spacing;
    return { std::max(m_minWidth, w), m_spacing * 2 + std::max(19, fm.height()) };
}

void ActionMenuRow::paintEvent(QPaintEvent *)
{
    const KitPalette &pal = KitTheme::instance().palette();
    QPainter p(this);
    if (underMouse() && isEnabled())
        p.fillRect(rect(), withAlpha(pal.onSurface, isDown() ? 31 : 20));
    QColor color = pal.onSurface;
    if (isDimmed())
        color = withAlpha(color, 77);
    p.setPen(color);
    // Walks from left to right in the steps sizeHint() added up, so the two have to change
    // together.
    int x = m_spacing;
    if (m_item.icon) {
        p.setFont(KitTheme::iconFont(19));
        p.drawText(QRect(x, 0, 19, height()), Qt::AlignCenter, KitTheme::iconText(m_item.icon));
        x += 19 + m_spacing;
    }
    QFont f = font();
    f.setPixelSize(int(std::lround(m_fontSize)));
    p.setFont(f);
    p.drawText(QRect(x, 0, width() - x - 64, height()), Qt::AlignVCenter | Qt::AlignLeft, text());
}

// ---- CrossSlide

CrossSlide::CrossSlide(QWidget *first, QWidget *second, State state, int durationMs, QWidget *parent)
    : QWidget(parent)
    , m_first(first)
    , m_second(second)
    , m_state(state)
    , m_value(state == State::showSecond ? 1.0 : 0.0)
    , m_animation(new QVariantAnimation(this))
{
    first->setParent(this);
    if (second)
        second->setParent(this);
    m_animation->setDuration(durationMs);
    // m_value runs from 0, the first child showing, to 1, the second; each animation step stores
    // it and lays both children out again.
    connect(m_animation, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_value = v.toDouble();
        apply();
    });
    apply();
}

void CrossSlide::setSecond(QWidget *second)
{
    // Deleted later rather than at once, so a handler still running inside the old widget can
    // return.
    if (m_second && m_second != second)
        m_second->deleteLater();
    m_second = second;
    if (second) {
        second->setParent(this);
        // A child added to a parent that is already visible stays hidden until it is shown.
        second->show();
    }
    updateGeometry();
    apply();
}

void CrossSlide::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    m_animation->stop();
    // Starts from where the slide stands now, so turning back at 0.4 goes from 0.4 to 0 without a
    // jump.
    m_animation->setStartValue(m_value);
    m_animation->setEndValue(state == State::showSecond ? 1.0 : 0.0);
    m_animation->start();
    // The size hint changes with the state at once and does not follow the animation.
    updateGeometry();
    apply();
}

QWidget *CrossSlide::topChild() const
{
    // Without a second child the first stays on top, whatever the state says.
    return m_state == State::showSecond && m_second ? m_second.data() : m_first;
}

QSize CrossSlide::sizeHint() const
{
    return topChild()->sizeHint();
}

void CrossSlide::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    apply();
}

// Places both children for the current m_value. The first moves out to the left and fades
// linearly, while the second comes in from the right on an eased curve: at 0.5 and a width of 200,
// the first stands at -100 with half opacity. It runs on each animation step, resize and change of
// state or child.
void CrossSlide::apply()
{
    const double v = m_value;
    const double secondT = curves::easeOut.transform(v);
    const double firstT = 1.0 - v; // linear, mapped from 1 down to 0
    const QSize s = size();
    auto setOpacity = [](QWidget *w, double opacity) {
        // Setting no effect deletes the old one, so a child at rest is painted directly and not
        // through an off-screen copy.
        if (opacity >= 1.0) {
            w->setGraphicsEffect(nullptr);
            return;
        }
        // The effect is reused from step to step; the widget owns it once it is set.
        auto *effect = qobject_cast<QGraphicsOpacityEffect *>(w->graphicsEffect());
        if (!effect) {
            effect = new QGraphicsOpacityEffect(w);
            w->setGraphicsEffect(effect);
        }
        effect->setOpacity(opacity);
    };
    m_first->setGeometry(QRect(QPoint(int(-(1.0 - firstT) * s.width()), 0), s));
    setOpacity(m_first, firstT);
    if (m_second) {
        m_second->setGeometry(QRect(QPoint(int((1.0 - secondT) * s.width()), 0), s));
        setOpacity(m_second, secondT);
    }
    QWidget *top = topChild();
    // The other child, or null when there is no second one.
    QWidget *below = top == m_first ? m_second.data() : m_first;
    top->raise();
    top->setAttribute(Qt::WA_TransparentForMouseEvents, false);
    top->setEnabled(true);
    if (below) {
        // The child sliding away is still partly visible and must not take clicks.
        below->setAttribute(Qt::WA_TransparentForMouseEvents, true);
        below->setFocusPolicy(Qt::NoFocus);
    }
}

// ---- ActionMenuList

ActionMenuList::ActionMenuList(QList<ActionMenuItem> items, int minWidth, int spacing, double fontSize, QWidget *parent)
    : QWidget(parent)
    , m_items(std::move(items))
    , m_minWidth(minWidth)
    , m_spacing(spacing)
    , m_fontSize(fontSize)
{
    auto *column = new QWidget;
    auto *layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    for (int i = 0; i < m_items.size(); ++i) {
        // A copy for the lambda below, which outlives this loop.
        const ActionMenuItem item = m_items[i];
        auto *row = new ActionMenuRow(item, minWidth, spacing, fontSize);
        connect(row, &QAbstractButton::clicked, this, [this, item] {
            // An item with children only opens its sub-list; its own onPressed is not run.
            if (!item.children.isEmpty()) {
                showSub(item);
                return;
            }
            // Close the popup first, then act.
            if (Route *route = Route::of(this))
                route->close();
            if (item.onPressed)
                item.onPressed();
        });
        m_rows.append(row);
        layout->addWidget(row);
        // Dividers stand between rows only, so three rows get two.
        if (i + 1 < m_items.size()) {
            auto *divider = new QWidget;
            divider->setFixedHeight(1);
            divider->setAutoFillBackground(true);
            useKitColor(divider, QPalette::Window, &KitPalette::outlineVariant);
            layout->addWidget(divider);
        }
    }
    // The empty second widget is a filler until showSub() puts a real panel in its place.
    m_slide = new CrossSlide(column, new QWidget, CrossSlide::State::showFirst, 250);
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(m_slide);
}

// Builds a new panel, a back button and title above a nested ActionMenuList, for each opening. As
// the nested list has a slide of its own, sub-lists can go to any depth.
void ActionMenuList::showSub(const ActionMenuItem &item)
{
    m_subTitle = item.label;
    m_showingSub = true;
    auto *panel = new QWidget;
    auto *layout = new QVBoxLayout(panel);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *header = new QWidget;
    auto *headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(8, 6, 0, 2);
    headerRow->setSpacing(4);
    auto *back = new KitButton(icons::arrowBackIos);
    back->setObjectName(u"subBack"_s);
    back->setGlyphSize(18);
    back->setMirrored(layoutDirection() == Qt::RightToLeft);
    connect(back, &KitButton::clicked, this, &ActionMenuList::hideSub);
    headerRow->addWidget(back);
    auto *title = new QLabel(item.label);
    // Keeps a label that looks like markup from being laid out as rich text.
    title->setTextFormat(Qt::PlainText);
    headerRow->addWidget(title, 1);
    layout->addWidget(header);
    m_subList = new ActionMenuList(item.children, m_minWidth, m_spacing, m_fontSize);
    layout->addWidget(m_subList);
    m_subBack = back;
    // The panel goes in before the state changes, so the slide moves the new one; setSecond()
    // disposes of the previous panel with the list and back button inside it.
    m_slide->setSecond(panel);
    m_slide->setState(CrossSlide::State::showSecond);
    updateGeometry();
    if (auto *route = Route::of(this))
        route->update();
}

// Leaves the panel in place so it can be seen sliding out; the next showSub() replaces it.
void ActionMenuList::hideSub()
{
    m_showingSub = false;
    m_slide->setState(CrossSlide::State::showFirst);
    updateGeometry();
}

// ---- PopupMenuPanel

PopupMenuPanel::PopupMenuPanel(QList<ActionMenuItem> items, QWidget *parent)
    : QWidget(parent)
    , m_list(new ActionMenuList(std::move(items), 200, 16, 15))
{
    setObjectName(u"PopupMenuPanel"_s);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 8);
    layout->addWidget(m_list);
}

void PopupMenuPanel::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // Half a pixel in on all sides puts the one-pixel outline on pixel centres and keeps it within
    // the widget.
    path.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 14, 14);
    p.fillPath(path, KitTheme::instance().palette().surfaceContainer);
    p.setPen(QPen(withAlpha(KitTheme::instance().palette().shadow, 40), 1));
    p.drawPath(path);
}

// ---- PopupMenuRoute

PopupMenuRoute::PopupMenuRoute(QWidget *menu, QPointF anchor, QWidget *parent)
    : Route(parent)
    , m_menu(menu)
    , m_anchor(anchor)
    , m_id(tv::makeUniqueId())
{
    menu->setParent(this);
    // The route places the menu by hand, without a layout, so it has to watch for the menu's
    // layout requests itself.
    menu->installEventFilter(this);
    setDurations(0, 0);
}

void PopupMenuRoute::setAnchor(QPointF anchor)
{
    m_anchor = anchor;
    place();
}

// Puts the menu's right edge 48 right of the anchor and its top 8 above it, then moves it into the
// room available. Anchor (300, 100) with a 200 x 240 menu in 800 x 600 gives (148, 92); an anchor
// at x 790 would give 638 and is held at 584, which leaves 16 at the right.
QPoint popupMenuTopLeft(QPointF anchor, QSize menu, QSize available)
{
    const int right = int(std::lround(anchor.x() + 48));
    const int top = int(std::lround(anchor.y() - 8));
    // A menu larger than the room left: it starts at the edge.
    const int x = std::clamp(right - menu.width(), 0, std::max(0, available.width() - 16 - menu.width()));
    const int y = std::clamp(top, 0, std::max(0, available.height() - 16 - menu.height()));
    return { x, y };
}

void PopupMenuRoute::place()
{
    // A menu without a size hint of its own keeps the size it was given.
    const QSize hint = m_menu->sizeHint().isValid() ? m_menu->sizeHint() : m_menu->size();
    const QPoint topLeft = popupMenuTopLeft(m_anchor, hint, size());
    // The height is limited to that of the route; the width stays as hinted.
    m_menu->setGeometry(topLeft.x(), topLeft.y(), hint.width(), std::min(hint.height(), height()));
}

void PopupMenuRoute::resizeEvent(QResizeEvent *event)
{
    Route::resizeEvent(event);
    place();
}

bool PopupMenuRoute::eventFilter(QObject *watched, QEvent *event)
{
    // Sent when the menu's contents change their size needs, as when a sub-list opens, so the menu
    // is sized and placed anew.
    if (watched == m_menu && event->type() == QEvent::LayoutRequest)
        place();
    return Route::eventFilter(watched, event);
}

void PopupMenuRoute::mousePressEvent(QMouseEvent *event)
{
    if (!m_menu->geometry().contains(event->position().toPoint()))
        requestPop();
    // Accepted inside and outside the menu, so the press does not travel on to the parent widget.
    event->accept();
}

// ---- PopupMenuAnchor

PopupMenuAnchor::PopupMenuAnchor(std::function<QWidget *(Open)> builder, std::function<QWidget *()> menu, QWidget *parent)
    : QWidget(parent)
    , m_menu(std::move(menu))
{
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The builder runs once and receives a function that opens the menu at an offset from this
    // widget's top left corner.
    layout->addWidget(builder([this](QPointF offset) { open(offset); }));
}

// Adds the stored offset to this widget's corner in the navigator's coordinates: corner (40, 60)
// and offset (10, 20) give (50, 80). An existing route is moved along.
void PopupMenuAnchor::recompute()
{
    Navigator *nav = Navigator::of(this);
    const QPointF corner = nav ? QPointF(mapTo(nav, QPoint(0, 0))) : QPointF(mapToGlobal(QPoint(0, 0)));
    m_anchorPosition = corner + m_openOffset;
    if (m_route)
        m_route->setAnchor(m_anchorPosition);
}

void PopupMenuAnchor::open(QPointF offset)
{
    m_openOffset = offset;
    // Needed before the route is made, since its constructor takes m_anchorPosition.
    recompute();
    Navigator *nav = Navigator::of(this);
    if (!nav)
        return;
    m_open = true;
    // The menu is built anew for each opening.
    auto *route = new PopupMenuRoute(m_menu(), m_anchorPosition);
    m_route = route;
    // The route may finish after this widget has been destroyed, so the callback checks before it
    // clears the flag.
    QPointer<PopupMenuAnchor> self(this);
    route->onFinished([self](const RouteResult &) {
        if (self)
            self->m_open = false;
    });
    nav->push(route);
}

void PopupMenuAnchor::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Keeps an open menu at the same offset from the widget; with none open, open() recomputes
    // anyway.
    if (m_open)
        recompute();
}

void PopupMenuAnchor::moveEvent(QMoveEvent *event)
{
    QWidget::moveEvent(event);
    if (m_open)
        recompute();
}

} // namespace tv::widgets
