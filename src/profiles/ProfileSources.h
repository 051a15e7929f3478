#pragma once

// The overrides that feed the database-backed list providers from the tables'
// live queries: profilesStreamProvider (the profiles table) and
// scriptsProvider (the scripts table). Start-up passes them to the one
// provider container; each query runs while its provider lives.

#include "state/Provider.h"

#include <QList>

namespace tv::profiles {

class AppDatabase;

QList<state::Override> databaseOverrides(AppDatabase &database);

} // namespace tv::profiles
