/*
 * Reads a provider's subscription figures from the core's JSON through a private record with the
 * capitalised keys, then copies them into the public record, whose own JSON form uses lower-case
 * keys.
 */
#include "coremodel/ExternalProvider.h"

namespace tv::core {

namespace {

struct CoreForm : Record<CoreForm>
{
    qint64 upload = 0;
    qint64 download = 0;
    qint64 total = 0;
    qint64 expire = 0;

    static constexpr const char *typeName = "CoreForm";
    static constexpr auto fields()
    {
        return std::tuple{
            field(&CoreForm::upload, "upload", "Upload"),
            field(&CoreForm::download, "download", "Download"),
            field(&CoreForm::total, "total", "Total"),
            field(&CoreForm::expire, "expire", "Expire"),
        };
    }
};

} // namespace

ProviderSubscriptionInfo ProviderSubscriptionInfo::fromCoreJson(const Json &j)
{
    // Figures missing from the JSON keep CoreForm's default of 0. A new figure has to be added to
    // both records and to the copies below.
    const CoreForm c = CoreForm::fromJson(j);
    ProviderSubscriptionInfo out;
    out.upload = c.upload;
    out.download = c.download;
    out.total = c.total;
    out.expire = c.expire;
    return out;
}

} // namespace tv::core

TV_RECORD_INSTANTIATE(tv::core::ProviderSubscriptionInfo);
TV_RECORD_INSTANTIATE(tv::core::ExternalProvider);
