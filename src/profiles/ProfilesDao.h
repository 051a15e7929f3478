#pragma once

// Statements on the table "profiles". Owned by AppDatabase; every operation
// runs on the database worker and answers through a QFuture.

#include "config/Profile.h"
#include "profiles/AppDatabase.h"

#include <QFuture>
#include <QList>

namespace tv::profiles {

class ProfilesDao
{
public:
    explicit ProfilesDao(AppDatabase &database)
        : m_database(database)
    {
    }

    // Every profile, by "order" (profiles without one last), then by id.
    QFuture<QList<config::Profile>> getAll();
    // The live form of getAll(); owned by `parent` (the caller when null).
    LiveQuery<QList<config::Profile>> *watchAll(QObject *parent);

    // Inserts the profile, or sets every column of the row with its id.
    // Gives SQLite's last inserted row id.
    QFuture<qint64> upsert(const config::Profile &profile);
    // Gives the number of rows deleted.
    QFuture<qint64> deleteById(qint64 id);
    // One batch: afterwards the table holds exactly `profiles`, each with its
    // position in the list as its order.
    QFuture<void> replaceAll(const QList<config::Profile> &profiles);

    // Adds the upsert of each profile, with its own order, to a batch; rows of
    // other ids stay.
    static void upsertAll(DatabaseBatch &batch, const QList<config::Profile> &profiles);

    static QList<config::Profile> selectAll(SqliteConnection &db);

private:
    AppDatabase &m_database;
};

} // namespace tv::profiles
