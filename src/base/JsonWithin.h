#pragma once

// Parsing with limits of the caller's own, for the one source whose texts are
// larger than jsonLimits() allows and bounded by other means: the core link,
// whose lines have a maximum length, answers with one object key per proxy.

#include "base/Json.h"

namespace tv {

// parseJson within `limits` instead of jsonLimits().
Json parseJsonWithin(const QByteArray &text, JsonLimits limits);

} // namespace tv
