/*
 * Decides for each URL request whether it travels through the local proxy port or directly, and
 * downloads profile files under that choice. The inputs sit in one process-wide record, which
 * reflects the application's state only once setHttpProxyInputs has filled it; until then
 * fallbacks apply. proxyForUrl turns the inputs into a text directive, and AppProxyFactory
 * translates that into Qt's proxy objects. A download runs through HttpClient and has its status
 * judged here; failures other than the size guard's are reclassified by downloadError before they
 * reach the caller.
 */
#include "core/HttpService.h"

#include "base/AppLogger.h"
#include "state/DerivedProviders.h"
#include "state/Providers.h"
#include "l10n/AppLocalizations.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

namespace tv::core {

namespace {

// Built on first use, so a request made before start-up has set anything finds empty functions,
// which the readers below test for before calling.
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

// The three cases of a failed download: unclassified errors, error answers of
// the server, and every other failure (passed on as it is). The network
// layer's failures are classified by its own code here, not by the frame's
// view (which serves the panel's retries).
HttpError downloadError(const HttpError &error)
{
    // Both helpers below keep the error text, the reply and the network code; they differ in the
    // message. passOn freezes the text shown so far as the message, unknown puts the translated
    // text in its place.
    auto &texts = l10n::AppLocalizations::current();
    auto passOn = [&error](HttpErrorKind kind) {
        HttpError out(kind, error.error(), error.shownText(), error.reply());
        out.networkError = error.networkError;
        return out;
    };
    auto unknown = [&error, &texts] {
        HttpError out(HttpErrorKind::unknown, error.error(), texts.unknownNetworkError(), error.reply());
        out.networkError = error.networkError;
        return out;
    };
    // Tested before the network code, because Qt has codes for HTTP error statuses too
    // (ContentNotFoundError for a 404), and the switch below would turn those into the unknown
    // case.
    if (error.kind() == HttpErrorKind::badResponse) {
        // The server answered, with an error status.
        HttpError out(HttpErrorKind::badResponse, error.error(), texts.networkException(), error.reply());
        out.networkError = error.networkError;
        return out;
    }
    // Without a network code the failure arose in the client itself, so its own kind stands; only
    // an unclassified one gets the general text.
    if (error.networkError == QNetworkReply::NoError)
        return error.kind() == HttpErrorKind::unknown ? unknown() : passOn(error.kind());
    switch (error.networkError) {
    case QNetworkReply::TimeoutError:
    case QNetworkReply::ProxyTimeoutError:
        return passOn(HttpErrorKind::connectionTimeout);
    case QNetworkReply::OperationCanceledError:
        return passOn(HttpErrorKind::cancel);
    case QNetworkReply::SslHandshakeFailedError:
        return passOn(HttpErrorKind::badCertificate);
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
        return passOn(HttpErrorKind::connectionError);
    default:
        return unknown();
    }
}

} // namespace

void setHttpProxyInputs(HttpProxyInputs next)
{
    inputs() = std::move(next);
}

// The functions hold a reference to the container, so it must outlive their use as inputs. Each
// call reads the provider again, so a changed port, run state or user agent counts from the next
// request.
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
    // Exact text match, made before the inputs are read or anything is logged; the name
    // "localhost" does not match it.
    if (url.host() == u"127.0.0.1")
        return QStringLiteral("DIRECT");
    const int port = mixedPort();
    const bool started = isStarted();
    AppLogger::instance().log(QStringLiteral("find ") + url.toString() + QStringLiteral(" proxy:")
                              + (started ? QStringLiteral("true") : QStringLiteral("false")));
    // queryProxy takes this text apart by the same prefix, so the two literals must change
    // together.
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
    // A value of blanks only falls through to the built-in agent; otherwise the surrounding blanks
    // are cut, so " abc " is sent as "abc".
    if (inputs().globalUa) {
        const std::optional<QString> ua = inputs().globalUa();
        if (ua && !ua->trimmed().isEmpty())
            return ua->trimmed();
    }
    return buildSubscriptionUserAgent(QCoreApplication::applicationVersion());
}

QList<QNetworkProxy> AppProxyFactory::queryProxy(const QNetworkProxyQuery &query)
{
    // Plain socket and server queries carry no URL to judge, so they go direct.
    if (query.queryType() != QNetworkProxyQuery::UrlRequest)
        return { QNetworkProxy(QNetworkProxy::NoProxy) };
    const QString directive = proxyForUrl(query.url());
    const QString prefix = QStringLiteral("PROXY localhost:");
    if (directive.startsWith(prefix)) {
        // What follows the prefix is the port: "PROXY localhost:7892" gives 7892.
        const quint16 port = quint16(directive.mid(prefix.size()).toUInt());
        return { QNetworkProxy(QNetworkProxy::HttpProxy, QStringLiteral("localhost"), port) };
    }
    return { QNetworkProxy(QNetworkProxy::NoProxy) };
}

void installAppHttpOverrides()
{
    // Qt takes ownership of the factory, and installing another one deletes it.
    QNetworkProxyFactory::setApplicationProxyFactory(new AppProxyFactory());
}

HttpService::HttpService(QObject *parent)
    : QObject(parent)
    , m_client(new HttpClient(this))
{
    // Its own instance of the process-wide choice, so the service follows the
    // proxy state whether or not the factory was installed for the process.
    m_client->network()->setProxyFactory(new AppProxyFactory());
    // Redirects as a browser follows them, never from https down to http.
    m_client->maxRedirects = 50;
    m_client->refuseInsecureRedirects = true;
    setDownloadLimit(defaultDownloadLimitBytes);
}

// Limit and text are set together because getFileResponseForUrl recognises the guard's failure by
// comparing its error with this text. A negative limit turns the guard off.
void HttpService::setDownloadLimit(qint64 bytes)
{
    m_client->sizeGuard.limit = bytes;
    m_client->sizeGuard.measure = SizeMeasure::bytes;
    m_client->sizeGuard.errorText = downloadTooLargeText(bytes);
}

qint64 HttpService::downloadLimit() const
{
    return m_client->sizeGuard.limit;
}

QString HttpService::downloadTooLargeText(qint64 limitBytes)
{
    // 52428800 bytes divided by 1048576 reads "50 MB"; a fraction is kept, so 1572864 bytes read
    // "1.5 MB".
    return QStringLiteral("The download is larger than the limit of %1 MB").arg(double(limitBytes) / (1024.0 * 1024.0));
}

HttpService::~HttpService() = default;

HttpService &HttpService::instance()
{
    // Made at the first call and not deleted, so no destructor runs during static destruction,
    // after the application object may have gone.
    static HttpService *service = new HttpService();
    return *service;
}

QCoro::Task<HttpReply> HttpService::getFileResponseForUrl(QUrl url)
{
    HttpRequest request;
    request.url = url.toString(QUrl::FullyEncoded);
    // Looked up here rather than stored in the client's headers, so that a changed global user
    // agent applies to the next download.
    request.headers = { { "User-Agent", subscriptionUserAgent().toUtf8() } };
    // Statuses are judged below: only 200 to 299 is an answer (a 204 or a
    // 304 has no body to read as a profile).
    request.acceptAnyStatus = true;
    request.replyAs = ReplyAs::bytes;
    // Filled inside the try block and thrown after it; an HttpError thrown for a bad status within
    // the block would land in the handler below.
    std::optional<HttpError> failure;
    try {
        HttpReply reply = co_await m_client->fetch(std::move(request));
        const int status = reply.status;
        if (status >= 300 && status < 400 && !reply.header("location").isEmpty()) {
            // Still redirected after the last hop the client follows.
            failure = HttpError(HttpErrorKind::connectionError, QStringLiteral("Too many redirects"),
                                QStringLiteral("Too many redirects"));
            // This code leads downloadError to the connection error case, which keeps the text
            // "Too many redirects" for the caller.
            failure->networkError = QNetworkReply::TooManyRedirectsError;
        } else if (status >= 200 && status < 300) {
            co_return reply;
        } else {
            // The text with the status ends up in the log only: for a 404, downloadError swaps it
            // for the networkException text, and the caller finds 404 in the attached reply.
            failure = HttpError(HttpErrorKind::badResponse, QStringLiteral("bad response"),
                                QStringLiteral("The server answered with status %1").arg(status), std::move(reply));
        }
    } catch (const HttpError &e) {
        // The size guard's own text says what happened; it is not a network error.
        if (m_client->sizeGuard.limit >= 0 && e.error() == m_client->sizeGuard.errorText) {
            AppLogger::instance().log(QStringLiteral("getFileResponseForUrl error ") + e.error());
            // Thrown from within the handler, this leaves the function directly. Going through
            // downloadError, its unknown kind would replace the size text with the general network
            // text.
            throw HttpError(HttpErrorKind::unknown, e.error(), e.error());
        }
        failure = e;
    } catch (const std::exception &e) {
        // No network code is set, so downloadError shows the unknown network error; the original
        // text remains as error().
        failure = HttpError(HttpErrorKind::unknown, QString::fromUtf8(e.what()));
    }
    AppLogger::instance().log(QStringLiteral("getFileResponseForUrl error ") + failure->shownText());
    throw downloadError(*failure);
}

QCoro::Task<QString> HttpService::getText(QUrl url)
{
    const HttpReply reply = co_await getFileResponseForUrl(std::move(url));
    // Bytes that are not valid UTF-8 become replacement characters instead of a failure.
    co_return QString::fromUtf8(reply.raw);
}

} // namespace tv::core
