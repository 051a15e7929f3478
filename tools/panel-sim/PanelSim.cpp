/*
 * Answers HTTP requests in place of a panel, from one JSON state kept in memory. handleRequest()
 * copies each request into a SimRequest and lets control() answer the "/__sim/" paths at once. It
 * records the others, looks for a matching fault and then has dispatch() pick an API handler, a
 * seeded document or a built-in page. Handlers read the shared state when they run, so a seed sent
 * between two requests shows in the next reply. respond() and stream() write to the socket by hand
 * and note the outcome in the request's record. start() has to come before seed() if the seed uses
 * "{{base}}", as the port is unknown until then.
 */
#include "PanelSim.h"

#include <QHostAddress>
#include <QHttpServerRequest>
#include <QPointer>
#include <QTcpSocket>
#include <QTimer>

namespace tv::sim {

namespace {

// The result is the first half of an m_routes key and is what a fault's "method" is compared with,
// so the spelling must stay in upper case.
QByteArray methodName(QHttpServerRequest::Method m)
{
    switch (m) {
    case QHttpServerRequest::Method::Get:
        return "GET";
    case QHttpServerRequest::Method::Post:
        return "POST";
    case QHttpServerRequest::Method::Put:
        return "PUT";
    case QHttpServerRequest::Method::Delete:
        return "DELETE";
    case QHttpServerRequest::Method::Head:
        return "HEAD";
    case QHttpServerRequest::Method::Options:
        return "OPTIONS";
    case QHttpServerRequest::Method::Patch:
        return "PATCH";
    default:
        return "OTHER";
    }
}

// Codes that are not listed still give a well-formed status line: a fault with status 429 goes out
// as "HTTP/1.1 429 Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200:
        return "OK";
    case 204:
        return "No Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 303:
        return "See Other";
    case 307:
        return "Temporary Redirect";
    case 400:
        return "Bad Request";
    case 403:
        return "Forbidden";
    case 404:
        return "Not Found";
    case 422:
        return "Unprocessable Entity";
    case 500:
        return "Internal Server Error";
    case 502:
        return "Bad Gateway";
    default:
        return "Status";
    }
}

// A missing key, a null and a value of another type all give the fallback, so callers need no type
// checks. An empty string that is present is returned as it is.
QString text(const Json &j, const char *key, const QString &fallback = {})
{
    if (!j.is_object())
        return fallback;
    const auto it = j.find(key);
    if (it == j.end() || !it->is_string())
        return fallback;
    return QString::fromStdString(it->get<std::string>());
}

// Null counts as missing here. The result is a copy, so changing it leaves the state alone. The
// type is not checked: a get<int>() on the result needs a number in the seed.
Json valueOr(const Json &j, const char *key, const Json &fallback)
{
    if (!j.is_object())
        return fallback;
    const auto it = j.find(key);
    return it == j.end() || it->is_null() ? fallback : *it;
}

QString unauthorizedText()
{
    return QStringLiteral("未登录或登陆已过期");
}

} // namespace

// ---- request and reply --------------------------------------------------------

QByteArray SimRequest::header(const QByteArray &name) const
{
    // handleRequest() stores the names in lower case, so lowering the argument is enough. The
    // first match wins, and an absent header looks the same as an empty one.
    const QByteArray lower = name.toLower();
    for (const auto &h : headers) {
        if (h.first == lower)
            return h.second;
    }
    return {};
}

std::optional<QString> SimRequest::field(const QString &name) const
{
    const QByteArray type = header("content-type").toLower();
    if (type.startsWith("application/x-www-form-urlencoded")) {
        // In form encoding "+" means a space, which QUrlQuery does not apply. It has to be
        // replaced before percent-decoding, so that an encoded plus survives: "a+b%2Bc" becomes "a
        // b%2Bc" and then "a b+c".
        QByteArray plusFixed = body;
        plusFixed.replace('+', ' ');
        const QUrlQuery form(QString::fromUtf8(plusFixed));
        for (const auto &[key, value] : form.queryItems(QUrl::FullyDecoded)) {
            if (key == name)
                return value;
        }
        return std::nullopt;
    }
    // Any other content type, or none, is tried as JSON. Text that does not parse, and a field
    // that is not a string (a number, say), both count as absent.
    try {
        const Json j = Json::parse(body.toStdString());
        const auto it = j.find(name.toStdString());
        if (it != j.end() && it->is_string())
            return QString::fromStdString(it->get<std::string>());
    } catch (...) {
    }
    return std::nullopt;
}

// Content-Length is left out here because respond() works it out from the final body, which a
// fault may have replaced.
SimReply SimReply::json(int status, const Json &body, const QByteArray &contentType)
{
    SimReply r;
    r.status = status;
    r.headers = {{"Content-Type", contentType}};
    r.body = QByteArray::fromStdString(body.dump());
    return r;
}

SimReply SimReply::data(const Json &data)
{
    return json(200, Json{{"data", data}});
}

SimReply SimReply::message(int status, const QString &text)
{
    return json(status, Json{{"message", text.toStdString()}});
}

// ---- server --------------------------------------------------------------------

PanelSim::PanelSim(QObject *parent)
    : QAbstractHttpServer(parent)
{
    // The const lookups read "users" with at(), which throws on a missing key, so the key has to
    // exist from the start. seed() replaces keys but removes none.
    m_state["mounts"] = Json::array({"/api/v1"});
    m_state["users"] = Json::array();
    m_state["guest_config"] = Json{{"is_email_verify", 0}, {"is_invite_force", 0}, {"email_whitelist_suffix", 0}};
    m_state["email_code"] = "123456";
    m_state["documents"] = Json::object();
    m_state["dns"] = Json::object();
    m_state["txt"] = Json::object();
    // This only stores handlers in m_routes. They look at m_state when a request comes, so seeding
    // later is fine.
    registerPanelRoutes();
    registerShopRoutes();
    registerSupportRoutes();
    m_clock.start();
}

quint16 PanelSim::start(quint16 port)
{
    m_port = listen(QHostAddress::LocalHost, port);
    return m_port;
}

QString PanelSim::base() const
{
    // Before start() succeeds the port is 0, and so is the one in this address. Links built from
    // it are right only once the server listens.
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

Json PanelSim::substitute(const Json &value) const
{
    const std::string token = "{{base}}";
    const std::string b = base().toStdString();
    if (value.is_string()) {
        std::string s = value.get<std::string>();
        for (size_t pos = s.find(token); pos != std::string::npos; pos = s.find(token, pos + b.size()))
            s.replace(pos, token.size(), b);
        return s;
    }
    if (value.is_array() || value.is_object()) {
        // Works on a copy and recurses into the values. Object keys stay as written, so a
        // "{{base}}" in a key is not replaced.
        Json out = value;
        for (auto it = out.begin(); it != out.end(); ++it)
            *it = substitute(*it);
        return out;
    }
    return value;
}

bool PanelSim::seed(const QByteArray &text)
{
    Json j;
    try {
        j = Json::parse(text.toStdString());
    } catch (...) {
        return false;
    }
    if (!j.is_object())
        return false;
    // Text that fails to parse or is not an object has returned by now, so a refused seed leaves
    // the state untouched.
    j = substitute(j);
    // Each top-level key is replaced whole, not merged deeper: a seed with one user drops the
    // earlier users but keeps "plans".
    for (auto it = j.begin(); it != j.end(); ++it)
        m_state[it.key()] = it.value();
    return true;
}

Json &PanelSim::users()
{
    // A seed may have set "users" to something else, and push_back() needs an array. The returned
    // reference points into m_state, and adding a user can move the elements, so a Json & to one
    // user must not be used after that.
    if (!m_state["users"].is_array())
        m_state["users"] = Json::array();
    return m_state["users"];
}

int PanelSim::userByEmail(const QString &email) const
{
    // The comparison is exact, including case, and the first match wins. The result is an index
    // for users(), or -1.
    const Json &list = m_state.at("users");
    for (size_t i = 0; i < list.size(); ++i) {
        if (text(list[i], "email") == email)
            return int(i);
    }
    return -1;
}

int PanelSim::userOfRequest(const SimRequest &request) const
{
    const QByteArray auth = request.header("authorization");
    // Without this check a request with no Authorization header would match the first user who has
    // no token yet, since text() gives "" for it. The header must hold the bare token: a "Bearer "
    // prefix would not match.
    if (auth.isEmpty())
        return -1;
    const Json &list = m_state.at("users");
    for (size_t i = 0; i < list.size(); ++i) {
        if (text(list[i], "token").toUtf8() == auth)
            return int(i);
    }
    return -1;
}

QString PanelSim::newToken()
{
    // The first token is "sim-token-1". The counter makes tokens repeatable from run to run, as
    // long as logins and registrations come in the same order.
    return QStringLiteral("sim-token-%1").arg(++m_tokenCounter);
}

void PanelSim::route(const char *method, const char *path, Handler handler)
{
    // The key is method, space and path, such as "GET /user/info". Paths are matched whole,
    // without patterns, and registering the same key again replaces the earlier handler.
    m_routes.insert(QLatin1String(method) + u' ' + QLatin1String(path), std::move(handler));
}

// The panel's endpoints. Replies follow the panel's shapes: {"data": ...} on
// success, {"message": ...} with a 4xx or 5xx status on failure. Further
// endpoints are one route() line and a handler each.
void PanelSim::registerPanelRoutes()
{
    // Wraps a handler so that it runs only for a known token. The inner lambda holds its own copy
    // of the handler, so it outlives this function. The user passed in is a reference into
    // m_state: changes last, but the reference must not be kept after the call.
    auto withUser = [this](std::function<SimReply(Json &user)> handler) {
        return [this, handler](const SimRequest &request) {
            const int index = userOfRequest(request);
            if (index < 0)
                return SimReply::message(403, unauthorizedText());
            return handler(users()[size_t(index)]);
        };
    };

    route("POST", "/passport/auth/login", [this](const SimRequest &r) {
        const QString email = r.field(QStringLiteral("email")).value_or(QString());
        const QString password = r.field(QStringLiteral("password")).value_or(QString());
        const int index = userByEmail(email);
        // An unknown address and a wrong password get the same reply. The index is tested first,
        // as -1 must not reach users().
        if (index < 0 || text(users()[size_t(index)], "password") != password)
            return SimReply::message(400, QStringLiteral("邮箱或密码错误"));
        Json &user = users()[size_t(index)];
        // A token is made at the first login and then reused, so a second login returns the same
        // one and the first client stays logged in.
        if (text(user, "token").isEmpty())
            user["token"] = newToken().toStdString();
        return SimReply::data(Json{{"token", user["token"]}, {"is_admin", 0}, {"auth_data", user["token"]}});
    });

    route("POST", "/passport/auth/register", [this](const SimRequest &r) {
        const QString email = r.field(QStringLiteral("email")).value_or(QString());
        const QString password = r.field(QStringLiteral("password")).value_or(QString());
        const QString invite = r.field(QStringLiteral("invite_code")).value_or(QString());
        const QString code = r.field(QStringLiteral("email_code")).value_or(QString());
        const Json &guest = m_state["guest_config"];
        // The format is checked before the account lookup, so "1234567" (7 characters) gives 422
        // even for an address already taken. Eight characters are enough.
        if (email.isEmpty() || password.size() < 8)
            return SimReply::message(422, QStringLiteral("邮箱或密码格式有误"));
        if (userByEmail(email) >= 0)
            return SimReply::message(400, QStringLiteral("邮箱已在系统中存在"));
        // The switch is on only for the number 1. A seeded true does not equal Json(1) and leaves
        // the check off.
        if (valueOr(guest, "is_email_verify", 0) == Json(1) && code != text(m_state, "email_code"))
            return SimReply::message(400, QStringLiteral("邮箱验证码有误"));
        // Only the presence of an invite code is tested; it is stored with the user and not looked
        // up here.
        if (valueOr(guest, "is_invite_force", 0) == Json(1) && invite.isEmpty())
            return SimReply::message(400, QStringLiteral("必须使用邀请码才可以注册"));
        Json user{{"email", email.toStdString()},
                  {"password", password.toStdString()},
                  {"token", newToken().toStdString()},
                  {"invite_code", invite.toStdString()},
                  {"balance", 0},
                  {"commission_balance", 0}};
        // What every new account starts with (a plan, a profile), when seeded.
        const Json extra = valueOr(m_state, "new_user", Json::object());
        // The seeded keys are laid over the user last, so they can replace the defaults above:
        // {"balance": 500} starts the account with 500. The reply reads the token after this step
        // and so matches what is stored.
        if (extra.is_object()) {
            for (auto it = extra.begin(); it != extra.end(); ++it)
                user[it.key()] = it.value();
        }
        users().push_back(user);
        return SimReply::data(Json{{"token", user["token"]}, {"is_admin", 0}, {"auth_data", user["token"]}});
    });

    route("POST", "/passport/comm/sendEmailVerify", [this](const SimRequest &r) {
        const QString email = r.field(QStringLiteral("email")).value_or(QString());
        if (email.isEmpty())
            return SimReply::message(422, QStringLiteral("邮箱不能为空"));
        // "sent_codes" does not exist at first: the lookup creates it as null, and push_back()
        // turns null into an array. The list can be read through "/__sim/state".
        m_state["sent_codes"].push_back(email.toStdString());
        return SimReply::data(true);
    });

    route("POST", "/passport/auth/forget", [this](const SimRequest &r) {
        const QString email = r.field(QStringLiteral("email")).value_or(QString());
        const QString code = r.field(QStringLiteral("email_code")).value_or(QString());
        const int index = userByEmail(email);
        if (index < 0)
            return SimReply::message(400, QStringLiteral("该邮箱不存在系统中"));
        if (code != text(m_state, "email_code"))
            return SimReply::message(400, QStringLiteral("邮箱验证码有误"));
        // The token stays as it is, so a client already logged in remains so after the reset.
        users()[size_t(index)]["password"] = r.field(QStringLiteral("password")).value_or(QString()).toStdString();
        return SimReply::data(true);
    });

    route("GET", "/guest/comm/config", [this](const SimRequest &) {
        return SimReply::data(m_state["guest_config"]);
    });

    // The two nested valueOr() calls let a user without "subscribe" through: the inner one gives
    // an empty object, the outer one then null as "plan_id".
    route("GET", "/user/info", withUser([](Json &user) {
              return SimReply::data(Json{{"email", user.value("email", "")},
                                         {"balance", valueOr(user, "balance", 0)},
                                         {"commission_balance", valueOr(user, "commission_balance", 0)},
                                         {"plan_id", valueOr(valueOr(user, "subscribe", Json::object()), "plan_id", nullptr)}});
          }));

    route("GET", "/user/getSubscribe", withUser([this](Json &user) {
              // A copy, so the address and link added below go into the reply and not into the
              // stored user. A seeded "subscribe_url" is kept; otherwise the link leads back to
              // subscription(), such as "/sub/sim-token-1" behind base().
              Json data = valueOr(user, "subscribe", Json::object());
              if (data.is_object()) {
                  data["email"] = user.value("email", "");
                  if (!data.contains("subscribe_url"))
                      data["subscribe_url"] = QString(base() + QStringLiteral("/sub/") + text(user, "token")).toStdString();
              }
              return SimReply::data(data);
          }));

    route("GET", "/user/getStat", withUser([](Json &user) {
              return SimReply::data(valueOr(user, "stat", Json::array({0, 0, 0})));
          }));

    route("GET", "/user/stat/getTrafficLog", withUser([](Json &user) {
              return SimReply::data(valueOr(user, "traffic_log", Json::array()));
          }));

    // The seeded "plans"; with "?id=" the one plan, or the panel's "plan does not exist".
    route("GET", "/user/plan/fetch", [this](const SimRequest &r) {
        if (userOfRequest(r) < 0)
            return SimReply::message(403, unauthorizedText());
        const Json plans = valueOr(m_state, "plans", Json::array());
        if (!r.query.hasQueryItem(QStringLiteral("id")))
            return SimReply::data(plans);
        // Ids are compared as numbers: "?id=3" finds a plan with "id" 3 but not one with "id" "3".
        const qint64 id = r.query.queryItemValue(QStringLiteral("id")).toLongLong();
        for (const Json &plan : plans) {
            if (plan.is_object() && valueOr(plan, "id", 0) == Json(id))
                return SimReply::data(plan);
        }
        return SimReply::message(400, QStringLiteral("订阅计划不存在"));
    });

    // Checks the token itself instead of using withUser(), whose handlers get the user but not the
    // request, and the passwords are in the request body.
    route("POST", "/user/changePassword", [this](const SimRequest &r) {
        const int index = userOfRequest(r);
        if (index < 0)
            return SimReply::message(403, unauthorizedText());
        Json &user = users()[size_t(index)];
        if (r.field(QStringLiteral("old_password")).value_or(QString()) != text(user, "password"))
            return SimReply::message(400, QStringLiteral("旧密码有误"));
        user["password"] = r.field(QStringLiteral("new_password")).value_or(QString()).toStdString();
        return SimReply::data(true);
    });
}

// ---- dispatch ------------------------------------------------------------------

SimReply PanelSim::dispatch(const SimRequest &request)
{
    // A path under a mount is settled here. An unknown endpoint gets 404 and does not fall through
    // to the documents, so a document seeded under "/api/v1/" is not reached while that mount is
    // set.
    if (!request.route.isEmpty()) {
        const auto it = m_routes.constFind(QString::fromLatin1(request.method) + u' ' + request.route);
        if (it != m_routes.cend())
            return it.value()(request);
        return SimReply::message(404, QStringLiteral("Not Found"));
    }
    // Documents come before the built-in pages, so a seeded "/resolve" or "/sub/x" takes their
    // place.
    const Json &docs = m_state["documents"];
    if (docs.is_object() && docs.contains(request.path.toStdString()))
        return document(request, docs.at(request.path.toStdString()));
    if (request.path == QLatin1String("/resolve") || request.path == QLatin1String("/dns-query"))
        return dns(request);
    if (request.path.startsWith(QLatin1String("/sub/")))
        return subscription(request, request.path.mid(5));
    if (std::optional<SimReply> page = shopPage(request))
        return *page;
    if (std::optional<SimReply> page = chatPage(request))
        return *page;
    return SimReply::message(404, QStringLiteral("Not Found"));
}

// A document: {"json": value} sent as JSON text, {"json": value, "encoding":
// "base64"} sent as Base64 of it, {"text": "..."} sent as it is, or
// {"bytes_base64": "..."} sent as the bytes it encodes (pictures); each with
// an optional "status" and "content_type".
SimReply PanelSim::document(const SimRequest &, const Json &doc)
{
    SimReply r;
    r.status = valueOr(doc, "status", 200).get<int>();
    QByteArray body;
    // The first key found decides, in the order "json", "bytes_base64", "text". A document with
    // none of them has an empty body.
    if (doc.contains("json")) {
        // The value passes through chatSetting() before it becomes text, so Base64 encodes what
        // that returns and not the seeded value.
        body = QByteArray::fromStdString(chatSetting(doc.at("json")).dump());
        if (text(doc, "encoding") == QLatin1String("base64"))
            body = body.toBase64();
    } else if (doc.contains("bytes_base64")) {
        body = QByteArray::fromBase64(text(doc, "bytes_base64").toLatin1());
    } else {
        body = text(doc, "text").toUtf8();
    }
    r.body = body;
    // The type is "text/plain" unless the document names one, for JSON values too.
    r.headers = {{"Content-Type", text(doc, "content_type", QStringLiteral("text/plain")).toUtf8()}};
    return r;
}

// DNS-over-HTTPS in its JSON form. "dns" holds whole answers by name; "txt"
// holds record texts by name (each the record's "data" exactly as a resolver
// writes it, quotes included). An unknown name is NXDOMAIN.
SimReply PanelSim::dns(const SimRequest &request)
{
    const std::string name = request.query.queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded).toStdString();
    const QByteArray type = request.path == QLatin1String("/dns-query") ? "application/dns-json" : "application/json";
    const Json &answers = m_state["dns"];
    // A whole answer wins over record texts for the same name. Names must match as written, so
    // "example.com." is not found under "example.com".
    if (answers.is_object() && answers.contains(name))
        return SimReply::json(200, answers.at(name), type);
    const Json &txt = m_state["txt"];
    if (txt.is_object() && txt.contains(name)) {
        Json records = Json::array();
        // The owner name gets its closing dot, and 16 is the DNS number for TXT. An empty list
        // gives status 0 with no records, unlike an unknown name.
        for (const Json &data : txt.at(name))
            records.push_back(Json{{"name", name + "."}, {"type", 16}, {"TTL", 300}, {"data", data}});
        return SimReply::json(200, Json{{"Status", 0}, {"TC", false}, {"Answer", records}}, type);
    }
    // HTTP still says 200 here, as the DNS result is carried in "Status", where 3 means NXDOMAIN.
    return SimReply::json(200, Json{{"Status", 3}, {"TC", false}}, type);
}

// The profile of the user whose token ends the path, with the figures of the
// user's subscription in "subscription-userinfo".
SimReply PanelSim::subscription(const SimRequest &, const QString &token)
{
    // The token in the path is the whole check; the Authorization header is not looked at.
    const Json &list = m_state["users"];
    for (const Json &user : list) {
        if (text(user, "token") != token)
            continue;
        const Json sub = valueOr(user, "subscribe", Json::object());
        // Missing and null figures become 0: "u" 100, "d" 200, "transfer_enable" 1000 and a null
        // "expired_at" give "upload=100; download=200; total=1000; expire=0".
        const QByteArray info = QStringLiteral("upload=%1; download=%2; total=%3; expire=%4")
                                    .arg(valueOr(sub, "u", 0).get<qint64>())
                                    .arg(valueOr(sub, "d", 0).get<qint64>())
                                    .arg(valueOr(sub, "transfer_enable", 0).get<qint64>())
                                    .arg(valueOr(sub, "expired_at", 0).get<qint64>())
                                    .toUtf8();
        const QString name = text(user, "profile_name", QStringLiteral("Tarnvale"));
        SimReply r;
        // The file name is percent-encoded UTF-8, which keeps the header in ASCII whatever the
        // profile is called: "café" goes out as "caf%C3%A9".
        r.headers = {
            {"Content-Type", "text/plain; charset=utf-8"},
            {"subscription-userinfo", info},
            {"content-disposition", "attachment; filename*=UTF-8''" + QUrl::toPercentEncoding(name)},
            {"profile-update-interval", QByteArray::number(valueOr(user, "profile_update_interval", 24).get<int>())},
        };
        r.body = text(user, "profile", QStringLiteral("proxies: []\nproxy-groups: []\nrules: []\n")).toUtf8();
        return r;
    }
    return SimReply::message(403, QStringLiteral("token is error"));
}

// ---- control ---------------------------------------------------------------------

SimReply PanelSim::control(const SimRequest &request)
{
    // Cuts off the seven characters of the prefix, so "/__sim/requests/clear" leaves
    // "requests/clear". The clear commands take any method; the others fall to the 404 at the end
    // when the method is wrong.
    const QString what = request.path.mid(int(qstrlen("/__sim/")));
    if (what == QLatin1String("requests") && request.method == "GET")
        return SimReply::json(200, m_requests);
    if (what == QLatin1String("requests/clear")) {
        m_requests = Json::array();
        return SimReply::data(true);
    }
    if (what == QLatin1String("state") && request.method == "GET")
        return SimReply::json(200, m_state);
    if (what == QLatin1String("seed") && request.method == "POST")
        return seed(request.body) ? SimReply::data(true) : SimReply::message(400, QStringLiteral("seed must be an object"));
    if (what == QLatin1String("faults/clear")) {
        m_faults.clear();
        return SimReply::data(true);
    }
    if (what == QLatin1String("fault") && request.method == "POST") {
        Json j;
        try {
            j = Json::parse(request.body.toStdString());
        } catch (...) {
            return SimReply::message(400, QStringLiteral("fault must be JSON"));
        }
        Fault f;
        f.path = text(j, "path");
        f.method = text(j, "method").toUtf8();
        f.delayMs = valueOr(j, "delay_ms", 0).get<int>();
        // Status and body stay unset when the keys are missing, which keeps what dispatch()
        // answers. A "body" of "" is set and empties the reply.
        if (j.contains("status"))
            f.status = j.at("status").get<int>();
        if (j.contains("body"))
            f.body = text(j, "body").toUtf8();
        f.contentType = text(j, "content_type", QStringLiteral("text/html")).toUtf8();
        f.location = text(j, "location").toUtf8();
        // -1 turns streaming off, while 0 is a valid size and streams an empty body.
        f.oversize = valueOr(j, "oversize", -1).get<qint64>();
        f.drop = valueOr(j, "drop", false).get<bool>();
        f.times = valueOr(j, "times", -1).get<int>();
        if (j.contains("headers") && j.at("headers").is_array()) {
            for (const Json &h : j.at("headers")) {
                // An entry that is not a pair of strings is skipped, and the rest of the fault
                // still applies.
                if (h.is_array() && h.size() == 2 && h[0].is_string() && h[1].is_string())
                    f.headers.append({QByteArray::fromStdString(h[0].get<std::string>()),
                                      QByteArray::fromStdString(h[1].get<std::string>())});
            }
        }
        m_faults.append(f);
        return SimReply::data(true);
    }
    return SimReply::message(404, QStringLiteral("unknown control"));
}

std::optional<Fault> PanelSim::takeFault(const SimRequest &request)
{
    // The oldest matching fault wins, and one request takes one fault. The path is the full one
    // with its mount, "/api/v1/user/info" and not "/user/info".
    for (qsizetype i = 0; i < m_faults.size(); ++i) {
        Fault &f = m_faults[i];
        if (f.path != request.path || (!f.method.isEmpty() && f.method != request.method))
            continue;
        // The copy is needed because f refers to the list element that removeAt() may delete.
        Fault taken = f;
        // With "times" 2 the first match leaves 1, and the second reaches 0 and removes the fault.
        // Zero or a negative number is not counted down, so such a fault stays until cleared.
        if (f.times > 0 && --f.times == 0)
            m_faults.removeAt(i);
        return taken;
    }
    return std::nullopt;
}

// ---- the wire ------------------------------------------------------------------------

bool PanelSim::handleRequest(const QHttpServerRequest &request, QTcpSocket *socket)
{
    // The parts are copied out because a delayed reply runs after this call has returned, when the
    // request object can no longer be relied on.
    SimRequest r;
    r.method = methodName(request.method());
    r.path = request.url().path();
    r.query = request.query();
    r.rawQuery = request.url().query(QUrl::FullyEncoded).toUtf8();
    for (const auto &[name, value] : request.headers())
        r.headers.append({name.toLower(), value});
    r.body = request.body();

    // Control requests leave before the recording and the fault lookup, so a fault cannot delay or
    // break them.
    if (r.path.startsWith(QLatin1String("/__sim/"))) {
        respond(socket, control(r), -1);
        return true;
    }

    for (const Json &mount : m_state["mounts"]) {
        const QString m = QString::fromStdString(mount.get<std::string>());
        // The slash keeps "/api/v1" from matching "/api/v10/x". The route keeps its leading slash,
        // as the keys in m_routes have one: "/api/v1/user/info" gives "/user/info". The first
        // matching mount wins.
        if (r.path.startsWith(m + u'/')) {
            r.route = r.path.mid(m.size());
            break;
        }
    }

    // An object holds a name once, so of a repeated header the record keeps the last value, while
    // SimRequest::header() returns the first.
    Json headers = Json::object();
    for (const auto &[name, value] : r.headers)
        headers[name.toStdString()] = value.toStdString();
    // Recorded before any answer, so a dropped request is listed too, without a "status".
    // respond() adds that key later through the index, which stays usable when the array grows and
    // moves its elements.
    m_requests.push_back(Json{{"method", r.method.toStdString()},
                              {"path", r.path.toStdString()},
                              {"query", r.rawQuery.toStdString()},
                              {"headers", headers},
                              {"body", QString::fromUtf8(r.body).toStdString()}, // binary uploads stay valid JSON
                              {"time_ms", m_clock.elapsed()}});
    const int recordIndex = int(m_requests.size()) - 1;

    // Taken on arrival and not after the delay, so a fault with limited "times" goes to the
    // requests that came first.
    const std::optional<Fault> fault = takeFault(r);
    QPointer<QTcpSocket> guard(socket);
    // Holds copies of the request and the fault, as it may run from a timer. The guarded pointer
    // turns null if the socket is deleted in the meantime.
    auto act = [this, guard, r, fault, recordIndex] {
        if (!guard)
            return;
        // Drop and oversize end here, before dispatch(), so the handler does not run: a dropped
        // registration creates no account.
        if (fault && fault->drop) {
            guard->abort();
            return;
        }
        if (fault && fault->oversize >= 0) {
            stream(guard, fault->oversize, recordIndex);
            return;
        }
        SimReply reply = dispatch(r);
        // The handler has run by now, so a fault with status 500 on a registration still leaves
        // the new account in the state.
        if (fault && fault->status)
            reply.status = *fault->status;
        // A replaced body also discards the handler's headers. Location and the extra headers are
        // added after this, or they would be lost with them.
        if (fault && fault->body) {
            reply.body = *fault->body;
            reply.headers = {{"Content-Type", fault->contentType}};
        }
        if (fault && !fault->location.isEmpty())
            reply.headers.append({"Location", fault->location});
        if (fault)
            reply.headers.append(fault->headers);
        respond(guard, reply, recordIndex);
    };
    // The socket is the timer's context, so the delayed reply is cancelled if the socket is
    // destroyed first.
    if (fault && fault->delayMs > 0)
        QTimer::singleShot(fault->delayMs, socket, act);
    else
        act();
    return true;
}

void PanelSim::missingHandler(const QHttpServerRequest &, QTcpSocket *socket)
{
    respond(socket, SimReply::message(404, QStringLiteral("Not Found")), -1);
}

void PanelSim::respond(QTcpSocket *socket, const SimReply &reply, int recordIndex)
{
    QByteArray out = "HTTP/1.1 " + QByteArray::number(reply.status) + ' ' + reasonPhrase(reply.status) + "\r\n";
    for (const auto &[name, value] : reply.headers)
        out += name + ": " + value + "\r\n";
    // The connection stays open, so the client finds the end of the reply by this byte count. A
    // reply must not carry its own Content-Length, or the header would go out twice.
    out += "Content-Length: " + QByteArray::number(reply.body.size()) + "\r\n";
    out += "Connection: keep-alive\r\n\r\n";
    out += reply.body;
    socket->write(out);
    // The index is -1 for requests that are not recorded, and it can lie past the end when the
    // list was cleared during a delay.
    if (recordIndex >= 0 && recordIndex < int(m_requests.size()))
        m_requests[size_t(recordIndex)]["status"] = reply.status;
}

// Writes a body of `size` bytes as fast as the client reads it, and notes in
// the request's record how much went out before the client stopped reading.
void PanelSim::stream(QTcpSocket *socket, qint64 size, int recordIndex)
{
    // The status line and headers are fixed, so a fault's own status, body, location and headers
    // have no effect together with "oversize".
    const QByteArray head = "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: " + QByteArray::number(size)
                            + "\r\nConnection: keep-alive\r\n\r\n";
    socket->write(head);
    // Shared, because the lambdas below are copied into the connections and must all count in the
    // same place after this function returns.
    auto sent = std::make_shared<qint64>(0);
    const QByteArray chunk(256 * 1024, 'a');
    QPointer<QTcpSocket> guard(socket);
    auto note = [this, recordIndex, sent] {
        if (recordIndex >= 0 && recordIndex < int(m_requests.size()))
            m_requests[size_t(recordIndex)]["bytes_sent"] = *sent;
    };
    auto pump = [guard, size, sent, chunk, note] {
        if (!guard)
            return;
        // The queue is checked before each write, so it stays below 1 MiB plus one 256 KiB chunk,
        // however large the size is. A size of 600000 goes out as 262144, 262144 and 75712 bytes.
        while (*sent < size && guard->bytesToWrite() < 1024 * 1024) {
            const qint64 n = std::min<qint64>(chunk.size(), size - *sent);
            guard->write(chunk.constData(), n);
            *sent += n;
        }
        // The count is of bytes handed to the socket, so it can be ahead of what the client has
        // received by as much as is still queued.
        note();
    };
    // Each time the socket has written some bytes, this tops the queue up again. A client that
    // stops reading stops these signals, and the body stops with them.
    connect(socket, &QTcpSocket::bytesWritten, socket, pump);
    connect(socket, &QTcpSocket::disconnected, socket, note);
    // Starts the body without waiting for a signal, and notes "bytes_sent" 0 at once when the size
    // is 0.
    pump();
}

} // namespace tv::sim
