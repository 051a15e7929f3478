// The configuration document the core runs: key order, merged values, rules.

#include "core/CampusHosts.h"
#include "core/CoreConfig.h"

#include <QTest>

using namespace tv;
using namespace tv::core;
using namespace Qt::StringLiterals;

// Each test builds a profile as JSON, wraps it in a state with stateFor, changes the patch or rule
// fields it cares about, and passes the state to buildCoreConfig. The result is checked through
// js, keysOf and texts, which turn JSON into strings and string lists that QCOMPARE can show on
// failure. Slots ending in _data fill a table, and the slot of the same name then runs once for
// each row. No state is shared between tests, so they can run alone or in any order. The metatype
// declared here lets a host map be a column of such a table.
Q_DECLARE_METATYPE(tv::core::CampusHostMap)

namespace {

// JSON compared as its text: values, types and key order.
QString js(const Json &j)
{
    // The dump tells apart what looks alike: the number 42 gives 42, while the text "42" keeps its
    // quotes.
    return QString::fromStdString(j.dump());
}

// Malformed text throws here, so a typo in a test's literal can't pass as an empty profile.
Json parse(const char *text)
{
    return Json::parse(text);
}

// Keys come in iteration order, so list comparisons also check position. A null value has nothing
// to iterate and gives an empty list; an array with elements would throw, since its iterators have
// no key.
QStringList keysOf(const Json &object)
{
    QStringList keys;
    for (auto it = object.begin(); it != object.end(); ++it)
        keys.append(fromStd(it.key()));
    return keys;
}

// get<std::string>() throws on a number or boolean, so a passing comparison also proves that every
// element is text.
QStringList texts(const Json &list)
{
    QStringList out;
    for (const Json &j : list)
        out.append(fromStd(j.get<std::string>()));
    return out;
}

Json textList(const QStringList &list)
{
    // Starting from an explicit array makes an empty list come out as [] and not as null.
    Json out = Json::array();
    for (const QString &s : list)
        out.push_back(toStd(s));
    return out;
}

// Fields not set here keep their defaults, and several tests rely on those defaults. The path and
// the id 17 reappear in the provider paths, and the user agent is the global-ua expected when the
// patch has none of its own.
MakeRealProfileState stateFor(Json raw)
{
    MakeRealProfileState s;
    s.profilesPath = u"/home/u/profiles"_s;
    s.profileId = 17;
    s.rawConfig = std::move(raw);
    s.defaultUA = u"Tarnvale/1.0"_s;
    return s;
}

// Ids count up from 1 in list order, so each rule has its own. The initialiser is positional and
// depends on the field order of config::Rule.
QList<config::Rule> rules(const QStringList &lines)
{
    QList<config::Rule> out;
    qint64 id = 1;
    for (const QString &line : lines)
        out.append(config::Rule { {}, id++, line, std::nullopt });
    return out;
}

} // namespace

class TestCoreConfig : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // With nothing in the profile, every key comes from the builder, which shows the complete
    // default order. Adding or moving a key in the builder means changing this list too.
    void emptyProfileGetsTheFixedKeyOrder()
    {
        const Json doc = buildCoreConfig(stateFor(Json::object()));
        const QStringList expected { u"external-controller"_s,
                                     u"external-ui"_s,
                                     u"interface-name"_s,
                                     u"external-ui-url"_s,
                                     u"tcp-concurrent"_s,
                                     u"unified-delay"_s,
                                     u"ipv6"_s,
                                     u"log-level"_s,
                                     u"port"_s,
                                     u"socks-port"_s,
                                     u"keep-alive-interval"_s,
                                     u"mixed-port"_s,
                                     u"redir-port"_s,
                                     u"tproxy-port"_s,
                                     u"find-process-mode"_s,
                                     u"allow-lan"_s,
                                     u"mode"_s,
                                     u"tun"_s,
                                     u"geodata-loader"_s,
                                     u"profile"_s,
                                     u"geox-url"_s,
                                     u"global-ua"_s,
                                     u"hosts"_s,
                                     u"dns"_s,
                                     u"rules"_s };
        // Keys are checked before values because doc is const: operator[] can't insert a missing
        // key there, and reading one is undefined. QCOMPARE leaves the test at the first mismatch,
        // so the lines below run only with all keys present.
        QCOMPARE(keysOf(doc), expected);
        // The values of a default patch.
        QCOMPARE(js(doc["external-controller"]), js(Json("")));
        QCOMPARE(js(doc["log-level"]), js(Json("error")));
        QCOMPARE(js(doc["mixed-port"]), js(Json(7892)));
        QCOMPARE(js(doc["find-process-mode"]), js(Json("always")));
        QCOMPARE(js(doc["mode"]), js(Json("rule")));
        QCOMPARE(js(doc["geodata-loader"]), js(Json("memconservative")));
        QCOMPARE(js(doc["profile"]), js(parse(R"({"store-selected": false})")));
        QCOMPARE(keysOf(doc["geox-url"]), (QStringList { u"mmdb"_s, u"asn"_s, u"geoip"_s, u"geosite"_s }));
        QCOMPARE(js(doc["global-ua"]), js(Json("Tarnvale/1.0")));
        QCOMPARE(js(doc["hosts"]), js(Json::object()));
        QCOMPARE(js(doc["rules"]), js(Json::array()));
        // This is the order for a profile without a tun section; keys the profile already has
        // would come first, as the next test shows.
        QCOMPARE(keysOf(doc["tun"]),
                 (QStringList { u"enable"_s, u"device"_s, u"dns-hijack"_s, u"stack"_s, u"route-address"_s, u"auto-route"_s }));
    }

    // Keys already in the profile stay where they are and take the patch's value, missing ones are
    // appended in the default order, and rules is moved to the end. Keys the builder has no value
    // for, such as proxies and custom, pass through.
    void profileKeysKeepTheirPlace()
    {
        auto state = stateFor(parse(R"({"mixed-port": 1, "proxies": [{"name": "a", "type": "ss"}], "port": 8080,
            "rules": ["MATCH,DIRECT"], "tun": {"mtu": 9000, "stack": "gvisor", "enable": true}, "custom": {"x": 1}})"));
        state.realPatchConfig.mixedPort = 7777;
        // Zero must be written as a real value: it replaces the profile's 8080 and does not count
        // as "not set".
        state.realPatchConfig.port = 0;
        state.realPatchConfig.tun.enable = false;
        state.realPatchConfig.tun.autoRoute = true;
        state.realPatchConfig.globalUa = u"own-ua"_s;
        const Json doc = buildCoreConfig(std::move(state));
        const QStringList keys = keysOf(doc);
        QCOMPARE(keys.mid(0, 6),
                 (QStringList { u"mixed-port"_s, u"proxies"_s, u"port"_s, u"tun"_s, u"custom"_s, u"external-controller"_s }));
        // The profile lists rules before tun, so finding it last shows that it was moved.
        QCOMPARE(keys.last(), u"rules"_s);
        // A profile without "socks-port" gets it where the placeholders go.
        QCOMPARE(keys.indexOf(u"socks-port"_s), keys.indexOf(u"log-level"_s) + 1);
        // In the default order port stands between log-level and socks-port. Here port already
        // sits near the top, so log-level, socks-port and keep-alive-interval become neighbours.
        QCOMPARE(keys.indexOf(u"keep-alive-interval"_s), keys.indexOf(u"socks-port"_s) + 1);
        QCOMPARE(js(doc["mixed-port"]), js(Json(7777)));
        QCOMPARE(js(doc["port"]), js(Json(0)));
        QCOMPARE(js(doc["global-ua"]), js(Json("own-ua")));
        QCOMPARE(js(doc["custom"]), js(parse(R"({"x": 1})")));
        // The profile's other TUN keys stay; known ones keep their place.
        QCOMPARE(keysOf(doc["tun"]),
                 (QStringList { u"mtu"_s, u"stack"_s, u"enable"_s, u"device"_s, u"dns-hijack"_s, u"route-address"_s,
                                u"auto-route"_s }));
        QCOMPARE(js(doc["tun"]["mtu"]), js(Json(9000)));
        // The test never sets the patch's stack, yet the profile's "gvisor" gives way: patch
        // defaults win too, not just changed fields.
        QCOMPARE(js(doc["tun"]["stack"]), js(Json("mixed")));
        QCOMPARE(js(doc["tun"]["enable"]), js(Json(false)));
        QCOMPARE(js(doc["tun"]["auto-route"]), js(Json(true)));
        QCOMPARE(js(doc["rules"]), js(parse(R"(["MATCH,DIRECT"])")));
    }

    // Added rules go before the profile's own. An added rule whose target is MATCH takes the
    // target of the profile's final MATCH rule, if there is one.
    void rulesMerge_data()
    {
        QTest::addColumn<QStringList>("profile");
        QTest::addColumn<QStringList>("added");
        QTest::addColumn<QStringList>("expected");
        const QStringList profile { u"DOMAIN,a.com,DIRECT"_s, u"MATCH,Proxy"_s };
        QTest::newRow("no added rules") << profile << QStringList() << profile;
        QTest::newRow("added first, unchanged")
            << profile << QStringList { u"DOMAIN-SUFFIX,b.com,REJECT"_s, u"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"_s }
            << QStringList { u"DOMAIN-SUFFIX,b.com,REJECT"_s, u"IP-CIDR,10.0.0.0/8,DIRECT,no-resolve"_s, u"DOMAIN,a.com,DIRECT"_s,
                             u"MATCH,Proxy"_s };
        QTest::newRow("MATCH target takes the final target")
            << profile << QStringList { u"DOMAIN-SUFFIX,x.com,MATCH"_s, u"DOMAIN,y.com,REJECT"_s }
            << QStringList { u"DOMAIN-SUFFIX,x.com,Proxy"_s, u"DOMAIN,y.com,REJECT"_s, u"DOMAIN,a.com,DIRECT"_s,
                             u"MATCH,Proxy"_s };
        // The target is the third field, not the last: match becomes Proxy and no-resolve stays
        // behind it. Case is ignored.
        QTest::newRow("lower-case match, options kept")
            << profile << QStringList { u"IP-CIDR,10.0.0.0/8,match,no-resolve"_s }
            << QStringList { u"IP-CIDR,10.0.0.0/8,Proxy,no-resolve"_s, u"DOMAIN,a.com,DIRECT"_s, u"MATCH,Proxy"_s };
        // The search keeps the latest non-empty target. "MATCH," has none and is passed over, so
        // x.com gets Second, neither First nor an empty target.
        QTest::newRow("last MATCH with a target wins")
            << QStringList { u"MATCH,First"_s, u"MATCH,Second"_s, u"MATCH,"_s } << QStringList { u"DOMAIN,x.com,MATCH"_s }
            << QStringList { u"DOMAIN,x.com,Second"_s, u"MATCH,First"_s, u"MATCH,Second"_s, u"MATCH,"_s };
        // Without a MATCH rule in the profile there is nothing to put in, so the word MATCH stays
        // in the line.
        QTest::newRow("no final target: stored line")
            << QStringList { u"DOMAIN,a.com,DIRECT"_s } << QStringList { u"DOMAIN-SUFFIX,x.com,MATCH"_s }
            << QStringList { u"DOMAIN-SUFFIX,x.com,MATCH"_s, u"DOMAIN,a.com,DIRECT"_s };
        QTest::newRow("profile without rules")
            << QStringList() << QStringList { u"DOMAIN,x.com,MATCH"_s } << QStringList { u"DOMAIN,x.com,MATCH"_s };
        // A line without fields is neither dropped nor an error; it still takes its place ahead of
        // the profile's rules.
        QTest::newRow("unparsable added rule kept") << profile << QStringList { u"garbage"_s }
                                                    << QStringList { u"garbage"_s, u"DOMAIN,a.com,DIRECT"_s, u"MATCH,Proxy"_s };
    }
    void rulesMerge()
    {
        QFETCH(QStringList, profile);
        QFETCH(QStringList, added);
        QFETCH(QStringList, expected);
        // Rules starts as null and ahead of proxies. Rows without profile rules leave it null,
        // which covers null as "no rules", and the early position makes the check for the last key
        // meaningful.
        Json raw = parse(R"({"rules": null, "proxies": []})");
        if (!profile.isEmpty())
            raw["rules"] = textList(profile);
        auto state = stateFor(raw);
        state.addedRules = rules(added);
        const Json doc = buildCoreConfig(std::move(state));
        QCOMPARE(texts(doc["rules"]), expected);
        QCOMPARE(keysOf(doc).last(), u"rules"_s);
        // Moving the key must not leave the old entry behind, which would give two rules keys.
        QCOMPARE(keysOf(doc).count(u"rules"_s), 1);
    }

    // Elements that aren't text are converted, not rejected: 42 becomes "42" and true becomes
    // "true".
    void ruleElementsBecomeText()
    {
        const Json doc = buildCoreConfig(stateFor(parse(R"({"rules": ["MATCH,DIRECT", 42, true]})")));
        QCOMPARE(js(doc["rules"]), js(parse(R"(["MATCH,DIRECT", "42", "true"])")));
    }

    // The patch's section is used when overrideDns is set or the profile's DNS is off or absent;
    // otherwise the profile's section stays. The system server is appended on request, and also
    // whenever the profile's DNS is not on, whatever the flag says.
    void dns_data()
    {
        QTest::addColumn<bool>("overrideDns");
        QTest::addColumn<QString>("profileDns"); // on, off, absent
        QTest::addColumn<bool>("appendSystemDns");
        QTest::addColumn<bool>("patchSection");
        QTest::addColumn<QStringList>("nameservers");
        const QString profile = u"https://profile.example/dns"_s;
        const QString patch = u"https://patch.example/dns"_s;
        const QString sys = u"system://"_s;
        for (const bool sysDns : { false, true }) {
            // The lambda returns a QByteArray that owns its text, so constData() stays valid until
            // the end of the whole statement that adds the row.
            const auto name = [&](const char *row) { return QByteArray(QByteArray(row) + (sysDns ? " +system" : "")); };
            QTest::newRow(name("keep: profile on").constData())
                << false << u"on"_s << sysDns << false << (sysDns ? QStringList { profile, sys } : QStringList { profile });
            QTest::newRow(name("keep: profile off").constData())
                << false << u"off"_s << sysDns << true << QStringList { patch, sys };
            QTest::newRow(name("keep: profile absent").constData())
                << false << u"absent"_s << sysDns << true << QStringList { patch, sys };
            QTest::newRow(name("override: profile on").constData())
                << true << u"on"_s << sysDns << true << (sysDns ? QStringList { patch, sys } : QStringList { patch });
            QTest::newRow(name("override: profile off").constData())
                << true << u"off"_s << sysDns << true << QStringList { patch, sys };
            QTest::newRow(name("override: profile absent").constData())
                << true << u"absent"_s << sysDns << true << QStringList { patch, sys };
        }
    }
    void dns()
    {
        QFETCH(bool, overrideDns);
        QFETCH(QString, profileDns);
        QFETCH(bool, appendSystemDns);
        QFETCH(bool, patchSection);
        QFETCH(QStringList, nameservers);
        Json raw = Json::object();
        // "absent" leaves the key out entirely, while "off" gives a section with enable set to
        // false. own-key marks the profile's section so that its origin can be recognised in the
        // result.
        if (profileDns != u"absent")
            raw["dns"] = Json { { "enable", profileDns == u"on" },
                                { "nameserver", Json::array({ "https://profile.example/dns" }) },
                                { "own-key", 1 } };
        auto state = stateFor(raw);
        state.overrideDns = overrideDns;
        state.appendSystemDns = appendSystemDns;
        state.realPatchConfig.dns.nameserver = { u"https://patch.example/dns"_s };
        // The first value mixes commas, a semicolon and a space to test splitting and trimming;
        // the second has no separator and must stay plain text, not a list of one.
        state.realPatchConfig.dns.nameserverPolicy
            = { { u"geosite:cn"_s, u"a.example, b.example;c.example"_s }, { u"+.lan"_s, u"dhcp://system"_s } };
        const Json doc = buildCoreConfig(std::move(state));
        const Json &dns = doc["dns"];
        QCOMPARE(texts(dns["nameserver"]), nameservers);
        // The section is replaced as a whole, not merged, so own-key survives only when the
        // profile's section is used.
        QCOMPARE(dns.contains("own-key"), !patchSection);
        if (patchSection) {
            QCOMPARE(keysOf(dns).first(), u"enable"_s);
            QCOMPARE(js(dns["enable"]), js(Json(true)));
            QCOMPARE(js(dns["nameserver-policy"]),
                     js(Json { { "geosite:cn", Json::array({ "a.example", "b.example", "c.example" }) },
                               { "+.lan", "dhcp://system" } }));
            QCOMPARE(js(dns["fake-ip-range"]), js(Json("198.18.0.1/16")));
        }
    }

    void hosts_data()
    {
        QTest::addColumn<QString>("profileHosts");
        QTest::addColumn<CampusHostMap>("patchHosts");
        QTest::addColumn<QString>("expected");
        QTest::newRow("split and merged")
            << QString::fromUtf8(R"({"own.example": "5.5.5.5", "b.example": "old"})")
            << CampusHostMap { { u"a.example"_s, u"1.1.1.1, 2.2.2.2;3.3.3.3"_s }, { u"b.example"_s, u" 4.4.4.4 "_s } }
            << QString::fromUtf8(
                   R"({"own.example": "5.5.5.5", "b.example": " 4.4.4.4 ", "a.example": ["1.1.1.1", "2.2.2.2", "3.3.3.3"]})");
        // A readable value under campusHostsKey() takes the place of all other patch entries, so
        // plain.example disappears. The profile's own hosts remain, and the decoded values are
        // split like ordinary ones.
        QTest::newRow("campus value replaces the patch's hosts")
            << QString::fromUtf8(R"({"own.example": "5.5.5.5"})")
            << CampusHostMap { { u"plain.example"_s, u"9.9.9.9"_s },
                               { campusHostsKey(),
                                 scrambleCampusHosts(
                                     { { u"x.example"_s, u"1.2.3.4,5.6.7.8"_s }, { u"y.example"_s, u"10.0.0.1"_s } }) } }
            << QString::fromUtf8(R"({"own.example": "5.5.5.5", "x.example": ["1.2.3.4", "5.6.7.8"], "y.example": "10.0.0.1"})");
        // An unreadable value does not fall back to the other patch entries: plain.example is left
        // out as well.
        QTest::newRow("unreadable campus value: no patch hosts")
            << QString::fromUtf8(R"({"own.example": "5.5.5.5"})")
            << CampusHostMap { { u"plain.example"_s, u"9.9.9.9"_s }, { campusHostsKey(), u"%%%"_s } }
            << QString::fromUtf8(R"({"own.example": "5.5.5.5"})");
        // An empty value counts as not given, so only that entry goes and plain.example stays. The
        // profile's null hosts act as an empty map.
        QTest::newRow("empty campus value is dropped")
            << u"null"_s << CampusHostMap { { u"plain.example"_s, u"9.9.9.9"_s }, { campusHostsKey(), QString() } }
            << QString::fromUtf8(R"({"plain.example": "9.9.9.9"})");
    }
    void hosts()
    {
        QFETCH(QString, profileHosts);
        QFETCH(CampusHostMap, patchHosts);
        QFETCH(QString, expected);
        Json raw = Json::object();
        raw["hosts"] = parseJson(profileHosts.toUtf8());
        auto state = stateFor(raw);
        state.realPatchConfig.hosts = patchHosts;
        const Json doc = buildCoreConfig(std::move(state));
        // Both sides are dumped after parsing, so spacing in the row's text doesn't matter but key
        // order does.
        QCOMPARE(doc["hosts"].dump(), parseJson(expected.toUtf8()).dump());
    }

    // An http provider gets a path built as profiles path, "providers", profile id, "proxies" or
    // "rules", then the MD5 of its URL. This replaces even a path the profile gave, such as
    // ./own.yaml. File providers and entries that aren't maps stay untouched.
    void providerPaths()
    {
        const Json raw = parse("{ "
                               "            \"proxy-providers\": { "
                               "                \"sub\": {\"type\": \"http\", \"url\": \"https://example.com/sub?token=a\", "
                               "\"path\": \"./own.yaml\"}, "
                               "                \"local\": {\"type\": \"file\", \"path\": \"./local.yaml\"}, "
                               "                \"broken\": \"not a map\"}, "
                               "            \"rule-providers\": {\"r\": {\"type\": \"http\", \"url\": "
                               "\"https://例子.com/rules\", \"behavior\": \"domain\"}}}");
        const Json doc = buildCoreConfig(stateFor(raw));
        QCOMPARE(js(doc["proxy-providers"]["sub"]["path"]),
                 js(Json("/home/u/profiles/providers/17/proxies/7a8d700ad9bdf397ca8fb7b3228645e7")));
        QCOMPARE(js(doc["proxy-providers"]["local"]["path"]), js(Json("./local.yaml")));
        QCOMPARE(js(doc["proxy-providers"]["broken"]), js(Json("not a map")));
        // The non-ASCII host fixes how the URL is turned into bytes before hashing; another
        // encoding would give another file name.
        QCOMPARE(js(doc["rule-providers"]["r"]["path"]),
                 js(Json("/home/u/profiles/providers/17/rules/b09991b02dbd62395cdbd826bf74c0b8")));
        // This ties the file name to the URL alone: the provider's name "sub" has no part in it.
        QCOMPARE(md5Hex(u"https://example.com/sub?token=a"_s), u"7a8d700ad9bdf397ca8fb7b3228645e7"_s);
    }

    // Only lists named ports are converted: 443 becomes "443", text such as "8080-8880" stays, and
    // the number under QUIC's other remains a number.
    void snifferPortsBecomeText()
    {
        const Json raw = parse(R"({"sniffer": {"enable": true,
            "sniff": {"TLS": {"ports": [443, "8443"]}, "HTTP": {"ports": [80, "8080-8880"], "override": true},
                      "QUIC": {"other": [1]}}}})");
        const Json doc = buildCoreConfig(stateFor(raw));
        QCOMPARE(js(doc["sniffer"]["sniff"]["TLS"]["ports"]), js(parse(R"(["443", "8443"])")));
        QCOMPARE(js(doc["sniffer"]["sniff"]["HTTP"]["ports"]), js(parse(R"(["80", "8080-8880"])")));
        QCOMPARE(js(doc["sniffer"]["sniff"]["QUIC"]["other"]), js(parse("[1]")));
    }

    // Each row is valid JSON with a wrong type in one place. Null is not among them, since other
    // tests accept it for rules and hosts. An empty list for dns is still an error, not an absent
    // section.
    void wrongShapesRaise_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::newRow("rules not a list") << QString::fromUtf8(R"({"rules": "MATCH,DIRECT"})");
        QTest::newRow("tun not a map") << QString::fromUtf8(R"({"tun": true})");
        QTest::newRow("dns not a map") << QString::fromUtf8(R"({"dns": []})");
        QTest::newRow("hosts not a map") << QString::fromUtf8(R"({"hosts": "x"})");
        QTest::newRow("configuration not a map") << QString::fromUtf8(R"([1, 2])");
    }
    void wrongShapesRaise()
    {
        QFETCH(QString, raw);
        // An exception of an unrelated type fails the test too, so the JSON library's own type
        // errors must not escape in place of CoreConfigError.
        QVERIFY_THROWS_EXCEPTION(CoreConfigError, buildCoreConfig(stateFor(parseJson(raw.toUtf8()))));
    }
};

// The guiless main creates a QCoreApplication, so the test needs no display. The .moc include
// below is needed because the Q_OBJECT class is defined in a .cpp file.
QTEST_GUILESS_MAIN(TestCoreConfig)
#include "tst_coreconfig.moc"
