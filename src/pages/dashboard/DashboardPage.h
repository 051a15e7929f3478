#pragma once

// The dashboard: the title bar (core status, version, update badge, notice
// center and "Feature"), the top card (notice bar, subscription card, node
// card) and the connect area (the connect button with its clock and speeds,
// and the rule/global switch), one above the other in a column that scrolls
// when the window is too short. Wide above a content width of 800 (larger
// button), compact below 400 (tighter margins).
// Built once; the parts update from the providers.

#include "base/Enums.h"
#include "base/Json.h"

#include <QPointer>
#include <QWidget>

class QLabel;
class QBoxLayout;
class QStackedWidget;

namespace tv {
class Debouncer;
}
namespace tv::widgets {
class KitButton;
class CommonScaffold;
class MarqueeView;
} // namespace tv::widgets

namespace tv::pages {

class DashboardConnectButton;
class SpeedRow;
class SubscriptionCard;
class UpdateBadge;

class DashboardPage : public QWidget
{
    Q_OBJECT
public:
    // `debouncer` none: Debouncer::instance(). The subscription card runs on
    // dashboardAccountServices().
    explicit DashboardPage(Debouncer *debouncer = nullptr, QWidget *parent = nullptr);

    bool isWide() const { return m_wide; }
    bool isCompact() const { return m_compact; }
    DashboardConnectButton *connectButton() const { return m_connect; }
    bool connectAreaShown() const;
    QString statusText() const; // the clock, or "Quick connect"
    SpeedRow *speedRow() const { return m_speed; }
    std::optional<Mode> selectedMode() const;
    widgets::KitButton *modeButton(Mode mode) const;
    // The status button shown now (a round icon while connected).
    widgets::KitButton *coreStatusButton() const;
    SubscriptionCard *subscriptionCard() const { return m_subscription; }
    QWidget *noticeBar() const { return m_noticeBar; }
    void openFeatureSheet();
    // The notice center: with the bar's notices (a tap on the bar) it shows
    // them at once; with none (the title bar's button) it loads them.
    void openNoticeCenter(const QList<Json> &notices);
    widgets::MarqueeView *noticeMarquee() const { return m_noticeText; }

protected:
    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    QWidget *buildTitleBar();
    QWidget *buildTopCard();
    QWidget *buildConnectArea();
    void applyLayout(double contentWidth);
    void refreshConnect();
    void refreshMode();
    void refreshCoreStatus();
    void refreshNoticeBar();
    void applyTextColors();
    QList<Json> notices() const;

    Debouncer *m_debouncer;
    widgets::CommonScaffold *m_scaffold = nullptr;
    QBoxLayout *m_areas = nullptr;
    QWidget *m_topCard = nullptr;
    QWidget *m_connectArea = nullptr;
    QWidget *m_connectColumn = nullptr;
    DashboardConnectButton *m_connect = nullptr;
    QLabel *m_clock = nullptr;
    QLabel *m_quickConnect = nullptr;
    SpeedRow *m_speed = nullptr;
    widgets::KitButton *m_rule = nullptr;
    widgets::KitButton *m_global = nullptr;
    widgets::KitButton *m_coreStatus = nullptr;
    widgets::KitButton *m_coreOk = nullptr;
    QWidget *m_noticeBar = nullptr;
    widgets::MarqueeView *m_noticeText = nullptr;
    SubscriptionCard *m_subscription = nullptr;
    bool m_wide = false;
    bool m_compact = false;
    double m_lastContentWidth = -1;
    bool m_shownOnce = false;
};

} // namespace tv::pages
