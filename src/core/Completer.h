#pragma once

// The completer, the sleep and the pauses are base's (base/Completer.h), so
// that the widget kit awaits its dialogs without the core link; the link's
// code names them here too.

#include "base/Completer.h"

namespace tv::core {
using tv::Completer;
using tv::Pauses;
using tv::SleepAwaiter;
using tv::sleepFor;
} // namespace tv::core
