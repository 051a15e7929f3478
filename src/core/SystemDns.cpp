#include "core/SystemDns.h"

namespace tv::core {

QString UnsupportedSystemDns::reason()
{
    return QStringLiteral("Setting the system DNS is not supported on Linux");
}

QCoro::Task<bool> UnsupportedSystemDns::setDns(bool)
{
    m_failureReason = reason();
    co_return false;
}

QCoro::Task<bool> RecordingSystemDns::setDns(bool restore)
{
    calls.append(restore);
    m_failureReason = answer ? QString() : reason;
    co_return answer;
}

} // namespace tv::core
