#pragma once

// The interface texts the kit shows (the current language's message table).

#include "l10n/AppLocalizations.h"

namespace tv::widgets {

inline l10n::AppLocalizations &texts()
{
    return l10n::AppLocalizations::current();
}

} // namespace tv::widgets
