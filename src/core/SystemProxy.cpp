#include "core/SystemProxy.h"

namespace tv::core {

QCoro::Task<bool> RecordingSystemProxy::set(int port, QStringList bypassDomains)
{
    calls.append({ QStringLiteral("set"), port, std::move(bypassDomains) });
    m_failureReason = answer ? QString() : reason;
    co_return answer;
}

QCoro::Task<bool> RecordingSystemProxy::clear()
{
    calls.append({ QStringLiteral("clear"), 0, {} });
    m_failureReason = answer ? QString() : reason;
    co_return answer;
}

} // namespace tv::core
