#pragma once

// The update check without its dialogs: where the update manifest lives (the
// remote application configuration's "UpdateUrl", a URL or a DNS name whose
// TXT records hold the JSON), how it is read for this machine, and whether its
// version is newer than the running one. Nothing here raises to its caller.

#include "base/Json.h"

#include <QUrl>
#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace tv::panel {

class PanelApiClient;
class ApiHostResolver;

struct UpdateManifest
{
    QString version;
    QString body;
    std::optional<QString> downloadUrl;
    // The hosts a download link may point at: the manifest's own (its URL's
    // host, or the DNS name it was read from) and the remote configuration's.
    QStringList linkHosts;
};

// What is handed to the controller when a newer version exists.
struct UpdateInfo
{
    QString version; // as received ("v" kept)
    QString body;
    std::optional<QString> downloadUrl;
    QStringList linkHosts; // as in UpdateManifest
};

// Whether a download link may be opened: https only, on one of `hosts`
// (compared without case).
bool isAllowedDownloadLink(const QUrl &url, const QStringList &hosts);

// The manifest location used when no remote configuration can be had. A
// setting of the build; tests point it at a stand-in.
QString &defaultUpdateManifestUrl();

// "arm" or "amd": on macOS from `uname -m` ("arm64" -> arm), else "amd". The
// program's path is a setting so tests run a recorder.
QString &unameProgramPath();
QCoro::Task<QString> cpuArchitecture();

UpdateManifest normalizeUpdateManifest(const Json &manifest, const QString &architecture);

// -1, 0 or 1 as a is older than, equal to or newer than b (major, minor, patch,
// then the build after "+"). Throws std::invalid_argument when a part is not
// an integer.
int compareVersions(const QString &a, const QString &b);

struct UpdateCheckSources
{
    PanelApiClient *client = nullptr;
    ApiHostResolver *resolver = nullptr; // none: no remote configuration
    // The architecture; cpuArchitecture() when none.
    std::function<QCoro::Task<QString>()> architecture;
};

// The normalised manifest, or none on any failure.
QCoro::Task<std::optional<UpdateManifest>> fetchUpdateManifest(UpdateCheckSources sources);

// An update when the manifest's version is strictly newer than `localVersion`;
// none otherwise and on every failure.
QCoro::Task<std::optional<UpdateInfo>> fetchUpdateInfo(UpdateCheckSources sources, QString localVersion);

// The version with every lower-case "v" removed, trimmed.
QString plainVersion(const QString &version);

} // namespace tv::panel
