/*
 * Wraps SQLite handles in move-only owners and turns its result codes into exceptions. A
 * connection prepares a statement; values are bound, rows are stepped through and columns read
 * from the current row, and a reset allows another run. Errors take their text from the connection
 * while it still holds it. A transaction borrows its connection, so the connection must outlive
 * it, and rolls back unless the commit succeeded.
 */
#include "profiles/Sqlite.h"

#include <sqlite3.h>
#include <utility>

namespace tv::profiles {

namespace {

QString sqliteMessage(sqlite3 *db, int code)
{
    // The connection's message is more specific than the generic text for the code, which serves
    // when there is no handle.
    if (db)
        return QString::fromUtf8(sqlite3_errmsg(db));
    return QString::fromUtf8(sqlite3_errstr(code));
}

} // namespace

// The UTF-8 copy is built from the stored message, so the message must stay declared before it.
// Keeping the copy as a member lets what() return a pointer that lives as long as the exception.
DatabaseError::DatabaseError(QString message, int code)
    : m_message(std::move(message))
    , m_utf8(m_message.toUtf8())
    , m_code(code)
{
}

// ---- connection -------------------------------------------------------------

SqliteConnection::~SqliteConnection()
{
    close();
}

SqliteConnection::SqliteConnection(SqliteConnection &&other) noexcept
    : m_db(std::exchange(other.m_db, nullptr))
{
}

SqliteConnection &SqliteConnection::operator=(SqliteConnection &&other) noexcept
{
    // Without this test a self-move would close the handle and leave the connection empty.
    if (this != &other) {
        close();
        m_db = std::exchange(other.m_db, nullptr);
    }
    return *this;
}

SqliteConnection SqliteConnection::open(const QString &path)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr);
    if (rc != SQLITE_OK) {
        // Read before the close, since the message belongs to the handle being closed.
        const QString message = sqliteMessage(db, rc);
        sqlite3_close(db); // a handle is returned even on failure
        throw DatabaseError(QStringLiteral("Cannot open the database \"%1\": %2").arg(path, message), rc);
    }
    sqlite3_extended_result_codes(db, 1);
    return SqliteConnection(db);
}

void SqliteConnection::close()
{
    if (!m_db)
        return;
    // Statements are owned by SqliteStatement objects and finalized there; a
    // connection closed while one is alive stays a zombie until it is finalized.
    sqlite3_close_v2(m_db);
    // Clearing the handle makes a second close, or the destructor after an explicit close, do
    // nothing.
    m_db = nullptr;
}

void SqliteConnection::raise(int code, const QString &context) const
{
    throw DatabaseError(context + QStringLiteral(": ") + sqliteMessage(m_db, code), code);
}

void SqliteConnection::execute(const QString &sql)
{
    if (!m_db)
        throw DatabaseError(QStringLiteral("The database is not open"));
    char *error = nullptr;
    const int rc = sqlite3_exec(m_db, sql.toUtf8().constData(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // The text from sqlite3_exec is allocated by SQLite, so it is copied before being freed;
        // it can be null, and then the connection's message is used.
        const QString message = error ? QString::fromUtf8(error) : sqliteMessage(m_db, rc);
        sqlite3_free(error);
        throw DatabaseError(QStringLiteral("Statement failed (%1): %2").arg(sql, message), rc);
    }
}

SqliteStatement SqliteConnection::prepare(const QString &sql)
{
    if (!m_db)
        throw DatabaseError(QStringLiteral("The database is not open"));
    const QByteArray utf8 = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    const char *tail = nullptr;
    const int rc = sqlite3_prepare_v2(m_db, utf8.constData(), int(utf8.size()), &stmt, &tail);
    if (rc != SQLITE_OK)
        raise(rc, QStringLiteral("Cannot prepare (%1)").arg(sql));
    // SQLite reports success but gives no statement for empty text or text holding only a comment.
    if (!stmt)
        throw DatabaseError(QStringLiteral("Cannot prepare (%1): no statement").arg(sql));
    // Owned from here on, so the throw below still finalizes it.
    SqliteStatement statement(stmt);
    // One statement per prepare: trailing SQL would otherwise be dropped unseen.
    for (; tail && *tail; ++tail) {
        if (*tail != ' ' && *tail != '\n' && *tail != '\t' && *tail != '\r' && *tail != ';')
            throw DatabaseError(QStringLiteral("Cannot prepare (%1): more than one statement").arg(sql));
    }
    return statement;
}

qint64 SqliteConnection::changes() const
{
    return m_db ? sqlite3_changes64(m_db) : 0;
}

qint64 SqliteConnection::lastInsertRowId() const
{
    return m_db ? sqlite3_last_insert_rowid(m_db) : 0;
}

bool SqliteConnection::inTransaction() const
{
    // SQLite switches autocommit off between BEGIN and the end of the transaction, so 0 means one
    // is open.
    return m_db && sqlite3_get_autocommit(m_db) == 0;
}

// ---- statement ----------------------------------------------------------------

SqliteStatement::~SqliteStatement()
{
    if (m_stmt)
        sqlite3_finalize(m_stmt);
}

SqliteStatement::SqliteStatement(SqliteStatement &&other) noexcept
    : m_stmt(std::exchange(other.m_stmt, nullptr))
{
}

SqliteStatement &SqliteStatement::operator=(SqliteStatement &&other) noexcept
{
    if (this != &other) {
        if (m_stmt)
            sqlite3_finalize(m_stmt);
        m_stmt = std::exchange(other.m_stmt, nullptr);
    }
    return *this;
}

void SqliteStatement::check(int rc, const char *what) const
{
    if (rc == SQLITE_OK)
        return;
    // An empty statement has no connection to ask; the message then comes from the code alone and
    // the SQL text is empty.
    sqlite3 *db = m_stmt ? sqlite3_db_handle(m_stmt) : nullptr;
    throw DatabaseError(QStringLiteral("%1 (%2): %3").arg(QLatin1String(what), sql(), sqliteMessage(db, rc)), rc);
}

SqliteStatement &SqliteStatement::bindNull(int index)
{
    check(sqlite3_bind_null(m_stmt, index), "Cannot bind");
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, qint64 value)
{
    check(sqlite3_bind_int64(m_stmt, index, value), "Cannot bind");
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, double value)
{
    check(sqlite3_bind_double(m_stmt, index, value), "Cannot bind");
    return *this;
}

SqliteStatement &SqliteStatement::bind(int index, const QString &value)
{
    return bind(index, value.toUtf8());
}

SqliteStatement &SqliteStatement::bind(int index, const QByteArray &utf8Text)
{
    // SQLITE_TRANSIENT makes SQLite copy the bytes during the call, which the QString overload
    // needs because its UTF-8 buffer is a temporary. The explicit size keeps embedded zero bytes.
    // A null string is bound as empty text, not NULL; use bindNull for that.
    check(
        sqlite3_bind_text64(m_stmt, index, utf8Text.constData(), sqlite3_uint64(utf8Text.size()), SQLITE_TRANSIENT, SQLITE_UTF8),
        "Cannot bind");
    return *this;
}

int SqliteStatement::parameterCount() const
{
    return sqlite3_bind_parameter_count(m_stmt);
}

bool SqliteStatement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    sqlite3 *db = sqlite3_db_handle(m_stmt);
    // The error is built before the reset so that it keeps the message of the failed step. After
    // the reset the statement can be run again.
    const DatabaseError error(QStringLiteral("Statement failed (%1): %2").arg(sql(), sqliteMessage(db, rc)), rc);
    sqlite3_reset(m_stmt);
    throw error;
}

void SqliteStatement::run()
{
    // Rows, if there are any, are stepped over and discarded.
    while (step()) { }
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_stmt);
}

void SqliteStatement::clearBindings()
{
    // Parameters become NULL; reset() alone would keep their old values.
    sqlite3_clear_bindings(m_stmt);
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

void SqliteStatement::checkColumn(int column) const
{
    // SQLite leaves reading an out-of-range column undefined, so the index is checked first. With
    // 3 columns, 0 to 2 pass and 3 throws.
    if (column < 0 || column >= columnCount())
        throw DatabaseError(QStringLiteral("No result column %1 in (%2)").arg(column).arg(sql()));
}

QString SqliteStatement::columnName(int column) const
{
    checkColumn(column);
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

int SqliteStatement::columnIndex(const QString &name) const
{
    const QByteArray wanted = name.toUtf8();
    const int count = columnCount();
    for (int i = 0; i < count; ++i) {
        // The comparison is exact, including case; when two columns share a name, the first one
        // wins.
        if (wanted == sqlite3_column_name(m_stmt, i))
            return i;
    }
    return -1;
}

bool SqliteStatement::isNull(int column) const
{
    checkColumn(column);
    return sqlite3_column_type(m_stmt, column) == SQLITE_NULL;
}

qint64 SqliteStatement::columnInt64(int column) const
{
    // SQLite converts other types on reading, and NULL reads as 0; isNull() tells the two apart.
    checkColumn(column);
    return sqlite3_column_int64(m_stmt, column);
}

double SqliteStatement::columnDouble(int column) const
{
    checkColumn(column);
    return sqlite3_column_double(m_stmt, column);
}

QString SqliteStatement::columnText(int column) const
{
    checkColumn(column);
    // The text must be fetched before its size: the fetch may convert the value to UTF-8, and the
    // byte count then refers to that form. NULL gives a null QString.
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    const int size = sqlite3_column_bytes(m_stmt, column);
    return text ? QString::fromUtf8(text, size) : QString();
}

QString SqliteStatement::sql() const
{
    return m_stmt ? QString::fromUtf8(sqlite3_sql(m_stmt)) : QString();
}

// ---- transaction ----------------------------------------------------------------

SqliteTransaction::SqliteTransaction(SqliteConnection &connection)
    : m_connection(connection)
{
    // IMMEDIATE takes the write lock now, so a competing writer shows up here and not halfway
    // through the work. If this throws, the destructor does not run and there is nothing to roll
    // back.
    m_connection.execute(QStringLiteral("BEGIN IMMEDIATE;"));
}

SqliteTransaction::~SqliteTransaction()
{
    if (!m_open)
        return;
    // An exception leaving a destructor would end the program, perhaps while another error is
    // already unwinding.
    try {
        rollback();
    } catch (...) {
        // Nothing sensible is left to do: SQLite drops an unfinished
        // transaction itself when the connection closes.
    }
}

void SqliteTransaction::commit()
{
    if (!m_open)
        throw DatabaseError(QStringLiteral("The transaction has already ended"));
    m_connection.execute(QStringLiteral("COMMIT;"));
    // Cleared only after COMMIT succeeds; if it throws, the transaction still counts as open and
    // the destructor rolls it back.
    m_open = false;
}

void SqliteTransaction::rollback()
{
    if (!m_open)
        return;
    // Cleared first, so that a failing ROLLBACK is not tried again by the destructor.
    m_open = false;
    // Some errors (a full disk, an interrupt) make SQLite roll back on its own.
    if (m_connection.inTransaction())
        m_connection.execute(QStringLiteral("ROLLBACK;"));
}

} // namespace tv::profiles
