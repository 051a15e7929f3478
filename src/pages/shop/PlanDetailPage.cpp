/*
 * Lets the user pick a period of one plan, apply a coupon, see the total and place an order.
 * PlanPurchaseView keeps the state (choice, coupon, error text, busy flags); its actions change
 * that state and then call redraw(), which settles the choice and rebuilds option cards, notice,
 * coupon card and total from it. checkCoupon(), buyNow() and refresh() are coroutines: they set a
 * busy flag before the request and, on coming back, test a shared alive flag before touching the
 * view. PlanDetailPage wraps the view in a page with a title and a refresh button.
 */
#include "pages/shop/PlanDetailPage.h"

#include "base/Clock.h"
#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/shop/OrderPaymentPage.h"
#include "pages/shop/PurchaseEnv.h"
#include "pages/shop/PurchaseWidgets.h"
#include "panel/AccountProviders.h"
#include "panel/PanelApiClient.h"
#include "panel/RemoteAppConfig.h"
#include "panel/ShopRefresh.h"
#include "state/Provider.h"
#include "state/UserMessages.h"
#include "widgets/LayoutUtils.h"
#include "widgets/LoadBody.h"
#include "widgets/Navigator.h"
#include "widgets/Retranslate.h"
#include "widgets/Scaffold.h"
#include "widgets/SmallViews.h"

#include <QGridLayout>
#include <algorithm>
#include <QLineEdit>
#include <QMouseEvent>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tv::pages::shop {

using widgets::KitTheme;
using widgets::TextStyle;

namespace {

// The view made last. QPointer turns null when that view is destroyed, so current() gives null
// rather than a dangling pointer.
QPointer<PlanPurchaseView> g_current;

QLabel *sectionTitle(const QString &text)
{
    return styledLabel(text, TextStyle::titleSmall, {}, true);
}

// One period option: a small card, tappable unless it is loading.
class OptionCard : public PurchaseBox
{
public:
    // Which labels exist depends on the option: a note for a reset package, then either the
    // checking text or the price. The rest stay null, so setChosen() has to test them. A new price
    // or loading state therefore needs a new card, while a change of choice does not.
    OptionCard(const PeriodOption &option, bool chosen, const std::optional<panel::Coupon> &coupon, int height,
               std::function<void()> onTap)
        : PurchaseBox(QColor())
        , m_option(option)
        , m_onTap(std::move(onTap))
    {
        setObjectName(QStringLiteral("periodOption"));
        setProperty("optionType", option.type);
        const auto &palette = KitTheme::instance().palette();
        setFixedHeight(height);
        setCursor(option.isLoading ? Qt::ArrowCursor : Qt::PointingHandCursor);
        auto *row = new QHBoxLayout(this);
        row->setContentsMargins(12, 6, 10, 6);
        auto *column = new QVBoxLayout;
        column->setSpacing(0);
        m_period = styledLabel(option.period, TextStyle::labelLarge, {}, true);
        column->addWidget(m_period);
        if (option.isReset()) {
            m_note = styledLabel(option.isLoading ? texts().checkingEligibility() : texts().resetTraffic(),
                                 TextStyle::labelSmall);
            column->addWidget(m_note);
        }
        auto *price = new QHBoxLayout;
        price->setSpacing(6);
        // The struck old price appears when the coupon really changes the amount: 1000 turned into
        // 800 shows 800 next to a struck 1000, while a coupon that leaves 1000 as it is shows the
        // plain price. While the option is loading, no price is shown.
        const qint64 discounted = panel::applyCoupon(option.price, coupon);
        if (option.isLoading) {
            m_checking = styledLabel(QStringLiteral("验证中..."), TextStyle::labelMedium);
            price->addWidget(m_checking);
        } else if (coupon && discounted != option.price) {
            m_price = styledLabel(panel::formatMoney(discounted), TextStyle::titleSmall, {}, true);
            price->addWidget(m_price);
            QLabel *old = styledLabel(panel::formatMoney(option.price), TextStyle::labelSmall, palette.error);
            QFont f = old->font();
            f.setStrikeOut(true);
            old->setFont(f);
            price->addWidget(old);
        } else {
            m_price = styledLabel(panel::formatPrice(option.price), TextStyle::titleSmall, {}, true);
            price->addWidget(m_price);
        }
        price->addStretch();
        column->addLayout(price);
        row->addLayout(column, 1);
        if (option.isLoading && option.isReset()) {
            m_spinner = new widgets::Spinner(16, {}, 2);
            row->addWidget(m_spinner, 0, Qt::AlignVCenter);
        }
        m_mark = new QLabel;
        m_mark->setFont(KitTheme::iconFont(20));
        row->addWidget(m_mark, 0, Qt::AlignVCenter);
        setChosen(chosen);
    }

    const PeriodOption &option() const { return m_option; }

    // The marks of the choice, on the same widgets.
    void setChosen(bool chosen)
    {
        // Sets colours, border and mark for both values of the flag, so a card can be switched
        // back and forth without being rebuilt.
        setProperty("chosen", chosen);
        const auto &palette = KitTheme::instance().palette();
        const bool reset = m_option.isReset();
        setFill(chosen      ? palette.primaryContainer
                    : reset ? widgets::withAlpha(palette.secondaryContainer, 160)
                            : palette.surfaceContainerLow);
        setBorder(chosen ? std::optional<QColor>(palette.primary) : std::optional<QColor>(palette.outlineVariant),
                  chosen ? 2 : 1);
        // Texts on the chosen card take the colour made for its container: the
        // primary colour can be nearly the container's own in vivid schemes.
        const QColor accent = chosen ? palette.onPrimaryContainer : palette.primary;
        const QColor muted = chosen ? palette.onPrimaryContainer : palette.onSurfaceVariant;
        setLabelColor(m_period, chosen ? accent : QColor());
        if (m_note)
            setLabelColor(m_note, muted);
        if (m_checking)
            setLabelColor(m_checking, muted);
        if (m_price)
            setLabelColor(m_price, accent);
        // Chosen: a check; a reset package otherwise: its mark, or the spinner
        // while its eligibility is checked.
        const bool spinning = m_spinner && !chosen;
        if (m_spinner)
            m_spinner->setVisible(spinning);
        m_mark->setVisible((chosen || reset) && !spinning);
        m_mark->setText(KitTheme::iconText(chosen ? widgets::icons::check : 0xE5D5));
        setLabelColor(m_mark, chosen ? accent : palette.secondary);
        update();
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // A release away from the card cancels the tap. The callback comes last because selecting
        // an option can rebuild the grid this card sits in, so nothing here may touch the card
        // after it.
        if (!m_option.isLoading && rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    PeriodOption m_option;
    std::function<void()> m_onTap;
    QLabel *m_period = nullptr;
    QLabel *m_note = nullptr;
    QLabel *m_checking = nullptr;
    QLabel *m_price = nullptr;
    QLabel *m_mark = nullptr;
    widgets::Spinner *m_spinner = nullptr;
};

QWidget *noticeBox(const QString &text, const QColor &tint)
{
    auto *box = new PurchaseBox(widgets::withAlpha(tint, 30), 8);
    box->setObjectName(QStringLiteral("optionNotice"));
    auto *row = new QHBoxLayout(box);
    row->setContentsMargins(12, 10, 12, 10);
    auto *icon = new QLabel(KitTheme::iconText(widgets::icons::info));
    icon->setFont(KitTheme::iconFont(20));
    setLabelColor(icon, tint);
    row->addWidget(icon, 0, Qt::AlignTop);
    QLabel *label = styledLabel(text, TextStyle::bodySmall);
    label->setWordWrap(true);
    row->addWidget(label, 1);
    return box;
}

} // namespace

// ---- PlanPurchaseView ------------------------------------------------------------

PlanPurchaseView::PlanPurchaseView(const panel::PlanInfo &plan, std::optional<bool> preferReset, QWidget *parent)
    : QWidget(parent)
    , m_plan(plan)
    , m_preferReset(preferReset.value_or(false))
{
    setObjectName(QStringLiteral("PlanPurchaseView"));
    // One view at a time: the page of the one before goes.
    if (g_current && g_current != this)
        widgets::Route::closeFrom(g_current);
    g_current = this;

    const auto &palette = KitTheme::instance().palette();
    auto *outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSpacing(0);
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    widgets::AppScrollbar::attach(scroll);
    auto *inner = new QWidget;
    auto *column = new QVBoxLayout(inner);
    column->setContentsMargins(16, 12, 16, 16);
    column->setSpacing(12);

    // 1. Header card.
    auto *header = new PurchaseBox(palette.primaryContainer, 12);
    auto *headerLayout = new QVBoxLayout(header);
    headerLayout->setContentsMargins(16, 14, 16, 14);
    QLabel *name = styledLabel(plan.name, TextStyle::titleLarge, palette.onPrimaryContainer, true);
    name->setObjectName(QStringLiteral("planName"));
    name->setWordWrap(true);
    headerLayout->addWidget(name);
    const QString limits = texts().traffic() + QLatin1Char(':') + QString::number(plan.transferEnable) + QStringLiteral("GB  |  ")
        + texts().device() + QLatin1Char(':')
        + (plan.deviceLimit ? QString::number(*plan.deviceLimit) : texts().subjectToPackageDescription());
    QLabel *limitsLabel = styledLabel(limits, TextStyle::bodyMedium, palette.onPrimaryContainer);
    limitsLabel->setObjectName(QStringLiteral("planLimits"));
    headerLayout->addWidget(limitsLabel);
    column->addWidget(header);

    // 2. Options.
    column->addWidget(sectionTitle(texts().selectPricePeriod()));
    m_options = new QWidget;
    m_optionGrid = new QGridLayout(m_options);
    m_optionGrid->setContentsMargins(0, 0, 0, 0);
    m_optionGrid->setSpacing(10);
    column->addWidget(m_options);

    // 3. Notice (and 5. coupon card) live in the details box.
    m_detailsBox = new QWidget;
    m_details = new QVBoxLayout(m_detailsBox);
    m_details->setContentsMargins(0, 0, 0, 0);
    m_details->setSpacing(12);

    // 4. Coupon.
    auto *couponBox = new QWidget;
    auto *couponColumn = new QVBoxLayout(couponBox);
    couponColumn->setContentsMargins(0, 0, 0, 0);
    couponColumn->setSpacing(6);
    couponColumn->addWidget(sectionTitle(texts().useCoupon()));
    auto *couponRow = new QHBoxLayout;
    m_couponField = new QLineEdit;
    m_couponField->setObjectName(QStringLiteral("couponField"));
    m_couponField->setPlaceholderText(texts().couponCodeInput());
    m_couponField->setMinimumHeight(40);
    couponRow->addWidget(m_couponField, 1);
    m_check = new BusyButton(widgets::KitButton::Kind::tonal, texts().check());
    m_check->setObjectName(QStringLiteral("checkCoupon"));
    connect(m_check, &QAbstractButton::clicked, this, [this] { detach(checkCoupon()); });
    connect(m_couponField, &QLineEdit::returnPressed, this, [this] { detach(checkCoupon()); });
    couponRow->addWidget(m_check);
    couponColumn->addLayout(couponRow);
    m_couponErrorLabel = styledLabel(QString(), TextStyle::bodySmall, palette.error);
    m_couponErrorLabel->setObjectName(QStringLiteral("couponError"));
    m_couponErrorLabel->hide();
    couponColumn->addWidget(m_couponErrorLabel);

    // The order of the column: options, notice, coupon input, coupon card, total.
    m_notice = new QVBoxLayout;
    column->addLayout(m_notice);
    column->addWidget(couponBox);
    column->addWidget(m_detailsBox);
    m_totalBox = new QWidget;
    column->addWidget(m_totalBox);
    column->addStretch();
    scroll->setWidget(inner);
    outer->addWidget(scroll, 1);

    // The bottom bar.
    auto *bar = new QWidget;
    auto *barLayout = new QHBoxLayout(bar);
    barLayout->setContentsMargins(16, 8, 16, 12);
    m_buyNow = new BusyButton(widgets::KitButton::Kind::filled, texts().buyNow());
    m_buyNow->setObjectName(QStringLiteral("buyNow"));
    m_buyNow->setMinimumHeight(44);
    connect(m_buyNow, &QAbstractButton::clicked, this, [this] { detach(buyNow()); });
    barLayout->addWidget(m_buyNow);
    outer->addWidget(bar);

    // buyNow() calls what is stored here and skips it when empty. The gross and total passed on
    // are the amounts from before the request.
    openOrderPage = [this](const QString &tradeNo, const std::optional<QString> &code, qint64 gross, qint64 total) {
        widgets::openAdaptivePage(new OrderPaymentPage(tradeNo, code, gross, total), this);
    };
    redraw();
}

// A coroutine can outlive the view. Those that wait on a request hold their own copy of the shared
// pointer, so they can still read the flag after this object is gone and learn that they must
// stop.
PlanPurchaseView::~PlanPurchaseView()
{
    *m_alive = false;
}

PlanPurchaseView *PlanPurchaseView::current()
{
    return g_current;
}

// The window's width decides columns and card height, not the view's own, so a view inside a
// narrower pane still follows the window.
int PlanPurchaseView::layoutWidth() const
{
    return window() ? window()->width() : width();
}

std::optional<panel::SubscribeInfo> PlanPurchaseView::subscription() const
{
    state::ProviderContainer *container = shopContainer();
    return container ? container->read(panel::subscribeInfoProvider) : std::nullopt;
}

// Worked out anew on each call, because the answer depends on the subscription and the present
// time as well as on the plan; two calls some time apart can differ.
QList<PeriodOption> PlanPurchaseView::periodOptions() const
{
    return shop::periodOptions(m_plan, subscription(), shopNowSeconds());
}

void PlanPurchaseView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    // Later shows do not start init() again. The zero timer fires from the event loop, when the
    // view may already be gone, hence the guarded pointer.
    if (!m_started) {
        m_started = true;
        // After the first frame.
        QPointer<PlanPurchaseView> self(this);
        shopClock().startTimer(0, [self] {
            if (self)
                detach(self->init());
        });
    }
}

void PlanPurchaseView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    if (shop::optionColumns(layoutWidth()) != m_optionColumns)
        rebuildOptions();
}

QCoro::Task<> PlanPurchaseView::init()
{
    state::ProviderContainer *container = shopContainer();
    // A subscription already in the container needs no request; refresh() is the way to force one.
    if (!container || container->read(panel::subscribeInfoProvider))
        co_return;
    // The copy has to be taken before the wait: afterwards m_alive itself may belong to a
    // destroyed view.
    const std::shared_ptr<bool> alive = m_alive;
    co_await panel::reloadSubscribeInfo(*container, shopClient());
    if (*alive)
        redraw();
}

void PlanPurchaseView::selectOption(const PeriodOption &option)
{
    // The option is copied first, as redraw() may replace the card whose callback passed it in.
    m_selected = option;
    redraw();
}

void PlanPurchaseView::redraw()
{
    const QList<PeriodOption> options = periodOptions();
    // A chosen option stays chosen; the loading flag follows the subscription.
    if (m_selected) {
        // Equality goes by type, so the stored choice is swapped for the fresh option of that type
        // and takes over its price and loading state. If no option has that type any more, the old
        // choice stays.
        for (const PeriodOption &option : options) {
            if (option == *m_selected)
                m_selected = option;
        }
    }
    // Reached on the first draw and after buyNow() has dropped an ineligible choice. The default
    // may also be none, and then buying is disabled below.
    if (!m_selected) {
        if (std::optional<PeriodOption> first = defaultOption(options, m_preferReset))
            m_selected = first;
    }
    rebuildOptions();
    rebuildDetails();
    m_check->setBusy(m_checkingCoupon);
    m_buyNow->setBusy(m_buying);
    m_buyNow->setEnabled(m_selected.has_value() && !m_buying);
}

// Decides whether the cards on screen can stay. A field left out here would let a card go on
// showing an old value.
bool PlanPurchaseView::OptionsShown::operator==(const OptionsShown &other) const
{
    // Every field of an option shows on its card (PeriodOption's own equality
    // is its type alone).
    auto same = [](const PeriodOption &a, const PeriodOption &b) {
        return a.type == b.type && a.period == b.period && a.price == b.price && a.months == b.months
            && a.isLoading == b.isLoading;
    };
    // The four-iterator form of std::equal also compares the lengths, so a list with an option
    // added or removed counts as different.
    return std::equal(options.cbegin(), options.cend(), other.options.cbegin(), other.options.cend(), same)
        && coupon == other.coupon && columns == other.columns && height == other.height;
}

// Compares what the cards would show with what they show now. If nothing differs, just the marks
// move and the widgets live on, which also spares a card that is handling its own tap; otherwise
// the grid is emptied and filled again.
void PlanPurchaseView::rebuildOptions()
{
    const int width = layoutWidth();
    const QList<PeriodOption> options = periodOptions();
    const OptionsShown shown { options, m_coupon, shop::optionColumns(width), shop::optionHeight(width) };
    if (m_optionsShown && *m_optionsShown == shown) {
        // The same cards: only the choice moved.
        for (int i = 0; i < m_optionGrid->count(); ++i) {
            if (auto *card = dynamic_cast<OptionCard *>(m_optionGrid->itemAt(i)->widget()))
                card->setChosen(m_selected && *m_selected == card->option());
        }
        return;
    }
    m_optionsShown = shown;
    widgets::clearLayout(m_optionGrid);
    // Must follow the grid, as resizeEvent() compares against it. The placement below divides by
    // it, so optionColumns() has to give at least 1.
    m_optionColumns = shown.columns;
    for (int i = 0; i < options.size(); ++i) {
        const PeriodOption option = options[i];
        auto *card = new OptionCard(option, m_selected && *m_selected == option, m_coupon, shop::optionHeight(width),
                                    [this, option] { selectOption(option); });
        // Fills row by row: with 3 columns, option 4 goes to row 4 / 3 = 1 and column 4 % 3 = 1.
        m_optionGrid->addWidget(card, i / m_optionColumns, i % m_optionColumns);
    }
    // A grid keeps the stretch of a column that has lost its cards. Going from 3 columns to 2,
    // column 2 is set back to 0, or it would go on taking a share of the width.
    for (int c = 0; c < 3; ++c)
        m_optionGrid->setColumnStretch(c, c < m_optionColumns ? 1 : 0);
}

// Remakes notice, coupon card and total on each redraw, unlike the option cards, so no pointer to
// these widgets may be kept from one redraw to the next.
void PlanPurchaseView::rebuildDetails()
{
    const auto &palette = KitTheme::instance().palette();
    widgets::clearLayout(m_notice);
    widgets::clearLayout(m_details);
    // A widget takes just one layout, so the old one has to go before a new one is set below.
    // Deleting a layout leaves its widgets alive; the loop removes those. It runs before new
    // children are made and so catches just the old ones.
    delete m_totalBox->layout();
    for (QWidget *child : m_totalBox->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
        child->deleteLater();
    m_totalRows.clear();

    // The notice of the chosen option's key.
    if (m_selected) {
        const std::optional<int> months = panel::periodMonths(m_selected->type);
        // No months, or a count of 0 or less, is not periodic; if the option is no reset package
        // either, there is no notice.
        const bool periodic = months && *months > 0;
        if (periodic) {
            // The notice depends on the configuration cached earlier; without one it is left out
            // rather than waited for.
            const std::optional<panel::RemoteAppConfig> config = panel::cachedRemoteConfig();
            if (config && config->renewalTrafficNotice == 1)
                m_notice->addWidget(noticeBox(texts().renewalTrafficNotice(), palette.primary));
        } else if (m_selected->isReset()) {
            m_notice->addWidget(noticeBox(texts().resetPackageNotice(), palette.secondary));
        }
    }

    m_couponErrorLabel->setVisible(m_couponError.has_value());
    m_couponErrorLabel->setText(m_couponError.value_or(QString()));

    if (m_coupon) {
        auto *card = new PurchaseBox(palette.tertiaryContainer, 12);
        card->setObjectName(QStringLiteral("couponCard"));
        auto *row = new QHBoxLayout(card);
        row->setContentsMargins(14, 10, 14, 10);
        auto *icon = new QLabel(KitTheme::iconText(0xE54E /* local_offer */));
        icon->setFont(KitTheme::iconFont(24));
        setLabelColor(icon, palette.onTertiaryContainer);
        row->addWidget(icon);
        auto *text = new QVBoxLayout;
        text->addWidget(styledLabel(m_coupon->name, TextStyle::titleSmall, palette.onTertiaryContainer, true));
        QLabel *sale = styledLabel(texts().sale() + QLatin1Char(':') + panel::couponDiscountText(*m_coupon),
                                   TextStyle::bodyMedium, palette.onTertiaryContainer);
        sale->setObjectName(QStringLiteral("couponSale"));
        text->addWidget(sale);
        row->addLayout(text, 1);
        m_details->addWidget(card);
    }

    auto *totalLayout = new QVBoxLayout(m_totalBox);
    totalLayout->setContentsMargins(0, 0, 0, 0);
    if (!m_selected)
        return;
    auto *card = new PurchaseBox(palette.surfaceContainerLow, 12, palette.outlineVariant);
    card->setObjectName(QStringLiteral("paymentTotal"));
    auto *rows = new QVBoxLayout(card);
    rows->setContentsMargins(16, 12, 16, 12);
    rows->setSpacing(6);
    rows->addWidget(styledLabel(texts().paymentTotal(), TextStyle::titleSmall, {}, true));
    // Adds one line to the card and the same label and value to m_totalRows, which thus mirrors
    // the card from top to bottom. Lines have to go through here to stay in step.
    auto addRow = [&](const QString &label, const QString &value, bool bold, const QColor &color, bool struck, bool total) {
        m_totalRows.append({ label, value });
        auto *row = new QHBoxLayout;
        QLabel *l = styledLabel(label, total ? TextStyle::titleMedium : TextStyle::bodyMedium, {}, total);
        QLabel *v = styledLabel(value, total ? TextStyle::titleMedium : TextStyle::bodyMedium, color, bold || total);
        if (struck) {
            QFont f = v->font();
            f.setStrikeOut(true);
            v->setFont(f);
        }
        row->addWidget(l);
        row->addStretch();
        row->addWidget(v);
        rows->addLayout(row);
    };
    const qint64 price = m_selected->price;
    addRow(texts().packagePeriod() + QLatin1Char(':'), m_selected->period, true, {}, false, false);
    // For a price of 1000 that the coupon brings to 800, the original 1000 is struck out and
    // muted, the discount and 800 follow, and 800 is the amount to pay. Without a coupon the 1000
    // is bold and appears again as the amount to pay.
    addRow(texts().originalPrice() + QLatin1Char(':'), panel::formatPrice(price), !m_coupon,
           m_coupon ? palette.onSurfaceVariant : QColor(), m_coupon.has_value(), false);
    if (m_coupon) {
        addRow(texts().sale() + QLatin1Char(':'), panel::couponDiscountText(*m_coupon), true, palette.error, false, false);
        addRow(texts().saleBack() + QLatin1Char(':'), panel::formatPrice(finalPrice(price)), true, palette.primary, false, false);
    }
    auto *divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setStyleSheet(QStringLiteral("color: %1;").arg(palette.outlineVariant.name()));
    rows->addWidget(divider);
    addRow(texts().amountToPay() + QLatin1Char(':'), panel::formatPrice(m_coupon ? finalPrice(price) : price), true,
           palette.primary, false, true);
    totalLayout->addWidget(card);
}

QCoro::Task<> PlanPurchaseView::checkCoupon()
{
    if (m_checkingCoupon)
        co_return;
    const QString code = m_couponField->text().trimmed();
    // An input of blanks counts as empty and ends here without a request.
    if (code.isEmpty()) {
        m_couponError = texts().couponCodeInput();
        redraw();
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    // Set before the wait, so a second press finds the flag. The old coupon is dropped now: if the
    // new code fails, the price goes back to the full one instead of keeping the earlier discount.
    m_checkingCoupon = true;
    m_couponError.reset();
    m_coupon.reset();
    redraw();
    try {
        const Json data = co_await shopClient().checkCoupon(code, m_plan.id);
        // The view may have been destroyed during the request, so no member is read before this
        // test.
        if (!*alive)
            co_return;
        // Parsed before the state changes: if fromJson() throws, the handler below treats the
        // answer like a failed request.
        const panel::Coupon coupon = panel::Coupon::fromJson(data);
        m_checkingCoupon = false;
        m_coupon = coupon;
        redraw();
    } catch (...) {
        if (!*alive)
            co_return;
        m_checkingCoupon = false;
        m_couponError = texts().checkCouponFailed();
        redraw();
    }
}

QCoro::Task<> PlanPurchaseView::buyNow()
{
    if (!m_selected || m_buying)
        co_return;
    // A copy, because the choice can change while the request runs; the order page gets the price
    // of the option that was sent.
    const PeriodOption option = *m_selected;
    // The reset package is sold only while the subscription is eligible at
    // the moment of buying: a choice made while it was still loading, or
    // before it changed, is checked again.
    if (option.isReset() && !canBuyReset(m_plan, subscription(), shopNowSeconds())) {
        // Emptying the choice lets redraw() put a default in its place, taken from the options as
        // they are now.
        m_selected.reset();
        redraw();
        controller::userMessages().showSnack(texts().buyResetPackage() + QStringLiteral(": ") + texts().noAvailable(), 4000,
                                             state::SnackTone::error, this);
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    m_buying = true;
    redraw();
    // Amount and coupon code are fixed together before the wait, so a coupon changed meanwhile
    // cannot mix into this order.
    const qint64 amount = finalPrice(option.price);
    const std::optional<QString> code = m_coupon ? std::optional<QString>(m_coupon->code) : std::nullopt;
    try {
        const QString tradeNo = co_await shopClient().saveOrder(m_plan.id, option.type, code);
        if (!*alive)
            co_return;
        // The busy flag is cleared before the order page opens, so the view can be used again when
        // the user comes back.
        m_buying = false;
        redraw();
        if (openOrderPage)
            openOrderPage(tradeNo, code, option.price, amount);
    } catch (...) {
        // Uses no member, so it can come before the alive test; it has to stay inside the handler,
        // where the current exception exists.
        const QString error = panel::failureText(std::current_exception());
        if (!*alive)
            co_return;
        m_buying = false;
        redraw();
        controller::userMessages().showSnack(error, 4000, state::SnackTone::error, this);
    }
}

QCoro::Task<> PlanPurchaseView::refresh()
{
    // Also refuses during a purchase or a coupon check, since both would come back to a view whose
    // coupon had been cleared meanwhile.
    if (m_refreshing || m_buying || m_checkingCoupon)
        co_return;
    // A value means that the last refresh is too recent, and is the number of seconds left to tell
    // the user.
    if (const std::optional<qint64> wait = refreshWaitSeconds(m_lastRefreshMs, shopClock().elapsedMs())) {
        controller::userMessages().showSnack(texts().pleaseWaitSeconds(*wait), 1000, state::SnackTone::plain, this);
        co_return;
    }
    const std::shared_ptr<bool> alive = m_alive;
    m_refreshing = true;
    // The coupon goes along with its typed code, so the view starts over without a discount; the
    // chosen period stays.
    m_coupon.reset();
    m_couponError.reset();
    m_couponField->clear();
    redraw();
    try {
        if (state::ProviderContainer *container = shopContainer())
            co_await panel::reloadSubscribeInfo(*container, shopClient());
        if (!*alive)
            co_return;
        m_refreshing = false;
        // Noted on success alone, so a failed refresh does not start the waiting time and can be
        // tried again at once.
        m_lastRefreshMs = shopClock().elapsedMs();
        redraw();
        controller::userMessages().showSnack(texts().refreshSuccess(), 1000, state::SnackTone::success, this);
    } catch (...) {
        const QString error = panel::failureText(std::current_exception());
        if (!*alive)
            co_return;
        m_refreshing = false;
        redraw();
        controller::userMessages().showSnack(texts().refreshFailed(error), 2000, state::SnackTone::error, this);
    }
}

// ---- PlanDetailPage --------------------------------------------------------------

PlanDetailPage::PlanDetailPage(const panel::PlanInfo &plan, std::optional<bool> preferReset, QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("PlanDetailPage"));
    m_view = new PlanPurchaseView(plan, preferReset);
    m_refresh = new RefreshAction([this] { refresh(); });
    auto *scaffold = new widgets::CommonScaffold(texts().planDetail(), m_view, { m_refresh });
    widgets::retranslateLater(scaffold, [scaffold] { scaffold->setTitle(texts().planDetail()); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(scaffold);
}

void PlanDetailPage::refresh()
{
    if (m_refreshing)
        return;
    // The page's flag follows a fixed 1.5 seconds, not the request. If the request takes longer,
    // the button is free again but the view's own m_refreshing still drops the press.
    m_refreshing = true;
    m_refresh->setBusy(true);
    if (m_view)
        detach(m_view->refresh());
    QPointer<PlanDetailPage> self(this);
    shopClock().startTimer(1500, [self] {
        if (!self)
            return;
        self->m_refreshing = false;
        self->m_refresh->setBusy(false);
    });
}

} // namespace tv::pages::shop
