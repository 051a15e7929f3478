#pragma once

// The application of the current profile: "config.yaml" generated and
// written, the core told to take it, groups and providers read back, the
// loading flag shown meanwhile; and the update parameters pushed to a running
// core. A part of AppController (ControllerContext.h says how the parts live).
//
// Applications are serialised: one runs at a time, requests that arrive
// meanwhile are joined into one next run (the newest wins), so "config.yaml"
// is never written by two at once. The inputs of an application
// (GlobalState::lastSetupState) are remembered only once the core accepted the
// written configuration; after a failed application the next unforced one runs
// again.

#include "base/Enums.h"
#include "controller/ControllerContext.h"
#include "core/Completer.h"
#include "core/CoreConfigGenerator.h"
#include "coremodel/CoreMessages.h"
#include "coremodel/CoreParams.h"

#include <QCoro/QCoroTask>
#include <QHash>
#include <functional>
#include <memory>
#include <optional>

namespace tv::controller {

class ProfileApply
{
public:
    explicit ProfileApply(ControllerContext &context);
    ~ProfileApply();
    ProfileApply(const ProfileApply &) = delete;
    ProfileApply &operator=(const ProfileApply &) = delete;

    // Restarts the core after the privilege step changed the TUN rights (the
    // core's life sets it; none: nothing restarts).
    std::function<QCoro::Task<>()> restartCore;

    QCoro::Task<> applyProfile(ApplyOptions options = {});
    void applyProfileDebounce(bool force = false, bool silent = false);
    QCoro::Task<bool> checkCurrentProfile();
    QCoro::Task<> setupProfile(std::function<void()> onSetupSent = {});
    QCoro::Task<> updateProviders();
    core::SetupParams getSetupParams();
    static constexpr qint64 loadingMinimumMs = 1000;
    // Turns a loading flag on / off (off no earlier than 1 s after on).
    void startLoading(LoadingTag tag);
    void finishLoadingWithMinimumTime(LoadingTag tag);

    // The update parameters to the running core, debounced.
    void pushUpdateParams();

    // Whoever waits for an application that has not started ends now (the
    // controller is going; its liveness flag is already off).
    void cancelWaiters();

    // Whether the last application failed (it is retried by the next unforced one).
    bool lastApplyFailed() const { return m_lastApplyFailed; }

private:
    struct ApplyRequest
    {
        bool silent = true;
        QList<std::function<void()>> onSetupSent;
        core::Completer<bool> done;
    };
    struct LoadingMark
    {
        std::optional<qint64> startMs;
        std::optional<Clock::TimerId> timer;
    };

    state::ProviderContainer &c() const { return m_ctx.c(); }
    QCoro::Task<> applyProfileTask(std::shared_ptr<ApplyRequest> request);
    QCoro::Task<> applySteps(std::shared_ptr<ApplyRequest> request);
    QCoro::Task<> pushUpdateParamsNow();
    core::CoreConfigSources coreConfigSources();
    core::CoreConfigSettings coreConfigSettings();
    QCoro::Task<core::Result<bool>> enableTunWithPrivileges(bool wanted);

    ControllerContext &m_ctx;
    std::shared_ptr<ApplyRequest> m_nextApply;
    bool m_applyRunning = false;
    bool m_lastApplyFailed = false;
    QHash<int, LoadingMark> m_loading;
};

} // namespace tv::controller
