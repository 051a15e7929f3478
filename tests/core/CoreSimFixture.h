/*
 * Gives a test one object that wires a CoreClient to its own folder, event bus and log list, and
 * shuts the client down before detaching them. Events pass from the bus to RecordingListener, log
 * lines from AppLogger's sink to logs. Variables set through SimEnv must be in place before the
 * core starts, as a process receives its environment at launch. The logger sink and the support
 * folder are set on process-wide instances, so only one fixture should exist at a time.
 */
#pragma once

// Runs the real core stand-in (bin/core-sim) behind a CoreClient on a socket in
// a private temporary folder, and records what reaches the event bus and the log.

#include "base/AppLogger.h"
#include "base/AppPaths.h"
#include "core/CoreClient.h"
#include "core/CoreEventBus.h"
#include "support/WaitTask.h"

#include <QCoroTask>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

namespace coretest {

// Runs a task to its end and hands back its value or raises its exception.
template<typename T>
T await(QCoro::Task<T> task)
{
    // A QCoro task can be moved but not copied.
    return tv::test::wait(std::move(task));
}

struct RecordingListener : tv::core::CoreEventListener
{
    QList<tv::core::Log> logs;
    QList<tv::core::Delay> delays;
    QList<tv::core::TrackerInfo> requests;
    QStringList loaded;
    QStringList crashes;

    void onLog(const tv::core::Log &log) override { logs.append(log); }
    void onDelay(const tv::core::Delay &delay) override { delays.append(delay); }
    void onRequest(const tv::core::TrackerInfo &connection) override { requests.append(connection); }
    void onLoaded(const QString &name) override { loaded.append(name); }
    void onCrash(const QString &message) override { crashes.append(message); }
};

// Environment of the next core started; removed again when the guard goes.
class SimEnv
{
public:
    SimEnv() = default;
    SimEnv(std::initializer_list<std::pair<const char *, QByteArray>> values)
    {
        for (const auto &[k, v] : values)
            set(k, v);
    }
    ~SimEnv()
    {
        for (const QByteArray &k : m_keys)
            qunsetenv(k.constData());
    }
    void set(const char *key, const QByteArray &value)
    {
        qputenv(key, value);
        m_keys.append(key);
    }

private:
    // Holds copies of the names, so the caller's strings need not outlive the guard. A key set
    // twice is listed twice, and unsetting it again does no harm.
    QList<QByteArray> m_keys;
};

struct LogLine
{
    tv::LogLevel level;
    QString line;
};

class CoreSimFixture
{
public:
    explicit CoreSimFixture(tv::core::CoreClientOptions options = {})
    {
        // By default a failed QVERIFY returns from the constructor, leaving client null; the
        // destructor checks for that.
        QVERIFY(m_dir.isValid());
        home = m_dir.filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        // The core's home directory (where init points the core) is the fixture's.
        tv::AppPaths::instance().setOverride(tv::AppPaths::Dir::support, home);
        // The caller's socketPath and bus are always replaced, but a corePath it has set is kept,
        // so a test can run another program as the core.
        options.socketPath = m_dir.filePath(QStringLiteral("core.sock"));
        if (options.corePath.isEmpty())
            options.corePath = QStringLiteral(TV_BIN_DIR "/core-sim");
        options.bus = &bus;
        bus.addListener(&events);
        // Attached before the client is built, so lines logged during its construction are
        // recorded too.
        tv::AppLogger::instance().setSink([this](tv::LogLevel level, const QString &line) { logs.append({ level, line }); });
        client = std::make_unique<tv::core::CoreClient>(options);
    }
    ~CoreSimFixture()
    {
        // destroy() is awaited while the client, bus and sink are all still in place, so its
        // coroutine has a live object to work on and what it logs is recorded.
        if (client)
            await(client->destroy());
        client.reset();
        bus.removeListener(&events);
        tv::AppLogger::instance().setSink({});
    }

    QString path(const QString &name) const { return m_dir.filePath(name); }

    void writeConfig(const QByteArray &yaml) const
    {
        QFile f(QDir(home).filePath(QStringLiteral("config.yaml")));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(yaml);
    }

    bool logged(tv::LogLevel level, const QString &part) const
    {
        // The level must match exactly; the text may stand anywhere in the line, with the same
        // letter case.
        for (const LogLine &l : logs) {
            if (l.level == level && l.line.contains(part))
                return true;
        }
        return false;
    }

    // Declared before client and so destroyed after it, as the client holds a pointer to the bus.
    tv::core::CoreEventBus bus;
    RecordingListener events;
    QList<LogLine> logs;
    QString home;
    std::unique_ptr<tv::core::CoreClient> client;

private:
    // A Unix socket path must fit in roughly a hundred bytes, folder included, so keep this prefix
    // short.
    QTemporaryDir m_dir { QDir::tempPath() + QStringLiteral("/tvcore-XXXXXX") };
};

inline QByteArray simConfig(int mixedPort = 0)
{
    // The literals join into one string, so each entry needs its own "\n"; Auto's entry runs over
    // two literals.
    QByteArray yaml = "proxies:\n"
                      "  - {name: alpha, type: ss, server: 127.0.0.1, port: 1}\n"
                      "  - {name: beta, type: trojan, server: 127.0.0.1, port: 2}\n"
                      "  - {name: gamma-timeout, type: vmess, server: 127.0.0.1, port: 3}\n"
                      "proxy-groups:\n"
                      "  - {name: Main, type: select, proxies: [Auto, alpha, beta, DIRECT], icon: main.png}\n"
                      "  - {name: Auto, type: url-test, proxies: [alpha, beta, gamma-timeout], url: 'https://probe.invalid/t', "
                      "hidden: true}\n"
                      "proxy-providers:\n"
                      "  remote: {type: http, url: 'https://sub.invalid/p', path: ./p/remote.yaml}\n"
                      "rule-providers:\n"
                      "  ads: {type: file, path: ./r/ads.yaml, behavior: domain}\n";
    // Zero or a negative port adds no line; 7890 appends "mixed-port: 7890" as a top-level key.
    if (mixedPort > 0)
        yaml += "mixed-port: " + QByteArray::number(mixedPort) + "\n";
    return yaml;
}

} // namespace coretest
