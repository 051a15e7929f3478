#pragma once

#include <QtGlobal>
#include <optional>

namespace tv::core {

// The process id of the peer of a connected Unix-domain socket, as the kernel
// reports it (SO_PEERCRED on Linux, LOCAL_PEERPID on macOS); none when the
// platform cannot tell.
std::optional<qint64> peerProcessId(qintptr socketDescriptor);

} // namespace tv::core
