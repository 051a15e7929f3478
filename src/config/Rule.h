#pragma once

// Rule lines: the text form of one routing rule of the core, e.g.
// "DOMAIN-SUFFIX,example.com,Proxy" or "IP-CIDR,10.0.0.0/8,DIRECT,no-resolve".
//
// A line is the type, the payload and the target separated by commas, then for
// the types that take options "src" and "no-resolve". The payload may itself
// hold commas (the bracketed conditions of AND, OR, NOT and SUB-RULE). Nothing
// is quoted, escaped or trimmed.

#include "base/Enum.h"
#include "base/Record.h"

#include <QString>

#include <optional>
#include <stdexcept>

namespace tv::config {

// Rule types in the order a type text is matched; each is written as its name
// with "_" turned into "-".
TV_ENUM_STORED(RuleAction,
               (DOMAIN,
                DOMAIN_SUFFIX,
                DOMAIN_KEYWORD,
                DOMAIN_REGEX,
                GEOSITE,
                IP_CIDR,
                IP_CIDR6,
                IP_SUFFIX,
                IP_ASN,
                GEOIP,
                SRC_GEOIP,
                SRC_IP_ASN,
                SRC_IP_CIDR,
                SRC_IP_SUFFIX,
                DST_PORT,
                SRC_PORT,
                IN_PORT,
                IN_TYPE,
                IN_USER,
                IN_NAME,
                PROCESS_PATH,
                PROCESS_PATH_REGEX,
                PROCESS_NAME,
                PROCESS_NAME_REGEX,
                UID,
                NETWORK,
                DSCP,
                RULE_SET,
                AND,
                OR,
                NOT,
                SUB_RULE,
                MATCH),
               "DOMAIN",
               "DOMAIN-SUFFIX",
               "DOMAIN-KEYWORD",
               "DOMAIN-REGEX",
               "GEOSITE",
               "IP-CIDR",
               "IP-CIDR6",
               "IP-SUFFIX",
               "IP-ASN",
               "GEOIP",
               "SRC-GEOIP",
               "SRC-IP-ASN",
               "SRC-IP-CIDR",
               "SRC-IP-SUFFIX",
               "DST-PORT",
               "SRC-PORT",
               "IN-PORT",
               "IN-TYPE",
               "IN-USER",
               "IN-NAME",
               "PROCESS-PATH",
               "PROCESS-PATH-REGEX",
               "PROCESS-NAME",
               "PROCESS-NAME-REGEX",
               "UID",
               "NETWORK",
               "DSCP",
               "RULE-SET",
               "AND",
               "OR",
               "NOT",
               "SUB-RULE",
               "MATCH")

// Whether lines of this type carry the options "src" and "no-resolve".
bool hasParams(RuleAction action);

// The fixed targets the rule editor offers; written into a line as the name.
TV_ENUM(RuleTarget, DIRECT, REJECT, MATCH)

// A stored rule line (a row of the rules table).
struct Rule : tv::Record<Rule>
{
    qint64 id = 0;
    QString value;
    std::optional<QString> order;

    // A new rule with a fresh id from IdGenerator::instance().
    static Rule create(const QString &value);

    static constexpr const char *typeName = "Rule";
    static constexpr auto fields()
    {
        return std::tuple{
            tv::field(&Rule::id, "id", tv::Required),
            tv::field(&Rule::value, "value", tv::Required),
            tv::field(&Rule::order, "order"),
        };
    }
};

// A line that cannot be taken apart (fewer than two fields besides the options).
class RuleParseError : public std::invalid_argument
{
public:
    explicit RuleParseError(const QString &line);
};

// A rule line taken apart. Never stored.
struct ParsedRule : tv::Record<ParsedRule>
{
    RuleAction ruleAction = RuleAction::DOMAIN;
    std::optional<QString> content; // every type but RULE_SET
    std::optional<QString> ruleTarget; // every type but SUB_RULE
    std::optional<QString> ruleProvider; // RULE_SET
    std::optional<QString> subRule; // SUB_RULE
    bool noResolve = false;
    bool src = false;

    // Throws RuleParseError; an unknown type text reads as DOMAIN.
    static ParsedRule parse(const QString &line);

    // The rule line; a payload or target that is none is written as an empty field.
    QString value() const;

    static constexpr const char *typeName = "ParsedRule";
    static constexpr auto fields()
    {
        return std::tuple{
            tv::field(&ParsedRule::ruleAction, "ruleAction"),
            tv::field(&ParsedRule::content, "content"),
            tv::field(&ParsedRule::ruleTarget, "ruleTarget"),
            tv::field(&ParsedRule::ruleProvider, "ruleProvider"),
            tv::field(&ParsedRule::subRule, "subRule"),
            tv::field(&ParsedRule::noResolve, "noResolve"),
            tv::field(&ParsedRule::src, "src"),
        };
    }
};

} // namespace tv::config

TV_RECORD_EXTERN(tv::config::Rule);
TV_RECORD_EXTERN(tv::config::ParsedRule);
