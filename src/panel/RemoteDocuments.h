#pragma once

// Documents the service operator publishes outside the panel (the remote
// application configuration, the "More" links, the update manifest). A source
// is an http(s) URL from which the document is fetched, or a domain name whose
// DNS TXT records carry it; TXT records are asked of two public DNS-over-HTTPS
// resolvers at once and the first usable answer wins. A document is a JSON
// object, as plain JSON or as Base64 of UTF-8 JSON. Nothing here raises: every
// failure ends as none.

#include "base/Enums.h"
#include "base/Json.h"
#include "panel/PanelHttp.h"

#include <QCoroFuture>
#include <QCoroTask>
#include <QFuture>
#include <QPromise>

#include <functional>
#include <memory>
#include <optional>

namespace tv::panel {

// Where the two resolvers are asked (scheme, host and port); the paths
// "/resolve" and "/dns-query" stay. Tests point them at the stand-in.
struct DohSettings
{
    QString aliDns = QStringLiteral("https://dns.alidns.com");
    QString cloudflare = QStringLiteral("https://cloudflare-dns.com");
};
DohSettings &dohSettings();

// A URL source begins with "http://" or "https://" (exact case); anything else
// is a domain source.
bool isUrlSource(const QString &source);

// A map with text keys, from a map, a JSON text or Base64 of UTF-8 JSON; none
// otherwise.
std::optional<Json> decodeRemoteJson(const Json &value);

// decodeRemoteJson on a worker thread, the answer handed back here: a
// published document can be megabytes of Base64 and JSON, which must not
// hold the GUI thread.
QCoro::Task<std::optional<Json>> decodeRemoteJsonInBackground(Json value);

// How many remote documents were decoded on a worker thread so far (for tests).
int backgroundRemoteDecodeCount();

// The TXT records (type 16) of a decoded DNS answer joined in order without
// double quotes and blanks, decoded with decodeRemoteJson; none when there is
// nothing or it is not a map.
std::optional<Json> joinTxtAnswers(const Json &answer);

// The text form of `map[key]` when present and not null.
std::optional<QString> readStringKey(const Json &map, const char *key);

using Fetcher = std::function<QCoro::Task<HttpReply>(HttpRequest)>;

// The TXT lookup of one resolver for `domain` (a leading "http://" or
// "https://" is removed): the document map, or none. `dnsJsonForAliDns` adds
// "accept: application/dns-json" to the aliDns request too.
QCoro::Task<std::optional<Json>> lookupTxt(Fetcher fetch, DnsProvider provider, QString domain, bool dnsJsonForAliDns);

// The first of two lookups that ends with a result; none when both ended
// without one. Later results are dropped.
template<typename T>
QCoro::Task<std::optional<T>> firstResult(QCoro::Task<std::optional<T>> a, QCoro::Task<std::optional<T>> b);

// Both resolvers at once; the first map that `decode` accepts wins.
template<typename T>
QCoro::Task<std::optional<T>> lookupTxtParallel(Fetcher fetch, QString domain, bool dnsJsonForAliDns,
                                                std::function<std::optional<T>(const Json &)> decode);

// ---- templates ---------------------------------------------------------------

namespace detail {

template<typename T>
struct FirstResultState
{
    QPromise<std::optional<T>> promise;
    int ended = 0;
    bool done = false;
};

template<typename T>
QCoro::Task<> feedFirstResult(std::shared_ptr<FirstResultState<T>> state, QCoro::Task<std::optional<T>> task)
{
    std::optional<T> result;
    try {
        result = co_await std::move(task);
    } catch (...) {
        result.reset(); // a failed lookup has ended without a result
    }
    if (state->done)
        co_return;
    if (result) {
        state->done = true;
        state->promise.addResult(std::move(result));
        state->promise.finish();
    } else if (++state->ended == 2) {
        state->done = true;
        state->promise.addResult(std::optional<T>());
        state->promise.finish();
    }
}

template<typename T>
QCoro::Task<std::optional<T>> lookupTxtAs(Fetcher fetch, DnsProvider provider, QString domain, bool dnsJsonForAliDns,
                                          std::function<std::optional<T>(const Json &)> decode)
{
    const std::optional<Json> map = co_await lookupTxt(std::move(fetch), provider, std::move(domain), dnsJsonForAliDns);
    if (!map)
        co_return std::nullopt;
    try {
        co_return decode(*map);
    } catch (...) {
        co_return std::nullopt;
    }
}

} // namespace detail

template<typename T>
QCoro::Task<std::optional<T>> firstResult(QCoro::Task<std::optional<T>> a, QCoro::Task<std::optional<T>> b)
{
    auto state = std::make_shared<detail::FirstResultState<T>>();
    state->promise.start();
    QFuture<std::optional<T>> future = state->promise.future();
    {
        // Both run on; whichever ends first with a result completes the future.
        QCoro::Task<> first = detail::feedFirstResult<T>(state, std::move(a));
        QCoro::Task<> second = detail::feedFirstResult<T>(state, std::move(b));
    }
    co_return co_await future;
}

template<typename T>
QCoro::Task<std::optional<T>> lookupTxtParallel(Fetcher fetch, QString domain, bool dnsJsonForAliDns,
                                                std::function<std::optional<T>(const Json &)> decode)
{
    // aliDns is started first, then at once cloudflare; neither waits.
    QCoro::Task<std::optional<T>> ali =
        detail::lookupTxtAs<T>(fetch, DnsProvider::aliDns, domain, dnsJsonForAliDns, decode);
    QCoro::Task<std::optional<T>> cloudflare =
        detail::lookupTxtAs<T>(fetch, DnsProvider::cloudflare, domain, dnsJsonForAliDns, decode);
    co_return co_await firstResult<T>(std::move(ali), std::move(cloudflare));
}

} // namespace tv::panel
