#pragma once

// What the panel tells about the logged-in account: the user's figures, the
// subscription with its plan, the traffic records, and whether the plan lets
// the user connect.

#include "base/Record.h"

#include <QDateTime>

namespace tv::panel {

// The object under "plan". Id 0 means that the user has no plan.
struct SubscriptionPlan : tv::Record<SubscriptionPlan>
{
    qint64 id = 0;
    QString name;
    std::optional<qint64> monthPrice;

    static constexpr const char *typeName = "SubscriptionPlan";
    static constexpr auto fields()
    {
        return std::tuple{
            tv::field(&SubscriptionPlan::id, "id"),
            tv::field(&SubscriptionPlan::name, "name"),
            tv::field(&SubscriptionPlan::monthPrice, "monthPrice", "month_price"),
        };
    }

    // Used where "plan" is missing or not an object: id 0, the "Unknown plan"
    // text of the current language, no month price.
    static SubscriptionPlan defaultPlan();
};

// "plan" that is not an object reads as the default plan; an object must read.
struct PlanOrDefault
{
    static Json encode(const SubscriptionPlan &p) { return p.toJson(); }
    static bool accepts(const Json &) { return true; }
    static SubscriptionPlan decode(const Json &j)
    {
        return j.is_object() ? SubscriptionPlan::fromJson(j) : SubscriptionPlan::defaultPlan();
    }
};

// The "data" object of "/user/getSubscribe".
struct SubscribeInfo : tv::Record<SubscribeInfo>
{
    std::optional<qint64> expiredAt; // Unix seconds; none never expires
    qint64 u = 0;
    qint64 d = 0;
    qint64 transferEnable = 0;
    SubscriptionPlan plan = SubscriptionPlan::defaultPlan();
    std::optional<QString> subscribeUrl;
    std::optional<qint64> resetDay;

    static constexpr const char *typeName = "SubscribeInfo";
    static constexpr auto fields()
    {
        return std::tuple{
            tv::field(&SubscribeInfo::expiredAt, "expiredAt", "expired_at"),
            tv::field(&SubscribeInfo::u, "u"),
            tv::field(&SubscribeInfo::d, "d"),
            tv::field(&SubscribeInfo::transferEnable, "transferEnable", "transfer_enable"),
            tv::field<PlanOrDefault>(&SubscribeInfo::plan, "plan"),
            tv::field(&SubscribeInfo::subscribeUrl, "subscribeUrl", "subscribe_url"),
            tv::field(&SubscribeInfo::resetDay, "resetDay", "reset_day"),
        };
    }

    // An expiry before the current second has passed; the current second has not.
    bool isExpired() const { return isExpiredAt(QDateTime::currentSecsSinceEpoch()); }
    bool isExpiredAt(qint64 nowSeconds) const { return expiredAt && *expiredAt < nowSeconds; }
};

// The "data" object of "/user/info". Amounts in hundredths.
struct UserInfo : tv::Record<UserInfo>
{
    QString email;
    qint64 balance = 0;
    qint64 commissionBalance = 0;

    static constexpr const char *typeName = "UserInfo";
    static constexpr auto fields()
    {
        return std::tuple{
            tv::field(&UserInfo::email, "email"),
            tv::field(&UserInfo::balance, "balance"),
            tv::field(&UserInfo::commissionBalance, "commissionBalance", "commission_balance"),
        };
    }
};

// "data" must be an object.
struct UserInfoResponse : tv::Record<UserInfoResponse>
{
    UserInfo data;

    static constexpr const char *typeName = "UserInfoResponse";
    static constexpr auto fields() { return std::tuple{tv::field(&UserInfoResponse::data, "data", tv::Required)}; }
};

// "data" that is not an object reads as the default subscription.
struct SubscribeInfoOrDefault
{
    static Json encode(const SubscribeInfo &s) { return s.toJson(); }
    static bool accepts(const Json &) { return true; }
    static SubscribeInfo decode(const Json &j) { return j.is_object() ? SubscribeInfo::fromJson(j) : SubscribeInfo{}; }
};

struct SubscribeResponse : tv::Record<SubscribeResponse>
{
    SubscribeInfo data;

    static constexpr const char *typeName = "SubscribeResponse";
    static constexpr auto fields()
    {
        return std::tuple{tv::field<SubscribeInfoOrDefault>(&SubscribeResponse::data, "data")};
    }
};

// One traffic record of "/user/stat/getTrafficLog".
struct TrafficLog : tv::Record<TrafficLog>
{
    qint64 u = 0;
    qint64 d = 0;
    qint64 recordAt = 0; // Unix seconds
    QString serverRate = QStringLiteral("1.0");

    static constexpr const char *typeName = "TrafficLog";
    static constexpr auto fields()
    {
        return std::tuple{
            tv::field(&TrafficLog::u, "u"),
            tv::field(&TrafficLog::d, "d"),
            tv::field(&TrafficLog::recordAt, "recordAt", "record_at"),
            tv::field(&TrafficLog::serverRate, "serverRate", "server_rate"),
        };
    }
};

// Whether the user may connect; when not, why (the planExpired or noPlan text).
struct PlanValidity : tv::Record<PlanValidity>
{
    bool valid = false;
    std::optional<QString> message;

    static constexpr const char *typeName = "PlanValidity";
    static constexpr auto fields()
    {
        return std::tuple{tv::field(&PlanValidity::valid, "valid"), tv::field(&PlanValidity::message, "message")};
    }
};

// The plan rule: a plan (id not 0) that has not expired is valid; an expired
// subscription is planExpired whatever its plan; no plan is noPlan.
PlanValidity planValidityOf(const SubscribeInfo &info, qint64 nowSeconds);
inline PlanValidity planValidityOf(const SubscribeInfo &info)
{
    return planValidityOf(info, QDateTime::currentSecsSinceEpoch());
}

} // namespace tv::panel

TV_RECORD_EXTERN(tv::panel::SubscriptionPlan);
TV_RECORD_EXTERN(tv::panel::SubscribeInfo);
TV_RECORD_EXTERN(tv::panel::UserInfo);
TV_RECORD_EXTERN(tv::panel::UserInfoResponse);
TV_RECORD_EXTERN(tv::panel::SubscribeResponse);
TV_RECORD_EXTERN(tv::panel::TrafficLog);
TV_RECORD_EXTERN(tv::panel::PlanValidity);
