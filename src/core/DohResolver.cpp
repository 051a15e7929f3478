/*
 * Resolves host names by sending each one to a list of DNS-over-HTTPS servers in parallel and
 * keeping the first usable A record. resolveDomainOverDoh starts one ask coroutine per server;
 * they share a Lookup, and finishOne completes its answer with an address or, once the last server
 * has failed, with nothing. The free resolveDomains runs such lookups in batches and gathers the
 * successes. The requests of all names go through one HttpClient, so a winner finds the ones it
 * must abort by the name in their URLs. The counters and flags have no locks and rely on a single
 * thread.
 */
#include "core/DohResolver.h"

#include "base/AppLogger.h"
#include "core/Completer.h"
#include "core/HttpClient.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QUrlQuery>
#include <chrono>
#include <memory>
#include <vector>

namespace tv::core {

using namespace std::chrono_literals;

const QList<DohServer> &defaultDohServers()
{
    static const QList<DohServer> servers {
        { QStringLiteral("腾讯 DoH"), QStringLiteral("https://doh.pub/dns-query") },
        { QStringLiteral("阿里 DoH"), QStringLiteral("https://dns.alidns.com/resolve") },
        { QStringLiteral("Cloudflare DoH"), QStringLiteral("https://cloudflare-dns.com/dns-query") },
        { QStringLiteral("Google DoH"), QStringLiteral("https://dns.google/resolve") },
    };
    return servers;
}

std::optional<QString> firstARecord(const Json &answer)
{
    if (!answer.is_object() || !answer.contains("Answer") || !answer.at("Answer").is_array())
        return std::nullopt;
    for (const Json &entry : answer.at("Answer")) {
        if (!entry.is_object() || !entry.contains("type") || !entry.contains("data"))
            continue;
        const Json &type = entry.at("type");
        // Entries of other types are passed over: with the types 5 (CNAME), 1, 1 the data of the
        // second entry is returned.
        const bool isA
            = (type.is_number_integer() && type.get<long long>() == 1) || (type.is_string() && type.get<std::string>() == "1");
        if (!isA)
            continue;
        const Json &data = entry.at("data");
        if (data.is_null())
            continue;
        return data.is_string() ? QString::fromStdString(data.get<std::string>()) : QString::fromStdString(data.dump());
    }
    return std::nullopt;
}

QCoro::Task<OrderedMap<QString, QString>> resolveDomains(QStringList names, DohLookup lookup, int batchSize)
{
    OrderedMap<QString, QString> hosts;
    // A step of zero or less would keep the loop below from ever reaching the end of the names.
    if (batchSize < 1)
        batchSize = 1;
    for (qsizetype start = 0; start < names.size(); start += batchSize) {
        const QStringList batch = names.mid(start, batchSize);
        // Every lookup of the batch starts before the first is awaited.
        std::vector<QCoro::Task<std::optional<QString>>> running;
        running.reserve(std::size_t(batch.size()));
        // A QCoro task runs at once up to its first suspension, so this call already sends the
        // requests; the loop below only collects results.
        for (const QString &name : batch)
            running.push_back(lookup(name));
        // Awaiting in list order keeps hosts in the order of the names, whichever lookup ends
        // first.
        for (std::size_t i = 0; i < running.size(); ++i) {
            std::optional<QString> address;
            try {
                address = co_await std::move(running[i]);
            } catch (...) {
                address.reset(); // a failed lookup leaves the name out
            }
            if (address && !address->isEmpty())
                hosts.insert(batch.at(qsizetype(i)), *address);
        }
    }
    co_return hosts;
}

// The state of one name's lookup, shared by its requests.
struct DohResolver::Lookup
{
    QString name;
    // Set before the first request starts, so that finishOne can recognise the last one.
    int servers = 0;
    int finished = 0;
    // Set when the answer is completed, with or without an address; it prevents a second
    // completion.
    bool done = false;
    // Set only when an address has won, so that ask can tell its own abort from a real failure.
    bool cancelled = false;
    Completer<QString> answer;
};

DohResolver::DohResolver(QList<DohServer> servers, QObject *parent)
    : QObject(parent)
    , m_servers(std::move(servers))
    , m_client(new HttpClient(this))
{
    m_client->timeouts.connect = 5s;
    m_client->timeouts.send = 5s;
    m_client->timeouts.receive = 5s;
    m_client->maxRedirects = 3;
}

DohResolver::~DohResolver() = default;

DohResolver &DohResolver::instance()
{
    static DohResolver *resolver = new DohResolver();
    return *resolver;
}

void DohResolver::finishOne(Lookup &lookup, const std::optional<QString> &address)
{
    ++lookup.finished;
    if (lookup.done)
        return;
    if (address && !address->isEmpty()) {
        // Both flags are set before the aborts below, because abort() can emit finished before it
        // returns and the lookup must then already count as decided.
        lookup.done = true;
        lookup.cancelled = true;
        lookup.answer.complete(*address);
        // The other requests of this name end now; their ends count for nothing.
        const auto replies = m_client->network()->findChildren<QNetworkReply *>();
        for (QNetworkReply *reply : replies) {
            if (reply->isFinished())
                continue;
            if (QUrlQuery(reply->url()).queryItemValue(QStringLiteral("name"), QUrl::FullyDecoded) == lookup.name)
                reply->abort();
        }
        return;
    }
    // With four servers, three failures leave the caller waiting and the fourth completes the
    // answer with nothing.
    if (lookup.finished >= lookup.servers) {
        lookup.done = true;
        lookup.answer.complete(std::nullopt);
    }
}

// The server is taken by value and the lookup by shared ownership, because the coroutine outlives
// the loop that starts it.
QCoro::Task<void> DohResolver::ask(DohServer server, std::shared_ptr<Lookup> lookup)
{
    QUrl url(server.url);
    QUrlQuery query;
    query.addQueryItem(QStringLiteral("name"), lookup->name);
    query.addQueryItem(QStringLiteral("type"), QStringLiteral("A"));
    url.setQuery(query);

    HttpRequest request;
    request.url = url.toString(QUrl::FullyEncoded);
    request.headers = { { QByteArrayLiteral("Accept"), QByteArrayLiteral("application/dns-json") } };
    request.acceptAnyStatus = true;
    // Raw bytes are wanted because HttpClient does not treat "application/dns-json" as a JSON
    // type; the body is parsed below.
    request.replyAs = ReplyAs::bytes;

    std::optional<HttpReply> reply;
    try {
        reply = co_await m_client->fetch(std::move(request));
    } catch (const HttpError &error) {
        if (lookup->cancelled && error.kind() == HttpErrorKind::cancel)
            co_return;
    } catch (...) {
    }
    if (lookup->cancelled || lookup->done)
        co_return;

    std::optional<QString> address;
    if (reply && reply->status == 200) {
        // A body that does not parse must still reach finishOne, or the count would stay short and
        // the caller could wait forever.
        try {
            address = firstARecord(parseJson(reply->raw));
        } catch (...) {
            address.reset();
        }
    }
    finishOne(*lookup, address);
}

QCoro::Task<std::optional<QString>> DohResolver::resolveDomainOverDoh(QString name)
{
    // Without a server no request would ever complete the answer, so an empty list has to end
    // here.
    if (name.trimmed().isEmpty() || m_servers.isEmpty())
        co_return std::nullopt;
    auto lookup = std::make_shared<Lookup>();
    lookup->name = name;
    lookup->servers = int(m_servers.size());
    const Completer<QString> answer = lookup->answer;
    // The requests run on their own; each ends by itself or by the cancel.
    for (const DohServer &server : m_servers)
        ask(server, lookup);
    co_return co_await answer.wait();
}

QCoro::Task<OrderedMap<QString, QString>> DohResolver::resolveDomains(QStringList names)
{
    DohLookup lookup = [this](QString name) { return resolveDomainOverDoh(std::move(name)); };
    // The qualifier selects the free function; the bare name would find this member again.
    return core::resolveDomains(std::move(names), std::move(lookup));
}

} // namespace tv::core
