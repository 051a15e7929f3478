/*
 * Fetches the panel's help articles, either a list grouped by category or one article in full, and
 * converts them between JSON and plain records. Both fetch functions follow one path:
 * knowledgeData checks the token, sends the GET and returns the "data" member, then the caller
 * checks its shape and hands it to a fromJson. Whatever is thrown after the texts are loaded
 * leaves through a catch block that hands it to panelError with the operation's general text.
 */
#include "panel/KnowledgeBase.h"

#include "l10n/Texts.h"
#include "l10n/Locale.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelContent.h"

#include <QUrl>

namespace tv::panel {

namespace {

// A value that is not an object and a missing key both give the same static null, so callers only
// need is_null(). The result otherwise refers into `object` and must not outlive it.
const Json &member(const Json &object, const char *key)
{
    static const Json none;
    if (!object.is_object())
        return none;
    const auto it = object.find(key);
    return it == object.end() ? none : *it;
}

Json optionalJson(const std::optional<qint64> &v)
{
    // Absent becomes an explicit null, so toJson keeps the key: none gives null, while 0 stays 0.
    return v ? Json(*v) : Json(nullptr);
}

// Deprecated language codes the toolkit replaces by their current ones.
QString canonicalLanguage(QString code)
{
    // Lowered first because the comparisons are exact: "IW" becomes "iw" and then "he". A code
    // outside the table comes back lowered, otherwise unchanged.
    code = code.toLower();
    if (code == QLatin1String("iw"))
        return QStringLiteral("he");
    if (code == QLatin1String("in"))
        return QStringLiteral("id");
    if (code == QLatin1String("ji"))
        return QStringLiteral("yi");
    if (code == QLatin1String("jw"))
        return QStringLiteral("jv");
    if (code == QLatin1String("mo"))
        return QStringLiteral("ro");
    return code;
}

// The messages of one operation, so that the list and the detail share knowledgeData but fail in
// their own words. `formatError` is for the callers, which know what shape their data must have.
struct OpTexts
{
    QString failed;
    QString formatError;
    QString emptyData;
    QString emptyResponse;
    QString notLoggedIn;
};

// The common steps: token, request, status, body, message, data.
QCoro::Task<Json> knowledgeData(PanelApiClient &client, QString path, OpTexts t)
{
    // Tested before the request is built, so nothing is sent without a token.
    if (!client.getToken())
        throw PanelError(t.notLoggedIn);
    HttpRequest request;
    request.method = "GET";
    request.url = std::move(path);
    request.acceptAnyStatus = true;
    const HttpReply reply = co_await client.send(std::move(request));
    // As any status is accepted above, this test is what turns an error status into a message,
    // such as the failure text followed by ": HTTP 500".
    if (reply.status != 200)
        throw PanelError(t.failed + QStringLiteral(": HTTP ") + QString::number(reply.status));
    if (!reply.body || reply.body->is_null())
        throw PanelError(t.emptyResponse);
    const Json &data = member(*reply.body, "data");
    const Json &message = member(*reply.body, "message");
    // A message is an error only when no data came with it; next to data it is ignored. This
    // stands before the empty-data test so that the panel's own words win over the general text.
    if (!message.is_null() && data.is_null())
        throw PanelError(asTextOrEmpty(message));
    if (data.is_null())
        throw PanelError(t.emptyData);
    // `data` refers into `reply`, which ends with this coroutine, so the caller gets a copy.
    co_return data;
}

QString query(const QString &value)
{
    // Encodes reserved characters, so a value cannot add parameters of its own: "a&b" becomes
    // "a%26b".
    return QString::fromLatin1(QUrl::toPercentEncoding(value));
}

} // namespace

KnowledgeItem KnowledgeItem::fromJson(const Json &object)
{
    // Every key is read through member(), so a missing key and an explicit null reach the readers
    // alike.
    KnowledgeItem item;
    item.id = asIntOrZero(member(object, "id"));
    item.category = asTextOrEmpty(member(object, "category"));
    item.title = asTextOrEmpty(member(object, "title"));
    item.updatedAt = asIntOrNull(member(object, "updated_at"));
    return item;
}

Json KnowledgeItem::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["category"] = category.toStdString();
    j["title"] = title.toStdString();
    j["updated_at"] = optionalJson(updatedAt);
    return j;
}

KnowledgeList KnowledgeList::fromJson(const Json &reply)
{
    KnowledgeList list;
    const Json &data = member(reply, "data");
    if (!data.is_object())
        return list;
    // With {"A": [], "B": 3} the result has the one category "A", without articles: an empty list
    // still counts, a member of another type does not.
    for (auto it = data.begin(); it != data.end(); ++it) {
        if (!it->is_array())
            continue;
        QList<KnowledgeItem> items;
        for (const Json &entry : *it) {
            // An entry that is not an object fails the whole list: a partial
            // list would hide articles without saying so.
            if (!entry.is_object())
                throw DecodeError("a knowledge entry of \"" + it.key() + "\" is not an object");
            items.append(KnowledgeItem::fromJson(entry));
        }
        list.categories.append({ QString::fromStdString(it.key()), items });
    }
    return list;
}

// Takes the article object itself, unlike KnowledgeList::fromJson, which takes a reply with "data"
// around it.
KnowledgeArticle KnowledgeArticle::fromJson(const Json &object)
{
    KnowledgeArticle a;
    a.id = asIntOrZero(member(object, "id"));
    a.language = asTextOrEmpty(member(object, "language"));
    a.category = asTextOrEmpty(member(object, "category"));
    a.title = asTextOrEmpty(member(object, "title"));
    a.body = asTextOrEmpty(member(object, "body"));
    a.sort = asIntOrNull(member(object, "sort"));
    a.show = asIntOrNull(member(object, "show"));
    a.createdAt = asIntOrNull(member(object, "created_at"));
    a.updatedAt = asIntOrNull(member(object, "updated_at"));
    return a;
}

Json KnowledgeArticle::toJson() const
{
    Json j = Json::object();
    j["id"] = id;
    j["language"] = language.toStdString();
    j["category"] = category.toStdString();
    j["title"] = title.toStdString();
    j["body"] = body.toStdString();
    j["sort"] = optionalJson(sort);
    j["show"] = optionalJson(show);
    j["created_at"] = optionalJson(createdAt);
    j["updated_at"] = optionalJson(updatedAt);
    return j;
}

QString knowledgeLanguageCode(const std::optional<QString> &storedLocale)
{
    const std::optional<l10n::Locale> locale = l10n::localeFromString(storedLocale);
    if (!locale)
        return QStringLiteral("zh-CN");
    // Outside Chinese the country is dropped and an outdated code replaced, so Hebrew stored as
    // "iw" with a country is asked for as "he".
    const QString language = canonicalLanguage(locale->languageCode);
    if (language == QLatin1String("zh")) {
        // Upper-cased so that "tw" matches too. Chinese without a country, or with another one
        // such as "HK", falls to "zh-CN".
        const QString country = locale->countryCode.value_or(QString()).toUpper();
        return country == QLatin1String("TW") ? QStringLiteral("zh-TW") : QStringLiteral("zh-CN");
    }
    return language;
}

// `language` is taken by value and so lives as long as the coroutine; `client` is a reference and
// must outlive the task.
QCoro::Task<KnowledgeList> fetchKnowledgeList(PanelApiClient &client, QString language)
{
    // Loaded outside the try block because the catch block needs `t.failed`.
    const OpTexts t { texts().getKnowledgeListFailed(), texts().getKnowledgeListFailedFormatError(),
                      texts().getKnowledgeListFailedEmptyData(), texts().getKnowledgeListFailedEmptyResponse(),
                      texts().notLoggedInCannotGetKnowledgeList() };
    try {
        const QString path = QStringLiteral("/user/knowledge/fetch?language=") + query(language);
        const Json data = co_await knowledgeData(client, path, t);
        // An array in place of the category map counts as an empty list, not as a format error,
        // and its elements are not read.
        if (data.is_array())
            co_return KnowledgeList {};
        if (!data.is_object())
            throw PanelError(t.formatError);
        // The decoder looks for "data" itself, so the bare map is wrapped again.
        Json reply = Json::object();
        reply["data"] = data;
        co_return KnowledgeList::fromJson(reply);
    } catch (...) {
        // A DecodeError from the decoder passes through here as well as the PanelErrors thrown
        // above.
        std::rethrow_exception(panelError(std::current_exception(), t.failed));
    }
}

QCoro::Task<KnowledgeArticle> fetchKnowledgeDetail(PanelApiClient &client, qint64 id, QString language)
{
    const OpTexts t { texts().getKnowledgeDetailFailed(), texts().getKnowledgeDetailFailedFormatError(),
                      texts().getKnowledgeDetailFailedEmptyData(), texts().getKnowledgeDetailFailedEmptyResponse(),
                      texts().notLoggedInCannotGetKnowledgeDetail() };
    try {
        const QString path
            = QStringLiteral("/user/knowledge/fetch?id=") + QString::number(id) + QStringLiteral("&language=") + query(language);
        const Json data = co_await knowledgeData(client, path, t);
        // A single article has no empty form, so an array is a format error here, unlike in the
        // list.
        if (!data.is_object())
            throw PanelError(t.formatError);
        co_return KnowledgeArticle::fromJson(data);
    } catch (...) {
        std::rethrow_exception(panelError(std::current_exception(), t.failed));
    }
}

} // namespace tv::panel
