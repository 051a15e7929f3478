// The macOS implementations of the system-integration interfaces (the build
// compiles this file on Apple platforms only).

#include "core/CorePrivilegesMac.h"
#include "core/SystemDnsMac.h"
#include "core/SystemProxyMac.h"

namespace tv::core {

SystemProxy &SystemProxy::instance()
{
    static NetworkSetupProxy *proxy = new NetworkSetupProxy();
    return *proxy;
}

SystemDns &SystemDns::instance()
{
    static NetworkSetupDns *dns = new NetworkSetupDns();
    return *dns;
}

CorePrivileges &CorePrivileges::instance()
{
    static SetuidCorePrivileges *privileges = new SetuidCorePrivileges();
    return *privileges;
}

} // namespace tv::core
