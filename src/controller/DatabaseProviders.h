#pragma once

// Feeds the database-backed providers from the database's live queries:
//
//   profilesStreamProvider       ProfilesDao.watchAll
//   scriptsProvider              ScriptsDao.watchAll
//   globalRulesProvider          RulesDao.watchGlobalRules
//   addedRuleStreamProvider(id)  RulesDao.watchProfileRules(id)
//
// Each provider starts its query when it is first used, shows loading until
// the first result, then every new result as data (a failed run as an error),
// and stops the query when it is released. The first two come from the
// profiles library (profiles::databaseOverrides); this list holds them too, so
// the start-up passes only this one to the container it creates.

#include "state/Provider.h"

#include <QList>

namespace tv::profiles {
class AppDatabase;
}

namespace tv::controller {

QList<state::Override> databaseOverrides(profiles::AppDatabase &database);

} // namespace tv::controller
