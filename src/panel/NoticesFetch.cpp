/*
 * Fetches the user's notices as raw JSON objects and tells whether one is marked to be shown.
 * fetchNotices returns the list unfiltered; isNoticeShown is a separate test for its callers.
 * Errors on the way are rethrown through panelError.
 */
#include "panel/NoticesFetch.h"

#include "panel/PanelApiClient.h"
#include "panel/PanelTexts.h"

namespace tv::panel {

namespace {

QString noticeText(const char *key, const char *english)
{
    return texts::message(key, english);
}

} // namespace

bool isNoticeShown(const Json &notice)
{
    if (!notice.is_object())
        return false;
    const auto it = notice.find("show");
    if (it == notice.end())
        return false;
    if (it->is_boolean())
        return it->get<bool>();
    // Only exactly 1 counts: 2, 1.0 and the text "1" all give false.
    if (it->is_number_integer() || it->is_number_unsigned())
        return it->get<qint64>() == 1;
    return false;
}

QCoro::Task<QList<Json>> fetchNotices(PanelApiClient &client)
{
    try {
        if (!client.getToken())
            throw PanelError(noticeText("notLoggedInCannotGetNotice", "Not logged in, unable to get notice info"));
        HttpRequest request;
        request.method = "GET";
        request.url = QStringLiteral("/user/notice/fetch");
        const HttpReply reply = co_await client.send(request);
        const std::optional<Json> &body = reply.body;
        const Json *data = nullptr;
        std::optional<QString> message;
        if (body && body->is_object()) {
            // A null "data" is treated as missing. The pointer refers into `reply`, which stays
            // alive until the items are copied.
            if (auto it = body->find("data"); it != body->end() && !it->is_null())
                data = &*it;
            if (auto it = body->find("message"); it != body->end() && !it->is_null())
                message = it->is_string() ? fromStd(it->get<std::string>()) : jsonText(*it);
        }
        // Comes before the status test, so an error reply with a message and no data is reported
        // in the panel's words. A 500 that does carry data gets the general text below.
        if (message && !data)
            throw PanelError(*message);
        if (reply.status != 200 || !data)
            throw PanelError(noticeText("getNoticeFailedServerError",
                                        "Failed to get notice info, server returned abnormal data"));
        if (!data->is_array())
            throw PanelError(QStringLiteral("\"data\" is not a list"));
        QList<Json> notices;
        for (const Json &item : *data) {
            // One malformed entry fails the whole fetch instead of shortening the list unnoticed.
            if (!item.is_object())
                throw PanelError(QStringLiteral("a notice is not an object"));
            notices.append(item);
        }
        co_return notices;
    } catch (...) {
        std::rethrow_exception(panelError(std::current_exception(), noticeText("getNoticeFailed", "Failed to get notice info")));
    }
}

} // namespace tv::panel
