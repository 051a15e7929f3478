/*
 * Shows a widget as a modal dialog over the current page and sizes its content to the room there
 * is. showAppDialog wraps the child in a DialogRoute and pushes it on a navigator; execAppDialog
 * does the same and waits for the result as a coroutine. The route centres the child and, while
 * entering or leaving, paints a snapshot of it in place of the live widget. CommonDialog provides
 * title, scrolling content and actions; when its window or content changes it recomputes the
 * content height and has the route place it again.
 */
#include "widgets/AppDialog.h"

#include "widgets/Curves.h"
#include "widgets/KitTheme.h"
#include "widgets/Retranslate.h"

#include <QCoroSignal>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tv::widgets {

// ---- DialogRoute

DialogRoute::DialogRoute(QWidget *child, const AppDialogOptions &options, QWidget *parent)
    : Route(parent)
    , m_child(child)
    , m_dismissible(options.barrierDismissible)
{
    child->setParent(this);
    setDurations(enterMs, exitMs);
    setAccessibleName(u"Dismiss"_s);
    // Changes inside the child post their layout request to the child itself, where event() does
    // not see it; the filter catches those.
    child->installEventFilter(this);
}

// The child's updateGeometry() (a notice whose images settled, for one) is
// posted to its parent, this route: its new size hint is taken at once.
bool DialogRoute::event(QEvent *event)
{
    if (event->type() == QEvent::LayoutRequest)
        relayout();
    return Route::event(event);
}

bool DialogRoute::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_child && event->type() == QEvent::LayoutRequest)
        relayout();
    return Route::eventFilter(watched, event);
}

void DialogRoute::setBackground(const QImage &background)
{
    // Only the first picture registers the retranslate handler. Later calls just replace the
    // picture, so handlers do not pile up.
    const bool first = m_background.isNull();
    m_background = BlurredBackground(background);
    if (!first || background.isNull())
        return;
    // The page beneath shows the new texts once its own steps and layouts ran.
    retranslateLater(this, [this] {
        QTimer::singleShot(0, this, [this] {
            m_background = BlurredBackground(blurredBeneath(this));
            update();
        });
    });
}

double DialogRoute::enterOpacity(double t)
{
    // The fade takes the first 30 percent of the progress: 0.15 gives an opacity of 0.5, and from
    // 0.3 on the child is opaque while it is still growing.
    return std::clamp(t / 0.3, 0.0, 1.0);
}

double DialogRoute::enterScale(double t)
{
    // The scale runs from 0.8 to 1.0; where the curve gives 0.5 it is 0.9.
    return 0.8 + 0.2 * curves::decelerate.transform(t);
}

// Width is settled first, then the height that goes with it. In a route of 400 by 600, a child
// that would like 500 by 200 gets a width of 400; if its text needs 260 at that width, it becomes
// 400 by 260 and is placed at y 170.
void DialogRoute::relayout()
{
    // The child's own bounds (a fixed or a maximum width) hold first; a child
    // that expands takes the room up to them, a margin from the window's
    // sides; the route's size bounds everything.
    QSize hint = m_child->sizeHint().expandedTo(m_child->minimumSizeHint());
    if (m_child->sizePolicy().horizontalPolicy() & QSizePolicy::ExpandFlag)
        hint.setWidth(std::max(hint.width(), width() - 2 * sideMargin));
    hint = hint.expandedTo(m_child->minimumSize()).boundedTo(m_child->maximumSize()).boundedTo(size());
    if (m_child->hasHeightForWidth()) {
        // The height for the width the child gets, not for the one it would like.
        const int wanted = std::max(hint.height(), m_child->heightForWidth(hint.width()));
        hint.setHeight(std::min({ height(), m_child->maximumHeight(), wanted }));
    }
    QRect r(QPoint(0, 0), hint);
    r.moveCenter(rect().center());
    m_child->setGeometry(r);
}

void DialogRoute::resizeEvent(QResizeEvent *event)
{
    Route::resizeEvent(event);
    relayout();
}

// Swaps the live child for a snapshot while the route moves, and back once it has fully entered.
// The route must have its size by the first call, since the snapshot is taken at the child's
// geometry.
void DialogRoute::progressChanged()
{
    const double t = progress();
    // Leaving never counts as done, so a route being closed takes a fresh snapshot and keeps it to
    // the end.
    const bool done = isEntering() ? t >= 1.0 : false;
    if (!done && !m_animating) {
        relayout();
        // The grab must come before the effect is set, because it renders through the child's
        // effect and would come out empty at opacity 0. The effect then hides the live child
        // without changing its geometry.
        m_snapshot = m_child->grab();
        auto *effect = new QGraphicsOpacityEffect(m_child);
        effect->setOpacity(0.0);
        m_child->setGraphicsEffect(effect);
        m_animating = true;
    } else if (done && m_animating) {
        m_child->setGraphicsEffect(nullptr);
        m_snapshot = QPixmap();
        m_animating = false;
    }
    update();
}

void DialogRoute::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const double t = std::clamp(progress(), 0.0, 1.0);
    p.setOpacity(t);
    m_background.draw(p, rect());
    p.fillRect(rect(), QColor::fromRgba(barrierColor));
    // At rest the live child paints itself, and the route draws just the background and the
    // barrier.
    if (!m_animating || m_snapshot.isNull())
        return;
    // Entering fades and grows; leaving only fades, in step with the barrier.
    const double opacity = isEntering() ? enterOpacity(t) : t;
    const double scale = isEntering() ? enterScale(t) : 1.0;
    const QRectF target = m_child->geometry();
    p.setOpacity(opacity);
    p.translate(target.center());
    p.scale(scale, scale);
    p.translate(-target.width() / 2, -target.height() / 2);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The source rectangle is in the pixmap's own pixels and the target in widget units. At a
    // device pixel ratio of 2, a child of 300 by 200 has a 600 by 400 snapshot that is fitted back
    // to 300 by 200.
    p.drawPixmap(QRectF(QPointF(0, 0), target.size()), m_snapshot, QRectF(m_snapshot.rect()));
}

void DialogRoute::mousePressEvent(QMouseEvent *event)
{
    // A press the child ignores is passed up to this route too, so the position is checked before
    // the dialog is closed.
    if (!m_child->geometry().contains(event->position().toPoint()) && m_dismissible)
        requestPop();
    // Accepted even when nothing is dismissed, so that the press does not travel on to the widgets
    // that hold this route.
    event->accept();
}

// Takes over the child in every case: without a navigator it is deleted, null is returned and done
// is not called, so the caller must not use the child afterwards.
DialogRoute *showAppDialog(QWidget *child, const AppDialogOptions &options, RouteCallback done)
{
    Navigator *nav = options.context ? Navigator::of(options.context) : nullptr;
    if (!nav)
        nav = Navigator::appNavigator();
    if (!nav) {
        qWarning("showAppDialog: no navigator to show the dialog on");
        delete child;
        return nullptr;
    }
    auto *route = new DialogRoute(child, options);
    // The picture is taken before the push, so the dialog itself is not in it.
    if (options.blurBackground)
        route->setBackground(blurredSnapshot(nav));
    route->onFinished(std::move(done));
    nav->push(route);
    return route;
}

QCoro::Task<RouteResult> execAppDialog(QWidget *child, AppDialogOptions options)
{
    // The callback and the coroutine share the result, so it stays valid whichever of them goes
    // last.
    auto result = std::make_shared<RouteResult>();
    DialogRoute *route = showAppDialog(child, options, [result](const RouteResult &value) { *result = value; });
    // With no navigator there is no route to wait for; the child is already deleted and the answer
    // is empty.
    if (!route)
        co_return std::nullopt;
    co_await qCoro(route, &Route::finished);
    co_return *result;
}

// ---- CommonDialog

QString CommonDialog::title() const
{
    return m_title->text();
}

void CommonDialog::setTitle(const QString &title)
{
    m_title->setText(title);
}

CommonDialog::CommonDialog(const QString &title, QWidget *content, QList<QWidget *> actions, QMargins contentPadding,
                           QWidget *parent)
    : QWidget(parent)
    , m_title(new QLabel(title))
    , m_content(content)
    , m_scroll(new QScrollArea)
    , m_actions(new QHBoxLayout)
{
    setObjectName(u"CommonDialog"_s);
    // Characters that look like markup appear in the title as they are.
    m_title->setTextFormat(Qt::PlainText);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 24, 0, 24);
    layout->setSpacing(0);
    widgets::useTextStyle(m_title, TextStyle::headlineSmall);
    m_title->setWordWrap(true);
    m_title->setContentsMargins(24, 0, 24, 0);
    layout->addWidget(m_title);
    // The label already has its parent from the layout here; shown without one, it would open as a
    // window of its own.
    m_title->setVisible(!title.isEmpty());

    auto *padded = new QWidget;
    auto *paddedLayout = new QVBoxLayout(padded);
    paddedLayout->setContentsMargins(contentPadding);
    paddedLayout->addWidget(content);
    m_scroll->setWidget(padded);
    m_scroll->setWidgetResizable(true);
    m_scroll->setFrameShape(QFrame::NoFrame);
    m_scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_scroll->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    m_scroll->viewport()->setAutoFillBackground(false);
    // setWidget() turns background filling on for its widget, so this has to come after it for the
    // dialog's rounded surface to show through.
    padded->setAutoFillBackground(false);
    // A layout request on this holder is the sign that the content changed size; eventFilter waits
    // for it.
    padded->installEventFilter(this);
    layout->addWidget(m_scroll, 1);

    m_actions->setContentsMargins(24, 24, 24, 0);
    m_actions->setSpacing(8);
    layout->addLayout(m_actions);
    setActions(actions);
    useKitColor(this, QPalette::WindowText, &KitPalette::onSurface);
    useKitColor(this, QPalette::Text, &KitPalette::onSurface);
}

// Replaces the whole row. The old widgets are scheduled for deletion, so a widget still in the row
// must not be passed in again.
void CommonDialog::setActions(const QList<QWidget *> &actions, const QList<QWidget *> &leading)
{
    while (QLayoutItem *item = m_actions->takeAt(0)) {
        // Deletion is deferred because the call may come from the click of one of these very
        // buttons. The stretch has no widget, and its item is simply deleted.
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    for (QWidget *action : leading)
        m_actions->addWidget(action);
    // The stretch takes the free width and so separates the leading widgets from the actions.
    m_actions->addStretch(1);
    for (QWidget *action : actions)
        m_actions->addWidget(action);
}

// A value of 0 or less sets no limit of its own. A dialog not yet visible picks the value up in
// showEvent.
void CommonDialog::setContentMaxHeight(int height)
{
    m_contentMaxHeight = height;
    if (isVisible())
        applyWindowSize();
}

QSize CommonDialog::contentBox(const QSize &window)
{
    // A window of 400 by 800 gives the full 300 by 500; one of 320 by 400 gives 280 by 360. Below
    // 40 the result is 0, never negative.
    return { std::max(0, std::min(window.width() - 40, 300)), std::max(0, std::min(window.height() - 40, 500)) };
}

int CommonDialog::contentHeightAt(int width) const
{
    const QWidget *inner = m_scroll->widget();
    // Wrapped texts are as tall as their lines at the area's width, not at
    // the width they would like.
    const int wanted = inner->hasHeightForWidth() ? inner->heightForWidth(width) : inner->sizeHint().height();
    return std::max(wanted, inner->minimumSizeHint().height());
}

// The height of everything around the scroll area, which applyWindowSize takes off the room. A row
// added to the layout has to be counted here too.
int CommonDialog::chromeHeight(int width) const
{
    const QMargins margins = layout()->contentsMargins();
    int height = margins.top() + margins.bottom() + m_actions->sizeHint().height();
    // isHidden() tells whether the title itself was hidden, whereas isVisible() would also depend
    // on the dialog being shown.
    if (!m_title->isHidden())
        height += m_title->heightForWidth(width);
    return height;
}

// The content gets the height it wants up to a limit and scrolls beyond that. In a room of 400 by
// 600 with 120 around the content and 40 for both margins, the limit is the smaller of 500 and
// 440: content of 300 stays at 300, and content of 700 is cut to 440.
void CommonDialog::applyWindowSize()
{
    // Resizing can lead back here through layout and resize events, so a nested call returns at
    // once.
    if (m_applying)
        return;
    m_applying = true;
    // The room is the route's (the area the dialog is centred in), else the window's.
    const QWidget *room = qobject_cast<DialogRoute *>(parentWidget()) ? parentWidget() : window();
    // A dialog that is its own window cannot measure itself against itself; this size makes
    // contentBox give its full 300 by 500.
    const QSize roomSize = room && room != this ? room->size() : QSize(340, 540);
    const QSize box = contentBox(roomSize);
    m_scroll->setFixedWidth(box.width());
    int limit = m_contentMaxHeight > 0 ? std::min(box.height(), m_contentMaxHeight) : box.height();
    // Title and actions stand inside the window too, never over the content.
    limit = std::max(0, std::min(limit, roomSize.height() - 2 * windowMargin - chromeHeight(box.width())));
    int height = std::min(limit, contentHeightAt(box.width()));
    if (height >= limit) {
        // Scrolling: the bar takes its width from the text.
        const int bar = m_scroll->verticalScrollBar()->sizeHint().width();
        height = std::min(limit, contentHeightAt(box.width() - bar));
    }
    m_scroll->setFixedHeight(height);
    // This only posts a layout request, so the route is also told directly and the new size is in
    // place on return.
    updateGeometry();
    if (auto *route = qobject_cast<DialogRoute *>(parentWidget()))
        route->relayout();
    m_applying = false;
}

void CommonDialog::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // The dialog may be shown again in another window, so the resize filter moves along with it.
    if (m_watched != window()) {
        if (m_watched)
            m_watched->removeEventFilter(this);
        m_watched = window();
        m_watched->installEventFilter(this);
    }
    applyWindowSize();
}

// Events are watched and passed on. A filter sees the content's layout request before the content
// handles it, so measuring waits one turn of the loop; a window resize is answered at once.
bool CommonDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_watched && event->type() == QEvent::Resize)
        applyWindowSize();
    // Content that changes (an error line, a longer text) resizes the dialog.
    if (watched == m_scroll->widget() && event->type() == QEvent::LayoutRequest && isVisible())
        QTimer::singleShot(0, this, &CommonDialog::applyWindowSize);
    return QWidget::eventFilter(watched, event);
}

void CommonDialog::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The corners outside the rounding stay unpainted, so what lies behind the dialog shows there.
    path.addRoundedRect(QRectF(rect()), 28, 28);
    p.fillPath(path, KitTheme::instance().palette().surfaceContainerHigh);
}

} // namespace tv::widgets
