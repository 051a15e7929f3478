#include "scriptengine/ScriptEngineModule.h"

#include <QJSEngine>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>
#include <type_traits>

namespace {

// Interrupts the engine when the run has not ended in time.
class Watchdog
{
public:
    Watchdog(QJSEngine &engine, std::chrono::milliseconds timeout)
        : m_thread([this, &engine, timeout] {
            std::unique_lock lock(m_mutex);
            if (!m_done.wait_for(lock, timeout, [this] { return m_finished; })) {
                m_fired = true;
                engine.setInterrupted(true);
            }
        })
    {
    }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_finished = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    bool fired()
    {
        std::lock_guard lock(m_mutex);
        return m_fired;
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_finished = false;
    bool m_fired = false;
    std::thread m_thread;
};

const char *kindOf(const QJSValue &value)
{
    if (value.isArray())
        return "an array";
    if (value.isString())
        return "a text";
    if (value.isNumber())
        return "a number";
    if (value.isBool())
        return "a boolean";
    if (value.isCallable())
        return "a function";
    return "not an object";
}

int evaluate(const QString &program, std::chrono::milliseconds timeout, QString &out)
{
    using namespace tv::scriptengine;
    QJSEngine engine;
    Watchdog watchdog(engine, timeout);
    QStringList exceptionTrace;
    const QJSValue value = engine.evaluate(program, QString(), 1, &exceptionTrace);
    if (watchdog.fired())
        return timedOut;
    if (!exceptionTrace.isEmpty() || value.isError()) {
        out = value.toString();
        return failed;
    }
    if (value.isNull() || value.isUndefined())
        return nothing;
    if (!value.isObject() || value.isArray() || value.isCallable()) {
        out = QStringLiteral("main returned %1, not a configuration object").arg(QLatin1String(kindOf(value)));
        return failed;
    }
    // A Promise (or anything with a callable "then") is not waited for.
    if (value.property(QStringLiteral("then")).isCallable()) {
        out = QStringLiteral("main returned a Promise; an overwrite script must return the configuration "
                             "itself, not a Promise");
        return failed;
    }
    const QJSValue stringify = engine.globalObject().property(QStringLiteral("JSON")).property(QStringLiteral("stringify"));
    const QJSValue text = stringify.call({ value });
    if (watchdog.fired())
        return timedOut;
    if (text.isError()) {
        out = text.toString();
        return failed;
    }
    if (!text.isString()) {
        out = QStringLiteral("the result of main has no JSON form");
        return failed;
    }
    out = text.toString();
    return object;
}

} // namespace

extern "C" Q_DECL_EXPORT int tarnvale_script_evaluate(const QString *program, qint64 timeoutMs, QString *out)
{
    // Nothing may unwind into the program's frames across this C boundary.
    try {
        return evaluate(*program, std::chrono::milliseconds(timeoutMs), *out);
    } catch (const std::exception &e) {
        *out = QString::fromUtf8(e.what());
    } catch (...) {
        *out = QStringLiteral("the script engine failed");
    }
    return tv::scriptengine::failed;
}

static_assert(std::is_same_v<decltype(&tarnvale_script_evaluate), TvScriptEvaluate>);
