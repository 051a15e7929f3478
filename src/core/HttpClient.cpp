/*
 * Performs HTTP requests as coroutines over QNetworkAccessManager and turns each outcome into an
 * HttpReply or a thrown HttpError. fetch resolves the address and loops over redirects, calling
 * fetchOnce for each hop; fetchOnce sends one request, watches it with a timer for the current
 * phase and classifies the result. The client lists its running requests in m_inFlight and shares
 * an alive flag with them, so its destructor can wake suspended coroutines, which test the flag
 * before they use the client again. bytesFetchOver wraps this in a function that fetches raw bytes
 * under a size limit and a deadline.
 */
#include "core/HttpClient.h"

#include "core/CoreUtils.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QRegularExpression>
#include <QTimer>

#include <cstring>
#include <stdexcept>

namespace tv::core {

namespace {

bool isJsonContentType(const QByteArray &contentType)
{
    // Parameters are cut off and case is ignored: "Application/JSON; charset=utf-8" becomes
    // "application/json". The suffix test also admits types such as "application/problem+json".
    const QByteArray mime = contentType.split(';').value(0).trimmed().toLower();
    return mime == "application/json" || mime.endsWith("+json");
}

// UTF-16 code units of a UTF-8 byte run, counted as the bytes arrive: every
// byte but a continuation byte starts a character, and a four-byte sequence
// makes two code units.
qint64 utf16Units(const char *data, qint64 size)
{
    qint64 units = 0;
    for (qint64 i = 0; i < size; ++i) {
        const auto b = static_cast<unsigned char>(data[i]);
        // Only lead bytes add to the count, so a character split between two chunks is still
        // counted once: C3 A9 gives 1 unit, F0 9F 98 80 gives 2.
        if ((b & 0xC0) != 0x80)
            units += b >= 0xF0 ? 2 : 1;
    }
    return units;
}

bool isRedirect(int status)
{
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

QString secondsText(std::chrono::milliseconds ms)
{
    return QString::number(double(ms.count()) / 1000.0);
}

// The phase decides which time-out applies and which error kind it yields. A request may pass from
// connecting straight to receiving when no upload progress is reported.
enum class Phase { connecting, sending, receiving };

// The body of a request that must not be sent twice. It can be read only
// once: when a connection breaks after the request went out, the network
// layer cannot quietly send it again on a new connection and reports the
// failure instead.
class OneShotBody : public QIODevice
{
public:
    explicit OneShotBody(QByteArray data, QObject *parent)
        : QIODevice(parent)
        , m_data(std::move(data))
    {
        open(QIODevice::ReadOnly);
    }

    // A sequential device cannot seek back; together with the refused reset() this denies the
    // network layer a second reading.
    bool isSequential() const override { return true; }
    bool reset() override { return false; }
    qint64 size() const override { return m_data.size(); }
    // QIODevice may already have drawn bytes into its own buffer, so what is left is the unread
    // part of m_data plus that buffer.
    qint64 bytesAvailable() const override { return m_data.size() - m_pos + QIODevice::bytesAvailable(); }
    bool atEnd() const override { return m_pos >= m_data.size() && QIODevice::bytesAvailable() == 0; }

protected:
    qint64 readData(char *out, qint64 max) override
    {
        const qint64 n = std::min(max, qint64(m_data.size()) - m_pos);
        // -1 marks the end of the data, while 0 answers a request for no bytes when some remain.
        if (n <= 0)
            return m_pos >= m_data.size() ? -1 : 0;
        std::memcpy(out, m_data.constData() + m_pos, size_t(n));
        m_pos += n;
        return n;
    }
    qint64 writeData(const char *, qint64) override { return -1; }

private:
    QByteArray m_data;
    qint64 m_pos = 0;
};

} // namespace

// ---- HttpReply -------------------------------------------------------------

QByteArray HttpReply::header(const QByteArray &name) const
{
    const QByteArray lower = name.toLower();
    // fetchOnce stores the names in lower case, so only the wanted name needs converting. Of
    // repeated headers the first is returned.
    for (const auto &h : headers) {
        if (h.first == lower)
            return h.second;
    }
    return {};
}

const Json *HttpReply::object() const
{
    // The pointer leads into this reply's body and is valid only as long as that body exists
    // unchanged.
    return body && body->is_object() ? &*body : nullptr;
}

// ---- HttpError -------------------------------------------------------------

HttpError::HttpError(HttpErrorKind kind, QString error, std::optional<QString> message, std::optional<HttpReply> reply)
    : m_kind(kind)
    , m_error(std::move(error))
    , m_message(std::move(message))
    , m_reply(std::move(reply))
{
    m_what = shownText().toUtf8();
}

std::optional<int> HttpError::status() const
{
    return m_reply ? std::optional<int>(m_reply->status) : std::nullopt;
}

QString HttpError::shownText() const
{
    return m_message && !m_message->isEmpty() ? *m_message : m_error;
}

QString HttpError::text() const
{
    QString out = enumName(m_kind);
    const QString shown = shownText();
    if (!shown.isEmpty())
        out += QStringLiteral(": ") + shown;
    return out;
}

// ---- helpers ---------------------------------------------------------------

QByteArray encodeForm(const QList<std::pair<QString, QString>> &pairs)
{
    auto encode = [](const QString &s) {
        // A literal plus has already become %2B when %20 is replaced, so the two stay distinct: "a
        // b+c" gives "a+b%2Bc".
        return s.toUtf8().toPercentEncoding().replace("%20", "+");
    };
    QByteArray out;
    for (const auto &[key, value] : pairs) {
        if (!out.isEmpty())
            out += '&';
        out += encode(key) + '=' + encode(value);
    }
    return out;
}

// ---- HttpClient ------------------------------------------------------------

HttpClient::HttpClient(QObject *parent)
    : QObject(parent)
    , m_nam(new QNetworkAccessManager(this))
{
    // fetch follows redirects itself, so that its hop limit, scheme checks and method changes
    // apply.
    m_nam->setRedirectPolicy(QNetworkRequest::ManualRedirectPolicy);
}

// The flag is cleared before anything is woken: each coroutine holds a shared copy that outlives
// the client and tells it not to touch the members.
HttpClient::~HttpClient()
{
    *m_alive = false;
    // Every request still in flight resumes (on a later turn of the event
    // loop), finds the client gone and fails with a cancel error without
    // touching it. Its reply goes with the network access manager; whether
    // the reply would still have said `finished` is not relied on.
    const QList<InFlight> inFlight = std::exchange(m_inFlight, {});
    // The list was moved out beforehand, so nothing that an abort sets off can change it during
    // this loop.
    for (const InFlight &request : inFlight) {
        if (request.reply && !request.reply->isFinished()) {
            request.reply->disconnect(this);
            request.reply->abort();
        }
        // Also completes requests whose reply is gone or already finished. The value is not looked
        // at: fetchOnce decides by the alive flag.
        Completer<bool>(request.done).complete(false);
    }
}

namespace {

HttpError clientClosed()
{
    return HttpError(HttpErrorKind::cancel, QStringLiteral("the HTTP client was closed"),
                     QStringLiteral("The request was cancelled"));
}

} // namespace

QUrl HttpClient::resolve(const QString &url) const
{
    static const QRegularExpression schemePattern(QStringLiteral("^[a-zA-Z][a-zA-Z0-9+.-]*://"));
    if (schemePattern.match(url).hasMatch())
        return QUrl(url);
    QString base = baseUrl;
    if (!base.isEmpty() && !url.isEmpty() && base.endsWith(u'/') && url.startsWith(u'/'))
        base.chop(1);
    else if (!base.isEmpty() && !url.isEmpty() && !base.endsWith(u'/') && !url.startsWith(u'/'))
        base += u'/';
    return QUrl(base + url);
}

// The request is taken by value because fetchOnce works on references to it across suspensions;
// the copy lives in this coroutine's frame.
QCoro::Task<HttpReply> HttpClient::fetch(HttpRequest request)
{
    QUrl url = resolve(request.url);
    QByteArray method = request.method;
    bool withBody = request.body != RequestBody::none;
    // Fixed once as a point in time, so all hops share it: with 10 s allowed and 6 s spent on the
    // first hop, the next one has 4 s.
    std::optional<std::chrono::steady_clock::time_point> deadline;
    if (request.deadline)
        deadline = std::chrono::steady_clock::now() + *request.deadline;
    for (int hop = 0;; ++hop) {
        // Tested on each hop, since a redirect can also lead to an address without a host.
        if (!url.isValid() || url.host().isEmpty() || url.scheme().isEmpty())
            throw HttpError(HttpErrorKind::unknown, QStringLiteral("No host specified in URI"));
        HttpReply reply = co_await fetchOnce(method, url, request, withBody, deadline);
        // With maxRedirects at 3, hops 0, 1 and 2 are followed. A fourth redirect, or one without
        // a Location, falls through to the status check and is treated like any other reply.
        if (isRedirect(reply.status) && hop < maxRedirects) {
            const QByteArray location = reply.header("location");
            if (!location.isEmpty()) {
                const QUrl next = url.resolved(QUrl::fromEncoded(location));
                const QString nextScheme = next.scheme().toLower();
                if (nextScheme != u"http" && nextScheme != u"https") {
                    HttpError error(HttpErrorKind::connectionError, QStringLiteral("Redirect to another scheme"),
                                    QStringLiteral("Redirect to another scheme"));
                    error.networkError = QNetworkReply::ProtocolUnknownError;
                    throw error;
                }
                if (refuseInsecureRedirects && url.scheme() == u"https" && next.scheme() == u"http") {
                    HttpError error(HttpErrorKind::connectionError, QStringLiteral("Insecure redirect"),
                                    QStringLiteral("Insecure redirect"));
                    error.networkError = QNetworkReply::InsecureRedirectError;
                    throw error;
                }
                url = next;
                // See-other always continues with GET; moved and found turn a
                // POST into a GET as browsers do; 307 and 308 keep everything.
                if (reply.status == 303 || ((reply.status == 301 || reply.status == 302) && method == "POST")) {
                    // A HEAD request stays HEAD even after a 303, so no body is asked for.
                    if (method != "HEAD")
                        method = "GET";
                    withBody = false;
                }
                continue;
            }
        }
        if (!request.acceptAnyStatus && (reply.status < 200 || reply.status > 299)) {
            // Copied first, because the reply is moved into the error in the same expression that
            // formats the status.
            const int status = reply.status;
            throw HttpError(HttpErrorKind::badResponse, QStringLiteral("bad response"),
                            QStringLiteral("The server answered with status %1").arg(status), std::move(reply));
        }
        co_return reply;
    }
}

QCoro::Task<HttpReply> HttpClient::fetchOnce(const QByteArray &method, const QUrl &url, const HttpRequest &request,
                                             bool withBody, std::optional<std::chrono::steady_clock::time_point> deadline)
{
    // A guard in the request replaces the client's own. The copy keeps the limit fixed while the
    // request runs.
    const SizeGuard sizeGuard = request.sizeGuard ? *request.sizeGuard : this->sizeGuard;
    QNetworkRequest req(url);
    req.setAttribute(QNetworkRequest::Http2AllowedAttribute, false); // keeps requestSent() reliable
    req.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    for (const auto &[name, value] : headers)
        req.setRawHeader(name, value);
    QByteArray payload;
    if (withBody && request.body == RequestBody::form) {
        payload = encodeForm(request.form);
        req.setRawHeader("Content-Type", "application/x-www-form-urlencoded");
    } else if (withBody && request.body == RequestBody::json) {
        payload = dumpJson(request.json);
    }
    // setRawHeader replaces an earlier value of the same name, so the request's headers override
    // the client's and the form's content type. The hook comes after them and can change the
    // result.
    for (const auto &[name, value] : request.headers)
        req.setRawHeader(name, value);
    if (requestHook)
        requestHook(req);

    QNetworkReply *reply = nullptr;
    // A plain GET or HEAD may be repeated by the network layer on a new connection. Other methods,
    // and requests marked sendOnce, get a body that can be read only once.
    if ((method == "GET" || method == "HEAD") && !request.sendOnce) {
        reply = withBody ? m_nam->sendCustomRequest(req, method, payload) : m_nam->sendCustomRequest(req, method);
    } else {
        // With buffering on, Qt would copy the whole body first and could send it again from that
        // copy, which would defeat OneShotBody. Unbuffered, a sequential device needs its length
        // stated explicitly.
        req.setAttribute(QNetworkRequest::DoNotBufferUploadDataAttribute, true);
        req.setHeader(QNetworkRequest::ContentLengthHeader, payload.size());
        auto *body = new OneShotBody(payload, nullptr);
        reply = m_nam->sendCustomRequest(req, method, body);
        // The body must exist until the upload ends, so the reply owns it and deletes it.
        body->setParent(reply);
    }
    // The network layer reads ahead no further than this, so that the size
    // guard's abort really stops the transfer.
    reply->setReadBufferSize(1024 * 1024);
    // Becomes null if the reply is deleted while this coroutine is suspended, for instance
    // together with the network access manager.
    QPointer<QNetworkReply> guard(reply);
    const std::shared_ptr<bool> alive = m_alive;
    Completer<bool> done;
    QObject::connect(reply, &QNetworkReply::finished, reply, [done]() mutable { done.complete(true); });
    m_inFlight.append(InFlight{guard, done});

    QByteArray received;
    qint64 measured = 0;
    bool tooLarge = false;
    std::optional<HttpErrorKind> timedOut;
    // The empty body of a GET sent once goes out with the head and the
    // network layer reports no requestSent() for it: from the start such a
    // request may have reached the server, and it waits as long as a reply.
    const bool writeUnseen = (method == "GET" || method == "HEAD") && request.sendOnce;
    bool requestWritten = writeUnseen;
    Phase phase = writeUnseen ? Phase::receiving : Phase::connecting;

    QTimer timer;
    // One timer serves all phases, since start() restarts it. Each arriving chunk renews the
    // receive limit, so it bounds the silence between chunks and not the whole transfer.
    timer.setSingleShot(true);
    timer.start(writeUnseen ? timeouts.receive : timeouts.connect);
    QObject::connect(&timer, &QTimer::timeout, reply, [&] {
        switch (phase) {
        case Phase::connecting:
            timedOut = HttpErrorKind::connectionTimeout;
            break;
        case Phase::sending:
            timedOut = HttpErrorKind::sendTimeout;
            break;
        case Phase::receiving:
            timedOut = HttpErrorKind::receiveTimeout;
            break;
        }
        // The abort makes the reply finish, which ends the wait below; timedOut keeps the real
        // reason.
        reply->abort();
    });
    QTimer deadlineTimer;
    bool deadlinePassed = false;
    if (deadline) {
        deadlineTimer.setSingleShot(true);
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
        // On a later hop the deadline may already have passed; the negative remainder becomes 0
        // and the timer fires on the next turn of the event loop.
        deadlineTimer.start(std::max(left, std::chrono::milliseconds(0)));
        QObject::connect(&deadlineTimer, &QTimer::timeout, reply, [&] {
            deadlinePassed = true;
            // Only two kinds are used here: a deadline that passes while the request is being sent
            // also counts as a receive time-out.
            timedOut = phase == Phase::connecting ? HttpErrorKind::connectionTimeout : HttpErrorKind::receiveTimeout;
            reply->abort();
        });
    }
    // The timer serves as context object, so these connections end with the coroutine's frame,
    // whose locals the handlers refer to. The reply itself may live on until its deferred
    // deletion.
    QObject::connect(reply, &QNetworkReply::uploadProgress, &timer, [&](qint64 sent, qint64) {
        if (phase == Phase::connecting && sent > 0) {
            phase = Phase::sending;
            timer.start(timeouts.send);
        }
    });
    QObject::connect(reply, &QNetworkReply::requestSent, &timer, [&] {
        // From here on the server may have seen the request, so a later time-out cannot report
        // nothingSent.
        requestWritten = true;
        phase = Phase::receiving;
        timer.start(timeouts.receive);
    });
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &timer, [&] {
        requestWritten = true;
        phase = Phase::receiving;
        timer.start(timeouts.receive);
    });
    QObject::connect(reply, &QNetworkReply::readyRead, &timer, [&] {
        phase = Phase::receiving;
        timer.start(timeouts.receive);
        if (tooLarge)
            return;
        const QByteArray chunk = reply->readAll();
        // A negative limit switches the guard off. Otherwise a body of exactly the limit passes:
        // with a limit of 10, chunks of 6 and 4 are accepted and one more unit aborts.
        if (sizeGuard.limit >= 0) {
            measured += sizeGuard.measure == SizeMeasure::bytes ? chunk.size()
                                                                : utf16Units(chunk.constData(), chunk.size());
            if (measured > sizeGuard.limit) {
                // Stop reading here: the rest of the body is never buffered.
                tooLarge = true;
                received.clear();
                reply->abort();
                return;
            }
        }
        received += chunk;
    });

    // A reply that has already finished may have emitted its signal before the handler was
    // connected, and waiting for it could then never end.
    if (!reply->isFinished())
        co_await done.wait();
    // Both timers stop before the results are read, so none can fire during the JSON decoding that
    // may suspend this coroutine again.
    timer.stop();
    deadlineTimer.stop();
    // If the client is gone, its members, such as timeouts and m_inFlight, must not be touched, so
    // this test comes before their next use.
    if (!*alive) {
        if (guard)
            reply->deleteLater();
        throw clientClosed();
    }
    m_inFlight.removeIf([&](const InFlight &request) { return !request.reply || request.reply == guard; });
    if (!guard)
        throw HttpError(HttpErrorKind::cancel, QStringLiteral("request ended"));
    // This only schedules the deletion. The reply can still be read below, but not after the next
    // co_await, which may return to the event loop.
    reply->deleteLater();
    if (!tooLarge)
        received += reply->readAll();

    // The size guard and the timers end a request by abort(), which Qt reports as a cancelled
    // operation. Their own flags are therefore examined before the network error, or they would
    // appear as plain cancels.
    if (tooLarge)
        throw HttpError(HttpErrorKind::unknown, sizeGuard.errorText);
    if (timedOut) {
        const auto kind = *timedOut;
        QString message;
        if (deadlinePassed)
            message = QStringLiteral("The request took longer than %1 s")
                          .arg(secondsText(std::chrono::duration_cast<std::chrono::milliseconds>(*request.deadline)));
        else if (kind == HttpErrorKind::connectionTimeout)
            message = QStringLiteral("The connection took longer than %1 s").arg(secondsText(timeouts.connect));
        else if (kind == HttpErrorKind::sendTimeout)
            message = QStringLiteral("Sending the request took longer than %1 s").arg(secondsText(timeouts.send));
        else
            message = QStringLiteral("Receiving the reply took longer than %1 s").arg(secondsText(timeouts.receive));
        HttpError error(kind, QStringLiteral("time-out"), message);
        // True only if the connection never came about and no sign of a sent request was seen; a
        // GET or HEAD marked sendOnce therefore never claims it after a time-out.
        error.nothingSent = kind == HttpErrorKind::connectionTimeout && !requestWritten;
        throw error;
    }

    const QVariant statusAttr = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    const QNetworkReply::NetworkError netError = reply->error();
    // Qt also reports HTTP failures as errors, from ContentAccessDenied upward. A 404 with its
    // status thus becomes a normal reply, whereas a connection closed in mid-body is a failure
    // even though a status had arrived.
    if (!statusAttr.isValid() || (netError != QNetworkReply::NoError && netError < QNetworkReply::ContentAccessDenied)) {
        // No HTTP reply at all: the error lies in the connection.
        const QString errorText = reply->errorString();
        auto fail = [&](HttpErrorKind kind, std::optional<QString> message, bool socket, bool nothing) {
            HttpError error(kind, errorText, std::move(message));
            error.socketError = socket;
            error.nothingSent = nothing;
            error.networkError = netError;
            return error;
        };
        switch (netError) {
        case QNetworkReply::OperationCanceledError:
            throw fail(HttpErrorKind::cancel, QStringLiteral("The request was cancelled"), false, false);
        case QNetworkReply::SslHandshakeFailedError:
            throw fail(HttpErrorKind::badCertificate, errorText, false, false);
        // These fail before a connection to the server exists, so the error can state that nothing
        // was sent. The group after them may break later and makes no such claim.
        case QNetworkReply::ConnectionRefusedError:
        case QNetworkReply::HostNotFoundError:
        case QNetworkReply::ProxyConnectionRefusedError:
        case QNetworkReply::ProxyNotFoundError:
            throw fail(HttpErrorKind::connectionError, errorText, true, true);
        case QNetworkReply::ContentReSendError: // broke after going out; not sent again
        case QNetworkReply::RemoteHostClosedError:
        case QNetworkReply::TimeoutError:
        case QNetworkReply::TemporaryNetworkFailureError:
        case QNetworkReply::NetworkSessionFailedError:
        case QNetworkReply::UnknownNetworkError:
        case QNetworkReply::ProxyConnectionClosedError:
        case QNetworkReply::ProxyTimeoutError:
            throw fail(HttpErrorKind::connectionError, errorText, true, false);
        default:
            throw fail(HttpErrorKind::unknown, errorText, false, false);
        }
    }

    HttpReply out;
    out.status = statusAttr.toInt();
    out.url = url;
    for (const auto &[name, value] : reply->rawHeaderPairs())
        out.headers.append({name.toLower(), value});
    out.raw = received;
    if (!received.isEmpty()) {
        // JSON is decoded only when the content type announces it; other replies are kept as one
        // text string. An empty body leaves out.body unset.
        if (request.replyAs == ReplyAs::json && isJsonContentType(out.header("content-type"))) {
            // Within the JSON limits, and a long body on a worker thread. The
            // reply's key order is kept: the panel lists some things (the
            // knowledge categories) as the members of an object.
            JsonDecodeResult decoded;
            decoded = co_await tryDecodeJsonInBackground(received);
            // The decoding may have suspended the coroutine, so the client could have been
            // destroyed since the first test.
            if (!*alive)
                throw clientClosed();
            if (decoded.error) {
                throw HttpError(HttpErrorKind::unknown, QString::fromStdString(*decoded.error),
                                QStringLiteral("The reply is not valid JSON"));
            }
            out.body = std::move(decoded.value);
        } else if (request.replyAs == ReplyAs::text || request.replyAs == ReplyAs::json) {
            // Passing through QString replaces malformed UTF-8, so the JSON string holds valid
            // text; out.raw keeps the bytes as received.
            out.body = Json(QString::fromUtf8(received).toStdString());
        }
    }
    co_return out;
}

namespace {

// The client of bytesFetchOver(nullptr): it belongs to the application object
// and goes as the application ends (a post routine runs at the start of
// QCoreApplication's destructor), never after it.
QPointer<HttpClient> g_ownBytesClient;

void dropOwnBytesClient()
{
    // The QPointer is null if the client has already been deleted, and deleting null does nothing.
    delete g_ownBytesClient.data();
}

QCoro::Task<QByteArray> fetchBytes(QPointer<HttpClient> given, bool own, QString url, qint64 maxBytes, int timeoutMs)
{
    // Created at the first fetch and shared by later ones; if it has been deleted meanwhile, a new
    // one is made.
    if (own && !g_ownBytesClient) {
        g_ownBytesClient = new HttpClient(QCoreApplication::instance());
        qAddPostRoutine(dropOwnBytesClient);
    }
    HttpClient *client = own ? g_ownBytesClient.data() : given.data();
    // Reached when a client passed to bytesFetchOver was destroyed before this fetch began.
    if (!client)
        throw std::runtime_error("the HTTP client is gone");
    HttpRequest request;
    request.url = url;
    request.replyAs = ReplyAs::bytes;
    // Reading stops as soon as the answer passes the limit.
    request.sizeGuard = SizeGuard { maxBytes, SizeMeasure::bytes,
                                    QStringLiteral("Answer larger than %1 MB").arg(maxBytes / (1024 * 1024)) };
    // Covers the whole fetch including redirects, in addition to the client's limits for each
    // phase.
    request.deadline = std::chrono::milliseconds(timeoutMs);
    const HttpReply reply = co_await client->fetch(std::move(request));
    co_return reply.raw;
}

} // namespace

BytesFetch bytesFetchOver(HttpClient *client)
{
    const QPointer<HttpClient> given(client);
    // Remembered separately, because the QPointer also becomes null when a given client is
    // destroyed; that case must fail and not switch to the shared client.
    const bool own = client == nullptr;
    return [given, own](QString url, qint64 maxBytes, int timeoutMs) {
        return fetchBytes(given, own, std::move(url), maxBytes, timeoutMs);
    };
}

} // namespace tv::core
