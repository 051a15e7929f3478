#pragma once

// What the account's flows (the home page's subscription check, the node
// card's update, the subscription card, the "My" page's refresh and logout)
// use of the rest of the application. The controller's own operations are
// callables here, so that whoever owns the controller wires them and tests put
// recorders in their place; an unset callable does nothing.
//
// Also here: the view side those flows talk to (AccountView) with a recording
// fake, and the failure a flow raises with a message of its own.
//
// Everything lives on the event loop.

#include "base/Clock.h"
#include "base/Json.h"
#include "config/Profile.h"
#include "coremodel/ProxiesData.h"
#include "panel/AccountData.h"
#include "state/UserMessages.h"
#include "panel/PanelError.h"
#include "panel/ShopRecords.h"

#include <QCoro/QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace tv {
class Debouncer;
}
namespace tv::state {
class ProviderContainer;
}
namespace tv::panel {
class PanelApiClient;
class ApiHostResolver;
} // namespace tv::panel

namespace tv::controller {

struct AccountServices
{
    state::ProviderContainer *container = nullptr;
    panel::PanelApiClient *panel = nullptr;
    Clock *clock = nullptr; // none: defaultClock()
    Debouncer *debouncer = nullptr; // none: Debouncer::instance()

    // The offline flag of host discovery, and its recheck (useResolver fills both).
    std::function<bool()> isOffline;
    std::function<QCoro::Task<bool>()> recheck;

    // Downloads a profile's address and stores its content: the profile with
    // its new figures and lastUpdateDate, not yet in the list.
    std::function<QCoro::Task<config::Profile>(config::Profile)> downloadProfile;
    // AppController.applyProfile.
    std::function<QCoro::Task<>(bool silent, bool isPrepare)> applyProfile;
    // AppController.putProfile / addProfile (into the list; add makes it
    // current when no profile is).
    std::function<void(const config::Profile &)> putProfile;
    std::function<void(const config::Profile &)> addProfile;
    // AppController.deleteProfile.
    std::function<QCoro::Task<>(qint64 id)> deleteProfile;
    // AppController.updateProfile: download the listed profile again, put it
    // back, re-apply it when current.
    std::function<QCoro::Task<>(config::Profile)> updateProfile;
    // AppController.getCurrentGroups.
    std::function<QList<core::Group>()> getCurrentGroups;
    // AppController.updateTray.
    std::function<void()> updateTray;

    void useResolver(panel::ApiHostResolver &resolver);

    Clock &clockRef() const;
    Debouncer &debouncerRef() const;
    bool offline() const { return isOffline && isOffline(); }
    QCoro::Task<> apply(bool silent, bool isPrepare) const;
};

struct AppServices;

// The account flows' services bound to the running program: the controller's
// operations, the panel client, the host resolver and the profile store of
// `app`. Pointers missing in `app` leave their operations unset.
AccountServices accountServicesFor(const AppServices &app);

// The account as the panel gives it now.
struct AccountSnapshot
{
    panel::UserInfo user;
    panel::SubscribeInfo subscription;
};

// Fetches the user and the subscription and publishes both to the account
// providers of `container`; none when `alive` ended while fetching (nothing is
// published then). Raises what the panel raises.
QCoro::Task<std::optional<AccountSnapshot>> fetchAndPublishAccount(panel::PanelApiClient *panel,
                                                                   state::ProviderContainer *container,
                                                                   std::shared_ptr<bool> alive);

// The subscription profile of a list (id 999999), none without one.
std::optional<config::Profile> subscriptionProfileOf(const QList<config::Profile> &profiles);
// A new subscription profile: id 999999, the url, daily auto-update, nothing else.
config::Profile newSubscriptionProfile(const QString &url);

// A failure a flow raises with a message of its own. It carries the message
// as the user's text (panel::failureText gives the message alone); the flows
// that show a failure's text form (failureTextOf) show it as "Exception: "
// followed by the message.
class MessageError : public panel::PanelError
{
public:
    explicit MessageError(const QString &message);
    const QString &message() const { return text(); }
};

// The text form of any failure: "Exception: " + message for a MessageError,
// the user's text (panel::failureText) for anything else.
QString failureTextOf(std::exception_ptr error);

// The view a flow belongs to: a card or a page, and what it can show. The
// widget pages implement it; RecordingAccountView records it for tests.
class AccountView
{
public:
    virtual ~AccountView() = default;

    // Shown: the flow changes the view only while it is.
    virtual bool isMounted() const = 0;
    // The view's state changed: draw it again.
    virtual void redraw() { }
    // Runs `action` after the current frame is drawn.
    virtual void afterFrame(std::function<void()> action) = 0;
    virtual void showSnack(const QString &text, int durationMs, state::SnackTone tone) = 0;
    // The whole navigation stack is replaced by the named route.
    virtual void replaceAllRoutes(const QString &route) = 0;
    // The home page switches to the plans tab (AppController.toPage(plans)).
    virtual void showPlansTab() = 0;
    // The modal loading dialog with a progress indicator above the text.
    virtual void showLoadingDialog(const QString &text) = 0;
    virtual void closeLoadingDialog() = 0;
    // Pushes the purchase view of a plan.
    virtual void openPlanPurchase(const panel::PlanInfo &plan, bool canBuyResetPackage) = 0;
    // Closes the dialog the flow was started from (the logout confirmation).
    virtual void closeDialog() = 0;
};

// A flow's change of its view: `apply` runs and the view redraws, at once
// when `now` and the view is mounted, else after the current frame, and then
// only while the flow is `alive` and the view still mounted.
void changeView(AccountView &view, const std::shared_ptr<bool> &alive, bool now, std::function<void()> apply);

// Records every call as one line ("snack success 2000 text", "route /login",
// ...); frames run on the next turn of the event loop unless holdFrames is
// set (then runFrames() runs them).
class RecordingAccountView final : public AccountView
{
public:
    struct Snack
    {
        QString text;
        int durationMs = 0;
        state::SnackTone tone = state::SnackTone::plain;
    };

    bool mounted = true;
    bool holdFrames = false;
    int redraws = 0;
    QStringList events;
    QList<Snack> snacks;
    QList<std::pair<panel::PlanInfo, bool>> purchases;

    bool isMounted() const override { return mounted; }
    void redraw() override { ++redraws; }
    void afterFrame(std::function<void()> action) override;
    void showSnack(const QString &text, int durationMs, state::SnackTone tone) override;
    void replaceAllRoutes(const QString &route) override;
    void showPlansTab() override;
    void showLoadingDialog(const QString &text) override;
    void closeLoadingDialog() override;
    void openPlanPurchase(const panel::PlanInfo &plan, bool canBuyResetPackage) override;
    void closeDialog() override;

    // Runs the frames held so far (and those they add).
    void runFrames();
    int pendingFrames() const { return int(m_frames.size()); }

private:
    QList<std::function<void()>> m_frames;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);

public:
    ~RecordingAccountView() override { *m_alive = false; }
};

} // namespace tv::controller
