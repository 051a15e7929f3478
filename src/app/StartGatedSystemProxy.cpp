#include "app/StartGatedSystemProxy.h"

namespace tv::app {

StartGatedSystemProxy::StartGatedSystemProxy(core::SystemProxy &platform)
    : m_platform(platform)
{
}

void StartGatedSystemProxy::open()
{
    m_open.complete(true);
}

QCoro::Task<bool> StartGatedSystemProxy::passed()
{
    // A gate that goes away unopened resumes its waiters with none; this
    // object is gone then, and nothing of it may be touched.
    const std::optional<bool> opened = co_await m_open.wait();
    co_return opened.value_or(false);
}

QCoro::Task<bool> StartGatedSystemProxy::set(int port, QStringList bypassDomains)
{
    if (!co_await passed())
        co_return false;
    const bool done = co_await m_platform.set(port, std::move(bypassDomains));
    m_failureReason = m_platform.failureReason();
    co_return done;
}

QCoro::Task<bool> StartGatedSystemProxy::clear()
{
    if (!co_await passed())
        co_return false;
    if (m_platform.nothingToClear()) {
        // The usual start (the proxy stopped, nothing left by a crashed run):
        // nothing to put back, and GSettings stays unloaded until a set().
        m_failureReason.clear();
        co_return true;
    }
    const bool done = co_await m_platform.clear();
    m_failureReason = m_platform.failureReason();
    co_return done;
}

} // namespace tv::app
