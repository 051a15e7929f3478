// config-gen: prints the configuration the core would get for a profile.
//
//   config-gen [--json] [--id N] [--added-rules FILE] PROFILE.yaml [SETTINGS.json]
//
// PROFILE.yaml is a profile file as downloaded; SETTINGS.json is the stored
// settings document (the preference "config"), default settings without it.
// The added rules file holds one rule line per line. Output: the document as
// YAML (what "config.yaml" holds before scrambling) or, with --json, as JSON.
// No script and no landing proxy are applied: they need the application's
// stores.

#include "config/Config.h"
#include "core/CoreConfig.h"
#include "core/HttpService.h"
#include "core/YamlWriter.h"
#include "common/YamlToJson.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>
#include <iostream>
#include <yaml-cpp/yaml.h>

using namespace tv;

namespace {

// Plain scalars take the type they look like, quoted ones stay texts (as the
// core reads them).
Json scalarToJson(const std::string &tag, const std::string &s)
{
    if (tag != "?")
        return s;
    if (s == "true" || s == "True" || s == "TRUE")
        return true;
    if (s == "false" || s == "False" || s == "FALSE")
        return false;
    const YAML::Node node(s);
    long long i;
    if (YAML::convert<long long>::decode(node, i))
        return i;
    double d;
    if (s.find_first_not_of("0123456789+-.eE") == std::string::npos && YAML::convert<double>::decode(node, d))
        return d;
    return s;
}

int usage()
{
    std::fprintf(stderr, "usage: config-gen [--json] [--id N] [--added-rules FILE] PROFILE.yaml [SETTINGS.json]\n");
    return 2;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        throw std::runtime_error("cannot read " + toStd(path));
    return f.readAll();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bool json = false;
    qint64 id = 0;
    QString addedRulesPath;
    QStringList files;
    const QStringList args = app.arguments().mid(1);
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i] == u"--json")
            json = true;
        else if (args[i] == u"--id" && i + 1 < args.size())
            id = args[++i].toLongLong();
        else if (args[i] == u"--added-rules" && i + 1 < args.size())
            addedRulesPath = args[++i];
        else if (args[i].startsWith(u'-'))
            return usage();
        else
            files << args[i];
    }
    if (files.isEmpty() || files.size() > 2)
        return usage();

    try {
        core::MakeRealProfileState state;
        state.rawConfig = tools::yamlToJson(readAll(files[0]).toStdString(), scalarToJson);
        state.profileId = id;
        state.profilesPath = core::getProfilesDirPath();
        const config::Config settings
            = config::Config::fromStoredMap(files.size() > 1 ? std::optional<Json>(parseJson(readAll(files[1]))) : std::nullopt);
        state.realPatchConfig = settings.patchClashConfig;
        state.realPatchConfig.tun = settings.patchClashConfig.tun.getRealTun(settings.networkProps.routeMode);
        state.overrideDns = settings.overrideDns;
        state.appendSystemDns = settings.networkProps.appendSystemDns;
        state.defaultUA = core::buildSubscriptionUserAgent(QStringLiteral(TV_VERSION));
        if (!addedRulesPath.isEmpty()) {
            qint64 ruleId = 1;
            for (const QByteArray &line : readAll(addedRulesPath).split('\n')) {
                if (!line.trimmed().isEmpty())
                    state.addedRules.append(config::Rule { {}, ruleId++, QString::fromUtf8(line.trimmed()), std::nullopt });
            }
        }
        const Json document = core::buildCoreConfig(std::move(state));
        const std::string text = json ? document.dump(2) + "\n" : core::toYaml(document);
        std::fwrite(text.data(), 1, text.size(), stdout);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "config-gen: %s\n", e.what());
        return 1;
    }
}
