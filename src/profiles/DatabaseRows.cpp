/*
 * Moves data between the shared config records and the columns of four SQLite tables. For writing,
 * a toCompanion overload fills a write record and its toColumns turns the present columns into
 * name and value pairs. For reading, a table's readRow decodes the statement's current row through
 * a short-lived RowReader, and rowToProfile or rowToScript then builds the shared record. Column
 * names are repeated as literals on both paths, so a renamed column must change here in both
 * directions and in the table descriptions. Stored values that do not decode surface as
 * DatabaseError instead of being replaced by defaults.
 */
#include "profiles/DatabaseRows.h"

#include <chrono>
#include <limits>

namespace tv::profiles {

namespace {

// ---- column encodings -----------------------------------------------------------

SqlValue sqlInt(qint64 v)
{
    return v;
}

SqlValue sqlText(const QString &v)
{
    return v;
}

// An empty optional becomes SQL NULL and `encode` is not called; this differs from an absent
// Column, which put() leaves out of the write altogether.
template<typename T, typename Encode> SqlValue sqlOptional(const std::optional<T> &v, Encode encode)
{
    if (!v)
        return nullptr;
    return encode(*v);
}

SqlValue sqlDateTime(const QDateTime &v)
{
    // Whole seconds: what is written has no milliseconds.
    return qint64(v.toSecsSinceEpoch());
}

// The enumerator's name becomes the stored text, so after a rename existing rows still hold the
// old name.
template<typename E> SqlValue sqlEnum(E v)
{
    return enumName(v);
}

// encodeValue builds the JSON tree and dumpJson yields UTF-8 bytes, which become a QString so that
// the column is bound as text.
template<typename T> SqlValue sqlJson(const T &v)
{
    return QString::fromUtf8(dumpJson(encodeValue(v)));
}

// Appends nothing for an absent column. A script_id column that is absent leaves no entry, while
// one holding an empty optional appends { "script_id", NULL } and so overwrites a stored id.
template<typename T, typename Encode> void put(ColumnWrites &out, const char *column, const Column<T> &value, Encode encode)
{
    // value() dereferences the optional unchecked, so present() has to be tested first.
    if (value.present())
        out.append({ column, encode(value.value()) });
}

// ---- column decodings -----------------------------------------------------------

class RowReader
{
public:
    // Keeps references, not copies: the statement, the prefix and the table must outlive the
    // reader. It reads whatever row the statement stands on at the time of the call.
    RowReader(const SqliteStatement &row, const QString &prefix, const DatabaseTable &table)
        : m_row(row)
        , m_prefix(prefix)
        , m_table(table)
    {
    }

    // With prefix "p_" and column "id" the result must have a column "p_id". A missing one throws
    // here, before a negative index can reach the statement.
    int index(const char *column) const
    {
        const int i = m_row.columnIndex(m_prefix + QLatin1String(column));
        if (i < 0)
            throw DatabaseError(QStringLiteral("The result has no column \"%1%2\" of table %3")
                                    .arg(m_prefix, QLatin1String(column), m_table.name()));
        return i;
    }

    bool isNull(const char *column) const { return m_row.isNull(index(column)); }

    qint64 integer(const char *column) const
    {
        // SQLite converts NULL to 0 when an integer is requested, so without this check a NULL id
        // would look like a real 0.
        requireValue(column);
        return m_row.columnInt64(index(column));
    }

    QString text(const char *column) const
    {
        requireValue(column);
        return m_row.columnText(index(column));
    }

    // NULL gives an empty optional, but a column missing from the result still throws, because
    // isNull() goes through index().
    std::optional<qint64> optionalInteger(const char *column) const
    {
        if (isNull(column))
            return std::nullopt;
        return m_row.columnInt64(index(column));
    }

    std::optional<QString> optionalText(const char *column) const
    {
        if (isNull(column))
            return std::nullopt;
        return m_row.columnText(index(column));
    }

    // Years 1 to 9999; anything beyond is damage, not a date.
    QDateTime dateTime(const char *column) const
    {
        // The bounds are 0001-01-01 00:00:00 and 9999-12-31 23:59:59 in UTC, both inclusive.
        constexpr qint64 lowest = -62135596800;
        constexpr qint64 highest = 253402300799;
        const qint64 secs = integer(column);
        if (secs < lowest || secs > highest)
            throw outOfRange(column, secs);
        return QDateTime::fromSecsSinceEpoch(secs);
    }

    // A count of milliseconds that a duration of microseconds can hold.
    qint64 durationMillis(const char *column) const
    {
        // Dividing the maximum, instead of multiplying the value, keeps the test itself from
        // overflowing: up to 9223372036854775 ms can be multiplied by 1000 and still fit a qint64.
        constexpr qint64 limit = std::numeric_limits<qint64>::max() / 1000;
        const qint64 ms = integer(column);
        if (ms < -limit || ms > limit)
            throw outOfRange(column, ms);
        return ms;
    }

    // An optional integer that must lie within [lowest, highest].
    std::optional<qint64> optionalIntegerWithin(const char *column, qint64 lowest, qint64 highest) const
    {
        // NULL passes through as an empty optional; the bounds apply to a value that is there.
        const std::optional<qint64> v = optionalInteger(column);
        if (v && (*v < lowest || *v > highest))
            throw outOfRange(column, *v);
        return v;
    }

    std::optional<QDateTime> optionalDateTime(const char *column) const
    {
        if (isNull(column))
            return std::nullopt;
        return dateTime(column);
    }

    // A number other than 0 reads as true, and NULL throws through integer().
    bool boolean(const char *column) const { return integer(column) != 0; }

    // text() runs inside the callback, so a NULL column reports its own error while an unknown
    // name is given the column and table by decoded().
    template<typename E> E enumValue(const char *column) const
    {
        return decoded(column, [&] { return enumFromStoredText<E>(text(column)); });
    }

    template<typename E> std::optional<E> optionalEnum(const char *column) const
    {
        if (isNull(column))
            return std::nullopt;
        return enumValue<E>(column);
    }

    // Covers both ways of failing, text that is not JSON and JSON of a shape that does not fit T,
    // in one wrapped call.
    template<typename T> T json(const char *column) const
    {
        return decoded(column, [&] { return decodeValue<T>(parseJson(text(column).toUtf8())); });
    }

    // Runs `f` and turns a decoding exception, which knows nothing of the database, into a
    // DatabaseError with the column and table.
    template<typename F> auto decoded(const char *column, F f) const -> decltype(f())
    {
        try {
            return f();
        } catch (const DatabaseError &) {
            // Passed on unchanged, ahead of the general handler, because such an error already
            // carries its own description.
            throw;
        } catch (const std::exception &e) {
            throw DatabaseError(QStringLiteral("Cannot read column \"%1\" of table %2: %3")
                                    .arg(QLatin1String(column), m_table.name(), QString::fromUtf8(e.what())));
        }
    }

private:
    // Builds the error and leaves the throw to the caller, so the exit stays visible at the place
    // of the range check.
    DatabaseError outOfRange(const char *column, qint64 value) const
    {
        return DatabaseError(QStringLiteral("Cannot read column \"%1\" of table %2: %3 is out of range")
                                 .arg(QLatin1String(column), m_table.name(), QString::number(value)));
    }

    void requireValue(const char *column) const
    {
        if (isNull(column))
            throw DatabaseError(QStringLiteral("Column \"%1\" of table %2 is NULL").arg(QLatin1String(column), m_table.name()));
    }

    // References, valid for the length of a readRow call, in which the reader is a local variable.
    const SqliteStatement &m_row;
    const QString &m_prefix;
    const DatabaseTable &m_table;
};

// "subscription_info": each figure as a number made whole; missing or null is 0.
config::SubscriptionInfo subscriptionFromJson(const Json &j)
{
    if (!j.is_object())
        throw DecodeError("expected object, got " + jsonTypeName(j));
    // For {"upload": 5, "total": null} the figures are upload 5 and download, total and expire 0.
    // A value that is present but cannot be decoded is an error, not a 0.
    auto figure = [&](const char *key) -> qint64 {
        const auto it = j.find(key);
        if (it == j.end() || it->is_null())
            return 0;
        try {
            return ValueTraits<qint64>::decode(*it);
        } catch (const DecodeError &e) {
            // The decoder sees just the bare value, so the key is attached here, where it is
            // known.
            throw e.within(key);
        }
    };
    config::SubscriptionInfo info;
    info.upload = figure("upload");
    info.download = figure("download");
    info.total = figure("total");
    info.expire = figure("expire");
    return info;
}

} // namespace

// ---- write records -> columns -------------------------------------------------------

ColumnWrites ProfilesCompanion::toColumns() const
{
    // The names must match profilesTableInfo(), since insertRow compares them with its required
    // columns, and readRow looks the same names up again.
    ColumnWrites out;
    put(out, "id", id, sqlInt);
    put(out, "label", label, sqlText);
    // sqlOptional is a template and cannot be passed to put() by name, hence the lambda, which
    // also picks the encoder for the inner value.
    put(out, "current_group_name", currentGroupName, [](const auto &v) { return sqlOptional(v, sqlText); });
    put(out, "url", url, sqlText);
    put(out, "last_update_date", lastUpdateDate, [](const auto &v) { return sqlOptional(v, sqlDateTime); });
    put(out, "overwrite_type", overwriteType, [](auto v) { return sqlEnum(v); });
    put(out, "script_id", scriptId, [](const auto &v) { return sqlOptional(v, sqlInt); });
    put(out, "auto_update_duration_millis", autoUpdateDurationMillis, sqlInt);
    // Two layers: the outer lambda maps an empty optional to NULL, the inner one turns an existing
    // record into JSON text.
    put(out, "subscription_info", subscriptionInfo,
        [](const auto &v) { return sqlOptional(v, [](const auto &info) { return sqlJson(info); }); });
    // Written as 1 or 0, the two values that the column's CHECK constraint accepts.
    put(out, "auto_update", autoUpdate, [](bool v) { return sqlInt(v ? 1 : 0); });
    put(out, "selected_map", selectedMap, [](const auto &v) { return sqlJson(v); });
    put(out, "unfold_set", unfoldSet, [](const auto &v) { return sqlJson(v); });
    put(out, "order", order, [](const auto &v) { return sqlOptional(v, sqlInt); });
    return out;
}

ColumnWrites ScriptsCompanion::toColumns() const
{
    ColumnWrites out;
    put(out, "id", id, sqlInt);
    put(out, "label", label, sqlText);
    put(out, "last_update_time", lastUpdateTime, sqlDateTime);
    return out;
}

ColumnWrites RulesCompanion::toColumns() const
{
    ColumnWrites out;
    put(out, "id", id, sqlInt);
    put(out, "value", value, sqlText);
    return out;
}

// "order" is text in this table, while in the profiles table it is an integer, so the encoders
// differ.
ColumnWrites ProfileRuleLinksCompanion::toColumns() const
{
    ColumnWrites out;
    put(out, "id", id, sqlText);
    put(out, "profile_id", profileId, [](const auto &v) { return sqlOptional(v, sqlInt); });
    put(out, "rule_id", ruleId, sqlInt);
    put(out, "scene", scene, [](const auto &v) { return sqlOptional(v, [](auto s) { return sqlEnum(s); }); });
    put(out, "order", order, [](const auto &v) { return sqlOptional(v, sqlText); });
    // SQLite's built-in row number, not a column of profileRuleLinksTableInfo(); readRow does not
    // return it.
    put(out, "rowid", rowid, sqlInt);
    return out;
}

// ---- rows -> row records -----------------------------------------------------------

RawProfile ProfilesTable::readRow(const SqliteStatement &row, const QString &prefix)
{
    // The first column that fails throws, so the caller gets a complete record or none.
    const RowReader r(row, prefix, info());
    RawProfile p;
    p.id = r.integer("id");
    p.label = r.text("label");
    p.currentGroupName = r.optionalText("current_group_name");
    p.url = r.text("url");
    p.lastUpdateDate = r.optionalDateTime("last_update_date");
    p.overwriteType = r.enumValue<OverwriteType>("overwrite_type");
    p.scriptId = r.optionalInteger("script_id");
    p.autoUpdateDurationMillis = r.durationMillis("auto_update_duration_millis");
    // NULL leaves the optional empty. Text goes through subscriptionFromJson, not json<T>(), so
    // that missing figures count as 0, and decoded() adds the column to errors from parsing.
    if (!r.isNull("subscription_info")) {
        p.subscriptionInfo = r.decoded("subscription_info",
                                       [&] { return subscriptionFromJson(parseJson(r.text("subscription_info").toUtf8())); });
    }
    p.autoUpdate = r.boolean("auto_update");
    p.selectedMap = r.json<OrderedMap<QString, QString>>("selected_map");
    p.unfoldSet = r.json<QSet<QString>>("unfold_set");
    // Read into an int when the row becomes a profile.
    p.order = r.optionalIntegerWithin("order", std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    return p;
}

RawScript ScriptsTable::readRow(const SqliteStatement &row, const QString &prefix)
{
    const RowReader r(row, prefix, info());
    RawScript s;
    s.id = r.integer("id");
    s.label = r.text("label");
    // Required here, unlike a profile's last_update_date: NULL throws.
    s.lastUpdateTime = r.dateTime("last_update_time");
    return s;
}

RawRule RulesTable::readRow(const SqliteStatement &row, const QString &prefix)
{
    const RowReader r(row, prefix, info());
    RawRule rule;
    rule.id = r.integer("id");
    rule.value = r.text("value");
    return rule;
}

RawProfileRuleLink ProfileRuleLinksTable::readRow(const SqliteStatement &row, const QString &prefix)
{
    const RowReader r(row, prefix, info());
    RawProfileRuleLink link;
    link.id = r.text("id");
    link.profileId = r.optionalInteger("profile_id");
    link.ruleId = r.integer("rule_id");
    // The scene may be NULL, but text that names no known scene still throws.
    link.scene = r.optionalEnum<RuleScene>("scene");
    link.order = r.optionalText("order");
    return link;
}

// ---- shared records <-> rows --------------------------------------------------------

ProfilesCompanion toCompanion(const config::Profile &profile, std::optional<qint64> order)
{
    // Sets the columns of profilesTableInfo() without leaving one absent, so an insert that
    // updates on conflict replaces the stored profile as a whole.
    ProfilesCompanion c;
    c.id = profile.id;
    c.label = profile.label;
    c.currentGroupName = profile.currentGroupName;
    c.url = profile.url;
    c.lastUpdateDate = profile.lastUpdateDate;
    c.overwriteType = profile.overwriteType;
    c.scriptId = profile.scriptId;
    // The cast truncates toward zero: 1999 microseconds become 1 ms, and -1999 become -1 ms.
    c.autoUpdateDurationMillis
        = qint64(std::chrono::duration_cast<std::chrono::milliseconds>(profile.autoUpdateDuration).count());
    c.subscriptionInfo = profile.subscriptionInfo;
    c.autoUpdate = profile.autoUpdate;
    c.selectedMap = profile.selectedMap;
    c.unfoldSet = profile.unfoldSet;
    // A given order of 3 wins over a profile order of 7. With neither, the column is present and
    // holds NULL, so an update clears a stored order instead of keeping it.
    if (order)
        c.order = std::optional<qint64>(order);
    else
        c.order = profile.order ? std::optional<qint64>(*profile.order) : std::nullopt;
    return c;
}

ScriptsCompanion toCompanion(const config::Script &script)
{
    ScriptsCompanion c;
    c.id = script.id;
    c.label = script.label;
    c.lastUpdateTime = script.lastUpdateTime;
    return c;
}

RulesCompanion toCompanion(const config::Rule &rule)
{
    RulesCompanion c;
    c.id = rule.id;
    c.value = rule.value;
    return c;
}

ProfileRuleLinksCompanion toCompanion(const config::ProfileRuleLink &link)
{
    ProfileRuleLinksCompanion c;
    // The id is the table's primary key, so links with equal key() results share one row.
    c.id = link.key();
    c.profileId = link.profileId;
    c.ruleId = link.ruleId;
    c.scene = link.scene;
    c.order = std::optional<QString>(); // links are always (re)written without an order key
    return c;
}

config::Profile rowToProfile(const RawProfile &row)
{
    config::Profile p;
    p.id = row.id;
    p.label = row.label;
    p.currentGroupName = row.currentGroupName;
    p.url = row.url;
    p.lastUpdateDate = row.lastUpdateDate;
    // Checked when read; a row made in code is held to the same range.
    constexpr qint64 limit = std::numeric_limits<qint64>::max() / 1000;
    // Must come before the assignment below, where converting to microseconds multiplies by 1000
    // and could overflow.
    if (row.autoUpdateDurationMillis < -limit || row.autoUpdateDurationMillis > limit)
        throw DatabaseError(QStringLiteral("auto_update_duration_millis %1 is out of range").arg(row.autoUpdateDurationMillis));
    p.autoUpdateDuration = std::chrono::milliseconds(row.autoUpdateDurationMillis);
    p.subscriptionInfo = row.subscriptionInfo;
    p.autoUpdate = row.autoUpdate;
    p.selectedMap = row.selectedMap;
    p.unfoldSet = row.unfoldSet;
    p.overwriteType = row.overwriteType;
    p.scriptId = row.scriptId;
    // Guards the narrowing cast below: 2147483648 does not fit an int and would come out as a
    // different order.
    if (row.order && (*row.order < std::numeric_limits<int>::min() || *row.order > std::numeric_limits<int>::max()))
        throw DatabaseError(QStringLiteral("order %1 is out of range").arg(*row.order));
    p.order = row.order ? std::optional<int>(int(*row.order)) : std::nullopt;
    return p;
}

// Plain copies without range checks, since neither the id nor the time changes its type.
config::Script rowToScript(const RawScript &row)
{
    config::Script s;
    s.id = row.id;
    s.label = row.label;
    s.lastUpdateTime = row.lastUpdateTime;
    return s;
}

} // namespace tv::profiles

// Counterparts of the TV_RECORD_EXTERN lines in the header; keep the two lists in step.
TV_RECORD_INSTANTIATE(tv::profiles::RawProfile);
TV_RECORD_INSTANTIATE(tv::profiles::RawScript);
TV_RECORD_INSTANTIATE(tv::profiles::RawRule);
TV_RECORD_INSTANTIATE(tv::profiles::RawProfileRuleLink);
