#pragma once

// The core's life as the controller drives it: starts (serialised, each shown
// as "connecting" for at least 300 ms), stops and restarts, the proxy's start
// and stop with the port check, the version or groups read after a start, and
// the campus mode's reset; beside it the confirmation of the core-status
// chip's restart. A part of AppController (ControllerContext.h says
// how the parts live).
//
// Core starts are serialised like applications: a request made while one runs
// joins the next start, and every joined caller sees that start's failure.

#include "controller/ControllerContext.h"
#include "controller/GlobalState.h"
#include "core/Completer.h"

#include <QCoro/QCoroTask>
#include <exception>
#include <functional>
#include <memory>
#include <optional>

namespace tv::state {
class ProviderContainer;
}

namespace tv::controller {

class ProfileApply;

// Whether something other than a stopped socket answers on 127.0.0.1:port.
bool isPortInUse(int port);

class CoreLife
{
public:
    CoreLife(ControllerContext &context, ProfileApply &apply);
    CoreLife(const CoreLife &) = delete;
    CoreLife &operator=(const CoreLife &) = delete;

    // The tick's callbacks, started with the proxy (none: an empty tick).
    std::function<QList<GlobalState::TickCallback>()> tickCallbacks;

    QCoro::Task<> updateStatus(bool start, bool restart = false);
    QCoro::Task<> handlePortConflict(int port);
    // True when the core had to be restarted.
    QCoro::Task<bool> ensureCoreConnected();
    QCoro::Task<> stopCore(bool keepState = false);
    QCoro::Task<> updateCoreStatus();
    QCoro::Task<> updateCoreVersionOrGroups();
    // Leaves campus-network mode: the DNS back on, hosts off and emptied, the
    // DNS override off, the core restarted; then, while the controller
    // lives, "campusNetworkDisabled" through `notice` (the page that asked,
    // when it is still shown) or, without one, the controller's notice.
    QCoro::Task<> resetCoreConfigAndRestart(std::function<void(const QString &)> notice = {});
    void scheduleUpdateGroups();
    static constexpr qint64 connectingMinimumMs = 300;

    // Whoever waits for a start ends now (the controller is going; its
    // liveness flag is already off).
    void cancelWaiters();

private:
    struct CoreStartRequest
    {
        std::exception_ptr error;
        core::Completer<bool> done;
    };

    state::ProviderContainer &c() const { return m_ctx.c(); }
    QCoro::Task<> runCoreStart();

    ControllerContext &m_ctx;
    ProfileApply &m_apply;
    std::shared_ptr<CoreStartRequest> m_nextCoreStart;
    bool m_coreStartRunning = false;
};

// The question before a restart of the core in `status`: the force-restart
// question while connected, the restart question while disconnected, none
// while connecting.
std::optional<QString> restartCoreQuestion(CoreStatus status);

// The core-status chip's tap: asks the question of the present status (no
// title; nothing while connecting) and on yes runs `restartCore` and waits
// for it, so the chip's task ends with the restart.
QCoro::Task<> confirmRestartCore(state::ProviderContainer &container, GlobalState &global,
                                 std::function<QCoro::Task<>()> restartCore);

} // namespace tv::controller
