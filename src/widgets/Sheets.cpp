/*
 * Opens secondary screens as sheets sliding over the current page, and draws the frame around
 * their content. The openers find a navigator, let the builder make the widget, wrap it in a route
 * and push that route; two of them first choose the form by the mobile view. Both routes place
 * their sheet in progressChanged, which resizing calls as well, so the sheet's geometry always
 * follows from the current size and progress. The frame is built before its route exists, so its
 * buttons look the route up only when clicked.
 */
#include "widgets/Sheets.h"

#include "widgets/Buttons.h"
#include "widgets/Curves.h"
#include "widgets/KitTheme.h"
#include "widgets/Retranslate.h"
#include "widgets/Scaffold.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QTimer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

namespace tv::widgets {

QString sheetTypeText(SheetType type)
{
    switch (type) {
    case SheetType::page:
        return u"SheetType.page"_s;
    case SheetType::sideSheet:
        return u"SheetType.sideSheet"_s;
    case SheetType::bottomSheet:
        return u"SheetType.bottomSheet"_s;
    }
    return {};
}

// ---- SideSheetRoute

SideSheetRoute::SideSheetRoute(QWidget *sheet, double maxWidth, const QImage &blurredBackground, QWidget *parent)
    : Route(parent)
    , m_sheet(sheet)
    , m_maxWidth(maxWidth)
    , m_background(blurredBackground)
{
    // The sheet becomes a child of the route and is deleted with it. No layout manages it:
    // progressChanged sets its geometry.
    sheet->setParent(this);
    sheet->setAutoFillBackground(true);
    useKitColor(sheet, QPalette::Window, &KitPalette::surface);
    setDurations(enterMs, exitMs);
    // Only a route that was given a picture takes a new one; the others stay unblurred.
    if (!m_background.isNull()) {
        // The page beneath shows the new texts once its own steps and layouts ran.
        retranslateLater(this, [this] {
            QTimer::singleShot(0, this, [this] {
                m_background = BlurredBackground(blurredBeneath(this));
                update();
            });
        });
    }
}

// The right-hand sheet moves without changing its width. In a route 1000 wide with a 360 wide
// sheet, a curve value of 0 puts the left edge at 1000, just out of view, 0.5 puts it at 820 and 1
// at 640.
QRectF SideSheetRoute::sheetRect(const QSizeF &size, double sheetWidth, double t)
{
    const double value = curves::sideSheet.transform(t);
    return { size.width() - sheetWidth * value, 0, sheetWidth, size.height() };
}

double SideSheetRoute::sheetWidth() const
{
    // The smallest of three limits wins, so a sheet may narrow itself through its own maximum
    // width, and a route 300 wide gives a 300 wide sheet even when 360 was asked for.
    return std::min({ m_maxWidth, double(m_sheet->maximumWidth()), double(width()) });
}

void SideSheetRoute::progressChanged()
{
    m_sheet->setGeometry(sheetRect(size(), sheetWidth(), progress()).toRect());
    // Moving the sheet repaints only what it covers or uncovers, while the barrier's opacity
    // changes over the whole route.
    update();
}

void SideSheetRoute::resizeEvent(QResizeEvent *event)
{
    Route::resizeEvent(event);
    progressChanged();
}

void SideSheetRoute::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    // One opacity serves both the picture and the barrier, so they fade in together. The picture
    // must be drawn first, as the half-transparent barrier lies on top of it.
    p.setOpacity(std::clamp(progress(), 0.0, 1.0));
    m_background.draw(p, rect());
    p.fillRect(rect(), QColor::fromRgba(barrierColor));
}

void SideSheetRoute::mousePressEvent(QMouseEvent *event)
{
    if (!m_sheet->geometry().contains(event->position().toPoint()))
        requestPop();
    // Accepted inside the sheet too, or the press would travel on to the widget the route lies in.
    event->accept();
}

// ---- BottomSheetRoute

BottomSheetRoute::BottomSheetRoute(QWidget *sheet, bool fullHeight, QWidget *parent)
    : Route(parent)
    , m_sheet(sheet)
    , m_fullHeight(fullHeight)
{
    sheet->setParent(this);
    // The sheet's height depends on its content, so the route listens for the sheet's layout
    // requests to place it again.
    sheet->installEventFilter(this);
    setDurations(250, 200);
}

// The wanted height is raised to the sheet's minimum and then cut to the limit, so the limit has
// the last word here. In a route 800 high that is not full height the limit is 450: a sheet
// wanting 600 gets 450, one wanting 300 with a minimum of 320 gets 320.
int BottomSheetRoute::sheetHeight() const
{
    const int limit = m_fullHeight ? height() : height() * 9 / 16;
    const int w = std::min(width(), 640);
    const int wanted = m_sheet->hasHeightForWidth() ? m_sheet->heightForWidth(w) : m_sheet->sizeHint().height();
    return std::min(limit, std::max({ wanted, m_sheet->minimumSizeHint().height(), m_sheet->minimumHeight() }));
}

void BottomSheetRoute::progressChanged()
{
    const int w = std::min(width(), 640);
    const int h = sheetHeight();
    const double t = curves::decelerate.transform(progress());
    // For a route 800 high and a sheet of 450, the top is at 800 when t is 0 and at 350 when t is
    // 1. A drag of 100 down moves it to 450; an upward drag is negative and counts as 0, so the
    // sheet can't leave the bottom edge.
    const int y = int(height() - h * t + std::max(0.0, m_drag));
    m_sheet->setGeometry((width() - w) / 2, y, w, h);
    update();
}

void BottomSheetRoute::resizeEvent(QResizeEvent *event)
{
    Route::resizeEvent(event);
    progressChanged();
}

bool BottomSheetRoute::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_sheet && event->type() == QEvent::LayoutRequest)
        progressChanged();
    return Route::eventFilter(watched, event);
}

void BottomSheetRoute::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setOpacity(std::clamp(progress(), 0.0, 1.0));
    p.fillRect(rect(), QColor::fromRgba(0x8A000000));
}

void BottomSheetRoute::mousePressEvent(QMouseEvent *event)
{
    if (!m_sheet->geometry().contains(event->position().toPoint())) {
        requestPop();
    } else {
        // A press inside the sheet arrives here when the widgets under it left it unhandled, so
        // controls in the sheet keep their own presses. The position is in the route's
        // coordinates, which stay put while the sheet moves.
        m_dragStart = event->position().y();
    }
    event->accept();
}

void BottomSheetRoute::mouseMoveEvent(QMouseEvent *event)
{
    if (!m_dragStart)
        return;
    m_drag = event->position().y() - *m_dragStart;
    progressChanged();
}

void BottomSheetRoute::mouseReleaseEvent(QMouseEvent *)
{
    // Decided before the drag is reset: a sheet 450 high goes when pulled down by more than 150.
    // The reset then puts the sheet back at its progress position, so a short drag springs back
    // and a closing sheet leaves from there.
    const bool dismiss = m_drag > m_sheet->height() / 3.0;
    m_dragStart.reset();
    m_drag = 0;
    progressChanged();
    if (dismiss)
        requestPop();
}

// ---- openers

Route *showSideSheet(const std::function<QWidget *()> &builder, double maxWidth, const QWidget *context, bool blur,
                     bool useRootNavigator, RouteCallback done)
{
    // With no navigator at all the result is null, and neither the builder nor the callback has
    // run. The blurred picture is taken before the push, so it shows the page without the sheet.
    Navigator *nav = useRootNavigator ? Navigator::rootOf(context) : Navigator::of(context);
    if (!nav)
        nav = Navigator::appNavigator();
    if (!nav)
        return nullptr;
    auto *route = new SideSheetRoute(builder(), maxWidth, blur ? blurredSnapshot(nav) : QImage());
    route->onFinished(std::move(done));
    return nav->push(route);
}

Route *showPageOrSideSheet(const QWidget *context, const SheetBuilder &builder, const PageOrSideSheetOptions &options,
                           RouteCallback done)
{
    // The form is chosen at this call and told to the builder. The side sheet goes to the root
    // navigator, unlike the one of showSheet, which uses the nearest navigator and is always
    // blurred.
    if (KitTheme::instance().isMobileView() || options.forcePage)
        return openAdaptivePage(builder(SheetType::page), context, std::move(done));
    return showSideSheet([builder] { return builder(SheetType::sideSheet); }, options.width.value_or(defaultSideSheetWidth),
                         context, options.blur, true, std::move(done));
}

Route *openBottomSheet(const QWidget *context, const std::function<QWidget *()> &builder, bool fullHeight, RouteCallback done)
{
    // Falls back in the same order as showSideSheet, and also returns null without calling the
    // builder when nothing is found.
    Navigator *nav = Navigator::of(context);
    if (!nav)
        nav = Navigator::appNavigator();
    if (!nav)
        return nullptr;
    auto *route = new BottomSheetRoute(builder(), fullHeight);
    route->onFinished(std::move(done));
    return nav->push(route);
}

Route *showSheet(const QWidget *context, const SheetBuilder &builder, const SheetOptions &options, RouteCallback done)
{
    if (KitTheme::instance().isMobileView())
        return openBottomSheet(
            context, [builder] { return builder(SheetType::bottomSheet); }, options.fullHeight, std::move(done));
    return showSideSheet([builder] { return builder(SheetType::sideSheet); }, defaultSideSheetWidth, context, true, false,
                         std::move(done));
}

// ---- AdaptiveSheetScaffold

AdaptiveSheetScaffold::AdaptiveSheetScaffold(SheetType type, QWidget *body, const QString &title, QList<QWidget *> actions,
                                             QWidget *parent)
    : QWidget(parent)
    , m_type(type)
{
    setObjectName(u"AdaptiveSheetScaffold"_s);
    useSurfaceTextColors(this);
    auto *bar = new QWidget;
    bar->setObjectName(u"sheetBar"_s);
    auto *row = new QHBoxLayout(bar);
    row->setContentsMargins(4, 0, 8, 0);
    row->setSpacing(4);
    const bool ownActions = !actions.isEmpty();
    // A page has a back button. A side sheet has one only when it has actions, since these take
    // the end of the bar where its close button would be. A bottom sheet has neither, as it is
    // left by its barrier or by dragging, and its title is centred when no actions stand beside
    // it.
    m_back = type == SheetType::page || (type == SheetType::sideSheet && ownActions);
    m_close = type == SheetType::sideSheet && !ownActions;
    m_centred = type == SheetType::bottomSheet && !ownActions;
    if (m_back) {
        auto *back = new KitButton(icons::arrowBack);
        back->setObjectName(u"back"_s);
        connect(back, &KitButton::clicked, this, [this] {
            if (Route *route = Route::of(this))
                route->requestPop();
        });
        row->addWidget(back);
    }
    auto *titleLabel = new QLabel(title);
    m_title = titleLabel;
    // Keeps a title that contains markup from being interpreted.
    titleLabel->setTextFormat(Qt::PlainText);
    titleLabel->setObjectName(u"sheetTitle"_s);
    widgets::useTextStyle(titleLabel, TextStyle::titleLarge);
    titleLabel->setContentsMargins(m_back ? 4 : 12, 0, 0, 0);
    titleLabel->setAlignment(m_centred ? Qt::AlignCenter : Qt::AlignLeft | Qt::AlignVCenter);
    row->addWidget(titleLabel, 1);
    if (m_close) {
        auto *close = new KitButton(icons::close);
        close->setObjectName(u"close"_s);
        connect(close, &KitButton::clicked, this, [this] {
            if (Route *route = Route::of(this))
                route->requestPop();
        });
        row->addWidget(close);
    }
    for (QWidget *action : actions)
        row->addWidget(action);
    if (!actions.isEmpty() || m_close)
        row->addSpacing(8);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // The handle and its gap come on top of the bar, so the body starts at 16 + 4 + 56 = 76. This
    // form has no inner scaffold and takes the body straight into the layout.
    if (type == SheetType::bottomSheet) {
        layout->addSpacing(16);
        auto *handle = new QWidget;
        handle->setObjectName(u"dragHandle"_s);
        handle->setFixedSize(32, 4);
        handle->setAutoFillBackground(true);
        useKitColor(handle, QPalette::Window, &KitPalette::onSurfaceVariant);
        layout->addWidget(handle, 0, Qt::AlignHCenter);
        bar->setFixedHeight(56);
        bar->setContentsMargins(8, 0, 8, 0);
        layout->addWidget(bar);
        layout->addWidget(body, 1);
        return;
    }
    bar->setFixedHeight(CommonScaffold::titleBarHeight);
    auto *scaffold = new CommonScaffold(title, body);
    // The finished bar replaces the scaffold's own, so that there is only one title and one way
    // back.
    scaffold->setAppBar(bar);
    layout->addWidget(scaffold);
}

void AdaptiveSheetScaffold::setTitle(const QString &title)
{
    m_title->setText(title);
}

void AdaptiveSheetScaffold::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor surface = KitTheme::instance().palette().surface;
    if (m_type != SheetType::bottomSheet) {
        p.fillRect(rect(), surface);
        return;
    }
    // Only the top corners are rounded, with radius 28 from arcs in 56 wide boxes. Angles run
    // counter-clockwise from the right, so 180 with a sweep of -90 leads from the left edge up to
    // the top. What lies outside the path stays unpainted and shows the barrier.
    QPainterPath path;
    const QRectF r(rect());
    path.moveTo(r.left(), r.bottom() + 1);
    path.lineTo(r.left(), r.top() + 28);
    path.arcTo(QRectF(r.left(), r.top(), 56, 56), 180, -90);
    path.lineTo(r.right() - 28, r.top());
    path.arcTo(QRectF(r.right() + 1 - 56, r.top(), 56, 56), 90, -90);
    path.lineTo(r.right() + 1, r.bottom() + 1);
    path.closeSubpath();
    p.fillPath(path, surface);
}

} // namespace tv::widgets
