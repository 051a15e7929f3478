/*
 * Gathers what the core's document depends on and hands it to the builder. generateCoreConfig
 * loads the profile's configuration, runs the overwrite script on it if there is one, injects the
 * landing proxy and lets buildCoreConfigInBackground lay the patch over the result. Outside data
 * comes in through the callbacks in `sources`. The order matters: the profile's servers are put
 * back after the script and before the landing step, which would otherwise lose its chained nodes.
 * A failing script ends the generation, while a failing landing proxy is skipped.
 */
#include "core/CoreConfigGenerator.h"

#include "core/CoreConfig.h"

#include <QHash>

namespace tv::core {

namespace {

// Stands behind the arrow in chained node names when the landing entry has no label.
const std::string kDefaultLandingLabel = "落地代理";

// Changes ASCII letters only, whatever the locale, so the bytes of other UTF-8 characters pass
// unchanged.
std::string upper(std::string s)
{
    for (char &c : s) {
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    }
    return s;
}

// Case is ignored, so a group named "Global" counts too and no second one is added beside it.
bool isGlobalGroup(const Json &group)
{
    if (!group.is_object())
        return false;
    const auto name = group.find("name");
    return name != group.end() && name->is_string() && upper(name->get<std::string>()) == "GLOBAL";
}

bool isNonEmptyText(const Json &j)
{
    return j.is_string() && !j.get_ref<const std::string &>().empty();
}

// Null counts as a missing key. The result is a copy, which lets injectLandingProxy edit the lists
// without touching the configuration yet.
Json valueOr(const Json &object, const char *key, Json fallback)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return fallback;
    return *it;
}

// The script's result with the profile's own proxies and proxy providers put
// back: a script may rearrange groups and rules, never the servers.
Json withProfileServers(Json result, const Json &profile)
{
    for (const char *key : { "proxies", "proxy-providers" }) {
        const auto it = profile.find(key);
        if (it != profile.end() && !it->is_null())
            result[key] = *it;
    }
    return result;
}

// `sources` is held by reference across the suspension and must outlive the task;
// generateCoreConfig awaits it at once while its own copy is alive. An unset callback means no
// password.
QCoro::Task<std::optional<QString>> landingPassword(const CoreConfigSources &sources, std::optional<QString> id)
{
    if (!id || !sources.readLandingPassword)
        co_return std::nullopt;
    co_return co_await sources.readLandingPassword(*id);
}

} // namespace

// An unset preference, malformed JSON, or an activeId that is empty or not text gives nullopt
// instead of an error.
std::optional<QString> landingActiveId(const std::optional<QString> &preference)
{
    if (!preference)
        return std::nullopt;
    try {
        const Json doc = parseJson(preference->toUtf8());
        if (!doc.is_object())
            return std::nullopt;
        const auto active = doc.find("activeId");
        if (active == doc.end() || !isNonEmptyText(*active))
            return std::nullopt;
        return fromStd(active->get<std::string>());
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

// Adds, for each named proxy, a second node that reaches the landing server through it, then
// points the groups at the new nodes. For a node "HK" and the label "Exit" this is "HK → Exit"
// with "HK" as its dialer-proxy. The lists are edited as copies and stored at the end, so an early
// return or an exception before that leaves the configuration as it was.
void injectLandingProxy(Json &configuration, const std::optional<QString> &preference,
                        const std::optional<QString> &storedPassword)
{
    try {
        if (!preference || !configuration.is_object())
            return;
        const Json doc = parseJson(preference->toUtf8());
        if (!doc.is_object())
            return;
        const auto activeIt = doc.find("activeId");
        if (activeIt == doc.end() || !isNonEmptyText(*activeIt))
            return;
        const Json &activeId = *activeIt;
        const Json items = valueOr(doc, "items", Json::array());
        if (!items.is_array())
            return;
        const Json *entry = nullptr;
        for (const Json &item : items) {
            // Json values of different types are unequal, so a numeric id 5 does not match the
            // activeId "5". The first match wins.
            if (item.is_object() && item.contains("id") && item.at("id") == activeId) {
                entry = &item;
                break;
            }
        }
        if (!entry)
            return;
        const Json ip = valueOr(*entry, "ip", Json());
        if (!isNonEmptyText(ip))
            return;

        const Json labelValue = valueOr(*entry, "label", Json());
        const std::string label = isNonEmptyText(labelValue) ? labelValue.get<std::string>() : kDefaultLandingLabel;
        const Json protocol = valueOr(*entry, "protocol", Json("socks5"));
        const Json port = valueOr(*entry, "port", Json(1080));
        const Json username = valueOr(*entry, "username", Json());
        // The stored password takes precedence; the one inside the preference serves only if none,
        // or an empty one, is stored.
        const Json password
            = storedPassword && !storedPassword->isEmpty() ? Json(toStd(*storedPassword)) : valueOr(*entry, "password", Json());

        Json proxies = valueOr(configuration, "proxies", Json::array());
        Json groups = valueOr(configuration, "proxy-groups", Json::array());
        if (!proxies.is_array() || !groups.is_array())
            return;

        // Names are collected first because the next loop appends to `proxies`: walking that list
        // directly would invalidate its iterators.
        std::vector<std::string> names;
        for (const Json &p : proxies) {
            if (p.is_object()) {
                const auto name = p.find("name");
                if (name != p.end() && name->is_string())
                    names.push_back(name->get<std::string>());
            }
        }
        // Maps an original name to its chained one, so group members are found by hash instead of
        // a scan over all names.
        QHash<QByteArray, std::string> chainedOf;
        chainedOf.reserve(qsizetype(names.size()));
        Json chained = Json::array();
        for (const std::string &name : names) {
            const std::string chainedName = name + " → " + label;
            Json node = Json::object();
            node["name"] = chainedName;
            node["type"] = protocol;
            node["server"] = ip;
            node["port"] = port;
            // Refers to the original node by name, so that node has to stay in `proxies`.
            node["dialer-proxy"] = name;
            if (isNonEmptyText(username))
                node["username"] = username;
            if (isNonEmptyText(password))
                node["password"] = password;
            proxies.push_back(std::move(node));
            chainedOf.insert(QByteArray::fromStdString(name), chainedName);
            chained.push_back(chainedName);
        }
        // Gives the global group a member even if the profile has no named proxies.
        chained.push_back("DIRECT");

        bool hasGlobal = false;
        for (Json &group : groups) {
            if (!group.is_object())
                continue;
            const auto members = group.find("proxies");
            if (members == group.end() || !members->is_array())
                continue;
            if (isGlobalGroup(group)) {
                // The members are replaced whole by a copy of `chained`, as the list may be needed
                // again for another such group.
                hasGlobal = true;
                *members = chained;
                continue;
            }
            for (Json &member : *members) {
                if (!member.is_string())
                    continue;
                // Names that match no node, such as "DIRECT" or another group, are not found and
                // stay, so nested groups remain linked.
                const auto it = chainedOf.constFind(QByteArray::fromStdString(member.get<std::string>()));
                if (it != chainedOf.constEnd())
                    member = *it;
            }
        }
        // A global group without a members list still counts as the global group.
        for (const Json &group : groups)
            hasGlobal = hasGlobal || isGlobalGroup(group);
        // `chained` may be moved only here, after the loop that can still copy it.
        if (!hasGlobal) {
            Json global = Json::object();
            global["name"] = "GLOBAL";
            global["type"] = "select";
            global["proxies"] = std::move(chained);
            groups.push_back(std::move(global));
        }
        configuration["proxies"] = std::move(proxies);
        configuration["proxy-groups"] = std::move(groups);
    } catch (const std::exception &) {
        // The landing proxy is an extra: the profile runs without it.
    }
}

// The parameters are values because the coroutine suspends, and references to the caller's objects
// could dangle by the time it resumes.
QCoro::Task<Json> generateCoreConfig(config::ClashConfig patch, state::SetupState setup, CoreConfigSettings settings,
                                     CoreConfigSources sources)
{
    // Without a profile the result is an empty object: no callback runs and the patch is not
    // applied.
    if (!setup.profileId)
        co_return Json::object();
    const qint64 profileId = *setup.profileId;

    Json configuration = co_await sources.getProfileConfig(profileId);
    if (configuration.is_null())
        configuration = Json::object();
    if (!configuration.is_object())
        throw CoreConfigError("the profile's configuration is " + jsonTypeName(configuration) + ", not a map");

    QList<config::Rule> addedRules;
    std::optional<QString> script;
    // Script and added rules exclude each other: in script mode addedRules stays empty even if no
    // script is set.
    if (setup.overwriteType == OverwriteType::script) {
        if (setup.script)
            script = co_await sources.readScript(*setup.script);
    } else {
        addedRules = setup.addedRules;
    }

    // The copy gets the TUN section derived from the route mode, which setTun later writes into
    // the document.
    config::ClashConfig realPatch = patch;
    realPatch.tun = patch.tun.getRealTun(settings.routeMode);

    if (script && !script->isEmpty()) {
        // The script works on the output of redactProxyConfig, while `configuration` keeps the
        // servers that withProfileServers puts back.
        Json visible = sources.redactProxyConfig(configuration);
        Json result = co_await sources.runOverwriteScript(*script, std::move(visible));
        // Never hand the core an empty or foreign document for a failed script.
        if (!result.is_object())
            throw CoreConfigError("the overwrite script's result is " + jsonTypeName(result) + ", not a configuration");
        configuration = withProfileServers(std::move(result), configuration);
    }

    // Running after the script means the groups it rearranged are the ones rewritten to chained
    // nodes.
    try {
        std::optional<QString> preference;
        if (sources.readLandingProxy)
            preference = co_await sources.readLandingProxy();
        const std::optional<QString> activeId = landingActiveId(preference);
        const std::optional<QString> password = co_await landingPassword(sources, activeId);
        injectLandingProxy(configuration, preference, password);
    } catch (const std::exception &) {
        // Any failure of the landing proxy leaves the configuration as it is.
    }

    MakeRealProfileState state;
    state.profilesPath = settings.profilesPath;
    state.profileId = profileId;
    state.rawConfig = std::move(configuration);
    state.realPatchConfig = std::move(realPatch);
    state.overrideDns = settings.overrideDns;
    state.appendSystemDns = settings.appendSystemDns;
    state.addedRules = std::move(addedRules);
    state.defaultUA = settings.defaultUA;
    // A CoreConfigError from the worker surfaces at this co_await and goes on to the caller.
    Json document = co_await buildCoreConfigInBackground(std::move(state));
    co_return document;
}

} // namespace tv::core
