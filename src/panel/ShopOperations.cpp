// The shop's operations of the panel client: orders, plans, gift cards,
// invitations and commission.
//
// The panel's shop endpoints grew one by one and each answers in its own way,
// so each operation keeps its own status rule, its own "message" rule and its
// own chain of failure texts; the shared steps are the helpers below.

#include "panel/PanelApiClient.h"

#include "base/AppLogger.h"
#include "l10n/Texts.h"
#include "panel/PanelContent.h"
#include "panel/PanelRequests.h"

#include <QUrl>

namespace tv::panel {

namespace {

// The pointer leads into the reply, so it is valid only while that reply lives.
const Json *objectBody(const HttpReply &reply)
{
    return reply.body && reply.body->is_object() ? &*reply.body : nullptr;
}

// The "message" of the reply object when it is not null, as text.
std::optional<QString> replyMessage(const HttpReply &reply)
{
    // An empty text still counts as a message here, and a message that is not a text is converted,
    // so 12 gives "12". Callers decide whether the message means failure.
    const Json *body = objectBody(reply);
    if (!body)
        return std::nullopt;
    const auto it = body->find("message");
    if (it == body->end() || it->is_null())
        return std::nullopt;
    return asTextOrEmpty(*it);
}

// "data" of the reply object; null when absent, null, or no object came.
const Json *replyData(const HttpReply &reply)
{
    // A false, a 0 or an empty list is still data; only absence and null give nullptr. Like
    // objectBody, the result points into the reply and must not outlive it.
    const Json *body = objectBody(reply);
    if (!body)
        return nullptr;
    const auto it = body->find("data");
    if (it == body->end() || it->is_null())
        return nullptr;
    return &*it;
}

// A path with the trade number as a query value. The panel hands trade
// numbers out; one holding "&" or "#" must not change the request.
QString withTradeNo(const char *path, const QString &tradeNo)
{
    // The encoding turns "A&B" into "A%26B", so the value cannot start a second query item.
    return QLatin1String(path) + QStringLiteral("?trade_no=") + QString::fromLatin1(QUrl::toPercentEncoding(tradeNo));
}

// Works only inside a catch block, because it picks up the exception being handled. With the
// context "F", a PanelError "m" leaves as "F: m", a PanelException leaves unchanged, and an
// HttpError whose reply has a message that is not blank leaves as that message alone.
[[noreturn]] void rethrowWith(const QString &context)
{
    std::rethrow_exception(panelError(std::current_exception(), context));
}

// The texts of one order operation.
struct OrderTexts
{
    // The context that the operation's catch block puts in front of other failures.
    QString failed;
    // Used when a reply came but is not usable and no message explains it.
    QString abnormal;
    // Raised before anything is sent.
    QString notLoggedIn;
};

// Which replies the "message" rule turns into a failure: a null "data"
// alone, or also a status other than 200.
enum class MessageRule { nullData, nullDataOrNot200 };

// The common steps of an order operation: the token, the request, the
// "message" rule, then a status-200 reply with "data" (replyData of it is set),
// else the abnormal-data text. Failures are raw; the operation puts its
// context in front.
QCoro::Task<HttpReply> orderReply(PanelApiClient &client, HttpRequest request, MessageRule rule, OrderTexts t)
{
    // Without a token the operation ends here and no request goes out.
    if (!client.getToken())
        throw PanelError(t.notLoggedIn);
    const HttpReply reply = co_await client.send(std::move(request));
    const Json *data = replyData(reply);
    // A message alone is no failure, since a successful reply may carry one too. Take status 400
    // with message "m" and data true: under nullDataOrNot200 it fails with "m", under nullData it
    // passes this block and ends with the abnormal-data text below.
    if (const std::optional<QString> message = replyMessage(reply)) {
        if (!data || (rule == MessageRule::nullDataOrNot200 && reply.status != 200))
            throw PanelError(*message);
    }
    // The caller receives a copy of the reply, so the data pointer found here does not belong to
    // it; callers run replyData again on what they get.
    if (reply.status == 200 && data)
        co_return reply;
    throw PanelError(t.abnormal);
}

// For operations that need nothing beside "data". The dereference relies on orderReply returning
// only replies whose data is set, and the value is copied out because the reply ends with this
// coroutine.
QCoro::Task<Json> orderData(PanelApiClient &client, HttpRequest request, MessageRule rule, OrderTexts t)
{
    const HttpReply reply = co_await orderReply(client, std::move(request), rule, std::move(t));
    co_return *replyData(reply);
}

// The checkout's "type": an integer itself, a decimal text its number,
// anything else (absent included) 1.
qint64 checkoutType(const Json &type)
{
    // The integer test also holds for unsigned values, so the inner test picks the type to read.
    if (type.is_number_integer())
        return type.is_number_unsigned() ? qint64(type.get<quint64>()) : type.get<qint64>();
    if (type.is_string()) {
        // "2" gives 2 and "0" gives 0, while "abc" falls back to 1, as does a number with a
        // decimal part such as 2.5.
        bool ok = false;
        const qint64 n = fromStd(type.get<std::string>()).toLongLong(&ok);
        return ok ? n : 1;
    }
    return 1;
}

// "data" as a yes or no: a boolean itself, a text equal to "true" in any
// case, an integer other than 0; anything else no.
bool replyFlag(const Json &data)
{
    // The number 1 is a yes but the text "1" is not, and neither is 1.0. Callers have already
    // ruled out null, which counts as missing data.
    if (data.is_boolean())
        return data.get<bool>();
    if (data.is_string())
        return fromStd(data.get<std::string>()).toLower() == QLatin1String("true");
    if (data.is_number_integer())
        return data.is_number_unsigned() ? data.get<quint64>() != 0 : data.get<qint64>() != 0;
    return false;
}

// The reply of the commission operations: a body with a "message" and no
// "data" fails with the message; a status-200 body with "data" gives it.
const Json *commissionData(const HttpReply &reply, const QString &abnormal)
{
    // Unlike orderReply, the message is used only when data is missing: status 500 with both a
    // message and data ends with the abnormal text. The returned pointer leads into the reply,
    // which the caller has to keep alive.
    const Json *data = replyData(reply);
    if (const std::optional<QString> message = replyMessage(reply); message && !data)
        throw PanelError(*message);
    if (reply.status == 200 && data)
        return data;
    throw PanelError(abnormal);
}

} // namespace

// ---- orders -----------------------------------------------------------------------

QCoro::Task<OrderResponse> PanelApiClient::fetchOrders()
{
    // The texts are fetched before the try block because its catch block needs them as well.
    const OrderTexts t{texts().getOrderDataFailed(), texts().getOrderDataFailedServerError(),
                       texts().notLoggedInCannotGetOrder()};
    try {
        // Other statuses are not asked for, so a refusal is left to the client; its HttpError is
        // turned into the user's text by rethrowWith.
        HttpRequest request = getRequest(QStringLiteral("/user/order/fetch"), false);
        const Json data = co_await orderData(*this, std::move(request), MessageRule::nullData, t);
        // orderData has unwrapped the list, while OrderResponse is read from an object with a
        // "data" key, so the list is wrapped again.
        co_return OrderResponse::fromJson(Json{{"data", data}});
    } catch (...) {
        rethrowWith(t.failed);
    }
}

QCoro::Task<OrderDetail> PanelApiClient::fetchOrderDetail(QString tradeNo)
{
    const OrderTexts t{texts().getOrderDetailFailed(), texts().getOrderDetailFailedServerError(),
                       texts().notLoggedInCannotGetOrderDetail()};
    try {
        HttpRequest request = getRequest(withTradeNo("/user/order/detail", tradeNo), true);
        // The request accepts every status, so the rule has to cover the status too; otherwise a
        // refusal that carries data would lose its message to the abnormal text.
        const Json data = co_await orderData(*this, std::move(request), MessageRule::nullDataOrNot200, t);
        co_return OrderDetail::fromJson(data);
    } catch (...) {
        rethrowWith(t.failed);
    }
}

QCoro::Task<qint64> PanelApiClient::checkOrder(QString tradeNo)
{
    const OrderTexts t{texts().checkOrderStatusFailed(), texts().checkOrderStatusFailedServerError(),
                       texts().notLoggedInCannotCheckOrderStatus()};
    try {
        HttpRequest request = getRequest(withTradeNo("/user/order/check", tradeNo), false);
        const Json data = co_await orderData(*this, std::move(request), MessageRule::nullData, t);
        // Stricter than checkoutType: a text such as "3" is an error here, not a number. The error
        // names "data" as the place and reaches the user behind the failure text.
        if (!data.is_number_integer())
            throw DecodeError("expected integer, got " + jsonTypeName(data), "data");
        co_return data.is_number_unsigned() ? qint64(data.get<quint64>()) : data.get<qint64>();
    } catch (...) {
        rethrowWith(t.failed);
    }
}

QCoro::Task<QList<PaymentMethod>> PanelApiClient::fetchPaymentMethods()
{
    const OrderTexts t{texts().getPaymentMethodFailed(), texts().getPaymentMethodFailedServerError(),
                       texts().notLoggedInCannotGetPaymentMethod()};
    try {
        HttpRequest request = getRequest(QStringLiteral("/user/order/getPaymentMethod"), true);
        const Json data = co_await orderData(*this, std::move(request), MessageRule::nullDataOrNot200, t);
        if (!data.is_array())
            throw DecodeError("expected array, got " + jsonTypeName(data), "data");
        QList<PaymentMethod> methods;
        // One unreadable method fails the whole list rather than being left out; an empty array
        // gives an empty list.
        for (size_t i = 0; i < data.size(); ++i) {
            try {
                methods.append(PaymentMethod::fromJsonItem(data[i]));
            } catch (const DecodeError &e) {
                // The place is built from the inside out, first the index and then "data", so the
                // text tells which entry was bad.
                throw e.within("[" + std::to_string(i) + "]").within("data");
            }
        }
        co_return methods;
    } catch (...) {
        rethrowWith(t.failed);
    }
}

QCoro::Task<QString> PanelApiClient::saveOrder(qint64 planId, QString period, std::optional<QString> couponCode)
{
    const OrderTexts t{texts().createOrderFailed(), texts().createOrderFailedServerError(),
                       texts().notLoggedInCannotCreateOrder()};
    try {
        // The coupon field is sent even without a coupon, then with an empty value. A form request
        // accepts every status, so a refusal normally arrives as a reply and meets the message
        // rule in orderReply.
        HttpRequest request = formRequest(QStringLiteral("/user/order/save"),
                                          {{QStringLiteral("period"), period},
                                           {QStringLiteral("plan_id"), QString::number(planId)},
                                           {QStringLiteral("coupon_code"), couponCode.value_or(QString())}});
        const Json data = co_await orderData(*this, std::move(request), MessageRule::nullDataOrNot200, t);
        // The answer is handed on as text whatever its JSON type, so a number 12 becomes "12".
        co_return asTextOrEmpty(data);
    } catch (const HttpError &e) {
        // The panel's own word when it answered; otherwise the order may or
        // may not exist, and the user is asked to look before trying again.
        if (e.reply()) {
            // A throw from this handler is not caught by the catch block below it, so the message
            // reaches the user without the failure text in front. The same holds for the network
            // text that follows.
            if (const std::optional<QString> message = replyMessage(*e.reply()))
                throw PanelError(*message);
        }
        throw PanelError(texts().createOrderFailedNetwork());
    } catch (...) {
        rethrowWith(t.failed);
    }
}

QCoro::Task<Json> PanelApiClient::checkoutOrder(QString tradeNo, qint64 methodId)
{
    const OrderTexts t{texts().submitPaymentFailed(), texts().submitPaymentFailedServerError(),
                       texts().notLoggedInCannotSubmitPayment()};
    try {
        HttpRequest request = formRequest(QStringLiteral("/user/order/checkout"),
                                          {{QStringLiteral("trade_no"), tradeNo},
                                           {QStringLiteral("method"), QString::number(methodId)}});
        // This runs before the token check in orderReply. With no token the header is simply left
        // out, and orderReply then fails with the not-logged-in text before sending.
        if (const std::optional<QString> token = getToken())
            request.headers.append({QByteArrayLiteral("Authorization"), token->toUtf8()});
        // The whole reply is needed because "type" stands beside "data", not inside it; orderData
        // would drop it.
        const HttpReply reply = co_await orderReply(*this, std::move(request), MessageRule::nullDataOrNot200, t);
        // Both pointers are set, since orderReply returns only an object with data. The result has
        // one fixed shape for callers: type "0" with data 12 becomes type 0 with data "12", and a
        // missing type becomes 1.
        co_return Json{{"type", checkoutType(objectBody(reply)->value("type", Json()))},
                       {"data", toStd(asTextOrEmpty(*replyData(reply)))}};
    } catch (...) {
        rethrowWith(t.failed);
    }
}

QCoro::Task<bool> PanelApiClient::cancelOrder(QString tradeNo)
{
    // One text serves both as the context and as the abnormal-data text.
    const QString failed = texts().cancelOrderFailed();
    const OrderTexts t{failed, failed, texts().notLoggedInCannotCancelOrder()};
    try {
        HttpRequest request = formRequest(QStringLiteral("/user/order/cancel"), {{QStringLiteral("trade_no"), tradeNo}});
        const Json data = co_await orderData(*this, std::move(request), MessageRule::nullData, t);
        // A reply with data false is not a failure: the operation ends normally with false, even
        // if a message came with it. Callers must look at the result as well as catch errors.
        co_return replyFlag(data);
    } catch (...) {
        rethrowWith(t.failed);
    }
}

QCoro::Task<Json> PanelApiClient::checkCoupon(QString code, qint64 planId)
{
    const OrderTexts t{texts().checkCouponFailed(), texts().checkCouponFailedServerError(),
                       texts().notLoggedInCannotCheckCoupon()};
    try {
        HttpRequest request = formRequest(QStringLiteral("/user/coupon/check"),
                                          {{QStringLiteral("code"), code}, {QStringLiteral("plan_id"), QString::number(planId)}});
        const Json data = co_await orderData(*this, std::move(request), MessageRule::nullData, t);
        // Only the outer shape is checked; the coupon's fields are passed on as the panel sent
        // them.
        if (!data.is_object())
            throw DecodeError("expected object, got " + jsonTypeName(data), "data");
        co_return data;
    } catch (...) {
        rethrowWith(t.failed);
    }
}

// ---- plans and gift cards ------------------------------------------------------------

QCoro::Task<PlanListResponse> PanelApiClient::fetchPlans()
{
    // The work is packed as a callable so that runLimited can start it. A coroutine lambda reads
    // its captures from the closure, not from its own frame, so the closure must stay alive until
    // the task ends; it is therefore moved into runLimited instead of being called here.
    auto fetch = [this]() -> QCoro::Task<PlanListResponse> {
        // The token is looked at when the callable runs, not when fetchPlans is called.
        if (!getToken())
            throw PanelError(texts().notLoggedInCannotGetData());
        HttpRequest request = getRequest(QStringLiteral("/user/plan/fetch"), false);
        const HttpReply reply = co_await send(std::move(request));
        // No catch block adds a context in this operation, so this error and those of the client
        // leave the callable as they are.
        if (!reply.body)
            throw DecodeError("expected object, got nothing");
        // Here the whole body is decoded, not its "data", and neither message nor status is
        // examined first.
        co_return PlanListResponse::fromJson(*reply.body);
    };
    co_return co_await runLimited<PlanListResponse>(std::move(fetch));
}

QCoro::Task<PlanInfo> PanelApiClient::fetchPlanDetail(qint64 planId)
{
    auto fetch = [this, planId]() -> QCoro::Task<PlanInfo> {
        if (!getToken())
            throw PanelError(texts().notLoggedInCannotGetData());
        HttpRequest request = getRequest(QStringLiteral("/user/plan/fetch?id=") + QString::number(planId), false);
        const HttpReply reply = co_await send(std::move(request));
        // Read before the status test because both failure branches compare it with the marker.
        const std::optional<QString> message = replyMessage(reply);
        if (reply.status != 200) {
            // The marker message is passed on without any prefix, so it still equals
            // planNotFoundMarker() for whoever compares it. Any other message is dropped in favour
            // of a text with the status, such as one ending in ": 404".
            if (message == planNotFoundMarker())
                throw PanelError(*message);
            throw PanelError(texts().getPlanDetailFailed() + QStringLiteral(": ") + QString::number(reply.status));
        }
        const Json *data = replyData(reply);
        if (!data) {
            // The panel may also report the missing plan with status 200 and no data, so the
            // marker is tested again.
            if (message == planNotFoundMarker())
                throw PanelError(*message);
            throw PanelError(texts().getPlanDetailFailedFormatError());
        }
        // A plan that cannot be read, or names no plan, would open a purchase
        // page that can only fail; the user is told at once instead.
        if (!data->is_object())
            throw PanelError(texts().parsePlanDetailFailed());
        // Decoding comes before the id test, and a failure inside fromJson is not caught here; it
        // leaves as its own exception rather than as the text below.
        const PlanInfo plan = PlanInfo::fromJson(*data);
        if (plan.id <= 0)
            throw PanelError(texts().parsePlanDetailFailed());
        co_return plan;
    };
    co_return co_await runLimited<PlanInfo>(std::move(fetch));
}

QCoro::Task<bool> PanelApiClient::redeemGiftCardLegacy(QString code)
{
    const QString failed = texts().redeemGiftCardFailed();
    try {
        if (!getToken())
            throw PanelError(texts().notLoggedInCannotRedeemGiftCard());
        HttpRequest request = jsonRequest(QStringLiteral("/user/redeemgiftcard"), Json{{"giftcard", toStd(code)}});
        const HttpReply reply = co_await send(std::move(request));
        const Json *data = replyData(reply);
        // Only a boolean true counts, unlike in replyFlag, where 1 or "true" would do. The HTTP
        // status plays no part. The operation never returns false: whatever is not a success is
        // thrown.
        if (data && data->is_boolean() && data->get<bool>())
            co_return true;
        throw PanelError(replyMessage(reply).value_or(failed));
    } catch (...) {
        rethrowWith(failed);
    }
}

QCoro::Task<bool> PanelApiClient::redeemGiftCard(QString code)
{
    const QString failed = texts().redeemGiftCardFailed();
    try {
        if (!getToken())
            throw PanelError(texts().notLoggedInCannotRedeemGiftCard());
        HttpRequest request = jsonRequest(QStringLiteral("/user/gift-card/redeem"), Json{{"code", toStd(code)}});
        const HttpReply reply = co_await send(std::move(request));
        const Json *body = objectBody(reply);
        if (reply.status == 200 && body) {
            // This is the "status" key of the body, not the HTTP status tested above. A missing or
            // null key must not match, and the comparison is exact, so "Success" would be treated
            // as a failure.
            const std::optional<QString> status = asTextOrNull(body->value("status", Json()));
            if (status == QLatin1String("success"))
                co_return true;
        }
        // Reached for another HTTP status, a body that is no object and another status word alike;
        // the panel's message explains it when there is one.
        throw PanelError(replyMessage(reply).value_or(failed));
    } catch (...) {
        rethrowWith(failed);
    }
}

// ---- invitations and commission ----------------------------------------------------------

QCoro::Task<InviteCodeResponse> PanelApiClient::fetchInviteCodes()
{
    const QString failed = texts().getInviteCodeFailed();
    try {
        if (!getToken())
            throw PanelError(texts().notLoggedInCannotGetInviteCode());
        HttpRequest request = getRequest(QStringLiteral("/user/invite/fetch"), true);
        const HttpReply reply = co_await send(std::move(request));
        // The status is judged before the body is read, so the message of a refused request is not
        // shown, only the number.
        if (reply.status != 200)
            throw PanelError(failed + QStringLiteral(": HTTP ") + QString::number(reply.status));
        const Json *body = objectBody(reply);
        if (!body)
            throw PanelError(texts().getInviteCodeFailedEmptyResponse());
        // replyData would not do here, as it treats absent and null alike. An absent "data" with a
        // message fails with that message, while a null "data" gets the empty-data text even if a
        // message came with it.
        const auto data = body->find("data");
        if (const std::optional<QString> message = replyMessage(reply); message && data == body->end())
            throw PanelError(*message);
        if (data == body->end() || data->is_null())
            throw PanelError(texts().getInviteCodeFailedEmptyData());
        if (!data->is_object())
            throw PanelError(texts().getInviteCodeFailedFormatError());
        // Tests presence only, so that a missing part gets its own text instead of a decoding
        // error; a null value passes and is left to fromJson.
        if (!data->contains("codes") || !data->contains("stat"))
            throw PanelError(texts().getInviteCodeFailedMissingFields());
        co_return InviteCodeResponse::fromJson(*data);
    } catch (...) {
        rethrowWith(failed);
    }
}

QCoro::Task<> PanelApiClient::createInviteCode()
{
    // Stands outside the try block, so this text reaches the user without the failure context,
    // unlike in fetchInviteCodes.
    if (!getToken())
        throw PanelError(texts().notLoggedInCannotCreateInviteCode());
    const QString failed = texts().createInviteCodeFailed();
    try {
        HttpRequest request = getRequest(QStringLiteral("/user/invite/save"), true);
        // Creating a code changes the account: a reply lost on the way must
        // not make a second code.
        request.sendOnce = true;
        const HttpReply reply = co_await send(std::move(request));
        const std::optional<QString> message = replyMessage(reply);
        // With a message the status number is not shown; without one the text ends in the number,
        // for example "(500)".
        if (reply.status != 200)
            throw PanelError(message.value_or(QStringLiteral("服务器错误 (") + QString::number(reply.status) + u')'));
        if (!reply.body)
            throw PanelError(texts().createInviteCodeFailedEmptyResponse());
        const Json *data = replyData(reply);
        // Null data and absent data end the same way here, and so does a body that is not an
        // object.
        if (!data)
            throw PanelError(message.value_or(texts().createInviteCodeFailedInvalidResponse()));
        // The operation has no result, so returning at all means success. A false, a 1 or a text
        // is thrown below as a failure.
        if (data->is_boolean() && data->get<bool>())
            co_return;
        throw PanelError(message.value_or(failed));
    } catch (...) {
        rethrowWith(failed);
    }
}

QCoro::Task<CommissionRecordsResponse> PanelApiClient::fetchCommissionRecords()
{
    const QString failed = texts().getCommissionFailed();
    try {
        if (!getToken())
            throw PanelError(texts().notLoggedInCannotGetCommission());
        HttpRequest request = getRequest(QStringLiteral("/user/invite/details"), true);
        const HttpReply reply = co_await send(std::move(request));
        if (reply.status != 200)
            throw PanelError(failed + QStringLiteral(": HTTP ") + QString::number(reply.status));
        const Json *body = objectBody(reply);
        if (!body)
            throw PanelError(texts().getCommissionFailedEmptyResponse());
        // Tests whether the key exists, not its value: a message beside a null "data" does not
        // stop here, and the body goes on to the decoder.
        if (const std::optional<QString> message = replyMessage(reply); message && !body->contains("data"))
            throw PanelError(*message);
        // The whole body is decoded, so whatever stands beside "data" is available to the response
        // type too.
        co_return CommissionRecordsResponse::fromJson(*body);
    } catch (...) {
        rethrowWith(failed);
    }
}

namespace {

// Takes a finished request and returns it changed, so it can wrap getRequest as well as
// formRequest. Accepting every status is what lets commissionData see refusals and use their
// message.
HttpRequest commissionRequest(HttpRequest request)
{
    request.acceptAnyStatus = true;
    // The header is added to the GET of the withdraw configuration too, although that request has
    // no form.
    request.headers.append({QByteArrayLiteral("Content-Type"), QByteArrayLiteral("application/x-www-form-urlencoded")});
    return request;
}

} // namespace

QCoro::Task<Json> PanelApiClient::fetchWithdrawConfig()
{
    const QString failed = texts().getWithdrawConfigFailed();
    try {
        if (!getToken())
            throw PanelError(texts().notLoggedInCannotGetWithdrawConfig());
        HttpRequest request = commissionRequest(getRequest(QStringLiteral("/user/comm/config"), true));
        const HttpReply reply = co_await send(std::move(request));
        // The pointer stays valid because the reply is a local of this coroutine; the object is
        // copied when it is returned.
        const Json *data = commissionData(reply, texts().getWithdrawConfigFailedServerError());
        if (!data->is_object())
            throw PanelError(texts().getWithdrawConfigFailedFormatError());
        co_return *data;
    } catch (...) {
        rethrowWith(failed);
    }
}

QCoro::Task<bool> PanelApiClient::requestWithdraw(QString account, QString method)
{
    try {
        // This text is a plain PanelError, so the last catch block below handles it and puts the
        // submit failure in front.
        if (!getToken())
            throw PanelError(texts().notLoggedInCannotSubmitWithdraw());
        HttpRequest request = commissionRequest(formRequest(
            QStringLiteral("/user/ticket/withdraw"),
            {{QStringLiteral("withdraw_account"), account}, {QStringLiteral("withdraw_method"), method}}));
        const HttpReply reply = co_await send(std::move(request));
        co_return replyFlag(*commissionData(reply, texts().submitWithdrawFailedServerError()));
    } catch (const PanelException &) {
        // PanelException derives from PanelError, and only the derived type is caught here. Plain
        // PanelErrors, such as those of commissionData, go on to the last block, where their text
        // is kept.
        throw PanelError(texts().getApiRequestFailed());
    } catch (const HttpError &) {
        // Client failures get one general text; a message inside the error's reply is not shown,
        // unlike with rethrowWith.
        throw PanelError(texts().getApiRequestFailed());
    } catch (...) {
        throw PanelError(texts().submitWithdrawFailed() + QStringLiteral(": ") + failureText(std::current_exception()));
    }
}

QCoro::Task<bool> PanelApiClient::transferCommission(qint64 cents)
{
    const QString failed = texts().transferCommissionFailed();
    try {
        if (!getToken())
            throw PanelError(texts().notLoggedInCannotTransfer());
        // Nothing to move is never sent: the panel would book an empty transfer.
        if (cents <= 0)
            throw PanelError(texts().pleaseInputAmount());
        // The amount goes out as whole cents, so 1250 stands for 12.50.
        HttpRequest request = commissionRequest(
            formRequest(QStringLiteral("/user/transfer"), {{QStringLiteral("transfer_amount"), QString::number(cents)}}));
        const HttpReply reply = co_await send(std::move(request));
        // The flag is worked out while the reply is still alive, as commissionData points into it.
        const bool done = replyFlag(*commissionData(reply, texts().transferCommissionFailedServerError()));
        // Logged only for a yes. A no is returned as false without an exception, so the caller has
        // to tell the user.
        if (done)
            AppLogger::instance().log(QStringLiteral("划转佣金成功"), LogLevel::info);
        co_return done;
    } catch (...) {
        rethrowWith(failed);
    }
}

} // namespace tv::panel
