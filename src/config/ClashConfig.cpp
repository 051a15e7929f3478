/*
 * Fills the update parameters for the running core from the user's patch.
 */
#include "config/ClashConfig.h"

namespace tv::config {

// Ports other than mixedPort are not carried over. The TUN section alone depends on `routeMode`;
// the other fields are plain copies.
UpdateParams::UpdateParams(const ClashConfig &patch, RouteMode routeMode)
    : tun(patch.tun.getRealTun(routeMode))
    , mixedPort(patch.mixedPort)
    , allowLan(patch.allowLan)
    , findProcessMode(patch.findProcessMode)
    , mode(patch.mode)
    , logLevel(patch.logLevel)
    , ipv6(patch.ipv6)
    , tcpConcurrent(patch.tcpConcurrent)
    , externalController(patch.externalController)
    , unifiedDelay(patch.unifiedDelay)
{
}

} // namespace tv::config

TV_RECORD_INSTANTIATE(tv::config::ClashConfig);
TV_RECORD_INSTANTIATE(tv::config::UpdateParams);
