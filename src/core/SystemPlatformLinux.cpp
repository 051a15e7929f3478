// The Linux implementations of the system-integration interfaces (the build
// compiles this file on other platforms than Apple's).

#include "core/CorePrivilegesLinux.h"
#include "core/SystemDns.h"
#include "core/SystemProxyGnome.h"

namespace tv::core {

SystemProxy &SystemProxy::instance()
{
    static GnomeSystemProxy *proxy = new GnomeSystemProxy();
    return *proxy;
}

SystemDns &SystemDns::instance()
{
    static UnsupportedSystemDns *dns = new UnsupportedSystemDns();
    return *dns;
}

CorePrivileges &CorePrivileges::instance()
{
    static CapabilityCorePrivileges *privileges = new CapabilityCorePrivileges();
    return *privileges;
}

} // namespace tv::core
