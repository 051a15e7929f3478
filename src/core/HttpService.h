#pragma once

// The application's own HTTP traffic goes through the core while the proxy
// runs and directly otherwise; that choice is made here, once per request.
//
// `installAppHttpOverrides` makes it the choice of every HTTP client of the
// process (Qt's application proxy factory). `HttpService` is the client of the
// profile downloads, sent through the request frame (HttpClient): each of its
// requests also carries the subscription user agent, looked up anew per
// request. Server certificates are always verified.
//
// GUI thread only.

#include "core/HttpClient.h"

#include <QCoroTask>
#include <QList>
#include <QNetworkProxyFactory>
#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>

class QNetworkAccessManager;

namespace tv::state {
class ProviderContainer;
}

namespace tv::core {

// What the proxy choice and the user agent are read from, per request.
struct HttpProxyInputs
{
    std::function<int()> mixedPort; // the stored settings' mixed port
    std::function<bool()> isStarted; // the proxy runs (its run time is set)
    std::function<std::optional<QString>()> globalUa; // "global-ua" of the core-configuration patch
};

// Replaces the process-wide inputs (until then: port 7892, not started, no
// global user agent).
void setHttpProxyInputs(HttpProxyInputs inputs);
// The inputs read from the application's state providers.
HttpProxyInputs httpProxyInputsFrom(state::ProviderContainer &container);

// "DIRECT", or "PROXY localhost:" and the mixed port while the proxy runs.
// 127.0.0.1 always goes direct.
QString proxyForUrl(const QUrl &url);

// "Pelmora/v<version> clash-verge Platform/macos".
QString buildSubscriptionUserAgent(const QString &version);
// The global user agent of the patch when it is not blank, else the
// subscription user agent of this application's version.
QString subscriptionUserAgent();

// Qt's form of proxyForUrl, for URL requests of any HTTP client.
class AppProxyFactory : public QNetworkProxyFactory
{
public:
    QList<QNetworkProxy> queryProxy(const QNetworkProxyQuery &query) override;
};

// Installs AppProxyFactory for the whole process (at start).
void installAppHttpOverrides();

class HttpService : public QObject
{
    Q_OBJECT

public:
    explicit HttpService(QObject *parent = nullptr);
    ~HttpService() override;

    static HttpService &instance();

    // GET with the body as bytes (HttpReply::raw). Throws HttpError whose
    // shown text is what the caller shows: the texts of unknownNetworkError
    // and networkException for those two cases, otherwise the client's own
    // error text; a bad response carries the reply and so its status.
    QCoro::Task<HttpReply> getFileResponseForUrl(QUrl url);
    // GET with the body read as UTF-8 text. Throws HttpError as above.
    QCoro::Task<QString> getText(QUrl url);

    QNetworkAccessManager *network() const { return m_client->network(); }

    // Bodies above this many bytes are not read further and the request fails
    // with downloadTooLargeText (default 50 MB).
    static constexpr qint64 defaultDownloadLimitBytes = 50LL * 1024 * 1024;
    void setDownloadLimit(qint64 bytes);
    qint64 downloadLimit() const;
    static QString downloadTooLargeText(qint64 limitBytes);

private:
    HttpClient *m_client;
};

} // namespace tv::core
