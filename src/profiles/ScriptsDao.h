#pragma once

// Statements on the table "scripts" (overwrite-script records; the texts are
// files). Owned by AppDatabase; every operation runs on the database worker.

#include "config/Profile.h"
#include "profiles/AppDatabase.h"

#include <QFuture>
#include <QList>

namespace tv::profiles {

class ScriptsDao
{
public:
    explicit ScriptsDao(AppDatabase &database)
        : m_database(database)
    {
    }

    // Every script in row-id (that is, id) order.
    QFuture<QList<config::Script>> getAll();
    // The live form of getAll(); owned by `parent` (the caller when null).
    LiveQuery<QList<config::Script>> *watchAll(QObject *parent);

    // Inserts the script, or sets every column of the row with its id.
    QFuture<qint64> upsert(const config::Script &script);
    QFuture<qint64> deleteById(qint64 id);

    // Adds to `batch` the upsert of every script and the deletion of every row
    // whose id is not among them (every row for an empty list).
    static void replaceAll(DatabaseBatch &batch, const QList<config::Script> &scripts);

    static QList<config::Script> selectAll(SqliteConnection &db);

private:
    AppDatabase &m_database;
};

} // namespace tv::profiles
