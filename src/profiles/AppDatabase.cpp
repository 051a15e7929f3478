/*
 * Runs database jobs on a single worker thread and tells live queries when tables have changed. A
 * job reaches SQLite through connection(), which opens the file and checks its schema on first
 * use. Sessions and batches gather flags of the tables they touch, and report() posts them to the
 * object's own thread. There tablesChanged restarts the live queries that read one of those
 * tables. The connection state has no lock: the worker alone uses it until the destructor has
 * waited for the pool.
 */
#include "profiles/AppDatabase.h"

#include "base/AppPaths.h"
#include "profiles/ProfilesDao.h"
#include "profiles/RulesDao.h"
#include "profiles/ScriptsDao.h"

#include <QDir>
#include <QMetaObject>
#include <QPointer>

namespace tv::profiles {

// ---- session and batch ------------------------------------------------------------

qint64 DatabaseSession::insert(const DatabaseTable &table, const ColumnWrites &row, OnConflict onConflict)
{
    const qint64 rowId = insertRow(m_connection, table, row, onConflict);
    markChanged(table.flag());
    return rowId;
}

// The statement must be prepared on this session's connection, and the count read straight after
// the run, since SQLite keeps it only for the latest change.
qint64 DatabaseSession::write(const DatabaseTable &table, SqliteStatement &statement)
{
    statement.run();
    const qint64 changed = m_connection.changes();
    if (changed > 0)
        markChanged(table.flag());
    return changed;
}

void DatabaseBatch::insert(const DatabaseTable &table, ColumnWrites row)
{
    // Table and row are held by value, because the step runs later, when the caller's arguments
    // may be gone.
    m_steps.append([table, row = std::move(row)](SqliteConnection &db) { insertRow(db, table, row, OnConflict::fail); });
    m_tables |= table.flag();
}

void DatabaseBatch::upsert(const DatabaseTable &table, ColumnWrites row)
{
    m_steps.append([table, row = std::move(row)](SqliteConnection &db) { insertRow(db, table, row, OnConflict::update); });
    m_tables |= table.flag();
}

void DatabaseBatch::deleteKeysNotIn(const DatabaseTable &table, QList<SqlValue> keys)
{
    // The namespace is spelled out because the member of the same name would otherwise hide the
    // free function. The table is flagged below at queueing time, so it is reported even when no
    // row is deleted.
    m_steps.append([table, keys = std::move(keys)](SqliteConnection &db) { profiles::deleteKeysNotIn(db, table, keys); });
    m_tables |= table.flag();
}

void DatabaseBatch::apply(SqliteConnection &db) const
{
    for (const auto &step : m_steps)
        step(db);
}

// ---- database -------------------------------------------------------------------------

AppDatabase::AppDatabase(const QString &supportDirectory, QObject *parent)
    : QObject(parent)
    , m_directory(supportDirectory)
    , m_path(QDir(supportDirectory).filePath(fileName()))
    , m_profilesDao(std::make_unique<ProfilesDao>(*this))
    , m_scriptsDao(std::make_unique<ScriptsDao>(*this))
    , m_rulesDao(std::make_unique<RulesDao>(*this))
{
    // One thread, kept for the whole run: jobs run one at a time in the order
    // they were submitted.
    m_pool.setMaxThreadCount(1);
    // A negative timeout keeps the idle worker thread from expiring.
    m_pool.setExpiryTimeout(-1);
}

AppDatabase::~AppDatabase()
{
    // Must come before the close: queued jobs still use the connection and this object.
    m_pool.waitForDone();
    m_connection.close();
}

// The object belongs to the thread that makes the first call, and tablesChanged is delivered
// there, so that thread needs a running event loop.
AppDatabase &AppDatabase::instance()
{
    // The support directory is asked for only now, at the first use; the file
    // itself is opened later still, by the first statement.
    static AppDatabase database(AppPaths::instance().getHomeDirPath());
    return database;
}

QFuture<void> AppDatabase::batch(std::function<void(DatabaseBatch &)> fill)
{
    // The steps write directly on the connection, past the session, so their tables are handed
    // over by hand. An exception from fill also rolls back.
    return transaction([fill = std::move(fill)](DatabaseSession &session) {
        DatabaseBatch batch;
        fill(batch);
        batch.apply(session.connection());
        session.markChanged(batch.tables());
    });
}

QFuture<void> AppDatabase::close()
{
    // Queued like any job, so work submitted earlier still finishes. It does not go through
    // connection() and therefore never opens the file just to close it.
    return QtConcurrent::run(&m_pool, [this] {
        m_connection.close();
        m_closed = true;
    });
}

SqliteConnection &AppDatabase::connection()
{
    // Tested first: once closed, a later job must not reopen the file through the lazy open below.
    if (m_closed)
        throw DatabaseError(QStringLiteral("The database is closed"));
    if (m_openError)
        m_openError->raise();
    if (!m_connection.isOpen()) {
        try {
            openConnection();
        } catch (const DatabaseError &e) {
            // Kept for every later statement: opening is not retried.
            m_openError = e;
            m_connection.close();
            throw;
        }
    }
    return m_connection;
}

// Builds the connection in a local and moves it into the member only at the end, so a failed check
// or schema creation never leaves a half-prepared connection in use.
void AppDatabase::openConnection()
{
    if (!QDir().mkpath(m_directory))
        throw DatabaseError(QStringLiteral("Cannot create the directory \"%1\"").arg(m_directory));
    SqliteConnection db = SqliteConnection::open(m_path);
    // Set once the file is open, before the schema is checked, so isOpened() can be true although
    // the opening then failed.
    m_opened = true;

    SqliteStatement versionQuery = db.prepare(QStringLiteral("PRAGMA user_version;"));
    const qint64 stored = versionQuery.step() ? versionQuery.columnInt64(0) : 0;
    versionQuery = SqliteStatement();

    if (stored != 0 && stored != schemaVersion) {
        throw DatabaseError(QStringLiteral("The database schema version changed from %1 to %2, "
                                           "but no upgrade steps exist")
                                .arg(stored)
                                .arg(schemaVersion));
    }
    // SQLite gives a new file version 0. Tables and version are committed together, so an
    // interrupted creation leaves 0 and no tables, and the next start begins again.
    if (stored == 0) {
        SqliteTransaction transaction(db);
        for (const auto &entity : allSchemaEntities())
            db.execute(entity.createStatement);
        db.execute(QStringLiteral("PRAGMA user_version = %1;").arg(schemaVersion));
        transaction.commit();
    }
    m_connection = std::move(db);
}

void AppDatabase::report(Tables tables)
{
    if (!tables)
        return;
    // Called on the worker; the queued call moves the signal to this object's thread, so listeners
    // run there and not inside the job.
    QMetaObject::invokeMethod(
        this, [this, tables] { Q_EMIT tablesChanged(tables); }, Qt::QueuedConnection);
}

// ---- live queries ---------------------------------------------------------------------

LiveQueryBase::LiveQueryBase(AppDatabase &database, Tables tables, QObject *parent)
    : QObject(parent)
    , m_tables(tables)
{
    connect(&database, &AppDatabase::tablesChanged, this, &LiveQueryBase::onTablesChanged);
}

// The flags are set before the query starts, so a change reported during the run marks it dirty
// instead of starting a second one.
void LiveQueryBase::start()
{
    m_running = true;
    m_dirty = false;
    runQuery();
}

void LiveQueryBase::onTablesChanged(Tables tables)
{
    if (!(tables & m_tables))
        return;
    if (m_running)
        m_dirty = true;
    else
        start();
}

void LiveQueryBase::delivered(bool ok, const QString &error)
{
    m_running = false;
    m_error = error;
    // Never set back: after a later failure hasValue() stays true and the last good value remains.
    if (ok)
        m_hasValue = true;
    // Copied before the signal, because a listener may delete this object and its members could
    // then no longer be read.
    const bool again = m_dirty;
    const QPointer<LiveQueryBase> self(this); // a listener may delete the query
    if (ok)
        Q_EMIT updated();
    else
        Q_EMIT failed(error);
    // A change came in while this run was under way: its result may be stale.
    if (self && again)
        start();
}

} // namespace tv::profiles
