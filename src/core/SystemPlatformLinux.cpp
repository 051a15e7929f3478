// The Linux implementations of the system-integration interfaces (the build
// compiles this file on other platforms than Apple's).

#include "base/AppPaths.h"
#include "core/CorePrivilegesLinux.h"
#include "core/SystemDns.h"
#include "core/SystemProxyGnome.h"

namespace tv::core {

SystemProxy &SystemProxy::instance()
{
    // The user's own proxy values are kept beside the settings while ours is set.
    static GnomeSystemProxy *proxy = new GnomeSystemProxy(
        QStringLiteral("org.gnome.system.proxy"), AppPaths::instance().getHomeDirPath() + QStringLiteral("/desktop-proxy.restore"));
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
