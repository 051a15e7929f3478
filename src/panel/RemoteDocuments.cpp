/*
 * Turns a published document, however it is wrapped, into a JSON object or nothing. lookupTxt asks
 * one resolver, checks the HTTP status and the DNS status, and hands the answer to joinTxtAnswers,
 * which glues the records together and passes the text to decodeRemoteJson. The background variant
 * runs that same decoder on another thread. Lookup and decoding catch their failures, so a caller
 * sees an empty optional without a reason.
 */
#include "panel/RemoteDocuments.h"

#include <QStringDecoder>
#include <QThread>
#include <QUrlQuery>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>

namespace tv::panel {

// Hands out the shared settings themselves, not a copy; lookupTxt reads them when it builds its
// URL, so a change applies to later lookups.
DohSettings &dohSettings()
{
    static DohSettings settings;
    return settings;
}

bool isUrlSource(const QString &source)
{
    return source.startsWith(QLatin1String("http://")) || source.startsWith(QLatin1String("https://"));
}

std::optional<Json> decodeRemoteJson(const Json &value)
try {
    if (value.is_object())
        return value;
    const std::string text = value.is_string() ? value.get<std::string>() : dumpJsonStd(value);
    std::string toParse = text;
    const QByteArray trimmed = QByteArray::fromStdString(text).trimmed();
    // Base64 is tried first and strictly. Plain JSON fails at its "{", which is outside the
    // alphabet, and stays as it was. The trim matters because a trailing line break would also
    // abort the decoding.
    const auto decoded = QByteArray::fromBase64Encoding(
        trimmed, QByteArray::Base64Encoding | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded) {
        QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        // Storing the result as a QString makes the decoder run; hasError means nothing before
        // that.
        const QString decodedText = utf8(*decoded);
        if (!utf8.hasError())
            toParse = decodedText.toStdString();
    }
    try {
        // Within the JSON limits, in the document's own order.
        Json parsed = parseJson(toParse);
        if (parsed.is_object())
            return parsed;
    } catch (...) {
        // not JSON, or beyond the limits: no document
    }
    return std::nullopt;
} catch (...) {
    return std::nullopt; // never raises, whatever the value
}

namespace {
std::atomic<int> g_backgroundRemoteDecodes { 0 };
}

QCoro::Task<std::optional<Json>> decodeRemoteJsonInBackground(Json value)
{
    QThread *caller = QThread::currentThread();
    QFuture<std::optional<Json>> decoding = QtConcurrent::run([value = std::move(value), caller] {
        // Counted only when the pool really used another thread than the caller's.
        if (QThread::currentThread() != caller)
            ++g_backgroundRemoteDecodes;
        return decodeRemoteJson(value);
    });
    std::optional<Json> decoded;
    decoded = co_await decoding;
    co_return decoded;
}

int backgroundRemoteDecodeCount()
{
    return g_backgroundRemoteDecodes.load();
}

std::optional<Json> joinTxtAnswers(const Json &answer)
{
    try {
        if (!answer.is_object())
            return std::nullopt;
        const auto it = answer.find("Answer");
        if (it == answer.end() || !it->is_array() || it->empty())
            return std::nullopt;
        std::string joined;
        for (const Json &record : *it) {
            if (!record.is_object())
                continue;
            const auto type = record.find("type");
            // Type 16 is TXT. An answer can also hold other records, such as a CNAME (5), which
            // are skipped without failing the lookup.
            if (type == record.end() || !type->is_number() || type->get<double>() != 16)
                continue;
            const auto data = record.find("data");
            if (data == record.end() || !data->is_string())
                continue;
            std::string piece;
            for (char c : data->get_ref<const std::string &>()) {
                // Long TXT data arrives as quoted chunks: "eyJh" "IjoxfQ==" becomes eyJhIjoxfQ==,
                // which decodes to an object with a = 1. JSON published unencoded would lose its
                // own quotes here, so Base64 is the form that survives.
                if (c != '"' && c != ' ')
                    piece += c;
            }
            joined += piece;
        }
        if (joined.empty())
            return std::nullopt;
        return decodeRemoteJson(Json(joined));
    } catch (...) {
        return std::nullopt;
    }
}

std::optional<QString> readStringKey(const Json &map, const char *key)
{
    if (!map.is_object())
        return std::nullopt;
    const auto it = map.find(key);
    if (it == map.end() || it->is_null())
        return std::nullopt;
    if (it->is_string())
        return fromStd(it->get<std::string>());
    return jsonText(*it);
}

// The parameters are taken by value because the coroutine still needs them after it has been
// suspended.
QCoro::Task<std::optional<Json>> lookupTxt(Fetcher fetch, DnsProvider provider, QString domain, bool dnsJsonForAliDns)
{
    try {
        if (domain.startsWith(QLatin1String("http://")))
            domain.remove(0, 7);
        else if (domain.startsWith(QLatin1String("https://")))
            domain.remove(0, 8);
        const DohSettings &settings = dohSettings();
        QString base = provider == DnsProvider::aliDns ? settings.aliDns : settings.cloudflare;
        // A configured address may end in slashes; the paths added below bring their own.
        while (base.endsWith(u'/'))
            base.chop(1);
        QUrl url(base + (provider == DnsProvider::aliDns ? QStringLiteral("/resolve") : QStringLiteral("/dns-query")));
        QUrlQuery query;
        query.addQueryItem(QStringLiteral("name"), domain);
        query.addQueryItem(QStringLiteral("type"), QStringLiteral("TXT"));
        url.setQuery(query);

        HttpRequest request;
        request.url = url.toString(QUrl::FullyEncoded);
        // A refusal then comes back as a reply and ends as none at the status check.
        request.acceptAnyStatus = true;
        request.replyAs = ReplyAs::json;
        if (provider == DnsProvider::cloudflare || dnsJsonForAliDns)
            request.headers.append(std::pair<QByteArray, QByteArray>("accept", "application/dns-json"));

        const HttpReply reply = co_await fetch(std::move(request));
        if (reply.status != 200 || !reply.body)
            co_return std::nullopt;
        Json answer;
        if (reply.body->is_string())
            answer = parseJsonUnordered(reply.body->get<std::string>());
        else
            answer = *reply.body;
        if (!answer.is_object())
            co_return std::nullopt;
        const auto status = answer.find("Status");
        // DNS status 0 means no error; a missing name, for instance, gives 3.
        if (status == answer.end() || !status->is_number() || status->get<double>() != 0)
            co_return std::nullopt;
        co_return joinTxtAnswers(answer);
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace tv::panel
