/*
 * Shows banners and grouped links taken from remote configuration. The state object loads the two
 * parts separately and emits changed() as a load begins or ends; the page then swaps its body for
 * a spinner, an error, the content or an empty notice, judged in that order. The links come from a
 * document whose address is in the cached config, the banners from the config the resolver
 * returns. Grid, tiles and banner place and paint themselves, and the banner drives its slides
 * with a timer and an animation.
 */
#include "pages/account/MorePage.h"

#include "base/AppLogger.h"
#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/account/AccountFormat.h"
#include "pages/account/AccountSupport.h"
#include "pages/account/AccountWidgets.h"
#include "panel/ApiHostResolver.h"
#include "panel/PanelError.h"
#include "state/Links.h"
#include "state/UserMessages.h"
#include "widgets/Buttons.h"
#include "widgets/KitTheme.h"
#include "widgets/LoadBody.h"
#include "widgets/NetworkImageView.h"
#include "widgets/PlainText.h"
#include "widgets/Retranslate.h"
#include "widgets/Scaffold.h"

#include <QEasingCurve>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QResizeEvent>
#include <QScrollArea>
#include <QVBoxLayout>
#include <QVariantAnimation>

namespace tv::pages::account {

// ---- state ---------------------------------------------------------------------------

MorePageState::MorePageState(QWidget *context, QObject *parent)
    : QObject(parent)
    , m_context(context)
{
}

MorePageState::~MorePageState()
{
    isActive = false;
}

// Both loads run side by side. loadLinks goes first and reads the cached config at once, so it
// does not wait for the config that loadRemoteConfig is about to ask for.
void MorePageState::start()
{
    detach(loadLinks());
    detach(loadRemoteConfig());
}

// A failure only empties the banner list and sets no error, so the links can still be shown on
// their own.
QCoro::Task<> MorePageState::loadRemoteConfig()
{
    QPointer<MorePageState> self(this);
    loadingConfig = true;
    Q_EMIT changed();
    try {
        const panel::RemoteAppConfig config = co_await hostResolver().getRemoteConfig();
        if (!self || !isActive)
            co_return;
        carouselItems.clear();
        // An item without an image address is dropped, as there would be nothing to draw; the
        // others keep their order.
        for (const panel::CarouselItem &item : config.Carousel) {
            if (!item.Carouselimages.isEmpty())
                carouselItems.append(item);
        }
    } catch (...) {
        if (!self || !isActive)
            co_return;
        carouselItems.clear();
    }
    loadingConfig = false;
    Q_EMIT changed();
}

// Keeps three results apart: no address in the cached config clears linksConfig without an error,
// a document replaces it, and a failure sets error. After a failure the old linksConfig stays in
// place, but the page looks at error first.
QCoro::Task<> MorePageState::loadLinks()
{
    QPointer<MorePageState> self(this);
    loadingLinks = true;
    error.reset();
    Q_EMIT changed();
    const std::optional<panel::RemoteAppConfig> config = panel::cachedRemoteConfig();
    if (!config || config->More.isEmpty()) {
        loadingLinks = false;
        linksConfig.reset();
        Q_EMIT changed();
        co_return;
    }
    try {
        const std::optional<panel::MoreLinksConfig> document = co_await panel::fetchMoreLinksConfig(config->More);
        if (!self || !isActive)
            co_return;
        // A missing document takes the same way out as a failed request. The text thrown here
        // reaches only the log, since the page shows a general message.
        if (!document)
            throw panel::PanelError(QStringLiteral("no links document"));
        linksConfig = document;
        loadingLinks = false;
    } catch (...) {
        const QString text = panel::failureText(std::current_exception());
        if (!self || !isActive)
            co_return;
        loadingLinks = false;
        error = texts().cannotGetConfigError();
        AppLogger::instance().log(QStringLiteral("加载更多链接配置异常: ") + text);
    }
    Q_EMIT changed();
}

// Both loads are started before the first await, so they overlap, and the task ends when the
// slower one is done.
QCoro::Task<> MorePageState::refresh()
{
    QCoro::Task<> links = loadLinks();
    QCoro::Task<> config = loadRemoteConfig();
    co_await std::move(links);
    co_await std::move(config);
}

// Returns true when a refresh was started and false when the call came too early. Only a started
// refresh moves lastRefresh, so impatient presses do not lengthen the wait. The loads made by
// start() do not count.
bool MorePageState::refreshThrottled()
{
    const qint64 now = defaultClock().elapsedMs();
    if (lastRefresh && now - *lastRefresh < refreshThrottleMs) {
        const qint64 elapsed = now - *lastRefresh;
        if (isActive)
            controller::userMessages().showSnack(texts().refreshTooFrequent(), 1500, state::SnackTone::plain, m_context);
        AppLogger::instance().log(QStringLiteral("刷新操作被防抖限制，距离上次刷新仅 ") + QString::number(elapsed)
                                  + QStringLiteral("ms"));
        return false;
    }
    lastRefresh = now;
    detach(refresh());
    return true;
}

void MorePageState::openLink(const panel::MoreLink &link)
{
    openRemoteLink(m_context, link.link);
}

// ---- link grid -----------------------------------------------------------------------

LinkGrid::LinkGrid(QWidget *parent)
    : QWidget(parent)
{
    // With this flag the surrounding layout asks heightForWidth; without it the grid would get a
    // height that ignores how many columns fit.
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
}

// The grid becomes the tile's parent and so its owner; m_tiles holds plain pointers, so a tile
// must not be deleted on its own. Placing happens in resizeEvent, which is why groupSection adds
// the tiles before the grid is laid out.
void LinkGrid::addTile(QWidget *tile)
{
    tile->setParent(this);
    m_tiles.append(tile);
    updateGeometry();
}

int LinkGrid::columns() const
{
    return moreColumns(width());
}

// Measures and places with one loop, so the height told to the layout is the height used. With
// five tiles of height 100 in 3 columns, the fourth opens the second row at y 110 and the result
// is 210.
int LinkGrid::place(int width, bool apply) const
{
    // Used as a divisor below, so moreColumns has to return at least 1 for any width, 0 included.
    const int cols = moreColumns(width);
    // Kept as a fraction so that rounding does not add up across a row: at 103.6 the third column
    // starts at int(2 * 113.6) = 227, where whole tile widths would give 226.
    const double tileWidth = moreTileWidth(width, cols);
    int y = 0;
    int rowHeight = 0;
    for (int i = 0; i < m_tiles.size(); ++i) {
        const int col = i % cols;
        if (col == 0 && i > 0) {
            y += rowHeight + 10;
            rowHeight = 0;
        }
        QWidget *tile = m_tiles[i];
        const int h = tile->hasHeightForWidth() ? tile->heightForWidth(int(tileWidth))
                                                : std::max(tile->sizeHint().height(), tile->minimumHeight());
        // A row is as tall as its tallest tile; shorter ones keep their own height and sit at the
        // top.
        rowHeight = std::max(rowHeight, h);
        if (apply)
            tile->setGeometry(int(col * (tileWidth + 10)), y, int(tileWidth), h);
    }
    return m_tiles.isEmpty() ? 0 : y + rowHeight;
}

int LinkGrid::heightForWidth(int width) const
{
    return place(width, false);
}

QSize LinkGrid::sizeHint() const
{
    // Before the first layout the width says little, so the hint is measured for at least 400
    // pixels. The real height comes from heightForWidth.
    return QSize(400, place(std::max(width(), 400), false));
}

void LinkGrid::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    place(event->size().width(), true);
}

namespace {

// A button that paints itself, icon above caption, and takes only the click handling from Qt.
// While there is no picture, the two flags decide which glyph stands in for it.
class LinkTile : public QAbstractButton
{
public:
    LinkTile(const panel::MoreLink &link, QWidget *parent = nullptr)
        : QAbstractButton(parent)
        , m_caption(link.text)
    {
        setCursor(Qt::PointingHandCursor);
        setToolTip(widgets::plainToolTip(link.link));
        if (!link.icon.isEmpty()) {
            // Set before the load is asked for, so that a callback arriving at once would not be
            // overwritten.
            m_loading = true;
            // Asks for four times the 52 pixels the icon is drawn at; paintEvent scales the
            // picture to its place.
            widgets::NetworkImageLoader::instance().load(link.icon, QSize(208, 208), this, [this](const QImage &image) {
                m_loading = false;
                m_image = image;
                m_failed = image.isNull();
                update();
            });
        }
    }
    QString caption() const { return m_caption; }
    bool hasHeightForWidth() const override { return true; }
    // Room for the icon, the gaps and two caption lines, whatever the width: with a line spacing
    // of 15 that is 52 + 16 + 8 + 30 = 106.
    int heightForWidth(int) const override { return 52 + 16 + 8 + QFontMetrics(font()).lineSpacing() * 2; }
    QSize sizeHint() const override { return QSize(100, heightForWidth(100)); }

protected:
    void paintEvent(QPaintEvent *) override
    {
        const auto &pal = widgets::KitTheme::instance().palette();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath box;
        box.addRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 12, 12);
        p.fillPath(box, underMouse() ? pal.surfaceContainerHigh : pal.surfaceContainer);
        const QRect icon((width() - 52) / 2, 8, 52, 52);
        if (!m_image.isNull()) {
            QPainterPath clip;
            clip.addRoundedRect(icon, 10, 10);
            p.save();
            p.setClipPath(clip);
            p.drawImage(icon, m_image.scaled(icon.size(), Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation));
            p.restore();
        } else {
            p.setPen(m_failed ? pal.error : pal.primary);
            p.setFont(widgets::KitTheme::iconFont(m_loading ? 18 : 30));
            // Without a picture there are three cases: the load failed, it is still running, or
            // the link names no icon and neither flag is set.
            const char32_t glyph = m_failed ? widgets::icons::brokenImage : m_loading ? char32_t(0xE863) : char32_t(0xE157);
            p.drawText(icon, Qt::AlignCenter, widgets::KitTheme::iconText(glyph));
        }
        p.setPen(pal.onSurface);
        p.setFont(font());
        // bottom() is the last pixel row inside the icon, 8 + 52 - 1 = 59. In a tile 106 high the
        // text starts at 67 and gets 106 - 59 - 12 = 35 pixels, enough for two lines of 15.
        const QRect text(4, icon.bottom() + 8, width() - 8, height() - icon.bottom() - 12);
        p.drawText(text, Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap, m_caption);
    }
    // The fill colour depends on underMouse(), so entering and leaving both need a repaint.
    void enterEvent(QEnterEvent *event) override
    {
        QAbstractButton::enterEvent(event);
        update();
    }
    void leaveEvent(QEvent *event) override
    {
        QAbstractButton::leaveEvent(event);
        update();
    }

private:
    QString m_caption;
    QImage m_image;
    bool m_loading = false;
    bool m_failed = false;
};

} // namespace

// ---- carousel -------------------------------------------------------------------------

namespace {

// The page dots over the banners.
class CarouselDots : public QWidget
{
public:
    // Keeps a reference to the banner and asks it for the index at each paint, so place() only has
    // to call update(). The banner owns the dots as a child, which keeps the reference valid while
    // they paint.
    CarouselDots(const CarouselBanner &banner, int count, QWidget *parent)
        : QWidget(parent)
        , m_banner(banner)
        , m_count(count)
    {
        // The dots cover the whole banner, so clicks must pass through them to the banner's own
        // handler.
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        if (m_count < 2)
            return;
        const auto &pal = widgets::KitTheme::instance().palette();
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        // A dot has a slot of 10 pixels with 6 between slots. Three dots need 42, so in a width of
        // 400 the slots start at 179, 195 and 211.
        const int total = m_count * 10 + (m_count - 1) * 6;
        int x = (width() - total) / 2;
        for (int i = 0; i < m_count; ++i) {
            const bool current = i == m_banner.index();
            const int d = current ? 10 : 8;
            p.setPen(Qt::NoPen);
            p.setBrush(current ? pal.primary : QColor(255, 255, 255, 178));
            // A small dot is moved in by 1 to sit in the middle of its slot. Both sizes end 12
            // pixels above the lower edge, because d is also taken off the top position.
            p.drawEllipse(QRect(x + (10 - d) / 2, height() - 12 - d, d, d));
            x += 16;
        }
    }

private:
    const CarouselBanner &m_banner;
    int m_count;
};

} // namespace

CarouselBanner::CarouselBanner(QList<panel::CarouselItem> items, QWidget *parent)
    : QWidget(parent)
    , m_items(std::move(items))
    , m_slide(new QVariantAnimation(this))
{
    setFixedHeight(bannerHeight());
    setCursor(Qt::PointingHandCursor);
    m_slide->setDuration(transitionMs);
    m_slide->setEasingCurve(QEasingCurve::InOutCubic);
    m_slide->setStartValue(0.0);
    m_slide->setEndValue(1.0);
    connect(m_slide, &QVariantAnimation::valueChanged, this, [this](const QVariant &v) {
        m_offset = v.toDouble();
        place();
    });
    // At the end of the slide the next banner already stands at 0, so clearing the offset and
    // advancing the index together leaves the picture still. The next wait begins only now, after
    // the slide.
    connect(m_slide, &QVariantAnimation::finished, this, [this] {
        m_offset = 0;
        // The modulo needs at least one item, which holds because showNext starts the slide only
        // with two or more.
        m_index = (m_index + 1) % int(m_items.size());
        place();
        schedule();
    });
    for (const panel::CarouselItem &item : std::as_const(m_items)) {
        auto *view = new widgets::NetworkImageView(item.Carouselimages, 0, bannerHeight(), widgets::ImageFit::cover, this);
        // Clicks have to reach the banner, which knows the address of the current item.
        view->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_views.append(view);
    }
    m_dots = new CarouselDots(*this, int(m_items.size()), this);
    place();
    schedule();
}

// The timer belongs to the shared clock and not to Qt's object tree, so it would not go away with
// the banner.
CarouselBanner::~CarouselBanner()
{
    if (m_timer)
        defaultClock().cancelTimer(m_timer);
}

int CarouselBanner::bannerHeight() const
{
    const QWidget *top = window();
    const int w = top ? top->width() : 400;
    return w >= 400 ? 180 : 130;
}

// Arms a single wait; the repetition comes from the end of each slide calling this again. The id
// is set to 0 when the timer fires, so that the destructor does not cancel a spent one.
void CarouselBanner::schedule()
{
    if (!autoPlays())
        return;
    QPointer<CarouselBanner> self(this);
    m_timer = defaultClock().startTimer(autoPlayMs, [self] {
        if (self) {
            self->m_timer = 0;
            self->showNext();
        }
    });
}

void CarouselBanner::showNext()
{
    // A call during a slide is dropped without arming a timer, since the running slide does that
    // when it ends. With fewer than two items there is nothing to move to.
    if (m_items.size() < 2 || m_slide->state() == QAbstractAnimation::Running)
        return;
    m_slide->start();
}

QSize CarouselBanner::sizeHint() const
{
    return QSize(400, bannerHeight());
}

void CarouselBanner::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    // Rounded corners for the banners inside.
    QPainterPath outline;
    outline.addRoundedRect(QRectF(rect()), 14, 14);
    // A mask cuts the child views too, which clipping in a paint handler of this widget would not
    // do. It is made for one size and so is renewed at each resize.
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
    place();
}

// The current banner slides out to the left while the next one comes in.
void CarouselBanner::place()
{
    const int w = width();
    const int next = m_items.isEmpty() ? -1 : (m_index + 1) % int(m_items.size());
    // At a width of 400 and an offset of 0.25, x is -100: the current banner has lost its left 100
    // pixels and the next one starts at 300.
    const int x = -int(std::lround(m_offset * w));
    for (int i = 0; i < m_views.size(); ++i) {
        widgets::NetworkImageView *view = m_views[i];
        view->setFixedWidth(std::max(1, w));
        // Tested first, because with a single item the next index equals the current one and the
        // banner must stay visible.
        if (i == m_index) {
            view->move(x, 0);
            view->show();
        } else if (i == next && m_offset > 0) {
            view->move(x + w, 0);
            view->show();
        } else {
            view->hide();
        }
    }
    if (m_dots) {
        m_dots->setGeometry(rect());
        m_dots->raise();
        m_dots->update();
    }
}

void CarouselBanner::mouseReleaseEvent(QMouseEvent *event)
{
    QWidget::mouseReleaseEvent(event);
    // A press that is released outside the banner opens nothing.
    if (m_items.isEmpty() || !rect().contains(event->position().toPoint()))
        return;
    // The index changes only when a slide ends, so a click during the slide belongs to the banner
    // that is leaving.
    const QString target = m_items[m_index].Carouseladdress;
    if (!target.isEmpty())
        openLink(target);
}

void CarouselBanner::openLink(const QString &target)
{
    openRemoteLink(this, target);
}

// ---- page ------------------------------------------------------------------------------

MorePage::MorePage(QWidget *parent, bool start)
    : QWidget(parent)
    , m_state(new MorePageState(this, this))
{
    // The holder, the title bar and the refresh button are made once. rebuild only swaps the body
    // inside the holder, so the button outlives the changes its click sets off.
    m_holder = new QWidget;
    auto *holderLayout = new QVBoxLayout(m_holder);
    holderLayout->setContentsMargins(0, 0, 0, 0);
    auto *refresh = new widgets::KitButton(char32_t(0xE5D5));
    refresh->setObjectName(QStringLiteral("refresh"));
    refresh->setToolTip(texts().refresh());
    connect(refresh, &QAbstractButton::clicked, m_state, [this] { m_state->refreshThrottled(); });
    auto *scaffold = new widgets::CommonScaffold(texts().more(), m_holder, { refresh });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
    connect(m_state, &MorePageState::changed, this, &MorePage::rebuild);
    widgets::retranslateLater(this, [this, scaffold, refresh] {
        scaffold->setTitle(texts().more());
        refresh->setToolTip(texts().refresh());
        rebuild();
    });
    rebuild();
    if (start)
        m_state->start();
}

MorePage::~MorePage()
{
    // The state is a child deleted after this body, so loads still under way are told now that
    // their results are no longer wanted.
    m_state->isActive = false;
}

// Returns null for a group that has no links to list, so that the caller adds neither a heading
// nor a gap for it.
QWidget *MorePage::groupSection(const panel::MoreLinkGroup &group)
{
    const QList<panel::MoreLink> links = group.listedLinks();
    if (links.isEmpty())
        return nullptr;
    const auto &pal = widgets::KitTheme::instance().palette();
    auto *section = new QWidget;
    section->setObjectName(QStringLiteral("linkGroup"));
    auto *v = new QVBoxLayout(section);
    v->setContentsMargins(0, 0, 0, 0);
    auto *head = new QHBoxLayout;
    auto *name = new QLabel(group.name);
    // The name comes from a remote document; as plain text, markup in it is shown as written and
    // not interpreted.
    name->setTextFormat(Qt::PlainText);
    widgets::useTextStyle(name, widgets::TextStyle::titleMedium);
    head->addWidget(name);
    auto *count = new QLabel(QString::number(links.size()));
    count->setStyleSheet(QStringLiteral("background: %1; color: %2; border-radius: 8px; padding: 1px 8px;")
                             .arg(pal.secondaryContainer.name(), pal.onSecondaryContainer.name()));
    head->addWidget(count);
    head->addStretch(1);
    v->addLayout(head);
    auto *grid = new LinkGrid;
    for (const panel::MoreLink &link : links) {
        auto *tile = new LinkTile(link);
        // The link is captured by value, because the local list is gone by the time the tile is
        // clicked.
        connect(tile, &QAbstractButton::clicked, m_state, [this, link] { m_state->openLink(link); });
        grid->addTile(tile);
    }
    v->addWidget(grid);
    return section;
}

// The order of the cases decides what is seen: a load still running hides everything behind the
// spinner, and an error hides the banners as well as the links, even if the banners arrived.
void MorePage::rebuild()
{
    retire(m_body);
    MorePageState *s = m_state;
    auto *body = new QWidget;
    auto *v = new QVBoxLayout(body);
    const bool anyGroups = s->linksConfig && !s->linksConfig->groups.isEmpty();
    if (s->loadingLinks || s->loadingConfig) {
        v->addStretch(1);
        v->addWidget(new widgets::Spinner(32), 0, Qt::AlignHCenter);
        v->addWidget(new QLabel(QStringLiteral("正在加载...")), 0, Qt::AlignHCenter);
        v->addStretch(1);
    } else if (s->error) {
        v->addStretch(1);
        auto *icon = new QLabel(widgets::KitTheme::iconText(widgets::icons::error));
        icon->setFont(widgets::KitTheme::iconFont(48));
        icon->setStyleSheet(QStringLiteral("color: %1;").arg(widgets::KitTheme::instance().palette().error.name()));
        v->addWidget(icon, 0, Qt::AlignHCenter);
        auto *text = new QLabel(*s->error);
        text->setTextFormat(Qt::PlainText);
        text->setObjectName(QStringLiteral("errorText"));
        text->setAlignment(Qt::AlignCenter);
        v->addWidget(text);
        auto *retry = new widgets::KitButton(widgets::KitButton::Kind::filled, texts().retry());
        retry->setGlyph(0xE5D5);
        // Goes through the same limit as the refresh button, so a press too soon after a refresh
        // gives the message and no new load.
        connect(retry, &QAbstractButton::clicked, s, [s] { s->refreshThrottled(); });
        v->addWidget(retry, 0, Qt::AlignHCenter);
        v->addStretch(1);
    } else if (!s->carouselItems.isEmpty() || anyGroups) {
        auto *scroll = new QScrollArea;
        scroll->setWidgetResizable(true);
        scroll->setFrameShape(QFrame::NoFrame);
        auto *list = new QWidget;
        auto *lv = new QVBoxLayout(list);
        // Fixed when the body is built: 16 up to a width of 800, 20 from 801 on.
        const int side = width() > 800 ? 20 : 16;
        lv->setContentsMargins(side, 12, side, 16);
        lv->setSpacing(18);
        // A rebuild makes a new banner widget, so its slides and its wait start over.
        if (!s->carouselItems.isEmpty())
            lv->addWidget(new CarouselBanner(s->carouselItems));
        if (anyGroups) {
            for (const panel::MoreLinkGroup &group : s->linksConfig->groups) {
                if (QWidget *section = groupSection(group))
                    lv->addWidget(section);
            }
        } else if (!s->carouselItems.isEmpty()) {
            // Banners alone do not make the page empty, so a short note stands where the links
            // would be.
            auto *none = new QLabel(texts().noMoreLinksConfigured());
            none->setObjectName(QStringLiteral("noMoreLinks"));
            none->setAlignment(Qt::AlignCenter);
            lv->addWidget(none);
        }
        lv->addStretch(1);
        scroll->setWidget(list);
        v->setContentsMargins(0, 0, 0, 0);
        v->addWidget(scroll);
    } else {
        v->addStretch(1);
        auto *icon = new QLabel(widgets::KitTheme::iconText(0xE2C7)); // inbox-like
        icon->setFont(widgets::KitTheme::iconFont(56));
        v->addWidget(icon, 0, Qt::AlignHCenter);
        auto *title = new QLabel(texts().noContent());
        title->setObjectName(QStringLiteral("noContent"));
        v->addWidget(title, 0, Qt::AlignHCenter);
        v->addWidget(new QLabel(texts().pleaseCheckConfiguration()), 0, Qt::AlignHCenter);
        v->addStretch(1);
    }
    m_body = body;
    m_holder->layout()->addWidget(body);
}

QWidget *buildMorePage(QWidget *parent)
{
    return new MorePage(parent);
}

} // namespace tv::pages::account
