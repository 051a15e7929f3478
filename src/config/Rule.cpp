/*
 * Converts between comma-separated rule lines and their separate fields. Parsing works from both
 * ends: the options come off the tail, then the first field is the type, the last is the target,
 * and whatever lies between is the payload. The type decides which optional member receives the
 * payload and which the target, and value() picks its sources by the same two tests, so a change
 * to one side needs the same change on the other.
 */
#include "config/Rule.h"

#include "base/Ids.h"

#include <QStringList>

namespace tv::config {

namespace {

const QString kSrc = QStringLiteral("src");
const QString kNoResolve = QStringLiteral("no-resolve");

} // namespace

// value() asks this before writing options, while parse() takes them off a line of any type.
bool hasParams(RuleAction action)
{
    switch (action) {
    case RuleAction::GEOIP:
    case RuleAction::IP_ASN:
    case RuleAction::SRC_IP_ASN:
    case RuleAction::IP_CIDR:
    case RuleAction::IP_CIDR6:
    case RuleAction::IP_SUFFIX:
    case RuleAction::RULE_SET:
        return true;
    default:
        return false;
    }
}

Rule Rule::create(const QString &value)
{
    Rule rule;
    rule.id = IdGenerator::instance().nextId();
    rule.value = value;
    return rule;
}

RuleParseError::RuleParseError(const QString &line)
    : std::invalid_argument("Cannot take the rule line apart: \"" + line.toStdString() + '"')
{
}

ParsedRule ParsedRule::parse(const QString &line)
{
    // Empty fields must keep their place: "MATCH,,DIRECT" gives an empty payload and the target
    // "DIRECT".
    QStringList parts = line.split(u',', Qt::KeepEmptyParts);

    ParsedRule rule;
    // The options are the words that end the line, after the type, the
    // payload and the target; a payload that reads "src" or "no-resolve" in
    // front of its target stays the payload.
    while (!parts.isEmpty() && (parts.last() == kSrc || parts.last() == kNoResolve)) {
        (parts.last() == kSrc ? rule.src : rule.noResolve) = true;
        parts.removeLast();
    }
    // An empty line splits into one empty field and so fails here as well.
    if (parts.size() < 2)
        throw RuleParseError(line);

    rule.ruleAction = enumTryFromStored<RuleAction>(parts.first().toStdString()).value_or(RuleAction::DOMAIN);

    const QString last = parts.last();
    if (rule.ruleAction == RuleAction::SUB_RULE)
        rule.subRule = last;
    else
        rule.ruleTarget = last;

    // Rejoining restores commas inside the payload: "AND,((DOMAIN,a.com),(NETWORK,udp)),Proxy"
    // splits into six parts, and the middle four become "((DOMAIN,a.com),(NETWORK,udp))" again.
    // With just two fields the payload is empty.
    const QString payload = parts.mid(1, parts.size() - 2).join(u',');
    if (rule.ruleAction == RuleAction::RULE_SET)
        rule.ruleProvider = payload;
    else
        rule.content = payload;
    return rule;
}

QString ParsedRule::value() const
{
    const auto payload = ruleAction == RuleAction::RULE_SET ? ruleProvider : content;
    const auto target = ruleAction == RuleAction::SUB_RULE ? subRule : ruleTarget;
    QStringList parts{enumStoredText(ruleAction), payload.value_or(QString()), target.value_or(QString())};
    if (hasParams(ruleAction)) {
        if (src)
            parts << kSrc;
        if (noResolve)
            parts << kNoResolve;
    }
    return parts.join(u',');
}

} // namespace tv::config

TV_RECORD_INSTANTIATE(tv::config::Rule);
TV_RECORD_INSTANTIATE(tv::config::ParsedRule);
