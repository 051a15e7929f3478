#pragma once

// The errors a JSON text beyond its limits (JsonLimits, base/Json.h) is
// refused with: every reader of JSON text refuses with the same words.

namespace tv {

[[noreturn]] void throwJsonTooDeep(int maxDepth);
[[noreturn]] void throwJsonTooManyKeys(int maxKeysPerObject);

} // namespace tv
