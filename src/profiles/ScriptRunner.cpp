/*
 * Runs an overwrite script over a configuration in a child process and turns what happens there
 * into a Json result or a ScriptError. runScriptOverProfile redacts the configuration and hands it
 * to runOverwriteScript, which moves the work to a small thread pool. There runGuarded calls the
 * blocking form, which builds the program text, and runEngineProgram exchanges one JSON request
 * and one JSON answer with the child. Failures on the worker travel back in a RunOutcome and are
 * thrown again in the awaiting coroutine.
 */
#include "profiles/ScriptRunner.h"

#include "base/LateModule.h"
#include "scriptengine/ScriptEngineProgram.h"

#include <QCoroFuture>
#include <QDir>
#include <QProcess>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <climits>
#include <csignal>

namespace tv::profiles {

namespace {

// Atomic because setters and workers may be on different threads. runOverwriteScript takes the
// time-out when it is called, whereas the memory limit is read when the child is about to start,
// so a queued run still sees a changed limit.
std::atomic<qint64> g_timeoutMs { 10000 };
std::atomic<std::size_t> g_memoryLimitBytes { 0 }; // 0: the engine's own limit

QThreadPool &scriptPool()
{
    // Scripts never queue behind the application's other background work.
    static QThreadPool *pool = [] {
        // Never deleted, since the destructor of a QThreadPool waits for its running threads and
        // would hold up the exit. With two threads a third script waits for a free one; that wait
        // does not count towards its time-out, which starts with the child.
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

// How long past the time-out a child that the engine's own interruption
// did not stop (it is inside native code) is given before it is killed.
constexpr qint64 killGraceMs = 1000;

// The child's environment: the locale and the time zone (the engine's dates
// and locale texts follow them) and sanitizer options; nothing else.
QProcessEnvironment engineEnvironment()
{
    const QProcessEnvironment own = QProcessEnvironment::systemEnvironment();
    QProcessEnvironment out;
    for (const QString &name : own.keys()) {
        if (name == u"LANG" || name == u"LANGUAGE" || name == u"TZ" || name.startsWith(u"LC_")
            || name.endsWith(u"SAN_OPTIONS"))
            out.insert(name, own.value(name));
    }
    return out;
}

QString signalText(int signal)
{
    switch (signal) {
    case SIGSEGV:
    case SIGBUS:
    case SIGABRT:
        return QStringLiteral("the script ran out of memory or stack (the engine stopped with signal %1)").arg(signal);
    default:
        return QStringLiteral("the script engine stopped with signal %1").arg(signal);
    }
}

// Runs the program text in the engine program and answers its answer
// document; throws ScriptError when there is none.
Json runEngineProgram(const QString &path, const QString &program, std::chrono::milliseconds timeout)
{
    namespace engine = scriptengine;
    Json request = Json::object();
    request[engine::keys::program] = program.toStdString();
    request[engine::keys::timeoutMs] = qint64(timeout.count());
    if (const std::size_t limit = g_memoryLimitBytes.load())
        request[engine::keys::memoryLimitBytes] = limit;

    QProcess child;
    child.setProgram(path);
    child.setProcessEnvironment(engineEnvironment());
    // Keeps the child from inheriting the application's working directory.
    child.setWorkingDirectory(QDir::rootPath());
    // What the engine has to say on a crash belongs in our own error output.
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start();
    // The child is killed and waited for before the throw, so that the QProcess is not destroyed
    // with a process still running.
    if (!child.waitForStarted(10000)) {
        child.kill();
        child.waitForFinished(5000);
        throw ScriptError(QStringLiteral("script engine not available: ") + child.errorString());
    }
    child.write(dumpJson(request));
    // QProcess buffers the request and sends it during the wait below; closing the channel then
    // gives the child its end of input. The same wait also collects the child's output, so a long
    // answer does not block on a full pipe.
    child.closeWriteChannel();
    // With the default time-out this waits 10000 + 1000 = 11000 ms, which leaves an interrupted
    // engine a second to report. The clamp is there because waitForFinished takes an int.
    if (!child.waitForFinished(int(std::min<qint64>(timeout.count() + killGraceMs, INT_MAX)))) {
        child.kill();
        child.waitForFinished(5000);
        throw ScriptError(QStringLiteral("script timed out"));
    }
    const QByteArray answer = child.readAllStandardOutput();
    if (child.exitStatus() == QProcess::CrashExit) {
        // After a crash on Unix, QProcess gives the signal number as the exit code. SIGXCPU and
        // SIGKILL are how the system enforces a CPU time limit, so both are reported as a
        // time-out.
        const int signal = child.exitCode();
        if (signal == SIGXCPU || signal == SIGKILL)
            throw ScriptError(QStringLiteral("script timed out"));
        throw ScriptError(signalText(signal));
    }
    // The answer is tried before the exit code is looked at, so a complete object counts even when
    // the child ended with a non-zero status. Cut-off JSON, or JSON that is not an object, falls
    // through to the errors below.
    try {
        // One level more than a configuration may have: the answer's own.
        JsonLimits limits = jsonLimits();
        limits.maxDepth += 1;
        Json parsed = parseJson(answer, limits);
        if (parsed.is_object())
            return parsed;
    } catch (const DecodeError &) {
        // no complete answer: below
    }
    if (child.exitCode() != 0) {
        throw ScriptError(
            QStringLiteral("the script ran out of memory or stack (the engine stopped with status %1)").arg(child.exitCode()));
    }
    throw ScriptError(QStringLiteral("the script engine gave no result"));
}

// The result of a worker run, with a failure held as text. This way runOverwriteScript raises a
// ScriptError whatever standard exception ended the run.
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
    // The closure holds its own copies, because it may start after the caller's arguments are
    // gone.
    return QtConcurrent::run(&scriptPool(), [script, config, timeout] { return runGuarded(script, config, timeout); });
}

} // namespace

std::chrono::milliseconds overwriteScriptTimeout()
{
    return std::chrono::milliseconds(g_timeoutMs.load());
}

// Applies to runs started afterwards; a run under way has its own copy of the value.
void setOverwriteScriptTimeout(std::chrono::milliseconds timeout)
{
    g_timeoutMs = timeout.count();
}

void setOverwriteScriptMemoryLimitForTesting(std::size_t bytes)
{
    g_memoryLimitBytes = bytes;
}

Json runOverwriteScriptBlocking(const QString &script, Json config)
{
    return runOverwriteScriptBlocking(script, std::move(config), overwriteScriptTimeout());
}

Json runOverwriteScriptBlocking(const QString &script, Json config, std::chrono::milliseconds timeout)
{
    // Checked first, because the string index below needs an object.
    if (!config.is_object())
        throw ScriptError(QStringLiteral("the configuration is not an object"));
    if (const auto it = config.find("proxy-providers"); it == config.end() || it->is_null())
        config["proxy-providers"] = Json::object();

    // The line break before the call matters: a script ending in "// done" would otherwise turn
    // main(...) into part of its comment. The call stands last, so its value is the value of the
    // whole program.
    const QString program
        = QStringLiteral("      ") + script + QStringLiteral("\n      main(") + jsonAsScript(config) + QStringLiteral(")\n    ");

    // The engine is a program of its own, run once per script.
    namespace engine = scriptengine;
    QString unavailable;
    const QString path = LateModule::programPath(engine::programName, &unavailable);
    if (path.isEmpty())
        throw ScriptError(QStringLiteral("script engine not available: ") + unavailable);

    const Json answer = runEngineProgram(path, program, timeout);
    const auto outcome = answer.find(engine::keys::outcome);
    // An outcome that is missing or not text becomes an empty string here, as get would throw on
    // another type.
    const std::string kind = outcome != answer.end() && outcome->is_string() ? outcome->get<std::string>() : std::string();
    if (kind == engine::outcomes::nothing)
        return config;
    if (kind == engine::outcomes::timedOut)
        throw ScriptError(QStringLiteral("script timed out"));
    if (kind == engine::outcomes::object) {
        const auto value = answer.find(engine::keys::value);
        if (value == answer.end() || !value->is_object())
            throw ScriptError(QStringLiteral("the result of main is not a configuration object"));
        return *value;
    }
    // The engine's text is passed on just for a failed outcome with a non-empty text; any other
    // answer that gets here ends in the general message.
    const auto text = answer.find(engine::keys::text);
    if (kind == engine::outcomes::failed && text != answer.end() && text->is_string() && !text->get<std::string>().empty())
        throw ScriptError(fromStd(text->get<std::string>()));
    throw ScriptError(QStringLiteral("the result of main is not a configuration object"));
}

QCoro::Task<Json> runOverwriteScript(QString script, Json config)
{
    QFuture<RunOutcome> future = runOnWorker(script, config, overwriteScriptTimeout());
    RunOutcome outcome;
    // The coroutine is suspended here while the worker blocks on the child.
    outcome = co_await future;
    if (outcome.failed)
        throw ScriptError(outcome.error);
    co_return std::move(outcome.value);
}

QCoro::Task<Json> runScriptOverProfile(QString script, Json config)
{
    // The full configuration stays in this coroutine while the script works on the reduced copy;
    // its two server keys are needed again afterwards.
    Json reduced = redactProxyConfig(config);
    Json result;
    result = co_await runOverwriteScript(std::move(script), std::move(reduced));
    // If the profile has 50 proxies and the script returns 2, the result has the 50 again. A key
    // that the profile lacks or holds as null stays as the script returned it.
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
    // Works on a copy, since runScriptOverProfile still needs the full entries.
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
            // Count and positions of the entries stay the same. An entry with name "A", type
            // "vmess" and a server keeps just "A" and "vmess"; one with a null type and no name
            // becomes "Node" and "ss".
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
                // Erasing a key that is not there does nothing, so no check is needed.
                provider.erase("url");
                provider.erase("path");
            }
        }
    }
    return out;
}

} // namespace tv::profiles
