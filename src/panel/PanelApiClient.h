#pragma once

// The one process-wide client of the service panel's HTTP API.
//
// Every panel request goes through `send`, which adds the three steps shared by
// all of them: the session token (only to the panel's own API base: same
// scheme, host and port, and a path under the base's path), the reply size
// guard (10,485,760 characters, reading stops as soon as it is passed), and
// retries (1 s, 2 s and 3 s apart; a request that may already have reached the
// server is never sent twice, so a POST, or a GET marked `sendOnce` because it
// changes something, is retried only when the
// connection was refused, the host was not found or connecting timed out).
//
// The account operations follow one convention: an operation that needs the
// session fails with its "not logged in" text without a request; a reply whose
// "message" is set while its "data" is null fails with that message; every
// failure leaves as `panelErrorText` with the operation's "failed" text.

#include "base/Json.h"
#include "core/Completer.h"
#include "panel/AccountData.h"
#include "panel/PanelHttp.h"
#include "panel/PanelError.h"
#include "panel/ShopRecords.h"

#include <QCoroTask>
#include <QFuture>
#include <QObject>
#include <QPromise>

#include <chrono>
#include <deque>
#include <memory>
#include <optional>

namespace tv::config {
class Preferences;
}

namespace tv::panel {

// The panel's API base URL: none until host discovery or offline mode sets it.
std::optional<QString> apiBaseUrl();
void setApiBaseUrl(std::optional<QString> url);

// Whether `url` lies under the API base `base`: same scheme, host and port, and
// a path equal to the base's path or below it.
bool isUnderApiBase(const QUrl &url, const QString &base);

// Destroying the client ends what it runs: requests in flight, retry pauses
// and waits for a slot fail at once with a cancel error.
class PanelApiClient : public QObject
{
    Q_OBJECT

public:
    static constexpr int maxLimitedRequests = 10;
    static constexpr qint64 maxReplyCharacters = 10485760;

    explicit PanelApiClient(QObject *parent = nullptr);
    ~PanelApiClient() override;

    static PanelApiClient &instance();

    // Takes `apiBaseUrl` ("" while none) as the base and sets the headers again.
    // A non-empty base that is not a URL with a host throws std::invalid_argument.
    void applyBaseUrl();
    QString baseUrl() const { return m_http->baseUrl; }

    // The token as held; nothing is requested.
    std::optional<QString> getToken() const { return m_token; }

    // The HTTP client with the panel's headers and time-outs. Other clients of
    // the panel's documents (the update manifest) reach it through `send`.
    HttpClient &http() { return *m_http; }

    // One request with the token, the size guard and the retries. Throws HttpError.
    QCoro::Task<HttpReply> send(HttpRequest request);

    // Runs `request` under the limit of 10 at once; later callers wait in
    // arrival order. The slot is held through retries and freed on failure too.
    template<typename T, typename F>
    QCoro::Task<T> runLimited(F request);
    int runningCount() const { return m_running; }
    int waitingCount() const { return int(m_waiters.size()); }

    // The unit of the pauses between retries (1 s: pauses of 1, 2 and 3 s).
    std::chrono::milliseconds retryPauseUnit{1000};

    // ---- the account session ------------------------------------------------

    // The store of the session's keys; Preferences::instance() unless set.
    void setPreferences(config::Preferences *preferences) { m_preferences = preferences; }
    config::Preferences &preferences();

    // POST "/passport/auth/login"; the reply's "data" object. Keeps the token.
    QCoro::Task<Json> login(QString email, QString password);
    // Keeps the token and stores it; a storage failure is ignored.
    QCoro::Task<> saveToken(QString token);
    // A stored non-empty token becomes the client's; failures are ignored.
    QCoro::Task<> restoreToken();
    // No token held or stored; the currency symbol back to "¥".
    QCoro::Task<> clearToken();
    // Ends the session and forgets the remembered account. Every item is
    // cleared even when one write fails; the result is false when any failed.
    QCoro::Task<bool> logout();

    // ---- account operations -------------------------------------------------

    // POST "/passport/auth/register" (form); the reply body.
    QCoro::Task<Json> register_(QString email, QString password, QString inviteCode,
                                std::optional<QString> emailCode);
    // POST "/passport/comm/sendEmailVerify" (form).
    QCoro::Task<> sendEmailCode(QString email);
    // POST "/passport/auth/forget" (form).
    QCoro::Task<> resetPassword(QString email, QString emailCode, QString newPassword);
    // GET "/guest/comm/config" under the request limit; the "data" object with
    // "email_whitelist_suffix" cleaned (texts, no empty ones, each with "@").
    QCoro::Task<Json> fetchGuestConfig();
    // GET "/user/info".
    QCoro::Task<UserInfoResponse> getUserInfo();
    // GET "/user/getSubscribe".
    QCoro::Task<SubscribeResponse> getSubscribe();
    // The subscription fetch that concurrent callers share.
    QCoro::Task<SubscribeResponse> getSubscribeShared();
    // GET "/user/getStat": three or more whole numbers, else none; never fails.
    QCoro::Task<std::optional<QList<qint64>>> getStat();
    // POST "/user/changePassword" (JSON); true, or a failure.
    QCoro::Task<bool> changePassword(QString oldPassword, QString newPassword);
    // GET "/user/stat/getTrafficLog".
    QCoro::Task<QList<TrafficLog>> getTrafficLog();

    // ---- shop operations (ShopOperations.cpp) ---------------------------------
    // Each fails with a PanelError text, or with the client's HttpError where
    // the operation passes it on (fetchPlans, fetchPlanDetail).

    // GET "/user/order/fetch".
    QCoro::Task<OrderResponse> fetchOrders();
    // GET "/user/order/detail?trade_no=".
    QCoro::Task<OrderDetail> fetchOrderDetail(QString tradeNo);
    // GET "/user/order/check?trade_no="; the order status.
    QCoro::Task<qint64> checkOrder(QString tradeNo);
    // GET "/user/order/getPaymentMethod".
    QCoro::Task<QList<PaymentMethod>> fetchPaymentMethods();
    // POST "/user/order/save"; the new order's trade number.
    QCoro::Task<QString> saveOrder(qint64 planId, QString period, std::optional<QString> couponCode);
    // POST "/user/order/checkout"; {"type": integer, "data": text}.
    QCoro::Task<Json> checkoutOrder(QString tradeNo, qint64 methodId);
    // POST "/user/order/cancel"; false when the panel refused.
    QCoro::Task<bool> cancelOrder(QString tradeNo);
    // POST "/user/coupon/check"; the "data" object (read it as Coupon).
    QCoro::Task<Json> checkCoupon(QString code, qint64 planId);

    // GET "/user/plan/fetch" under the request limit.
    QCoro::Task<PlanListResponse> fetchPlans();
    // GET "/user/plan/fetch?id=" under the request limit. A plan that does
    // not read, or reads without an id, is a failure.
    QCoro::Task<PlanInfo> fetchPlanDetail(qint64 planId);
    // The panel's marker of a plan that no longer exists.
    static QString planNotFoundMarker() { return QStringLiteral("订阅计划不存在"); }
    // POST "/user/redeemgiftcard" {"giftcard"} and POST "/user/gift-card/redeem" {"code"}.
    QCoro::Task<bool> redeemGiftCardLegacy(QString code);
    QCoro::Task<bool> redeemGiftCard(QString code);

    // GET "/user/invite/fetch".
    QCoro::Task<InviteCodeResponse> fetchInviteCodes();
    // GET "/user/invite/save" (sent once).
    QCoro::Task<> createInviteCode();
    // GET "/user/invite/details".
    QCoro::Task<CommissionRecordsResponse> fetchCommissionRecords();
    // GET "/user/comm/config"; the "data" object.
    QCoro::Task<Json> fetchWithdrawConfig();
    // POST "/user/ticket/withdraw".
    QCoro::Task<bool> requestWithdraw(QString account, QString method);
    // POST "/user/transfer"; cents that are not above 0 are refused unsent.
    QCoro::Task<bool> transferCommission(qint64 cents);

    // The document in the TXT records of `domain`, asked of both public
    // resolvers at once through this client; none when neither gives one.
    QCoro::Task<std::optional<Json>> resolveJsonByTxt(QString domain);

private:
    QCoro::Task<> waitForSlot();
    void releaseSlot();
    QCoro::Task<> runSharedSubscribe(std::shared_ptr<QPromise<SubscribeResponse>> promise);
    bool isRetryable(const HttpError &error, const HttpRequest &request) const;
    void setHeaders();

    HttpClient *m_http;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    core::Completer<bool> m_closed; // completes when the client is destroyed
    std::optional<QString> m_token;
    int m_running = 0;
    std::deque<std::shared_ptr<QPromise<void>>> m_waiters;
    std::optional<QFuture<SubscribeResponse>> m_pendingSubscribe;
    config::Preferences *m_preferences = nullptr;
};

template<typename T, typename F>
QCoro::Task<T> PanelApiClient::runLimited(F request)
{
    co_await waitForSlot();
    struct Slot
    {
        PanelApiClient *client;
        std::shared_ptr<bool> alive;
        ~Slot()
        {
            if (*alive)
                client->releaseSlot();
        }
    } slot{this, m_alive};
    if constexpr (std::is_void_v<T>)
        co_await request();
    else
        co_return co_await request();
}

} // namespace tv::panel
