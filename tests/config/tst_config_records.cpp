/*
 * Checks that the configuration records are read from JSON, written back, compared, hashed and
 * printed as expected. Fixed output is compared with golden files. For reading, a table pairs each
 * document with either the record it must give or the start of the error it must raise, and the
 * with helper builds such a record from the defaults, so a row names only what differs. The
 * remaining tests build records directly and cover the WebDAV password, the parameters sent to the
 * core, copies, equality and the text forms. The tests share no state and can run in any order.
 */
#include "base/VM.h"
#include "config/Config.h"

#include <QFile>
#include <QTest>
#include <cmath>
#include <functional>
#include <limits>

using namespace tv;
using namespace tv::config;

// Allows a whole Config to be a column of a test table. The macro has to stand outside any
// namespace and before the first use of the type in addColumn or QFETCH.
Q_DECLARE_METATYPE(tv::config::Config)

namespace {

// Trims the text so that a line break at the end of the file does not count as a difference. A
// missing file stops the whole run through qFatal, because this is also called while tables are
// being built and has no useful value to return.
QByteArray golden(const char *name)
{
    QFile f(QStringLiteral(TV_TEST_DATA_DIR "/golden/") + QLatin1String(name));
    if (!f.open(QIODevice::ReadOnly))
        qFatal("missing golden file %s", name);
    return f.readAll().trimmed();
}

// Starts from the defaults, so a field that the change does not touch must come out of decoding
// with its default value.
Config with(const std::function<void(Config &)> &change)
{
    Config c;
    change(c);
    return c;
}

// Turns a record into text for the failure message in decodeDocument, where the bare result of ==
// would not show which field differs.
QString describe(const Config &c)
{
    return QString::fromUtf8(dumpJson(c.toJson()));
}

} // namespace

class TestConfigRecords : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void defaultDocuments_data();
    void defaultDocuments();
    void decodeDocument_data();
    void decodeDocument();
    void unknownKeysDroppedOnSave();
    void davPasswordStaysOutOfStoredText();
    void proxyGroupForm();
    void updateParamsFromPatch();
    void nestedCopyKeepsTheRest();
    void equalityAndHash();
    void textForms();
    void genericTuples();
};

// The rows hold records of different types, which cannot share a column. Each row therefore writes
// its record and decodes its golden file here, and hands on only bytes and a yes or no.
void TestConfigRecords::defaultDocuments_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QByteArray>("written");
    QTest::addColumn<bool>("readsBack"); // the golden decodes to the same record

    const Config config;
    QTest::newRow("Config") << QByteArray("config.json") << dumpJson(config.toJson())
                            << (Config::fromJson(parseJson(golden("config.json"))) == config);
    // The stored form leaves out only the WebDAV password. A default record has no WebDAV target,
    // so both forms must give the same file, and the row above already covers reading it.
    QTest::newRow("Config stored form") << QByteArray("config.json") << dumpJson(config.toStoredJson()) << true;
    const ClashConfig patch;
    QTest::newRow("ClashConfig") << QByteArray("clash_config.json") << dumpJson(patch.toJson())
                                 << (ClashConfig::fromJson(parseJson(golden("clash_config.json"))) == patch);
    const Dns dns;
    QTest::newRow("Dns") << QByteArray("dns.json") << dumpJson(dns.toJson())
                         << (Dns::fromJson(parseJson(golden("dns.json"))) == dns);
    // What the core receives for the default patch: auto-route forced on.
    QTest::newRow("UpdateParams") << QByteArray("update_params.json") << dumpJson(UpdateParams(patch, RouteMode::config).toJson())
                                  << true;
}

void TestConfigRecords::defaultDocuments()
{
    QFETCH(QByteArray, file);
    QFETCH(QByteArray, written);
    QFETCH(bool, readsBack);
    // A comparison of bytes, so the order of the keys and the way numbers are written count as
    // well as the values.
    QCOMPARE(written, golden(file.constData()));
    QVERIFY(readsBack);
}

// Bad input ends in one of two ways, depending on where it is. Some fields and sections fall back
// to their defaults, and those rows expect def or a record changed elsewhere. The others raise an
// error that starts with the path of the key, so a change of policy for a section shows up here.
void TestConfigRecords::decodeDocument_data()
{
    QTest::addColumn<QByteArray>("doc"); // empty: no stored document at all
    QTest::addColumn<QString>("error"); // empty: decodes; else the error message starts with it
    QTest::addColumn<Config>("expected");

    const Config def;
    // An empty error text is the sign for decodeDocument that the row must decode.
    auto row = [](const char *name, const char *doc, const Config &expected) {
        QTest::newRow(name) << QByteArray(doc) << QString() << expected;
    };
    // The default Config only fills the column; decodeDocument returns or fails before it compares
    // records for such a row.
    auto fails = [](const char *name, const char *doc, const char *error) {
        QTest::newRow(name) << QByteArray(doc) << QString::fromUtf8(error) << Config();
    };

    // The document as a whole.
    QTest::newRow("no document") << QByteArray() << QString() << def;
    row("empty object", "{}", def);
    row("array document", "[1,2]", def);
    row("text document", R"("config")", def);
    row("null document", "null", def);
    row("null keys take defaults",
        R"({"currentProfileId":null,"overrideDns":null,"appSettingProps":null,"davProps":null,"networkProps":null,)"
        R"("vpnProps":null,"themeProps":null,"proxiesStyleProps":null,"windowProps":null,"patchClashConfig":null})",
        def);
    row("unknown top-level key", R"({"somethingNew":{"x":1}})", def);

    // currentProfileId and overrideDns.
    row("profile id 3.0", R"({"currentProfileId":3.0})", with([](Config &c) { c.currentProfileId = 3; }));
    // Zero is a real id. Treating it as absent would lose the user's choice of that profile.
    row("profile id 0 is not none", R"({"currentProfileId":0})", with([](Config &c) { c.currentProfileId = 0; }));
    fails("profile id as text", R"({"currentProfileId":"3"})", "currentProfileId: expected number");
    fails("overrideDns as text", R"({"overrideDns":"true"})", "overrideDns: expected boolean");
    fails("section not an object", R"({"networkProps":[]})", "networkProps: expected object");

    // Application settings.
    row("dashboard list with a stale card", R"({"appSettingProps":{"dashboardWidgets":["outboundMode","weather"]}})", def);
    row("dashboard list not a list", R"({"appSettingProps":{"dashboardWidgets":"outboundMode"}})", def);
    row("dashboard list with a number", R"({"appSettingProps":{"dashboardWidgets":["outboundMode",3]}})", def);
    // An empty list is a valid choice and must not be mistaken for a missing or damaged one.
    row("empty dashboard list", R"({"appSettingProps":{"dashboardWidgets":[]}})",
        with([](Config &c) { c.appSettingProps.dashboardWidgets = {}; }));
    row("landing proxy card", R"({"appSettingProps":{"dashboardWidgets":["landingProxyButton","intranetIp"]}})",
        with([](Config &c) {
            c.appSettingProps.dashboardWidgets = { DashboardWidget::landingProxyButton, DashboardWidget::intranetIp };
        }));
    row("locale and strategy",
        R"({"appSettingProps":{"locale":"zh_Hant_TW","restoreStrategy":"override","closeConnections":false}})",
        with([](Config &c) {
            c.appSettingProps.locale = QStringLiteral("zh_Hant_TW");
            c.appSettingProps.restoreStrategy = RestoreStrategy::override;
            c.appSettingProps.closeConnections = false;
        }));
    fails("autoRun as text", R"({"appSettingProps":{"autoRun":"yes"}})", "appSettingProps.autoRun: expected boolean");
    fails("unknown restore strategy", R"({"appSettingProps":{"restoreStrategy":"Compatible"}})",
          "appSettingProps.restoreStrategy: 'Compatible' is not one of");

    // Window and theme.
    row("window width only", R"({"windowProps":{"width":800}})", with([](Config &c) { c.windowProps.width = 800.0; }));
    row("window position", R"({"windowProps":{"width":1.5,"height":2,"top":-20,"left":30.25}})", with([](Config &c) {
            c.windowProps = {};
            c.windowProps.width = 1.5;
            c.windowProps.height = 2;
            c.windowProps.top = -20;
            c.windowProps.left = 30.25;
        }));
    // A themeProps section without a seed colour means that no colour was chosen, while a document
    // without the section gets the default theme, which has one. This is why the change has to
    // clear primaryColor here.
    row("theme without seed colour", R"({"themeProps":{}})", with([](Config &c) { c.themeProps.primaryColor = std::nullopt; }));
    // The fraction is cut off: 4294901760.7 becomes 4294901760, which is 0xFFFF0000. The value
    // does not fit a signed 32-bit integer, so the field has to be wider.
    row("theme colour integer part", R"({"themeProps":{"primaryColor":4294901760.7,"primaryColors":[]}})", with([](Config &c) {
            c.themeProps.primaryColor = 0xFFFF0000;
            c.themeProps.primaryColors = {};
        }));
    // Names a colour because its absence would clear the default one. The text scale is completed
    // from defaults, so its scale keeps the default value.
    row("text scale enable only", R"({"themeProps":{"primaryColor":1,"textScale":{"enable":true}}})", with([](Config &c) {
            c.themeProps.primaryColor = 1;
            c.themeProps.textScale.enable = true;
        }));
    // One bad value resets the whole theme: the valid pureBlack is lost too, and the default seed
    // colour comes back although the section did not name one.
    row("damaged theme mode", R"({"themeProps":{"themeMode":"night","pureBlack":true}})", def);
    row("damaged text scale", R"({"themeProps":{"pureBlack":true,"textScale":{"scale":"big"}}})", def);
    row("scheme variant", R"({"themeProps":{"primaryColor":null,"schemeVariant":"fruitSalad","themeMode":"dark"}})",
        with([](Config &c) {
            c.themeProps.primaryColor = std::nullopt;
            c.themeProps.schemeVariant = SchemeVariant::fruitSalad;
            c.themeProps.themeMode = ThemeMode::dark;
        }));
    // The fallback covers only bad content inside the section. A section that is not an object at
    // all is still an error.
    fails("theme not an object", R"({"themeProps":5})", "themeProps: unexpected number");
    // This section has no fallback, so an unknown name is reported together with the accepted
    // ones.
    fails("unknown proxies type", R"({"proxiesStyleProps":{"type":"grid"}})",
          "proxiesStyleProps.type: 'grid' is not one of tab, list");

    // Network, VPN and WebDAV.
    row("network system proxy only", R"({"networkProps":{"systemProxy":false}})",
        with([](Config &c) { c.networkProps.systemProxy = false; }));
    // The default list is replaced by the empty one, not merged with it.
    row("empty bypass list", R"({"networkProps":{"bypassDomain":[]}})",
        with([](Config &c) { c.networkProps.bypassDomain = {}; }));
    // A nested section that is missing is filled with its defaults, without an error.
    row("vpn without access control", R"({"vpnProps":{"enable":false}})", with([](Config &c) { c.vpnProps.enable = false; }));
    row("access control",
        R"({"vpnProps":{"accessControlProps":{"enable":true,"mode":"acceptSelected","acceptList":["a"],"sort":"time"}}})",
        with([](Config &c) {
            auto &a = c.vpnProps.accessControlProps;
            a.enable = true;
            a.mode = AccessControlMode::acceptSelected;
            a.acceptList = { QStringLiteral("a") };
            a.sort = AccessSortType::time;
        }));
    fails("unknown access control mode", R"({"vpnProps":{"accessControlProps":{"mode":"all"}}})",
          "vpnProps.accessControlProps.mode: 'all' is not one of acceptSelected, rejectSelected");
    // The target is optional, so it has to be created before its fields are set. The document
    // gives no file name, and that of a new DAVProps is expected.
    row("dav target", R"({"davProps":{"uri":"https://dav.example.net/","user":"u","password":"p"}})", with([](Config &c) {
            c.davProps = DAVProps();
            c.davProps->uri = QStringLiteral("https://dav.example.net/");
            c.davProps->user = QStringLiteral("u");
            c.davProps->password = QStringLiteral("p");
        }));
    // Address, user and password are all required once a target is present. The rows leave out one
    // at a time, so each error must name the key that is missing.
    fails("dav without user", R"({"davProps":{"uri":"https://dav.example.net/","password":"p"}})",
          "davProps.user: required key is missing");
    fails("dav without uri", R"({"davProps":{"user":"u","password":"p"}})", "davProps.uri: required key is missing");
    fails("dav without password", R"({"davProps":{"uri":"x","user":"u"}})", "davProps.password: required key is missing");

    // The core configuration patch.
    row("patch empty", R"({"patchClashConfig":{}})", def);
    // Cut off, not rounded: 7890.9 gives 7890 and not 7891.
    row("mixed port truncated", R"({"patchClashConfig":{"mixed-port":7890.9}})",
        with([](Config &c) { c.patchClashConfig.mixedPort = 7890; }));
    // An unknown text or a wrong type gives the default here, whereas the mode key below raises an
    // error for the same kind of mistake.
    row("find process mode unknown text", R"({"patchClashConfig":{"find-process-mode":"strict"}})", def);
    row("find process mode wrong type", R"({"patchClashConfig":{"find-process-mode":1}})", def);
    row("find process mode off", R"({"patchClashConfig":{"find-process-mode":"off"}})",
        with([](Config &c) { c.patchClashConfig.findProcessMode = FindProcessMode::off; }));
    // Names are matched with their exact letter case.
    fails("mode in capitals", R"({"patchClashConfig":{"mode":"Rule"}})",
          "patchClashConfig.mode: 'Rule' is not one of rule, global, direct");
    fails("port as text", R"({"patchClashConfig":{"port":"80"}})", "patchClashConfig.port: expected number");
    // The document stores the open state as this one address, and the record holds an enum value.
    // Any other address is an error, as the next row shows.
    row("external controller open", R"({"patchClashConfig":{"external-controller":"127.0.0.1:9090","global-ua":"ua/1"}})",
        with([](Config &c) {
            c.patchClashConfig.externalController = ExternalControllerStatus::open;
            c.patchClashConfig.globalUa = QStringLiteral("ua/1");
        }));
    fails("external controller other address", R"({"patchClashConfig":{"external-controller":"0.0.0.0:9090"}})",
          "patchClashConfig.external-controller: '0.0.0.0:9090' is not one of");
    // The bad flag resets the whole DNS section, so the valid listen address is lost too. The
    // damage stops there: ipv6, next to the section, is still read.
    row("dns with a text flag", R"({"patchClashConfig":{"dns":{"enable":"no","listen":"1.2.3.4:53"},"ipv6":false}})",
        with([](Config &c) { c.patchClashConfig.ipv6 = false; }));
    fails("dns as text", R"({"patchClashConfig":{"dns":"off"}})", "patchClashConfig.dns: unexpected string");
    row("dns enable off only", R"({"patchClashConfig":{"dns":{"enable":false}}})",
        with([](Config &c) { c.patchClashConfig.dns.enable = false; }));
    // Both have defaults that are not empty, so this shows that empty values in the document
    // replace them.
    row("dns empty name servers", R"({"patchClashConfig":{"dns":{"nameserver":[],"nameserver-policy":{}}}})", with([](Config &c) {
            c.patchClashConfig.dns.nameserver = {};
            c.patchClashConfig.dns.nameserverPolicy = {};
        }));
    // In JSON the mode has its own spelling, redir-host, and not the name of the enum value.
    row("dns mode stored name", R"({"patchClashConfig":{"dns":{"enhanced-mode":"redir-host"}}})",
        with([](Config &c) { c.patchClashConfig.dns.enhancedMode = DnsMode::redirHost; }));
    // The enum name fakeIp is not a stored name, so it damages the section: enable goes back to
    // its default of true along with the mode.
    row("dns mode value name", R"({"patchClashConfig":{"dns":{"enhanced-mode":"fakeIp","enable":false}}})", def);
    // Damage inside the nested filter spreads to the whole DNS section, not only to the filter, so
    // enable is back at true.
    row("dns fallback filter damaged", R"({"patchClashConfig":{"dns":{"enable":false,"fallback-filter":{"geoip":1}}}})", def);
    row("dns policy order", R"({"patchClashConfig":{"dns":{"nameserver-policy":{"b":"1","a":"2"}}}})", with([](Config &c) {
            c.patchClashConfig.dns.nameserverPolicy
                = { { QStringLiteral("b"), QStringLiteral("1") }, { QStringLiteral("a"), QStringLiteral("2") } };
        }));
    row("tun enable only", R"({"patchClashConfig":{"tun":{"enable":true}}})",
        with([](Config &c) { c.patchClashConfig.tun.enable = true; }));
    // Same policy as for DNS: an unknown stack resets the section and the valid enable goes with
    // it, while a section that is not an object raises an error.
    row("tun unknown stack", R"({"patchClashConfig":{"tun":{"enable":true,"stack":"lwip"}}})", def);
    fails("tun not an object", R"({"patchClashConfig":{"tun":true}})", "patchClashConfig.tun: unexpected boolean");
    row("geo one address", R"({"patchClashConfig":{"geox-url":{"mmdb":"https://x/m"}}})",
        with([](Config &c) { c.patchClashConfig.geoXUrl.mmdb = QStringLiteral("https://x/m"); }));
    // The number for asn costs the valid mmdb address too, since the section is taken whole or not
    // at all.
    row("geo damaged", R"({"patchClashConfig":{"geox-url":{"mmdb":"https://x/m","asn":7}}})", def);
    // The key is rule in the singular; unknownKeysDroppedOnSave uses rules and expects it to be
    // ignored. The empty group list equals the default and so needs no change here.
    row("rules and hosts",
        R"({"patchClashConfig":{"rule":["MATCH,DIRECT"],"hosts":{"b.lan":"10.0.0.2","a.lan":"10.0.0.1"},"proxy-groups":[]}})",
        with([](Config &c) {
            c.patchClashConfig.rule = { QStringLiteral("MATCH,DIRECT") };
            c.patchClashConfig.hosts = { { QStringLiteral("b.lan"), QStringLiteral("10.0.0.2") },
                                         { QStringLiteral("a.lan"), QStringLiteral("10.0.0.1") } };
        }));
    // Positions in a list are part of the path, counted from 0, and keys of a map are joined with
    // a dot as in the row below.
    fails("rule not a text", R"({"patchClashConfig":{"rule":[1]}})", "patchClashConfig.rule[0]: expected string");
    fails("host value not a text", R"({"patchClashConfig":{"hosts":{"a":1}}})", "patchClashConfig.hosts.a: expected string");
    // Groups store their type in lower case with a hyphen, such as url-test, and the enum name
    // URLTest is refused.
    fails("group type by enum name", R"({"patchClashConfig":{"proxy-groups":[{"name":"G","type":"URLTest"}]}})",
          "patchClashConfig.proxy-groups[0].type: 'URLTest' is not one of select, url-test, fallback, load-balance, relay");
    fails("group without name", R"({"patchClashConfig":{"proxy-groups":[{"type":"select"}]}})",
          "patchClashConfig.proxy-groups[0].name: required key is missing");
    fails("group without type", R"({"patchClashConfig":{"proxy-groups":[{"name":"G"}]}})",
          "patchClashConfig.proxy-groups[0].type: required key is missing");
    fails("group interval as text", R"({"patchClashConfig":{"proxy-groups":[{"name":"G","type":"select","interval":"300"}]}})",
          "patchClashConfig.proxy-groups[0].interval: expected number");
}

// Handles both kinds of row. A document that fails is done once its message matches; one that
// decodes is compared with the expected record and then sent through writing and reading once
// more.
void TestConfigRecords::decodeDocument()
{
    QFETCH(QByteArray, doc);
    QFETCH(QString, error);
    QFETCH(Config, expected);

    // No document and the text null are different inputs: the first gives an empty optional, the
    // second a JSON null. Parsing stands before the try block, so only errors from decoding are
    // compared with the expected message.
    const std::optional<Json> stored = doc.isEmpty() ? std::nullopt : std::optional<Json>(parseJson(doc));
    Config decoded;
    try {
        decoded = Config::fromStoredMap(stored);
    } catch (const DecodeError &e) {
        // A row that should decode has no error text, so the exception itself becomes its failure
        // message.
        QVERIFY2(!error.isEmpty(), e.what());
        const QString message = QString::fromUtf8(e.what());
        // Only the start is compared, which lets a row stop before a long list of accepted names.
        QVERIFY2(message.startsWith(error), qPrintable(message));
        return;
    }
    QVERIFY2(error.isEmpty(), qPrintable(QStringLiteral("decoded, expected the error ") + error));
    QVERIFY2(decoded == expected, qPrintable(describe(decoded) + QStringLiteral("\n!=\n") + describe(expected)));
    // Equal records must have equal hashes, or a lookup in a hash table would miss them.
    QCOMPARE(qHash(decoded), qHash(expected));
    // What was read is written back in a form that reads as the same document.
    QCOMPARE(Config::fromStoredMap(decoded.toJson()), decoded);
}

void TestConfigRecords::unknownKeysDroppedOnSave()
{
    // Unknown keys sit at the top and inside several sections. The theme has to name the default
    // seed colour 4279858898, because a present section without it would read as no colour and the
    // record would differ from the default.
    const Json doc
        = parseJson(QByteArray(R"({"zzz":1,"appSettingProps":{"old":true},"themeProps":{"primaryColor":4279858898,"x":[]},)"
                               R"("patchClashConfig":{"rules":["MATCH,DIRECT"],"dns":{"cache":true},"tun":{"mtu":9000}}})"));
    const Config c = Config::fromStoredMap(doc);
    QCOMPARE(c, Config());
    QCOMPARE(dumpJson(c.toStoredJson()), golden("config.json"));
}

// Follows a password through saving and loading: the stored text leaves it out, withDavPassword
// puts it back into the JSON, and only then can the document be decoded, because the password is a
// required key.
void TestConfigRecords::davPasswordStaysOutOfStoredText()
{
    Config c;
    c.davProps = DAVProps();
    c.davProps->uri = QStringLiteral("https://dav.example.net/remote.php");
    c.davProps->user = QStringLiteral("me");
    c.davProps->password = QStringLiteral("s3cret-pw");

    const QByteArray stored = dumpJson(c.toStoredJson());
    QVERIFY(!stored.contains("s3cret-pw"));
    // The key has to be gone as well, not only its value.
    QVERIFY(!stored.contains("\"password\""));
    // The rest of the target is still written, in this order, with the file name the test never
    // set.
    const QByteArray storedTarget
        = R"("davProps":{"uri":"https://dav.example.net/remote.php","user":"me","fileName":"backup.zip"})";
    QVERIFY(stored.contains(storedTarget));
    const QByteArray fullPassword = R"("password":"s3cret-pw")";
    QVERIFY(dumpJson(c.toJson()).contains(fullPassword));

    // Without the password put back the target is incomplete and the document fails.
    QVERIFY_THROWS_EXCEPTION(DecodeError, Config::fromStoredMap(parseJson(stored)));

    // Works on the parsed document before decoding; the result must equal the record that was
    // saved, password included.
    const Json restored = Config::withDavPassword(parseJson(stored), QStringLiteral("s3cret-pw"));
    QCOMPARE(Config::fromStoredMap(restored), c);

    // A password left in the text by an older installation wins over the secret store.
    const Json old = Config::withDavPassword(c.toJson(), QStringLiteral("other"));
    QCOMPARE(Config::fromStoredMap(old).davProps->password, QStringLiteral("s3cret-pw"));
    // A null password counts as none.
    Json nullPw = c.toJson();
    // A null under the key must not block the stored secret the way a real password does.
    nullPw["davProps"]["password"] = nullptr;
    QCOMPARE(Config::fromStoredMap(Config::withDavPassword(nullPw, QStringLiteral("s3cret-pw"))), c);

    // No target: nothing is added.
    const Json none = Config().toStoredJson();
    QVERIFY(Config::withDavPassword(none, QStringLiteral("x")) == none);
    // A document that is not an object comes back unchanged, so the call can be made before
    // anything has checked the text.
    QVERIFY(Config::withDavPassword(Json::array(), QStringLiteral("x")) == Json::array());
}

// Writes one group in full and reads another that is only partly filled, to show how absent, empty
// and untyped values behave.
void TestConfigRecords::proxyGroupForm()
{
    ProxyGroup g;
    g.name = QStringLiteral("Auto");
    g.type = GroupType::URLTest;
    g.proxies = QStringList { QStringLiteral("a"), QStringLiteral("b") };
    g.interval = 300;
    g.excludeFilter = QStringLiteral("(?i)expired");
    g.expectedStatus = Json(204);
    // Fields without a value are written as null and not left out, so the text has the same keys
    // for every group.
    QCOMPARE(
        dumpJson(g.toJson()),
        QByteArray(R"({"name":"Auto","type":"url-test","proxies":["a","b"],"use":null,"interval":300,"lazy":null,"url":null,)"
                   R"("timeout":null,"max-failed-times":null,"filter":null,"expected-filter":"(?i)expired","exclude-type":null,)"
                   R"("expected-status":204,"hidden":null,"icon":null})"));
    QCOMPARE(ProxyGroup::fromJson(g.toJson()), g);

    // The timeout of 2500.8 is cut to 2500. The empty use list counts as a value, while the
    // missing proxies stay without one.
    const ProxyGroup read = ProxyGroup::fromJson(parseJson(QByteArray(
        R"({"name":"R","type":"relay","timeout":2500.8,"exclude-filter":"ignored","expected-status":{"b":[1],"a":"x"},"use":[]})")));
    QCOMPARE(read.type, GroupType::Relay);
    QCOMPARE(read.timeout, std::optional<int>(2500));
    QVERIFY(!read.excludeFilter.has_value());
    QCOMPARE(read.use, std::optional<QStringList>(QStringList {}));
    QVERIFY(!read.proxies.has_value());
    // Untyped values compare deeply, maps without regard to order.
    ProxyGroup same = read;
    // The order of the keys is swapped and 1 is written as 1.0. The records are still equal, so
    // the hash must not depend on key order or on how a number is written.
    same.expectedStatus = parseJson(QByteArray(R"({"a":"x","b":[1.0]})"));
    QCOMPARE(same, read);
    QCOMPARE(qHash(same), qHash(read));
    // The text form prints the enum name Relay, whereas the JSON form of the same group type is
    // relay.
    QVERIFY(read.toString().startsWith(QStringLiteral("ProxyGroup(name: R, type: GroupType.Relay, proxies: null, use: [], ")));
}

// The fields are set away from their defaults so that a value the constructor fails to copy would
// show in the JSON text. The patch leaves autoRoute off and has two route addresses, the two
// things the constructor must change.
void TestConfigRecords::updateParamsFromPatch()
{
    ClashConfig patch;
    patch.tun.enable = true;
    patch.tun.stack = TunStack::gvisor;
    patch.tun.routeAddress = { QStringLiteral("0.0.0.0/1"), QStringLiteral("128.0.0.0/1") };
    patch.mixedPort = 7000;
    patch.mode = Mode::global;
    patch.logLevel = LogLevel::debug;
    patch.findProcessMode = FindProcessMode::off;
    patch.externalController = ExternalControllerStatus::open;
    patch.unifiedDelay = false;

    // The outcome is the same for each route mode: auto-route on and no route addresses, with the
    // stack and the enable flag taken over from the patch.
    for (RouteMode rm : enumValues<RouteMode>()) {
        const UpdateParams p(patch, rm);
        QCOMPARE(p.tun.autoRoute, true);
        QVERIFY(p.tun.routeAddress.isEmpty());
        QCOMPARE(p.tun.stack, TunStack::gvisor);
        QCOMPARE(p.tun.enable, true);
        QCOMPARE(p.tun, patch.tun.getRealTun(rm));
        // Fixes the exact text, including which sections go along: DNS, hosts, rules and groups of
        // the patch are not part of it.
        QCOMPARE(
            dumpJson(p.toJson()),
            QByteArray(
                R"({"tun":{"enable":true,"device":"Quellon","auto-route":true,"stack":"gvisor","dns-hijack":["any:53"],"route-address":[]},)"
                R"("mixed-port":7000,"allow-lan":false,"find-process-mode":"off","mode":"global","log-level":"debug","ipv6":true,)"
                R"("tcp-concurrent":true,"external-controller":"127.0.0.1:9090","unified-delay":false})"));
    }
    // The stored patch keeps its own TUN section.
    QCOMPARE(patch.tun.autoRoute, false);
    // Guards against the constructor changing the patch it was given, which would then be saved
    // with the forced values.
    QCOMPARE(patch.tun.routeAddress.size(), 2);
}

// The records are plain values: changing a nested field of a copy must leave the source and all
// other fields as they were. The name server, host and port are set first so that a section
// falling back to its defaults would be noticed.
void TestConfigRecords::nestedCopyKeepsTheRest()
{
    ClashConfig patch;
    patch.mixedPort = 7777;
    patch.dns.nameserver = { QStringLiteral("https://one.example/dns-query") };
    patch.hosts = { { QStringLiteral("h"), QStringLiteral("1.1.1.1") } };

    ClashConfig next = patch;
    next.dns.enable = false;
    QVERIFY(!(next == patch));
    ClashConfig back = next;
    // Setting the flag back to true makes the records equal again, so the change has left no other
    // trace.
    back.dns.enable = true;
    QCOMPARE(back, patch);
    QCOMPARE(next.mixedPort, 7777);
    QCOMPARE(next.dns.nameserver, patch.dns.nameserver);
    QCOMPARE(next.dns.fallbackFilter, patch.dns.fallbackFilter);

    // One level deeper, through the fallback filter.
    ClashConfig deeper = patch;
    deeper.dns.fallbackFilter.geoipCode = QStringLiteral("US");
    QVERIFY(!(deeper == patch));
    QCOMPARE(deeper.dns.enable, patch.dns.enable);
    QCOMPARE(deeper.tun, patch.tun);

    // Clearing an optional differs from leaving it.
    ClashConfig ua = patch;
    ua.globalUa = QStringLiteral("x");
    ClashConfig cleared = ua;
    // Assigning nullopt must really empty the field. The patch never had a user agent, so the
    // cleared copy equals it while the one with a value does not.
    cleared.globalUa = std::nullopt;
    QCOMPARE(cleared, patch);
    QVERIFY(!(ua == patch));
}

void TestConfigRecords::equalityAndHash()
{
    // One name server of the patch's DNS section apart.
    Config a;
    Config b;
    // Keeps the first default resolver and changes only the second, a difference deep inside the
    // record that both == and the hash must notice.
    b.patchClashConfig.dns.nameserver = { Dns::defaultResolvers().at(0), QStringLiteral("https://dns.example.org/dns-query") };
    QVERIFY(!(a == b));
    QVERIFY(qHash(a) != qHash(b));
    // The two default resolvers, set one by one, must equal the untouched default list, so the way
    // a list was built plays no part.
    b.patchClashConfig.dns.nameserver = { Dns::defaultResolvers().at(0), Dns::defaultResolvers().at(1) };
    QCOMPARE(a, b);
    QCOMPARE(qHash(a), qHash(b));

    // Lists keep their order.
    Tun t1;
    Tun t2;
    t1.dnsHijack = { QStringLiteral("any:53"), QStringLiteral("tcp://any:53") };
    t2.dnsHijack = { QStringLiteral("tcp://any:53"), QStringLiteral("any:53") };
    QVERIFY(!(t1 == t2));

    // Maps do not: the same policy inserted in another order is equal, and hashes alike.
    Dns d1;
    Dns d2;
    // Empties the default policy before the entries of d1 are inserted from last to first.
    d2.nameserverPolicy = {};
    for (auto it = d1.nameserverPolicy.entries().crbegin(); it != d1.nameserverPolicy.entries().crend(); ++it)
        d2.nameserverPolicy.insert(it->first, it->second);
    // Makes sure the order really differs; otherwise the checks below would pass without testing
    // anything.
    QVERIFY(d2.nameserverPolicy.keys() != d1.nameserverPolicy.keys());
    QCOMPARE(d1, d2);
    QCOMPARE(qHash(d1), qHash(d2));

    // The same NaN bits are equal; 0.0 equals -0.0.
    WindowProps w1;
    WindowProps w2;
    // Under plain comparison of doubles NaN does not equal itself, and a record holding one would
    // look changed each time it was compared.
    w1.width = std::numeric_limits<double>::quiet_NaN();
    w2.width = w1.width;
    QCOMPARE(w1, w2);
    QCOMPARE(qHash(w1), qHash(w2));
    TextScale s1;
    TextScale s2;
    s1.scale = 0.0;
    // The two zeros have different bits but compare equal, so the hash cannot be taken from the
    // raw bits alone.
    s2.scale = -0.0;
    QCOMPARE(s1, s2);
    QCOMPARE(qHash(s1), qHash(s2));

    // An absent profile id is not 0.
    Config none;
    Config zero;
    zero.currentProfileId = 0;
    QVERIFY(!(none == zero));

    // The default theme object and a stored theme without a seed colour differ.
    QVERIFY(!(ThemeProps() == ThemeProps::fromJson(Json::object())));
    QCOMPARE(ThemeProps::fromJson(Json::object()).primaryColor, std::nullopt);
}

// Full texts are compared for the short records, and for the long ones only a telling part. Whole
// doubles print with .0, absent values as null, enum values with their type name, and lists
// without quotes around the items.
void TestConfigRecords::textForms()
{
    QCOMPARE(TextScale().toString(), QStringLiteral("TextScale(enable: false, scale: 1.0)"));
    QCOMPARE(WindowProps().toString(), QStringLiteral("WindowProps(width: 0.0, height: 0.0, top: null, left: null)"));
    QCOMPARE(Tun().toString(),
             QStringLiteral("Tun(enable: false, device: Quellon, autoRoute: false, stack: TunStack.mixed, dnsHijack: [any:53], "
                            "routeAddress: [])"));

    DAVProps dav;
    dav.uri = QStringLiteral("https://dav.example.net/");
    dav.user = QStringLiteral("me");
    dav.password = QStringLiteral("s3cret-pw");
    // Text forms can end up in logs, so the password is replaced by stars while the user and
    // address stay readable.
    QCOMPARE(dav.toString(),
             QStringLiteral("DAVProps(uri: https://dav.example.net/, user: me, password: ****, fileName: backup.zip)"));
    Config c;
    c.davProps = dav;
    // The enclosing Config must print its target through the same masked form.
    QVERIFY(!c.toString().contains(QStringLiteral("s3cret-pw")));

    // Each prefix runs through the first fields of a default record, so it fixes the type name,
    // the field order and those defaults without listing the rest.
    const struct
    {
        QString text;
        const char *prefix;
    } prefixes[] = {
        { Config().toString(),
          "Config(currentProfileId: null, overrideDns: false, appSettingProps: AppSettingProps(locale: null, dashboardWidgets: "
          "[DashboardWidget.outboundMode, DashboardWidget.trafficUsage, DashboardWidget.systemProxyButton, "
          "DashboardWidget.tunButton], " },
        { ClashConfig().toString(),
          "ClashConfig(mixedPort: 7892, socksPort: 0, port: 0, redirPort: 0, tproxyPort: 0, mode: Mode.rule, " },
        { Dns().toString(), "Dns(enable: true, listen: 0.0.0.0:1053, " },
        { FallbackFilter().toString(), "FallbackFilter(geoip: true, geoipCode: CN, geosite: [gfw], " },
        { GeoXUrl().toString(), "GeoXUrl(mmdb: https://" },
        { UpdateParams().toString(), "UpdateParams(tun: Tun(enable: false, " },
        { ThemeProps().toString(), "ThemeProps(primaryColor: 4279858898, primaryColors: [4286141768, " },
        { ProxiesStyleProps().toString(), "ProxiesStyleProps(type: ProxiesType.tab, sortType: ProxiesSortType.none, " },
        { NetworkProps().toString(), "NetworkProps(systemProxy: true, bypassDomain: [" },
        { VpnProps().toString(),
          "VpnProps(enable: true, systemProxy: true, ipv6: true, allowBypass: true, dnsHijacking: false, "
          "accessControlProps: AccessControlProps(enable: false, mode: AccessControlMode.rejectSelected, acceptList: [], " },
    };
    for (const auto &p : prefixes)
        QVERIFY2(p.text.startsWith(QString::fromUtf8(p.prefix)), qPrintable(p.text));
    QVERIFY(Dns().toString().contains(QStringLiteral("enhancedMode: DnsMode.fakeIp, ")));
    // The policy is printed in the order its entries were inserted, even though that order is
    // ignored when records are compared.
    QVERIFY(Dns().toString().contains(QStringLiteral("nameserverPolicy: {www.baidu.com: 114.114.114.114, +.internal.example.com: "
                                                     "10.0.0.1, geosite:cn: https://doh.pub/dns-query}")));
    // Checks the end of the text, because the colour list at the start makes the full form long.
    QVERIFY(
        ThemeProps().toString().endsWith(QStringLiteral("themeMode: ThemeMode.system, schemeVariant: SchemeVariant.content, "
                                                        "pureBlack: false, textScale: TextScale(enable: false, scale: 1.0))")));
}

// Gives false where x == y does not compile, without stopping the build. This is what lets
// genericTuples state that some comparisons must not exist.
template<typename X, typename Y> constexpr bool comparable = requires(const X &x, const Y &y)
{
    x == y;
};

void TestConfigRecords::genericTuples()
{
    using IntText = VM2<int, QString>;
    using RealText = VM2<double, QString>;

    // The type arguments are part of the type: no comparison across them exists.
    static_assert(!std::is_same_v<IntText, RealText>);
    static_assert(comparable<IntText, IntText>);
    // Plain int and double can be compared in C++, so this holds only as long as the tuples accept
    // no type but their own.
    static_assert(!comparable<IntText, RealText>);
    static_assert(!comparable<VM2<bool, bool>, VM3<bool, bool, bool>>);

    const IntText i(1, QStringLiteral("x"));
    const RealText r(1.0, QStringLiteral("x"));
    QCOMPARE(i.toString(), QStringLiteral("VM2<int, String>(a: 1, b: x)"));
    QCOMPARE(r.toString(), QStringLiteral("VM2<double, String>(a: 1.0, b: x)"));
    // Both tuples hold the number one and the text x, so it is the type that has to tell the
    // hashes apart.
    QVERIFY(qHash(i) != qHash(r)); // the hash starts from the type with its arguments
    QCOMPARE(i, IntText(1, QStringLiteral("x")));
    QVERIFY(!(i == IntText(1, QStringLiteral("y"))));

    using Selection = VM3<bool, int, ProxiesSortType>;
    const Selection s1(true, 2, ProxiesSortType::delay);
    // Filled field by field, to show that the result is the same as with the constructor, in value
    // and in hash.
    Selection s2;
    s2.a = true;
    s2.b = 2;
    s2.c = ProxiesSortType::delay;
    QCOMPARE(s1, s2);
    QCOMPARE(qHash(s1), qHash(s2));
    QVERIFY(!(s1 == Selection(true, 2, ProxiesSortType::name)));
    QCOMPARE(s1.toString(), QStringLiteral("VM3<bool, int, ProxiesSortType>(a: true, b: 2, c: ProxiesSortType.delay)"));

    // Every field compares deeply.
    using Theme = VM4<std::optional<qint64>, QList<qint64>, SchemeVariant, bool>;
    const Theme t1(std::nullopt, ThemeProps::defaultPrimaryColors(), SchemeVariant::content, true);
    // Builds the list anew from iterators, so the two tuples do not share its storage and equality
    // has to compare the elements.
    const Theme t2(std::nullopt,
                   QList<qint64>(ThemeProps::defaultPrimaryColors().cbegin(), ThemeProps::defaultPrimaryColors().cend()),
                   SchemeVariant::content, true);
    QCOMPARE(t1, t2);
    // An absent number is not the number 0, inside a tuple as in the records.
    QVERIFY(!(t1 == Theme(qint64(0), t1.b, t1.c, t1.d)));
    // The text names types in its own way: qint64 becomes int64, an optional gets a question mark
    // and QList becomes List.
    QVERIFY(t1.toString().startsWith(QStringLiteral("VM4<int64?, List<int64>, SchemeVariant, bool>(a: null, b: [4286141768, ")));

    using Ports = VM5<int, int, int, int, int>;
    const ClashConfig patch;
    // All five values are of type int, so the compiler cannot catch a mix-up; the order of the
    // arguments alone decides which port ends up in which field.
    const Ports ports(patch.mixedPort, patch.socksPort, patch.port, patch.redirPort, patch.tproxyPort);
    QCOMPARE(ports.toString(), QStringLiteral("VM5<int, int, int, int, int>(a: 7892, b: 0, c: 0, d: 0, e: 0)"));
    Ports moved = ports;
    moved.e = 7895;
    QVERIFY(!(moved == ports));
    // The source tuple keeps its 0 in the last field after the copy was changed to 7895. In JSON
    // the field letters are the keys.
    QCOMPARE(dumpJson(ports.toJson()), QByteArray(R"({"a":7892,"b":0,"c":0,"d":0,"e":0})"));
}

QTEST_GUILESS_MAIN(TestConfigRecords)
#include "tst_config_records.moc"
