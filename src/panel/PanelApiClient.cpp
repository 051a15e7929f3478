/*
 * Sends panel requests with the session token, the size guard and the retries, and turns the
 * replies into JSON, records or error texts. An account operation checks its input or token,
 * builds a request, awaits `send` and reads the reply through `dataOf` and `messageOf`. The shared
 * state is the held token: `login` and `restoreToken` set it, `clearToken` and `logout` drop it,
 * and the request hook attaches it. Coroutines can resume after the client is gone, so `send`,
 * `waitForSlot` and `runSharedSubscribe` keep their own copy of `m_alive` and check it before
 * touching members again.
 */
#include "panel/PanelApiClient.h"

#include "base/AppLogger.h"
#include "state/Providers.h"
#include "config/Preferences.h"
#include "panel/PanelRequests.h"
#include "panel/PanelTexts.h"
#include "panel/RemoteDocuments.h"

#include <QCoroTimer>
#include <QCoroFuture>

#include <stdexcept>

namespace tv::panel {

namespace {

// One slot for the whole process, built on first use, so that it exists even when another static
// object asks for the base during start-up.
std::optional<QString> &apiBaseSlot()
{
    static std::optional<QString> base;
    return base;
}

// -1 is what QUrl reports for a missing port, so two URLs of another scheme still match when
// neither names a port.
int defaultPort(const QString &scheme)
{
    if (scheme == QLatin1String("https"))
        return 443;
    if (scheme == QLatin1String("http"))
        return 80;
    return -1;
}

// The "message" of a reply object when it is not null, as text.
std::optional<QString> messageOf(const std::optional<Json> &body)
{
    if (!body || !body->is_object())
        return std::nullopt;
    const auto it = body->find("message");
    if (it == body->end() || it->is_null())
        return std::nullopt;
    // A message that is not a string still reaches the user, as its JSON text: 42 becomes "42".
    return it->is_string() ? fromStd(it->get<std::string>()) : jsonText(*it);
}

// "data" of a reply object, or null when absent, null, or the body is no object.
const Json *dataOf(const std::optional<Json> &body)
{
    if (!body || !body->is_object())
        return nullptr;
    const auto it = body->find("data");
    if (it == body->end() || it->is_null())
        return nullptr;
    // Points into `body`, so the result is valid only while the reply it came from is alive.
    return &*it;
}

// Call it only inside a catch block, since it picks up the exception being handled. Being
// noreturn, it lets the coroutines end in their catch block without a co_return.
[[noreturn]] void rethrowAs(const QString &context)
{
    std::rethrow_exception(panelError(std::current_exception(), context));
}

} // namespace

std::optional<QString> apiBaseUrl()
{
    return apiBaseSlot();
}

// Setting the base does not move an existing client: its HTTP base changes only when
// `applyBaseUrl` runs. The token check in the request hook reads the new value at once.
void setApiBaseUrl(std::optional<QString> url)
{
    apiBaseSlot() = std::move(url);
}

// Decides whether the token may go along with a request, so everything that cannot be compared,
// such as an invalid URL or a base without a host, counts as not under the base.
bool isUnderApiBase(const QUrl &url, const QString &base)
{
    const QUrl b(base);
    if (!b.isValid() || b.host().isEmpty() || !url.isValid())
        return false;
    const QString scheme = url.scheme().toLower();
    if (scheme != b.scheme().toLower())
        return false;
    if (url.host().toLower() != b.host().toLower())
        return false;
    // An omitted port equals the scheme's own: https without a port matches https with 443, but
    // not 8443.
    if (url.port(defaultPort(scheme)) != b.port(defaultPort(scheme)))
        return false;
    // Dot segments are resolved before comparing, so "/api/v1/../x" counts as "/x" and does not
    // pass for a path below "/api/v1".
    QString basePath = b.adjusted(QUrl::NormalizePathSegments).path();
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    const QString path = url.adjusted(QUrl::NormalizePathSegments).path();
    // The added slash keeps the match on whole segments: below "/api/v1" lies "/api/v1/user" but
    // not "/api/v10". A base of just "/" has been cut to nothing above and covers every path.
    return basePath.isEmpty() || path == basePath || path.startsWith(basePath + u'/');
}

// ---- construction ------------------------------------------------------------

PanelApiClient::PanelApiClient(QObject *parent)
    : QObject(parent)
    , m_http(new HttpClient(this))
{
    // Throws out of the constructor when the API base already set has no host.
    applyBaseUrl();
    m_http->timeouts = HttpTimeouts{std::chrono::seconds(30), std::chrono::seconds(30), std::chrono::seconds(35)};
    m_http->maxRedirects = 3;
    m_http->sizeGuard = SizeGuard{maxReplyCharacters, SizeMeasure::utf16Units, QString()};
    // Token and base are read for each request, not captured here, so a login, a logout or a new
    // base takes effect without installing the hook again.
    m_http->requestHook = [this](QNetworkRequest &request) {
        const std::optional<QString> base = apiBaseUrl();
        if (m_token && base && isUnderApiBase(request.url(), *base))
            request.setRawHeader("Authorization", m_token->toUtf8());
    };
}

namespace {

// The one error that all work cut off by the client's end reports, of kind cancel, so callers can
// tell it from a network failure.
HttpError clientClosed()
{
    return HttpError(HttpErrorKind::cancel, QStringLiteral("the panel client was closed"),
                     QStringLiteral("The request was cancelled"));
}

} // namespace

// The order matters: the flag goes down first, so that every coroutine woken by the steps below
// sees a dead client and leaves the members alone.
PanelApiClient::~PanelApiClient()
{
    *m_alive = false;
    // Ends the retry pauses in `send`, which then throw at their next look at the flag.
    m_closed.complete(true);
    for (const auto &waiter : m_waiters) {
        if (!waiter->future().isFinished()) {
            waiter->setException(std::make_exception_ptr(clientClosed()));
            waiter->finish();
        }
    }
    m_waiters.clear();
    // The HTTP client goes first, while this object is still whole: its
    // requests fail with a cancel error and the operations awaiting them
    // unwind now.
    delete m_http;
    // As a child object it would otherwise be deleted by the QObject base, after the members its
    // request hook uses are gone.
    m_http = nullptr;
}

PanelApiClient &PanelApiClient::instance()
{
    // Lives until the process exits.
    static PanelApiClient *client = new PanelApiClient();
    return *client;
}

// The check comes before the assignment, so a base that throws leaves the previous one in use.
// With no base set, the HTTP client gets an empty one and nothing is checked.
void PanelApiClient::applyBaseUrl()
{
    const QString base = apiBaseUrl().value_or(QString());
    if (!base.isEmpty()) {
        const QUrl url(base, QUrl::StrictMode);
        if (!url.isValid() || url.host().isEmpty())
            throw std::invalid_argument("the API base URL has no host");
    }
    m_http->baseUrl = base;
    setHeaders();
}

void PanelApiClient::setHeaders()
{
    m_http->headers = {
        {"Content-Type", "application/json"},
        {"Accept", "application/json"},
        {"User-Agent", panelUserAgent()},
    };
}

config::Preferences &PanelApiClient::preferences()
{
    return m_preferences ? *m_preferences : config::Preferences::instance();
}

// ---- the request frame -------------------------------------------------------

bool PanelApiClient::isRetryable(const HttpError &error, const HttpRequest &request) const
{
    // A request that may have reached the server is never sent twice: only a
    // failure that proves nothing was sent lets a non-GET request, or a GET
    // that changes something, go again.
    const QByteArray &method = request.method;
    // These requests may change something on the server, so a timeout while waiting for the reply
    // is final for them; it could mean that the change was made and only the answer got lost.
    if ((method != "GET" && method != "HEAD") || request.sendOnce)
        return error.nothingSent;
    switch (error.kind()) {
    case HttpErrorKind::connectionTimeout:
    case HttpErrorKind::sendTimeout:
    case HttpErrorKind::receiveTimeout:
    case HttpErrorKind::connectionError:
        return true;
    default:
        // Other kinds, such as a cancel, are repeated only when the error is marked as coming from
        // the socket.
        return error.socketError;
    }
}

// Makes up to four attempts. The count travels in the request's `extra`: failures with counts 0, 1
// and 2 pause for 1, 2 and 3 units, and a retryable failure with count 3 gives up with the retries
// text. A failure that is not retryable leaves unchanged at once.
QCoro::Task<HttpReply> PanelApiClient::send(HttpRequest request)
{
    // Copies held by the coroutine, because the client may be destroyed while it is suspended.
    const std::shared_ptr<bool> alive = m_alive;
    const core::Completer<bool> closed = m_closed;
    for (;;) {
        if (!*alive)
            throw clientClosed();
        // Looked up again for each attempt instead of once at construction.
        m_http->sizeGuard.errorText = texts::responseDataTooLarge();
        std::optional<HttpError> failure;
        try {
            co_return co_await m_http->fetch(request);
        } catch (const HttpError &e) {
            // Carried out of the handler because C++ allows no co_await inside a catch block, and
            // the pause below needs one.
            failure = e;
        }
        // `isRetryable` is a member, so the client must be known to exist before it is asked.
        if (!*alive)
            throw clientClosed();
        if (!isRetryable(*failure, request))
            throw *failure;
        const int n = request.extra.value(QStringLiteral("retryCount"), 0).toInt();
        if (n >= 3)
            throw HttpError(HttpErrorKind::unknown, texts::requestFailedRetries());
        request.extra.insert(QStringLiteral("retryCount"), n + 1);
        // A pause that the client's end cuts short.
        const qint64 pauseMs = qint64((retryPauseUnit * (n + 1)).count());
        // Returns early when the destructor completes `closed`; the check at the top of the loop
        // then throws instead of sending again.
        co_await closed.wait(pauseMs);
    }
}

// Returns with a slot taken, which the caller must give back through `releaseSlot`; `runLimited`
// does so in a destructor, so failures count too.
QCoro::Task<> PanelApiClient::waitForSlot()
{
    const std::shared_ptr<bool> alive = m_alive;
    // A loop rather than a single test, since another caller can take the freed slot before the
    // woken one resumes; that one then queues again.
    while (m_running >= maxLimitedRequests) {
        auto waiter = std::make_shared<QPromise<void>>();
        waiter->start();
        m_waiters.push_back(waiter);
        co_await waiter->future();
        if (!*alive)
            throw clientClosed();
    }
    // Nothing suspends between the test above and this step, so the count stays at or below the
    // limit: with ten running, an eleventh waits until a release makes it nine and then brings it
    // back to ten.
    ++m_running;
}

void PanelApiClient::releaseSlot()
{
    m_running = std::max(0, m_running - 1);
    // Wakes at most one waiter, as one slot came free, and drops entries that are already finished
    // so that they do not use up the wake-up.
    while (!m_waiters.empty()) {
        auto waiter = m_waiters.front();
        m_waiters.pop_front();
        if (!waiter->future().isFinished()) {
            waiter->finish();
            break;
        }
    }
}

// ---- the account session -------------------------------------------------------

QCoro::Task<Json> PanelApiClient::login(QString email, QString password)
{
    // Trimming comes before the checks, so the length counts without outer spaces: " 12345 " has
    // five characters left and is refused. These refusals stand outside the try block and reach
    // the caller with their own text, no request made.
    email = email.trimmed();
    password = password.trimmed();
    if (email.isEmpty())
        throw PanelError(texts::pleaseInputEmail());
    if (password.isEmpty())
        throw PanelError(texts::pleaseInputPassword());
    if (password.size() < 6)
        throw PanelError(texts::passwordTooShort());
    // Declared outside the try block because the reply it is copied from ends with that block.
    std::optional<Json> data;
    try {
        HttpRequest request = formRequest(QStringLiteral("/passport/auth/login"),
                                          {{QStringLiteral("email"), email}, {QStringLiteral("password"), password}});
        const HttpReply reply = co_await send(std::move(request));
        if (!reply.body)
            throw PanelError(texts::loginFailedEmptyData());
        if (!reply.body->is_object())
            throw PanelError(texts::loginFailedFormatError() + u'（' + QString::number(reply.status) + u'）');
        const Json *d = dataOf(reply.body);
        if (d && d->is_object()) {
            const auto auth = d->find("auth_data");
            // Only a non-empty text counts as a login, whatever the status says; this also
            // guarantees that reading the token below cannot fail.
            if (auth != d->end() && auth->is_string() && !auth->get_ref<const std::string &>().empty())
                data = *d;
        }
        if (!data) {
            const QString message = messageOf(reply.body).value_or(QString()).trimmed();
            throw PanelError(message.isEmpty() ? texts::loginFailedRetry() : message);
        }
    } catch (const PanelError &) {
        // Texts made above are already meant for the user and pass unchanged; only other failures
        // get the login context.
        throw;
    } catch (...) {
        rethrowAs(texts::loginFailed());
    }
    const QString token = fromStd(data->at("auth_data").get<std::string>());
    co_await saveToken(token);
    co_return *data;
}

QCoro::Task<> PanelApiClient::saveToken(QString token)
{
    // Held before the write, so requests sent while the store is still busy already carry it.
    m_token = token;
    try {
        co_await preferences().setString(config::prefs::authToken(), token);
    } catch (...) {
        // the token is held; a store that refuses it only loses it at exit
    }
}

QCoro::Task<> PanelApiClient::restoreToken()
{
    try {
        const std::optional<QString> stored = co_await preferences().getString(config::prefs::authToken());
        // An empty stored value means logged out and must not become a token, or the "not logged
        // in" checks would pass.
        if (stored && !stored->isEmpty())
            m_token = stored;
    } catch (...) {
        // nothing stored that can be read: stay logged out
    }
}

QCoro::Task<> PanelApiClient::clearToken()
{
    // Dropped before the write, so the session has ended for this client even if the store fails.
    m_token.reset();
    const QString none;
    try {
        co_await preferences().setString(config::prefs::authToken(), none);
    } catch (...) {
        // the in-memory token is gone already
    }
    state::resetCurrencySymbol();
}

QCoro::Task<bool> PanelApiClient::logout()
{
    // Goes first, so that no request started during the writes below still carries the token.
    m_token.reset();
    config::Preferences &prefs = preferences();
    const QString none;
    QStringList failed;
    // Every step runs even when an earlier one failed, so that nothing of the
    // account stays behind; the failures are reported together at the end.
    auto step = [&failed](bool ok, const QString &key) {
        if (!ok)
            failed << key;
    };
    bool ok = false;
    try {
        ok = co_await prefs.setString(config::prefs::authToken(), none);
    } catch (...) {
        // Each step sets `ok` on both paths; without this, an exception would leave the result of
        // the step before it in place.
        ok = false;
    }
    step(ok, config::prefs::authToken());
    state::resetCurrencySymbol();
    try {
        ok = co_await prefs.setBool(config::prefs::autoLogin(), false);
    } catch (...) {
        ok = false;
    }
    step(ok, config::prefs::autoLogin());
    try {
        ok = co_await prefs.setBool(config::prefs::rememberAccount(), false);
    } catch (...) {
        ok = false;
    }
    step(ok, config::prefs::rememberAccount());
    try {
        ok = co_await prefs.setString(config::prefs::email(), none);
    } catch (...) {
        ok = false;
    }
    step(ok, config::prefs::email());
    try {
        ok = co_await prefs.setString(config::prefs::password(), none);
    } catch (...) {
        ok = false;
    }
    step(ok, config::prefs::password());
    if (!failed.isEmpty()) {
        // Names the keys only, not their values, since the e-mail and password are among them.
        AppLogger::instance().log(QStringLiteral("logout could not clear: ") + failed.join(QStringLiteral(", ")),
                                  LogLevel::warning);
        co_return false;
    }
    co_return true;
}

// ---- account operations ----------------------------------------------------------

QCoro::Task<Json> PanelApiClient::register_(QString email, QString password, QString inviteCode,
                                            std::optional<QString> emailCode)
{
    try {
        HttpRequest request = formRequest(QStringLiteral("/passport/auth/register"),
                                          {{QStringLiteral("email"), email},
                                           {QStringLiteral("password"), password},
                                           {QStringLiteral("invite_code"), inviteCode},
                                           {QStringLiteral("email_code"), emailCode.value_or(QString())}});
        const HttpReply reply = co_await send(std::move(request));
        // Any "data" that is not null counts as success, even false, and the caller gets the whole
        // body, unlike `login`, which returns only "data".
        if (!dataOf(reply.body))
            throw PanelError(messageOf(reply.body).value_or(QStringLiteral("注册失败，请稍后重试")));
        co_return *reply.body;
    } catch (...) {
        rethrowAs(texts::registerFailed());
    }
}

QCoro::Task<> PanelApiClient::sendEmailCode(QString email)
{
    try {
        HttpRequest request = formRequest(QStringLiteral("/passport/comm/sendEmailVerify"),
                                          {{QStringLiteral("email"), email}, {QStringLiteral("recaptcha_data"), QString()}});
        const HttpReply reply = co_await send(std::move(request));
        // The status is judged before the body. A 503 without a message reads "服务器错误 (503)".
        if (reply.status != 200) {
            throw PanelError(messageOf(reply.body).value_or(QStringLiteral("服务器错误 (") + QString::number(reply.status)
                                                            + u')'));
        }
        if (!dataOf(reply.body))
            throw PanelError(messageOf(reply.body).value_or(texts::sendEmailCodeFailed()));
    } catch (...) {
        rethrowAs(texts::sendEmailCodeFailed());
    }
}

QCoro::Task<> PanelApiClient::resetPassword(QString email, QString emailCode, QString newPassword)
{
    try {
        HttpRequest request = formRequest(QStringLiteral("/passport/auth/forget"),
                                          {{QStringLiteral("email"), email},
                                           {QStringLiteral("password"), newPassword},
                                           {QStringLiteral("email_code"), emailCode}});
        const HttpReply reply = co_await send(std::move(request));
        if (!dataOf(reply.body)) {
            const QString message = messageOf(reply.body).value_or(QStringLiteral("重置密码失败，请稍后重试"));
            AppLogger::instance().log(QStringLiteral("重置密码失败: ") + message);
            throw PanelError(message);
        }
    } catch (...) {
        rethrowAs(texts::resetPasswordFailed());
    }
}

QCoro::Task<Json> PanelApiClient::fetchGuestConfig()
{
    // Only builds the work; `runLimited` calls it once a slot is free, so a waiting caller has
    // sent nothing yet.
    auto request = [this] { return send(getRequest(QStringLiteral("/guest/comm/config"))); };
    const HttpReply reply = co_await runLimited<HttpReply>(std::move(request));
    const Json *data = dataOf(reply.body);
    if (!data)
        throw PanelError(texts::fetchEmailWhitelistConfigFailed());
    if (!data->is_object())
        throw DecodeError("expected object, got " + jsonTypeName(*data), "data");
    // A copy, because the reply is const and the list is rewritten in place. A list that is absent
    // or not an array stays as it came.
    Json config = *data;
    const auto suffixes = config.find("email_whitelist_suffix");
    if (suffixes != config.end() && suffixes->is_array()) {
        Json cleaned = Json::array();
        for (const Json &item : *suffixes) {
            // Nulls and empty texts are dropped and other values become text: ["example.com",
            // null, "@a.org", 5] ends as ["@example.com", "@a.org", "@5"].
            QString text = item.is_null() ? QString() : item.is_string() ? fromStd(item.get<std::string>()) : jsonText(item);
            if (text.isEmpty())
                continue;
            if (!text.startsWith(u'@'))
                text.prepend(u'@');
            cleaned.push_back(toStd(text));
        }
        *suffixes = cleaned;
    }
    co_return config;
}

QCoro::Task<UserInfoResponse> PanelApiClient::getUserInfo()
{
    try {
        // Thrown inside the try block, so this text also goes through `panelError` with the
        // operation's context.
        if (!getToken())
            throw PanelError(texts::notLoggedInCannotGetUserInfo());
        HttpRequest request = getRequest(QStringLiteral("/user/info"));
        const HttpReply reply = co_await send(std::move(request));
        // A message is a failure only when there is no data; beside data it is ignored.
        if (auto message = messageOf(reply.body); message && !dataOf(reply.body))
            throw PanelError(*message);
        if (reply.status != 200 || !reply.body)
            throw PanelError(texts::getUserInfoFailedServerError());
        co_return UserInfoResponse::fromJson(*reply.body);
    } catch (...) {
        rethrowAs(texts::getUserInfoFailed());
    }
}

QCoro::Task<SubscribeResponse> PanelApiClient::getSubscribe()
{
    try {
        if (!getToken())
            throw PanelError(texts::notLoggedInCannotGetSubscribe());
        HttpRequest request = getRequest(QStringLiteral("/user/getSubscribe"));
        const HttpReply reply = co_await send(std::move(request));
        // Comes before the status check, so the panel's own words win over the general server
        // error.
        if (auto message = messageOf(reply.body); message && !dataOf(reply.body))
            throw PanelError(*message);
        if (reply.status != 200 || !reply.body)
            throw PanelError(texts::getSubscribeInfoFailedServerError());
        co_return SubscribeResponse::fromJson(*reply.body);
    } catch (...) {
        rethrowAs(texts::getSubscribeInfoFailed());
    }
}

// The first caller starts the request and later ones await the same future, so all of them get the
// same result or the same exception. Once it ends, the next call asks the panel again.
QCoro::Task<SubscribeResponse> PanelApiClient::getSubscribeShared()
{
    QFuture<SubscribeResponse> pending;
    if (m_pendingSubscribe) {
        pending = *m_pendingSubscribe;
    } else {
        auto promise = std::make_shared<QPromise<SubscribeResponse>>();
        promise->start();
        pending = promise->future();
        // Stored before the run starts: without a token the run fails without suspending and
        // clears this entry at once, and storing it afterwards would leave a finished failure for
        // later callers.
        m_pendingSubscribe = pending;
        // The task object may go out of scope here; the QCoro coroutine runs on by itself and
        // keeps the promise alive through its own pointer.
        QCoro::Task<> run = runSharedSubscribe(promise);
    }
    co_return co_await pending;
}

QCoro::Task<> PanelApiClient::runSharedSubscribe(std::shared_ptr<QPromise<SubscribeResponse>> promise)
{
    const std::shared_ptr<bool> alive = m_alive;
    try {
        const SubscribeResponse response = co_await getSubscribe();
        // Cleared before the promise finishes, so a caller that resumes and asks again starts a
        // new request instead of joining the finished one.
        if (*alive)
            m_pendingSubscribe.reset();
        promise->addResult(response);
    } catch (...) {
        if (*alive)
            m_pendingSubscribe.reset();
        promise->setException(std::current_exception());
    }
    promise->finish();
}

QCoro::Task<std::optional<QList<qint64>>> PanelApiClient::getStat()
{
    if (!getToken())
        co_return std::nullopt;
    try {
        HttpRequest request = getRequest(QStringLiteral("/user/getStat"));
        const HttpReply reply = co_await send(std::move(request));
        const Json *data = dataOf(reply.body);
        if (!data || !data->is_array())
            co_return std::nullopt;
        // Throws for an entry that does not decode; the handler below turns that, like every other
        // failure, into none.
        const QList<qint64> items = decodeValue<QList<qint64>>(*data);
        if (items.size() < 3)
            co_return std::nullopt;
        co_return items;
    } catch (...) {
        co_return std::nullopt;
    }
}

QCoro::Task<bool> PanelApiClient::changePassword(QString oldPassword, QString newPassword)
{
    try {
        if (!getToken())
            throw PanelError(texts::notLoggedInCannotChangePassword());
        HttpRequest request;
        request.method = "POST";
        request.url = QStringLiteral("/user/changePassword");
        request.body = RequestBody::json;
        request.json = Json{{"old_password", toStd(oldPassword)}, {"new_password", toStd(newPassword)}};
        // A refusal may come with an error status; accepting it keeps the body, whose message is
        // used below.
        request.acceptAnyStatus = true;
        const HttpReply reply = co_await send(std::move(request));
        const Json *data = dataOf(reply.body);
        // Only the JSON value true is success; 1 or "true" ends in the failure below.
        if (data && data->is_boolean() && data->get<bool>())
            co_return true;
        throw PanelError(messageOf(reply.body).value_or(texts::changePasswordFailed()));
    } catch (...) {
        rethrowAs(texts::changePasswordFailed());
    }
}

QCoro::Task<QList<TrafficLog>> PanelApiClient::getTrafficLog()
{
    // Checked outside the try block, so this text leaves without the operation's context.
    if (!getToken())
        throw PanelError(texts::notLoggedInCannotGetTrafficLog());
    try {
        HttpRequest request = getRequest(QStringLiteral("/user/stat/getTrafficLog"));
        const HttpReply reply = co_await send(std::move(request));
        const Json *data = dataOf(reply.body);
        // An empty list is data too and gives an empty result, not a failure.
        if (!data)
            throw PanelError(messageOf(reply.body).value_or(texts::getTrafficLogFailed()));
        co_return decodeValue<QList<TrafficLog>>(*data);
    } catch (...) {
        rethrowAs(texts::getTrafficLogFailed());
    }
}

QCoro::Task<std::optional<Json>> PanelApiClient::resolveJsonByTxt(QString domain)
{
    // Lookups go through `send` and so get its retries and size guard; the hook adds the token
    // only if the URL lies under the API base.
    Fetcher fetch = [this](HttpRequest request) { return send(std::move(request)); };
    std::function<std::optional<Json>(const Json &)> identity = [](const Json &map) {
        return std::optional<Json>(map);
    };
    co_return co_await lookupTxtParallel<Json>(fetch, domain, true, identity);
}

} // namespace tv::panel
