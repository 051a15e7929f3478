#include "config/Config.h"

namespace tv::config {

namespace {

const char davKey[] = "davProps";
const char passwordKey[] = "password";

} // namespace

Json deepCopyJsonMap(const Json &value)
{
    if (!value.is_object())
        return Json::object();
    // Keys of a JSON object are texts at every depth already, and a Json value
    // owns its children, so a copy shares nothing with `value`.
    return value;
}

Config Config::fromStoredMap(const std::optional<Json> &stored)
{
    if (!stored)
        return Config();
    return Config::fromJson(deepCopyJsonMap(*stored));
}

Json Config::toStoredJson() const
{
    Json doc = toJson();
    auto dav = doc.find(davKey);
    if (dav != doc.end() && dav->is_object())
        dav->erase(passwordKey);
    return doc;
}

Json Config::withDavPassword(Json stored, const QString &password)
{
    if (!stored.is_object())
        return stored;
    auto dav = stored.find(davKey);
    if (dav == stored.end() || !dav->is_object())
        return stored;
    auto pw = dav->find(passwordKey);
    if (pw == dav->end() || pw->is_null())
        (*dav)[passwordKey] = toStd(password);
    return stored;
}

} // namespace tv::config

TV_RECORD_INSTANTIATE(tv::config::Config);
