/*
 * Turns rows of "profiles" into Profile values and back, with the SQL run inside closures handed
 * to AppDatabase. Reads share selectAll, which getAll wraps in a session and watchAll repeats as a
 * live query. Writes build their column values before the closure is queued, and the list writes
 * put their statements into a batch.
 */
#include "profiles/ProfilesDao.h"

#include "profiles/DatabaseRows.h"

namespace tv::profiles {

QList<config::Profile> ProfilesDao::selectAll(SqliteConnection &db)
{
    // SQLite sorts NULL first in ascending order, hence NULLS LAST; the id settles equal orders.
    // Orders 1, NULL, 0 on ids 5, 6, 7 list as 7, 5, 6.
    SqliteStatement query
        = db.prepare(QStringLiteral("SELECT * FROM \"profiles\" ORDER BY \"order\" ASC NULLS LAST, \"id\" ASC;"));
    QList<config::Profile> out;
    while (query.step())
        out.append(rowToProfile(ProfilesTable::readRow(query)));
    return out;
}

QFuture<QList<config::Profile>> ProfilesDao::getAll()
{
    return m_database.run([](DatabaseSession &s) { return selectAll(s.connection()); });
}

LiveQuery<QList<config::Profile>> *ProfilesDao::watchAll(QObject *parent)
{
    // The closure keeps `this`, so the DAO has to outlive the live query.
    return new LiveQuery<QList<config::Profile>>(
        m_database, TableFlag::profiles, [this] { return getAll(); }, parent);
}

QFuture<qint64> ProfilesDao::upsert(const config::Profile &profile)
{
    const ColumnWrites row = toCompanion(profile).toColumns();
    return m_database.run([row](DatabaseSession &s) { return s.insert(ProfilesTable::info(), row, OnConflict::update); });
}

QFuture<qint64> ProfilesDao::deleteById(qint64 id)
{
    return m_database.run([id](DatabaseSession &s) {
        SqliteStatement statement = s.connection().prepare(QStringLiteral("DELETE FROM \"profiles\" WHERE \"id\" = ?;"));
        statement.bind(1, id);
        return s.write(ProfilesTable::info(), statement);
    });
}

QFuture<void> ProfilesDao::replaceAll(const QList<config::Profile> &profiles)
{
    QList<ColumnWrites> rows;
    QList<SqlValue> ids;
    // The position replaces the profile's own order: the third profile is written with order 2.
    for (qsizetype i = 0; i < profiles.size(); ++i) {
        rows.append(toCompanion(profiles.at(i), qint64(i)).toColumns());
        ids.append(profiles.at(i).id);
    }
    return m_database.batch([rows, ids](DatabaseBatch &batch) {
        for (const auto &row : rows)
            batch.upsert(ProfilesTable::info(), row);
        batch.deleteKeysNotIn(ProfilesTable::info(), ids);
    });
}

void ProfilesDao::upsertAll(DatabaseBatch &batch, const QList<config::Profile> &profiles)
{
    for (const auto &profile : profiles)
        batch.upsert(ProfilesTable::info(), toCompanion(profile).toColumns());
}

} // namespace tv::profiles
