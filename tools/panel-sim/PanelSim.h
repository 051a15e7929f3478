#pragma once

// A stand-in for the service panel and the operator's documents, for tests and
// a developer's run: the panel's API under its mounts ("/api/v1" unless the
// seed names others), the remote configuration documents (plain JSON or
// Base64) and pictures, DNS-over-HTTPS JSON answers ("/resolve" and "/dns-query"), and
// subscription downloads ("/sub/<token>") with their headers.
//
// State lives in memory, seeded from a JSON fixture in which "{{base}}" stands
// for "http://127.0.0.1:<port>". Its top-level keys:
//   "mounts"        path prefixes under which the API answers (["/api/v1"])
//   "users"         [{"email", "password", "token"?, "balance", "commission_balance",
//                     "subscribe": {the "/user/getSubscribe" data}, "stat": [..],
//                     "traffic_log": [..], "profile": "<yaml>", "profile_name"}]
//   "new_user"      keys every registered account gets besides its own (e.g.
//                    "subscribe", "profile"); none by default
//   "guest_config"  the "/guest/comm/config" data
//   "email_code"    the e-mail code every sent code has ("123456")
//   "plans"         [{"id", "name", ..}] for "/user/plan/fetch" (and "?id=")
//   "documents"     {"/path": {"json": value, "encoding": "base64"?} or {"text": ".."}
//                    or {"bytes_base64": ".."} (sent as the bytes, e.g. a PNG),
//                    with "status" and "content_type" optional}
//   "txt"           {"domain": ["record data as a resolver writes it", ..]}
//   "dns"           {"domain": a whole DNS JSON answer}
//
// Control endpoints (never recorded):
//   GET  /__sim/requests        the requests served: method, path, query,
//                               headers (lower-case names), body, status,
//                               time_ms since start, bytes_sent of a streamed body
//   POST /__sim/requests/clear
//   POST /__sim/fault           {"path", "method"?, "delay_ms"?, "status"?, "body"?,
//                               "content_type"?, "location"?, "oversize"?, "drop"?, "times"?,
//                               "headers"?: [[name, value], ..] added to the reply, so a
//                               header the reply has already comes twice}
//   POST /__sim/faults/clear
//   POST /__sim/seed            merges top-level keys into the state
//   GET  /__sim/state
//
// A further panel endpoint is one route() line in registerPanelRoutes(); the
// shop's endpoints and their state keys are in ShopRoutes.cpp, the support
// ones (notices, knowledge, tickets) in SupportRoutes.cpp.

#include "base/Json.h"

#include <QAbstractHttpServer>
#include <QByteArray>
#include <QElapsedTimer>
#include <QHash>
#include <QList>
#include <QString>
#include <QUrlQuery>

#include <functional>
#include <optional>
#include <utility>

class QTcpSocket;

namespace tv::sim {

using Json = tv::Json;
using Headers = QList<std::pair<QByteArray, QByteArray>>;

struct SimRequest
{
    QByteArray method;
    QString path;
    QUrlQuery query;
    QByteArray rawQuery;
    Headers headers; // names in lower case
    QByteArray body;
    QString route; // the API path below the mount, "" outside the API

    QByteArray header(const QByteArray &name) const;
    // A form field, or a field of a JSON object body.
    std::optional<QString> field(const QString &name) const;
};

struct SimReply
{
    int status = 200;
    Headers headers;
    QByteArray body;

    static SimReply json(int status, const Json &body, const QByteArray &contentType = "application/json");
    // {"data": data} with status 200.
    static SimReply data(const Json &data);
    // {"message": text} with a failure status.
    static SimReply message(int status, const QString &text);
};

using Handler = std::function<SimReply(const SimRequest &)>;

struct Fault
{
    QString path;
    QByteArray method; // empty: any
    int delayMs = 0;
    std::optional<int> status;
    std::optional<QByteArray> body;
    QByteArray contentType = "text/html";
    QByteArray location; // a "Location" header (with a 3xx status)
    qint64 oversize = -1; // a body of this many bytes, streamed as the client reads
    bool drop = false; // close the connection without a reply
    Headers headers; // added to the reply (a name it has already is then repeated)
    int times = -1; // -1: every matching request
};

class PanelSim : public QAbstractHttpServer
{
    Q_OBJECT

public:
    explicit PanelSim(QObject *parent = nullptr);

    // Binds 127.0.0.1 and the port (0: any free one); the chosen port, 0 on failure.
    quint16 start(quint16 port);
    QString base() const;

    // Seed text with "{{base}}" put in; false when it is not a JSON object.
    bool seed(const QByteArray &text);

protected:
    bool handleRequest(const QHttpServerRequest &request, QTcpSocket *socket) override;
    void missingHandler(const QHttpServerRequest &request, QTcpSocket *socket) override;

private:
    void registerPanelRoutes();
    void registerShopRoutes(); // ShopRoutes.cpp
    // Notices, knowledge and tickets (SupportRoutes.cpp).
    void registerSupportRoutes();
    Json *ticketOf(Json &user, qint64 id);
    void scheduleTicketAnswer(Json &user, qint64 ticketId);
    void deliverTicketAnswers(Json &user);
    // A page outside the API that the shop links to ("/pay/<trade_no>"); none for another path.
    std::optional<SimReply> shopPage(const SimRequest &request);
    Json *orderOf(Json &user, const QString &tradeNo);
    // The customer-service chat stand-ins (ChatRoutes.cpp): a Chatwoot-like
    // widget, a Crisp-like embed page and client, a Salesmartly-like page;
    // none for another path.
    std::optional<SimReply> chatPage(const SimRequest &request);
    // The `crisp` value the seed key "chat_service" names, for documents that carry one.
    Json chatSetting(const Json &document) const;
    void route(const char *method, const char *path, Handler handler);
    SimReply dispatch(const SimRequest &request);
    SimReply control(const SimRequest &request);
    SimReply document(const SimRequest &request, const Json &doc);
    SimReply dns(const SimRequest &request);
    SimReply subscription(const SimRequest &request, const QString &token);

    std::optional<Fault> takeFault(const SimRequest &request);
    void respond(QTcpSocket *socket, const SimReply &reply, int recordIndex);
    void stream(QTcpSocket *socket, qint64 size, int recordIndex);

    // The user whose token the request carries, or -1.
    int userOfRequest(const SimRequest &request) const;
    int userByEmail(const QString &email) const;
    Json &users();
    QString newToken();
    Json substitute(const Json &value) const;

    quint16 m_port = 0;
    QHash<QString, Handler> m_routes; // "GET /user/info"
    Json m_state = Json::object();
    Json m_requests = Json::array();
    QList<Fault> m_faults;
    int m_tokenCounter = 0;
    int m_orderCounter = 0;
    int m_inviteCounter = 0;
    QElapsedTimer m_clock;
};

} // namespace tv::sim
