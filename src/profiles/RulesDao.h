#pragma once

// Statements on the tables "rules" and "profile_rule_mapping".
//
// A rule line is stored once in "rules"; its place in lists is a link row: a
// global rule has a link with no profile and no scene (its "order" is the
// rule's key in the global list), a rule added to a profile a link with that
// profile and the scene added, and a global rule switched off for a profile a
// link with that profile and the scene disabled. Queries join links to
// existing rules, so a link whose rule is gone is never listed.

#include "config/Profile.h"
#include "config/Rule.h"
#include "profiles/AppDatabase.h"

#include <QFuture>
#include <QList>
#include <QSet>

namespace tv::profiles {

class RulesDao
{
public:
    explicit RulesDao(AppDatabase &database)
        : m_database(database)
    {
    }

    // The global rules in list order: by the link's order key, descending
    // (rules without a key last), then by the link's key, descending.
    QFuture<QList<config::Rule>> getGlobalRules();
    LiveQuery<QList<config::Rule>> *watchGlobalRules(QObject *parent);

    // The rules that apply to one profile: the global ones not disabled for
    // it, then those added to it, each group by order key, descending.
    QFuture<QList<config::Rule>> getProfileRules(qint64 profileId);
    LiveQuery<QList<config::Rule>> *watchProfileRules(qint64 profileId, QObject *parent);

    // In one transaction: writes the rule line (insert or update of "value"),
    // and, unless that statement's last inserted row id is 0, (re)writes the
    // rule's global link, which leaves the link without an order key. Gives the
    // last statement's last inserted row id.
    QFuture<qint64> putGlobalRule(const config::Rule &rule);
    // Sets the order key of the rule's global link; gives the links changed.
    QFuture<qint64> updateGlobalRuleOrder(qint64 ruleId, const QString &orderKey);
    // The same for several rules in one transaction (a re-keyed neighbourhood),
    // so the live query sees them land together.
    QFuture<qint64> updateGlobalRuleOrders(const QList<std::pair<qint64, QString>> &keys);
    // Deletes the rule lines; their links are left to the schema's REFERENCES.
    QFuture<qint64> deleteRules(const QSet<qint64> &ids);

    // Adds to `batch`: the upsert of every rule, the deletion of the other
    // rules, the upsert of every link (without order key) and the deletion of
    // the other links.
    static void replaceAll(DatabaseBatch &batch, const QList<config::Rule> &rules, const QList<config::ProfileRuleLink> &links);

    static QList<config::Rule> selectGlobalRules(SqliteConnection &db);
    static QList<config::Rule> selectProfileRules(SqliteConnection &db, qint64 profileId);

private:
    AppDatabase &m_database;
};

} // namespace tv::profiles
