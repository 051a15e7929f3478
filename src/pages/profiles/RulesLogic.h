#pragma once

// The added rules' list operations and the rule editor's rules, apart from the
// views: the list state's changes (globalRulesProvider, stored through
// RulesDao), the reorder with its order keys, and how the editor takes a line
// apart and puts it together.
//
// The list shows the rules the way the table query orders them: by order key,
// largest first, rules without a key last, those by id (as text) largest
// first. A move stores as few keys as keep that order equal to the list: one
// key between its neighbours' when they allow it, else fresh keys for the
// neighbourhood around the moved rule (equal or missing neighbour keys).

#include "config/Rule.h"

#include <QList>
#include <QSet>
#include <QString>
#include <optional>
#include <utility>

namespace tv::state {
class ProviderContainer;
}
namespace tv::profiles {
class RulesDao;
}

namespace tv::pages::profiles {

// A copy of `rules` with the first rule of the same id replaced (same place),
// or the rule inserted at the top.
QList<config::Rule> putRuleInList(QList<config::Rule> rules, const config::Rule &rule);

// Whether the table's order (order key descending, keyless last, then id as
// text descending) lists `rules` as they stand.
bool storedOrderMatches(const QList<config::Rule> &rules);

struct RuleReorder
{
    QList<config::Rule> rules; // the list after the move, with the new keys
    QList<std::pair<qint64, QString>> keys; // the order keys to store (rule id, key)
};

// Moves the rule at `oldIndex` to the drop slot `newIndex` (counted before the
// move). Indexes out of range give the list unchanged and no keys.
RuleReorder reorderRules(QList<config::Rule> rules, int oldIndex, int newIndex);

// globalRulesProvider's changes; each starts its table write without waiting.
class GlobalRulesState
{
public:
    GlobalRulesState(state::ProviderContainer &container, tv::profiles::RulesDao *dao)
        : m_container(container)
        , m_dao(dao)
    {
    }

    QList<config::Rule> rules() const;
    void putRule(const config::Rule &rule);
    void deleteRules(const QSet<qint64> &ids);
    // The keys stored (one for a plain move).
    qsizetype reorder(int oldIndex, int newIndex);

private:
    state::ProviderContainer &m_container;
    tv::profiles::RulesDao *m_dao;
};

// ---- the rule editor

// The 30 types the editor offers (all but RULE-SET, SUB-RULE and MATCH).
QList<config::RuleAction> selectableRuleActions();

struct RuleDraft
{
    config::RuleAction type = config::RuleAction::DOMAIN;
    QString content;
    QString target = QStringLiteral("DIRECT");
    bool noResolve = false;
    bool src = false;
};

// The editor's start: DOMAIN and DIRECT for a new rule, the parsed parts of
// an existing one (a line that does not parse opens with its text as content).
RuleDraft draftFromRule(const std::optional<config::Rule> &rule);

// Lines the editor shows but does not change: RULE-SET and SUB-RULE (their
// provider or sub-rule part has no field) and MATCH.
bool isReadOnlyRule(const config::Rule &rule);

// The field messages (none: valid). A comma would split the field into
// further fields of the line, so it is refused, except in the bracketed
// conditions of AND, OR and NOT.
std::optional<QString> validateRuleContent(config::RuleAction type, const QString &text);
std::optional<QString> validateRuleTarget(const QString &text);

// The line: type, content, target and, for the types that take them, "src"
// and "no-resolve".
QString ruleLine(const RuleDraft &draft);

// The editor's result: a new rule, or the edited one with its id and order key.
config::Rule ruleFromDraft(const RuleDraft &draft, const std::optional<config::Rule> &editing);

} // namespace tv::pages::profiles
