/*
 * Starts, stops and restarts the core and the proxy on top of it. A proxy start first checks the
 * mixed port, then makes sure the core's client is ready, and only then starts the tick and
 * applies the profile. A restart runs through `stopCore`, which shuts the core down, starts it
 * again, initialises it or refreshes the groups, and ends in a profile application or a proxy
 * start. Core starts pass through one queue in `updateCoreStatus`, so two never overlap. The
 * coroutines share the controller's context, with its liveness flag.
 */
#include "controller/CoreLife.h"

#include "base/AppPaths.h"
#include "controller/ProfileApply.h"
#include "controller/SafeRun.h"
#include "controller/ShellPorts.h"
#include "core/CampusMode.h"
#include "core/CoreController.h"
#include "core/CoreManager.h"
#include "l10n/AppLocalizations.h"
#include "state/DerivedProviders.h"
#include "state/Notifiers.h"
#include "state/Providers.h"

#include <QHostAddress>
#include <QTcpSocket>

namespace tv::controller {

// A listener is found by connecting to it, so the call blocks its thread for up to one second.
// Ports outside 1 to 65535 count as free: 0 and 70000 return false without a socket, which also
// keeps the cast to `quint16` from wrapping.
bool isPortInUse(int port)
{
    if (port <= 0 || port > 65535)
        return false;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, quint16(port));
    const bool connected = socket.waitForConnected(1000);
    socket.abort();
    return connected;
}

CoreLife::CoreLife(ControllerContext &context, ProfileApply &apply)
    : m_ctx(context)
    , m_apply(apply)
{
}

// Only the request that has not begun is still in `m_nextCoreStart`. The one being run was taken
// out by `updateCoreStatus`, which cancels it itself once its await returns and the flag is off.
void CoreLife::cancelWaiters()
{
    if (m_nextCoreStart)
        m_nextCoreStart->done.cancel();
}

QCoro::Task<> CoreLife::updateStatus(bool start, bool restart)
{
    if (!start) {
        co_await m_ctx.s.global->stopTick();
        if (m_ctx.s.core)
            m_ctx.s.core->resetTraffic();
        // The traffic goes before the run time, so whatever reacts to the cleared run time finds
        // the counters already empty.
        state::TrafficsNotifier::clear(c());
        c().set(state::totalTrafficProvider, core::Traffic());
        c().set(state::runTimeProvider, std::optional<qint64>());
        m_ctx.addCheckIpNum();
        co_return;
    }

    const int port = c().read(state::patchClashConfigProvider).mixedPort;
    // While our own proxy runs, its core holds the port: that is no conflict.
    const bool ownListener = m_ctx.s.global->startTime().has_value() && m_ctx.s.core && m_ctx.s.core->isClientReady();
    if (!ownListener && isPortInUse(port)) {
        co_await handlePortConflict(port);
        co_return;
    }
    if (restart) {
        m_ctx.s.global->initStartPending = false;
        ApplyOptions options;
        options.force = true;
        // The tick starts only once the setup has been sent, not before the application. The
        // callback may be called late, so it carries its own copy of the flag and checks it before
        // using the context.
        options.onSetupSent = [this, alive = m_ctx.alive()] {
            if (*alive)
                m_ctx.s.global->startTick(tickCallbacks ? tickCallbacks() : QList<GlobalState::TickCallback>());
        };
        co_await m_apply.applyProfile(std::move(options));
        co_return;
    }
    // True means `stopCore(true)` has run, and that ends in `updateStatus(true, true)`. Going on
    // here would start the tick and apply the profile a second time.
    if (co_await ensureCoreConnected())
        co_return;
    if (!c().read(state::initProvider))
        co_return;
    auto callbacks = tickCallbacks ? tickCallbacks() : QList<GlobalState::TickCallback>();
    co_await m_ctx.s.global->startTick(std::move(callbacks));
    m_apply.applyProfileDebounce(true, true);
}

// The proxy is left stopped before the question is asked, so a dismissed dialog, the same number
// again or a missing window needs no further clean-up.
QCoro::Task<> CoreLife::handlePortConflict(int port)
{
    co_await m_ctx.s.global->stopTick();
    c().set(state::runTimeProvider, std::optional<qint64>());
    if (!m_ctx.s.window)
        co_return;
    const QString suggested = QString::number(port + 1);
    const std::optional<int> chosen = co_await m_ctx.s.window->askForPort(port, suggested);
    if (!chosen || *chosen == port)
        co_return;
    config::ClashConfig patch = c().read(state::patchClashConfigProvider);
    // The new port must be stored before the retry, because `updateStatus` reads it back from the
    // provider and checks it like the first. If 7890 is taken and the user picks 7891, 7891 is
    // tested too, and a conflict there asks again.
    patch.mixedPort = *chosen;
    c().set(state::patchClashConfigProvider, std::move(patch));
    co_await updateStatus(true, true);
}

QCoro::Task<bool> CoreLife::ensureCoreConnected()
{
    if (!m_ctx.s.core || m_ctx.s.core->isClientReady())
        co_return false;
    co_await stopCore(true);
    co_return true;
}

// Despite its name this ends with a new start of the core. `keepState` true always leads to a
// proxy start; false does so only if the proxy counts as started, and otherwise just applies the
// profile by force.
QCoro::Task<> CoreLife::stopCore(bool keepState)
{
    c().set(state::coreStatusProvider, CoreStatus::disconnected);
    const auto alive = m_ctx.alive();
    if (m_ctx.s.core)
        co_await m_ctx.s.core->shutdown(true);
    if (!*alive)
        co_return;
    co_await updateCoreStatus();
    if (!*alive)
        co_return;
    co_await updateCoreVersionOrGroups();
    if (!*alive)
        co_return;
    if (!keepState && !c().read(state::isStartProvider)) {
        ApplyOptions forced = ApplyOptions::forced();
        co_await m_apply.applyProfile(std::move(forced));
        co_return;
    }
    co_await updateStatus(true, true);
}

// The first caller runs the loop, later ones only wait. Say A's start is running when B and C
// call: B creates the next request, C joins it, and A's loop runs one more start for both. A
// returns to its caller only when the loop finds no further request.
QCoro::Task<> CoreLife::updateCoreStatus()
{
    // Starts are serialised: a request made while one runs joins the next start.
    if (!m_nextCoreStart)
        m_nextCoreStart = std::make_shared<CoreStartRequest>();
    const std::shared_ptr<CoreStartRequest> request = m_nextCoreStart;
    const auto alive = m_ctx.alive();
    if (!m_coreStartRunning) {
        m_coreStartRunning = true;
        while (m_nextCoreStart) {
            // Taken out before the start begins, so a request made during it creates a new entry
            // instead of joining a start that is already under way.
            const std::shared_ptr<CoreStartRequest> next = std::exchange(m_nextCoreStart, nullptr);
            try {
                co_await runCoreStart();
            } catch (...) {
                // Kept rather than thrown, so the loop goes on to the next request and each caller
                // that joined this one gets the error after its own wait.
                next->error = std::current_exception();
            }
            if (!*alive) {
                // The controller went during the start: whoever joined it ends now.
                next->done.cancel();
                co_return;
            }
            next->done.complete(true);
        }
        m_coreStartRunning = false;
    }
    co_await request->done.wait();
    if (!*alive)
        co_return;
    if (request->error)
        std::rethrow_exception(request->error);
}

// The start's task runs from the moment it is created, so the pause adds nothing to a slow start:
// one of 50 ms shows "connecting" for 300 ms, one of 2 s for 2 s. A thrown failure goes on to the
// callers, while a returned error text is shown and the start ends normally.
QCoro::Task<> CoreLife::runCoreStart()
{
    c().set(state::coreStatusProvider, CoreStatus::connecting);
    if (!m_ctx.s.core) {
        c().set(state::coreStatusProvider, CoreStatus::disconnected);
        co_return;
    }
    // The start and the shortest connecting time run side by side.
    QCoro::Task<QString> start = m_ctx.s.core->startCore();
    if (!co_await m_ctx.pauses.sleep(connectingMinimumMs, m_ctx.clock()))
        co_return; // the controller went; the start ends on its own
    const auto alive = m_ctx.alive();
    QString error;
    try {
        error = co_await std::move(start);
    } catch (...) {
        if (!*alive)
            co_return;
        // Never left at "connecting": the start is over, and it failed.
        error = errorText(std::current_exception());
        c().set(state::coreStatusProvider, CoreStatus::disconnected);
        m_ctx.s.global->showMessage(error);
        throw;
    }
    if (!*alive)
        co_return;
    if (!error.isEmpty()) {
        c().set(state::coreStatusProvider, CoreStatus::disconnected);
        m_ctx.s.global->showMessage(error);
        co_return;
    }
    c().set(state::coreStatusProvider, CoreStatus::connected);
}

// An initialised core only needs its groups read again. Otherwise the geo files are copied into
// the home directory before `init`, which still runs when some could not be copied.
QCoro::Task<> CoreLife::updateCoreVersionOrGroups()
{
    if (!m_ctx.s.core)
        co_return;
    const auto alive = m_ctx.alive();
    const bool initialised = co_await m_ctx.s.core->getIsInit();
    if (!*alive)
        co_return;
    if (initialised) {
        co_await m_ctx.updateGroups();
        co_return;
    }
    const QString home = AppPaths::instance().getHomeDirPath();
    const QStringList missing = m_ctx.s.core->copyGeoDataFiles(home);
    if (!missing.isEmpty()) {
        // The core cannot resolve geo rules without them: say so rather than
        // going on as if nothing happened.
        const QString text = QStringLiteral("Cannot copy the geo data files: ") + missing.join(QStringLiteral(", "));
        controllerLog(text, LogLevel::error);
        m_ctx.s.global->showMessage(text);
    }
    co_await m_ctx.s.core->init(c().read(state::versionProvider));
}

QCoro::Task<> CoreLife::resetCoreConfigAndRestart(std::function<void(const QString &)> notice)
{
    const auto alive = m_ctx.alive();
    // The settings' side of leaving the mode is the campus task's own.
    core::CampusModeServices campus;
    campus.container = &c();
    // With `keepState` false the restart follows the proxy's state: a running proxy is started
    // again, a stopped one stays stopped and gets its profile applied.
    campus.restartCore = [this] { return stopCore(false); };
    co_await core::disableCampusModeTask(std::move(campus));
    if (!*alive)
        co_return;
    const QString text = l10n::AppLocalizations::current().campusNetworkDisabled();
    if (notice)
        notice(text);
    else if (m_ctx.h.showNotice)
        m_ctx.h.showNotice(text);
}

void CoreLife::scheduleUpdateGroups()
{
    if (m_ctx.s.actions)
        m_ctx.s.actions->scheduleUpdateGroups();
}


// An empty result means no restart may be offered now. The return after the switch covers a value
// outside the enumeration.
std::optional<QString> restartCoreQuestion(CoreStatus status)
{
    const auto &t = l10n::AppLocalizations::current();
    switch (status) {
    case CoreStatus::connecting:
        return std::nullopt;
    case CoreStatus::connected:
        return t.forceRestartCoreTip();
    case CoreStatus::disconnected:
        return t.restartCoreTip();
    }
    return std::nullopt;
}

QCoro::Task<> confirmRestartCore(state::ProviderContainer &container, GlobalState &global,
                                 std::function<QCoro::Task<>()> restartCore)
{
    const std::optional<QString> question = restartCoreQuestion(container.read(state::coreStatusProvider));
    if (!question)
        co_return;
    const QString text = *question;
    const std::optional<bool> answer = co_await global.showConfirmDialog(text);
    // A dismissed dialog gives no value and counts as a no, just like false.
    if (answer == std::optional<bool>(true) && restartCore)
        co_await restartCore();
}

} // namespace tv::controller
