/*
 * Reads configuration flags leniently and keeps one configuration for the whole process, which
 * callers copy out and replace as a whole.
 */
#include "panel/RemoteAppConfig.h"

namespace tv::panel {

qint64 parseConfigFlag(const Json &value)
{
    if (value.is_boolean())
        return value.get<bool>() ? 1 : 0;
    // A number with a decimal part, 1.0 included, matches none of these branches and ends as 0.
    if (value.is_number_integer() || value.is_number_unsigned()) {
        try {
            return ValueTraits<qint64>::decode(value);
        } catch (const DecodeError &) {
            return 0; // beyond any flag: the default
        }
    }
    if (value.is_string()) {
        bool ok = false;
        const qint64 n = fromStd(value.get<std::string>()).toLongLong(&ok);
        return ok ? n : 0;
    }
    return 0;
}

namespace {
// The slot is built empty at first use, so early callers get none.
std::optional<RemoteAppConfig> &cachedSlot()
{
    static std::optional<RemoteAppConfig> config;
    return config;
}
} // namespace

std::optional<RemoteAppConfig> cachedRemoteConfig()
{
    return cachedSlot();
}

void setCachedRemoteConfig(std::optional<RemoteAppConfig> config)
{
    cachedSlot() = std::move(config);
}

} // namespace tv::panel

TV_RECORD_INSTANTIATE(tv::panel::CarouselItem);
TV_RECORD_INSTANTIATE(tv::panel::RemoteAppConfig);
