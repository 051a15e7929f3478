#pragma once

// A thin RAII layer over SQLite's C API: one connection, prepared statements
// with bound values, stepping, column reads and transactions.
//
// Every value reaches SQLite through a bound parameter; SQL text is only ever
// built from the program's own constants (table and column names). Failures
// are raised as DatabaseError, which derives from QException so that it travels
// unchanged through the QFuture of a background job.
//
// Objects of this file are not thread-safe: a connection and its statements
// are used by one thread at a time (the database worker of AppDatabase).

#include <QByteArray>
#include <QException>
#include <QString>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace tv::profiles {

class DatabaseError : public QException
{
public:
    explicit DatabaseError(QString message, int code = 0);

    const QString &message() const { return m_message; }
    // SQLite's primary or extended result code; 0 for failures of this layer.
    int code() const { return m_code; }

    const char *what() const noexcept override { return m_utf8.constData(); }
    void raise() const override { throw *this; }
    DatabaseError *clone() const override { return new DatabaseError(*this); }

private:
    QString m_message;
    QByteArray m_utf8;
    int m_code = 0;
};

class SqliteStatement;

class SqliteConnection
{
public:
    SqliteConnection() = default;
    ~SqliteConnection();
    SqliteConnection(const SqliteConnection &) = delete;
    SqliteConnection &operator=(const SqliteConnection &) = delete;
    SqliteConnection(SqliteConnection &&other) noexcept;
    SqliteConnection &operator=(SqliteConnection &&other) noexcept;

    // Opens (and creates when missing) the file at `path`; ":memory:" gives a
    // private in-memory database.
    static SqliteConnection open(const QString &path);

    bool isOpen() const { return m_db != nullptr; }
    void close();

    // Runs SQL text without parameters (schema statements, PRAGMA, BEGIN ...).
    // Several statements separated by ";" are allowed.
    void execute(const QString &sql);

    SqliteStatement prepare(const QString &sql);

    // Rows changed by the most recent INSERT, UPDATE or DELETE.
    qint64 changes() const;
    // Row id of the most recent successful INSERT on this connection (0 when none).
    qint64 lastInsertRowId() const;

    bool inTransaction() const;

    sqlite3 *handle() const { return m_db; }

    // The connection's current error as "<what failed>: <SQLite's message>".
    [[noreturn]] void raise(int code, const QString &context) const;

private:
    explicit SqliteConnection(sqlite3 *db)
        : m_db(db)
    {
    }

    sqlite3 *m_db = nullptr;
};

// One prepared statement. Parameters are numbered from 1 as in SQLite.
class SqliteStatement
{
public:
    SqliteStatement() = default;
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement &) = delete;
    SqliteStatement &operator=(const SqliteStatement &) = delete;
    SqliteStatement(SqliteStatement &&other) noexcept;
    SqliteStatement &operator=(SqliteStatement &&other) noexcept;

    SqliteStatement &bindNull(int index);
    SqliteStatement &bind(int index, qint64 value);
    SqliteStatement &bind(int index, int value) { return bind(index, qint64(value)); }
    SqliteStatement &bind(int index, bool value) { return bind(index, qint64(value ? 1 : 0)); }
    SqliteStatement &bind(int index, double value);
    SqliteStatement &bind(int index, const QString &value);
    SqliteStatement &bind(int index, const QByteArray &utf8Text);
    template<typename T> SqliteStatement &bind(int index, const std::optional<T> &value)
    {
        return value ? bind(index, *value) : bindNull(index);
    }
    // Refuses text literals so that a `const char *` never silently becomes a bool.
    SqliteStatement &bind(int index, const char *) = delete;

    int parameterCount() const;

    // Advances to the next row: true when a row is available, false when done.
    bool step();
    // Runs a statement that returns no rows to its end.
    void run();
    // Makes the statement ready to run again; bindings stay.
    void reset();
    void clearBindings();

    int columnCount() const;
    QString columnName(int column) const;
    // Index of the result column named `name`, -1 when there is none.
    int columnIndex(const QString &name) const;
    bool isNull(int column) const;
    qint64 columnInt64(int column) const;
    double columnDouble(int column) const;
    QString columnText(int column) const;

    QString sql() const;

private:
    friend class SqliteConnection;
    explicit SqliteStatement(sqlite3_stmt *stmt)
        : m_stmt(stmt)
    {
    }
    void check(int rc, const char *what) const;
    void checkColumn(int column) const;

    sqlite3_stmt *m_stmt = nullptr;
};

// Runs the statements between its creation and commit() as one unit. Leaving
// the scope without commit() (an error, an exception) rolls everything back.
class SqliteTransaction
{
public:
    explicit SqliteTransaction(SqliteConnection &connection);
    ~SqliteTransaction();
    SqliteTransaction(const SqliteTransaction &) = delete;
    SqliteTransaction &operator=(const SqliteTransaction &) = delete;

    void commit();
    void rollback();

private:
    SqliteConnection &m_connection;
    bool m_open = true;
};

} // namespace tv::profiles
