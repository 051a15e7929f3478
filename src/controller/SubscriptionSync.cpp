/*
 * Keeps the account's subscription profile in step with the panel: it moves subscription addresses
 * to the panel's host, deletes copies of the subscription and runs the home page's check.
 * checkSubscription admits a run and shares its end through m_running. sync then asks the panel
 * for the plan, publishes its validity and applies, updates, loads or removes the stored profile.
 * The two fallback methods try one address after another, then store, select and apply the profile
 * that was downloaded. They and sync hold a copy of m_alive, so that they can stop once the page
 * is gone.
 */
#include "controller/SubscriptionSync.h"

#include "base/AppLogger.h"
#include "core/Completer.h"
#include "l10n/Texts.h"
#include "panel/AccountProviders.h"
#include "panel/PanelApiClient.h"
#include "state/Providers.h"

#include <QUrl>
#include <QUrlQuery>

namespace tv::controller {

namespace {

void logInfo(const QString &text)
{
    AppLogger::instance().log(text, LogLevel::info);
}

QString textOf(std::exception_ptr error)
{
    return failureTextOf(error);
}

// The query items decoded, in order (an address without a query has none).
QList<std::pair<QString, QString>> queryItemsOf(const QUrl &url)
{
    return QUrlQuery(url).queryItems(QUrl::FullyDecoded);
}

} // namespace

// ---- addresses --------------------------------------------------------------------

QString replaceSubscriptionHost(const QString &address)
{
    return replaceSubscriptionHost(address, panel::apiBaseUrl());
}

// Scheme, host and port come from the base; path, query and fragment stay those of the address,
// and a path in the base is ignored. The address comes back unchanged when either one is empty or
// does not parse, or when the base has no host.
QString replaceSubscriptionHost(const QString &address, const std::optional<QString> &apiBase)
{
    if (address.isEmpty() || !apiBase || apiBase->isEmpty())
        return address;
    const QUrl source(address, QUrl::StrictMode);
    const QUrl base(*apiBase, QUrl::StrictMode);
    if (!source.isValid() || !base.isValid()) {
        const QString error = !source.isValid() ? source.errorString() : base.errorString();
        logInfo(QStringLiteral("URL解析失败: ") + error);
        return address;
    }
    // A base written as a bare host name parses as a path, so its host is empty.
    if (base.host().isEmpty())
        return address;

    QUrl out;
    // A base that starts with two slashes has a host but no scheme; the source's scheme is kept
    // then.
    out.setScheme(base.scheme().isEmpty() ? source.scheme() : base.scheme());
    out.setHost(base.host());
    // -1 means that the base names no port. The result then has none either, so a port 8080 in the
    // source is dropped.
    if (base.port() != -1)
        out.setPort(base.port());
    out.setPath(source.path(QUrl::FullyEncoded), QUrl::TolerantMode);
    // The query as it was encoded: decoding and encoding again could turn an
    // escaped "+" of a token into a space.
    const QString query = source.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        out.setQuery(query, QUrl::StrictMode);
    if (!source.fragment().isEmpty())
        out.setFragment(source.fragment(QUrl::FullyEncoded), QUrl::TolerantMode);

    // Callers compare this text with what they passed in: equal means that there is no second
    // address to try.
    const QString text = out.toString(QUrl::FullyEncoded);
    if (text != address)
        logInfo(QStringLiteral("订阅URL已替换: ") + source.host() + QStringLiteral(" -> ") + base.host());
    return text;
}

// Scheme, host and port are not compared, so an address and its form from replaceSubscriptionHost
// count as the same. Query items must also agree in order: a=1&b=2 differs from b=2&a=1. If either
// text does not parse, the two are compared as plain strings.
bool isSameSubscriptionAddress(const QString &a, const QString &b)
{
    const QUrl ua(a, QUrl::StrictMode);
    const QUrl ub(b, QUrl::StrictMode);
    if (!ua.isValid() || !ub.isValid())
        return a == b;
    return ua.path(QUrl::FullyDecoded) == ub.path(QUrl::FullyDecoded) && queryItemsOf(ua) == queryItemsOf(ub);
}

void cleanDuplicateSubscriptions(const AccountServices &services)
{
    try {
        const QList<config::Profile> profiles = services.container->read(state::profilesProvider);
        const std::optional<config::Profile> subscription = subscriptionProfileOf(profiles);
        // Without a subscription address there is nothing to compare with, so no profile is
        // deleted.
        if (!subscription || subscription->url.isEmpty())
            return;
        // The loop walks its own copy of the list, so a deletion that changes the provider
        // meanwhile does not disturb it.
        for (const config::Profile &p : profiles) {
            // Only a copy of the account's own subscription is a duplicate; any
            // other address is the user's own profile, whatever it contains.
            if (p.id == state::subscriptionProfileId || p.url.isEmpty() || !isSameSubscriptionAddress(p.url, subscription->url))
                continue;
            logInfo(QStringLiteral("清理重复的订阅配置: id=") + QString::number(p.id) + QStringLiteral(", url=") + p.url);
            if (services.deleteProfile)
                services.deleteProfile(p.id); // started, not awaited
        }
    } catch (...) {
        logInfo(QStringLiteral("清理重复订阅配置失败: ") + textOf(std::current_exception()));
    }
}

// ---- the home page's check -----------------------------------------------------------

struct HomePageState::Running
{
    // Completed with true after a failure too; it only says that the run has ended, and error
    // tells how.
    core::Completer<bool> done;
    std::exception_ptr error;
};

HomePageState::HomePageState(AccountServices services)
    : m_s(std::move(services))
{
}

// Waiting coroutines and the two signal listeners hold copies of this flag and stop on it.
HomePageState::~HomePageState()
{
    *m_alive = false;
}

void HomePageState::setChecking(bool checking)
{
    // The callback hears of real changes only; setting the same value again does nothing.
    if (m_checking == checking)
        return;
    m_checking = checking;
    if (onCheckingChanged)
        onCheckingChanged();
}

void HomePageState::schedule()
{
    if (scheduleHomeTask)
        scheduleHomeTask();
}

// Either signal leads to a forced check. The handlers ignore the bool itself, since only the fact
// that it changed matters. They test the flag before anything reached through this, as they may
// fire after the page object is gone.
void HomePageState::listenToAccountSignals(const QObject *context)
{
    auto alive = m_alive;
    m_s.container->listen(state::loginSignalProvider, context, [this, alive](const std::optional<bool> &, const bool &) {
        if (!*alive || !shown())
            return;
        logInfo(QStringLiteral("登录成功，开始强制更新订阅配置"));
        checkSubscription(true); // runs on its own; its failures are logged by the sync
    });
    m_s.container->listen(state::accountRefreshSignalProvider, context, [this, alive](const std::optional<bool> &, const bool &) {
        if (!*alive || !shown())
            return;
        checkSubscription(true);
    });
}

// An unforced check goes ahead only on a shown page and when no check was started before. A forced
// one skips both tests but waits for a run in progress; if that run failed, its error is thrown on
// and no new run starts.
QCoro::Task<> HomePageState::checkSubscription(bool force)
{
    const std::shared_ptr<bool> alive = m_alive;
    if (!force && (m_startedOnce || !shown()))
        co_return;
    m_startedOnce = true;
    if (m_running) {
        if (!force)
            co_return;
        // This copy keeps the run's record alive after the run itself has cleared m_running.
        const std::shared_ptr<Running> previous = m_running;
        co_await previous->done.wait();
        if (!*alive)
            co_return;
        if (previous->error)
            std::rethrow_exception(previous->error);
    }
    const auto running = std::make_shared<Running>();
    // Set before sync starts, so that a check asked for during its waits finds this run.
    m_running = running;
    std::exception_ptr error;
    try {
        co_await sync(force, alive);
    } catch (...) {
        error = std::current_exception();
    }
    // The comparison leaves the entry alone when a later run has taken its place.
    if (*alive && m_running == running)
        m_running.reset();
    // Stored before done completes, because a waiter reads it as soon as it wakes. The record is
    // held locally, so waiters are woken even after the page is gone.
    running->error = error;
    running->done.complete(true);
    if (error)
        std::rethrow_exception(error);
}

// Runs a sync outside the m_running bookkeeping: it does not wait for a check in progress, and
// later checks do not wait for it.
QCoro::Task<> HomePageState::syncSubscription(bool force)
{
    co_await sync(force, m_alive);
}

// Goes through a chain of cases, each of which ends the run: offline, no token, plan not valid, no
// address from the panel, a stored subscription, and none stored. The flag is passed by value so
// that it outlives the page. After a wait the page may be gone or disposed, hence the repeated
// tests of stopped().
QCoro::Task<> HomePageState::sync(bool force, std::shared_ptr<bool> alive)
{
    state::ProviderContainer &container = *m_s.container;
    Clock &clock = m_s.clockRef();
    // To stop: the page is gone, nothing more changes.
    const auto stopped = [this, alive] { return !*alive || disposed; };
    const auto finish = [this, alive] {
        if (*alive && shown())
            setChecking(false);
    };

    if (shown())
        setChecking(true);

    std::exception_ptr failure;
    try {
        // Offline: no request at all; the stored subscription profile runs.
        if (m_s.offline()) {
            logInfo(QStringLiteral("离线模式：跳过网络检查，直接应用本地配置"));
            const std::optional<config::Profile> stored = subscriptionProfileOf(container.read(state::profilesProvider));
            if (stored && !stored->url.isEmpty()) {
                logInfo(QStringLiteral("离线模式：应用本地订阅配置"));
                // The profile is selected before the pause and the apply, the same order as in the
                // two fallback methods.
                container.set(state::currentProfileIdProvider, std::optional<qint64>(state::subscriptionProfileId));
                co_await core::sleepFor(settleMs, clock);
                if (stopped())
                    co_return;
                co_await m_s.apply(false, true);
                if (stopped())
                    co_return;
                // The panel cannot be asked while offline, so a stored subscription is published
                // as a valid plan.
                panel::PlanValidity valid;
                valid.valid = true;
                container.set(panel::planValidityProvider, valid);
            } else {
                panel::PlanValidity none;
                none.message = QStringLiteral("离线模式：无本地配置");
                container.set(panel::planValidityProvider, none);
            }
            finish();
            co_return;
        }

        if (!m_s.panel->getToken()) {
            if (shown()) {
                panel::PlanValidity none;
                none.message = texts().pleaseLogin();
                container.set(panel::planValidityProvider, none);
            }
            finish();
            co_return;
        }

        const panel::SubscribeResponse response = co_await m_s.panel->getSubscribeShared();
        if (stopped())
            co_return;
        const bool ok = co_await checkPlan(response.data);
        if (stopped())
            co_return;
        const bool hasUrl = co_await hasUrlProfile();
        if (stopped())
            co_return;

        if (!ok) {
            // hasUrl speaks of any profile with an address; removeSubscriptionProfile looks for
            // the subscription itself and does nothing without one.
            if (hasUrl)
                co_await removeSubscriptionProfile();
            finish();
            co_return;
        }

        const QString panelAddress = response.data.subscribeUrl.value_or(QString());
        if (panelAddress.isEmpty()) {
            // The plan is valid but the panel gave no address, so there is nothing to download.
            // The configuration at hand is applied, provided some profile has an address.
            if (hasUrl) {
                co_await m_s.apply(false, true);
                if (stopped())
                    co_return;
                schedule();
            }
            finish();
            co_return;
        }

        const std::optional<config::Profile> stored = subscriptionProfileOf(container.read(state::profilesProvider));
        if (stored && !stored->url.isEmpty()) {
            // A profile updated less than freshSeconds ago is applied without a download. Force, a
            // missing update date or a greater age leads to the download below.
            if (!force && stored->lastUpdateDate && stored->lastUpdateDate->secsTo(clock.now()) < freshSeconds) {
                co_await m_s.apply(false, true);
                if (stopped())
                    co_return;
                schedule();
                finish();
                co_return;
            }
            logInfo(force ? QStringLiteral("强制更新订阅配置") : QStringLiteral("更新订阅配置"));
            // The stored configuration runs while the download goes on.
            co_await m_s.apply(false, true);
            if (stopped())
                co_return;
            std::exception_ptr updateFailure;
            try {
                co_await updateSubscriptionWithFallbacks(*stored, panelAddress);
            } catch (...) {
                updateFailure = std::current_exception();
            }
            // Success and failure both schedule the home task, because the stored configuration
            // was applied above and stays in use when the download fails. Only the success path
            // pauses first.
            if (!updateFailure) {
                if (stopped())
                    co_return;
                logInfo(QStringLiteral("订阅配置更新成功"));
                co_await core::sleepFor(afterDownloadMs, clock);
                if (stopped())
                    co_return;
                schedule();
            } else {
                if (!*alive)
                    co_return;
                logInfo(QStringLiteral("更新订阅配置失败: ") + textOf(updateFailure) + QStringLiteral("，使用现有配置"));
                if (!disposed)
                    schedule();
            }
            finish();
            co_return;
        }

        logInfo(QStringLiteral("开始加载订阅配置"));
        // The error is carried out of the handler because co_await is not allowed inside a catch
        // block, and the fallback below awaits the apply.
        std::exception_ptr loadFailure;
        try {
            co_await loadSubscriptionWithFallbacks(panelAddress);
        } catch (...) {
            loadFailure = std::current_exception();
        }
        if (!loadFailure) {
            if (stopped())
                co_return;
            logInfo(QStringLiteral("订阅配置加载成功"));
            co_await core::sleepFor(afterDownloadMs, clock);
            if (stopped())
                co_return;
            schedule();
        } else {
            if (!*alive)
                co_return;
            logInfo(QStringLiteral("订阅配置加载失败: ") + textOf(loadFailure));
            if (stopped())
                co_return;
            // The subscription is missing or has no address here, so hasUrl stands for some other
            // profile. The configuration at hand is applied, a failure of that is only logged, and
            // the home task is not scheduled.
            if (hasUrl) {
                std::exception_ptr applyFailure;
                try {
                    co_await m_s.apply(false, true);
                } catch (...) {
                    applyFailure = std::current_exception();
                }
                if (applyFailure)
                    logInfo(QStringLiteral("应用默认配置失败: ") + textOf(applyFailure));
            }
        }
        finish();
        co_return;
    } catch (...) {
        failure = std::current_exception();
    }

    // Takes what the cases above did not handle themselves, such as a failed panel request or
    // apply. The error is logged, published as the plan's message while the page is shown, and not
    // thrown on.
    if (!*alive)
        co_return;
    try {
        logInfo(QStringLiteral("检查订阅状态失败: ") + textOf(failure));
        if (shown()) {
            panel::PlanValidity none;
            none.message = texts().checkError();
            container.set(panel::planValidityProvider, none);
        }
        finish();
    } catch (...) {
        // When the reporting itself throws, the checking state is still cleared before the error
        // goes to the caller.
        if (shown())
            setChecking(false);
        throw;
    }
}

// Tries up to three addresses: A from the panel, B with its host replaced, and C stored in the
// profile. B is tried only if it differs from A, otherwise the first error is thrown and C is left
// out too. C is tried only if it is not empty and differs from both, so with C equal to B the
// second error is thrown. The parameters are values because the coroutine needs them across its
// waits.
QCoro::Task<> HomePageState::updateSubscriptionWithFallbacks(config::Profile profile, QString panelAddress)
{
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<config::Profile> updated;
    // Addresses are changed on this copy only, so profile.url still holds the stored address for
    // the last try.
    config::Profile attempt = profile;

    logInfo(QStringLiteral("尝试使用原始订阅URL更新配置: ") + panelAddress);
    std::exception_ptr first;
    try {
        attempt.url = panelAddress;
        updated = co_await m_s.downloadProfile(attempt);
    } catch (...) {
        first = std::current_exception();
    }
    if (!first) {
        logInfo(QStringLiteral("使用原始订阅URL更新成功"));
        // The content came from the panel's address; only the address kept in the profile moves to
        // the replaced host.
        const QString replaced = replaceSubscriptionHost(panelAddress);
        if (!replaced.isEmpty() && replaced != panelAddress)
            updated->url = replaced;
    } else {
        logInfo(QStringLiteral("原始订阅URL更新失败: ") + textOf(first) + QStringLiteral("，尝试使用替换后的URL"));
        const QString replaced = replaceSubscriptionHost(panelAddress);
        if (replaced.isEmpty() || replaced == panelAddress)
            std::rethrow_exception(first);
        logInfo(QStringLiteral("尝试使用替换后的订阅URL更新配置: ") + replaced);
        std::exception_ptr second;
        try {
            attempt.url = replaced;
            updated = co_await m_s.downloadProfile(attempt);
        } catch (...) {
            second = std::current_exception();
        }
        if (!second) {
            logInfo(QStringLiteral("使用替换后的订阅URL更新成功"));
        } else {
            const QString stored = profile.url;
            if (stored.isEmpty() || stored == panelAddress || stored == replaced)
                std::rethrow_exception(second);
            logInfo(QStringLiteral("替换后的URL也失败: ") + textOf(second) + QStringLiteral("，尝试使用当前保存的URL: ")
                    + stored);
            attempt.url = stored;
            // Not caught: this is the last address, so its failure goes to the caller.
            updated = co_await m_s.downloadProfile(attempt);
            logInfo(QStringLiteral("使用当前保存的URL更新成功"));
        }
    }
    if (!*alive)
        co_return;

    // The profile is stored, then selected, then given settleMs, and applied last, so that the
    // apply runs with the new profile selected. A page destroyed during the download stores
    // nothing.
    if (m_s.putProfile)
        m_s.putProfile(*updated);
    m_s.container->set(state::currentProfileIdProvider, std::optional<qint64>(state::subscriptionProfileId));
    co_await core::sleepFor(settleMs, m_s.clockRef());
    if (!*alive)
        co_return;
    co_await m_s.apply(false, true);
}

// The counterpart of the update for an account with no stored subscription, so there is no third
// address to fall back on. The profile is added rather than replaced, and its address is not
// rewritten after a download from the original one.
QCoro::Task<> HomePageState::loadSubscriptionWithFallbacks(QString panelAddress)
{
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<config::Profile> loaded;

    logInfo(QStringLiteral("尝试使用原始订阅URL加载配置: ") + panelAddress);
    std::exception_ptr first;
    try {
        const config::Profile fresh = newSubscriptionProfile(panelAddress);
        loaded = co_await m_s.downloadProfile(fresh);
    } catch (...) {
        first = std::current_exception();
    }
    if (!first) {
        logInfo(QStringLiteral("使用原始订阅URL加载成功"));
    } else {
        logInfo(QStringLiteral("原始订阅URL加载失败: ") + textOf(first) + QStringLiteral("，尝试使用替换后的URL"));
        const QString replaced = replaceSubscriptionHost(panelAddress);
        if (replaced.isEmpty() || replaced == panelAddress)
            std::rethrow_exception(first);
        logInfo(QStringLiteral("尝试使用替换后的订阅URL加载配置: ") + replaced);
        const config::Profile fresh = newSubscriptionProfile(replaced);
        // A failure of this second try is not caught here; sync logs it and decides what to apply.
        loaded = co_await m_s.downloadProfile(fresh);
        logInfo(QStringLiteral("使用替换后的订阅URL加载成功"));
    }
    if (!*alive)
        co_return;

    if (m_s.addProfile)
        m_s.addProfile(*loaded);
    m_s.container->set(state::currentProfileIdProvider, std::optional<qint64>(state::subscriptionProfileId));
    co_await core::sleepFor(settleMs, m_s.clockRef());
    if (!*alive)
        co_return;
    co_await m_s.apply(false, true);
}

// Failures stay inside, so that sync can go on to clear the checking state: a list that cannot be
// read counts as nothing to delete, and a failed deletion is logged.
QCoro::Task<> HomePageState::removeSubscriptionProfile()
{
    std::optional<config::Profile> stored;
    try {
        stored = subscriptionProfileOf(m_s.container->read(state::profilesProvider));
    } catch (...) {
        co_return;
    }
    if (!stored || !m_s.deleteProfile)
        co_return;
    std::exception_ptr failure;
    try {
        // Awaited, unlike the deletions in cleanDuplicateSubscriptions, so the attempt is over
        // before sync finishes.
        co_await m_s.deleteProfile(stored->id);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure)
        logInfo(QStringLiteral("删除订阅配置文件失败: ") + QString::number(stored->id) + QStringLiteral(", 错误: ")
                + textOf(failure));
}

// Looks at all profiles, not just the subscription; a list that cannot be read counts as having
// none.
QCoro::Task<bool> HomePageState::hasUrlProfile()
{
    try {
        for (const config::Profile &p : m_s.container->read(state::profilesProvider)) {
            if (!p.url.isEmpty())
                co_return true;
        }
    } catch (...) {
        co_return false;
    }
    co_return false;
}

QCoro::Task<bool> HomePageState::checkPlan(panel::SubscribeInfo data)
{
    if (!shown())
        co_return false;
    // The data is published before the validity worked out from it, so whoever reacts to the
    // validity finds the matching subscription.
    m_s.container->set(panel::subscribeInfoProvider, std::optional<panel::SubscribeInfo>(data));
    const panel::PlanValidity validity = panel::planValidityOf(data, m_s.clockRef().now().toSecsSinceEpoch());
    m_s.container->set(panel::planValidityProvider, validity);
    co_return validity.valid;
}

} // namespace tv::controller
