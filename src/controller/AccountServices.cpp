/*
 * Connects the account flows to the application's controller, core and panel through a bundle of
 * callables, and holds the helpers those flows share. accountServicesFor() fills the bundle with
 * whatever the application provides; the flows then call the operations without knowing the
 * controller. fetchAndPublishAccount() feeds the account providers, and changeView() is the path
 * by which results reach a page, either at once or after the frame. The recording view at the end
 * implements the page side by noting each request as a line of text and queueing its frame
 * actions.
 */
#include "controller/AccountServices.h"

#include "base/Debouncer.h"
#include "controller/AppController.h"
#include "controller/AppServices.h"
#include "profiles/ProfileList.h"
#include "profiles/ProfileUpdate.h"
#include "panel/AccountProviders.h"
#include "panel/ApiHostResolver.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelError.h"
#include "state/Providers.h"

#include <QCoreApplication>
#include <QMetaObject>

namespace tv::controller {

namespace {

// Free coroutines: the bound operations must not live in capturing lambdas.
QCoro::Task<> applyWith(AppController *app, bool silent, bool isPrepare)
{
    Q_UNUSED(silent);
    ApplyOptions options;
    // The account flows apply after the subscription changed, so the run is
    // never skipped as unchanged; a preparing run shows no loading mark.
    options.force = true;
    options.silent = isPrepare;
    co_await app->applyProfile(std::move(options));
}

// Takes the services by value, so the coroutine has its own set of pointers. Nothing suspends in
// here: the deletion call has already returned when the caller receives the task.
QCoro::Task<> deleteWith(AppServices app, qint64 id)
{
    AppController *controller = app.app;
    profiles::deleteProfileAndFiles(*app.container, *app.profiles, *app.core, id, [controller] {
        if (controller)
            controller->updateStatus(false);
    });
    // Makes this function a coroutine, so an exception from the deletion reaches whoever awaits
    // the task instead of being thrown at the call.
    co_return;
}

QCoro::Task<config::Profile> downloadWith(core::CoreController *core, config::Profile profile)
{
    config::Profile out = co_await profiles::updateProfileFromUrl(*core, std::move(profile));
    co_return out;
}

} // namespace

// The two requests run one after the other, and nothing is published until both have succeeded. If
// the second one fails, both providers keep their earlier values.
QCoro::Task<std::optional<AccountSnapshot>> fetchAndPublishAccount(panel::PanelApiClient *panel,
                                                                   state::ProviderContainer *container,
                                                                   std::shared_ptr<bool> alive)
{
    const panel::UserInfoResponse user = co_await panel->getUserInfo();
    const panel::SubscribeResponse sub = co_await panel->getSubscribeShared();
    // One check is enough, since nothing suspends between here and the end. The flag is held by
    // value and stays readable after its owner is gone.
    if (!*alive)
        co_return std::nullopt;
    container->set(panel::userInfoProvider, std::optional<panel::UserInfo>(user.data));
    container->set(panel::subscribeInfoProvider, std::optional<panel::SubscribeInfo>(sub.data));
    AccountSnapshot snapshot;
    snapshot.user = user.data;
    snapshot.subscription = sub.data;
    co_return snapshot;
}

// An operation whose dependencies are absent stays empty, so callers test it before the call, as
// apply() and logout() do. The bound pointers are not owned and must outlive the returned object
// and its copies.
AccountServices accountServicesFor(const AppServices &app)
{
    using namespace std::placeholders;
    AccountServices s;
    s.container = app.container;
    s.panel = app.panel;
    s.debouncer = app.debouncer;
    if (app.resolver)
        s.useResolver(*app.resolver);
    if (AppController *controller = app.app) {
        s.applyProfile = std::bind(&applyWith, controller, _1, _2);
        s.putProfile = [controller](const config::Profile &p) { controller->putProfile(p); };
        s.addProfile = [controller](const config::Profile &p) { controller->addProfile(p); };
        s.updateProfile = std::bind(&AppController::updateProfile, controller, _1);
        s.getCurrentGroups = [controller] { return controller->getCurrentGroups(); };
        s.updateTray = [controller] { controller->updateTray(); };
    }
    // deleteWith() dereferences all three of these. The controller may be null, and the callback
    // there tests for it.
    if (app.container && app.profiles && app.core)
        s.deleteProfile = std::bind(&deleteWith, app, _1);
    if (app.core)
        s.downloadProfile = std::bind(&downloadWith, app.core, _1);
    return s;
}

// Both callables refer to the resolver itself, which therefore has to outlive this object and
// every copy made of it.
void AccountServices::useResolver(panel::ApiHostResolver &resolver)
{
    isOffline = [&resolver] { return resolver.offline(); };
    recheck = [&resolver] { return resolver.recheck(); };
}

Clock &AccountServices::clockRef() const
{
    return clock ? *clock : defaultClock();
}

Debouncer &AccountServices::debouncerRef() const
{
    return debouncer ? *debouncer : Debouncer::instance();
}

// Finishes at once when no operation is bound. The coroutine reads a member through this object,
// so the object must stay alive until the task ends.
QCoro::Task<> AccountServices::apply(bool silent, bool isPrepare) const
{
    if (applyProfile)
        co_await applyProfile(silent, isPrepare);
}

std::optional<config::Profile> subscriptionProfileOf(const QList<config::Profile> &profiles)
{
    for (const config::Profile &p : profiles) {
        if (p.id == state::subscriptionProfileId)
            return p;
    }
    return std::nullopt;
}

// The fixed id is what lets subscriptionProfileOf() find this profile later and logout() delete
// it. Nothing is downloaded or stored here.
config::Profile newSubscriptionProfile(const QString &url)
{
    config::Profile p;
    p.id = state::subscriptionProfileId;
    p.url = url;
    p.autoUpdateDuration = std::chrono::hours(24);
    p.autoUpdate = true;
    p.overwriteType = OverwriteType::standard;
    return p;
}

MessageError::MessageError(const QString &message)
    : panel::PanelError(message)
{
}

// The pointer must hold an exception, because rethrowing a null one is undefined. MessageError
// derives from PanelError and needs its own handler ahead of the general one to get the prefix:
// the message "no plan" becomes "Exception: no plan".
QString failureTextOf(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const MessageError &e) {
        return QStringLiteral("Exception: ") + e.message();
    } catch (...) {
        return panel::failureText(error);
    }
}

// ---- the recording view --------------------------------------------------------

namespace {
QString toneName(state::SnackTone tone)
{
    switch (tone) {
    case state::SnackTone::plain:
        return QStringLiteral("plain");
    case state::SnackTone::info:
        return QStringLiteral("info");
    case state::SnackTone::success:
        return QStringLiteral("success");
    case state::SnackTone::warning:
        return QStringLiteral("warning");
    case state::SnackTone::error:
        return QStringLiteral("error");
    }
    return {};
}
} // namespace

// Runs the change directly only when it is wanted now and the view is mounted; otherwise it waits
// for the frame, and is dropped if the page has gone by then. The direct path does not look at the
// alive flag, so the caller must know that the page state still exists.
void changeView(AccountView &view, const std::shared_ptr<bool> &alive, bool now, std::function<void()> apply)
{
    if (now && view.isMounted()) {
        apply();
        view.redraw();
        return;
    }
    view.afterFrame([&view, alive, apply = std::move(apply)] {
        // The flag is tested before the view, so the view is not touched once the page state is
        // gone.
        if (!*alive || !view.isMounted())
            return;
        apply();
        view.redraw();
    });
}

void RecordingAccountView::afterFrame(std::function<void()> action)
{
    m_frames.append(std::move(action));
    if (holdFrames)
        return;
    // Posting keeps the action from running inside the caller. The event's context is the
    // application rather than this view, so Qt does not discard it along with the view, and the
    // lambda needs the flag. Three calls post three events: the first to arrive runs all three
    // actions and the others find the list empty.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [this, alive = m_alive] {
            if (*alive)
                runFrames();
        },
        Qt::QueuedConnection);
}

void RecordingAccountView::runFrames()
{
    while (!m_frames.isEmpty()) {
        // Taken off the list before it runs, so an action may queue another one; that one is then
        // run by this same loop.
        auto action = m_frames.takeFirst();
        action();
    }
}

void RecordingAccountView::showSnack(const QString &text, int durationMs, state::SnackTone tone)
{
    snacks.append({ text, durationMs, tone });
    // The text goes in last because every arg() call replaces the lowest placeholder left in the
    // string; inserted earlier, a "%2" inside the text would be replaced too. A success snack of
    // 3000 ms reads "snack success 3000 Saved".
    events << QStringLiteral("snack %1 %2 %3").arg(toneName(tone)).arg(durationMs).arg(text);
}

void RecordingAccountView::replaceAllRoutes(const QString &route)
{
    events << QStringLiteral("route ") + route;
}

void RecordingAccountView::showPlansTab()
{
    events << QStringLiteral("plans tab");
}

void RecordingAccountView::showLoadingDialog(const QString &text)
{
    events << QStringLiteral("loading ") + text;
}

void RecordingAccountView::closeLoadingDialog()
{
    events << QStringLiteral("loading closed");
}

void RecordingAccountView::openPlanPurchase(const panel::PlanInfo &plan, bool canBuyResetPackage)
{
    purchases.append({ plan, canBuyResetPackage });
    // Plan 3 is noted as "purchase plan 3", or "purchase plan 3 reset" when the reset package can
    // be bought.
    events << QStringLiteral("purchase plan %1%2").arg(plan.id).arg(canBuyResetPackage ? QStringLiteral(" reset") : QString());
}

void RecordingAccountView::closeDialog()
{
    events << QStringLiteral("dialog closed");
}

} // namespace tv::controller
