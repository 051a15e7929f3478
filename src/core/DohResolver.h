#pragma once

// Resolution of the proxy servers' names for campus network mode: each name is
// asked of four public DNS-over-HTTPS resolvers at once (JSON answers); the
// first A record that any of them gives wins and ends the other requests of
// that name. Names are resolved five at a time.
//
// The resolvers are settings (tests point them at the panel stand-in). Only
// the names handed in are sent, and only to those resolvers.
// GUI thread only.

#include "base/Json.h"
#include "base/OrderedMap.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

namespace tv::core {

class HttpClient;

struct DohServer
{
    QString label; // names the service in logs only
    QString url; // the full address of its JSON endpoint
};

// Tencent, Alibaba, Cloudflare and Google, asked in this order.
const QList<DohServer> &defaultDohServers();

// The address of the first A record (type 1, as a number or as the text "1")
// with data in a DNS JSON answer, as text; none without one.
std::optional<QString> firstARecord(const Json &answer);

using DohLookup = std::function<QCoro::Task<std::optional<QString>>(QString)>;

// Resolves the names in batches of `batchSize` (all of a batch at once, the
// next batch when all have ended); the names with an address, in order.
QCoro::Task<OrderedMap<QString, QString>> resolveDomains(QStringList names, DohLookup lookup, int batchSize = 5);

class DohResolver : public QObject
{
    Q_OBJECT

public:
    explicit DohResolver(QList<DohServer> servers = defaultDohServers(), QObject *parent = nullptr);
    ~DohResolver() override;

    // The process-wide resolver with the default servers.
    static DohResolver &instance();

    const QList<DohServer> &servers() const { return m_servers; }
    void setServers(QList<DohServer> servers) { m_servers = std::move(servers); }

    // The first A record any resolver gives for the name; none for a blank
    // name, or when every resolver has ended without one. Never throws.
    QCoro::Task<std::optional<QString>> resolveDomainOverDoh(QString name);
    // resolveDomains over resolveDomainOverDoh.
    QCoro::Task<OrderedMap<QString, QString>> resolveDomains(QStringList names);

    // The one HTTP client of every resolver request (5 s time-outs, three redirects).
    HttpClient &client() const { return *m_client; }

private:
    struct Lookup;
    QCoro::Task<void> ask(DohServer server, std::shared_ptr<Lookup> lookup);
    void finishOne(Lookup &lookup, const std::optional<QString> &address);

    QList<DohServer> m_servers;
    HttpClient *m_client;
};

} // namespace tv::core
