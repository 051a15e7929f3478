// The proxy servers' names of a profile and their resolution over
// DNS-over-HTTPS (against the panel stand-in's JSON answers on 127.0.0.1).

#include "core/CampusModeNames.h"
#include "core/Completer.h"
#include "core/DohResolver.h"
#include "panel/PanelSimProcess.h"
#include "support/WaitTask.h"

#include <QHash>
#include <QTest>
#include <QUrlQuery>
#include <stdexcept>

using namespace tv;
using namespace tv::core;
using namespace Qt::StringLiterals;
using tv::panel::test::PanelSimProcess;

namespace {

// Blocks the test until the task has ended, so the locals a task points to are still alive while
// it runs.
template<typename T> T await(QCoro::Task<T> task)
{
    return tv::test::wait(std::move(task));
}

// Supplies one fixed name and counts how often it was asked for, so a test can tell a fallback
// that was used from one that was merely available.
struct FallbackProbe
{
    int calls = 0;
    QStringList names { u"fallback.example"_s };
};

QCoro::Task<QStringList> fallbackNames(FallbackProbe *probe)
{
    ++probe->calls;
    // A copy: QCoro moves from a co_returned lvalue that is not a local.
    const QStringList names = probe->names;
    co_return names;
}

// Plays the core's reading of a profile: it either gives back the JSON it was handed or fails
// inside the task, so the error appears when the result is awaited.
QCoro::Task<Json> profileConfig(Json config, bool fail)
{
    if (fail)
        throw std::runtime_error("the core cannot parse the profile");
    co_return config;
}

// A lookup whose answers the test gives by hand.
struct FakeLookups
{
    QStringList started;
    // One entry per name, to be put in before the lookup starts. For a missing name, operator[]
    // would add a new entry, and the lookup would wait until the test completed that one.
    QHash<QString, Completer<QString>> pending;
};

QCoro::Task<std::optional<QString>> fakeLookup(FakeLookups *fake, QString name)
{
    fake->started.append(name);
    // Waits on a copy and not on a reference into the hash, which could move its entries. This
    // relies on copies of a Completer sharing one outcome, as the test completes the one in the
    // hash.
    const Completer<QString> answer = fake->pending[name];
    co_return co_await answer.wait();
}

// The type is a Json value so that a record can carry it as the number 1 or as the text "1"; both
// forms are tested.
Json aRecord(const char *name, const char *data, Json type = 1)
{
    return Json { { "name", name }, { "type", type }, { "TTL", 300 }, { "data", data } };
}

} // namespace

class TestCampusNames : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanValue_data();
    void cleanValue();
    void leftOut_data();
    void leftOut();
    void extract_data();
    void extract();
    void profileNamesFallBack_data();
    void profileNamesFallBack();
    void configNames();

    void firstARecord_data();
    void firstARecord();
    void batchesOfFive();
    void dohAnswers();
    void fastestAnswerWins();
};

void TestCampusNames::cleanValue_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << u"  a.example  "_s << u"a.example"_s;
    QTest::newRow("comment") << u"a.example # main node"_s << u"a.example"_s;
    QTest::newRow("flow keys") << u"a.example, port: 443}"_s << u"a.example"_s;
    // Stricter than YAML, where a hash starts a comment only after a blank: here it ends the name
    // wherever it follows one.
    QTest::newRow("hash without blank") << u"a.example#x"_s << u"a.example"_s;
    QTest::newRow("end of a flow map") << u"a.example}"_s << u"a.example"_s;
    // Between quotes the blank belongs to the name, and everything after the closing quote is
    // dropped, the comma and the next key included.
    QTest::newRow("double quotes") << u"\"a b.example\", port: 1"_s << u"a b.example"_s;
    QTest::newRow("single quotes") << u"'a.example' # c"_s << u"a.example"_s;
    // Without a closing quote the value is not treated as quoted, so the opening quote stays in
    // the name.
    QTest::newRow("unterminated quote") << u"\"a.example"_s << u"\"a.example"_s;
    // A stop character cuts only when something stands before it; cutting at the first position
    // would leave an empty name.
    QTest::newRow("stop at the first character stays") << u"#a"_s << u"#a"_s;
}

void TestCampusNames::cleanValue()
{
    QFETCH(QString, value);
    QFETCH(QString, name);
    QCOMPARE(cleanServerValue(value), name);
}

void TestCampusNames::leftOut_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("leftOut");
    QTest::newRow("name") << u"a.example"_s << false;
    QTest::newRow("empty") << QString() << true;
    QTest::newRow("IPv4") << u"10.0.0.1"_s << true;
    QTest::newRow("IPv6") << u"[2001:db8::1]"_s << true;
    // The port is not cut off to save the name; the whole value is left out.
    QTest::newRow("name with port") << u"a.example:443"_s << true;
    // A colon alone does not rule a value out: at two characters "a:" is still taken as a name,
    // while the longer "a.example:443" is not.
    QTest::newRow("two characters with a colon") << u"a:"_s << false;
}

void TestCampusNames::leftOut()
{
    QFETCH(QString, value);
    QFETCH(bool, leftOut);
    QCOMPARE(isLeftOutServerValue(value), leftOut);
}

void TestCampusNames::extract_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("names");

    QTest::newRow("name, IPv4 and IPv6") << u"proxies:\n"
                                            "  - name: a\n    type: ss\n    server: node1.example.com\n"
                                            "  - name: b\n    server: 1.2.3.4\n"
                                            "  - name: c\n    server: [2001:db8::1]\n"_s
                                         << QStringList { u"node1.example.com"_s };
    // b.example appears first and third. It is listed once, ahead of a.example, so the result
    // follows the text and is not sorted.
    QTest::newRow("repeats listed once, at the first place")
        << u"proxies:\n  - {name: a, server: b.example}\n  - {name: b, server: a.example}\n"
           "  - {name: c, server: b.example}\n"_s
        << QStringList { u"b.example"_s, u"a.example"_s };
    QTest::newRow("comments, flow keys, quotes")
        << u"proxies:\n  - name: a\n    server: a.example # main\n  - {name: b, server: b.example, port: 443}\n"
           "  - name: c\n    server: \"c.example\"\n  - name: d\n    server: 'd.example'\n"_s
        << QStringList { u"a.example"_s, u"b.example"_s, u"c.example"_s, u"d.example"_s };
    // The key is matched by its ending, so the value of sni-server is collected like that of
    // server.
    QTest::newRow("a key ending in server") << u"proxies:\n  - name: a\n    server: a.example\n    sni-server: sni.example\n"_s
                                            << QStringList { u"a.example"_s, u"sni.example"_s };
    // early.example comes before the section opens and r.example after rules has closed it. The
    // proxy-groups key is the exception among unindented keys: it leaves the section open, so
    // g.example is collected.
    QTest::newRow("proxy-groups goes on, rules ends, nothing before the section")
        << u"server: early.example\nproxies:\n  - {name: a, server: a.example}\nproxy-groups:\n"
           "  - name: g\n    server: g.example\nrules:\n  - server: r.example\n"_s
        << QStringList { u"a.example"_s, u"g.example"_s };
    // What follows the key on its own line is not searched, although it holds a server. Such a
    // profile has to get its names from the fallback.
    QTest::newRow("JSON flow on the proxies line gives nothing")
        << u"proxies: [{\"name\": \"a\", \"server\": \"a.example\"}]\nrules: []\n"_s << QStringList {};
    // Proxy opens the section as proxies does, and a key may be bare, in either kind of quotes, or
    // followed by an equals sign instead of a colon.
    QTest::newRow("JSON, quoted and assigned keys") << u"Proxy:\n  {\"name\": \"a\", \"server\": \"j.example\", \"port\": 1},\n"
                                                       "  {'name': 'b', 'server': 'k.example'}\n  server = \"t.example\"\n"_s
                                                    << QStringList { u"j.example"_s, u"k.example"_s, u"t.example"_s };
    QTest::newRow("two characters with a colon kept") << u"proxies:\n  - server: \"a:\"\n"_s << QStringList { u"a:"_s };
    // A comment at the line start, a tab as indentation and a list dash without indentation all
    // leave the section open.
    QTest::newRow("comments and indented keys do not end it")
        << u"proxies:\n# a comment\n  - name: a\n\tserver: tab.example\n- server: dash.example\n"_s
        << QStringList { u"tab.example"_s, u"dash.example"_s };
}

void TestCampusNames::extract()
{
    QFETCH(QString, text);
    QFETCH(QStringList, names);
    QCOMPARE(extractServerDomains(text), names);
}

void TestCampusNames::profileNamesFallBack_data()
{
    QTest::addColumn<int>("kind"); // 0 bytes, 1 missing file, 2 unreadable
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<int>("fallbackCalls");
    const QStringList fallback { u"fallback.example"_s };
    // Names found in the text settle it, and the fallback is not called at all.
    QTest::newRow("names in the text") << 0 << QByteArray("proxies:\n  - {name: a, server: a.example}\n")
                                       << QStringList { u"a.example"_s } << 0;
    QTest::newRow("no file") << 1 << QByteArray() << fallback << 1;
    QTest::newRow("unreadable file") << 2 << QByteArray() << fallback << 1;
    // One malformed sequence discards the whole text; the bad bytes are not replaced to rescue a
    // damaged name.
    QTest::newRow("not UTF-8") << 0 << QByteArray("proxies:\n  - server: \xff\xfe.example\n") << fallback << 1;
    QTest::newRow("blank") << 0 << QByteArray(" \n\t\n") << fallback << 1;
    // A readable file still leads to the fallback when it yields nothing, as its list stands on
    // the line of the key.
    QTest::newRow("no server names") << 0 << QByteArray("proxies: [{server: a.example}]\n") << fallback << 1;
}

void TestCampusNames::profileNamesFallBack()
{
    QFETCH(int, kind);
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, names);
    QFETCH(int, fallbackCalls);

    FallbackProbe probe;
    // Gives the three outcomes a reader can have: no value for a missing file, an exception for
    // one that cannot be read, or the bytes. The exception has to be caught by
    // profileServerDomains, or the await below would throw.
    ProfileBytesReader reader = [kind, bytes]() -> std::optional<QByteArray> {
        if (kind == 1)
            return std::nullopt;
        if (kind == 2)
            throw std::runtime_error("permission denied");
        return bytes;
    };
    ServerNamesFallback fallback = [&probe] { return fallbackNames(&probe); };
    QCOMPARE(await(profileServerDomains(reader, fallback)), names);
    QCOMPARE(probe.calls, fallbackCalls);
}

void TestCampusNames::configNames()
{
    // Only the first a.example and the quoted q.example survive. The address, the empty text, the
    // number, the bare string, the repeat, the name with a port and the entry without a server are
    // each passed over without ending the walk.
    const Json config = parseJson(QByteArray(R"({"proxies": [
        {"server": "a.example"}, {"server": "1.2.3.4"}, {"server": ""}, {"server": 5}, "x",
        {"server": "a.example"}, {"server": "b.example:443"}, {"server": "'q.example'"}, {"name": "no server"}
    ]})"));
    int reads = 0;
    // Only id 7 gets the full configuration; any other id gets an empty object, which serves the
    // case without a proxies key. The counter shows whether the core was asked.
    auto reader = [&reads, config](qint64 id) {
        ++reads;
        return profileConfig(id == 7 ? config : Json::object(), false);
    };
    QCOMPARE(await(configServerDomains(7, reader)), (QStringList { u"a.example"_s, u"q.example"_s }));
    QCOMPARE(reads, 1);
    // No current profile: the core is not asked.
    QCOMPARE(await(configServerDomains(std::nullopt, reader)), QStringList {});
    QCOMPARE(reads, 1);
    QCOMPARE(await(configServerDomains(8, reader)), QStringList {}); // no "proxies"
    // A failing core yields an empty list instead of passing its error on.
    auto failing = [](qint64) { return profileConfig(Json(), true); };
    QCOMPARE(await(configServerDomains(7, failing)), QStringList {});
    auto notList = [](qint64) { return profileConfig(Json { { "proxies", "a.example" } }, false); };
    QCOMPARE(await(configServerDomains(7, notList)), QStringList {});
}

void TestCampusNames::firstARecord_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("address"); // "" for none
    QTest::newRow("first A after a CNAME") << QByteArray(
        R"({"Status":0,"Answer":[{"type":5,"data":"cdn.example."},{"type":1,"data":"1.2.3.4"},)"
        R"({"type":1,"data":"5.6.7.8"}]})") << u"1.2.3.4"_s;
    QTest::newRow("CNAME only") << QByteArray(R"({"Answer":[{"type":5,"data":"cdn.example."}]})") << QString();
    // The type is accepted as text too, so a resolver that quotes its numbers still gives an
    // address.
    QTest::newRow("type as text") << QByteArray(R"({"Answer":[{"type":"1","data":"9.8.7.6"}]})") << u"9.8.7.6"_s;
    // An A record without data is skipped and the search goes on to the next one.
    QTest::newRow("no data") << QByteArray(R"({"Answer":[{"type":1},{"type":1,"data":"2.2.2.2"}]})") << u"2.2.2.2"_s;
    QTest::newRow("no answer") << QByteArray(R"({"Status":3})") << QString();
    // The object would qualify as a record by itself, but only a list is searched.
    QTest::newRow("answer not a list") << QByteArray(R"({"Answer":{"type":1,"data":"1.1.1.1"}})") << QString();
}

void TestCampusNames::firstARecord()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, address);
    // Inside the class the bare name would find this test method, so the function is named in
    // full.
    QCOMPARE(tv::core::firstARecord(parseJson(answer)).value_or(QString()), address);
}

void TestCampusNames::batchesOfFive()
{
    FakeLookups fake;
    const QStringList names { u"n1"_s, u"n2"_s, u"n3"_s, u"n4"_s, u"n5"_s, u"n6"_s, u"n7"_s };
    // Each completer must exist before resolveDomains runs, as the first lookups begin during that
    // call.
    for (const QString &n : names)
        fake.pending.insert(n, Completer<QString>());
    DohLookup lookup = [&fake](QString name) { return fakeLookup(&fake, std::move(name)); };

    // Not awaited yet: a QCoro task starts running when it is called and returns at its first real
    // wait, so the first lookups are already on record in the next check.
    QCoro::Task<OrderedMap<QString, QString>> running = resolveDomains(names, lookup);
    // The first five start at once; the next batch waits for all of them.
    QCOMPARE(fake.started, names.mid(0, 5));
    // Answers arrive with n3 held back. n2 gets no value and n5 an empty text, the two ways a name
    // can end without an address; neither may appear in the result.
    fake.pending[u"n1"_s].complete(u"1.0.0.1"_s);
    fake.pending[u"n2"_s].complete(std::nullopt);
    fake.pending[u"n4"_s].complete(u"1.0.0.4"_s);
    fake.pending[u"n5"_s].complete(QString());
    // Gives resumed coroutines a chance to run, so that a second batch started too early would
    // show in the count below. Checking straight away could miss it.
    QCoreApplication::processEvents();
    QCoreApplication::processEvents();
    QCOMPARE(fake.started.size(), 5);
    // The last open answer of the first batch; only now may n6 and n7 start.
    fake.pending[u"n3"_s].complete(u"1.0.0.3"_s);
    QTRY_COMPARE(fake.started.size(), 7);
    QCOMPARE(fake.started.mid(5), names.mid(5));
    // n7 is answered before n6, yet n6 must come first in the result: the order is that of the
    // names, not of the answers.
    fake.pending[u"n7"_s].complete(u"1.0.0.7"_s);
    fake.pending[u"n6"_s].complete(u"1.0.0.6"_s);

    const OrderedMap<QString, QString> hosts = await(std::move(running));
    const OrderedMap<QString, QString> expected { { u"n1"_s, u"1.0.0.1"_s },
                                                  { u"n3"_s, u"1.0.0.3"_s },
                                                  { u"n4"_s, u"1.0.0.4"_s },
                                                  { u"n6"_s, u"1.0.0.6"_s },
                                                  { u"n7"_s, u"1.0.0.7"_s } };
    QCOMPARE(hosts.entries(), expected.entries());
    // An empty list has to end by itself, with no lookup to wait for.
    QCOMPARE(await(resolveDomains({}, lookup)).size(), 0);
}

namespace {

// Four resolvers share two paths, so a fault set on one path affects two of them: /dns-query
// belongs to the first and third, /resolve to the second and fourth.
QList<DohServer> simServers(const PanelSimProcess &sim)
{
    return { { u"one"_s, sim.base() + u"/dns-query"_s },
             { u"two"_s, sim.base() + u"/resolve"_s },
             { u"three"_s, sim.base() + u"/dns-query"_s },
             { u"four"_s, sim.base() + u"/resolve"_s } };
}

} // namespace

void TestCampusNames::dohAnswers()
{
    PanelSimProcess sim;
    QVERIFY(sim.started());
    Json dns = Json::object();
    dns["a.example"] = Json { { "Status", 0 },
                              { "Answer",
                                Json::array({ aRecord("a.example.", "cdn.example.", 5), aRecord("cdn.example.", "1.2.3.4"),
                                              aRecord("cdn.example.", "5.6.7.8") }) } };
    dns["cname.example"] = Json { { "Status", 0 }, { "Answer", Json::array({ aRecord("cname.example.", "x.example.", 5) }) } };
    dns["text.example"] = Json { { "Status", 0 }, { "Answer", Json::array({ aRecord("text.example.", "9.8.7.6", "1") }) } };
    sim.seed(Json { { "dns", dns } });

    DohResolver resolver(simServers(sim));
    QCOMPARE(await(resolver.resolveDomainOverDoh(u"a.example"_s)), std::optional<QString>(u"1.2.3.4"_s));
    QCOMPARE(await(resolver.resolveDomainOverDoh(u"cname.example"_s)), std::nullopt);
    QCOMPARE(await(resolver.resolveDomainOverDoh(u"text.example"_s)), std::optional<QString>(u"9.8.7.6"_s));
    // This name was not seeded, so no resolver has an address for it and the result is no value,
    // not an error.
    QCOMPARE(await(resolver.resolveDomainOverDoh(u"unknown.example"_s)), std::nullopt);
    // Drops the requests of the lookups above, so the count after the blank name covers that
    // lookup alone.
    sim.clearRequests();
    QCOMPARE(await(resolver.resolveDomainOverDoh(u"  "_s)), std::nullopt);
    QCOMPARE(sim.requests().size(), size_t(0)); // a blank name asks nobody

    // Only the name handed in is sent, to the resolvers of the setting, as an A query in JSON.
    const OrderedMap<QString, QString> hosts
        = await(resolver.resolveDomains({ u"cname.example"_s, u"a.example"_s, u"text.example"_s }));
    // cname.example was asked first but has no address, so it is missing, and the other two keep
    // the order they were given in.
    QCOMPARE(hosts.entries(),
             (OrderedMap<QString, QString> { { u"a.example"_s, u"1.2.3.4"_s }, { u"text.example"_s, u"9.8.7.6"_s } }.entries()));
    QStringList asked;
    for (const Json &r : sim.requests()) {
        QVERIFY(r.at("path") == "/dns-query" || r.at("path") == "/resolve");
        const QUrlQuery query(QString::fromStdString(r.at("query").get<std::string>()));
        QCOMPARE(query.queryItemValue(u"type"_s), u"A"_s);
        asked.append(query.queryItemValue(u"name"_s));
        QCOMPARE(QString::fromStdString(r.at("headers").value("accept", std::string())), u"application/dns-json"_s);
    }
    // cname.example is asked of all four; the others end at their first A record.
    QCOMPARE(asked.count(u"cname.example"_s), 4);
    // Only a lower bound, because an address from one resolver ends the lookup and the number
    // asked by then is not fixed.
    QVERIFY(asked.count(u"a.example"_s) >= 1);
    // Compared as sets, since repeats and the order of requests may vary; what matters is that no
    // other name was sent.
    QCOMPARE(QSet<QString>(asked.begin(), asked.end()),
             (QSet<QString> { u"cname.example"_s, u"a.example"_s, u"text.example"_s }));
}

void TestCampusNames::fastestAnswerWins()
{
    PanelSimProcess sim;
    QVERIFY(sim.started());
    Json dns = Json::object();
    dns["fast.example"] = Json { { "Status", 0 }, { "Answer", Json::array({ aRecord("fast.example.", "1.1.1.1") }) } };
    sim.seed(Json { { "dns", dns } });
    // The resolvers first in the table answer later, with another address.
    const Json slow { { "Status", 0 }, { "Answer", Json::array({ aRecord("fast.example.", "6.6.6.6") }) } };
    sim.fault(Json { { "path", "/dns-query" },
                     { "delay_ms", 1500 },
                     { "status", 200 },
                     { "content_type", "application/dns-json" },
                     { "body", dumpJsonStd(slow) } });

    DohResolver resolver(simServers(sim));
    // A resolver that worked through the table in order, or waited for all and took the first
    // entry, would return 6.6.6.6.
    QCOMPARE(await(resolver.resolveDomainOverDoh(u"fast.example"_s)), std::optional<QString>(u"1.1.1.1"_s));
}

// The guiless main sets up a QCoreApplication, whose event loop the tasks need, without requiring
// a display.
QTEST_GUILESS_MAIN(TestCampusNames)
#include "tst_campusnames.moc"
