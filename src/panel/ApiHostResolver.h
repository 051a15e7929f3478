#pragma once

// Finds the panel's API host. The remote application configuration is fetched
// from every configured source at once (URL or DNS TXT); the hosts it lists are
// probed two at a time, a pair every 200 ms, and the first host whose
// "/guest/comm/config" answers 200 becomes the API base (`apiBaseUrl`). The
// first configuration received is kept as `cachedRemoteConfig`.
//
// Offline mode takes the first listed host without probing and stays on until
// a `recheck` finds the panel again.

#include "panel/PanelHttp.h"
#include "panel/RemoteAppConfig.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPromise>
#include <QSet>

#include <chrono>
#include <memory>
#include <optional>

namespace tv::panel {

class PanelApiClient;

// The sources of the remote configuration: URLs and domain names, in order.
// The default is the operator's object-storage document; a deployment or a
// test points it elsewhere.
QStringList &configSources();
QString defaultConfigSource();

// Destroying the resolver ends a discovery in progress with a cancel error
// and every request it has in flight.
class ApiHostResolver : public QObject
{
    Q_OBJECT

public:
    static constexpr qint64 maxConfigBytes = 5242880;

    explicit ApiHostResolver(PanelApiClient &client, QObject *parent = nullptr);
    ~ApiHostResolver() override;

    static ApiHostResolver &instance();

    // "CONFIG_ERROR", "API_HOST_ERROR", "OFFLINE_MODE", "NETWORK_ERROR" or none.
    std::optional<QString> lastErrorCode;
    // Set by offline mode and by a failed recheck; cleared by a successful one.
    bool offlineMode = false;
    bool offline() const { return offlineMode; }

    // The cached configuration, else a discovery. Throws PanelError as discovery does.
    QCoro::Task<RemoteAppConfig> getRemoteConfig();
    // One run at a time; concurrent callers share its outcome. Throws PanelError
    // "所有配置源都失败" or "所有配置源的hosts API都不可用".
    QCoro::Task<RemoteAppConfig> discover();
    // True when a usable API base is known, running a discovery when needed.
    QCoro::Task<bool> ensureApiHost();
    // Forgets the cached configuration and the error code and looks again.
    QCoro::Task<bool> recheck();
    // Offline mode; throws std::invalid_argument when the host found is not a
    // URL with a host (the API base then stays as it was).
    QCoro::Task<> enterOfflineMode();
    // Whether a ".yaml" profile is stored (offline mode has something to run).
    bool hasLocalProfile() const;

    // One source: a URL fetched, a domain looked up; none on any failure.
    QCoro::Task<std::optional<RemoteAppConfig>> fetchConfigSource(QString source);
    QCoro::Task<std::optional<RemoteAppConfig>> fetchConfigByTxt(QString domain);
    // The base URL of `host` when its "/guest/comm/config" answers 200.
    QCoro::Task<std::optional<QString>> probeHost(QString host);

    HttpClient &http() { return *m_http; }
    // The directory whose ".yaml" files count as local profiles; unset: the
    // "profiles" folder of the application support directory.
    QString profilesDir;
    std::chrono::milliseconds probeInterval{200};
    std::chrono::milliseconds offlineSourceAllowance{5000};

private:
    struct Run;

    QCoro::Task<> runSource(std::shared_ptr<Run> run, QCoro::Task<std::optional<RemoteAppConfig>> source);
    QCoro::Task<> runProbe(std::shared_ptr<Run> run, QString host);
    QCoro::Task<> probeHosts(std::shared_ptr<Run> run);
    void onSourceDone(const std::shared_ptr<Run> &run, const std::optional<RemoteAppConfig> &config);
    void addHosts(const std::shared_ptr<Run> &run, const QStringList &hosts);
    void checkAllProbed(const std::shared_ptr<Run> &run);
    void completeHostFound(const std::shared_ptr<Run> &run, const std::optional<QString> &base);
    void failRun(const std::shared_ptr<Run> &run, const QString &code, const QString &text);
    bool applyBase(const QString &base);

    PanelApiClient &m_client;
    HttpClient *m_http;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    std::shared_ptr<Run> m_run;
    std::optional<QFuture<RemoteAppConfig>> m_running;
};

} // namespace tv::panel
