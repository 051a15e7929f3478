/*
 * Lists the user's orders as cards and lets an unpaid one be paid or cancelled. Data comes in
 * through loadOrders, which stores the orders, publishes the unpaid count and calls redraw; redraw
 * picks the view from m_loading, m_errorText and m_orders, and has rebuildList make new cards when
 * there are orders to show. The cards' buttons lead to cancelOrder and payOrder, which both end in
 * another load when something may have changed. The coroutines can outlive the page, so they hold
 * a copy of m_alive and test it after waiting, before they touch a member.
 */
#include "pages/shop/OrdersPage.h"

#include "base/Clock.h"
#include "controller/AppServices.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/shop/OrderPaymentPage.h"
#include "pages/shop/PurchaseEnv.h"
#include "pages/shop/PurchaseRules.h"
#include "pages/shop/PurchaseWidgets.h"
#include "pages/shop/ShopColors.h"
#include "panel/PanelApiClient.h"
#include "state/Providers.h"
#include "state/UserMessages.h"
#include "widgets/LoadBody.h"
#include "widgets/Navigator.h"
#include "widgets/SmallViews.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tv::pages::shop {

using widgets::KitTheme;
using widgets::TextStyle;

namespace {

// Picks the icon for the card's header band. A status outside 0 to 3 still gets an icon: 4, for
// example, falls through to the info glyph.
char32_t statusGlyph(qint64 status)
{
    switch (status) {
    case 0:
        return 0xE8B5; // schedule
    case 1:
        return 0xE863; // autorenew
    case 2:
        return 0xE14B; // block
    case 3:
        return 0xE86C; // check_circle
    default:
        return 0xE88E; // info
    }
}

// A row that acts as one tap target for whatever is laid out in it. The callback runs on release,
// and an empty one is ignored.
class TapRow : public QWidget
{
public:
    explicit TapRow(std::function<void()> onTap)
        : m_onTap(std::move(onTap))
    {
        setCursor(Qt::PointingHandCursor);
    }

protected:
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        // Qt delivers the release to the widget that took the press, even when the pointer has
        // since left it. The bounds test lets the user call off a tap by sliding away.
        if (rect().contains(event->position().toPoint()) && m_onTap)
            m_onTap();
    }

private:
    std::function<void()> m_onTap;
};

} // namespace

OrdersPage::OrdersPage(QWidget *parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("OrdersPage"));
    auto *scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->viewport()->setAutoFillBackground(false);
    widgets::AppScrollbar::attach(scroll);
    auto *inner = new QWidget;
    m_list = new QVBoxLayout(inner);
    m_list->setContentsMargins(16, 12, 16, 16);
    m_list->setSpacing(12);
    scroll->setWidget(inner);
    // LoadBody gets both the list and the empty view here, so redraw only has to name the view it
    // wants.
    m_body = new widgets::LoadBody(scroll, widgets::makeEmptyView(0, texts().noOrderRecord()));
    m_body->setLoader([this] { detach(loadOrders()); });
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_body);
    // Set up as a replaceable function rather than a direct call; payOrder copes with an empty
    // function and with a null route.
    openPayment = [this](const QString &tradeNo, qint64 gross, qint64 total) {
        return widgets::openAdaptivePage(new OrderPaymentPage(tradeNo, std::nullopt, gross, total), this);
    };
    // m_loading starts as true, so this first call shows the loading view and not the empty one
    // before any orders have been read.
    redraw();
}

// Coroutines and route callbacks still pending share this flag. They own a reference to it, so
// they can read it after the page is gone.
OrdersPage::~OrdersPage()
{
    *m_alive = false;
}

// The order of the tests sets the priority: loading hides an error, and an error hides orders read
// earlier. A silent reload leaves m_loading alone, so a list on screen stays there while it runs.
void OrdersPage::redraw()
{
    if (m_loading)
        m_body->showLoading();
    else if (m_errorText)
        m_body->showError(*m_errorText);
    else if (m_orders.isEmpty())
        m_body->showEmpty();
    else {
        rebuildList();
        m_body->showContent();
    }
}

// Builds the cards anew from m_orders instead of updating them, so state that must survive a
// redraw has to live in the page, as m_cancelling does.
void OrdersPage::rebuildList()
{
    // takeAt hands over the layout item but not its widget, so the two are freed separately.
    // deleteLater waits for the event loop, so a button whose click led here would not be
    // destroyed inside its own signal. The closing stretch is an item without a widget, hence the
    // test.
    while (QLayoutItem *item = m_list->takeAt(0)) {
        if (QWidget *w = item->widget())
            w->deleteLater();
        delete item;
    }
    const auto &palette = KitTheme::instance().palette();
    for (const panel::Order &order : m_orders) {
        const panel::OrderStatusColors colors = panel::orderStatusColors(order.status);
        const QColor foreground = shopColor(colors.foreground);
        QColor band = shopColor(colors.band);
        if (colors.bandHalf)
            band.setAlphaF(0.5);

        auto *card = new PurchaseBox(palette.surfaceContainerLow, 12, palette.outlineVariant);
        card->setObjectName(QStringLiteral("orderCard"));
        card->setProperty("tradeNo", order.tradeNo);
        auto *column = new QVBoxLayout(card);
        column->setContentsMargins(0, 0, 0, 12);
        column->setSpacing(8);

        auto *header = new PurchaseBox(band, 12);
        auto *headerRow = new QHBoxLayout(header);
        headerRow->setContentsMargins(14, 10, 14, 10);
        auto *icon = new QLabel(KitTheme::iconText(statusGlyph(order.status)));
        icon->setFont(KitTheme::iconFont(20));
        setLabelColor(icon, foreground);
        headerRow->addWidget(icon);
        QLabel *name = styledLabel(order.plan.name, TextStyle::titleSmall, {}, true);
        // Ignoring the width hint keeps a long plan name from widening the card, which could not
        // be scrolled sideways. The name takes the width that the icon and the status label leave.
        name->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        headerRow->addWidget(name, 1);
        QLabel *chip = styledLabel(panel::orderStatusLabel(order.status), TextStyle::labelMedium, foreground, true);
        chip->setObjectName(QStringLiteral("orderStatus"));
        headerRow->addWidget(chip);
        column->addWidget(header);

        auto *body = new QVBoxLayout;
        body->setContentsMargins(14, 0, 14, 0);
        body->setSpacing(6);
        auto *amountRow = new QHBoxLayout;
        amountRow->addWidget(styledLabel(panel::orderPeriodLabel(order.period), TextStyle::bodyMedium));
        amountRow->addStretch();
        QLabel *amount = styledLabel(panel::formatMoney(order.totalAmount), TextStyle::titleMedium, palette.primary, true);
        amount->setObjectName(QStringLiteral("orderAmount"));
        amountRow->addWidget(amount);
        body->addLayout(amountRow);

        // The order is captured by value: m_orders may be replaced by a reload, and a reference
        // into it would then dangle. The button handlers below do the same.
        auto *trade = new TapRow([this, order] { copyTradeNo(order); });
        trade->setObjectName(QStringLiteral("tradeNoRow"));
        auto *tradeRow = new QHBoxLayout(trade);
        tradeRow->setContentsMargins(0, 0, 0, 0);
        QLabel *tradeLabel = styledLabel(texts().tradeNo() + QStringLiteral(": ") + order.tradeNo, TextStyle::bodySmall);
        tradeLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
        tradeRow->addWidget(tradeLabel, 1);
        auto *copy = new QLabel(KitTheme::iconText(0xE14D /* content_copy */));
        copy->setFont(KitTheme::iconFont(16));
        setLabelColor(copy, palette.onSurfaceVariant);
        tradeRow->addWidget(copy);
        body->addWidget(trade);

        body->addWidget(styledLabel(texts().createTime() + panel::formatOrderTime(order.createdAt), TextStyle::bodySmall,
                                    palette.onSurfaceVariant));
        if (order.paidAt) {
            QLabel *paid = styledLabel(texts().paidTime() + panel::formatOrderTime(*order.paidAt), TextStyle::bodySmall,
                                       palette.onSurfaceVariant);
            paid->setObjectName(QStringLiteral("paidTime"));
            body->addWidget(paid);
        }
        // Status 0 is the unpaid state, the same test loadOrders uses for its count. Other orders
        // get no buttons.
        if (order.status == 0) {
            auto *actions = new QHBoxLayout;
            actions->addStretch();
            auto *cancel = new BusyButton(widgets::KitButton::Kind::outlined, texts().cancel());
            cancel->setObjectName(QStringLiteral("cancelOrder"));
            // A redraw during a running cancellation makes a new button, so its busy state is
            // restored from the set.
            cancel->setBusy(m_cancelling.contains(order.tradeNo));
            connect(cancel, &QAbstractButton::clicked, this, [this, order] { detach(cancelOrder(order)); });
            actions->addWidget(cancel);
            auto *pay = new widgets::KitButton(widgets::KitButton::Kind::filled, texts().pay());
            pay->setObjectName(QStringLiteral("payOrder"));
            connect(pay, &QAbstractButton::clicked, this, [this, order] { payOrder(order); });
            actions->addWidget(pay);
            body->addLayout(actions);
        }
        column->addLayout(body);
        m_list->addWidget(card);
    }
    // Takes up the spare height so that a few cards stay at the top instead of spreading out.
    m_list->addStretch();
}

// A load that is not silent shows the loading view and drops the old error first. A silent one
// changes the screen on success, or on failure just to end a loading state.
QCoro::Task<> OrdersPage::loadOrders(bool silent)
{
    const std::shared_ptr<bool> alive = m_alive;
    if (!silent) {
        m_loading = true;
        m_errorText.reset();
        redraw();
    }
    try {
        const panel::OrderResponse response = co_await shopClient().fetchOrders();
        // The page may have been destroyed during the wait; from here on, members may be used only
        // if the flag still holds.
        if (!*alive)
            co_return;
        m_orders = response.data;
        m_loading = false;
        m_errorText.reset();
        // Counts the orders with status 0: statuses 0, 3 and 0 give 2. The assignment replaces the
        // old count, so repeated loads do not add up.
        int unpaid = 0;
        for (const panel::Order &order : m_orders)
            unpaid += order.status == 0 ? 1 : 0;
        state::BadgeCounters::instance().unpaidOrderCount = unpaid;
        redraw();
    } catch (...) {
        const QString error = panel::failureText(std::current_exception());
        if (!*alive)
            co_return;
        if (!silent) {
            m_errorText = texts().failedGetOrderInfo() + error;
            m_loading = false;
            // A silent load can fail while the page is still in its loading state, for example a
            // refresh before the first list has arrived. Without this the loading view would stay;
            // with no orders the empty view follows.
            redraw();
        } else if (m_loading) {
            m_loading = false;
            redraw();
        }
    }
}

// Takes the order by value because the coroutine uses it after suspending, when the card and the
// list it came from may be gone.
QCoro::Task<> OrdersPage::cancelOrder(panel::Order order)
{
    if (m_cancelling.contains(order.tradeNo))
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    // A cancellation closes the order for good: it is asked first.
    ChoiceQuestion question { texts().cancelOrderConfirm(), texts().cancelOrderDesc(), texts().confirmReturn(),
                              texts().continueCancel() };
    const std::optional<bool> answer = co_await askChoice(this, question);
    // No answer and a refusal both stop here, since an empty optional also differs from true. The
    // set is tested again because the order is entered only after the answer, so another call
    // could have got ahead while the question was open.
    if (!*alive || answer != true || m_cancelling.contains(order.tradeNo))
        co_return;
    m_cancelling.insert(order.tradeNo);
    // Rebuilds the cards so that this order's Cancel button shows as busy.
    redraw();
    try {
        const bool cancelled = co_await shopClient().cancelOrder(order.tradeNo);
        if (!*alive)
            co_return;
        m_cancelling.remove(order.tradeNo);
        redraw();
        if (cancelled) {
            controller::userMessages().showSnack(texts().orderCancelSuccess(), 4000, state::SnackTone::plain, this);
            // Reads the list again so the card shows the order's new status. loadOrders catches a
            // failed fetch itself, so that failure is not reported below as a failed cancellation.
            co_await loadOrders(false);
        } else {
            controller::userMessages().showSnack(texts().orderCancelFailed(), 4000, state::SnackTone::plain, this);
        }
    } catch (...) {
        const QString error = panel::failureText(std::current_exception());
        if (!*alive)
            co_return;
        m_cancelling.remove(order.tradeNo);
        redraw();
        controller::userMessages().showSnack(texts().orderCancelFailed() + QStringLiteral(": ") + error, 4000,
                                             state::SnackTone::plain, this);
    }
}

// Ignores calls while a refresh runs and until the timer after it fires, so quick repeated taps
// cause one request. A failed fetch does not throw out of loadOrders, so the timer is started in
// that case too.
QCoro::Task<> OrdersPage::refresh()
{
    if (m_refreshing)
        co_return;
    const std::shared_ptr<bool> alive = m_alive;
    m_refreshing = true;
    co_await loadOrders(true);
    if (!*alive)
        co_return;
    // The timer may fire after the page is destroyed; the QPointer is null by then.
    QPointer<OrdersPage> self(this);
    shopClock().startTimer(300, [self] {
        if (self)
            self->m_refreshing = false;
    });
}

void OrdersPage::payOrder(const panel::Order &order)
{
    if (!openPayment)
        return;
    // The gross amount is the total with the discount added back: a total of 4500 and a discount
    // of 500 pass 5000 and 4500. A missing discount counts as 0, which makes the two equal.
    widgets::Route *route = openPayment(order.tradeNo, order.totalAmount + order.discountAmount.value_or(0), order.totalAmount);
    if (!route)
        return;
    // The payment page may have paid or cancelled the order: the list (and
    // the unpaid count) are read again, silently, once it has closed.
    const std::shared_ptr<bool> alive = m_alive;
    route->onFinished([this, alive](const widgets::RouteResult &) {
        if (*alive)
            detach(loadOrders(true));
    });
}

void OrdersPage::copyTradeNo(const panel::Order &order)
{
    // Copies the bare number, without the label that the row shows in front of it.
    QGuiApplication::clipboard()->setText(order.tradeNo);
    controller::userMessages().showSnack(texts().copyTradeNo(), 1000, state::SnackTone::plain, this);
}

QWidget *buildOrdersPage(QWidget *parent)
{
    return new OrdersPage(parent);
}

} // namespace tv::pages::shop
