/*
 * Asks the kernel, through one getsockopt call chosen per platform, which process sits at the
 * other end of a local socket. A negative descriptor or a failed query gives an empty result.
 */
#include "core/PeerCredentials.h"

#include <sys/socket.h>
#include <sys/types.h>
#include <sys/un.h>

#if defined(__APPLE__)
#include <sys/ucred.h>
#endif

namespace tv::core {

std::optional<qint64> peerProcessId(qintptr socketDescriptor)
{
    if (socketDescriptor < 0)
        return std::nullopt;
    const int fd = int(socketDescriptor);
#if defined(__linux__)
    struct ucred cred
    {
    };
    socklen_t len = sizeof(cred);
    // The length is in and out: the kernel writes back how much it filled, and a shorter answer
    // would leave the pid unreliable.
    if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0 || len != sizeof(cred))
        return std::nullopt;
    return qint64(cred.pid);
#elif defined(__APPLE__)
    pid_t pid = 0;
    socklen_t len = sizeof(pid);
    if (getsockopt(fd, SOL_LOCAL, LOCAL_PEERPID, &pid, &len) != 0)
        return std::nullopt;
    return qint64(pid);
#else
    Q_UNUSED(fd);
    return std::nullopt;
#endif
}

} // namespace tv::core
