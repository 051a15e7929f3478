#pragma once

// Row records (one field per column, decoded) and write records ("companions":
// per column a value to write, possibly NULL, or nothing) of the four tables,
// with the mappings between them, the statements' columns and the shared
// records of src/config.
//
// Column encodings: date-times as whole seconds since the Unix epoch (written
// truncated, read back as local time), booleans as 0/1, enums by name, maps,
// sets and SubscriptionInfo as compact JSON text.

#include "base/Record.h"
#include "config/Profile.h"
#include "config/Rule.h"
#include "profiles/DatabaseTables.h"

#include <QDateTime>
#include <QSet>
#include <optional>

namespace tv::profiles {

// One column of a write record: a value to write, or absent (not written: an
// update keeps the stored value, an insert gives the column none).
template<typename T> class Column
{
public:
    Column() = default;
    Column(T value)
        : m_value(std::move(value))
    {
    } // NOLINT: a value converts to a given column
    static Column absent() { return Column(); }

    bool present() const { return m_value.has_value(); }
    const T &value() const { return *m_value; }

private:
    std::optional<T> m_value;
};

} // namespace tv::profiles

namespace tv {

// Column values are compared and shown like the value they hold; absent is its
// own value ("Value.absent()").
template<typename T> struct ValueTraits<profiles::Column<T>>
{
    using Inner = ValueTraits<T>;
    static bool equal(const profiles::Column<T> &a, const profiles::Column<T> &b)
    {
        if (a.present() != b.present())
            return false;
        return !a.present() || Inner::equal(a.value(), b.value());
    }
    static size_t hash(const profiles::Column<T> &v, size_t seed)
    {
        return v.present() ? Inner::hash(v.value(), seed) : qHash(0x41425354u, seed);
    }
    static QString text(const profiles::Column<T> &v)
    {
        return v.present() ? QStringLiteral("Value(") + Inner::text(v.value()) + u')' : QStringLiteral("Value.absent()");
    }
};

} // namespace tv

namespace tv::profiles {

// JSON form of the row records: date-times as milliseconds since the epoch.
struct EpochMillisCodec
{
    static Json encode(const QDateTime &v) { return v.isValid() ? Json(v.toMSecsSinceEpoch()) : Json(nullptr); }
    static Json encode(const std::optional<QDateTime> &v) { return v ? encode(*v) : Json(nullptr); }
    static bool accepts(const Json &j) { return j.is_number() || j.is_null(); }
    static QDateTime decode(const Json &j)
    {
        // Years 1 to 9999: anything beyond is damage, not a date.
        constexpr qint64 lowest = -62135596800000;
        constexpr qint64 highest = 253402300799999;
        const qint64 ms = ValueTraits<qint64>::decode(j);
        if (ms < lowest || ms > highest)
            throw DecodeError("time " + std::to_string(ms) + " ms out of range");
        return QDateTime::fromMSecsSinceEpoch(ms);
    }
};

struct OptionalEpochMillisCodec
{
    static Json encode(const std::optional<QDateTime> &v) { return EpochMillisCodec::encode(v); }
    static bool accepts(const Json &j) { return EpochMillisCodec::accepts(j); }
    static std::optional<QDateTime> decode(const Json &j)
    {
        if (j.is_null())
            return std::nullopt;
        return EpochMillisCodec::decode(j);
    }
};

// ---- row records ------------------------------------------------------------

struct RawProfile : Record<RawProfile>
{
    qint64 id = 0;
    QString label;
    std::optional<QString> currentGroupName;
    QString url;
    std::optional<QDateTime> lastUpdateDate;
    OverwriteType overwriteType = OverwriteType::standard;
    std::optional<qint64> scriptId;
    qint64 autoUpdateDurationMillis = 0;
    std::optional<config::SubscriptionInfo> subscriptionInfo;
    bool autoUpdate = false;
    OrderedMap<QString, QString> selectedMap;
    QSet<QString> unfoldSet;
    std::optional<qint64> order;

    static constexpr const char *typeName = "RawProfile";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&RawProfile::id, "id"),
            field(&RawProfile::label, "label"),
            field(&RawProfile::currentGroupName, "currentGroupName"),
            field(&RawProfile::url, "url"),
            field<OptionalEpochMillisCodec>(&RawProfile::lastUpdateDate, "lastUpdateDate"),
            field(&RawProfile::overwriteType, "overwriteType"),
            field(&RawProfile::scriptId, "scriptId"),
            field(&RawProfile::autoUpdateDurationMillis, "autoUpdateDurationMillis"),
            field(&RawProfile::subscriptionInfo, "subscriptionInfo"),
            field(&RawProfile::autoUpdate, "autoUpdate"),
            field(&RawProfile::selectedMap, "selectedMap"),
            field(&RawProfile::unfoldSet, "unfoldSet"),
            field(&RawProfile::order, "order"),
        };
    }
};

struct RawScript : Record<RawScript>
{
    qint64 id = 0;
    QString label;
    QDateTime lastUpdateTime;

    static constexpr const char *typeName = "RawScript";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&RawScript::id, "id"),
            field(&RawScript::label, "label"),
            field<EpochMillisCodec>(&RawScript::lastUpdateTime, "lastUpdateTime"),
        };
    }
};

struct RawRule : Record<RawRule>
{
    qint64 id = 0;
    QString value;

    static constexpr const char *typeName = "RawRule";
    static constexpr auto fields() { return std::tuple { field(&RawRule::id, "id"), field(&RawRule::value, "value") }; }
};

struct RawProfileRuleLink : Record<RawProfileRuleLink>
{
    QString id;
    std::optional<qint64> profileId;
    qint64 ruleId = 0;
    std::optional<RuleScene> scene;
    std::optional<QString> order;

    static constexpr const char *typeName = "RawProfileRuleLink";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&RawProfileRuleLink::id, "id"),         field(&RawProfileRuleLink::profileId, "profileId"),
            field(&RawProfileRuleLink::ruleId, "ruleId"), field(&RawProfileRuleLink::scene, "scene"),
            field(&RawProfileRuleLink::order, "order"),
        };
    }
};

// ---- write records ------------------------------------------------------------

struct ProfilesCompanion : Record<ProfilesCompanion>
{
    Column<qint64> id;
    Column<QString> label;
    Column<std::optional<QString>> currentGroupName;
    Column<QString> url;
    Column<std::optional<QDateTime>> lastUpdateDate;
    Column<OverwriteType> overwriteType;
    Column<std::optional<qint64>> scriptId;
    Column<qint64> autoUpdateDurationMillis;
    Column<std::optional<config::SubscriptionInfo>> subscriptionInfo;
    Column<bool> autoUpdate;
    Column<OrderedMap<QString, QString>> selectedMap;
    Column<QSet<QString>> unfoldSet;
    Column<std::optional<qint64>> order;

    ColumnWrites toColumns() const;

    static constexpr const char *typeName = "ProfilesCompanion";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&ProfilesCompanion::id, "id"),
            field(&ProfilesCompanion::label, "label"),
            field(&ProfilesCompanion::currentGroupName, "currentGroupName"),
            field(&ProfilesCompanion::url, "url"),
            field(&ProfilesCompanion::lastUpdateDate, "lastUpdateDate"),
            field(&ProfilesCompanion::overwriteType, "overwriteType"),
            field(&ProfilesCompanion::scriptId, "scriptId"),
            field(&ProfilesCompanion::autoUpdateDurationMillis, "autoUpdateDurationMillis"),
            field(&ProfilesCompanion::subscriptionInfo, "subscriptionInfo"),
            field(&ProfilesCompanion::autoUpdate, "autoUpdate"),
            field(&ProfilesCompanion::selectedMap, "selectedMap"),
            field(&ProfilesCompanion::unfoldSet, "unfoldSet"),
            field(&ProfilesCompanion::order, "order"),
        };
    }
};

struct ScriptsCompanion : Record<ScriptsCompanion>
{
    Column<qint64> id;
    Column<QString> label;
    Column<QDateTime> lastUpdateTime;

    ColumnWrites toColumns() const;

    static constexpr const char *typeName = "ScriptsCompanion";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&ScriptsCompanion::id, "id"),
            field(&ScriptsCompanion::label, "label"),
            field(&ScriptsCompanion::lastUpdateTime, "lastUpdateTime"),
        };
    }
};

struct RulesCompanion : Record<RulesCompanion>
{
    Column<qint64> id;
    Column<QString> value;

    ColumnWrites toColumns() const;

    static constexpr const char *typeName = "RulesCompanion";
    static constexpr auto fields()
    {
        return std::tuple { field(&RulesCompanion::id, "id"), field(&RulesCompanion::value, "value") };
    }
};

struct ProfileRuleLinksCompanion : Record<ProfileRuleLinksCompanion>
{
    Column<QString> id;
    Column<std::optional<qint64>> profileId;
    Column<qint64> ruleId;
    Column<std::optional<RuleScene>> scene;
    Column<std::optional<QString>> order;
    Column<qint64> rowid;

    ColumnWrites toColumns() const;

    static constexpr const char *typeName = "ProfileRuleLinksCompanion";
    static constexpr auto fields()
    {
        return std::tuple {
            field(&ProfileRuleLinksCompanion::id, "id"),         field(&ProfileRuleLinksCompanion::profileId, "profileId"),
            field(&ProfileRuleLinksCompanion::ruleId, "ruleId"), field(&ProfileRuleLinksCompanion::scene, "scene"),
            field(&ProfileRuleLinksCompanion::order, "order"),   field(&ProfileRuleLinksCompanion::rowid, "rowid"),
        };
    }
};

// ---- table objects --------------------------------------------------------------

// Each reads its row record from a statement's current row; `prefix` is put
// before every column name (for the columns of a joined query). A value that
// does not decode (an unknown enum name, JSON of the wrong shape) throws
// DatabaseError naming the column.
struct ProfilesTable
{
    static const DatabaseTable &info() { return profilesTableInfo(); }
    static RawProfile readRow(const SqliteStatement &row, const QString &prefix = {});
};

struct ScriptsTable
{
    static const DatabaseTable &info() { return scriptsTableInfo(); }
    static RawScript readRow(const SqliteStatement &row, const QString &prefix = {});
};

struct RulesTable
{
    static const DatabaseTable &info() { return rulesTableInfo(); }
    static RawRule readRow(const SqliteStatement &row, const QString &prefix = {});
};

struct ProfileRuleLinksTable
{
    static const DatabaseTable &info() { return profileRuleLinksTableInfo(); }
    static RawProfileRuleLink readRow(const SqliteStatement &row, const QString &prefix = {});
};

// ---- shared records <-> rows ---------------------------------------------------

// Every column; the duration in whole milliseconds (truncated); "order" is the
// given order, else the profile's own.
ProfilesCompanion toCompanion(const config::Profile &profile, std::optional<qint64> order = std::nullopt);
ScriptsCompanion toCompanion(const config::Script &script);
// "id" and "value" only: a rule's order lives on its link.
RulesCompanion toCompanion(const config::Rule &rule);
// "order" is written as NULL whatever the link's own order; the row id is not written.
ProfileRuleLinksCompanion toCompanion(const config::ProfileRuleLink &link);

config::Profile rowToProfile(const RawProfile &row);
config::Script rowToScript(const RawScript &row);

} // namespace tv::profiles

TV_RECORD_EXTERN(tv::profiles::RawProfile);
TV_RECORD_EXTERN(tv::profiles::RawScript);
TV_RECORD_EXTERN(tv::profiles::RawRule);
TV_RECORD_EXTERN(tv::profiles::RawProfileRuleLink);
