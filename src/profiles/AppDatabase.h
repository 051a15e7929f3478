#pragma once

// The one database of the application: "database.sqlite" in the support
// directory, holding profiles, overwrite-script records, rules and the links
// of rules to profiles.
//
// Threading: the object lives on the event loop's thread. Every statement runs
// on a private worker thread, one job at a time in the order submitted, so no
// caller ever blocks on SQLite; results and errors come back as QFuture.
// Creating the object touches no file: the first job opens the connection and
// creates or checks the schema. After a write the tables it touched are
// reported through tablesChanged() on the object's own thread (writes always,
// updates and deletes only when they changed a row; a transaction or batch
// once, after it committed), which is what live queries re-run on.

#include "profiles/DatabaseTables.h"
#include "profiles/Sqlite.h"

#include <QException>
#include <QFuture>
#include <QMutex>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace tv::profiles {

class ProfilesDao;
class ScriptsDao;
class RulesDao;

// What a job sees on the worker: the open connection, and a record of the
// tables it changed.
class DatabaseSession
{
public:
    explicit DatabaseSession(SqliteConnection &connection)
        : m_connection(connection)
    {
    }

    SqliteConnection &connection() { return m_connection; }
    void markChanged(Tables tables) { m_changed |= tables; }
    Tables changed() const { return m_changed; }

    // An insert or upsert; the table is always reported.
    qint64 insert(const DatabaseTable &table, const ColumnWrites &row, OnConflict onConflict);
    // Runs an UPDATE or DELETE; the table is reported when a row changed.
    // Returns the number of rows changed.
    qint64 write(const DatabaseTable &table, SqliteStatement &statement);

private:
    SqliteConnection &m_connection;
    Tables m_changed;
};

// Inserts, upserts and deletes collected in order and applied together in one
// transaction; nothing is written before the batch is applied, and an error in
// any step leaves nothing of it. The tables of all steps are reported once.
class DatabaseBatch
{
public:
    void insert(const DatabaseTable &table, ColumnWrites row);
    void upsert(const DatabaseTable &table, ColumnWrites row);
    // Deletes every row whose key is not among `keys` (every row for an empty list).
    void deleteKeysNotIn(const DatabaseTable &table, QList<SqlValue> keys);

    bool isEmpty() const { return m_steps.isEmpty(); }
    Tables tables() const { return m_tables; }

private:
    friend class AppDatabase;
    void apply(SqliteConnection &db) const;

    QList<std::function<void(SqliteConnection &)>> m_steps;
    Tables m_tables;
};

class AppDatabase : public QObject
{
    Q_OBJECT

public:
    static constexpr int schemaVersion = 1;
    static QString fileName() { return QStringLiteral("database.sqlite"); }

    // `supportDirectory` is AppPaths' support (home) directory; it is created
    // when missing, at the first statement.
    explicit AppDatabase(const QString &supportDirectory, QObject *parent = nullptr);
    ~AppDatabase() override;

    // The process-wide database in AppPaths' support directory, made at the
    // first call (which opens nothing yet).
    static AppDatabase &instance();

    QString path() const { return m_path; }
    // Whether a statement has opened the connection yet.
    bool isOpened() const { return m_opened.load(); }

    ProfilesDao &profilesDao() { return *m_profilesDao; }
    ScriptsDao &scriptsDao() { return *m_scriptsDao; }
    RulesDao &rulesDao() { return *m_rulesDao; }

    // Runs `job(DatabaseSession &)` on the worker; the future holds its result
    // or its error (always a DatabaseError).
    template<typename F> auto run(F job) -> QFuture<std::invoke_result_t<F &, DatabaseSession &>>
    {
        using R = std::invoke_result_t<F &, DatabaseSession &>;
        return QtConcurrent::run(&m_pool, [this, job = std::move(job)]() mutable -> R { return execute<R>(job, false); });
    }

    // As run(), inside one transaction: an error or exception rolls it back and
    // nothing is reported; the changed tables are reported after the commit.
    template<typename F> auto transaction(F job) -> QFuture<std::invoke_result_t<F &, DatabaseSession &>>
    {
        using R = std::invoke_result_t<F &, DatabaseSession &>;
        return QtConcurrent::run(&m_pool, [this, job = std::move(job)]() mutable -> R { return execute<R>(job, true); });
    }

    // `fill` adds the batch's steps (it runs on the worker, so it must only use
    // what it captured by value); the batch is then applied as one transaction.
    QFuture<void> batch(std::function<void(DatabaseBatch &)> fill);

    // Closes the connection; statements submitted afterwards fail.
    QFuture<void> close();

Q_SIGNALS:
    void tablesChanged(tv::profiles::Tables tables);

private:
    // Worker side.
    SqliteConnection &connection();
    void openConnection();
    void report(Tables tables);

    template<typename R, typename F> R execute(F &job, bool inTransaction)
    {
        try {
            DatabaseSession session(connection());
            if (inTransaction) {
                SqliteTransaction transaction(session.connection());
                if constexpr (std::is_void_v<R>) {
                    job(session);
                    transaction.commit();
                    report(session.changed());
                } else {
                    R result = job(session);
                    transaction.commit();
                    report(session.changed());
                    return result;
                }
            } else {
                if constexpr (std::is_void_v<R>) {
                    job(session);
                    report(session.changed());
                } else {
                    R result = job(session);
                    report(session.changed());
                    return result;
                }
            }
        } catch (const QException &) {
            throw;
        } catch (const std::exception &e) {
            // Row decoding and the like: one error type reaches the caller.
            throw DatabaseError(QString::fromUtf8(e.what()));
        }
    }

    QString m_directory;
    QString m_path;
    std::atomic<bool> m_opened { false };

    // Touched only on the worker.
    SqliteConnection m_connection;
    std::optional<DatabaseError> m_openError;
    bool m_closed = false;

    std::unique_ptr<ProfilesDao> m_profilesDao;
    std::unique_ptr<ScriptsDao> m_scriptsDao;
    std::unique_ptr<RulesDao> m_rulesDao;

    QThreadPool m_pool;
};

// A query that delivers its result now and again after every reported change
// of the tables it reads, for as long as the object lives. A change reported
// while a run is under way starts one more run after it, never a pile of them.
class LiveQueryBase : public QObject
{
    Q_OBJECT

public:
    bool hasValue() const { return m_hasValue; }
    // The error of the latest run, empty when it succeeded.
    QString error() const { return m_error; }

Q_SIGNALS:
    void updated();
    void failed(const QString &message);

protected:
    LiveQueryBase(AppDatabase &database, Tables tables, QObject *parent);
    void start();
    virtual void runQuery() = 0;
    void delivered(bool ok, const QString &error);

private:
    void onTablesChanged(Tables tables);

    Tables m_tables;
    bool m_running = false;
    bool m_dirty = false;
    bool m_hasValue = false;
    QString m_error;
};

template<typename T> class LiveQuery : public LiveQueryBase
{
public:
    LiveQuery(AppDatabase &database, Tables tables, std::function<QFuture<T>()> query, QObject *parent = nullptr)
        : LiveQueryBase(database, tables, parent)
        , m_query(std::move(query))
    {
        start();
    }

    // The latest result; the default value before the first one.
    const T &value() const { return m_value; }

protected:
    void runQuery() override
    {
        m_query().then(this, [this](QFuture<T> f) {
            try {
                m_value = f.result();
            } catch (const QException &e) {
                delivered(false, QString::fromUtf8(e.what()));
                return;
            }
            delivered(true, {});
        });
    }

private:
    std::function<QFuture<T>()> m_query;
    T m_value {};
};

} // namespace tv::profiles
