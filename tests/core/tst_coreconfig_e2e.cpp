// A profile through the whole road: read back through the core stand-in,
// generated with a landing proxy, written scrambled, and taken by the core
// stand-in's setupConfig, which reports the written document's groups.

#include "CoreSimFixture.h"
#include "core/ConfigScramble.h"
#include "core/CoreConfig.h"
#include "core/CoreConfigGenerator.h"
#include "core/CoreController.h"

#include <QFile>

using namespace tv;
using namespace tv::core;
using namespace coretest;
using namespace Qt::StringLiterals;

namespace {

// The path is taken by value so that the coroutine frame owns it across the co_await. core is a
// bare pointer and has to outlive the task. An error answer leaves as an exception, which reaches
// whoever awaits the task.
QCoro::Task<Json> readProfile(CoreController *core, QString path)
{
    const Result<Json> config = co_await core->getConfig(path);
    if (config.isError())
        throw std::runtime_error(toStd(config.message));
    // The core answers the rules under "rule"; the profile's read-back
    // (profiles' getProfileConfig) hands them on under "rules".
    Json document = *config.data;
    Json rules;
    // The value is moved out before the erase, which would destroy it. Without a "rule" member,
    // rules stays null and is still stored, so the returned document has a "rules" key in either
    // case.
    if (const auto it = document.find("rule"); it != document.end()) {
        rules = std::move(*it);
        document.erase(it);
    }
    document["rules"] = std::move(rules);
    co_return document;
}

// Gives a value already at hand the task type that the readers in CoreConfigSources return.
QCoro::Task<std::optional<QString>> readyText(std::optional<QString> text)
{
    co_return text;
}

QStringList memberNames(const Group &g)
{
    QStringList out;
    for (const Proxy &p : g.all)
        out << p.name;
    return out;
}

// The quotes around "yes" matter: a YAML 1.1 reader takes the bare word as a boolean. The final
// MATCH rule supplies the target for the rule added in the test.
const QByteArray kProfile = "mixed-port: 7890\n"
                            "proxies:\n"
                            "  - {name: alpha, type: ss, server: 127.0.0.1, port: 1}\n"
                            "  - {name: \"yes\", type: trojan, server: 127.0.0.1, port: 2}\n"
                            "proxy-groups:\n"
                            "  - {name: Main, type: select, proxies: [alpha, \"yes\", DIRECT]}\n"
                            "rules:\n"
                            "  - DOMAIN-SUFFIX,example.com,Main\n"
                            "  - MATCH,Main\n";

} // namespace

class TestCoreConfigEndToEnd : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void profileToCore()
    {
        CoreSimFixture f;
        QCOMPARE(await(f.client->startCore()), QString());
        CoreController core(*f.client);
        QVERIFY(await(core.init(1)));

        const QString profilePath = f.path(u"profile.yaml"_s);
        {
            // The block ends the QFile's life, which flushes and closes it before the core is
            // asked to read the path.
            QFile file(profilePath);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(kProfile);
        }
        CoreConfigSources sources;
        // The id is ignored, so whatever profile is asked for, this file is the answer. core is
        // captured by reference and must outlive the generation.
        sources.getProfileConfig = [&core, profilePath](qint64) { return readProfile(&core, profilePath); };
        // activeId picks the item with the same id, and its label "US" is what appears behind the
        // arrow in the member names checked at the end. The password reader answers nullopt, as
        // for a proxy with no stored password.
        sources.readLandingProxy
            = [] { return readyText(uR"({"activeId":"1","items":[{"id":"1","label":"US","ip":"127.0.0.1","port":1080}]})"_s); };
        sources.readLandingPassword = [](QString) { return readyText(std::nullopt); };
        state::SetupState setup;
        setup.profileId = 1;
        // The rule names MATCH as its target, to be resolved during generation:
        // DOMAIN,added.example,MATCH is expected in the file as DOMAIN,added.example,Main.
        setup.addedRules = { config::Rule { {}, 1, u"DOMAIN,added.example,MATCH"_s, std::nullopt } };
        CoreConfigSettings settings;
        settings.profilesPath = getProfilesDirPath();
        const Json document = await(generateCoreConfig(config::ClashConfig(), setup, settings, sources));
        await(writeCoreConfigFile(document));

        QFile written(getCoreConfigPath());
        QVERIFY(written.open(QIODevice::ReadOnly));
        const QByteArray text = written.readAll();
        // The plain key must not be readable in the file, which shows that the text was scrambled
        // before it was written.
        QVERIFY(!text.contains("proxies"));
        const std::optional<std::string> yaml = unscrambleConfigText(text.toStdString());
        QVERIFY(yaml.has_value());
        // The added rule took the target of the profile's MATCH rule, and the
        // node named "yes" stayed a text.
        QVERIFY(yaml->find("- DOMAIN,added.example,Main\n") != std::string::npos);
        QVERIFY(yaml->find("name: \"yes\"\n") != std::string::npos);

        // Has to follow writeCoreConfigFile: setupConfig is given no document, and the core takes
        // the one on disk.
        const Result<QString> result = await(core.setupConfig(SetupParams()));
        QVERIFY2(result.isSuccess(), qPrintable(result.message));
        const QList<Group> groups = await(core.getProxies(ProxiesSortType::none, {}, QString(), {}));
        QStringList names;
        for (const Group &g : groups)
            names << g.name;
        // The profile declares Main alone; GLOBAL is added by the core and comes last.
        QCOMPARE(names, (QStringList { u"Main"_s, u"GLOBAL"_s }));
        // The two real nodes carry the landing label, while the built-in DIRECT keeps its plain
        // name.
        QCOMPARE(memberNames(groups[0]), (QStringList { u"alpha → US"_s, u"yes → US"_s, u"DIRECT"_s }));
        QCOMPARE(memberNames(groups[1]), (QStringList { u"alpha → US"_s, u"yes → US"_s, u"DIRECT"_s }));
    }

    void brokenFileAnswersTheParsersError()
    {
        CoreSimFixture f;
        QCOMPARE(await(f.client->startCore()), QString());
        CoreController core(*f.client);
        QVERIFY(await(core.init(1)));
        // The broken text is scrambled like a proper file, so the failure comes from the YAML
        // parser, at the list that never closes, and not from the unscrambling.
        writeFileEnsuringExists(getCoreConfigPath(), scrambleConfigText("proxies: [unclosed\n"));
        const Result<QString> result = await(core.setupConfig(SetupParams()));
        QVERIFY(result.isError());
        QVERIFY2(result.message.contains(u"yaml"_s), qPrintable(result.message));
    }
};

QTEST_GUILESS_MAIN(TestCoreConfigEndToEnd)
#include "tst_coreconfig_e2e.moc"
