/*
 * Runs the subscription card: it loads the account into the card, reconnects after an outage,
 * publishes the plan state and opens the purchase of the current plan. Figures such as the days
 * left are not stored but worked out from the subscription when the plan button or the purchase
 * needs them. The coroutines copy the m_alive flag before their first wait, so that afterwards
 * they can still tell whether the card exists. Failures are kept as an exception_ptr and turned
 * into card text or a snack bar after the catch block.
 */
#include "controller/SubscriptionCardState.h"

#include "base/AppLogger.h"
#include "core/Completer.h"
#include "core/HttpClient.h"
#include "l10n/Texts.h"
#include "panel/AccountProviders.h"
#include "panel/PanelApiClient.h"
#include "state/Notifiers.h"
#include "state/Providers.h"

namespace tv::controller {

namespace {

void logInfo(const QString &text)
{
    AppLogger::instance().log(text, LogLevel::info);
}

// How a plan fetch ended: plan counts only while error is null.
struct PlanOutcome
{
    panel::PlanInfo plan;
    std::exception_ptr error;
};

// Runs the fetch on its own and hands its outcome over, so that the caller
// can stop waiting for it.
QCoro::Task<> fetchInto(std::function<QCoro::Task<panel::PlanInfo>(qint64)> fetch, qint64 planId,
                        core::Completer<PlanOutcome> done)
{
    PlanOutcome outcome;
    // Every failure is stored rather than thrown: openPlanPurchase does not await this task, and
    // without a completed outcome it would sit until its time limit.
    try {
        if (!fetch)
            throw MessageError(QStringLiteral("no plan source"));
        outcome.plan = co_await fetch(planId);
    } catch (...) {
        outcome.error = std::current_exception();
    }
    done.complete(outcome);
}

// The panel answered the plan request with data whose "message" is the text.
bool panelMessageIs(std::exception_ptr error, const QString &text)
{
    // Rethrowing is the way to get at the type of a stored exception. Anything but an HttpError
    // whose reply is a JSON object with a string "message" gives false.
    try {
        std::rethrow_exception(error);
    } catch (const core::HttpError &e) {
        if (!e.reply())
            return false;
        const Json *body = e.reply()->object();
        if (!body)
            return false;
        const auto it = body->find("message");
        return it != body->end() && it->is_string() && fromStd(it->get<std::string>()) == text;
    } catch (...) {
        return false;
    }
}

// Connecting, sending and receiving count alike, whichever of them ran out of time.
bool isTimeout(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const core::HttpError &e) {
        return e.kind() == HttpErrorKind::connectionTimeout || e.kind() == HttpErrorKind::sendTimeout
            || e.kind() == HttpErrorKind::receiveTimeout;
    } catch (...) {
        return false;
    }
}

bool isSocketFailure(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const core::HttpError &e) {
        return e.socketError;
    } catch (...) {
        return false;
    }
}

} // namespace

SubscriptionCardFigures subscriptionCardFigures(const panel::SubscribeInfo &info, qint64 nowSeconds)
{
    SubscriptionCardFigures f;
    if (info.plan.id != 0)
        f.planId = info.plan.id;
    // The division drops the fraction: an expiry 36 hours ahead gives 129600 / 86400 = 1, and one
    // passed 10 hours ago gives -36000 / 86400 = 0, which still counts as expiringSoon.
    if (info.expiredAt)
        f.daysLeft = (*info.expiredAt - nowSeconds) / 86400; // toward zero
    f.expiringSoon = f.daysLeft && *f.daysLeft >= 0 && *f.daysLeft <= 5;
    const qint64 used = info.u + info.d;
    // The quota is tested before the division, so a total of 0 is not divided by. With 30 up and
    // 55 down of 100 the ratio is 0.85 and passes; 79 of 100 does not. Without the casts, integer
    // division would cut both to 0.
    f.canBuyResetPackage = f.planId && info.expiredAt && !info.isExpiredAt(nowSeconds) && info.transferEnable > 0
        && double(used) / double(info.transferEnable) >= 0.8;
    return f;
}

// For any plan with an expiry this is true, since the tests cover days below 0, 0 to 5 and above
// 5. Without an expiry it is false, because canBuyResetPackage needs one as well.
bool SubscriptionCardState::planButtonOpensPurchase(const SubscriptionCardFigures &f)
{
    return f.expiringSoon || (f.daysLeft && *f.daysLeft < 0) || f.canBuyResetPackage || (f.daysLeft && *f.daysLeft > 5);
}

SubscriptionCardState::SubscriptionCardState(AccountServices services, AccountView &view)
    : m_s(std::move(services))
    , m_view(view)
{
}

// Coroutines and after-frame callbacks still holding a copy of the flag learn from it that the
// card is gone.
SubscriptionCardState::~SubscriptionCardState()
{
    *m_alive = false;
}

qint64 SubscriptionCardState::nowSeconds() const
{
    return m_s.clockRef().now().toSecsSinceEpoch();
}

// Offline, the loading state and the error are cleared without a request. Otherwise the snapshot
// fills the card and the plan check follows. With silent set, neither the loading state nor an
// error is shown.
QCoro::Task<> SubscriptionCardState::refreshAccount(bool forceUpdate, bool silent)
{
    const std::shared_ptr<bool> alive = m_alive;
    if (m_s.offline()) {
        if (!silent) {
            changeView(m_view, m_alive, forceUpdate, [this] {
                isLoading = false;
                errorText.reset();
            });
        }
        co_return;
    }
    if (!silent) {
        changeView(m_view, m_alive, forceUpdate, [this] {
            isLoading = true;
            errorText.reset();
        });
    }

    std::exception_ptr failure;
    try {
        // A named task: GCC 12 mishandles temporaries inside co_await expressions.
        QCoro::Task<std::optional<AccountSnapshot>> fetching = fetchAndPublishAccount(m_s.panel, m_s.container, alive);
        const std::optional<AccountSnapshot> account = co_await std::move(fetching);
        if (!account || !m_view.isMounted())
            co_return;
        // Written before the view is told, so that the redraw or the view change already shows the
        // new figures.
        userInfo = account->user;
        subscription = account->subscription;
        if (silent)
            m_view.redraw();
        else
            changeView(m_view, m_alive, forceUpdate, [this] { isLoading = false; });
        checkPlanValidity();
    } catch (...) {
        failure = std::current_exception();
    }
    // The flag comes first, as m_view may only be reached through a living card. A silent refresh
    // drops its failure here.
    if (failure && *alive && m_view.isMounted() && !silent) {
        const QString text = failureTextOf(failure);
        changeView(m_view, m_alive, forceUpdate, [this, text] {
            errorText = text;
            isLoading = false;
        });
    }
}

void SubscriptionCardState::checkPlanValidity()
{
    if (!m_view.isMounted() || !subscription)
        return;
    // The conditions are tested a second time inside the callback, because the card can be
    // unmounted or destroyed before the frame ends.
    m_view.afterFrame([this, alive = m_alive] {
        if (!*alive || !m_view.isMounted() || !subscription)
            return;
        try {
            m_s.container->set(panel::planValidityProvider, panel::planValidityOf(*subscription, nowSeconds()));
        } catch (...) {
            // a failed publish leaves the last plan state
        }
    });
}

// The recheck decides whether the network is back; without one the answer stays false and the user
// is told to try later. Once back, a missing token leads to the login page and a present one to a
// forced refresh.
QCoro::Task<> SubscriptionCardState::reconnect()
{
    const std::shared_ptr<bool> alive = m_alive;
    if (isReconnecting || !m_view.isMounted())
        co_return;
    // Set before the first wait, so that a second press during the check returns at the test
    // above.
    isReconnecting = true;
    m_view.redraw();

    std::exception_ptr failure;
    try {
        logInfo(QStringLiteral("🔄 尝试重新连接网络..."));
        bool found = false;
        if (m_s.recheck)
            found = co_await m_s.recheck();
        if (*alive && m_view.isMounted()) {
            if (found) {
                logInfo(QStringLiteral("✅ 配置和hosts检测成功"));
                if (!m_s.panel->getToken()) {
                    logInfo(QStringLiteral("❌ 未登录，返回登录页面"));
                    m_view.showSnack(QStringLiteral("网络已恢复，请重新登录"), 2000, state::SnackTone::info);
                    // Gives the user 800 ms to read the snack bar before the page changes.
                    co_await core::sleepFor(loginRedirectDelayMs, m_s.clockRef());
                    if (*alive && m_view.isMounted())
                        m_view.replaceAllRoutes(QStringLiteral("/login"));
                } else {
                    logInfo(QStringLiteral("✅ 已登录，刷新数据"));
                    m_view.showSnack(QStringLiteral("网络已恢复，正在刷新数据..."), 2000, state::SnackTone::success);
                    co_await refreshAccount(true);
                    // refreshAccount keeps its failures to itself, so the signal goes out even
                    // when the account did not load. HomePageState answers it with a forced check.
                    if (*alive)
                        state::BoolSignalNotifier::toggle(*m_s.container, state::accountRefreshSignalProvider);
                }
            } else {
                logInfo(QStringLiteral("❌ 网络仍不可用"));
                m_view.showSnack(QStringLiteral("网络仍不可用，请稍后再试"), 3000, state::SnackTone::warning);
            }
        }
    } catch (...) {
        failure = std::current_exception();
    }
    // What follows uses members, so a destroyed card ends here, whether the attempt failed or not.
    if (!*alive)
        co_return;
    if (failure) {
        const QString text = failureTextOf(failure);
        logInfo(QStringLiteral("❌ 重新连接失败: ") + text);
        if (m_view.isMounted())
            m_view.showSnack(QStringLiteral("连接失败: ") + text, 3000, state::SnackTone::error);
    }
    // Success, failure and a network still down all meet here, where the guard set at the start is
    // released.
    if (m_view.isMounted()) {
        isReconnecting = false;
        m_view.redraw();
    }
}

void SubscriptionCardState::onPlanButton()
{
    // A subscription not loaded yet gives empty figures and so counts as having no plan.
    const SubscriptionCardFigures figures
        = subscription ? subscriptionCardFigures(*subscription, nowSeconds()) : SubscriptionCardFigures {};
    if (!figures.planId) {
        m_view.showPlansTab();
        return;
    }
    if (planButtonOpensPurchase(figures))
        openPlanPurchase(*figures.planId); // runs on its own; it reports its own failures
}

// The fetch runs as a task of its own while this coroutine waits at most 30 seconds for its
// outcome. An empty outcome means the time ran out; the fetch may still finish later, with nobody
// waiting for it.
QCoro::Task<> SubscriptionCardState::openPlanPurchase(qint64 planId)
{
    const std::shared_ptr<bool> alive = m_alive;
    m_view.showLoadingDialog(texts().gettingPlanInfo());

    panel::PlanInfo plan;
    std::exception_ptr failure;
    try {
        core::Completer<PlanOutcome> done;
        fetchInto(fetchPlanDetail, planId, done);
        const std::optional<PlanOutcome> outcome = co_await done.wait(planDetailTimeoutMs, m_s.clockRef());
        if (!outcome)
            throw MessageError(texts().requestTimeout());
        if (outcome->error)
            std::rethrow_exception(outcome->error);
        plan = outcome->plan;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!*alive || !m_view.isMounted())
        co_return;
    // Closed before success and failure part, since both must take the dialog down.
    m_view.closeLoadingDialog();

    if (!failure) {
        // Worked out again now, as the time and the subscription may have changed during the
        // fetch.
        const bool canBuyReset = subscription && subscriptionCardFigures(*subscription, nowSeconds()).canBuyResetPackage;
        m_view.openPlanPurchase(plan, canBuyReset);
        co_return;
    }

    // The user's text: a message of the flow's own reads without the text
    // form's "Exception: ".
    QString text = panel::failureText(failure);
    // Tested before the wording below, because a plan that no longer exists leads to the plans tab
    // instead of an error. The text may stand in the failure itself or in the panel's reply.
    if (text.contains(planNotFoundText) || panelMessageIs(failure, planNotFoundText)) {
        m_view.showPlansTab();
        m_view.showSnack(texts().planNotExistRedirectToPlans(), 4000, state::SnackTone::plain);
        co_return;
    }
    // The first match wins: timeout, then socket, then lost login. The type tests catch failures
    // whose text lacks the searched word, and a failure matching nothing keeps its own text.
    if (text.contains(QLatin1String("TimeoutException")) || isTimeout(failure))
        text = texts().networkConnectionTimeout();
    else if (text.contains(QLatin1String("SocketException")) || isSocketFailure(failure))
        text = texts().networkConnectionFailed();
    else if (text.contains(QStringLiteral("未登录")))
        text = texts().loginStatusExpired();
    // The card's plan-info error: a 4 s snack bar.
    m_view.showSnack(texts().gettingPlanInfoFailed() + QStringLiteral(": ") + text, 4000, state::SnackTone::error);
}

} // namespace tv::controller
