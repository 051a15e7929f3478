#pragma once

// What the plans, purchase, orders and payment pages reach outside their
// widgets: the panel client and provider container of the running program
// (or a test's), the two-button questions, the clock, the home
// page and the in-app web view's availability. Tests replace each through
// PurchaseEnv::forTest(); the program leaves them at their defaults.

#include "base/Detach.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

class QWidget;

namespace tv {
class Clock;
}
namespace tv::panel {
class PanelApiClient;
}
namespace tv::state {
class ProviderContainer;
class UserMessages;
} // namespace tv::state

namespace tv::pages::shop {

// A question with two answers: true for the emphasised (filled) button,
// false for the other, none when dismissed.
struct ChoiceQuestion
{
    QString title;
    QString text;
    QString returnLabel; // outlined, answers false
    QString confirmLabel; // filled, answers true
    bool warning = true; // orange header and confirm button
    int maxWidth = 360;
    int maxHeight = 400;
};

struct PurchaseEnv
{
    panel::PanelApiClient *client = nullptr;
    state::ProviderContainer *container = nullptr;
    // Answers questions instead of showing them.
    std::function<QCoro::Task<std::optional<bool>>(ChoiceQuestion)> ask;
    // Whether the in-app web view can be used; none: the module loads.
    std::function<bool()> webViewAvailable;
    // The home page's dashboard tab; none: the application controller's.
    std::function<void()> toDashboard;

    // The process-wide set (empty unless a test filled it).
    static PurchaseEnv &forTest();
};

panel::PanelApiClient &shopClient();
// The provider container; may be null (no program, no test).
state::ProviderContainer *shopContainer();
Clock &shopClock();
// Seconds since the epoch on the shop's clock.
qint64 shopNowSeconds();

// The question as a modal dialog over `context` (closed by a tap outside:
// none), or a test's answer.
QCoro::Task<std::optional<bool>> askChoice(const QWidget *context, ChoiceQuestion question);

// Flips accountRefreshSignalProvider and switches the home page to the
// dashboard tab.
void refreshAccountAndShowDashboard();
// Closes every route above the home page, from the navigator of `context`
// outwards.
void popToFirstRoute(const QWidget *context);
// A success snack bar 500 ms later in the main window (the page is gone by
// then): `text`, or "Buy successful, ..." without one.
void showBuySuccessLater(std::optional<QString> text = std::nullopt);
// Whether the in-app web view can be used (the module loads).
bool webViewAvailable();

} // namespace tv::pages::shop
