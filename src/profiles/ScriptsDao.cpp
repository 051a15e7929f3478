/*
 * Reads and writes the overwrite-script records by handing each database operation to the database
 * worker as a job that yields a future. Reads map result rows to scripts through one shared
 * select; writes go the other way, from a script to column values. The bulk replacement runs
 * nothing itself: it only adds steps to a batch the caller supplies.
 */
#include "profiles/ScriptsDao.h"

#include "profiles/DatabaseRows.h"

namespace tv::profiles {

QList<config::Script> ScriptsDao::selectAll(SqliteConnection &db)
{
    // No ORDER BY: SQLite walks an INTEGER PRIMARY KEY table in row-id order.
    SqliteStatement query = db.prepare(QStringLiteral("SELECT * FROM \"scripts\";"));
    QList<config::Script> out;
    while (query.step())
        out.append(rowToScript(ScriptsTable::readRow(query)));
    return out;
}

QFuture<QList<config::Script>> ScriptsDao::getAll()
{
    return m_database.run([](DatabaseSession &s) { return selectAll(s.connection()); });
}

LiveQuery<QList<config::Script>> *ScriptsDao::watchAll(QObject *parent)
{
    return new LiveQuery<QList<config::Script>>(
        m_database, TableFlag::scripts, [this] { return getAll(); }, parent);
}

QFuture<qint64> ScriptsDao::upsert(const config::Script &script)
{
    // Converted before the job is queued and captured by value, because the job may run after the
    // caller's reference has gone.
    const ColumnWrites row = toCompanion(script).toColumns();
    return m_database.run([row](DatabaseSession &s) { return s.insert(ScriptsTable::info(), row, OnConflict::update); });
}

QFuture<qint64> ScriptsDao::deleteById(qint64 id)
{
    return m_database.run([id](DatabaseSession &s) {
        SqliteStatement statement = s.connection().prepare(QStringLiteral("DELETE FROM \"scripts\" WHERE \"id\" = ?;"));
        statement.bind(1, id);
        return s.write(ScriptsTable::info(), statement);
    });
}

void ScriptsDao::replaceAll(DatabaseBatch &batch, const QList<config::Script> &scripts)
{
    // With rows 1, 2, 3 stored and a list of 2, 4, the batch upserts 2 and 4, then deletes 1 and
    // 3.
    QList<SqlValue> ids;
    for (const auto &script : scripts) {
        batch.upsert(ScriptsTable::info(), toCompanion(script).toColumns());
        ids.append(script.id);
    }
    batch.deleteKeysNotIn(ScriptsTable::info(), ids);
}

} // namespace tv::profiles
