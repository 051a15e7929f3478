/*
 * Turns state changes into queued calls on the system proxy and system DNS services. The two
 * follow methods and the two exit methods build a small closure and hand it to one of two queues,
 * one for the proxy and one for DNS. An exit call shares its queue with the follow calls, so it
 * lands after them. A missing service means no request is made.
 */
#include "controller/DesktopProxyDns.h"

#include "core/SystemDns.h"
#include "core/SystemProxy.h"
#include "state/Providers.h"

namespace tv::controller {

DesktopProxyDns::DesktopProxyDns(ControllerContext &context)
    : m_ctx(context)
{
}

void DesktopProxyDns::followSystemProxy(const state::ProxyState &proxyState)
{
    if (!m_ctx.s.systemProxy)
        return;
    core::SystemProxy *proxy = m_ctx.s.systemProxy;
    // Port and bypass list are copied into the closure, as it may run after a queued change, when
    // the state has moved on.
    SerialChanges::Change change;
    if (proxyState.isStart && proxyState.systemProxy)
        change = [proxy, port = proxyState.port, bypass = proxyState.bassDomain] { return proxy->set(port, bypass); };
    else
        change = [proxy] { return proxy->clear(); };
    // Nobody waits for the answer; the change runs on to its end.
    QCoro::Task<bool> requested = m_proxyChanges.request(std::move(change));
    Q_UNUSED(requested);
}

void DesktopProxyDns::followSystemDns(const std::optional<VM2<bool, bool>> &previous, const VM2<bool, bool> &next)
{
    // The first call has no previous pair and so goes through; later an equal pair is dropped.
    if (previous && valueEqual(*previous, next))
        return;
    if (!m_ctx.s.systemDns)
        return;
    // Both switches must be on to take DNS over: (true, false) gives restore = true, (true, true)
    // gives false.
    const bool restore = !(next.a && next.b);
    core::SystemDns *dns = m_ctx.s.systemDns;
    SerialChanges::Change change = [dns, restore] { return dns->setDns(restore); };
    QCoro::Task<bool> requested = m_dnsChanges.request(std::move(change));
    Q_UNUSED(requested);
}

// Writes only the setting; the system proxy itself is not touched here.
void DesktopProxyDns::toggleSystemProxy()
{
    config::NetworkProps network = c().read(state::networkSettingProvider);
    network.systemProxy = !network.systemProxy;
    c().set(state::networkSettingProvider, std::move(network));
}


QCoro::Task<bool> DesktopProxyDns::restoreDns()
{
    core::SystemDns *systemDns = m_ctx.s.systemDns;
    if (!systemDns)
        return QCoro::Task<bool>();
    SerialChanges::Change restore = [systemDns] { return systemDns->setDns(true); };
    return m_dnsChanges.request(std::move(restore));
}

QCoro::Task<bool> DesktopProxyDns::clearProxy()
{
    core::SystemProxy *systemProxy = m_ctx.s.systemProxy;
    if (!systemProxy)
        return QCoro::Task<bool>();
    SerialChanges::Change clear = [systemProxy] { return systemProxy->clear(); };
    return m_proxyChanges.request(std::move(clear));
}

} // namespace tv::controller
