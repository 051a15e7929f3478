#pragma once

// The operating system's own proxy settings, pointed at the core's mixed port
// while the proxy runs with the system-proxy setting on, and put back when it
// stops and when the application exits.
//
// One interface, one implementation per platform (chosen by the build):
//   macOS   NetworkSetupProxy: every enabled network service, through networksetup
//   Linux   GnomeSystemProxy: the desktop proxy of GSettings (org.gnome.system.proxy)
// and RecordingSystemProxy for tests of the callers.
//
// Calls answer false when the change was not made (a tool failed, the desktop
// has no such setting); failureReason() then says why. GUI thread only.

#include <QCoroTask>
#include <QList>
#include <QString>
#include <QStringList>

namespace tv::core {

class SystemProxy
{
public:
    virtual ~SystemProxy() = default;

    // The platform's implementation, created at first use and kept until exit.
    static SystemProxy &instance();

    // Proxies of the system to 127.0.0.1:port; the bypass list stays direct.
    virtual QCoro::Task<bool> set(int port, QStringList bypassDomains) = 0;
    // Takes the proxies of set() away again.
    virtual QCoro::Task<bool> clear() = 0;

    // Whether a clear() now would have nothing to put back: nothing of ours
    // is set and no earlier run left anything to undo. Answered without
    // reaching the system's settings; false when that cannot be told.
    virtual bool nothingToClear() const { return false; }

    // Why the last call answered false ("" after a call that succeeded).
    QString failureReason() const { return m_failureReason; }

protected:
    QString m_failureReason;
};

// Remembers every call and answers what the test chose.
class RecordingSystemProxy : public SystemProxy
{
public:
    struct Call
    {
        QString method; // "set" or "clear"
        int port = 0;
        QStringList bypassDomains;
    };

    QList<Call> calls;
    bool answer = true;
    QString reason; // the failure reason when answer is false

    QCoro::Task<bool> set(int port, QStringList bypassDomains) override;
    QCoro::Task<bool> clear() override;
};

} // namespace tv::core
