#pragma once

// What the user runs: subscription and local profiles, the figures of a
// subscription, overwrite scripts and the links of rules to profiles.

#include "base/Enums.h"
#include "base/OrderedMap.h"
#include "base/Record.h"

#include <QDateTime>
#include <QSet>
#include <QString>

#include <chrono>
#include <optional>

namespace tv::config {

// The traffic and expiry figures of a subscription ("subscription-userinfo").
struct SubscriptionInfo : tv::Record<SubscriptionInfo>
{
    qint64 upload = 0;
    qint64 download = 0;
    qint64 total = 0;
    qint64 expire = 0; // 0 when the header gives none

    static constexpr const char *typeName = "SubscriptionInfo";
    static constexpr auto fields()
    {
        return std::tuple{
            tv::field(&SubscriptionInfo::upload, "upload"),
            tv::field(&SubscriptionInfo::download, "download"),
            tv::field(&SubscriptionInfo::total, "total"),
            tv::field(&SubscriptionInfo::expire, "expire"),
        };
    }
};

// One subscription or local profile. Its file in the profiles directory is
// named by the id with ".yaml" behind it.
struct Profile : tv::Record<Profile>
{
    qint64 id = 0;
    QString label;
    std::optional<QString> currentGroupName;
    QString url; // empty for a profile without one
    std::optional<QDateTime> lastUpdateDate;
    std::chrono::microseconds autoUpdateDuration{0}; // JSON: whole microseconds
    std::optional<SubscriptionInfo> subscriptionInfo;
    bool autoUpdate = true;
    tv::OrderedMap<QString, QString> selectedMap; // group name -> chosen node
    QSet<QString> unfoldSet; // groups shown unfolded
    tv::OverwriteType overwriteType = tv::OverwriteType::standard;
    std::optional<qint64> scriptId;
    std::optional<int> order;

    static constexpr const char *typeName = "Profile";
    static constexpr auto fields()
    {
        return std::tuple{
            tv::field(&Profile::id, "id", tv::Required),
            tv::field(&Profile::label, "label"),
            tv::field(&Profile::currentGroupName, "currentGroupName"),
            tv::field(&Profile::url, "url"),
            tv::field(&Profile::lastUpdateDate, "lastUpdateDate"),
            tv::field(&Profile::autoUpdateDuration, "autoUpdateDuration", tv::Required),
            tv::field(&Profile::subscriptionInfo, "subscriptionInfo"),
            tv::field(&Profile::autoUpdate, "autoUpdate"),
            tv::field(&Profile::selectedMap, "selectedMap"),
            tv::field(&Profile::unfoldSet, "unfoldSet"),
            tv::field(&Profile::overwriteType, "overwriteType"),
            tv::field(&Profile::scriptId, "scriptId"),
            tv::field(&Profile::order, "order"),
        };
    }
};

// An overwrite script's record; its text is the file named by the id with
// ".js" behind it in the scripts directory.
struct Script : tv::Record<Script>
{
    qint64 id = 0;
    QString label;
    QDateTime lastUpdateTime;

    static constexpr const char *typeName = "Script";
    static constexpr auto fields()
    {
        return std::tuple{
            tv::field(&Script::id, "id"),
            tv::field(&Script::label, "label"),
            tv::field(&Script::lastUpdateTime, "lastUpdateTime"),
        };
    }
};

// The link of a rule to a profile (none: a global rule, which applies to every
// profile) in a scene.
struct ProfileRuleLink : tv::Record<ProfileRuleLink>
{
    std::optional<qint64> profileId;
    qint64 ruleId = 0;
    std::optional<tv::RuleScene> scene;
    std::optional<QString> order;

    // The row key: profile id, rule id and scene name, leaving out those that
    // are none, joined by "_" ("17", "5_17_added").
    QString key() const;

    static constexpr const char *typeName = "ProfileRuleLink";
    static constexpr auto fields()
    {
        return std::tuple{
            tv::field(&ProfileRuleLink::profileId, "profileId"),
            tv::field(&ProfileRuleLink::ruleId, "ruleId"),
            tv::field(&ProfileRuleLink::scene, "scene"),
            tv::field(&ProfileRuleLink::order, "order"),
        };
    }
};

} // namespace tv::config

TV_RECORD_EXTERN(tv::config::SubscriptionInfo);
TV_RECORD_EXTERN(tv::config::Profile);
TV_RECORD_EXTERN(tv::config::Script);
TV_RECORD_EXTERN(tv::config::ProfileRuleLink);
