#include "profiles/ScriptRunner.h"

#include "base/LateModule.h"
#include "scriptengine/ScriptEngineModule.h"

#include <QCoroFuture>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>

namespace tv::profiles {

namespace {

std::atomic<qint64> g_timeoutMs { 10000 };

QThreadPool &scriptPool()
{
    // Scripts never queue behind the application's other background work.
    static QThreadPool *pool = [] {
        auto *p = new QThreadPool();
        p->setMaxThreadCount(2);
        p->setExpiryTimeout(30000);
        return p;
    }();
    return *pool;
}

// JSON text as a JavaScript expression: U+2028 and U+2029 are escaped, the
// only characters that are valid in JSON strings but could end a line of
// an older script grammar.
QString jsonAsScript(const Json &config)
{
    std::string text = dumpJsonStd(config);
    for (const char *separator : { "\xE2\x80\xA8", "\xE2\x80\xA9" }) {
        const std::string escaped = separator[2] == '\xA8' ? "\\u2028" : "\\u2029";
        for (size_t at = text.find(separator); at != std::string::npos; at = text.find(separator, at + escaped.size()))
            text.replace(at, 3, escaped);
    }
    return QString::fromStdString(text);
}

struct RunOutcome
{
    Json value;
    QString error;
    bool failed = false;
};

RunOutcome runGuarded(const QString &script, const Json &config, std::chrono::milliseconds timeout)
{
    RunOutcome out;
    try {
        out.value = runOverwriteScriptBlocking(script, config, timeout);
    } catch (const ScriptError &e) {
        out.failed = true;
        out.error = e.text();
    } catch (const std::exception &e) {
        out.failed = true;
        out.error = QString::fromUtf8(e.what());
    }
    return out;
}

QFuture<RunOutcome> runOnWorker(const QString &script, const Json &config, std::chrono::milliseconds timeout)
{
    return QtConcurrent::run(&scriptPool(), [script, config, timeout] { return runGuarded(script, config, timeout); });
}

} // namespace

std::chrono::milliseconds overwriteScriptTimeout()
{
    return std::chrono::milliseconds(g_timeoutMs.load());
}

void setOverwriteScriptTimeout(std::chrono::milliseconds timeout)
{
    g_timeoutMs = timeout.count();
}

Json runOverwriteScriptBlocking(const QString &script, Json config)
{
    return runOverwriteScriptBlocking(script, std::move(config), overwriteScriptTimeout());
}

Json runOverwriteScriptBlocking(const QString &script, Json config, std::chrono::milliseconds timeout)
{
    if (!config.is_object())
        throw ScriptError(QStringLiteral("the configuration is not an object"));
    if (const auto it = config.find("proxy-providers"); it == config.end() || it->is_null())
        config["proxy-providers"] = Json::object();

    const QString program
        = QStringLiteral("      ") + script + QStringLiteral("\n      main(") + jsonAsScript(config) + QStringLiteral(")\n    ");

    // The engine lives in a module of its own, loaded on the first run.
    namespace engine = scriptengine;
    QString unavailable;
    const auto evaluate = LateModule::resolveAs<TvScriptEvaluate>(engine::moduleName, engine::evaluateSymbol, &unavailable);
    if (!evaluate)
        throw ScriptError(QStringLiteral("script engine not available: ") + unavailable);

    QString out;
    Json result;
    switch (evaluate(&program, qint64(timeout.count()), &out)) {
    case engine::nothing:
        return config;
    case engine::object:
        result = parseJson(out.toUtf8());
        break;
    case engine::timedOut:
        throw ScriptError(QStringLiteral("script timed out"));
    default:
        if (!out.isEmpty())
            throw ScriptError(out);
        break;
    }
    if (!result.is_object())
        throw ScriptError(QStringLiteral("the result of main is not a configuration object"));
    return result;
}

QCoro::Task<Json> runOverwriteScript(QString script, Json config)
{
    QFuture<RunOutcome> future = runOnWorker(script, config, overwriteScriptTimeout());
    RunOutcome outcome;
    outcome = co_await future;
    if (outcome.failed)
        throw ScriptError(outcome.error);
    co_return std::move(outcome.value);
}

QCoro::Task<Json> runScriptOverProfile(QString script, Json config)
{
    Json reduced = redactProxyConfig(config);
    Json result;
    result = co_await runOverwriteScript(std::move(script), std::move(reduced));
    for (const char *key : { "proxies", "proxy-providers" }) {
        const auto it = config.find(key);
        if (it != config.end() && !it->is_null())
            result[key] = std::move(*it);
    }
    co_return result;
}

Json redactProxyConfig(const Json &config)
{
    if (!config.is_object())
        return config;
    Json out = config;
    if (const auto it = out.find("proxies"); it != out.end() && it->is_array()) {
        Json reduced = Json::array();
        for (const Json &entry : *it) {
            if (!entry.is_object()) {
                reduced.push_back(entry);
                continue;
            }
            const auto name = entry.find("name");
            const auto type = entry.find("type");
            Json small = Json::object();
            small["name"] = name == entry.end() || name->is_null() ? Json("Node") : *name;
            small["type"] = type == entry.end() || type->is_null() ? Json("ss") : *type;
            reduced.push_back(std::move(small));
        }
        *it = std::move(reduced);
    }
    if (const auto it = out.find("proxy-providers"); it != out.end() && it->is_object()) {
        for (auto &[key, provider] : it->items()) {
            (void)key;
            if (provider.is_object()) {
                provider.erase("url");
                provider.erase("path");
            }
        }
    }
    return out;
}

} // namespace tv::profiles
