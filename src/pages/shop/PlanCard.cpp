/*
 * Builds the card of one plan: a header band, the two limits, the content and a buy button. The
 * constructor reads the plan once and lays everything out; afterwards setOpening() changes just
 * the button's state. Content goes through planContentView(), which parses a text into a feature
 * list or, where that gives nothing, wraps it as styled HTML, and caches the result so that
 * rebuilding cards costs no new conversion. The cache and its counter are plain globals, so keep
 * the calls on the GUI thread.
 */
#include "pages/shop/PlanCard.h"

#include "base/Format.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/shop/PurchaseWidgets.h"
#include "state/Links.h"
#include "widgets/ElidedLabel.h"
#include "widgets/KitTheme.h"

#include <QBoxLayout>
#include <QHBoxLayout>
#include <QHash>
#include <QScrollArea>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <algorithm>

namespace tv::pages::shop {

using widgets::KitTheme;
using widgets::TextStyle;

namespace {

// Goes up on a cache miss in planContentView() and is not reset, so the difference between two
// readings is the number of conversions in between.
int g_conversions = 0;

QWidget *infoItem(char32_t glyph, const QString &label, const QString &value)
{
    const auto &palette = KitTheme::instance().palette();
    auto *item = new QWidget;
    auto *layout = new QHBoxLayout(item);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto *icon = new QLabel(KitTheme::iconText(glyph));
    icon->setFont(KitTheme::iconFont(22));
    setLabelColor(icon, palette.primary);
    layout->addWidget(icon);
    auto *column = new QVBoxLayout;
    column->setSpacing(0);
    // Both wrap: two of these share a card's width, and the Russian texts
    // ("Согласно описанию пакета") are wider than half a card in one line.
    QLabel *caption = styledLabel(label, TextStyle::labelSmall, palette.onSurfaceVariant);
    caption->setWordWrap(true);
    column->addWidget(caption);
    QLabel *valueLabel = styledLabel(value, TextStyle::titleSmall, {}, true);
    valueLabel->setObjectName(QStringLiteral("infoValue"));
    valueLabel->setWordWrap(true);
    column->addWidget(valueLabel);
    layout->addLayout(column, 1);
    return item;
}

// The traffic and device limits: side by side where the card is wide enough
// for both, else one over the other. Its minimum width is that of the wider
// one, so two cards keep to their columns whatever the language's texts.
class InfoRow : public QWidget
{
public:
    explicit InfoRow(const QList<QWidget *> &items)
        : m_layout(new QBoxLayout(QBoxLayout::LeftToRight, this))
    {
        m_layout->setContentsMargins(0, 0, 0, 0);
        m_layout->setSpacing(8);
        for (QWidget *item : items)
            m_layout->addWidget(item, 1);
    }

    // Reports the width of the wider item rather than the sum, or a parent layout would keep the
    // row from getting narrow enough to stack. With minimum sizes of 80 x 40 and 120 x 40 and the
    // spacing of 8, the width is 120, and the height when stacked is 40 + 8 + 40 = 88. Side by
    // side, the base class takes the height from the layout.
    QSize minimumSizeHint() const override
    {
        int w = 0;
        int h = 0;
        for (int i = 0; i < m_layout->count(); ++i) {
            const QSize item = m_layout->itemAt(i)->minimumSize();
            w = std::max(w, item.width());
            h += item.height() + (i ? m_layout->spacing() : 0);
        }
        return { w, m_layout->direction() == QBoxLayout::LeftToRight ? QWidget::minimumSizeHint().height() : h };
    }

protected:
    // Compares the width with the preferred widths, not the minimum ones. With hints of 150 and
    // 170 and the spacing of 8, both fit from 328 on; at 327 they go one over the other.
    void resizeEvent(QResizeEvent *event) override
    {
        QWidget::resizeEvent(event);
        int sideBySide = 0;
        for (int i = 0; i < m_layout->count(); ++i)
            sideBySide += m_layout->itemAt(i)->sizeHint().width() + (i ? m_layout->spacing() : 0);
        const auto direction = width() >= sideBySide ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom;
        // Acting on a real change alone spares the layout needless work while resizing;
        // updateGeometry() makes the parent ask again for the minimum height, which depends on the
        // direction.
        if (direction != m_layout->direction()) {
            m_layout->setDirection(direction);
            updateGeometry();
        }
    }

private:
    QBoxLayout *m_layout;
};

QWidget *featureList(const QList<PlanFeature> &features, bool narrow)
{
    const auto &palette = KitTheme::instance().palette();
    auto *list = new QWidget;
    list->setObjectName(QStringLiteral("planFeatures"));
    auto *layout = new QVBoxLayout(list);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(4);
    QFont font = KitTheme::instance().font(TextStyle::bodyMedium);
    // The same font draws the text and measures the height cap below, so its size has to be set
    // before both.
    font.setPixelSize(narrow ? 13 : 14);
    for (const PlanFeature &feature : features) {
        auto *row = new QHBoxLayout;
        row->setSpacing(6);
        auto *icon = new QLabel(KitTheme::iconText(feature.supported ? widgets::icons::check : widgets::icons::close));
        icon->setObjectName(feature.supported ? QStringLiteral("featureSupported") : QStringLiteral("featureMissing"));
        icon->setFont(KitTheme::iconFont(18));
        setLabelColor(icon, feature.supported ? palette.primary : palette.error);
        row->addWidget(icon, 0, Qt::AlignTop);
        auto *text = new QLabel(feature.text);
        // Plain text shows any markup in a feature literally instead of letting QLabel detect rich
        // text.
        text->setTextFormat(Qt::PlainText);
        text->setFont(font);
        text->setWordWrap(true);
        // At most three lines.
        text->setMaximumHeight(QFontMetrics(font).lineSpacing() * 3 + 2);
        setLabelColor(text, palette.onSurfaceVariant);
        row->addWidget(text, 1);
        layout->addLayout(row);
    }
    layout->addStretch();
    return list;
}

} // namespace

QString planContentStyleSheet(bool narrow)
{
    const auto &palette = KitTheme::instance().palette();
    const QString size = narrow ? QStringLiteral("13px") : QStringLiteral("14px");
    // One arg() call with three values fills the markers in a single pass, so an inserted value is
    // not searched for markers itself. The percent sign in 120% is followed by no digit and stays
    // as it is.
    return QStringLiteral("body { margin: 0; padding: 0; font-size: %1; line-height: 120%; color: %2; }\n"
                          "p { margin-bottom: 2px; margin-top: 0; }\n"
                          "ul { margin-top: 2px; margin-bottom: 2px; margin-left: 6px; }\n"
                          "li { margin-bottom: 1px; font-size: %1; }\n"
                          "strong { color: %3; font-weight: 700; }\n"
                          "a { color: %3; text-decoration: underline; }\n")
        .arg(size, palette.onSurfaceVariant.name(), palette.primary.name());
}

// The reference leads into the hash, which may move its entries when a later insert makes it grow,
// so read or copy the view before converting another content, as the card's constructor does.
const PlanContentView &planContentView(const QString &content, bool narrow)
{
    static QHash<QString, PlanContentView> cache;
    // The number joins width class and brightness: narrow and dark give 1 + 2 = 3, wide and light
    // give 0. The primary colour is in the key because it is written into the style sheet; without
    // it a change of accent would bring back HTML in the old colour.
    const QString key = QString::number(int(narrow) + 2 * int(KitTheme::instance().isDark())) + QLatin1Char('|')
        + KitTheme::instance().palette().primary.name() + QLatin1Char('|') + content;
    return getOrPut(cache, key, [&] {
        ++g_conversions;
        PlanContentView view;
        view.features = planFeatures(content);
        // A text that parses as features needs no HTML, so html stays empty and callers have to
        // test features first.
        if (!view.features) {
            view.html = QStringLiteral("<html><head><style>") + planContentStyleSheet(narrow)
                + QStringLiteral("</style></head><body>") + content + QStringLiteral("</body></html>");
        }
        return view;
    });
}

int planContentConversions()
{
    return g_conversions;
}

PlanCard::PlanCard(const panel::Plan &plan, bool opening, bool narrow, std::function<void(qint64)> onBuy, QWidget *parent)
    : QWidget(parent)
    , m_plan(plan)
    , m_opening(opening)
{
    setObjectName(QStringLiteral("planCard"));
    const auto &palette = KitTheme::instance().palette();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    auto *card = new PurchaseBox(palette.surfaceContainerLow, 12, palette.outlineVariant);
    outer->addWidget(card);
    auto *layout = new QVBoxLayout(card);
    layout->setContentsMargins(0, 0, 0, 12);
    layout->setSpacing(10);

    // Header band.
    auto *band = new PurchaseBox(palette.primaryContainer, 12);
    auto *bandLayout = new QHBoxLayout(band);
    bandLayout->setContentsMargins(16, 12, 16, 12);
    // A long name ends with an ellipsis rather than at the price's edge.
    auto *name = new widgets::ElidedLabel(plan.name, TextStyle::titleMedium, 1);
    name->setBold(true);
    name->setColor(palette.onPrimaryContainer);
    name->setToolTip(plan.name);
    name->setObjectName(QStringLiteral("planName"));
    name->setMinimumWidth(40);
    // The ignored width hint keeps a long name from widening the card: the label takes what the
    // price and period leave, down to 40 pixels.
    name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    bandLayout->addWidget(name, 1);
    if (const std::optional<PriceLine> price = planPriceLine(plan)) {
        QLabel *amount = styledLabel(price->price, TextStyle::titleMedium, palette.onPrimaryContainer, true);
        amount->setObjectName(QStringLiteral("planPrice"));
        bandLayout->addWidget(amount);
        QLabel *period = styledLabel(price->period, TextStyle::labelMedium, palette.onPrimaryContainer);
        period->setObjectName(QStringLiteral("planPeriod"));
        bandLayout->addWidget(period);
    }
    layout->addWidget(band);

    auto *body = new QVBoxLayout;
    body->setContentsMargins(16, 0, 16, 0);
    body->setSpacing(10);
    auto *infos = new InfoRow(
        { infoItem(0xE1DB /* data_usage */, texts().trafficLimit(), trafficLimitText(plan.transferEnable)),
          infoItem(0xE32D /* devices */, texts().deviceLimit(),
                   plan.deviceLimit ? QString::number(*plan.deviceLimit) : texts().subjectToPackageDescription()) });
    infos->setObjectName(QStringLiteral("planLimits"));
    body->addWidget(infos);

    if (plan.content && !plan.content->isEmpty()) {
        auto *box = new PurchaseBox(palette.surfaceContainer, 8);
        auto *boxLayout = new QVBoxLayout(box);
        boxLayout->setContentsMargins(10, 8, 10, 8);
        boxLayout->addWidget(styledLabel(texts().planContent(), TextStyle::labelLarge, palette.onSurface, true));
        const PlanContentView &view = planContentView(*plan.content, narrow);
        if (view.features) {
            auto *scroll = new QScrollArea;
            scroll->setFrameShape(QFrame::NoFrame);
            scroll->setWidgetResizable(true);
            scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
            scroll->setWidget(featureList(*view.features, narrow));
            scroll->viewport()->setAutoFillBackground(false);
            scroll->widget()->setAutoFillBackground(false);
            boxLayout->addWidget(scroll, 1);
        } else {
            m_html = new QTextBrowser;
            m_html->setObjectName(QStringLiteral("planHtml"));
            m_html->setFrameShape(QFrame::NoFrame);
            // The browser must not navigate by itself, or a click would replace the plan's
            // content; anchorClicked is still emitted and hands the URL to openExternalLink().
            m_html->setOpenLinks(false);
            m_html->setOpenExternalLinks(false);
            m_html->viewport()->setAutoFillBackground(false);
            m_html->setHtml(view.html);
            connect(m_html, &QTextBrowser::anchorClicked, this, [](const QUrl &url) {
                if (!url.isEmpty())
                    state::openExternalLink(url.toString());
            });
            boxLayout->addWidget(m_html, 1);
        }
        body->addWidget(box, 1);
    } else {
        // Without content the stretch takes the room, so the Buy button still sits at the card's
        // bottom.
        body->addStretch(1);
    }

    m_buy = new BusyButton(widgets::KitButton::Kind::filled, texts().buy());
    m_buy->setObjectName(QStringLiteral("buy"));
    m_buy->setBusy(opening);
    // m_opening is read at the time of the click, so a later setOpening() counts, and the id comes
    // from the card's own copy of the plan. An empty onBuy makes the button do nothing.
    connect(m_buy, &QAbstractButton::clicked, this, [this, onBuy = std::move(onBuy)] {
        if (!m_opening && onBuy)
            onBuy(m_plan.id);
    });
    body->addWidget(m_buy);
    layout->addLayout(body, 1);
    setMinimumHeight(narrow ? 320 : 360);
}

// The flag blocks the click handler and the button shows the state, so both have to change
// together.
void PlanCard::setOpening(bool opening)
{
    m_opening = opening;
    m_buy->setBusy(opening);
}

} // namespace tv::pages::shop
