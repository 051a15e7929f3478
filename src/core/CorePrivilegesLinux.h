#pragma once

// The core's rights on Linux: the file capabilities the core needs for TUN
// (cap_net_admin, cap_net_bind_service, cap_net_raw), read with getcap and
// given with setcap through pkexec, which asks for an administrator's password
// in the desktop's own dialog.
//
// Built on every platform (tests run it against the recorders of tools/); the
// Linux build makes it CorePrivileges::instance().

#include "core/CorePrivileges.h"
#include "core/SystemTools.h"

#include <QSet>

namespace tv::core {

// "cap_net_admin,cap_net_bind_service,cap_net_raw+ep": what setcap is given.
QString coreCapabilityText();

// The capabilities that a getcap line of `path` grants both effective and
// permitted ("<path> cap_a,cap_b=ep" and clause lists such as "cap_a=ep cap_b+i").
QSet<QString> parseEffectiveCapabilities(const QString &getcapOutput, const QString &path);

class CapabilityCorePrivileges : public CorePrivileges
{
public:
    // corePath: empty means coreBinaryPath().
    explicit CapabilityCorePrivileges(SystemToolPaths paths = {}, QString corePath = {});

    QCoro::Task<bool> hasCorePrivileges() override;
    QCoro::Task<AuthorizeCode> grantCorePrivileges() override;

private:
    QString corePath() const;

    SystemToolPaths m_paths;
    QString m_corePath;
};

} // namespace tv::core
