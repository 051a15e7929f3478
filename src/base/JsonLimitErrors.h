#pragma once

// The errors a JSON text beyond its limits (JsonLimits, base/Json.h) is
// refused with: every reader of JSON text refuses with the same words.

#include "base/Json.h"

namespace tv {

// A text refused for its limits, not for its form: a reader that knows the
// text is an answer someone waits for (the core link) ends the wait with it.
class JsonLimitError : public DecodeError
{
public:
    using DecodeError::DecodeError;
};

[[noreturn]] void throwJsonTooDeep(int maxDepth);
[[noreturn]] void throwJsonTooManyKeys(int maxKeysPerObject);

} // namespace tv
