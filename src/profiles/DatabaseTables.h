#pragma once

// The schema of "database.sqlite": its four tables with their columns, the
// index, and the generic writes (insert, upsert, delete by key) that every
// accessor goes through.
//
// Table and column names are the only text that SQL is built from; values are
// always bound.

#include "profiles/Sqlite.h"

#include <QFlags>
#include <QList>
#include <QString>
#include <QStringList>
#include <variant>

namespace tv::profiles {

// The tables a write reports as changed; live queries re-run on them.
enum class TableFlag : unsigned {
    profiles = 1u << 0,
    scripts = 1u << 1,
    rules = 1u << 2,
    profileRuleMapping = 1u << 3,
};
Q_DECLARE_FLAGS(Tables, TableFlag)
Q_DECLARE_OPERATORS_FOR_FLAGS(Tables)

// One value as SQLite stores it: NULL, an INTEGER or a TEXT.
using SqlValue = std::variant<std::nullptr_t, qint64, QString>;

void bindValue(SqliteStatement &statement, int index, const SqlValue &value);

struct ColumnInfo
{
    const char *name;
    const char *sqlType; // "INTEGER" or "TEXT"
    bool nullable;
    const char *constraint; // nullptr when the column has none
    bool requiredOnInsert;
};

// One column given by a write record, with the value to write.
struct ColumnWrite
{
    const char *column;
    SqlValue value;
};
using ColumnWrites = QList<ColumnWrite>;

// A table of the schema, or an alias of one ("excluded" names the row offered
// to an upsert).
class DatabaseTable
{
public:
    DatabaseTable(const char *name, TableFlag flag, QList<ColumnInfo> columns);

    const QString &name() const { return m_name; }
    const QString &alias() const { return m_alias; }
    // The name under which the table appears in a query: the alias when it has one.
    QString queryName() const { return m_alias.isEmpty() ? m_name : m_alias; }
    TableFlag flag() const { return m_flag; }
    const QList<ColumnInfo> &columns() const { return m_columns; }
    QStringList columnNames() const;
    static const char *keyColumn() { return "id"; }

    DatabaseTable aliased(const QString &alias) const;

    // "CREATE TABLE IF NOT EXISTS ..." with the columns in table order.
    QString createStatement() const;

    friend bool operator==(const DatabaseTable &a, const DatabaseTable &b)
    {
        return a.m_name == b.m_name && a.m_alias == b.m_alias;
    }

private:
    QString m_name;
    QString m_alias;
    TableFlag m_flag;
    QList<ColumnInfo> m_columns;
};

// "name" quoted as an SQL identifier.
QString quoted(const QString &identifier);
QString quoted(const char *identifier);

enum class OnConflict {
    fail, // a plain INSERT
    update, // INSERT ... ON CONFLICT ("id") DO UPDATE SET every given column
};

// Inserts one row; fails with "<column>: This value was required, but isn't
// present" before running when a column that must be given is missing.
// Returns SQLite's last inserted row id after the statement.
qint64 insertRow(SqliteConnection &db, const DatabaseTable &table, const ColumnWrites &row, OnConflict onConflict);

// DELETE FROM table WHERE "id" NOT IN (keys); an empty list deletes every row.
// Returns the number of rows deleted.
qint64 deleteKeysNotIn(SqliteConnection &db, const DatabaseTable &table, const QList<SqlValue> &keys);
// DELETE FROM table WHERE "id" IN (keys); an empty list deletes nothing.
qint64 deleteKeysIn(SqliteConnection &db, const DatabaseTable &table, const QList<SqlValue> &keys);

// The four tables, in creation order.
const DatabaseTable &profilesTableInfo();
const DatabaseTable &scriptsTableInfo();
const DatabaseTable &rulesTableInfo();
const DatabaseTable &profileRuleLinksTableInfo();

// The schema entities in creation order with the statement that creates each:
// the four tables, then the index idx_profile_scene_order.
struct SchemaEntity
{
    QString name;
    QString createStatement;
};
QList<SchemaEntity> allSchemaEntities();

} // namespace tv::profiles
