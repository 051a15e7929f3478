/*
 * Shows the knowledge base as a list of category cards and opens a single article in a page or
 * side sheet. Both views load through loadKnowledgeInto, which sets the view's loading flag and
 * error text, awaits the fetch, passes the answer to a callback that stores it and updates the
 * widgets, and then renders. Rendering announces the loading flag and turns the view's state into
 * loading, error, empty or content. Tapping a row goes through openDetail to the article's frame.
 * The two build functions at the end put each view in a scaffold and wire a refresh button to its
 * load.
 */
#include "pages/support/KnowledgePages.h"

#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/support/AutoHeightDocument.h"
#include "pages/support/SupportServices.h"
#include "pages/support/SupportWidgets.h"
#include "panel/PanelContent.h"
#include "panel/PanelError.h"
#include "widgets/Buttons.h"
#include "widgets/ElidedLabel.h"
#include "widgets/HtmlView.h"
#include "widgets/KitTheme.h"
#include "widgets/LoadBody.h"
#include "widgets/Painters.h"

#include <QGuiApplication>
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

// An article row: tappable.
class ArticleRow : public Tappable
{
public:
    using Tappable::Tappable;

protected:
    void enterEvent(QEnterEvent *) override
    {
        m_hover = true;
        update();
    }
    void leaveEvent(QEvent *) override
    {
        m_hover = false;
        update();
    }
    void paintEvent(QPaintEvent *) override
    {
        if (!m_hover)
            return;
        QPainter p(this);
        p.fillRect(rect(), withAlpha(KitTheme::instance().palette().onSurface, 12));
    }

private:
    bool m_hover = false;
};

// A category card: rounded, bordered, a soft shadow.
class CategoryCard : public QWidget
{
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent *) override
    {
        const KitPalette &pal = KitTheme::instance().palette();
        QPainter p(this);
        paintShadowedCard(p, rect(), pal.dark ? pal.surfaceContainer : pal.surfaceContainerLowest, 22,
                          withAlpha(pal.outlineVariant, 170));
    }
};

// Builds the card for one category: a header with name and article count, then a row for each
// article. The card is returned without a parent, so the caller has to put it in a layout or
// otherwise own it. The open callback is copied into each row and runs on every tap.
QWidget *categoryCard(const QString &name, const QList<panel::KnowledgeItem> &items,
                      const std::function<void(const panel::KnowledgeItem &)> &open)
{
    const KitPalette &pal = KitTheme::instance().palette();
    auto *card = new CategoryCard;
    card->setObjectName(QStringLiteral("knowledgeCategory"));
    auto *column = new QVBoxLayout(card);
    column->setContentsMargins(1, 1, 1, 4);
    column->setSpacing(0);
    auto *header = new RoundedBox(withAlpha(pal.primaryContainer, 90), 11);
    auto *hrow = new QHBoxLayout(header);
    hrow->setContentsMargins(14, 10, 14, 10);
    hrow->setSpacing(8);
    hrow->addWidget(makeLabel(KitTheme::iconText(glyph::folder), pal.primary, KitTheme::iconFont(20)));
    QFont nameFont = KitTheme::instance().font(TextStyle::titleSmall);
    nameFont.setWeight(QFont::DemiBold);
    auto *title = makeLabel(name, pal.onSurface, nameFont);
    title->setObjectName(QStringLiteral("categoryName"));
    hrow->addWidget(title, 1);
    auto *badge = makeChip(QString::number(items.size()), pal.primary, pal.onPrimary);
    badge->setObjectName(QStringLiteral("categoryCount"));
    hrow->addWidget(badge);
    column->addWidget(header);
    // One reading of the clock serves all rows, so their ages are measured against the same
    // moment.
    const QDateTime now = supportClock().now();
    for (int i = 0; i < items.size(); ++i) {
        const panel::KnowledgeItem item = items[i];
        if (i > 0) {
            auto *line = new QFrame;
            line->setFixedHeight(1);
            // Without this flag the frame would not fill itself with the Window colour set below,
            // and the line would not show.
            line->setAutoFillBackground(true);
            QPalette lp = line->palette();
            lp.setColor(QPalette::Window, withAlpha(pal.outlineVariant, 120));
            line->setPalette(lp);
            column->addWidget(line);
        }
        auto *row = new ArticleRow;
        row->setObjectName(QStringLiteral("knowledgeArticleRow"));
        row->setCursor(Qt::PointingHandCursor);
        // The row keeps its own copies of the callback and the article, so a tap does not depend
        // on the list this card was built from.
        row->onTap = [open, item] { open(item); };
        auto *r = new QHBoxLayout(row);
        r->setContentsMargins(14, 10, 10, 10);
        r->setSpacing(12);
        auto *tile = new RoundedBox(withAlpha(pal.secondaryContainer, 160), 8);
        tile->setFixedSize(32, 32);
        auto *tileRow = new QHBoxLayout(tile);
        tileRow->setContentsMargins(0, 0, 0, 0);
        auto *tileIcon = makeLabel(KitTheme::iconText(glyph::article), pal.onSecondaryContainer, KitTheme::iconFont(18));
        tileIcon->setAlignment(Qt::AlignCenter);
        tileRow->addWidget(tileIcon);
        r->addWidget(tile);
        auto *texts = new QVBoxLayout;
        texts->setSpacing(2);
        auto *titleLabel = new ElidedLabel(item.title, TextStyle::bodyLarge, 1);
        titleLabel->setObjectName(QStringLiteral("articleTitle"));
        widgets::useTextStyle(titleLabel, TextStyle::bodyLarge);
        titleLabel->setColor(pal.onSurface);
        // Ignoring the width hint lets a long title shrink to the space left and be elided;
        // otherwise it could force the card wider.
        titleLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        texts->addWidget(titleLabel);
        if (item.updatedAt) {
            auto *timeRow = new QHBoxLayout;
            timeRow->setSpacing(4);
            const QColor faded = withAlpha(pal.onSurfaceVariant, 170);
            timeRow->addWidget(makeLabel(KitTheme::iconText(glyph::schedule), faded, KitTheme::iconFont(12)));
            QFont small = KitTheme::instance().font(TextStyle::labelSmall);
            small.setPixelSize(11);
            auto *time = makeLabel(formatRelativeTime(*item.updatedAt, now), faded, small);
            time->setObjectName(QStringLiteral("articleTime"));
            timeRow->addWidget(time);
            timeRow->addStretch(1);
            texts->addLayout(timeRow);
        }
        r->addLayout(texts, 1);
        auto *arrow
            = makeLabel(KitTheme::iconText(glyph::chevronRight), withAlpha(pal.onSurfaceVariant, 150), KitTheme::iconFont(20));
        if (QGuiApplication::layoutDirection() == Qt::RightToLeft)
            arrow->setText(KitTheme::iconText(0xE5CB)); // chevron_left
        r->addWidget(arrow);
        column->addWidget(row);
    }
    return card;
}

// One load of a knowledge view (the list or an article): loading shown, the
// fetch in the stored language, the answer handed to `keep`, else the
// failure's text kept; shown again. `loading` and `errorText` are the view's
// own and untouched once it went.
template<typename T>
QCoro::Task<> loadKnowledgeInto(QPointer<QWidget> view, bool *loading, std::optional<QString> *errorText,
                                std::function<QCoro::Task<T>(const QString &language)> fetch,
                                std::function<void(T)> keep, std::function<void()> render)
{
    *loading = true;
    errorText->reset();
    render();
    try {
        // Read on each load, so a changed language setting takes effect with the next refresh;
        // inside the try, a failure here also ends as error text.
        const QString language = panel::knowledgeLanguageCode(supportStoredLocale());
        T answer = co_await fetch(language);
        // The flags belong to the view, so nothing may be written through them once it has been
        // destroyed during the wait. The same check guards the failure path.
        if (!view)
            co_return;
        *loading = false;
        // The answer has to be stored before the render, since the body state is worked out from
        // it.
        keep(std::move(answer));
        render();
    } catch (...) {
        // When the fetch fails, keep is not called, so an answer from an earlier load stays in the
        // view.
        const QString text = panel::failureText(std::current_exception());
        if (!view)
            co_return;
        *errorText = text;
        *loading = false;
        render();
    }
}

} // namespace

// Picks the unit from the age in seconds, trying days, then hours, then minutes. An age of 7300
// gives 0 days and 2 hours, so it reads as 2 hours ago; 59 gives 0 minutes; 86400 is the first age
// shown in days; 604800 makes 7 days and is the first shown as a date.
QString formatRelativeTime(qint64 seconds, const QDateTime &now)
{
    const QDateTime then = QDateTime::fromSecsSinceEpoch(seconds).toLocalTime();
    // Division truncates toward zero, so a timestamp 30 seconds ahead of now reads as 0 minutes,
    // not as a negative age.
    const qint64 d = now.toSecsSinceEpoch() - seconds; // truncated divisions below
    const qint64 days = d / 86400;
    if (days == 0) {
        const qint64 hours = d / 3600;
        if (hours != 0)
            return texts().hoursAgo(hours);
        return texts().minutesAgo(d / 60);
    }
    if (days < 7)
        return texts().daysAgo(days);
    return then.toString(QStringLiteral("yyyy-MM-dd"));
}

// ---- KnowledgeCenterView

KnowledgeCenterView::KnowledgeCenterView(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("knowledgeCenter"));
    m_listPage = new QWidget;
    m_listColumn = new QVBoxLayout(m_listPage);
    m_listColumn->setContentsMargins(16, 12, 16, 16);
    m_listColumn->setSpacing(16);
    // This stretch stays the last item for good; it keeps the cards at the top, and rebuildList
    // counts on it being there.
    m_listColumn->addStretch(1);
    m_body = new LoadBody(makeScroll(m_listPage), makeEmptyView(glyph::book, texts().noKnowledge()));
    QPointer<KnowledgeCenterView> self(this);
    m_body->setLoader([self] {
        if (self)
            detach(self->loadKnowledge());
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body);
    // m_loading starts as true, so the first render shows the loading state before a load has been
    // asked for.
    render();
}

QString KnowledgeCenterView::bodyState() const
{
    return bodyStateText(m_loading, m_errorText.has_value(), !m_list || m_list->isEmpty(), QStringLiteral("list"));
}

QCoro::Task<> KnowledgeCenterView::loadKnowledge()
{
    // The callbacks capture this without a guard of their own: the first render runs before the
    // wait, and loadKnowledgeInto calls them afterwards only if the view still exists.
    co_await loadKnowledgeInto<panel::KnowledgeList>(
        this, &m_loading, &m_errorText,
        [](const QString &language) { return panel::fetchKnowledgeList(supportClient(), language); },
        [this](panel::KnowledgeList list) {
            m_list = std::move(list);
            rebuildList();
        },
        [this] { render(); });
}

void KnowledgeCenterView::rebuildList()
{
    // Stops at one item to leave the stretch in place. Each layout item taken out belongs to the
    // caller and is deleted here, while its widget is a separate object and needs its own
    // deletion.
    while (m_listColumn->count() > 1) {
        QLayoutItem *item = m_listColumn->takeAt(0);
        if (item->widget())
            item->widget()->deleteLater();
        delete item;
    }
    if (!m_list)
        return;
    QPointer<KnowledgeCenterView> self(this);
    int index = 0;
    for (const auto &[name, items] : m_list->categories) {
        m_listColumn->insertWidget(index++, categoryCard(name, items, [self](const panel::KnowledgeItem &item) {
                                       if (self)
                                           self->openDetail(item);
                                   }));
    }
}

void KnowledgeCenterView::render()
{
    // Sent on every render, whether or not the value changed; a load renders at its start and end,
    // so listeners see true and then false.
    Q_EMIT loadingChanged(m_loading);
    showBodyState(m_body, bodyState(), m_errorText.value_or(QString()));
}

void KnowledgeCenterView::openDetail(const panel::KnowledgeItem &item)
{
    PageOrSideSheetOptions options;
    options.width = 600;
    // Copied out of item because the sheet's builder lambda must not refer to the caller's object,
    // which may be gone when it runs.
    const qint64 id = item.id;
    const QString title = item.title;
    showPageOrSideSheet(
        this, [id, title](SheetType type) { return buildKnowledgeDetail(type, id, title); }, options);
}

// ---- KnowledgeDetailView

KnowledgeDetailView::KnowledgeDetailView(qint64 knowledgeId, QWidget *parent)
    : QWidget(parent)
    , m_id(knowledgeId)
{
    setObjectName(QStringLiteral("knowledgeDetail"));
    const KitPalette &pal = KitTheme::instance().palette();
    m_articlePage = new QWidget;
    auto *column = new QVBoxLayout(m_articlePage);
    column->setContentsMargins(20, 16, 20, 24);
    column->setSpacing(8);
    QFont headline = KitTheme::instance().font(TextStyle::headlineSmall);
    headline.setWeight(QFont::Bold);
    m_title = makeLabel(QString(), pal.onSurface, headline);
    m_title->setObjectName(QStringLiteral("articleHeadline"));
    m_title->setWordWrap(true);
    column->addWidget(m_title);
    // An empty place between headline and body, which showArticle fills with a new row for each
    // loaded article.
    m_metaRow = new QVBoxLayout;
    column->addLayout(m_metaRow);
    column->addSpacing(16);
    m_document = new AutoHeightDocument;
    m_document->setObjectName(QStringLiteral("articleDocument"));
    column->addWidget(m_document);
    column->addStretch(1);
    m_body = new LoadBody(makeScroll(m_articlePage), makeEmptyView(glyph::book, texts().noKnowledge()));
    QPointer<KnowledgeDetailView> self(this);
    m_body->setLoader([self] {
        if (self)
            detach(self->loadDetail());
    });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body);
    render();
}

QString KnowledgeDetailView::bodyState() const
{
    return bodyStateText(m_loading, m_errorText.has_value(), !m_article, QStringLiteral("article"));
}

QCoro::Task<> KnowledgeDetailView::loadDetail()
{
    const qint64 id = m_id;
    co_await loadKnowledgeInto<panel::KnowledgeArticle>(
        this, &m_loading, &m_errorText,
        [id](const QString &language) { return panel::fetchKnowledgeDetail(supportClient(), id, language); },
        [this](panel::KnowledgeArticle article) {
            m_article = std::move(article);
            showArticle();
        },
        [this] { render(); });
}

void KnowledgeDetailView::showArticle()
{
    const KitPalette &pal = KitTheme::instance().palette();
    // m_article must hold a value here; loadDetail fills it just before the call.
    m_title->setText(m_article->title);
    // Each load builds the meta row anew, since category and time may be absent; the old row has
    // to go or a refresh would add a second one.
    if (m_meta)
        m_meta->deleteLater();
    m_meta = new QWidget;
    auto *row = new QHBoxLayout(m_meta);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(8);
    if (!m_article->category.isEmpty())
        row->addWidget(makeChip(m_article->category, pal.secondaryContainer, pal.onSecondaryContainer, glyph::folder));
    if (m_article->updatedAt) {
        const QColor faded = withAlpha(pal.onSurfaceVariant, 170);
        row->addWidget(makeLabel(KitTheme::iconText(glyph::schedule), faded, KitTheme::iconFont(14)));
        auto *time
            = makeLabel(panel::formatPanelTime(*m_article->updatedAt), faded, KitTheme::instance().font(TextStyle::labelSmall));
        time->setObjectName(QStringLiteral("articleUpdated"));
        row->addWidget(time);
    }
    row->addStretch(1);
    m_metaRow->addWidget(m_meta);
    // The conversion runs again only when the body changed (showContent keeps the last one).
    m_document->showContent(m_article->body, PanelContentKind::article, articleHtmlStyles(pal, KitTheme::instance().textScale()));
}

void KnowledgeDetailView::render()
{
    Q_EMIT loadingChanged(m_loading);
    showBodyState(m_body, bodyState(), m_errorText.value_or(QString()));
}

// ---- frames

QWidget *buildKnowledgeCenter(SheetType type)
{
    auto *view = new KnowledgeCenterView;
    QPointer<KnowledgeCenterView> target(view);
    auto *refresh = new BusyIconButton(glyph::refresh, texts().refresh(), [target] {
        if (target)
            detach(target->loadKnowledge());
    });
    refresh->setObjectName(QStringLiteral("knowledgeRefresh"));
    // Disabled while the list loads (no spinner: the body shows one).
    QObject::connect(view, &KnowledgeCenterView::loadingChanged, refresh,
                     [refresh](bool loading) { refresh->button()->setEnabled(!loading); });
    return new AdaptiveSheetScaffold(type, view, texts().knowledgeCenter(), { refresh });
}

QWidget *buildKnowledgeDetail(SheetType type, qint64 id, const QString &title)
{
    auto *view = new KnowledgeDetailView(id);
    QPointer<KnowledgeDetailView> target(view);
    // The click handler is left empty and connected below, because it needs a pointer to the
    // button itself.
    auto *refresh = new BusyIconButton(glyph::refresh, texts().refresh(), {});
    QPointer<BusyIconButton> button(refresh);
    // The frame's own refreshing flag: a spinner until the page's load is over.
    QObject::connect(refresh->button(), &QAbstractButton::clicked, refresh, [target, button]() {
        // A click during a running refresh is ignored, so one load at a time is started from this
        // button.
        if (!button || button->isBusy())
            return;
        button->setBusy(true);
        // The pointers are passed as arguments because a coroutine copies its parameters into its
        // frame, whereas captures would stay in the lambda object, which ends with this click
        // while the load is still waiting.
        auto run = [](QPointer<KnowledgeDetailView> page, QPointer<BusyIconButton> b) -> QCoro::Task<> {
            if (page)
                co_await page->loadDetail();
            // loadDetail turns a failed fetch into error text instead of throwing, so the spinner
            // also ends after a failure.
            if (b)
                b->setBusy(false);
        };
        detach(run(target, button));
    });
    refresh->setObjectName(QStringLiteral("articleRefresh"));
    return new AdaptiveSheetScaffold(type, view, title.isEmpty() ? texts().knowledgeDetail() : title, { refresh });
}

} // namespace tv::pages::support
