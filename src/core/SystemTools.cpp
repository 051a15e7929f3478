/*
 * Runs an external program without blocking the event loop and reports how it ended. runTool waits
 * for the process signals through a completer and fills a ToolRun, which describe turns into a
 * readable failure text.
 */
#include "core/SystemTools.h"

#include "core/Completer.h"

#include <QProcess>
#include <QTimer>
#include <memory>

namespace tv::core {

// The order of the checks matters: an exit code means something only for a run that started and
// was not stopped by the timeout.
QString ToolRun::describe(const QString &program) const
{
    if (!started)
        return program + QStringLiteral(" could not be started");
    if (timedOut)
        return program + QStringLiteral(" did not finish in time");
    QString text = program + QStringLiteral(" exited with ") + QString::number(exitCode);
    const QString reason = errorOutput.trimmed();
    if (!reason.isEmpty())
        text += QStringLiteral(": ") + reason;
    return text;
}

QCoro::Task<ToolRun> runTool(QString program, QStringList arguments, int timeoutMs)
{
    // The process lives until this coroutine ends; its signals complete the
    // completer, which resumes us on a later turn of the event loop.
    auto process = std::make_unique<QProcess>();
    Completer<bool> ended;
    auto timedOut = std::make_shared<bool>(false);
    QProcess *p = process.get();
    QObject::connect(p, &QProcess::finished, p, [ended](int, QProcess::ExitStatus) mutable { ended.complete(true); });
    QObject::connect(p, &QProcess::errorOccurred, p, [ended](QProcess::ProcessError error) mutable {
        // Other errors are ignored here because a process that did start still emits finished,
        // also after a crash or a kill.
        if (error == QProcess::FailedToStart)
            ended.complete(false);
    });
    QTimer timer;
    // A negative timeout means waiting without limit.
    if (timeoutMs >= 0) {
        timer.setSingleShot(true);
        QObject::connect(&timer, &QTimer::timeout, p, [p, timedOut] {
            *timedOut = true;
            // Killing does not resume the coroutine directly; the finished signal that follows
            // does.
            p->kill();
        });
    }
    // Keeps error text out of the output that callers parse.
    p->setProcessChannelMode(QProcess::SeparateChannels);
    p->start(program, arguments, QIODevice::ReadOnly);
    if (timeoutMs >= 0)
        timer.start(timeoutMs);

    const std::optional<bool> finished = co_await ended.wait();
    timer.stop();

    ToolRun run;
    run.started = finished.value_or(false);
    if (!run.started)
        co_return run;
    run.timedOut = *timedOut;
    if (p->exitStatus() == QProcess::NormalExit && !run.timedOut)
        run.exitCode = p->exitCode();
    run.output = QString::fromUtf8(p->readAllStandardOutput());
    run.errorOutput = QString::fromUtf8(p->readAllStandardError());
    co_return run;
}

} // namespace tv::core
