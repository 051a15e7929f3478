/*
 * Describes four tables as data and builds the SQL that creates, fills and prunes them from those
 * descriptions. A caller takes a table from one of the ...TableInfo() functions and hands it to
 * insertRow or to one of the key deletions, which prepare a statement, bind, run it and report a
 * number. Identifiers enter the SQL text through quoted(), while row values and keys travel as
 * bound parameters. allSchemaEntities() lists the statements that set up an empty database, with
 * the index after the tables.
 */
#include "profiles/DatabaseTables.h"

#include "base/Json.h"

namespace tv::profiles {

// `index` counts from 1, as SQLite parameters do. NULL has a branch of its own because bindNull
// takes no value; another alternative in SqlValue would need a matching bind().
void bindValue(SqliteStatement &statement, int index, const SqlValue &value)
{
    std::visit(
        [&](const auto &v) {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, std::nullptr_t>)
                statement.bindNull(index);
            else
                statement.bind(index, v);
        },
        value);
}

// Doubles inner quotes, so a"b becomes "a""b". Quoting is required even for the fixed names here:
// "order" is an SQL keyword and would be a syntax error if bare.
QString quoted(const QString &identifier)
{
    QString inner = identifier;
    inner.replace(u'"', QStringLiteral("\"\""));
    return u'"' + inner + u'"';
}

QString quoted(const char *identifier)
{
    return quoted(QString::fromLatin1(identifier));
}

DatabaseTable::DatabaseTable(const char *name, TableFlag flag, QList<ColumnInfo> columns)
    : m_name(QString::fromLatin1(name))
    , m_flag(flag)
    , m_columns(std::move(columns))
{
}

QStringList DatabaseTable::columnNames() const
{
    QStringList names;
    for (const auto &c : m_columns)
        names << QString::fromLatin1(c.name);
    return names;
}

// Works on a copy, because the table descriptions are shared statics that must not pick up one
// query's alias.
DatabaseTable DatabaseTable::aliased(const QString &alias) const
{
    DatabaseTable copy = *this;
    copy.m_alias = alias;
    return copy;
}

// A column { "label", "TEXT", false, nullptr, true } becomes "label" TEXT NOT NULL. The alias
// plays no part, and the primary key is added as a table constraint at the end.
QString DatabaseTable::createStatement() const
{
    QStringList definitions;
    for (const auto &c : m_columns) {
        QString def = quoted(c.name) + u' ' + QLatin1String(c.sqlType)
            + (c.nullable ? QStringLiteral(" NULL") : QStringLiteral(" NOT NULL"));
        if (c.constraint)
            def += u' ' + QLatin1String(c.constraint);
        definitions << def;
    }
    return QStringLiteral("CREATE TABLE IF NOT EXISTS ") + quoted(m_name) + QStringLiteral(" (")
        + definitions.join(QStringLiteral(", ")) + QStringLiteral(", PRIMARY KEY (") + quoted(keyColumn())
        + QStringLiteral("));");
}

qint64 insertRow(SqliteConnection &db, const DatabaseTable &table, const ColumnWrites &row, OnConflict onConflict)
{
    // Tests presence, not content: a row for "rules" with just an id throws for "value", whereas a
    // given NULL passes here and is left to the NOT NULL constraint.
    for (const auto &c : table.columns()) {
        if (!c.requiredOnInsert)
            continue;
        const bool given
            = std::any_of(row.cbegin(), row.cend(), [&](const ColumnWrite &w) { return qstrcmp(w.column, c.name) == 0; });
        if (!given)
            throw DatabaseError(QLatin1String(c.name) + QStringLiteral(": This value was required, but isn't present"));
    }
    // A table without required columns would let an empty row through the loop, and "() VALUES ()"
    // is not valid in SQLite.
    if (row.isEmpty())
        throw DatabaseError(QStringLiteral("Cannot insert a row without values into ") + table.name());

    QStringList names;
    QStringList marks;
    QStringList updates;
    // The lists are filled in the order of `row`, which the binding loop below relies on to match
    // values to their marks.
    for (const auto &w : row) {
        const QString column = quoted(w.column);
        names << column;
        marks << QStringLiteral("?");
        // "excluded" is SQLite's name for the row that could not be inserted. Since the list holds
        // the given columns, absent ones keep their stored values.
        updates << column + QStringLiteral(" = \"excluded\".") + column;
    }
    QString sql = QStringLiteral("INSERT INTO ") + quoted(table.name()) + QStringLiteral(" (") + names.join(QStringLiteral(", "))
        + QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + u')';
    // For "rules" with id and value this adds ON CONFLICT ("id") DO UPDATE SET "id" =
    // "excluded"."id", "value" = "excluded"."value". A REPLACE would delete the old row first, and
    // with foreign keys enabled that would cascade to its links.
    if (onConflict == OnConflict::update) {
        sql += QStringLiteral(" ON CONFLICT (") + quoted(DatabaseTable::keyColumn()) + QStringLiteral(") DO UPDATE SET ")
            + updates.join(QStringLiteral(", "));
    }
    sql += u';';

    SqliteStatement statement = db.prepare(sql);
    // The list counts from 0 and SQL parameters from 1.
    for (qsizetype i = 0; i < row.size(); ++i)
        bindValue(statement, int(i + 1), row.at(i).value);
    statement.run();
    // This is SQLite's row number. In the link table, whose key is text, it is not the id.
    return db.lastInsertRowId();
}

namespace {

// The keys travel as one bound JSON array, so the list has no length limit and
// no key ever becomes SQL text.
QByteArray keysAsJson(const QList<SqlValue> &keys)
{
    // Types survive the trip: integer keys 1 and 5 become [1,5] and text keys become JSON strings,
    // so json_each returns values that compare properly with the key column.
    Json array = Json::array();
    for (const auto &key : keys) {
        std::visit(
            [&](const auto &v) {
                using V = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<V, std::nullptr_t>)
                    array.push_back(nullptr);
                else if constexpr (std::is_same_v<V, QString>)
                    array.push_back(toStd(v));
                else
                    array.push_back(v);
            },
            key);
    }
    return dumpJson(array);
}

// json_each turns the bound array into one row per key. With NOT IN, a null key makes the
// comparison unknown for rows that match no other key, so nothing is deleted.
qint64 deleteKeys(SqliteConnection &db, const DatabaseTable &table, const QList<SqlValue> &keys, bool in)
{
    const QString sql = QStringLiteral("DELETE FROM ") + quoted(table.name()) + QStringLiteral(" WHERE ")
        + quoted(DatabaseTable::keyColumn()) + (in ? QStringLiteral(" IN") : QStringLiteral(" NOT IN"))
        + QStringLiteral(" (SELECT \"value\" FROM json_each(?));");
    SqliteStatement statement = db.prepare(sql);
    statement.bind(1, keysAsJson(keys));
    statement.run();
    // Has to be read before another statement changes rows. SQLite counts direct deletions here,
    // not rows removed by ON DELETE CASCADE.
    return db.changes();
}

} // namespace

// An empty list empties the table, since no stored key is in it. Callers must not pass an empty
// list to mean "nothing to do".
qint64 deleteKeysNotIn(SqliteConnection &db, const DatabaseTable &table, const QList<SqlValue> &keys)
{
    return deleteKeys(db, table, keys, false);
}

qint64 deleteKeysIn(SqliteConnection &db, const DatabaseTable &table, const QList<SqlValue> &keys)
{
    // Nothing can match an empty list, so no statement is prepared.
    if (keys.isEmpty())
        return 0;
    return deleteKeys(db, table, keys, true);
}

const DatabaseTable &profilesTableInfo()
{
    // Built on the first call and kept for the life of the program, so the reference may be
    // stored. The entries give name, type, nullable, extra constraint and required on insert. The
    // id is not required because SQLite assigns an INTEGER primary key that is left out.
    static const DatabaseTable table("profiles", TableFlag::profiles,
                                     {
                                         { "id", "INTEGER", false, nullptr, false },
                                         { "label", "TEXT", false, nullptr, true },
                                         { "current_group_name", "TEXT", true, nullptr, false },
                                         { "url", "TEXT", false, nullptr, true },
                                         { "last_update_date", "INTEGER", true, nullptr, false },
                                         { "overwrite_type", "TEXT", false, nullptr, true },
                                         { "script_id", "INTEGER", true, nullptr, false },
                                         { "auto_update_duration_millis", "INTEGER", false, nullptr, true },
                                         { "subscription_info", "TEXT", true, nullptr, false },
                                         { "auto_update", "INTEGER", false, "CHECK (\"auto_update\" IN (0, 1))", true },
                                         { "selected_map", "TEXT", false, nullptr, true },
                                         { "unfold_set", "TEXT", false, nullptr, true },
                                         { "order", "INTEGER", true, nullptr, false },
                                     });
    return table;
}

const DatabaseTable &scriptsTableInfo()
{
    static const DatabaseTable table("scripts", TableFlag::scripts,
                                     {
                                         { "id", "INTEGER", false, nullptr, false },
                                         { "label", "TEXT", false, nullptr, true },
                                         { "last_update_time", "INTEGER", false, nullptr, true },
                                     });
    return table;
}

const DatabaseTable &rulesTableInfo()
{
    static const DatabaseTable table("rules", TableFlag::rules,
                                     {
                                         { "id", "INTEGER", false, nullptr, false },
                                         { "value", "TEXT", false, nullptr, true },
                                     });
    return table;
}

const DatabaseTable &profileRuleLinksTableInfo()
{
    // The text id has no automatic value, so it is required. A NULL profile_id refers to no
    // profile and is untouched by that cascade; the cascades work just on connections with foreign
    // keys enabled.
    static const DatabaseTable table("profile_rule_mapping", TableFlag::profileRuleMapping,
                                     {
                                         { "id", "TEXT", false, nullptr, true },
                                         { "profile_id", "INTEGER", true, "REFERENCES profiles (id) ON DELETE CASCADE", false },
                                         { "rule_id", "INTEGER", false, "REFERENCES rules (id) ON DELETE CASCADE", true },
                                         { "scene", "TEXT", true, nullptr, false },
                                         { "order", "TEXT", true, nullptr, false },
                                     });
    return table;
}

QList<SchemaEntity> allSchemaEntities()
{
    // The order matters for execution: the index needs profile_rule_mapping to exist. Its columns
    // suit a lookup by profile and scene with the result sorted by "order".
    QList<SchemaEntity> entities;
    for (const DatabaseTable *t : { &profilesTableInfo(), &scriptsTableInfo(), &rulesTableInfo(), &profileRuleLinksTableInfo() })
        entities.append({ t->name(), t->createStatement() });
    // No "IF NOT EXISTS": the index is created only together with the tables,
    // on a file whose stored schema version is 0.
    entities.append(
        { QStringLiteral("idx_profile_scene_order"),
          QStringLiteral("CREATE INDEX idx_profile_scene_order ON profile_rule_mapping (profile_id, scene, \"order\");") });
    return entities;
}

} // namespace tv::profiles
