#pragma once

// What the account pages share below their widgets: the services they reach
// (the panel client and host discovery of the running program, or a test's),
// the hooks with their defaults and link opening.

#include "base/Detach.h"
#include "controller/AccountServices.h"
#include "l10n/AppLocalizations.h"
#include "l10n/Texts.h"
#include "pages/account/AccountPages.h"

#include <QColor>
#include <QCoroTask>
#include <QPointer>

namespace tv::panel {
class PanelApiClient;
class ApiHostResolver;
} // namespace tv::panel
namespace tv::state {
class ProviderContainer;
}
namespace tv::state {
class UserMessages;
}

namespace tv::pages::account {

// The panel client and host discovery of the application's seam
// (controller::AppServices), else the process-wide ones.
panel::PanelApiClient &panelClient();
panel::ApiHostResolver &hostResolver();
// The provider container of the seam; may be null.
state::ProviderContainer *providerContainer();

// The hooks with their defaults.
void goRoute(const QWidget *context, const QString &route, bool replaceAll);
// A page of another area by its route name (controller::RouteRegistry) in
// the adaptive page-or-side-sheet of `width`, with `title` and a refresh
// action when `refreshable`; logged when no page answers the route.
void openSheetRoute(const QWidget *context, const QString &route, const QString &title, double width, bool refreshable,
                    std::function<void()> closed = {});
void updateTray();
void selectDashboard();
void toPlans();
QCoro::Task<> refreshAccountData(bool immediate);
QCoro::Task<> logout(QPointer<const QWidget> context);
QCoro::Task<> deleteProfile(qint64 id);
bool hasProfile(qint64 id);
QCoro::Task<panel::PlanInfo> fetchPlanDetail(qint64 planId);
void openChat(const QWidget *context, const QString &kind, const QString &baseUrl, const QString &token);
// The purchase view of a fetched plan (AppServices::openPlanPurchase), else
// the route of the plan's detail.
void openPlanDetail(const QWidget *context, const panel::PlanInfo &plan);

// What the controller's account flows run on in these pages: the installed
// services with the container, panel client and host discovery the pages use
// now (the seam's). Profile removal and the tray go through the
// hooks, so a test's recorders see them.
controller::AccountServices accountFlowServices();

// The view a flow started from a widget talks to: mounted while `context`
// lives (always, for a flow started without one); frames run on the next turn
// of the event loop; routes, snack bars and the plans tab go through the hooks.
class WidgetAccountView final : public controller::AccountView
{
public:
    explicit WidgetAccountView(const QWidget *context = nullptr);
    ~WidgetAccountView() override;
    bool isMounted() const override;
    void redraw() override;
    void afterFrame(std::function<void()> action) override;
    void showSnack(const QString &text, int durationMs, state::SnackTone tone) override;
    void replaceAllRoutes(const QString &route) override;
    void showPlansTab() override;
    void showLoadingDialog(const QString &text) override;
    void closeLoadingDialog() override;
    void openPlanPurchase(const panel::PlanInfo &plan, bool canBuyResetPackage) override;
    void closeDialog() override;

    // Runs after every redraw the flow asks for.
    std::function<void()> onRedraw;

private:
    QPointer<const QWidget> m_context;
    bool m_headless;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// Opens a link of the remote configuration or the "More" document in the
// browser. Only http and https links are opened; any other shows
// "Unknown link type" and is logged; a web link that cannot be opened shows
// "Unable to open link" (showLinkError) while the context is still there.
void openRemoteLink(const QWidget *context, const QString &link);

// Flips loginSignalProvider (the home page then updates the subscription).
void flipLoginSignal();

} // namespace tv::pages::account
