/*
 * Shows the panel's notices as a scrolling column of expandable cards. The page either takes the
 * list it was constructed with or fetches one; both paths reset the expansion map, rebuild the
 * cards and then render. A tapped card only emits a signal: the page flips the entry in its map,
 * keyed by list position, and pushes the new state back into the card. Which body shows is derived
 * from the loading flag, the error text and the notice list, so a change to these becomes visible
 * only after render().
 */
#include "pages/support/NoticeCenterPage.h"

#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/support/AutoHeightDocument.h"
#include "pages/support/SupportServices.h"
#include "pages/support/SupportWidgets.h"
#include "panel/NoticesFetch.h"
#include "panel/PanelContent.h"
#include "panel/PanelError.h"
#include "state/UserMessages.h"
#include "widgets/AnimatedViews.h"
#include "widgets/ElidedLabel.h"
#include "widgets/HtmlView.h"
#include "widgets/KitTheme.h"
#include "widgets/LoadBody.h"
#include "widgets/NetworkImageView.h"

#include <QDateTime>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tv::pages::support {

using namespace widgets;

namespace {

// A notice that is not an object, a missing key and a value that is not a string all give "", so
// the result alone does not tell them from an empty string.
QString textMember(const Json &notice, const char *key)
{
    if (!notice.is_object())
        return QString();
    const auto it = notice.find(key);
    return it != notice.end() && it->is_string() ? QString::fromStdString(it->get<std::string>()) : QString();
}

// Makes the distinction textMember() cannot: true for a string that is present but empty.
bool hasTextMember(const Json &notice, const char *key)
{
    if (!notice.is_object())
        return false;
    const auto it = notice.find(key);
    return it != notice.end() && it->is_string();
}

// A row that runs `onTap` when released inside it.
class TapRow : public Tappable
{
public:
    QColor fill;
    double radius = 0;
    bool topOnly = false;
    using Tappable::Tappable;

protected:
    void paintEvent(QPaintEvent *) override
    {
        // Without a fill, as in the details row, nothing is painted and the card's own background
        // stays visible.
        if (!fill.isValid())
            return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        QPainterPath path;
        const QRectF r = rect();
        if (topOnly) {
            // The shape is extended downwards by the radius and clipped to the row, which leaves
            // the bottom edge square: with radius 12 and a height of 40 the path is 52 high, so
            // its lower curves begin at y = 40, just outside the clip.
            path.addRoundedRect(r.adjusted(0, 0, 0, radius), radius, radius);
            p.setClipRect(r);
        } else {
            path.addRoundedRect(r, radius, radius);
        }
        p.fillPath(path, fill);
    }
};

} // namespace

bool noticeIsShown(const Json &notice)
{
    return panel::isNoticeShown(notice);
}

QString noticeDate(const Json &notice)
{
    if (!notice.is_object())
        return QString();
    const auto it = notice.find("created_at");
    // A date sent as a string is not parsed; it gives "", and the card then leaves out the clock
    // icon and the date.
    if (it == notice.end() || !it->is_number())
        return QString();
    const qint64 seconds = panel::asIntOrZero(*it);
    // The number is read as seconds since the epoch and the day depends on the local zone: 86400
    // is "1970-01-02" in UTC but "1970-01-01" in zones behind it.
    return QDateTime::fromSecsSinceEpoch(seconds).toLocalTime().toString(QStringLiteral("yyyy-MM-dd"));
}

// ---- NoticeCard

NoticeCard::NoticeCard(const Json &notice, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("noticeCard"));
    const KitPalette &pal = KitTheme::instance().palette();
    // Only a missing title or one that is not a string falls back to the page's heading; an empty
    // title stays empty.
    m_title = hasTextMember(notice, "title") ? textMember(notice, "title") : texts().noticeCenter();
    m_content = textMember(notice, "content");
    m_date = noticeDate(notice);

    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(0, 0, 0, 8);
    m_column->setSpacing(0);

    auto *header = new TapRow;
    header->setObjectName(QStringLiteral("noticeHeader"));
    header->fill = withAlpha(pal.primaryContainer, 110);
    header->radius = 12;
    header->topOnly = true;
    header->setCursor(Qt::PointingHandCursor);
    // The card does not expand itself. The page answers the signal through setExpanded(), which
    // keeps its map and the card in step.
    header->onTap = [this] { Q_EMIT toggleRequested(); };
    auto *row = new QHBoxLayout(header);
    row->setContentsMargins(12, 10, 8, 10);
    row->setSpacing(8);
    row->addWidget(makeLabel(KitTheme::iconText(glyph::campaign), pal.primary, KitTheme::iconFont(20)));
    QFont titleFont = KitTheme::instance().font(TextStyle::titleSmall);
    titleFont.setWeight(QFont::DemiBold);
    auto *title = new ElidingLabel(m_title, titleFont, pal.onSurface);
    title->setObjectName(QStringLiteral("noticeTitle"));
    row->addWidget(title, 1);
    if (!m_date.isEmpty()) {
        const QColor faded = withAlpha(pal.onSurfaceVariant, 200);
        row->addWidget(makeLabel(KitTheme::iconText(glyph::schedule), faded, KitTheme::iconFont(14)));
        auto *date = makeLabel(m_date, faded, KitTheme::instance().font(TextStyle::labelSmall));
        date->setObjectName(QStringLiteral("noticeDate"));
        row->addWidget(date);
    }
    m_arrow = makeLabel(KitTheme::iconText(glyph::expandMore), pal.onSurfaceVariant, KitTheme::iconFont(22));
    m_arrow->setObjectName(QStringLiteral("noticeArrow"));
    row->addWidget(m_arrow);
    m_header = header;
    m_column->addWidget(header);

    const QString imageUrl = textMember(notice, "img_url");
    if (!imageUrl.isEmpty()) {
        m_image = new NetworkImageView(imageUrl, 0, 180, ImageFit::cover);
        m_image->setObjectName(QStringLiteral("noticeImage"));
        m_image->setFixedHeight(180);
        m_image->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        m_column->addWidget(m_image);
    }

    // Without content m_detailsRow stays null, which is why hasDetailsRow() and setExpanded() test
    // it; the header can still be tapped.
    if (!m_content.isEmpty()) {
        auto *details = new TapRow;
        details->setObjectName(QStringLiteral("noticeDetailsRow"));
        details->setCursor(Qt::PointingHandCursor);
        details->onTap = [this] { Q_EMIT toggleRequested(); };
        auto *drow = new QHBoxLayout(details);
        drow->setContentsMargins(14, 10, 14, 4);
        drow->setSpacing(6);
        drow->addWidget(makeLabel(KitTheme::iconText(glyph::touch), pal.primary, KitTheme::iconFont(16)));
        drow->addWidget(makeLabel(texts().clickToViewDetails(), pal.primary, KitTheme::instance().font(TextStyle::labelMedium)));
        drow->addStretch(1);
        m_detailsRow = details;
        m_column->addWidget(details);
    }
    // The card does not grow beyond its size hint, so spare height goes to the stretch at the end
    // of the column.
    setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Maximum);
}

// Worked out from the card's own state and not from isVisible(), which is also false while a
// parent widget is hidden.
bool NoticeCard::hasDetailsRow() const
{
    return m_detailsRow && !m_expanded;
}

// Does nothing when the state is unchanged. The content panel is built once and afterwards only
// hidden and shown, so document() is null until the first expansion.
void NoticeCard::setExpanded(bool expanded)
{
    if (expanded == m_expanded)
        return;
    m_expanded = expanded;
    m_arrow->setText(KitTheme::iconText(expanded ? glyph::expandLess : glyph::expandMore));
    if (m_detailsRow)
        m_detailsRow->setVisible(!expanded);
    if (expanded && !m_contentPanel) {
        // Built on the first expansion: most notices are never opened.
        const KitPalette &pal = KitTheme::instance().palette();
        auto *panel = new RoundedBox(withAlpha(pal.surfaceContainerHighest, 90), 8);
        panel->setObjectName(QStringLiteral("noticeContent"));
        auto *inner = new QVBoxLayout(panel);
        inner->setContentsMargins(12, 12, 12, 12);
        m_document = new AutoHeightDocument;
        m_document->setObjectName(QStringLiteral("noticeDocument"));
        // The colours and text scale are read at this moment; collapsing and reopening the card
        // does not render the content again.
        m_document->showContent(m_content, PanelContentKind::notice, noticeHtmlStyles(pal, KitTheme::instance().textScale()));
        inner->addWidget(m_document);
        auto *wrap = new QWidget;
        auto *wrapRow = new QVBoxLayout(wrap);
        wrapRow->setContentsMargins(12, 12, 12, 4);
        wrapRow->addWidget(panel);
        m_contentPanel = wrap;
        m_column->addWidget(wrap);
    }
    if (m_contentPanel)
        m_contentPanel->setVisible(expanded);
}

void NoticeCard::paintEvent(QPaintEvent *)
{
    const KitPalette &pal = KitTheme::instance().palette();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath path;
    // The inset leaves room for the outline and the shadow: in a card 100 high the shape spans y =
    // 1 to 98 and its shadow, moved down by one, 2 to 99.
    path.addRoundedRect(QRectF(rect()).adjusted(1, 1, -1, -2), 12, 12);
    // The shadow has to be painted first, so that the card's fill covers all of it but the lower
    // rim.
    p.fillPath(path.translated(0, 1), withAlpha(pal.shadow, 28));
    p.fillPath(path, pal.surfaceContainerLow);
    p.setPen(QPen(withAlpha(pal.outlineVariant, 160), 1));
    p.drawPath(path);
}

// ---- NoticeCenterPage

NoticeCenterPage::NoticeCenterPage(widgets::SheetType type, QList<Json> notices, QWidget *parent)
    : QWidget(parent)
    , m_notices(std::move(notices))
{
    setObjectName(QStringLiteral("noticeCenterPage"));
    // The callbacks are kept by the frame's widgets, so they hold a guarded pointer and do nothing
    // once the page is gone.
    QPointer<NoticeCenterPage> self(this);
    // The first show takes the notices handed over or loads them; Retry loads.
    const ListPageFrame frame = buildListPageFrame(
        this, type, texts().noticeCenter(), makeEmptyView(glyph::notifications, texts().noNotice(), texts().noNoticeDesc()),
        [self] {
            if (self)
                self->init();
        },
        [self] {
            if (self)
                detach(self->loadNotices());
        });
    m_scroll = frame.scroll;
    m_scroll->setObjectName(QStringLiteral("noticeList"));
    m_list = frame.list;
    m_listColumn = frame.column;
    m_body = frame.body;
    m_refresh = frame.refresh;
    m_refresh->setObjectName(QStringLiteral("noticeRefresh"));
    // Both calls use the pointers taken from the frame above, so they must come last. As m_loading
    // starts out true, the first body shown is "loading".
    applyMargins();
    render();
}

// An error goes before the notices still held, so a failed refresh hides the earlier cards behind
// the error view.
QString NoticeCenterPage::bodyState() const
{
    return bodyStateText(m_loading, m_errorText.has_value(), m_notices.isEmpty(), QStringLiteral("list"));
}

void NoticeCenterPage::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    applyMargins();
}

void NoticeCenterPage::applyMargins()
{
    // The width of the window decides, not that of the page: 599 gives side margins of 12, 600
    // gives 16.
    const int side = window() && window()->width() >= 600 ? 16 : 12;
    m_listColumn->setContentsMargins(side, 12, side, 16);
}

// Handed-over notices are shown as they are, without the filter loadNotices() applies.
// m_lastRefreshAt is not set on this path, so a first refresh right afterwards is not throttled.
void NoticeCenterPage::init()
{
    if (!m_notices.isEmpty()) {
        m_loading = false;
        m_expanded.clear();
        for (int i = 0; i < m_notices.size(); ++i)
            m_expanded.insert(i, false);
        rebuildCards();
        render();
        return;
    }
    detach(loadNotices());
}

// The throttle runs from start to start and counts failed loads too: after a load begun at 10000
// ms, a call at 11999 only shows the message and one at 12000 loads.
QCoro::Task<> NoticeCenterPage::loadNotices()
{
    QPointer<NoticeCenterPage> self(this);
    Clock &clock = supportClock();
    const qint64 now = clock.elapsedMs();
    if (m_lastRefreshAt && now - *m_lastRefreshAt < throttleMs) {
        controller::userMessages().showSnack(texts().noRefresh(), 4000, state::SnackTone::plain, this);
        co_return;
    }
    m_lastRefreshAt = now;
    m_loading = true;
    m_errorText.reset();
    m_refreshing = true;
    // Drawn before the coroutine suspends, so that the spinner and the loading body show while the
    // fetch is pending.
    render();
    try {
        const QList<Json> all = co_await panel::fetchNotices(supportClient());
        // The page may have been destroyed during the wait, so no member may be touched before
        // this check; the catch branch needs the same one.
        if (!self)
            co_return;
        QList<Json> kept;
        for (const Json &notice : all) {
            if (panel::isNoticeShown(notice))
                kept.append(notice);
        }
        m_notices = kept;
        m_loading = false;
        m_refreshing = false;
        // The map is keyed by position, so entries of the old list would apply to the wrong
        // notices. After each successful load all cards start collapsed.
        m_expanded.clear();
        for (int i = 0; i < m_notices.size(); ++i)
            m_expanded.insert(i, false);
        rebuildCards();
        render();
    } catch (...) {
        const QString text = panel::failureText(std::current_exception());
        if (!self)
            co_return;
        // m_notices and the cards keep their earlier values; only a successful fetch replaces
        // them.
        m_errorText = text;
        m_loading = false;
        m_refreshing = false;
        render();
    }
}

// An index without an entry counts as collapsed, so its first toggle expands it. The range check
// guards only the access to the card.
void NoticeCenterPage::toggleExpanded(int index)
{
    const bool next = !m_expanded.value(index, false);
    m_expanded.insert(index, next);
    if (index >= 0 && index < m_cards.size())
        m_cards[index]->setExpanded(next);
}

void NoticeCenterPage::rebuildCards()
{
    // Deletion waits for the event loop, so the old cards are still in the column while the new
    // ones are inserted ahead of them.
    for (NoticeCard *card : std::as_const(m_cards))
        card->deleteLater();
    m_cards.clear();
    for (int i = 0; i < m_notices.size(); ++i) {
        auto *card = new NoticeCard(m_notices[i]);
        // The captured index matches both m_notices and m_cards until the next rebuild, which
        // replaces the cards and their connections together.
        connect(card, &NoticeCard::toggleRequested, this, [this, i] { toggleExpanded(i); });
        m_listColumn->insertWidget(i, card);
        m_cards.append(card);
    }
}

// Updates the refresh button and the body but not the cards, so rebuildCards() must run first when
// the notices have changed.
void NoticeCenterPage::render()
{
    m_refresh->setBusy(m_refreshing);
    showBodyState(m_body, bodyState(), m_errorText.value_or(QString()), texts().loadingFailed());
}

// The page is returned without a parent, so the caller has to take ownership of it.
QWidget *buildNoticeCenter(widgets::SheetType type, QList<Json> notices)
{
    return new NoticeCenterPage(type, std::move(notices));
}

} // namespace tv::pages::support
