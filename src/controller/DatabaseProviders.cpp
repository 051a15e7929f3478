#include "controller/DatabaseProviders.h"

#include "profiles/AppDatabase.h"
#include "profiles/ProfilesDao.h"
#include "profiles/RulesDao.h"
#include "profiles/ScriptsDao.h"
#include "state/Providers.h"

#include <QPointer>

namespace tv::controller {

using state::AsyncValue;
using state::Ref;

namespace {

// Hands the query's results to the provider being built and ends the query
// with the provider.
template<typename T> AsyncValue<T> follow(Ref &ref, profiles::LiveQuery<T> *query)
{
    const auto emit = ref.emitter<AsyncValue<T>>();
    QObject::connect(query, &profiles::LiveQueryBase::updated, query,
                     [emit, query] { emit(AsyncValue<T>::data(query->value())); });
    QObject::connect(query, &profiles::LiveQueryBase::failed, query,
                     [emit](const QString &message) { emit(AsyncValue<T>::error(message)); });
    QPointer<QObject> guard(query);
    // Later: a provider may be released from inside a delivery of its own query.
    ref.onDispose([guard] {
        if (guard)
            guard->deleteLater();
    });
    return AsyncValue<T>::loading();
}

} // namespace

QList<state::Override> databaseOverrides(profiles::AppDatabase &database)
{
    profiles::AppDatabase *db = &database;
    return {
        state::overrideWith(state::profilesStreamProvider,
                            [db](Ref &ref) { return follow(ref, db->profilesDao().watchAll(nullptr)); }),
        state::overrideWith(state::scriptsProvider, [db](Ref &ref) { return follow(ref, db->scriptsDao().watchAll(nullptr)); }),
        state::overrideWith(state::globalRulesProvider,
                            [db](Ref &ref) { return follow(ref, db->rulesDao().watchGlobalRules(nullptr)); }),
        state::overrideWith(state::addedRuleStreamProvider,
                            [db](Ref &ref, const qint64 &profileId) {
                                return follow(ref, db->rulesDao().watchProfileRules(profileId, nullptr));
                            }),
    };
}

} // namespace tv::controller
