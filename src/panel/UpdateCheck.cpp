/*
 * Finds the update manifest, reduces it to one version, text and link for this machine, and
 * compares it with the running version. fetchUpdateInfo drives the chain: fetchUpdateManifest
 * settles the architecture and the location, reads the JSON over HTTP or from DNS TXT records, and
 * has normalizeUpdateManifest fill in defaults and overrides. The hosts collected on the way
 * travel with the result, in the form isAllowedDownloadLink takes. Failures along the chain come
 * back as an empty optional, so a caller cannot tell "no update" from "could not check".
 */
#include "panel/UpdateCheck.h"

#include "panel/ApiHostResolver.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelTexts.h"
#include "panel/RemoteDocuments.h"

#include <QCoroProcess>
#include <algorithm>
#include <QProcess>
#include <QStringList>
#include <QSysInfo>
#include <stdexcept>

namespace tv::panel {

namespace {

// The value's text form when the key is present and not null.
std::optional<QString> textOf(const Json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto it = object.find(key);
    if (it == object.end() || it->is_null())
        return std::nullopt;
    // A value that is not a string is turned into text rather than refused, so a version written
    // as the number 2 can still be read.
    return it->is_string() ? fromStd(it->get<std::string>()) : jsonText(*it);
}

// The sign tests are needed because toLongLong accepts "+5" and "-1". Empty, non-numeric and
// overflowing parts already leave ok false.
qint64 versionPart(const QString &text)
{
    bool ok = false;
    const qint64 v = text.toLongLong(&ok, 10);
    if (!ok || text.isEmpty() || text.startsWith(u'+') || text.startsWith(u'-'))
        throw std::invalid_argument("version part is not an integer: " + text.toStdString());
    return v;
}

int order(qint64 a, qint64 b)
{
    return a < b ? -1 : (a > b ? 1 : 0);
}

} // namespace

// Returns a reference to a static, so assigning through it changes the location for later fetches
// in the whole process.
QString &defaultUpdateManifestUrl()
{
    static QString url = QStringLiteral("https://tarnvale-updates.oss-accelerate.aliyuncs.com/vyq/update.json");
    return url;
}

QString &unameProgramPath()
{
    // An absolute path, so the start does not depend on the PATH the application inherited.
    static QString path = QStringLiteral("/usr/bin/uname");
    return path;
}

QCoro::Task<QString> cpuArchitecture()
{
    // Other systems answer at once without starting a process. From here on, a failed start, a bad
    // exit or an exception also ends in "amd", so callers need no error path.
    if (QSysInfo::productType() != QLatin1String("macos"))
        co_return QStringLiteral("amd");
    try {
        QProcess process;
        process.setProgram(unameProgramPath());
        process.setArguments({ QStringLiteral("-m") });
        auto run = qCoro(process);
        const bool started = co_await run.start();
        if (!started)
            co_return QStringLiteral("amd");
        // Waits at most five seconds. The result of the wait is not examined: only the output
        // "arm64" gives "arm", so empty output ends as "amd".
        co_await run.waitForFinished(5000);
        if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
            co_return QStringLiteral("amd");
        const QString out = QString::fromUtf8(process.readAllStandardOutput()).trimmed();
        co_return out == QLatin1String("arm64") ? QStringLiteral("arm") : QStringLiteral("amd");
    } catch (...) {
        co_return QStringLiteral("amd");
    }
}

// Works from general to specific: fixed defaults, then the top-level keys, then the "macos" entry.
// With version 1.4.0 and a body at the top, and a macos entry holding only version 1.4.1 and
// "download_url_amd", an "amd" machine gets 1.4.1, that link and the top-level body.
UpdateManifest normalizeUpdateManifest(const Json &manifest, const QString &architecture)
{
    UpdateManifest out;
    // Set before anything is read, so an exception at any later point still leaves a version and a
    // body to return.
    out.version = QStringLiteral("1.0.0");
    out.body = texts::message("newVersionReleased", "New version released");
    try {
        out.version = textOf(manifest, "version").value_or(QStringLiteral("1.0.0"));
        if (auto body = textOf(manifest, "body"))
            out.body = *body;
        out.downloadUrl = textOf(manifest, "download_url");
        if (manifest.is_object()) {
            const auto platforms = manifest.find("platforms");
            if (platforms != manifest.end() && platforms->is_object()) {
                const auto mac = platforms->find("macos");
                if (mac != platforms->end() && mac->is_object()) {
                    try {
                        // Within the macos entry the plain key belongs to "arm"; any other
                        // architecture reads "download_url_amd". If the chosen key is missing, the
                        // top-level link stays.
                        const char *linkKey = architecture == QLatin1String("arm") ? "download_url" : "download_url_amd";
                        if (auto link = textOf(*mac, linkKey))
                            out.downloadUrl = *link;
                        if (auto body = textOf(*mac, "body"))
                            out.body = *body;
                        if (auto version = textOf(*mac, "version"))
                            out.version = *version;
                    } catch (...) {
                        // What was read so far stands.
                    }
                }
            }
        }
    } catch (...) {
        // A version and a body are always there.
    }
    return out;
}

// Compares numerically, part by part, so 1.10.0 is newer than 1.9.3. Missing parts count as 0,
// which makes 1.2 equal to 1.2.0, and 1.2.0+5 is newer than 1.2+3 by its build alone.
int compareVersions(const QString &a, const QString &b)
{
    struct Parsed
    {
        qint64 major = 0, minor = 0, patch = 0, build = 0;
    };
    auto parse = [](const QString &text) {
        Parsed p;
        const qsizetype plus = text.indexOf(u'+');
        const QString main = plus < 0 ? text : text.left(plus);
        const QStringList parts = main.split(u'.');
        p.major = versionPart(parts.value(0));
        p.minor = parts.size() > 1 ? versionPart(parts.at(1)) : 0;
        p.patch = parts.size() > 2 ? versionPart(parts.at(2)) : 0;
        if (plus >= 0) {
            const QString rest = text.mid(plus + 1);
            // The build ends at a second "+": 1.2.0+7+x has build 7, and the x is never parsed.
            const qsizetype next = rest.indexOf(u'+');
            p.build = versionPart(next < 0 ? rest : rest.left(next));
        }
        return p;
    };
    const Parsed pa = parse(a);
    const Parsed pb = parse(b);
    if (int c = order(pa.major, pb.major))
        return c;
    if (int c = order(pa.minor, pb.minor))
        return c;
    if (int c = order(pa.patch, pb.patch))
        return c;
    return order(pa.build, pb.build);
}

QString plainVersion(const QString &version)
{
    QString v = version;
    v.remove(u'v');
    return v.trimmed();
}

// The sources are copied into the coroutine, but client and resolver are plain pointers, so both
// objects must outlive the awaited calls. Without a client the result is always empty.
QCoro::Task<std::optional<UpdateManifest>> fetchUpdateManifest(UpdateCheckSources sources)
{
    try {
        QString architecture;
        if (sources.architecture)
            architecture = co_await sources.architecture();
        else
            architecture = co_await cpuArchitecture();

        std::optional<QString> location;
        if (sources.resolver) {
            // Has its own catch so that a failed remote configuration falls back to the default
            // location instead of ending the check.
            try {
                const RemoteAppConfig config = co_await sources.resolver->getRemoteConfig();
                location = config.UpdateUrl;
            } catch (...) {
                location.reset();
            }
        }
        if (!location)
            location = defaultUpdateManifestUrl();

        std::optional<Json> object;
        // The prefix alone tells the two kinds apart; any location without it is looked up as a
        // DNS name.
        if (!location->startsWith(QLatin1String("http://")) && !location->startsWith(QLatin1String("https://"))) {
            if (!sources.client)
                co_return std::nullopt;
            object = co_await sources.client->resolveJsonByTxt(*location);
            if (!object)
                co_return std::nullopt;
        } else {
            if (!sources.client)
                co_return std::nullopt;
            HttpRequest request;
            request.method = "GET";
            request.url = *location;
            // Asks for text because decodeRemoteJson, not the client, turns this reply into JSON.
            request.replyAs = ReplyAs::text;
            request.headers.append({ QByteArrayLiteral("accept"), QByteArrayLiteral("application/json") });
            const HttpReply reply = co_await sources.client->send(request);
            if (!reply.body || reply.raw.isEmpty())
                co_return std::nullopt;
            object = decodeRemoteJson(*reply.body);
            if (!object || !object->is_object())
                co_return std::nullopt;
        }
        // Needed for the TXT path, which so far has only checked that something was found.
        if (!object->is_object())
            co_return std::nullopt;
        UpdateManifest manifest = normalizeUpdateManifest(*object, architecture);
        // Mirrors the two kinds of location: a URL gives its host, a DNS name is itself the host.
        const QString manifestHost = location->contains(QLatin1String("://")) ? QUrl(*location).host() : location->trimmed();
        // Stored in lower case because the contains() test below is case-sensitive and would
        // otherwise let the same host in twice.
        if (!manifestHost.isEmpty())
            manifest.linkHosts.append(manifestHost.toLower());
        for (const QString &source : configSources()) {
            const QString host = QUrl(source).host().toLower();
            if (!host.isEmpty() && !manifest.linkHosts.contains(host))
                manifest.linkHosts.append(host);
        }
        co_return manifest;
    } catch (...) {
        co_return std::nullopt;
    }
}

// The whole host must match, so a subdomain of a listed host is refused, and an empty list refuses
// every link.
bool isAllowedDownloadLink(const QUrl &url, const QStringList &hosts)
{
    if (!url.isValid() || url.scheme() != QLatin1String("https") || url.host().isEmpty())
        return false;
    const QString host = url.host().toLower();
    return std::any_of(hosts.begin(), hosts.end(), [&host](const QString &allowed) { return allowed.toLower() == host; });
}

QCoro::Task<std::optional<UpdateInfo>> fetchUpdateInfo(UpdateCheckSources sources, QString localVersion)
{
    try {
        const std::optional<UpdateManifest> manifest = co_await fetchUpdateManifest(sources);
        if (!manifest)
            co_return std::nullopt;
        // Below 1 covers equal and older. Only the comparison uses stripped versions: v1.10.0
        // against 1.9.3 is an update, and info keeps "v1.10.0". A version that does not parse
        // throws and ends in the catch below.
        if (compareVersions(plainVersion(manifest->version), plainVersion(localVersion)) < 1)
            co_return std::nullopt;
        UpdateInfo info;
        info.version = manifest->version;
        info.body = manifest->body;
        info.downloadUrl = manifest->downloadUrl;
        info.linkHosts = manifest->linkHosts;
        co_return info;
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace tv::panel
