#pragma once

// The one request frame of the application's HTTP clients (the profile
// downloads of HttpService, the panel client, host discovery): one request
// over QNetworkAccessManager with the client's headers, three time-outs
// (connect, send, receive), redirects followed by hand (so that every hop
// passes the request hook again), a status rule, a reply size guard that stops
// reading as soon as the limit is passed, and reply decoding (a JSON body
// arrives decoded, any other body as text, or the bytes alone).
//
// Whether a request goes through the proxy core is not chosen here: a client
// that sets no proxy of its own gets Qt's application-wide proxy factory that
// start-up installs (installAppHttpOverrides); HttpService sets the same
// choice on its own network access.

#include "base/Enums.h"
#include "base/Json.h"
#include "core/Completer.h"

#include <QCoroTask>
#include <QList>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariantHash>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

class QNetworkAccessManager;

namespace tv::core {

using HeaderList = QList<std::pair<QByteArray, QByteArray>>;

// A reply that arrived (whatever its status).
struct HttpReply
{
    int status = 0;
    QUrl url; // where the reply came from, after redirects
    HeaderList headers; // names in lower case
    QByteArray raw; // the body as received
    // The decoded body: none when the body is empty or bytes were asked for; a
    // JSON value when the reply is JSON and JSON was asked for; otherwise the
    // text as a JSON string.
    std::optional<Json> body;

    QByteArray header(const QByteArray &name) const;
    // The body when it is a JSON object, else null.
    const Json *object() const;
};

// A failure of the HTTP client.
class HttpError : public std::exception
{
public:
    HttpError(HttpErrorKind kind, QString error, std::optional<QString> message = std::nullopt,
              std::optional<HttpReply> reply = std::nullopt);

    HttpErrorKind kind() const { return m_kind; }
    // The underlying error as text (for example the text of the size guard).
    const QString &error() const { return m_error; }
    // The client's own message, often none.
    const std::optional<QString> &message() const { return m_message; }
    const std::optional<HttpReply> &reply() const { return m_reply; }
    // The status of the reply that came with the failure.
    std::optional<int> status() const;
    // What a person is shown: the message when there is one, else the error.
    QString shownText() const;

    // The underlying error is a failure of the socket (refused, reset, closed,
    // host not found, network down).
    bool socketError = false;
    // The failure proves that the request never reached the server: the
    // connection was refused, the host was not found, or connecting timed out
    // before anything was written.
    bool nothingSent = false;
    // The network layer's own code when the failure came from it.
    QNetworkReply::NetworkError networkError = QNetworkReply::NoError;

    // The shown text.
    const char *what() const noexcept override { return m_what.constData(); }
    // The kind's name and the shown text, for logs and failure texts.
    QString text() const;

private:
    HttpErrorKind m_kind;
    QString m_error;
    std::optional<QString> m_message;
    std::optional<HttpReply> m_reply;
    QByteArray m_what;
};

// How the size guard measures a body.
enum class SizeMeasure { utf16Units, bytes };

struct SizeGuard
{
    qint64 limit = -1; // -1: no guard
    SizeMeasure measure = SizeMeasure::bytes;
    QString errorText; // the failure's error text (kind unknown)
};

enum class RequestBody { none, json, form };
// bytes: the body stays in HttpReply::raw only.
enum class ReplyAs { json, text, bytes };

struct HttpRequest
{
    QByteArray method = "GET";
    // An absolute URL, or a path appended to the client's base URL.
    QString url;
    RequestBody body = RequestBody::none;
    Json json; // with RequestBody::json
    QList<std::pair<QString, QString>> form; // with RequestBody::form, in order
    HeaderList headers; // in addition to (or replacing) the client's headers
    bool acceptAnyStatus = false; // else only 200 to 299 are replies
    ReplyAs replyAs = ReplyAs::json;
    // Travels with the request without being sent ("retryCount").
    QVariantHash extra;
    // The request changes something on the server, so nothing may send it a
    // second time on its own: neither a retry of the caller's, nor the network
    // layer, which re-sends a GET or HEAD when a connection closes before the
    // reply (such a request goes out with a body that cannot be rewound, as a
    // POST's is, which turns the re-send into an error).
    bool sendOnce = false;
    // In place of the client's size guard for this request.
    std::optional<SizeGuard> sizeGuard;
    // The whole request, redirects included, ends with a receive time-out
    // after this long however steadily the answer trickles in.
    std::optional<std::chrono::milliseconds> deadline;
};

struct HttpTimeouts
{
    std::chrono::milliseconds connect{30000};
    std::chrono::milliseconds send{30000};
    std::chrono::milliseconds receive{35000};
};

// Destroying the client ends every request still in flight: each fails at
// once with a cancel error, so that whatever awaits it resumes and unwinds.
class HttpClient : public QObject
{
    Q_OBJECT

public:
    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    QString baseUrl;
    HeaderList headers;
    HttpTimeouts timeouts;
    int maxRedirects = 3;
    // A redirect from https to http fails (connection error) instead of
    // being followed. A redirect to any scheme but http and https always fails.
    bool refuseInsecureRedirects = false;
    SizeGuard sizeGuard;
    // Runs for every hop of every request just before it is sent, with the
    // hop's absolute URL; may add headers.
    std::function<void(QNetworkRequest &)> requestHook;

    // Sends one request (with its redirects); no retries. Throws HttpError.
    QCoro::Task<HttpReply> fetch(HttpRequest request);

    // The absolute URL of a request: a text beginning with a scheme stands
    // as it is, anything else is appended to the base URL.
    QUrl resolve(const QString &url) const;

    QNetworkAccessManager *network() const { return m_nam; }

private:
    QCoro::Task<HttpReply> fetchOnce(const QByteArray &method, const QUrl &url, const HttpRequest &request,
                                     bool withBody, std::optional<std::chrono::steady_clock::time_point> deadline);

    struct InFlight
    {
        QPointer<QNetworkReply> reply;
        Completer<bool> done; // the reply finished, or the client is going
    };

    QNetworkAccessManager *m_nam;
    QList<InFlight> m_inFlight;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

// A fetch of raw bytes (the widget kit's pictures take one, widgets::ImageFetch):
// the bytes at `url`, reading stopped past `maxBytes`, the whole fetch ended
// after `timeoutMs`; throws HttpError on any failure.
using BytesFetch = std::function<QCoro::Task<QByteArray>(QString url, qint64 maxBytes, int timeoutMs)>;
// Such a fetch over `client` (its proxy, headers and redirect rules apply);
// none: over a client of its own that belongs to the application object (and
// so ends before it), made at the first fetch.
BytesFetch bytesFetchOver(HttpClient *client);

// application/x-www-form-urlencoded text of the pairs, in order.
QByteArray encodeForm(const QList<std::pair<QString, QString>> &pairs);

} // namespace tv::core
