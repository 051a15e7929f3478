#pragma once

// The outside programs that the system integration runs (the proxy and DNS
// settings of macOS, the core's privileges on both platforms), and the one way
// they are run: by absolute path with an argument list, never through a shell.
//
// The paths are settings so that tests run the recorders of tools/ instead.
// GUI thread only.

#include <QCoroTask>
#include <QString>
#include <QStringList>

namespace tv::core {

struct SystemToolPaths
{
    QString networksetup = QStringLiteral("/usr/sbin/networksetup");
    QString route = QStringLiteral("/sbin/route");
    QString stat = QStringLiteral("/usr/bin/stat");
    QString osascript = QStringLiteral("/usr/bin/osascript");
    QString pkexec = QStringLiteral("/usr/bin/pkexec");
    QString setcap = QStringLiteral("/usr/sbin/setcap");
    QString getcap = QStringLiteral("/usr/sbin/getcap");
};

// The outcome of one run of a tool.
struct ToolRun
{
    bool started = false; // false: the program could not be run at all
    bool timedOut = false; // killed after the time limit
    int exitCode = -1; // -1 unless it exited normally
    QString output; // standard output as UTF-8 text
    QString errorOutput; // standard error as UTF-8 text

    // Ran, exited by itself with status 0.
    bool succeeded() const { return started && !timedOut && exitCode == 0; }
    // A short text for logs: "<program> could not be started", "... exited with 3: <stderr>".
    QString describe(const QString &program) const;
};

// How long a tool may run before it is killed. The administrator password
// dialogs (osascript, pkexec) wait for a person and run without a limit.
inline constexpr int defaultToolTimeoutMs = 30000;

// Runs `program` with `arguments` and waits for it to end (on the event loop).
// timeoutMs < 0: no limit.
QCoro::Task<ToolRun> runTool(QString program, QStringList arguments, int timeoutMs = defaultToolTimeoutMs);

} // namespace tv::core
