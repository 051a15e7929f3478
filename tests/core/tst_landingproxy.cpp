// The landing proxy store (preference plus secret store), its injection into
// a configuration and the generation around it.

#include "config/Preferences.h"
#include "config/SecretStore.h"
#include "core/CoreConfig.h"
#include "core/CoreConfigGenerator.h"
#include "core/LandingProxy.h"
#include "support/WaitTask.h"

#include <QTemporaryDir>
#include <QTest>

using namespace tv;
using namespace tv::core;
using namespace Qt::StringLiterals;
using tv::test::wait;

namespace {

// JSON compared as its text: values, types and key order.
QString js(const Json &j)
{
    return QString::fromStdString(j.dump());
}

Json parse(const char *text)
{
    // Throws on malformed text, so a typing error in a test literal fails the test at once.
    return Json::parse(text);
}

// Accepts objects and bare strings alike: [{"name": "G"}] and ["G"] both give "G". This lets a
// test state the expected groups as a plain list of names. An object without a name gives an empty
// string.
QStringList namesOf(const Json &list)
{
    QStringList out;
    for (const Json &j : list)
        out.append(fromStd(j.is_object() ? j.value("name", std::string()) : j.get<std::string>()));
    return out;
}

// Turns a value already at hand into a task. The parameter is taken by value so that the coroutine
// owns its copy.
template<typename T> QCoro::Task<T> ready(T value)
{
    co_return value;
}

// What the profiles library hands in, as far as the generation sees it.
struct FakeProfiles
{
    Json profile = Json::object();
    // No value stands for a script that could not be found, an empty string for one without text.
    std::optional<QString> scriptText;
    std::optional<QString> landing;
    // Keyed by the id of the landing entry.
    QHash<QString, QString> passwords;
    // When not empty, the script run throws with this text.
    QString scriptError;
    std::optional<Json> scriptResult; // none: the configuration as given
    // Stays null until the script is run, so a test can tell whether it ran and what it was given.
    Json seenByScript;

    // The lambdas capture this, so they see the fields as they are when the generation asks, and
    // the object must outlive the task. The tests ensure this by waiting for the task in the
    // expression that creates the sources.
    CoreConfigSources sources()
    {
        CoreConfigSources s;
        s.getProfileConfig = [this](qint64) { return ready(profile); };
        s.readScript = [this](config::Script) { return ready(scriptText); };
        // Puts a plain string in place of the whole list, so a test can recognise that the script
        // got the redacted copy and not the real servers.
        s.redactProxyConfig = [](const Json &c) {
            Json copy = c;
            if (copy.contains("proxies"))
                copy["proxies"] = "redacted";
            return copy;
        };
        // This lambda is itself a coroutine and reaches this through its closure, so the sources
        // must stay alive until the task has ended.
        s.runOverwriteScript = [this](QString, Json c) -> QCoro::Task<Json> {
            // Recorded before the throw below, so the input can be looked at for a failing script
            // too.
            seenByScript = c;
            if (!scriptError.isEmpty())
                throw std::runtime_error(toStd(scriptError));
            co_return scriptResult.value_or(c);
        };
        s.readLandingProxy = [this]() { return ready(landing); };
        // An unknown id gives no value, which is different from a stored empty password.
        s.readLandingPassword = [this](QString id) {
            return ready(passwords.contains(id) ? std::optional<QString>(passwords.value(id)) : std::nullopt);
        };
        return s;
    }
};

// Attaches a script only for the script type. Its field values do not matter to FakeProfiles,
// whose readScript ignores its argument.
state::SetupState setupFor(qint64 id, OverwriteType type = OverwriteType::standard)
{
    state::SetupState s;
    s.profileId = id;
    s.overwriteType = type;
    if (type == OverwriteType::script)
        s.script = config::Script { {}, 5, u"s"_s, {} };
    return s;
}

} // namespace

class TestLandingProxy : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Numbers the preference file of the current test or data row.
    int m_run = 0;

    // The path is copied into the opener, which may run after this function has returned. The
    // secret store is shared with the caller, so a test can look into it directly. A second call
    // within one run opens the same file.
    std::unique_ptr<config::Preferences> openPrefs(const std::shared_ptr<config::SecretStore> &secrets)
    {
        const QString path = m_dir.filePath(u"preferences-%1.json"_s.arg(m_run));
        return std::make_unique<config::Preferences>([path] { return config::Preferences::openFile(path); }, secrets);
    }

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row, so none of them finds a
    // document stored by an earlier one.
    void init() { ++m_run; }

    void entryDefaults()
    {
        const auto a = LandingProxy::fromJson(parse(R"({"ip": "10.0.0.1"})"));
        // Neither entry names an id, so each must get one of its own; equal ids would make
        // activeId and the stored passwords ambiguous.
        const auto b = LandingProxy::fromJson(parse(R"({"ip": "10.0.0.2"})"));
        QCOMPARE(a.port, 1080);
        QCOMPARE(a.protocol, u"socks5"_s);
        QVERIFY(!a.id.isEmpty());
        QVERIFY(a.id != b.id);
        QCOMPARE(LandingProxy::fromJson(parse(R"({"id": "7"})")).id, u"7"_s);
        // A port given as text is rejected and not converted.
        QVERIFY_THROWS_EXCEPTION(DecodeError, LandingProxy::fromJson(parse(R"({"port": "1080"})")));
        // Pins the order of the keys as well as their names.
        QCOMPARE(keysOfToJson(a),
                 (QStringList { u"id"_s, u"label"_s, u"ip"_s, u"port"_s, u"username"_s, u"password"_s, u"protocol"_s }));
        // The password never shows in the text form (logs).
        auto withPassword = a;
        withPassword.password = u"hunter2"_s;
        QVERIFY(!withPassword.toString().contains(u"hunter2"_s));
    }

    void storeKeepsPasswordsInTheSecretStore()
    {
        auto secrets = std::make_shared<config::MemorySecretStore>();
        auto prefs = openPrefs(secrets);
        LandingProxy a;
        a.id = u"1"_s;
        a.ip = u"10.0.0.1"_s;
        a.password = u"pa55"_s;
        // This entry has no password, which lets the test check that the secret store gets nothing
        // for it.
        LandingProxy b;
        b.id = u"2"_s;
        b.ip = u"10.0.0.2"_s;
        QVERIFY(wait(LandingProxyStore::save(LandingProxyStore::create(u"1"_s, { a, b }), *prefs, *secrets)));

        // Reads the raw preference past the store, since load would put the password back in and
        // hide where it was kept.
        const auto text = wait(prefs->getString(config::prefs::landingProxy()));
        QVERIFY(text);
        QVERIFY(!text->contains(u"pa55"_s));
        const Json doc = parseJson(text->toUtf8());
        QCOMPARE(js(doc["activeId"]), js(Json("1")));
        // The key stays in the document with an empty value; the password itself is only in the
        // secret store, under a name built from the entry's id.
        QCOMPARE(js(doc["items"][0]["password"]), js(Json("")));
        QCOMPARE(secrets->items().value(landingPasswordName(u"1"_s)), u"pa55"_s);
        QVERIFY(!secrets->items().contains(landingPasswordName(u"2"_s)));

        // Loading joins both places again: the list comes from the preference, the password from
        // the secret store.
        const auto loaded = wait(LandingProxyStore::load(*prefs, *secrets));
        QCOMPARE(loaded.activeId, std::optional<QString>(u"1"_s));
        QCOMPARE(loaded.items.size(), 2);
        QCOMPARE(loaded.items.at(0).password, u"pa55"_s);
        // active() finds the entry whose id equals activeId.
        QCOMPARE(loaded.active()->ip, u"10.0.0.1"_s);

        // Dropping the entry drops its password.
        QVERIFY(wait(LandingProxyStore::save(LandingProxyStore::create(std::nullopt, { b }), *prefs, *secrets)));
        QVERIFY(!secrets->items().contains(landingPasswordName(u"1"_s)));
    }

    // Writes a document with the password inside it, past the store. load hands that password out
    // as it is, and saving what was loaded puts it into the secret store and writes the preference
    // without it. The entry has no port, so it also gets the default 1080.
    void olderDocumentWithPasswordsMovesThem()
    {
        auto secrets = std::make_shared<config::MemorySecretStore>();
        auto prefs = openPrefs(secrets);
        QVERIFY(wait(
            prefs->setString(config::prefs::landingProxy(),
                             QString::fromUtf8(R"({"activeId":"9","items":[{"id":"9","ip":"h.example","password":"old"}]})"))));
        auto loaded = wait(LandingProxyStore::load(*prefs, *secrets));
        QCOMPARE(loaded.items.at(0).password, u"old"_s);
        QCOMPARE(loaded.items.at(0).port, 1080);
        QVERIFY(wait(LandingProxyStore::save(loaded, *prefs, *secrets)));
        QCOMPARE(secrets->items().value(landingPasswordName(u"9"_s)), u"old"_s);
        QVERIFY(!wait(prefs->getString(config::prefs::landingProxy()))->contains(u"old"_s));
    }

    void unreadablePreferenceIsEmpty_data()
    {
        QTest::addColumn<QString>("stored");
        QTest::newRow("not JSON") << u"{nope"_s;
        QTest::newRow("not an object") << u"[1]"_s;
        // Valid JSON, but fromJson refuses the port. load turns that into an empty store instead
        // of passing the exception on, as with the other two rows.
        QTest::newRow("wrong type") << QString::fromUtf8(R"({"items":[{"port":"x"}]})");
    }
    void unreadablePreferenceIsEmpty()
    {
        QFETCH(QString, stored);
        auto secrets = std::make_shared<config::MemorySecretStore>();
        auto prefs = openPrefs(secrets);
        QVERIFY(wait(prefs->setString(config::prefs::landingProxy(), stored)));
        const auto loaded = wait(LandingProxyStore::load(*prefs, *secrets));
        QVERIFY(!loaded.activeId);
        QVERIFY(loaded.items.isEmpty());
    }

    void injection_data()
    {
        QTest::addColumn<QString>("preference"); // "-" for none
        QTest::addColumn<QString>("configuration");
        QTest::addColumn<QString>("expected"); // "=" for unchanged
        // "odd" is not an object, so it must pass through without a chained copy. In the groups,
        // "DIRECT" and "Auto" name no proxy and must keep their place.
        const QString config
            = QString::fromUtf8(R"({"proxies": [{"name": "HK", "type": "ss"}, {"name": "JP", "type": "vmess"}, "odd"],
            "proxy-groups": [{"name": "Proxy", "type": "select", "proxies": ["HK", "JP", "DIRECT", "Auto"]},
                             {"name": "Auto", "type": "url-test", "proxies": ["JP"]}]})");
        // The active entry is the second one, so taking the first item instead of matching the id
        // would give 9.9.9.9.
        const QString active = QString::fromUtf8(R"({"activeId": "a", "items": [{"id": "b", "ip": "9.9.9.9"},
            {"id": "a", "label": "US", "ip": "1.2.3.4", "port": 1081, "protocol": "http", "username": "u", "password": "p"}]})");
        QTest::newRow("no preference") << u"-"_s << config << u"="_s;
        QTest::newRow("bad JSON") << u"{x"_s << config << u"="_s;
        QTest::newRow("no active id") << QString::fromUtf8(R"({"activeId": null, "items": [{"id": "a", "ip": "1.2.3.4"}]})")
                                      << config << u"="_s;
        QTest::newRow("unmatched id") << QString::fromUtf8(R"({"activeId": "z", "items": [{"id": "a", "ip": "1.2.3.4"}]})")
                                      << config << u"="_s;
        QTest::newRow("empty ip") << QString::fromUtf8(R"({"activeId": "a", "items": [{"id": "a", "ip": ""}]})") << config
                                  << u"="_s;
        QTest::newRow("chained") << active << config << QString::fromUtf8(R"({
            "proxies": [{"name": "HK", "type": "ss"}, {"name": "JP", "type": "vmess"}, "odd",
                {"name": "HK → US", "type": "http", "server": "1.2.3.4", "port": 1081, "dialer-proxy": "HK", "username": "u", "password": "p"},
                {"name": "JP → US", "type": "http", "server": "1.2.3.4", "port": 1081, "dialer-proxy": "JP", "username": "u", "password": "p"}],
            "proxy-groups": [{"name": "Proxy", "type": "select", "proxies": ["HK → US", "JP → US", "DIRECT", "Auto"]},
                {"name": "Auto", "type": "url-test", "proxies": ["JP → US"]},
                {"name": "GLOBAL", "type": "select", "proxies": ["HK → US", "JP → US", "DIRECT"]}]})");
        // The protocol and port fall back to socks5 and 1080, and a fixed text stands in for the
        // label. An empty username writes no key at all. The list of groups is created because
        // GLOBAL needs it.
        QTest::newRow("no label, defaults, no groups")
            << QString::fromUtf8(R"({"activeId": "a", "items": [{"id": "a", "ip": "h.example", "username": ""}]})")
            << QString::fromUtf8(R"({"proxies": [{"name": "N", "type": "ss"}]})") << QString::fromUtf8(R"({
            "proxies": [{"name": "N", "type": "ss"},
                {"name": "N → 落地代理", "type": "socks5", "server": "h.example", "port": 1080, "dialer-proxy": "N"}],
            "proxy-groups": [{"name": "GLOBAL", "type": "select", "proxies": ["N → 落地代理", "DIRECT"]}]})");
        // A group called "global" counts as GLOBAL, so no second one is added. Its members are
        // replaced, not merged: ["N", "REJECT"] becomes ["N → L", "DIRECT"].
        QTest::newRow("lower-case global")
            << QString::fromUtf8(R"({"activeId": "a", "items": [{"id": "a", "ip": "h", "label": "L"}]})")
            << QString::fromUtf8(
                   R"({"proxies": [{"name": "N"}], "proxy-groups": [{"name": "global", "type": "select", "proxies": ["N", "REJECT"]}]})")
            << QString::fromUtf8(
                   R"({"proxies": [{"name": "N"}, {"name": "N → L", "type": "socks5", "server": "h", "port": 1080, "dialer-proxy": "N"}],
                   "proxy-groups": [{"name": "global", "type": "select", "proxies": ["N → L", "DIRECT"]}]})");
        // The id "s" is the sign for injection() to pass "from-store" as the stored password,
        // which fills in for the empty one in the document.
        QTest::newRow("stored password wins")
            << QString::fromUtf8(R"({"activeId": "s", "items": [{"id": "s", "ip": "h", "label": "L", "password": ""}]})")
            << QString::fromUtf8(R"({"proxies": [{"name": "N"}]})")
            << QString::fromUtf8(
                   R"({"proxies": [{"name": "N"}, {"name": "N → L", "type": "socks5", "server": "h", "port": 1080, "dialer-proxy": "N", "password": "from-store"}],
                   "proxy-groups": [{"name": "GLOBAL", "type": "select", "proxies": ["N → L", "DIRECT"]}]})");
    }
    void injection()
    {
        QFETCH(QString, preference);
        QFETCH(QString, configuration);
        QFETCH(QString, expected);
        Json config = parseJson(configuration.toUtf8());
        const std::optional<QString> pref = preference == u"-" ? std::nullopt : std::optional<QString>(preference);
        // Only the id "s" gets a stored password. For other ids there is none, so the "chained"
        // row keeps the "p" from its document.
        const std::optional<QString> stored
            = landingActiveId(pref) == std::optional<QString>(u"s"_s) ? std::optional<QString>(u"from-store"_s) : std::nullopt;
        // Changes the configuration in place.
        injectLandingProxy(config, pref, stored);
        // For "=" the input is parsed anew, because config itself may have been changed by the
        // call above.
        const Json want = expected == u"=" ? parseJson(configuration.toUtf8()) : parseJson(expected.toUtf8());
        // Compared as text, so the position of added keys and entries counts too.
        QCOMPARE(QString::fromStdString(config.dump()), QString::fromStdString(want.dump()));
    }

    void generationWithoutProfileIsEmpty()
    {
        FakeProfiles fake;
        // No profile id is set, so the result is an empty object and not an error.
        state::SetupState none;
        QCOMPARE(js(wait(generateCoreConfig({}, none, {}, fake.sources()))), js(Json::object()));
    }

    // Runs the steps together: added rules, landing proxy, tun settings and User-Agent. The added
    // rule's target MATCH stands for the target of the profile's own MATCH rule, so with "MATCH,N"
    // the rule "DOMAIN,x.com,MATCH" becomes "DOMAIN,x.com,N". It is placed ahead of the profile's
    // rules, since a MATCH rule takes whatever reaches it.
    void generationStandardMode()
    {
        FakeProfiles fake;
        fake.profile = parse(R"({"proxies": [{"name": "N", "type": "ss"}], "rules": ["MATCH,N"]})");
        fake.landing = QString::fromUtf8(R"({"activeId": "a", "items": [{"id": "a", "ip": "h", "label": "L"}]})");
        auto setup = setupFor(3);
        setup.addedRules = { config::Rule { {}, 1, u"DOMAIN,x.com,MATCH"_s, std::nullopt } };
        config::ClashConfig patch;
        patch.tun.enable = true;
        // With the settings left at their defaults this list is not passed on: the result has
        // auto-route on and an empty route-address.
        patch.tun.routeAddress = { u"10.0.0.0/8"_s };
        CoreConfigSettings settings;
        settings.profilesPath = u"/p"_s;
        // The patch names no User-Agent, so this default is expected in global-ua.
        settings.defaultUA = u"ua"_s;
        const Json doc = wait(generateCoreConfig(patch, setup, settings, fake.sources()));
        QCOMPARE(js(doc["rules"]), js(parse(R"(["DOMAIN,x.com,N", "MATCH,N"])")));
        QCOMPARE(namesOf(doc["proxies"]), (QStringList { u"N"_s, u"N → L"_s }));
        QCOMPARE(js(doc["tun"]["enable"]), js(Json(true)));
        QCOMPARE(js(doc["tun"]["auto-route"]), js(Json(true)));
        QCOMPARE(js(doc["tun"]["route-address"]), js(Json::array()));
        QCOMPARE(js(doc["global-ua"]), js(Json("ua")));
        QVERIFY(fake.seenByScript.is_null()); // no script in standard mode
    }

    void generationScriptMode_data()
    {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("result"); // "-": the configuration as given
        QTest::addColumn<QString>("expected"); // "!": the generation fails
        QTest::newRow("empty script: profile unchanged") << QString() << u"-"_s << QString::fromUtf8(R"(["P"])");
        // The script hands back the copy it was given, in which the proxies are only the word
        // "redacted"; the result must hold the real list again.
        QTest::newRow("returns nothing: reduced copy, servers back") << u"main"_s << u"-"_s << QString::fromUtf8(R"(["P"])");
        // This result has no proxies key at all, and a group G in place of P. The group is taken
        // over while the proxies still come from the profile.
        QTest::newRow("deletes proxies: they come back")
            << u"main"_s
            << QString::fromUtf8(R"({"proxy-groups": [{"name": "G", "type": "select", "proxies": ["N"]}], "rules": []})")
            << QString::fromUtf8(R"(["G"])");
        // A script result has to be an object; a number or a list ends the generation with
        // CoreConfigError.
        QTest::newRow("number: fails") << u"main"_s << u"3"_s << u"!"_s;
        QTest::newRow("list: fails") << u"main"_s << u"[]"_s << u"!"_s;
    }
    void generationScriptMode()
    {
        QFETCH(QString, script);
        QFETCH(QString, result);
        QFETCH(QString, expected);
        FakeProfiles fake;
        fake.profile = parse(R"({"proxies": [{"name": "N", "type": "ss", "server": "s.example"}],
            "proxy-groups": [{"name": "P", "type": "select", "proxies": ["N"]}], "rules": ["MATCH,P"]})");
        fake.scriptText = script;
        // For "-" scriptResult stays unset, and the fake returns the configuration it received.
        if (result != u"-")
            fake.scriptResult = parseJson(result.toUtf8());
        auto setup = setupFor(3, OverwriteType::script);
        // Added rules are not merged in script mode.
        setup.addedRules = { config::Rule { {}, 1, u"DOMAIN,x.com,DIRECT"_s, std::nullopt } };
        // Kept as a lambda so that the same call serves both the rows that must throw and those
        // that return a document.
        const auto run = [&] { return wait(generateCoreConfig({}, setup, {}, fake.sources())); };
        if (expected == u"!") {
            QVERIFY_THROWS_EXCEPTION(CoreConfigError, run());
            return;
        }
        const Json doc = run();
        QCOMPARE(namesOf(doc["proxy-groups"]), namesOf(parseJson(expected.toUtf8())));
        // In each row that succeeds the proxies equal those of the profile, server field included,
        // whatever the script did to them.
        QCOMPARE(js(doc["proxies"]), js(fake.profile["proxies"]));
        QVERIFY(doc["rules"].dump().find("x.com") == std::string::npos);
        if (!script.isEmpty())
            QCOMPARE(js(fake.seenByScript["proxies"]), js(Json("redacted")));
    }

    // The exception from the script has to travel through the generation's task and the wait with
    // its text unchanged, so that the user sees the script's own message.
    void scriptErrorFailsTheGeneration()
    {
        FakeProfiles fake;
        fake.profile = parse(R"({"proxies": []})");
        fake.scriptText = u"main"_s;
        fake.scriptError = u"ReferenceError: x is not defined"_s;
        try {
            wait(generateCoreConfig({}, setupFor(3, OverwriteType::script), {}, fake.sources()));
            QFAIL("the generation went on");
        } catch (const std::runtime_error &e) {
            QCOMPARE(QString::fromUtf8(e.what()), u"ReferenceError: x is not defined"_s);
        }
    }

private:
    // Lists the keys in the order in which the Json type iterates them. As a plain private
    // function and not a slot, it is not run as a test.
    static QStringList keysOfToJson(const LandingProxy &p)
    {
        QStringList keys;
        const Json j = p.toJson();
        for (auto it = j.begin(); it != j.end(); ++it)
            keys.append(fromStd(it.key()));
        return keys;
    }
};

QTEST_GUILESS_MAIN(TestLandingProxy)
#include "tst_landingproxy.moc"
