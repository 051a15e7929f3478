/*
 * Turns edits of the global rules into new lists and the order keys to store for them. Position
 * follows from text keys, the largest first, so a move usually needs one new key and rewrites
 * several only when the keys around the slot do not allow it. GlobalRulesState reads the list from
 * the container, sets the changed list there and then writes to the database accessor if it has
 * one. The editor's part converts between a rule's text and a draft; the validators are separate,
 * and ruleLine does not call them.
 */
#include "pages/profiles/RulesLogic.h"

#include "base/AppLogger.h"
#include "base/Ids.h"
#include "l10n/AppLocalizations.h"
#include "profiles/RulesDao.h"
#include "state/Notifiers.h"
#include "state/Providers.h"

#include <exception>

namespace tv::pages::profiles {

using config::Rule;
using config::RuleAction;

QList<Rule> putRuleInList(QList<Rule> rules, const Rule &rule)
{
    // A known id is replaced where it stands, so an edit does not move the rule; an unknown id
    // goes to the front.
    for (Rule &r : rules) {
        if (r.id == rule.id) {
            r = rule;
            return rules;
        }
    }
    rules.insert(0, rule);
    return rules;
}

namespace {

// Whether the table lists `a` before `b`.
bool storedBefore(const Rule &a, const Rule &b)
{
    // Larger keys come first, and a rule with a key comes before one without. Equal keys, or two
    // missing ones, fall back to the ids compared as text, also descending, so id 9 is listed
    // before id 10.
    if (a.order && b.order) {
        if (*a.order != *b.order)
            return *a.order > *b.order;
    } else if (a.order || b.order) {
        return a.order.has_value();
    }
    return QString::number(a.id) > QString::number(b.id);
}

// Fresh keys for rules[lo..hi] between the keys of the rules around them
// (none at the list's ends), growing upward. Throws for bounds that leave no
// room (equal or inverted neighbour keys).
void rekey(QList<Rule> &rules, qsizetype lo, qsizetype hi, QList<std::pair<qint64, QString>> &keys)
{
    // The list runs from large keys to small, so the rule above the range gives the upper bound
    // and the rule below it the lower one. With lo 1 and hi 2 in a list of four, rules[2] gets a
    // key above that of rules[3], and rules[1] then one between that new key and the key of
    // rules[0].
    const std::optional<QString> upper = lo > 0 ? rules[lo - 1].order : std::nullopt;
    std::optional<QString> lower = hi + 1 < rules.size() ? rules[hi + 1].order : std::nullopt;
    QList<std::pair<qint64, QString>> made;
    for (qsizetype i = hi; i >= lo; --i) {
        const QString key = nextOrderKey(lower, upper);
        made.append({ rules[i].id, key });
        lower = key;
    }
    // Assigned only after every key was made, so a throw above leaves both `rules` and `keys` as
    // they were. `made` runs from hi down to lo, hence the second counter.
    for (qsizetype i = hi, k = 0; i >= lo; --i, ++k)
        rules[i].order = made[k].second;
    keys = std::move(made);
}

} // namespace

bool storedOrderMatches(const QList<Rule> &rules)
{
    // Comparing neighbours is enough because the order is transitive; an empty list or a single
    // rule matches.
    for (qsizetype i = 1; i < rules.size(); ++i) {
        if (!storedBefore(rules[i - 1], rules[i]))
            return false;
    }
    return true;
}

RuleReorder reorderRules(QList<Rule> rules, int oldIndex, int newIndex)
{
    const qsizetype n = rules.size();
    // newIndex may equal n, the slot after the last rule. Other values out of range return the
    // list unchanged with no keys to store.
    if (oldIndex < 0 || oldIndex >= n || newIndex < 0 || newIndex > n)
        return { std::move(rules), {} };
    const Rule moved = rules.takeAt(oldIndex);
    // newIndex counts slots before the rule is taken out, so a move down loses one: from 1 to 4
    // lands at 3, while from 3 to 1 lands at 1. From 1 to 2 is therefore no move at all.
    const qsizetype target = oldIndex < newIndex ? newIndex - 1 : newIndex;
    rules.insert(target, moved);
    if (target == oldIndex)
        return { std::move(rules), {} };

    // One key between the neighbours' when they leave room and the table's
    // order then lists the rules as shown.
    const std::optional<QString> above = target > 0 ? rules[target - 1].order : std::nullopt;
    const std::optional<QString> below = target + 1 < n ? rules[target + 1].order : std::nullopt;
    try {
        QList<Rule> candidate = rules;
        const QString key = nextOrderKey(below, above);
        candidate[target].order = key;
        // A key that could be made is not proof enough: a neighbour without a key reads as no
        // bound, yet the table lists it after all keyed rules. The whole list is therefore checked
        // before the single key is accepted.
        if (storedOrderMatches(candidate))
            return { std::move(candidate), { { moved.id, key } } };
    } catch (const std::exception &e) {
        AppLogger::instance().log(QStringLiteral("rule order: ") + QString::fromUtf8(e.what()), LogLevel::debug);
    }

    // Equal, inverted or missing keys around the slot: fresh keys for a
    // growing neighbourhood until the stored order matches (at worst the whole
    // list, which always does).
    for (qsizetype radius = 1;; radius *= 2) {
        // With ten rules and target 4 the ranges tried are 3 to 5, 2 to 6, 0 to 8 and then 0 to 9.
        // Each pass starts from a fresh copy, so keys of a rejected range do not leak into the
        // next.
        const qsizetype lo = std::max<qsizetype>(0, target - radius);
        const qsizetype hi = std::min<qsizetype>(n - 1, target + radius);
        const bool whole = lo == 0 && hi == n - 1;
        QList<Rule> candidate = rules;
        QList<std::pair<qint64, QString>> keys;
        try {
            rekey(candidate, lo, hi, keys);
        } catch (const std::exception &) {
            if (whole)
                throw; // cannot happen: the whole list has no bounds
            continue;
        }
        if (whole || storedOrderMatches(candidate))
            return { std::move(candidate), std::move(keys) };
    }
}

QList<Rule> GlobalRulesState::rules() const
{
    return state::GlobalRulesNotifier::rulesOrEmpty(m_container);
}

void GlobalRulesState::putRule(const Rule &rule)
{
    state::GlobalRulesNotifier::setRules(m_container, putRuleInList(rules(), rule));
    if (m_dao)
        m_dao->putGlobalRule(rule);
}

void GlobalRulesState::deleteRules(const QSet<qint64> &ids)
{
    QList<Rule> kept = rules();
    // Ids that are not in the list are ignored here, but the full set still goes to the database.
    kept.removeIf([&](const Rule &r) { return ids.contains(r.id); });
    state::GlobalRulesNotifier::setRules(m_container, std::move(kept));
    if (m_dao)
        m_dao->deleteRules(ids);
}

qsizetype GlobalRulesState::reorder(int oldIndex, int newIndex)
{
    RuleReorder result = reorderRules(rules(), oldIndex, newIndex);
    state::GlobalRulesNotifier::setRules(m_container, result.rules);
    if (m_dao && !result.keys.isEmpty()) {
        if (result.keys.size() == 1)
            m_dao->updateGlobalRuleOrder(result.keys[0].first, result.keys[0].second);
        else
            m_dao->updateGlobalRuleOrders(result.keys);
    }
    // 0 when nothing moved or an index was out of range, 1 for the usual single key, more after a
    // range got fresh keys. The count is the same without a database.
    return result.keys.size();
}

// ---- the rule editor

QList<RuleAction> selectableRuleActions()
{
    QList<RuleAction> list;
    for (const RuleAction a : enumValues<RuleAction>()) {
        // The same three kinds that isReadOnlyRule reports; keep both lists in step, or the editor
        // could offer a kind that cannot be edited afterwards.
        if (a != RuleAction::MATCH && a != RuleAction::RULE_SET && a != RuleAction::SUB_RULE)
            list.append(a);
    }
    return list;
}

RuleDraft draftFromRule(const std::optional<Rule> &rule)
{
    RuleDraft draft;
    if (!rule)
        return draft;
    try {
        const config::ParsedRule parsed = config::ParsedRule::parse(rule->value);
        draft.type = parsed.ruleAction;
        draft.content = parsed.content.value_or(QString());
        draft.target = parsed.ruleTarget.value_or(QString());
        draft.noResolve = parsed.noResolve;
        draft.src = parsed.src;
    } catch (const config::RuleParseError &) {
        // The parse throws before any field is assigned, so type and flags keep their defaults,
        // and the whole text lands in the content field where the user can still see it.
        draft.content = rule->value;
        draft.target.clear();
    }
    return draft;
}

bool isReadOnlyRule(const Rule &rule)
{
    try {
        const RuleAction a = config::ParsedRule::parse(rule.value).ruleAction;
        return a == RuleAction::RULE_SET || a == RuleAction::SUB_RULE || a == RuleAction::MATCH;
    } catch (const config::RuleParseError &) {
        // Text that does not parse stays editable, which lets the user repair it through the draft
        // built above.
        return false;
    }
}

std::optional<QString> validateRuleContent(RuleAction type, const QString &text)
{
    const l10n::AppLocalizations &t = l10n::AppLocalizations::current();
    if (text.isEmpty())
        return t.emptyTip(t.content());
    // Logical rules nest whole conditions in their content, commas included, as in
    // ((NETWORK,UDP),(DST-PORT,443)). In other kinds a comma would split the content into further
    // fields of the line.
    const bool logical = type == RuleAction::AND || type == RuleAction::OR || type == RuleAction::NOT;
    if (text.contains(u',') && !logical)
        return t.commaTip(t.content());
    return std::nullopt;
}

std::optional<QString> validateRuleTarget(const QString &text)
{
    const l10n::AppLocalizations &t = l10n::AppLocalizations::current();
    if (text.isEmpty())
        return t.emptyTip(t.ruleTarget());
    if (text.contains(u','))
        return t.commaTip(t.ruleTarget());
    return std::nullopt;
}

QString ruleLine(const RuleDraft &draft)
{
    config::ParsedRule parsed;
    parsed.ruleAction = draft.type;
    parsed.content = draft.content;
    parsed.ruleTarget = draft.target;
    parsed.noResolve = draft.noResolve;
    parsed.src = draft.src;
    return parsed.value();
}

Rule ruleFromDraft(const RuleDraft &draft, const std::optional<Rule> &editing)
{
    const QString line = ruleLine(draft);
    if (!editing)
        return Rule::create(line);
    // Starting from a copy keeps the id, by which putRuleInList finds the rule to replace, and the
    // order key, which holds its place.
    Rule rule = *editing;
    rule.value = line;
    return rule;
}

} // namespace tv::pages::profiles
