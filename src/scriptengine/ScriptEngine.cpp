// The script engine program: one overwrite script per run, the exchange of
// ScriptEngineProgram.h over standard input and output.

#include "scriptengine/ScriptEngineProgram.h"

#include "base/AddressSanitizer.h"

#include <QCoreApplication>
#include <QJSEngine>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <sys/resource.h>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <thread>

#ifdef TV_ADDRESS_SANITIZER
#include <sanitizer/allocator_interface.h>
#endif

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

struct Result
{
    const char *outcome = tv::scriptengine::outcomes::failed;
    QString text; // the value's JSON form for an object, else why it failed
};

Result failedWith(const QString &text)
{
    return Result { tv::scriptengine::outcomes::failed, text };
}

Result evaluate(const QString &program, std::chrono::milliseconds timeout)
{
    using namespace tv::scriptengine::outcomes;
    QJSEngine engine;
    Watchdog watchdog(engine, timeout);
    QStringList exceptionTrace;
    const QJSValue value = engine.evaluate(program, QString(), 1, &exceptionTrace);
    if (watchdog.fired())
        return Result { timedOut, {} };
    if (!exceptionTrace.isEmpty() || value.isError())
        return failedWith(value.toString());
    if (value.isNull() || value.isUndefined())
        return Result { nothing, {} };
    if (!value.isObject() || value.isArray() || value.isCallable())
        return failedWith(QStringLiteral("main returned %1, not a configuration object").arg(QLatin1String(kindOf(value))));
    // A Promise (or anything with a callable "then") is not waited for.
    if (value.property(QStringLiteral("then")).isCallable()) {
        return failedWith(QStringLiteral("main returned a Promise; an overwrite script must return the configuration "
                                         "itself, not a Promise"));
    }
    const QJSValue stringify = engine.globalObject().property(QStringLiteral("JSON")).property(QStringLiteral("stringify"));
    const QJSValue text = stringify.call({ value });
    if (watchdog.fired())
        return Result { timedOut, {} };
    if (text.isError())
        return failedWith(text.toString());
    if (!text.isString())
        return failedWith(QStringLiteral("the result of main has no JSON form"));
    return Result { object, text.toString() };
}

Result evaluateGuarded(const QString &program, std::chrono::milliseconds timeout)
{
    try {
        return evaluate(program, timeout);
    } catch (const std::bad_alloc &) {
        return failedWith(QStringLiteral("the script ran out of memory"));
    } catch (const std::exception &e) {
        return failedWith(QString::fromUtf8(e.what()));
    } catch (...) {
        return failedWith(QStringLiteral("the script engine failed"));
    }
}

void setLimit(int resource, rlim_t limit)
{
    const rlimit value { limit, limit };
    ::setrlimit(resource, &value);
}

#ifdef TV_ADDRESS_SANITIZER
// The stand-in for the data limit in a sanitizer build, where no data limit
// can be set (the sanitizer's shadow memory alone is larger than any, so the
// first allocation past it would fail): a thread of its own ends the process
// once the live heap passes the limit, as an allocation past the data limit
// would. The engine's own pages (mapped, not allocated) are left to the
// sanitizer's RSS limit (__asan_default_options below).
void watchHeap(std::size_t limitBytes)
{
    std::thread([limitBytes] {
        for (;;) {
            if (__sanitizer_get_current_allocated_bytes() > limitBytes) {
                std::fputs("tarnvale-scriptengine: the script passed the memory limit\n", stderr);
                std::_Exit(3);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }).detach();
}
#endif

// The limits of this run. The CPU limit ends the process (SIGXCPU) when the
// engine's own interruption cannot reach it.
void limitThisProcess(qint64 timeoutMs, double memoryBytes)
{
    using namespace tv::scriptengine;
    setLimit(RLIMIT_CORE, 0);
    const double limit = memoryBytes > 0 ? std::min(memoryBytes, double(memoryLimitBytes)) : double(memoryLimitBytes);
#ifndef TV_ADDRESS_SANITIZER
    setLimit(RLIMIT_DATA, rlim_t(limit));
#else
    watchHeap(std::size_t(limit));
#endif
    const rlim_t seconds = rlim_t((std::max<qint64>(timeoutMs, 0) + 999) / 1000 + cpuGraceSeconds);
    const rlimit cpu { seconds, seconds + 1 };
    ::setrlimit(RLIMIT_CPU, &cpu);
}

std::string readAllInput()
{
    std::string in;
    char buffer[65536];
    for (;;) {
        const size_t n = std::fread(buffer, 1, sizeof buffer, stdin);
        in.append(buffer, n);
        if (n < sizeof buffer)
            break;
    }
    return in;
}

// Ends the process at once: nothing is left to release, and tearing down
// an engine that a script left in any state must not turn a finished run
// into a failed one.
[[noreturn]] void answerAndExit(const QByteArray &answer)
{
    std::fwrite(answer.constData(), 1, size_t(answer.size()), stdout);
    std::fflush(stdout);
    std::_Exit(0);
}

QByteArray answerFor(const Result &result)
{
    using namespace tv::scriptengine;
    if (result.outcome == std::string_view(outcomes::object)) {
        // The value's JSON form goes in as it is.
        return QByteArrayLiteral("{\"outcome\":\"object\",\"value\":") + result.text.toUtf8() + '}';
    }
    QJsonObject answer { { QLatin1String(keys::outcome), QLatin1String(result.outcome) } };
    if (result.outcome == std::string_view(outcomes::failed))
        answer.insert(QLatin1String(keys::text), result.text);
    return QJsonDocument(answer).toJson(QJsonDocument::Compact);
}

} // namespace

#ifdef TV_ADDRESS_SANITIZER
// The sanitizer's defaults for this program (options named in ASAN_OPTIONS
// still win): a resident-memory limit behind the heap limit above, and the
// engine's overflow of its own stack on a hostile script (a crash in the
// release build as well, contained by this process) ends the process by
// the signal, as it does there, instead of a sanitizer report.
extern "C" const char *__asan_default_options()
{
    return "hard_rss_limit_mb=768:handle_segv=0";
}
#endif

int main(int argc, char **argv)
{
    using namespace tv::scriptengine;
    const std::string input = readAllInput();
    const QJsonObject request = QJsonDocument::fromJson(QByteArray::fromStdString(input)).object();
    const QString program = request.value(QLatin1String(keys::program)).toString();
    const qint64 timeoutMs = qint64(request.value(QLatin1String(keys::timeoutMs)).toDouble(10000));
    limitThisProcess(timeoutMs, request.value(QLatin1String(keys::memoryLimitBytes)).toDouble(0));

    QCoreApplication app(argc, argv);
    if (!request.contains(QLatin1String(keys::program)))
        answerAndExit(answerFor(failedWith(QStringLiteral("no program was given to the script engine"))));

    // A thread of its own for the engine: the stack is ours to choose.
    Result result;
    QThread *engine = QThread::create([&] { result = evaluateGuarded(program, std::chrono::milliseconds(timeoutMs)); });
    engine->setStackSize(uint(engineStackBytes));
    engine->start();
    engine->wait();
    answerAndExit(answerFor(result));
}
