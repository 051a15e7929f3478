#pragma once

// The application's own HTTP traffic goes through the core while the proxy
// runs and directly otherwise; that choice is made here, once per request.
//
// `installAppHttpOverrides` makes it the choice of every HTTP client of the
// process (Qt's application proxy factory). `HttpService` is the client of the
// profile downloads: each of its requests also carries the subscription user
// agent, looked up anew per request. Server certificates are always verified.
//
// GUI thread only.

#include "app/base/Enums.h"

#include <QCoroTask>
#include <QList>
#include <QNetworkProxyFactory>
#include <QObject>
#include <QUrl>
#include <functional>
#include <optional>
#include <stdexcept>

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

struct HttpResponse
{
    int status = 0;
    QUrl url; // after redirects
    QList<std::pair<QByteArray, QByteArray>> headers; // names in lower case
    QByteArray body;

    QByteArray header(const QByteArray &name) const;
};

// A failed request. The message is what the caller shows: the texts of
// unknownNetworkError and networkException for those two cases, otherwise
// the client's own error text.
class HttpServiceError : public std::runtime_error
{
public:
    HttpServiceError(HttpErrorKind kind, const QString &message, std::optional<int> status = std::nullopt);

    HttpErrorKind kind() const { return m_kind; }
    QString message() const { return QString::fromUtf8(what()); }
    std::optional<int> status() const { return m_status; }

private:
    HttpErrorKind m_kind;
    std::optional<int> m_status;
};

class HttpService : public QObject
{
    Q_OBJECT

public:
    explicit HttpService(QObject *parent = nullptr);
    ~HttpService() override;

    static HttpService &instance();

    // GET with the body as bytes. Throws HttpServiceError.
    QCoro::Task<HttpResponse> getFileResponseForUrl(QUrl url);
    // GET with the body read as UTF-8 text. Throws HttpServiceError.
    QCoro::Task<QString> getText(QUrl url);

    QNetworkAccessManager *network() const { return m_network; }

private:
    QNetworkAccessManager *m_network;
};

} // namespace tv::core
