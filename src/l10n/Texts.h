#pragma once

// The one way code reads the interface texts: texts().someKey(). The texts
// are the current language's (AppLocalizations::current()); a file never
// keeps an accessor of its own.

#include "l10n/AppLocalizations.h"

namespace tv {

inline const l10n::AppLocalizations &texts()
{
    return l10n::AppLocalizations::current();
}

} // namespace tv
