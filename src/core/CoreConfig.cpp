/*
 * Builds the document the core runs on and writes it to disk. buildCoreConfig takes the profile's
 * map, lays the patch's settings over it and lets helpers edit tun, hosts, dns and provider paths
 * in place before the merged rules go to the end. The helpers share that one document, so the
 * order of calls decides where new keys land. writeCoreConfigFileNow streams a document through
 * YAML and the scrambler into a temporary file that replaces the old one on commit. The background
 * variants run these plain functions on a worker and carry an error back as text.
 */
#include "core/CoreConfig.h"

#include "base/AppPaths.h"
#include "base/Enum.h"
#include "core/ConfigScramble.h"
#include "core/YamlWriter.h"

#include <QCoro/QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QtConcurrent/QtConcurrentRun>

namespace tv::core {

using config::ClashConfig;

namespace {

// setDns both appends this entry and searches the name servers for it by exact text, so the two
// uses have to share one spelling.
const std::string kSystemDns = "system://";

// Marked as never returning, so callers such as objectAt need no return of their own after the
// check.
[[noreturn]] void wrongShape(const std::string &key, const char *expected, const Json &value)
{
    throw CoreConfigError("profile value \"" + key + "\" is " + jsonTypeName(value) + ", not " + expected);
}

// The map's entries in a new map with room for `extra` more, leaving out the
// key `drop`. An ordered map is a vector of (const key, value) pairs, which
// growing or erasing in place copies value by value; here only the keys are
// copied and the values (the profile's nodes and rules) are moved.
Json withRoom(Json &map, size_t extra, std::string_view drop = {})
{
    Json out = Json::object();
    auto &entries = out.get_ref<Json::object_t &>();
    entries.reserve(map.size() + extra);
    for (auto &[key, value] : map.get_ref<Json::object_t &>()) {
        // The source map keeps its keys but loses the moved values, so callers assign the result
        // back over it at once.
        if (key != drop)
            entries.emplace_back(key, std::move(value));
    }
    return out;
}

// doc[key] as an object: absent or null becomes an empty object (a new key at
// the end), another type is the profile's error. The reference lives until the
// next insertion into `doc`.
Json &objectAt(Json &doc, const std::string &key)
{
    // operator[] adds a missing key with a null value, so absent and null take the same branch
    // below.
    Json &v = doc[key];
    if (v.is_null())
        v = Json::object();
    else if (!v.is_object())
        wrongShape(key, "a map", v);
    return v;
}

Json stringList(const QStringList &list)
{
    Json out = Json::array();
    for (const QString &s : list)
        out.push_back(toStd(s));
    return out;
}

// A value of hosts or of the name-server policy: split at every run of
// commas, blanks and semicolons; two or more parts become a list, otherwise
// the value stays as it was.
Json splitServers(const QString &value)
{
    const std::string text = toStd(value);
    Json parts = Json::array();
    size_t start = std::string::npos;
    for (size_t i = 0; i <= text.size(); ++i) {
        const bool separator = i == text.size() || text[i] == ',' || text[i] == ' ' || text[i] == ';';
        if (separator) {
            if (start != std::string::npos)
                parts.push_back(text.substr(start, i - start));
            start = std::string::npos;
        } else if (start == std::string::npos) {
            start = i;
        }
    }
    if (parts.size() >= 2)
        return parts;
    // An empty value has no parts and also ends here, as empty text instead of an empty list.
    return text;
}

// Text is taken as it is because dumping it as JSON would add quotes. Other types are dumped, so a
// rule or port written as a number becomes text.
std::string textOf(const Json &v)
{
    if (v.is_string())
        return v.get<std::string>();
    return dumpJsonStd(v);
}

void setProviderPaths(Json &doc, const char *key, const QString &kind, const MakeRealProfileState &state)
{
    const auto it = doc.find(key);
    if (it == doc.end() || it->is_null())
        return;
    if (!it->is_object())
        wrongShape(key, "a map", *it);
    for (auto &[name, provider] : it->items()) {
        Q_UNUSED(name)
        if (!provider.is_object())
            continue;
        const auto type = provider.find("type");
        const auto url = provider.find("url");
        // The file name is derived from the URL, so only "http" providers with a text URL get a
        // path. Others keep whatever path the profile set.
        if (type == provider.end() || *type != "http" || url == provider.end() || !url->is_string())
            continue;
        // The right side is evaluated before "path" is added. That matters because the insertion
        // can move the provider's entries and leave `url` dangling. A path set by the profile is
        // overwritten.
        provider["path"] = toStd(providerFilePath(state.profilesPath, state.profileId, kind, fromStd(url->get<std::string>())));
    }
}

// Turns the ports of each protocol into text, so a list mixing 443 and "8080-8090" ends up with
// one type. A missing or differently shaped level is skipped without an error, unlike in objectAt.
void setSnifferPorts(Json &doc)
{
    const auto sniffer = doc.find("sniffer");
    if (sniffer == doc.end() || !sniffer->is_object())
        return;
    const auto sniff = sniffer->find("sniff");
    if (sniff == sniffer->end() || !sniff->is_object())
        return;
    for (auto &[protocol, entry] : sniff->items()) {
        Q_UNUSED(protocol)
        if (!entry.is_object())
            continue;
        const auto ports = entry.find("ports");
        if (ports == entry.end() || !ports->is_array())
            continue;
        for (Json &port : *ports)
            port = textOf(port);
    }
}

// Writes into the profile's own map instead of replacing it, so tun keys not named here keep the
// profile's values.
void setTun(Json &doc, const config::Tun &tun)
{
    Json &t = objectAt(doc, "tun");
    t["enable"] = tun.enable;
    t["device"] = toStd(tun.device);
    t["dns-hijack"] = stringList(tun.dnsHijack);
    t["stack"] = enumStored(tun.stack);
    t["route-address"] = stringList(tun.routeAddress);
    t["auto-route"] = tun.autoRoute;
}

// Lays the patch's hosts over the profile's: the same host is overwritten, the profile's other
// hosts stay. It works on a copy of the patch's map because the campus entry is taken out or
// expanded first.
void setHosts(Json &doc, const ClashConfig &patch)
{
    Json &hosts = objectAt(doc, "hosts");
    OrderedMap<QString, QString> map = patch.hosts;
    // An empty campus value is no host of its own: it is dropped, not written.
    if (const QString *scrambled = map.find(campusHostsKey())) {
        // `scrambled` points into `map`, so it must not be used once either branch has changed the
        // map. A filled campus value expands to a map that takes the place of the whole copy.
        if (scrambled->isEmpty())
            map.remove(campusHostsKey());
        else
            map = unscrambleCampusHostsForConfig(*scrambled);
    }
    for (const auto &[host, value] : map)
        hosts[toStd(host)] = splitServers(value);
}

// Chooses between the profile's DNS section and the patch's. The profile's is kept only if its
// "enable" is the boolean true and overrideDns is off; a missing or non-boolean "enable" counts as
// disabled.
void setDns(Json &doc, const MakeRealProfileState &state)
{
    Json &dns = objectAt(doc, "dns");
    const auto enableIt = dns.find("enable");
    const bool enabled = enableIt != dns.end() && enableIt->is_boolean() && enableIt->get<bool>();
    if (state.overrideDns || !enabled) {
        config::Dns section = state.realPatchConfig.dns;
        // A profile without enabled DNS gets this entry behind the patch's name servers whatever
        // appendSystemDns says. `section` is a copy, so the patch in `state` stays unchanged.
        if (!enabled)
            section.nameserver.append(fromStd(kSystemDns));
        // Assigning through the reference replaces the whole section, so no key of the profile's
        // DNS is left over.
        dns = section.toJson();
        Json policy = Json::object();
        for (const auto &[pattern, servers] : section.nameserverPolicy)
            policy[toStd(pattern)] = splitServers(servers);
        dns["nameserver-policy"] = std::move(policy);
    }
    if (state.appendSystemDns) {
        Json &servers = dns["nameserver"];
        if (servers.is_null())
            servers = Json::array();
        else if (!servers.is_array())
            wrongShape("dns.nameserver", "a list", servers);
        // With a disabled profile section the entry was already appended above, and this search
        // keeps it from appearing twice.
        if (std::find(servers.begin(), servers.end(), Json(kSystemDns)) == servers.end())
            servers.push_back(kSystemDns);
    }
}

// The target of the profile's last MATCH rule that has one.
std::optional<QString> finalMatchTarget(const Json &rules)
{
    // Walking backwards makes the first hit the last MATCH rule. get_ref throws on anything but a
    // string, which is why mergedRules turns other entries into text before calling this.
    for (auto it = rules.rbegin(); it != rules.rend(); ++it) {
        const std::string &line = it->get_ref<const std::string &>();
        // Only lines that can be MATCH rules are taken apart.
        if (line.find("MATCH") == std::string::npos)
            continue;
        try {
            const auto parsed = config::ParsedRule::parse(fromStd(line));
            // The word alone proves nothing, as it may sit in a rule's payload, so the parsed
            // action decides. Lines that fail to parse are passed over.
            if (parsed.ruleAction == config::RuleAction::MATCH && parsed.ruleTarget && !parsed.ruleTarget->isEmpty())
                return parsed.ruleTarget;
        } catch (const config::RuleParseError &) {
        }
    }
    return std::nullopt;
}

// The profile's rules merged with the added ones; the value under "rules" is
// taken out, its key is left for the caller to drop.
Json mergedRules(Json &doc, const QList<config::Rule> &addedRules)
{
    // Starting from an empty list means a profile with no "rules", or null there, still ends up
    // with a list.
    Json rules = Json::array();
    if (const auto it = doc.find("rules"); it != doc.end()) {
        if (it->is_array()) {
            rules = std::move(*it);
            for (Json &r : rules) {
                if (!r.is_string())
                    r = textOf(r);
            }
        } else if (!it->is_null()) {
            wrongShape("rules", "a list", *it);
        }
    }
    if (addedRules.isEmpty())
        return rules;

    // Rules that cannot be taken apart keep their stored line and never count
    // as targeting MATCH.
    std::vector<std::optional<config::ParsedRule>> parsed;
    parsed.reserve(size_t(addedRules.size()));
    bool anyMatchTarget = false;
    for (const config::Rule &rule : addedRules) {
        try {
            // Each added rule pushes exactly one entry, a parsed one here or nullopt in the
            // handler, because the loop below pairs parsed[i] with addedRules[i].
            parsed.push_back(config::ParsedRule::parse(rule.value));
            const auto &target = parsed.back()->ruleTarget;
            anyMatchTarget = anyMatchTarget || (target && target->toUpper() == u"MATCH");
        } catch (const config::RuleParseError &) {
            parsed.push_back(std::nullopt);
        }
    }
    // The profile's rules are searched only if an added rule needs the answer. With
    // "DOMAIN,a.com,MATCH" added and "MATCH,Proxy" in the profile, the added rule is written with
    // the target "Proxy". If no final target is found, it keeps its stored line.
    const std::optional<QString> finalTarget = anyMatchTarget ? finalMatchTarget(rules) : std::nullopt;

    Json out = Json::array();
    out.get_ref<Json::array_t &>().reserve(size_t(addedRules.size()) + rules.size());
    for (qsizetype i = 0; i < addedRules.size(); ++i) {
        auto &p = parsed[size_t(i)];
        if (finalTarget && p && p->ruleTarget && p->ruleTarget->toUpper() == u"MATCH") {
            p->ruleTarget = finalTarget;
            out.push_back(toStd(p->value()));
        } else {
            out.push_back(toStd(addedRules.at(i).value));
        }
    }
    // The profile's rules follow the added ones because the core takes the first rule that
    // matches; behind a MATCH the added ones would not be reached.
    for (Json &r : rules)
        out.push_back(std::move(r));
    return out;
}

} // namespace

QString getProfilesDirPath()
{
    return QDir(AppPaths::instance().getHomeDirPath()).filePath(QStringLiteral("profiles"));
}

QString getCoreConfigPath()
{
    return QDir(AppPaths::instance().getHomeDirPath()).filePath(QStringLiteral("config.yaml"));
}

QString md5Hex(const QString &text)
{
    return QString::fromLatin1(QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5).toHex());
}

// Hashing gives any URL a name of fixed length without characters a file system rejects. The same
// URL, profile and kind lead to the same file on the next build.
QString providerFilePath(const QString &profilesPath, qint64 profileId, const QString &kind, const QString &url)
{
    return QStringList { profilesPath, QStringLiteral("providers"), QString::number(profileId), kind, md5Hex(url) }.join(u'/');
}

CampusHostMap unscrambleCampusHostsForConfig(const QString &value)
{
    return unscrambleCampusHosts(value);
}

Json buildCoreConfig(MakeRealProfileState state)
{
    // Only rawConfig is moved out; the helpers below still read other members of `state`.
    Json doc = std::move(state.rawConfig);
    if (doc.is_null())
        doc = Json::object();
    if (!doc.is_object())
        throw CoreConfigError("the profile's configuration is " + jsonTypeName(doc) + ", not a map");
    // The code below can add at most 24 keys before "rules", so 32 spare places keep the map from
    // growing, which would copy the profile's values. Check the number when adding keys.
    doc = withRoom(doc, 32);
    const ClashConfig &patch = state.realPatchConfig;

    doc["external-controller"] = enumStored(patch.externalController);
    doc["external-ui"] = "";
    doc["interface-name"] = "";
    doc["external-ui-url"] = "";
    doc["tcp-concurrent"] = patch.tcpConcurrent;
    doc["unified-delay"] = patch.unifiedDelay;
    doc["ipv6"] = patch.ipv6;
    doc["log-level"] = enumStored(patch.logLevel);
    // Placeholders: a profile without these keys gets them here, before
    // "keep-alive-interval", and the values are written below.
    doc["port"] = 0;
    doc["socks-port"] = 0;
    doc["keep-alive-interval"] = patch.keepAliveInterval;
    doc["mixed-port"] = patch.mixedPort;
    doc["port"] = patch.port;
    doc["socks-port"] = patch.socksPort;
    doc["redir-port"] = patch.redirPort;
    doc["tproxy-port"] = patch.tproxyPort;
    doc["find-process-mode"] = enumStored(patch.findProcessMode);
    doc["allow-lan"] = patch.allowLan;
    doc["mode"] = enumStored(patch.mode);
    setTun(doc, patch.tun);
    doc["geodata-loader"] = enumStored(patch.geodataLoader);
    setSnifferPorts(doc);
    objectAt(doc, "profile");
    setProviderPaths(doc, "proxy-providers", QStringLiteral("proxies"), state);
    setProviderPaths(doc, "rule-providers", QStringLiteral("rules"), state);
    objectAt(doc, "profile")["store-selected"] = false;
    // The Json constructor reads a list of pairs that each begin with a string as an object, not
    // as an array of arrays. The profile's own map is replaced whole.
    doc["geox-url"] = Json { { "mmdb", toStd(patch.geoXUrl.mmdb) },
                             { "asn", toStd(patch.geoXUrl.asn) },
                             { "geoip", toStd(patch.geoXUrl.geoip) },
                             { "geosite", toStd(patch.geoXUrl.geosite) } };
    // Only an unset user agent falls back to the default; one set to empty text is written as it
    // is.
    doc["global-ua"] = toStd(patch.globalUa.value_or(state.defaultUA));
    setHosts(doc, patch);
    setDns(doc, state);
    // This has to run before withRoom drops the key, since it takes the list out of the document.
    Json rules = mergedRules(doc, state.addedRules);
    doc = withRoom(doc, 1, "rules");
    // Appending to the underlying vector does not look for an equal key, so it relies on "rules"
    // having just been dropped.
    doc.get_ref<Json::object_t &>().emplace_back("rules", std::move(rules));
    return doc;
}

namespace {

// The worker's outcome: either the document, or an error text beside a null document.
struct BuildResult
{
    Json document;
    std::optional<std::string> error;
};

QCoro::Task<Json> awaitBuild(QFuture<BuildResult> future)
{
    BuildResult result;
    result = co_await future;
    // Only the text crosses from the worker, so whatever exception was caught there surfaces as
    // CoreConfigError.
    if (result.error)
        throw CoreConfigError(*result.error);
    // co_return does not move a member of a local by itself; without std::move the whole document
    // would be copied.
    co_return std::move(result.document);
}

struct WriteResult
{
    std::optional<std::string> error;
};

QCoro::Task<> awaitWrite(QFuture<WriteResult> future)
{
    WriteResult result;
    result = co_await future;
    // Folder, YAML and file errors caught in the worker all arrive as this one type, told apart
    // only by their text.
    if (result.error)
        throw std::runtime_error(*result.error);
}

} // namespace

// Not coroutines themselves: the input is moved into the worker through a
// shared pointer, and the coroutine only waits (see the GCC 12 note in CoreUtils).
QCoro::Task<Json> buildCoreConfigInBackground(MakeRealProfileState state)
{
    // The lambda's captures are const, but the object behind the pointer is not, so the state can
    // be moved out. That empties the input, so the lambda is good for one run.
    auto input = std::make_shared<MakeRealProfileState>(std::move(state));
    return awaitBuild(QtConcurrent::run([input]() -> BuildResult {
        try {
            return BuildResult { buildCoreConfig(std::move(*input)), std::nullopt };
        } catch (const std::exception &e) {
            return BuildResult { Json(), std::string(e.what()) };
        }
    }));
}

std::string coreConfigFileText(const Json &document)
{
    return scrambleConfigText(toYaml(document));
}

namespace {

// The file at `path`, its folder created; written aside and renamed on commit.
std::unique_ptr<QSaveFile> openForWriting(const QString &path)
{
    const QFileInfo info(path);
    if (!QDir().mkpath(info.absolutePath()))
        throw std::runtime_error("cannot create the folder of " + toStd(path));
    // QSaveFile cannot be moved, hence the pointer. Destroying it without a commit discards the
    // temporary file, so an exception in a caller leaves the file at `path` as it was.
    auto file = std::make_unique<QSaveFile>(path);
    if (!file->open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + toStd(path) + ": " + toStd(file->errorString()));
    return file;
}

void writeAll(QSaveFile &file, std::string_view text)
{
    // Both -1 and a short count fail this comparison, so a partly written piece is an error too.
    if (file.write(text.data(), qint64(text.size())) != qint64(text.size()))
        throw std::runtime_error("cannot write " + toStd(file.fileName()) + ": " + toStd(file.errorString()));
}

void commit(QSaveFile &file)
{
    // The rename happens here, and an earlier write error also makes it fail, so the result
    // decides whether the new content is in place.
    if (!file.commit())
        throw std::runtime_error("cannot write " + toStd(file.fileName()) + ": " + toStd(file.errorString()));
}

} // namespace

void writeFileEnsuringExists(const QString &path, std::string_view text)
{
    const auto file = openForWriting(path);
    writeAll(*file, text);
    commit(*file);
}

void writeCoreConfigFileNow(const Json &document, const QString &path)
{
    const auto file = openForWriting(path);
    ConfigScrambler scrambler([&file](std::string_view piece) { writeAll(*file, piece); });
    writeYaml(document, [&scrambler](std::string_view chunk) { scrambler.feed(chunk); });
    // This has to follow the last chunk and precede the commit, while the file still accepts
    // writes.
    scrambler.finish();
    commit(*file);
}

QCoro::Task<> writeCoreConfigFile(Json document, QString path)
{
    // The default is resolved on the calling thread, before the worker copies the path.
    if (path.isEmpty())
        path = getCoreConfigPath();
    auto input = std::make_shared<Json>(std::move(document));
    return awaitWrite(QtConcurrent::run([input, path]() -> WriteResult {
        try {
            writeCoreConfigFileNow(*input, path);
            return WriteResult {};
        } catch (const std::exception &e) {
            return WriteResult { std::string(e.what()) };
        }
    }));
}

} // namespace tv::core
