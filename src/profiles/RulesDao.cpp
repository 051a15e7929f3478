/*
 * Lists and edits rule lines through two tables: the text comes from "rules", the place and the
 * scope from the link rows joined to it. The select functions differ in their WHERE and ORDER BY
 * clauses and share ruleJoin and readRules; the get functions run them in a session, and the watch
 * functions repeat the get functions as live queries. putGlobalRule, updateGlobalRuleOrders and
 * replaceAll group their statements in a transaction or the caller's batch, so that a list is not
 * left half written.
 */
#include "profiles/RulesDao.h"

#include "profiles/DatabaseRows.h"

namespace tv::profiles {

namespace {

// The rule columns under the prefix "rules." and the link's order key, so that
// the table objects read them from the joined row.
const QString ruleJoin = QStringLiteral("SELECT \"rules\".\"id\" AS \"rules.id\", \"rules\".\"value\" AS \"rules.value\", "
                                        "\"profile_rule_mapping\".\"order\" AS \"link.order\" "
                                        "FROM \"rules\" INNER JOIN \"profile_rule_mapping\" "
                                        "ON \"profile_rule_mapping\".\"rule_id\" = \"rules\".\"id\" ");

// Expects a statement that starts with ruleJoin: the columns are found by its aliases, "rules."
// for the rule and "link.order" for the key. A NULL key leaves rule.order as a new Rule has it.
QList<config::Rule> readRules(SqliteStatement &query)
{
    QList<config::Rule> out;
    const int orderColumn = query.columnIndex(QStringLiteral("link.order"));
    while (query.step()) {
        const RawRule raw = RulesTable::readRow(query, QStringLiteral("rules."));
        config::Rule rule;
        rule.id = raw.id;
        rule.value = raw.value;
        if (!query.isNull(orderColumn))
            rule.order = query.columnText(orderColumn);
        out.append(rule);
    }
    return out;
}

} // namespace

QList<config::Rule> RulesDao::selectGlobalRules(SqliteConnection &db)
{
    // SQLite counts NULL as smaller than any value, so DESC puts links without a key last. The
    // link id keeps the order fixed among equal or missing keys.
    SqliteStatement query = db.prepare(ruleJoin
                                       + QStringLiteral("WHERE \"profile_rule_mapping\".\"profile_id\" IS NULL "
                                                        "ORDER BY \"profile_rule_mapping\".\"order\" DESC, "
                                                        "\"profile_rule_mapping\".\"id\" DESC;"));
    return readRules(query);
}

QList<config::Rule> RulesDao::selectProfileRules(SqliteConnection &db, qint64 profileId)
{
    // A link qualifies when it is global or was added to this profile, and NOT IN then takes out
    // the rules disabled for it. With global rules 1 and 2, rule 3 added to the profile and rule 2
    // disabled for it, the answer is 1, 3. The CASE gives global links 1 and others 0, so DESC
    // lists the global group first.
    SqliteStatement query = db.prepare(
        ruleJoin
        + QStringLiteral("WHERE (\"profile_rule_mapping\".\"profile_id\" IS NULL "
                         "OR (\"profile_rule_mapping\".\"profile_id\" = ?1 AND \"profile_rule_mapping\".\"scene\" = ?2)) "
                         "AND \"profile_rule_mapping\".\"rule_id\" NOT IN "
                         "(SELECT \"rule_id\" FROM \"profile_rule_mapping\" WHERE \"profile_id\" = ?1 AND \"scene\" = ?3) "
                         "ORDER BY CASE (\"profile_rule_mapping\".\"profile_id\" IS NULL) WHEN 1 THEN 1 ELSE 0 END DESC, "
                         "\"profile_rule_mapping\".\"order\" DESC;"));
    // The numbered parameter ?1 stands in both the outer query and the subquery, so one bind
    // serves both.
    query.bind(1, profileId);
    query.bind(2, enumName(RuleScene::added));
    query.bind(3, enumName(RuleScene::disabled));
    return readRules(query);
}

QFuture<QList<config::Rule>> RulesDao::getGlobalRules()
{
    return m_database.run([](DatabaseSession &s) { return selectGlobalRules(s.connection()); });
}

LiveQuery<QList<config::Rule>> *RulesDao::watchGlobalRules(QObject *parent)
{
    // Both tables are watched: an edited text changes "rules", while a move changes just the link.
    return new LiveQuery<QList<config::Rule>>(
        m_database, TableFlag::rules | TableFlag::profileRuleMapping, [this] { return getGlobalRules(); }, parent);
}

QFuture<QList<config::Rule>> RulesDao::getProfileRules(qint64 profileId)
{
    return m_database.run([profileId](DatabaseSession &s) { return selectProfileRules(s.connection(), profileId); });
}

LiveQuery<QList<config::Rule>> *RulesDao::watchProfileRules(qint64 profileId, QObject *parent)
{
    return new LiveQuery<QList<config::Rule>>(
        m_database, TableFlag::rules | TableFlag::profileRuleMapping, [this, profileId] { return getProfileRules(profileId); },
        parent);
}

// The rule row is written before its link, because the link refers to it. With neither profile nor
// scene set, the link is the rule's global one, and its key() finds the row again on a later edit.
QFuture<qint64> RulesDao::putGlobalRule(const config::Rule &rule)
{
    const ColumnWrites ruleRow = toCompanion(rule).toColumns();
    config::ProfileRuleLink link;
    link.ruleId = rule.id;
    link.order = rule.order;
    return m_database.transaction([ruleRow, link](DatabaseSession &s) -> qint64 {
        const qint64 result = s.insert(RulesTable::info(), ruleRow, OnConflict::update);
        if (result == 0)
            return 0;
        // An edited rule keeps its place: the link is rewritten with the
        // rule's own order key, or with the key it had when the rule carries
        // none. (The insert's result is SQLite's last inserted row id, which an
        // update leaves at whatever an earlier insert set, so an edit reaches
        // this point too.)
        config::ProfileRuleLink written = link;
        // A missing link row and a stored NULL key end alike: the link is written without a key. A
        // rule that carries no key but whose link holds "a5" gets "a5" again.
        if (!written.order) {
            SqliteStatement stored = s.connection().prepare(
                QStringLiteral("SELECT \"order\" FROM \"profile_rule_mapping\" WHERE \"id\" = ?;"));
            stored.bind(1, written.key());
            if (stored.step() && !stored.isNull(0))
                written.order = stored.columnText(0);
        }
        ProfileRuleLinksCompanion row = toCompanion(written);
        row.order = written.order; // the companion alone writes a link without its key
        return s.insert(ProfileRuleLinksTable::info(), row.toColumns(), OnConflict::update);
    });
}

// "= NULL" matches no row in SQL, hence IS NULL for profile and scene. Links that add or disable
// the rule for a profile keep their keys.
QFuture<qint64> RulesDao::updateGlobalRuleOrder(qint64 ruleId, const QString &orderKey)
{
    return m_database.run([ruleId, orderKey](DatabaseSession &s) {
        SqliteStatement statement
            = s.connection().prepare(QStringLiteral("UPDATE \"profile_rule_mapping\" SET \"order\" = ? "
                                                    "WHERE \"profile_id\" IS NULL AND \"rule_id\" = ? AND \"scene\" IS NULL;"));
        statement.bind(1, orderKey);
        statement.bind(2, ruleId);
        return s.write(ProfileRuleLinksTable::info(), statement);
    });
}

QFuture<qint64> RulesDao::updateGlobalRuleOrders(const QList<std::pair<qint64, QString>> &keys)
{
    return m_database.transaction([keys](DatabaseSession &s) -> qint64 {
        // Sums the rows changed; a rule without a global link adds 0.
        qint64 changed = 0;
        for (const auto &[ruleId, orderKey] : keys) {
            SqliteStatement statement
                = s.connection().prepare(QStringLiteral("UPDATE \"profile_rule_mapping\" SET \"order\" = ? "
                                                        "WHERE \"profile_id\" IS NULL AND \"rule_id\" = ? AND \"scene\" IS NULL;"));
            statement.bind(1, orderKey);
            statement.bind(2, ruleId);
            changed += s.write(ProfileRuleLinksTable::info(), statement);
        }
        return changed;
    });
}

QFuture<qint64> RulesDao::deleteRules(const QSet<qint64> &ids)
{
    QList<SqlValue> keys;
    for (const qint64 id : ids)
        keys.append(id);
    return m_database.run([keys](DatabaseSession &s) {
        const qint64 deleted = deleteKeysIn(s.connection(), RulesTable::info(), keys);
        // deleteKeysIn gets the bare connection, not the session, so the change is reported by
        // hand for the live queries, and not at all when no row went.
        if (deleted > 0)
            s.markChanged(RulesTable::info().flag());
        return deleted;
    });
}

void RulesDao::replaceAll(DatabaseBatch &batch, const QList<config::Rule> &rules, const QList<config::ProfileRuleLink> &links)
{
    QList<SqlValue> ruleIds;
    for (const auto &rule : rules) {
        batch.upsert(RulesTable::info(), toCompanion(rule).toColumns());
        ruleIds.append(rule.id);
    }
    // Rules are settled before links, so that the links written below find the rules they refer
    // to. The ids gathered in the loop are the rows to keep.
    batch.deleteKeysNotIn(RulesTable::info(), ruleIds);

    QList<SqlValue> linkKeys;
    for (const auto &link : links) {
        batch.upsert(ProfileRuleLinksTable::info(), toCompanion(link).toColumns());
        linkKeys.append(link.key());
    }
    batch.deleteKeysNotIn(ProfileRuleLinksTable::info(), linkKeys);
}

} // namespace tv::profiles
