#include "core/HttpService.h"

#include "app/base/AppLogger.h"
#include "app/state/DerivedProviders.h"
#include "app/state/Providers.h"
#include "l10n/AppLocalizations.h"

#include <QCoreApplication>
#include <QCoroNetworkReply>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>
#include <QPointer>

namespace tv::core {

namespace {

HttpProxyInputs &inputs()
{
    static HttpProxyInputs current;
    return current;
}

int mixedPort()
{
    return inputs().mixedPort ? inputs().mixedPort() : 7892;
}

bool isStarted()
{
    return inputs().isStarted && inputs().isStarted();
}

QString errorText(QNetworkReply::NetworkError error)
{
    switch (error) {
    case QNetworkReply::ConnectionRefusedError:
        return QStringLiteral("connection refused");
    case QNetworkReply::RemoteHostClosedError:
        return QStringLiteral("connection closed by the server");
    case QNetworkReply::HostNotFoundError:
        return QStringLiteral("host not found");
    default:
        return QString();
    }
}

// The three cases of a failed download: unclassified errors, error answers of
// the server, and every other failure (passed on as it is).
HttpServiceError mapReplyError(QNetworkReply *reply)
{
    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QString text = reply->errorString().isEmpty() ? errorText(reply->error()) : reply->errorString();
    auto &texts = l10n::AppLocalizations::current();
    if (statusAttr.isValid()) {
        // The server answered, with an error status.
        return HttpServiceError(HttpErrorKind::badResponse, texts.networkException(), statusAttr.toInt());
    }
    switch (reply->error()) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return HttpServiceError(HttpErrorKind::connectionTimeout, text);
    case QNetworkReply::OperationCanceledError:
        return HttpServiceError(HttpErrorKind::cancel, text);
    case QNetworkReply::SslHandshakeFailedError:
        return HttpServiceError(HttpErrorKind::badCertificate, text);
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::HostNotFoundError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::TooManyRedirectsError:
    case QNetworkReply::InsecureRedirectError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyAuthenticationRequiredError:
        return HttpServiceError(HttpErrorKind::connectionError, text);
    default:
        return HttpServiceError(HttpErrorKind::unknown, texts.unknownNetworkError());
    }
}

} // namespace

void setHttpProxyInputs(HttpProxyInputs next)
{
    inputs() = std::move(next);
}

HttpProxyInputs httpProxyInputsFrom(state::ProviderContainer &container)
{
    HttpProxyInputs in;
    in.mixedPort = [&container] { return container.read(state::configProvider).patchClashConfig.mixedPort; };
    in.isStarted = [&container] { return container.read(state::isStartProvider); };
    in.globalUa = [&container] { return container.read(state::patchClashConfigProvider).globalUa; };
    return in;
}

QString proxyForUrl(const QUrl &url)
{
    if (url.host() == u"127.0.0.1")
        return QStringLiteral("DIRECT");
    const int port = mixedPort();
    const bool started = isStarted();
    AppLogger::instance().log(QStringLiteral("find ") + url.toString() + QStringLiteral(" proxy:")
                              + (started ? QStringLiteral("true") : QStringLiteral("false")));
    if (started)
        return QStringLiteral("PROXY localhost:") + QString::number(port);
    return QStringLiteral("DIRECT");
}

QString buildSubscriptionUserAgent(const QString &version)
{
    return QStringLiteral("Pelmora/v") + version + QStringLiteral(" clash-verge Platform/macos");
}

QString subscriptionUserAgent()
{
    if (inputs().globalUa) {
        const std::optional<QString> ua = inputs().globalUa();
        if (ua && !ua->trimmed().isEmpty())
            return ua->trimmed();
    }
    return buildSubscriptionUserAgent(QCoreApplication::applicationVersion());
}

QList<QNetworkProxy> AppProxyFactory::queryProxy(const QNetworkProxyQuery &query)
{
    if (query.queryType() != QNetworkProxyQuery::UrlRequest)
        return { QNetworkProxy(QNetworkProxy::NoProxy) };
    const QString directive = proxyForUrl(query.url());
    const QString prefix = QStringLiteral("PROXY localhost:");
    if (directive.startsWith(prefix)) {
        const quint16 port = quint16(directive.mid(prefix.size()).toUInt());
        return { QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("localhost"), port) };
    }
    return { QNetworkProxy(QNetworkProxy::NoProxy) };
}

void installAppHttpOverrides()
{
    QNetworkProxyFactory::setApplicationProxyFactory(new AppProxyFactory());
}

QByteArray HttpResponse::header(const QByteArray &name) const
{
    const QByteArray lower = name.toLower();
    for (const auto &h : headers) {
        if (h.first == lower)
            return h.second;
    }
    return {};
}

HttpServiceError::HttpServiceError(HttpErrorKind kind, const QString &message, std::optional<int> status)
    : std::runtime_error(message.toStdString())
    , m_kind(kind)
    , m_status(status)
{
}

HttpService::HttpService(QObject *parent)
    : QObject(parent)
    , m_network(new QNetworkAccessManager(this))
{
    // Its own instance of the process-wide choice, so the service follows the
    // proxy state whether or not the factory was installed for the process.
    m_network->setProxyFactory(new AppProxyFactory());
}

HttpService::~HttpService() = default;

HttpService &HttpService::instance()
{
    static HttpService *service = new HttpService();
    return *service;
}

QCoro::Task<HttpResponse> HttpService::getFileResponseForUrl(QUrl url)
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::UserAgentHeader, subscriptionUserAgent());
    QPointer<QNetworkReply> reply = m_network->get(request);
    co_await qCoro(reply.data()).waitForFinished();
    if (!reply) {
        AppLogger::instance().log(QStringLiteral("getFileResponseForUrl error request ended"));
        throw HttpServiceError(HttpErrorKind::unknown, l10n::AppLocalizations::current().unknownNetworkError());
    }
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError) {
        const HttpServiceError error = mapReplyError(reply);
        AppLogger::instance().log(QStringLiteral("getFileResponseForUrl error ") + reply->errorString());
        throw error;
    }
    HttpResponse response;
    response.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    response.url = reply->url();
    for (const auto &pair : reply->rawHeaderPairs())
        response.headers.append({ pair.first.toLower(), pair.second });
    response.body = reply->readAll();
    co_return response;
}

QCoro::Task<QString> HttpService::getText(QUrl url)
{
    HttpResponse response;
    response = co_await getFileResponseForUrl(std::move(url));
    co_return QString::fromUtf8(response.body);
}

} // namespace tv::core
