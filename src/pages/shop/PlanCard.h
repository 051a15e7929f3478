#pragma once

// One plan on the plans page: the header band with the name and the first
// price, the traffic and device limits, the plan's content (a feature list
// or HTML) and the Buy button, which shows a spinner while the plan's detail
// is being fetched.

#include "pages/shop/PurchaseRules.h"
#include "panel/ShopRecords.h"

#include <QWidget>
#include <functional>

class QTextBrowser;

namespace tv::pages::shop {

class BusyButton;

// The content of a plan as it is shown, converted once per text (and
// theme brightness and width class) and kept for the rest of the run.
struct PlanContentView
{
    std::optional<QList<PlanFeature>> features; // none: html
    QString html; // the HTML with its style sheet, when not features
};
const PlanContentView &planContentView(const QString &content, bool narrow);
// How many contents were converted so far (the cache's misses).
int planContentConversions();
// The style sheet of HTML content.
QString planContentStyleSheet(bool narrow);

class PlanCard : public QWidget
{
    Q_OBJECT
public:
    PlanCard(const panel::Plan &plan, bool opening, bool narrow, std::function<void(qint64 planId)> onBuy,
             QWidget *parent = nullptr);

    const panel::Plan &plan() const { return m_plan; }
    void setOpening(bool opening);
    bool isOpening() const { return m_opening; }
    BusyButton *buyButton() const { return m_buy; }
    // The HTML view of the content; none for a feature list or no content.
    QTextBrowser *htmlView() const { return m_html; }

private:
    panel::Plan m_plan;
    bool m_opening;
    BusyButton *m_buy;
    QTextBrowser *m_html = nullptr;
};

} // namespace tv::pages::shop
