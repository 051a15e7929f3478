#pragma once

// Runs the system-integration backends against the tool recorders of
// tools/recorders: each test case gets a fresh log file and sets the canned
// answers it needs; both go away with the fixture.

#include "base/Json.h"
#include "core/SystemTools.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace coretest {

struct RecordedRun
{
    QString tool;
    QStringList args;
};

class RecorderFixture
{
public:
    RecorderFixture()
    {
        m_log = m_dir.filePath(QStringLiteral("tools.log"));
        set("TV_RECORDER_LOG", m_log.toUtf8());
    }
    ~RecorderFixture()
    {
        for (const QByteArray &key : m_keys)
            qunsetenv(key.constData());
    }

    // The recorder of every tool.
    static tv::core::SystemToolPaths paths()
    {
        const QString dir = QStringLiteral(TV_BIN_DIR "/recorders/");
        tv::core::SystemToolPaths p;
        p.networksetup = dir + QStringLiteral("networksetup");
        p.route = dir + QStringLiteral("route");
        p.stat = dir + QStringLiteral("stat");
        p.osascript = dir + QStringLiteral("osascript");
        p.pkexec = dir + QStringLiteral("pkexec");
        p.setcap = dir + QStringLiteral("setcap");
        p.getcap = dir + QStringLiteral("getcap");
        return p;
    }

    // An environment variable for the runs that follow.
    void set(const char *key, const QByteArray &value)
    {
        qputenv(key, value);
        m_keys.append(key);
    }

    // Every run logged so far, in the order the runs wrote their lines.
    QList<RecordedRun> runs() const
    {
        QList<RecordedRun> out;
        QFile file(m_log);
        if (!file.open(QIODevice::ReadOnly))
            return out;
        while (!file.atEnd()) {
            const QByteArray line = file.readLine().trimmed();
            if (line.isEmpty())
                continue;
            const tv::Json j = tv::parseJson(line);
            RecordedRun run;
            run.tool = QString::fromStdString(j.at("tool").get<std::string>());
            for (const tv::Json &a : j.at("args"))
                run.args.append(QString::fromStdString(a.get<std::string>()));
            out.append(run);
        }
        return out;
    }

    // The argument lists of one tool's runs.
    QList<QStringList> argsOf(const QString &tool) const
    {
        QList<QStringList> out;
        for (const RecordedRun &r : runs()) {
            if (r.tool == tool)
                out.append(r.args);
        }
        return out;
    }

    void clearLog() const { QFile::remove(m_log); }

private:
    QTemporaryDir m_dir;
    QString m_log;
    QList<QByteArray> m_keys;
};

} // namespace coretest
