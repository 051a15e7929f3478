#pragma once

// A proxy or rule provider as the core reports it.

#include "base/Record.h"

namespace tv::core {

// The subscription figures of a provider. The core sends them under capitalised
// keys ("Upload", ...); written back they use the lower-case keys of the
// profiles' subscription figures.
struct ProviderSubscriptionInfo : Record<ProviderSubscriptionInfo>
{
    qint64 upload = 0;
    qint64 download = 0;
    qint64 total = 0;
    qint64 expire = 0;

    // Reads the core's form: each capitalised key a number or absent (0).
    static ProviderSubscriptionInfo fromCoreJson(const Json &j);

    static constexpr const char *typeName = "ProviderSubscriptionInfo";
    static constexpr auto fields()
    {
        return std::tuple{
            field(&ProviderSubscriptionInfo::upload, "upload"),
            field(&ProviderSubscriptionInfo::download, "download"),
            field(&ProviderSubscriptionInfo::total, "total"),
            field(&ProviderSubscriptionInfo::expire, "expire"),
        };
    }
};

struct CoreSubscriptionInfoCodec
{
    using Value = std::optional<ProviderSubscriptionInfo>;
    static Json encode(const Value &v) { return v ? v->toJson() : Json(nullptr); }
    static bool accepts(const Json &j) { return j.is_null() || j.is_object(); }
    static Value decode(const Json &j)
    {
        if (j.is_null())
            return std::nullopt;
        return ProviderSubscriptionInfo::fromCoreJson(j);
    }
};

struct ExternalProvider : Record<ExternalProvider>
{
    QString name;
    QString type;
    std::optional<QString> path;
    int count = 0;
    std::optional<ProviderSubscriptionInfo> subscriptionInfo;
    QString vehicleType;
    QDateTime updateAt;

    static constexpr const char *typeName = "ExternalProvider";
    static constexpr auto fields()
    {
        return std::tuple{
            field(&ExternalProvider::name, "name", Required),
            field(&ExternalProvider::type, "type", Required),
            field(&ExternalProvider::path, "path"),
            field(&ExternalProvider::count, "count"),
            field<CoreSubscriptionInfoCodec>(&ExternalProvider::subscriptionInfo, "subscriptionInfo", "subscription-info"),
            // Optional: one provider the core reports without them must not fail the whole list.
            field(&ExternalProvider::vehicleType, "vehicleType", "vehicle-type"),
            field(&ExternalProvider::updateAt, "updateAt", "update-at"),
        };
    }
};

} // namespace tv::core

TV_RECORD_EXTERN(tv::core::ProviderSubscriptionInfo);
TV_RECORD_EXTERN(tv::core::ExternalProvider);
