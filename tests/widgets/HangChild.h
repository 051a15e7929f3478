#pragma once

// Hostile input that once froze the window is laid out in a child process (the
// test program run again) under a watchdog: a fault that comes back fails its
// test instead of hanging the whole suite. The watchdog is far above what the
// work costs (milliseconds), so a loaded machine never trips it.
//
// The test program's main() calls HangChild::runIfAsked() first; a test calls
// HangChild::run(name), and the child runs the case registered under `name`,
// prints what it reports on its first line of output and ends.

#include <QCoreApplication>
#include <QHash>
#include <QProcess>
#include <QString>
#include <cstdio>
#include <functional>

namespace tv::test {

class HangChild
{
public:
    using Case = std::function<QString()>;

    static QHash<QString, Case> &cases()
    {
        static QHash<QString, Case> all;
        return all;
    }

    // In the child: runs the case named by the environment and returns its
    // exit status; -1 in the test program itself.
    static int runIfAsked()
    {
        const QString name = qEnvironmentVariable(variable);
        if (name.isEmpty())
            return -1;
        const auto it = cases().constFind(name);
        if (it == cases().constEnd())
            return 3;
        const QByteArray report = (*it)().toUtf8();
        std::fwrite(report.constData(), 1, size_t(report.size()), stdout);
        std::fputc('\n', stdout);
        std::fflush(stdout);
        return 0;
    }

    struct Result
    {
        bool finished = false; // ended by itself before the watchdog
        int exitCode = -1;
        QString report;
    };

    static Result run(const QString &name, int watchdogMs = 60000)
    {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QString::fromLatin1(variable), name);
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::SeparateChannels);
        child.start(QCoreApplication::applicationFilePath(), {});
        Result result;
        if (!child.waitForStarted(watchdogMs))
            return result;
        result.finished = child.waitForFinished(watchdogMs);
        if (!result.finished) {
            child.kill();
            child.waitForFinished(5000);
            return result;
        }
        result.exitCode = child.exitStatus() == QProcess::NormalExit ? child.exitCode() : -1;
        result.report = QString::fromUtf8(child.readAllStandardOutput()).section(u'\n', 0, 0);
        return result;
    }

private:
    static constexpr const char *variable = "TV_HANG_CHILD_CASE";
};

} // namespace tv::test
