#pragma once
// An X server of our own (Xvfb) on a free display, for the benchmarks that
// measure under X11 (the xcb platform) as well as offscreen. Ended with the
// object.

#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace tv::bench {

class XServer
{
public:
    ~XServer()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.terminate();
            if (!m_process.waitForFinished(5000))
                m_process.kill();
            m_process.waitForFinished();
        }
    }

    // The display's name (":N"), empty when no Xvfb could be started; `why` says why.
    QString start(QString *why)
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty()) {
            *why = QStringLiteral("Xvfb is not installed (package xvfb)");
            return {};
        }
        for (int n = 140; n < 200; ++n) {
            const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(n);
            if (QFile::exists(socket) || QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(n)))
                continue;
            m_process.setStandardOutputFile(QProcess::nullDevice());
            m_process.setStandardErrorFile(QProcess::nullDevice());
            m_process.start(xvfb, { QStringLiteral(":%1").arg(n), QStringLiteral("-screen"), QStringLiteral("0"),
                                    QStringLiteral("1400x900x24"), QStringLiteral("-nolisten"), QStringLiteral("tcp") });
            if (!m_process.waitForStarted(5000))
                break;
            // Up when its socket is there; gone when another server took the
            // display meanwhile (then the next one).
            for (int i = 0; i < 100 && m_process.state() == QProcess::Running && !QFile::exists(socket); ++i)
                m_process.waitForFinished(50);
            if (m_process.state() == QProcess::Running && QFile::exists(socket))
                return QStringLiteral(":%1").arg(n);
            m_process.kill();
            m_process.waitForFinished();
        }
        *why = QStringLiteral("no Xvfb could be started");
        return {};
    }

private:
    QProcess m_process;
};

} // namespace tv::bench
