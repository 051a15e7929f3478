#pragma once

// The cards of the dashboard's "Feature" sheet: the quick toggles (TUN,
// system proxy, VPN), the intranet address, the campus network switch and the
// three shortcuts, and the grid that holds them. Each card redraws from the
// providers it watches; none keeps state of its own.

#include "base/Enums.h"
#include "widgets/SmallViews.h"

#include <QCoroTask>
#include <QPointer>
#include <QWidget>
#include <optional>

class QScrollArea;

namespace tv::widgets {
class CommonCard;
class KitSwitch;
class TooltipText;
class FadeThroughBox;
} // namespace tv::widgets

namespace tv::pages {

// The card of one DashboardWidget value; none for outbound mode and traffic usage.
QWidget *makeDashboardCard(DashboardWidget widget, QWidget *parent = nullptr);

// The columns (of 8) a card takes in the "Feature" sheet.
int featureSheetColumns(DashboardWidget widget);
// The "Feature" sheet's body: the cards in an 8-column staggered grid,
// 8 apart, 16 of padding, scrolling vertically.
QScrollArea *makeFeatureGrid(const QList<DashboardWidget> &widgets, QWidget *parent = nullptr);

// A card with a header and a body of "Options" and a switch; pressing the
// card elsewhere opens its sheet.
class QuickToggleCard : public QWidget
{
    Q_OBJECT
public:
    QuickToggleCard(DashboardWidget kind, QWidget *parent = nullptr);
    DashboardWidget kind() const { return m_kind; }
    widgets::CommonCard *card() const { return m_card; }
    widgets::KitSwitch *toggle() const { return m_switch; }
    // What the switch shows now (from the providers).
    bool value() const;

private:
    void setValue(bool value);
    void refresh();
    void openSheet();

    DashboardWidget m_kind;
    widgets::CommonCard *m_card;
    widgets::KitSwitch *m_switch;
};

class IntranetIpCard : public QWidget
{
    Q_OBJECT
public:
    explicit IntranetIpCard(QWidget *parent = nullptr);
    // The shown text: none while the star spins.
    std::optional<QString> shownText() const;

private:
    void show(const std::optional<QString> &ip);

    widgets::FadeThroughBox *m_box;
    QPointer<widgets::TooltipText> m_text;
};

class ShortcutCard : public QWidget
{
    Q_OBJECT
public:
    ShortcutCard(DashboardWidget kind, QWidget *parent = nullptr);
    widgets::CommonCard *card() const { return m_card; }

private:
    DashboardWidget m_kind;
    widgets::CommonCard *m_card;
};

// Switches campus mode on or off for a view (the campus card, the settings
// row): switching on asks first; the task runs guarded, restarts the core and
// reports in a notice over the view while it is still there. None when the
// user declined or the view went meanwhile; else whether the task succeeded.
QCoro::Task<std::optional<bool>> changeCampusMode(QPointer<QWidget> context, bool enable);

// The campus network switch: on exactly when the patch's DNS uses its hosts
// and the application's DNS replaces the profile's. Switching on asks first;
// both directions run their task, restart the core and report in a notice
// that closes itself after 2 s.
class CampusNetworkCard : public QWidget
{
    Q_OBJECT
public:
    explicit CampusNetworkCard(QWidget *parent = nullptr);
    widgets::CommonCard *card() const { return m_card; }
    widgets::KitSwitch *toggle() const { return m_switch; }
    bool value() const;
    // The switch's change (what a click does).
    void onChanged(bool value);

Q_SIGNALS:
    // A switch task ended (after its notice was opened); for tests.
    void taskFinished(bool enabled, bool succeeded);

private:
    void refresh();

    widgets::CommonCard *m_card;
    widgets::KitSwitch *m_switch;
};

// The self-closing notice: a modal dialog with an icon and the text, closed
// after 2 s when it is still open. Nothing when `context` is gone.
void showMessageOnContext(QWidget *context, const QString &text);

} // namespace tv::pages
