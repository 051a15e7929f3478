#pragma once

// The rights the core needs for TUN mode (a virtual network interface), given
// to the core executable once, after the user confirmed in the system's own
// administrator dialog.
//
// One interface, one implementation per platform (chosen by the build):
//   macOS   SetuidCorePrivileges: root:admin with the set-user-id bit (stat, osascript)
//   Linux   CapabilityCorePrivileges: the file capabilities cap_net_admin,
//           cap_net_bind_service and cap_net_raw (getcap, pkexec setcap)
// and RecordingCorePrivileges for tests of the callers. GUI thread only.

#include "base/Enums.h"
#include "coremodel/CoreMessages.h"

#include <QCoroTask>
#include <QString>
#include <functional>

namespace tv::state {
class ProviderContainer;
}

namespace tv::core {

class CorePrivileges
{
public:
    virtual ~CorePrivileges() = default;

    // The platform's implementation for the core executable (coreBinaryPath),
    // created at first use and kept until exit.
    static CorePrivileges &instance();

    virtual QCoro::Task<bool> hasCorePrivileges() = 0;
    // none: the executable had the rights already; success: granted now;
    // error: the user refused or the command failed (failureReason() says which).
    virtual QCoro::Task<AuthorizeCode> grantCorePrivileges() = 0;

    QString failureReason() const { return m_failureReason; }

protected:
    QString m_failureReason;
};

class RecordingCorePrivileges : public CorePrivileges
{
public:
    bool has = false;
    AuthorizeCode grantAnswer = AuthorizeCode::success;
    int hasCalls = 0;
    int grantCalls = 0;

    QCoro::Task<bool> hasCorePrivileges() override;
    QCoro::Task<AuthorizeCode> grantCorePrivileges() override;
};

// Before the TUN setting reaches the core: when TUN is wanted and not really
// active yet, makes sure the core has its rights. Refused: TUN stays off and
// the patch's TUN flag is put back off.
// Granted now: `restartCore` is asked for (the restart applies the profile
// again) and the answer is an error with an empty message, so that the caller
// stops its own work. Otherwise "realTunEnableProvider" becomes the outcome
// and the answer is success with it. Turning TUN off, or asking for it while it
// is active, never runs the tools.
QCoro::Task<Result<bool>> enableTunWithPrivileges(bool wanted, state::ProviderContainer &container, CorePrivileges &privileges,
                                                  std::function<void()> restartCore);

} // namespace tv::core
