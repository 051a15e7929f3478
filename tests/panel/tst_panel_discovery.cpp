// Host discovery and remote documents against the panel stand-in, which serves
// the configuration documents, the DNS-over-HTTPS answers and the hosts.

#include "PanelSimProcess.h"

#include "panel/ApiHostResolver.h"
#include "panel/PanelApiClient.h"
#include "panel/RemoteDocuments.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <memory>

using namespace tv;
using namespace tv::panel;
using namespace tv::panel::test;

namespace {

const char *configDoc = "/vyq/ConFigOss.json";

Json configWithHosts(const Json &hosts)
{
    return Json{{"Authentication", "a"}, {"host_source", "https://site.example"}, {"Customer", "c"}, {"crisp", ""},
                {"InviteLink", "https://invite.example/"}, {"UpdateUrl", "update.example"}, {"OnlineTicket", 1},
                {"hosts", hosts}, {"Carousel", Json::array()}};
}

} // namespace

// QtTest calls initTestCase once, then init and cleanup around each test row.
class TestPanelDiscovery : public QObject
{
    Q_OBJECT

    std::unique_ptr<PanelSimProcess> sim;
    // Declared before the resolver, which is built on this client, so that the client is also
    // destroyed after it.
    std::unique_ptr<PanelApiClient> client;
    std::unique_ptr<ApiHostResolver> resolver;

    QString url(const char *path) const { return sim->base() + QString::fromLatin1(path); }

    // The document at the configuration path, as plain JSON or as Base64.
    void publish(const Json &config, bool base64 = false)
    {
        Json doc{{"json", config}};
        if (base64)
            doc["encoding"] = "base64";
        sim->seed(Json{{"documents", Json{{configDoc, doc}}}});
    }

    // configSources() gives access to the process-wide list itself, so this replaces the sources
    // for code that runs later, not just for one resolver.
    void useSources(const QStringList &sources) { configSources() = sources; }

    // The requests to `path` the stand-in has answered so far: a delayed
    // answer not yet given shows that nobody waited for it.
    int answered(const QString &path)
    {
        int count = 0;
        // A recorded request carries a status only once its answer has been given; counting bare
        // requests would also count those still delayed.
        for (const Json &r : sim->requestsTo(path))
            count += r.contains("status") ? 1 : 0;
        return count;
    }

private Q_SLOTS:
    void initTestCase()
    {
        sim = std::make_unique<PanelSimProcess>(QStringLiteral(TV_TEST_DATA_DIR "/sim-seed.json"));
        QVERIFY(sim->started());
        dohSettings().aliDns = sim->base();
        dohSettings().cloudflare = sim->base();
    }

    // Faults, recorded requests, seeded data and the published base URL and configuration would
    // otherwise carry over from the previous row. A leftover configuration and host would let
    // ensureApiHost succeed without a single request and hide a failure.
    void init()
    {
        sim->clearFaults();
        sim->clearRequests();
        sim->seed(Json{{"documents", Json::object()}, {"txt", Json::object()}, {"dns", Json::object()}});
        setApiBaseUrl(std::nullopt);
        setCachedRemoteConfig(std::nullopt);
        client = std::make_unique<PanelApiClient>();
        resolver = std::make_unique<ApiHostResolver>(*client);
        useSources({url(configDoc)});
    }

    // The resolver goes first because it works on the client. Resetting an already empty pointer
    // does nothing, so a test may destroy the resolver itself.
    void cleanup()
    {
        resolver.reset();
        client.reset();
    }

    void firstHostToAnswerWins()
    {
        // The slow host answers within the resolver's time-out, so a resolver
        // that waited for it would find its answer given; this one has not.
        publish(configWithHosts(Json::array({"{{base}}/slow", "{{base}}/fast"})));
        sim->fault(Json{{"path", "/slow/guest/comm/config"}, {"delay_ms", 10000}});
        const RemoteAppConfig config = run(resolver->discover());
        QCOMPARE(answered(QStringLiteral("/slow/guest/comm/config")), 0);
        // The host has a path of its own, /fast, so it is used as it stands and gets no /api/v1.
        QCOMPARE(apiBaseUrl(), url("/fast"));
        QCOMPARE(client->baseUrl(), url("/fast"));
        QCOMPARE(cachedRemoteConfig(), config);
        QCOMPARE(config.OnlineTicket, 1);
        // A successful discovery leaves no error code behind.
        QVERIFY(!resolver->lastErrorCode);

        // With the cache filled, nothing more is asked.
        sim->clearRequests();
        // Both calls must be served from the values discovery has published, so the request list
        // emptied just before stays empty.
        QVERIFY(run(resolver->ensureApiHost()));
        QCOMPARE(run(resolver->getRemoteConfig()), config);
        QCOMPARE(int(sim->requests().size()), 0);
    }

    void hostsAreProbedInPairs()
    {
        publish(configWithHosts(Json::array({"{{base}}/nope1", "{{base}}/nope2", "{{base}}/nope3", "{{base}}/nope4",
                                             "{{base}}"})));
        run(resolver->discover());
        QCOMPARE(apiBaseUrl(), sim->base() + QStringLiteral("/api/v1"));
        // at(0) throws when the path was not asked for, so a host that was skipped fails the test
        // too.
        auto startOf = [&](const char *path) {
            return sim->requestsTo(QString::fromLatin1(path)).at(0).at("time_ms").get<qint64>();
        };
        // Pairs start together: the gap inside a pair is shorter than the
        // pause between pairs (lower bounds only; a timer never fires early).
        const qint64 first = startOf("/nope1/guest/comm/config");
        QVERIFY(startOf("/nope2/guest/comm/config") - first
                < startOf("/nope3/guest/comm/config") - startOf("/nope2/guest/comm/config"));
        QVERIFY(startOf("/nope3/guest/comm/config") - first >= 180);
        QVERIFY(startOf("/nope4/guest/comm/config") - first >= 180);
        // The last host comes after two pauses, so its lower bound is 380 ms, against 180 ms for
        // the second pair.
        QVERIFY(startOf("/api/v1/guest/comm/config") - first >= 380);
    }

    // A host without a path gets /api/v1, with a trailing slash not doubled; a host with a path
    // keeps it. The word "none" stands for an empty result, which is due when the scheme or the
    // whole host is missing.
    void hostForms_data()
    {
        QTest::addColumn<QString>("host");
        QTest::addColumn<QString>("base");
        QTest::newRow("scheme and host") << "{{base}}" << "{{base}}/api/v1";
        QTest::newRow("one trailing slash") << "{{base}}/" << "{{base}}/api/v1";
        QTest::newRow("a path of its own") << "{{base}}/fast" << "{{base}}/fast";
        QTest::newRow("no scheme") << "127.0.0.1:{{port}}" << "none";
        QTest::newRow("empty") << "" << "none";
    }
    void hostForms()
    {
        QFETCH(QString, host);
        QFETCH(QString, base);
        // The address and the port are known only at run time, so the markers are filled in here,
        // in the input and in the expected text alike. "none" holds no marker and passes
        // unchanged.
        auto fill = [&](QString s) {
            return s.replace(QStringLiteral("{{base}}"), sim->base()).replace(QStringLiteral("{{port}}"), QString::number(sim->port));
        };
        const std::optional<QString> probed = run(resolver->probeHost(fill(host)));
        QCOMPARE(probed.value_or(QStringLiteral("none")), fill(base));
    }

    void discoveryFailures_data()
    {
        QTest::addColumn<QByteArray>("hosts"); // JSON list, or "404" for a missing document
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("code");
        // The two codes tell how far discovery got. API_HOST_ERROR means that a configuration was
        // read but none of its hosts could be used; CONFIG_ERROR means that no source gave a
        // configuration at all.
        QTest::newRow("no host answers") << QByteArray(R"(["{{base}}/nope1", "{{base}}/nope2", "{{base}}/nope3"])")
                                         << "所有配置源的hosts API都不可用" << "API_HOST_ERROR";
        QTest::newRow("an empty host list") << QByteArray("[]") << "所有配置源的hosts API都不可用" << "API_HOST_ERROR";
        QTest::newRow("the only source answers 404") << QByteArray("404") << "所有配置源都失败" << "CONFIG_ERROR";
        QTest::newRow("an undecodable document") << QByteArray("bad") << "所有配置源都失败" << "CONFIG_ERROR";
    }
    void discoveryFailures()
    {
        QFETCH(QByteArray, hosts);
        QFETCH(QString, text);
        QFETCH(QString, code);
        if (hosts == "bad") {
            Json config = configWithHosts(Json::array());
            config.erase("crisp");
            publish(config);
        } else if (hosts != "404") {
            publish(configWithHosts(parseJson(hosts)));
        }
        QCOMPARE(failureOf(resolver->discover()), text);
        QCOMPARE(resolver->lastErrorCode, code);
        // A failed discovery must leave neither a base URL nor a cached configuration, and
        // ensureApiHost reports the failure as false instead of throwing.
        QVERIFY(!apiBaseUrl());
        QVERIFY(!cachedRemoteConfig());
        QVERIFY(!run(resolver->ensureApiHost()));
    }

    void sourceForms_data()
    {
        QTest::addColumn<QString>("source");
        QTest::addColumn<QByteArray>("setup"); // what the stand-in publishes
        QTest::addColumn<bool>("found");
        // The TXT rows carry text that is already encoded, so the real address goes in before the
        // Base64 step instead of a marker.
        const std::string b64 =
            QByteArray::fromStdString(configWithHosts(Json::array({toStd(sim->base())})).dump()).toBase64().toStdString();
        const std::string part1 = b64.substr(0, 40);
        const std::string part2 = b64.substr(40);
        QTest::newRow("URL, Base64 document") << "url" << QByteArray("base64") << true;
        QTest::newRow("URL, plain document") << "url" << QByteArray("plain") << true;
        // The record holds two quoted strings with a blank between them. Only when the quotes and
        // the blank are dropped do the first 40 characters and the rest make the whole Base64 text
        // again.
        QTest::newRow("domain, TXT records in two strings")
            << "conf.tarnvale.test"
            << QByteArray::fromStdString(Json{{"txt", Json{{"conf.tarnvale.test", Json::array({"\"" + part1 + "\" \"" + part2 + "\""})}}}}.dump())
            << true;
        QTest::newRow("domain, NXDOMAIN") << "missing.tarnvale.test" << QByteArray("{}") << false;
        // Status 3 is the DNS code for a name that does not exist. The record of type 16, TXT, is
        // complete and would decode, so this row shows that the status is checked before the
        // records are used.
        QTest::newRow("domain, status 3 with records")
            << "conf.tarnvale.test"
            << QByteArray::fromStdString(Json{{"dns", Json{{"conf.tarnvale.test", Json{{"Status", 3}, {"Answer", Json::array({Json{{"type", 16}, {"data", "\"" + b64 + "\""}}})}}}}}}.dump())
            << false;
    }
    void sourceForms()
    {
        QFETCH(QString, source);
        QFETCH(QByteArray, setup);
        QFETCH(bool, found);
        // "url" is only a tag in the table; the real address takes its place here, which is why
        // the later check looks for the http prefix.
        if (source == QLatin1String("url")) {
            publish(configWithHosts(Json::array({"{{base}}"})), setup == "base64");
            source = url(configDoc);
        } else {
            sim->seed(parseJson(setup));
        }
        useSources({source});
        // The counter runs on through the whole process, so only its growth during this one fetch
        // says something.
        const int decodedAside = backgroundRemoteDecodeCount();
        const std::optional<RemoteAppConfig> config = run(resolver->fetchConfigSource(source));
        QCOMPARE(bool(config), found);
        // A published document is decoded on a worker, never on this thread.
        if (source.startsWith(QLatin1String("http")))
            QCOMPARE(backgroundRemoteDecodeCount(), decodedAside + 1);
        if (found)
            QCOMPARE(config->hosts, QStringList{sim->base()});
    }

    // Four lookups run in sequence on one resolver: the first service failing, the second one
    // slow, both failing, and then a whole discovery. Faults are cleared between the steps because
    // they would otherwise add up.
    void firstResolverAnswerWins()
    {
        const std::string doc = QByteArray::fromStdString(configWithHosts(Json::array({toStd(sim->base())})).dump())
                                    .toBase64()
                                    .toStdString();
        sim->seed(Json{{"txt", Json{{"conf.tarnvale.test", Json::array({"\"" + doc + "\""})}}}});
        const QString domain = QStringLiteral("conf.tarnvale.test");

        // aliDns fails, cloudflare answers.
        sim->fault(Json{{"path", "/resolve"}, {"status", 500}, {"body", ""}});
        QVERIFY(run(resolver->fetchConfigByTxt(domain)));
        const Json cf = sim->requestsTo(QStringLiteral("/dns-query")).at(0);
        QCOMPARE(fromStd(cf.at("headers").at("accept").get<std::string>()), QStringLiteral("application/dns-json"));
        QCOMPARE(fromStd(cf.at("query").get<std::string>()), QStringLiteral("name=conf.tarnvale.test&type=TXT"));

        // aliDns answers while cloudflare is slow: no waiting for cloudflare.
        sim->clearFaults();
        // The checks that follow read the first recorded request and count answers, so entries
        // from the previous lookup must go.
        sim->clearRequests();
        sim->fault(Json{{"path", "/dns-query"}, {"delay_ms", 10000}});
        QVERIFY(run(resolver->fetchConfigByTxt(domain)));
        QCOMPARE(answered(QStringLiteral("/dns-query")), 0);
        const Json ali = sim->requestsTo(QStringLiteral("/resolve")).at(0);
        QCOMPARE(fromStd(ali.at("headers").at("accept").get<std::string>()), QStringLiteral("application/json"));

        // Both fail: none, once the slower has ended.
        sim->clearFaults();
        sim->fault(Json{{"path", "/resolve"}, {"status", 500}, {"body", ""}});
        // The /resolve fault fails at once and this one after 500 ms. The lower bound of 450 ms
        // proves that the first failure alone does not end the lookup, and leaves 50 ms for timer
        // differences.
        sim->fault(Json{{"path", "/dns-query"}, {"delay_ms", 500}, {"status", 502}, {"body", ""}});
        QElapsedTimer t;
        t.start();
        QVERIFY(!run(resolver->fetchConfigByTxt(domain)));
        QVERIFY(t.elapsed() >= 450);

        // Discovery over a domain source.
        sim->clearFaults();
        useSources({domain});
        run(resolver->discover());
        QCOMPARE(apiBaseUrl(), sim->base() + QStringLiteral("/api/v1"));

        // The update manifest's lookup goes through the panel client and asks
        // aliDns for the DNS JSON form too.
        sim->clearRequests();
        // This lookup returns the decoded JSON itself and not a RemoteAppConfig, so the field is
        // read by its key.
        const std::optional<Json> manifest = run(client->resolveJsonByTxt(domain));
        QVERIFY(manifest);
        QVERIFY(manifest->at("UpdateUrl") == Json("update.example"));
        const Json aliManifest = sim->requestsTo(QStringLiteral("/resolve")).at(0);
        // The resolver's own lookup asks the same service for application/json, so the two accept
        // headers differ and must be kept apart.
        QCOMPARE(fromStd(aliManifest.at("headers").at("accept").get<std::string>()), QStringLiteral("application/dns-json"));
    }

    void destroyedResolverEndsDiscovery()
    {
        // The sources answer only after 10 s; the resolver goes first. A
        // discovery that went on would end with their answers, not cancelled.
        publish(configWithHosts(Json::array({"{{base}}"})));
        sim->fault(Json{{"path", configDoc}, {"delay_ms", 10000}});
        const QString domain = QStringLiteral("slow.tarnvale.test");
        sim->fault(Json{{"path", "/resolve"}, {"delay_ms", 10000}});
        sim->fault(Json{{"path", "/dns-query"}, {"delay_ms", 10000}});
        useSources({url(configDoc), domain});
        // A QCoro task starts running when it is created, so discovery is already waiting for its
        // sources when the resolver is destroyed on the next line.
        QCoro::Task<RemoteAppConfig> discovery = resolver->discover();
        resolver.reset();
        // Ending without an exception is a failure here, and the kind must be cancel: an error of
        // another kind would mean that the search had gone on to its sources.
        try {
            run(std::move(discovery));
            QFAIL("discovery went on");
        } catch (const HttpError &e) {
            QCOMPARE(e.kind(), HttpErrorKind::cancel);
        }
    }

    void oversizedConfigIsRefused()
    {
        // One byte above the limit is the smallest size that must be refused. The refusal shows as
        // an empty result, not as an exception.
        sim->fault(Json{{"path", configDoc}, {"oversize", ApiHostResolver::maxConfigBytes + 1}});
        QVERIFY(!run(resolver->fetchConfigSource(url(configDoc))));
    }

    void concurrentCallersShareOneRun()
    {
        publish(configWithHosts(Json::array({"{{base}}"})));
        // The delay keeps the first run open while the second call is made, so the second has a
        // run to join.
        sim->fault(Json{{"path", configDoc}, {"delay_ms", 300}});
        QCoro::Task<RemoteAppConfig> first = resolver->getRemoteConfig();
        QCoro::Task<RemoteAppConfig> second = resolver->getRemoteConfig();
        // The order in which the two arguments are evaluated is not fixed, which does no harm:
        // both tasks have started and wait for the same run.
        QCOMPARE(run(std::move(first)), run(std::move(second)));
        QCOMPARE(sim->countOf(QString::fromLatin1(configDoc)), 1);
        QCOMPARE(sim->countOf(QStringLiteral("/api/v1/guest/comm/config")), 1);
    }

    void offlineModeAndRecheck()
    {
        // Offline with a cached configuration: its first host as listed, unprobed.
        publish(configWithHosts(Json::array({"{{base}}", "{{base}}/fast"})));
        run(resolver->discover());
        // The two hosts are probed as a pair: the loser's probe may still be
        // on its way when discovery answers. Let it land before counting.
        QTRY_COMPARE(sim->countOf(QStringLiteral("/fast/guest/comm/config")), 1);
        sim->clearRequests();
        run(resolver->enterOfflineMode());
        QVERIFY(resolver->offline());
        QCOMPARE(resolver->lastErrorCode, QStringLiteral("OFFLINE_MODE"));
        // Offline mode takes the host exactly as listed. Without a probe no /api/v1 is added,
        // unlike the base URL that discovery found for the same host.
        QCOMPARE(apiBaseUrl(), sim->base());
        QCOMPARE(int(sim->requests().size()), 0);

        // Without a cache: the URL sources are read; a host without scheme is refused.
        setCachedRemoteConfig(std::nullopt);
        // The base URL is set by hand and passed on to the client, so that the check after the
        // refused host can show that a failed switch leaves it unchanged.
        setApiBaseUrl(sim->base());
        client->applyBaseUrl();
        publish(configWithHosts(Json::array({"127.0.0.1"})));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument, run(resolver->enterOfflineMode()));
        QCOMPARE(apiBaseUrl(), sim->base());

        // The panel is still unreachable: recheck keeps offline mode.
        publish(configWithHosts(Json::array({"{{base}}/nope1"})));
        QVERIFY(!run(resolver->recheck()));
        QVERIFY(resolver->offline());
        // A failed recheck stays offline but replaces the code OFFLINE_MODE with the reason of the
        // new failure.
        QCOMPARE(resolver->lastErrorCode, QStringLiteral("API_HOST_ERROR"));

        // It answers again.
        publish(configWithHosts(Json::array({"{{base}}/fast"})));
        // Success ends offline mode, clears the error code and publishes the probed host in one
        // go.
        QVERIFY(run(resolver->recheck()));
        QVERIFY(!resolver->offline());
        QVERIFY(!resolver->lastErrorCode);
        QCOMPARE(apiBaseUrl(), url("/fast"));
    }

    // Three states are tried in turn: the directory is missing, it holds only a file of another
    // type, and it holds a .yaml file. Only the last counts as a local profile.
    void localProfiles()
    {
        QTemporaryDir dir;
        // The subdirectory does not exist yet, so the first check also covers a missing directory.
        resolver->profilesDir = dir.path() + QStringLiteral("/profiles");
        QVERIFY(!resolver->hasLocalProfile());
        QDir().mkpath(resolver->profilesDir);
        QFile other(resolver->profilesDir + QStringLiteral("/notes.txt"));
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.close();
        QVERIFY(!resolver->hasLocalProfile());
        QFile profile(resolver->profilesDir + QStringLiteral("/999999.yaml"));
        QVERIFY(profile.open(QIODevice::WriteOnly));
        profile.close();
        QVERIFY(resolver->hasLocalProfile());
    }
};

// The guiless main gives the tests a QCoreApplication, whose event loop timers and sockets need,
// without asking for a display.
QTEST_GUILESS_MAIN(TestPanelDiscovery)
#include "tst_panel_discovery.moc"
