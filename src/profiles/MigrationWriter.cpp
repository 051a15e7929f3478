/*
 * Stores converted settings in two steps: the row lists go into the database through one batch,
 * and the settings document is saved once that batch has ended without an error. The first
 * function can be used alone for the rows; the sink adds the decoding and the document.
 */
#include "profiles/MigrationWriter.h"

#include "config/Preferences.h"
#include "profiles/ProfilesDao.h"
#include "profiles/RulesDao.h"
#include "profiles/ScriptsDao.h"

#include <QCoro/QCoroFuture>

namespace tv::profiles {

QFuture<void> writeMigrationDataToDatabase(AppDatabase &database, const QList<config::Profile> &profiles,
                                           const QList<config::Script> &scripts, const QList<config::Rule> &rules,
                                           const QList<config::ProfileRuleLink> &links)
{
    // One filled list is enough to open the batch: with a single profile and no scripts,
    // replaceAll still runs with an empty script list.
    if (profiles.isEmpty() && scripts.isEmpty() && rules.isEmpty() && links.isEmpty())
        return QtFuture::makeReadyFuture();
    return database.batch([profiles, scripts, rules, links](DatabaseBatch &batch) {
        ProfilesDao::upsertAll(batch, profiles);
        ScriptsDao::replaceAll(batch, scripts);
        RulesDao::replaceAll(batch, rules, links);
    });
}

DatabaseMigrationSink::DatabaseMigrationSink(AppDatabase &database, config::Preferences &preferences)
    : m_database(database)
    , m_preferences(preferences)
{
}

QCoro::Task<config::Config> DatabaseMigrationSink::applyMigrationData(config::MigrationData data)
{
    const config::Config config = config::Config::fromStoredMap(data.configMap);
    // Rows first: when they cannot be stored the old document stays, and the
    // next start runs the migration again.
    QFuture<void> written = writeMigrationDataToDatabase(m_database, data.profiles, data.scripts, data.rules, data.links);
    co_await written; // raises the batch's error
    co_await m_preferences.saveConfig(config);
    co_return config;
}

} // namespace tv::profiles
