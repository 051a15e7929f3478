#pragma once

// What the plans, purchase, orders and payment pages reach outside their
// widgets, read from the application's seam (controller::AppServices): the
// panel client and provider container, the two-button questions, the clock,
// the home page, the save dialog and the in-app web view's availability.

#include "base/Detach.h"
#include "controller/AppServices.h"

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

using controller::ChoiceQuestion;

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
// Asks where to save `name` (in `directory` first): the chosen path, or none
// when the user cancelled (AppServices::saveFile, else the platform's dialog).
std::optional<QString> saveFileDialog(const QString &name, const QString &directory);

} // namespace tv::pages::shop
