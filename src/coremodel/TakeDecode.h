#pragma once

// Readings of decoded core lines that are not needed afterwards: what a
// record keeps as plain JSON (an answer's data, the proxies' entries) is moved
// out of the value instead of copied; a proxies answer is megabytes. Each
// reads and refuses exactly what the record's fromJson does.

#include "coremodel/CoreMessages.h"
#include "coremodel/ProxiesData.h"

namespace tv::core {

ActionResult takeActionResult(Json &&line);
ProxiesData takeProxiesData(Json &&answer);

} // namespace tv::core
