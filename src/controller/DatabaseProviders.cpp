#include "controller/DatabaseProviders.h"

#include "profiles/AppDatabase.h"
#include "profiles/ProfileSources.h"
#include "profiles/RulesDao.h"
#include "state/Providers.h"

namespace tv::controller {

using state::AsyncValue;
using state::Ref;

namespace {

using Rules = QList<config::Rule>;

// Hands the query's results to the provider being built and ends the query
// with the provider.
AsyncValue<Rules> follow(Ref &ref, profiles::LiveQuery<Rules> *query)
{
    const auto emit = ref.emitter<AsyncValue<Rules>>();
    QObject::connect(query, &profiles::LiveQueryBase::updated, query,
                     [emit, query] { emit(AsyncValue<Rules>::data(query->value())); });
    QObject::connect(query, &profiles::LiveQueryBase::failed, query,
                     [emit](const QString &message) { emit(AsyncValue<Rules>::error(message)); });
    // Later: a provider may be released from inside a delivery of its own query.
    ref.onDispose([query] { query->deleteLater(); });
    // A first run that ended before the connections were made has delivered already.
    if (query->hasValue())
        return AsyncValue<Rules>::data(query->value());
    if (!query->error().isEmpty())
        return AsyncValue<Rules>::error(query->error());
    return AsyncValue<Rules>::loading();
}

} // namespace

QList<state::Override> databaseOverrides(profiles::AppDatabase &database)
{
    profiles::AppDatabase *db = &database;
    // The profile and script lists are the profiles library's; the rules follow here.
    QList<state::Override> all = profiles::databaseOverrides(database);
    all.append(state::overrideWith(state::globalRulesProvider,
                                   [db](Ref &ref) { return follow(ref, db->rulesDao().watchGlobalRules(nullptr)); }));
    all.append(state::overrideWith(state::addedRuleStreamProvider, [db](Ref &ref, const qint64 &profileId) {
        return follow(ref, db->rulesDao().watchProfileRules(profileId, nullptr));
    }));
    return all;
}

} // namespace tv::controller
