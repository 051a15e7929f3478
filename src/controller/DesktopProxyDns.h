#pragma once

// The desktop's proxy and DNS following the running proxy: set while the
// proxy runs with the system proxy on, cleared otherwise; the system DNS
// taken over while both of its switches are on, restored otherwise. A part of
// AppController (ControllerContext.h says how the parts live).
//
// Each of the two changes one at a time (a system tool may take seconds); a
// change asked for while one runs comes after it, never beside it, and the
// exit's restore is queued the same way.

#include "base/VM.h"
#include "controller/ControllerContext.h"
#include "controller/SerialChanges.h"
#include "state/StateRecords.h"

#include <QCoro/QCoroTask>
#include <optional>

namespace tv::controller {

class DesktopProxyDns
{
public:
    explicit DesktopProxyDns(ControllerContext &context);
    DesktopProxyDns(const DesktopProxyDns &) = delete;
    DesktopProxyDns &operator=(const DesktopProxyDns &) = delete;

    // Listener bodies of the root managers.
    void followSystemProxy(const state::ProxyState &state);
    void followSystemDns(const std::optional<VM2<bool, bool>> &previous, const VM2<bool, bool> &next);
    // The settings' system proxy switch turned over.
    void toggleSystemProxy();

    // For the exit: the system DNS restored and the system proxy cleared,
    // behind a change still running. Started at once; without the desktop
    // service an empty task that must not be awaited.
    QCoro::Task<bool> restoreDns();
    QCoro::Task<bool> clearProxy();

private:
    state::ProviderContainer &c() const { return m_ctx.c(); }

    ControllerContext &m_ctx;
    SerialChanges m_proxyChanges;
    SerialChanges m_dnsChanges;
};

} // namespace tv::controller
