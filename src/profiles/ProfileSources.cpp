#include "profiles/ProfileSources.h"

#include "profiles/AppDatabase.h"
#include "profiles/ProfilesDao.h"
#include "profiles/ScriptsDao.h"
#include "state/Providers.h"

namespace tv::profiles {

namespace {

// Hands every result of the live query to the provider, as loaded data or as
// a failure; the query ends with the provider.
template<typename T> state::AsyncValue<QList<T>> follow(state::Ref &ref, LiveQuery<QList<T>> *query)
{
    auto emit = ref.template emitter<state::AsyncValue<QList<T>>>();
    QObject::connect(query, &LiveQueryBase::updated, query,
                     [emit, query] { emit(state::AsyncValue<QList<T>>::data(query->value())); });
    QObject::connect(query, &LiveQueryBase::failed, query,
                     [emit](const QString &message) { emit(state::AsyncValue<QList<T>>::error(message)); });
    ref.onDispose([query] { query->deleteLater(); });
    // A query whose first run ended before these connections were made has
    // delivered already.
    if (query->hasValue())
        return state::AsyncValue<QList<T>>::data(query->value());
    if (!query->error().isEmpty())
        return state::AsyncValue<QList<T>>::error(query->error());
    return state::AsyncValue<QList<T>>::loading();
}

} // namespace

QList<state::Override> databaseOverrides(AppDatabase &database)
{
    return {
        state::overrideWith(state::profilesStreamProvider,
                            [&database](state::Ref &ref) { return follow(ref, database.profilesDao().watchAll(nullptr)); }),
        state::overrideWith(state::scriptsProvider,
                            [&database](state::Ref &ref) { return follow(ref, database.scriptsDao().watchAll(nullptr)); }),
    };
}

} // namespace tv::profiles
