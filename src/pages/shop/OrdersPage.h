#pragma once

// The orders page, opened from the "My" page: the user's orders as cards
// with their status band, plan, period, amount, trade number (tap to copy)
// and times; an unpaid order offers Cancel (asked first) and Pay, which
// opens the order payment page; the list reloads silently when that page
// closes. Every successful load publishes the number
// of unpaid orders in BadgeCounters. The title bar's refresh reloads
// silently: the list stays, and a failure shows nothing.

#include "panel/ShopRecords.h"

#include <QCoroTask>
#include <QSet>
#include <QWidget>
#include <optional>

class QVBoxLayout;

namespace tv::widgets {
class LoadBody;
class Route;
} // namespace tv::widgets

namespace tv::pages::shop {

class BusyButton;

class OrdersPage : public QWidget
{
    Q_OBJECT
public:
    explicit OrdersPage(QWidget *parent = nullptr);
    ~OrdersPage() override;

    QCoro::Task<> loadOrders(bool silent = false);
    QCoro::Task<> cancelOrder(panel::Order order);
    QCoro::Task<> refresh();
    void payOrder(const panel::Order &order);
    void copyTradeNo(const panel::Order &order);

    const QList<panel::Order> &orders() const { return m_orders; }
    bool isLoading() const { return m_loading; }
    std::optional<QString> errorText() const { return m_errorText; }
    bool isCancelling(const QString &tradeNo) const { return m_cancelling.contains(tradeNo); }
    bool isRefreshing() const { return m_refreshing; }
    widgets::LoadBody *body() const { return m_body; }

    // Opens the payment page (trade number, gross, total) and answers its
    // route (none: nothing was shown); the default pushes it. The list
    // reloads when that route closes: the order may be paid or cancelled.
    std::function<widgets::Route *(const QString &, qint64, qint64)> openPayment;

private:
    void redraw();
    void rebuildList();

    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QList<panel::Order> m_orders;
    bool m_loading = true;
    std::optional<QString> m_errorText;
    QSet<QString> m_cancelling;
    bool m_refreshing = false;
    widgets::LoadBody *m_body;
    QVBoxLayout *m_list;
};

// The page for the "My" page's sheet (its refresh action runs refresh()).
QWidget *buildOrdersPage(QWidget *parent);

} // namespace tv::pages::shop
