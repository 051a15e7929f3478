#pragma once

// One running instance per user: an exclusive, non-blocking lock on
// "TarnvaleCore.lock" in the support directory, held until the process ends,
// and a local socket over which a second start asks the running instance to
// show its window before it leaves.

#include "base/SocketPath.h"

#include <QObject>
#include <QString>

class QLocalServer;

namespace tv::app {

// The support directory joined with "TarnvaleCore.lock".
QString lockFilePath();

struct LockOutcome
{
    enum class Kind { acquired, heldElsewhere, failed };
    Kind kind = Kind::failed;
    QString reason; // for failed: what went wrong, for the error view

    bool acquired() const { return kind == Kind::acquired; }
};

// Creates the file when missing, opens it for writing (truncated) and takes an
// exclusive lock without waiting. The open file stays with the process-wide
// holder until exit; the descriptor is not inherited by child processes (the
// core), so the lock ends with this process. In the process itself each call
// opens the file anew, so a second call contends like a second process would.
LockOutcome acquireSingleInstanceLock(const QString &path);

// Closes what the holder keeps (tests that take the lock more than once).
void releaseSingleInstanceLocks();

// The socket over which a second start asks for the window: in the user's
// private runtime directory (the support directory when there is none), named
// after the support directory so that two homes never meet. Where that path
// does not fit in a socket address, in the user's short private socket folder
// (base/SocketPath.h) with a note saying so; no path when there is none.
SocketPathChoice showRequestSocketPath(const QString &supportDir);

// Asks the instance listening at `socketPath` to show its window. False when
// nothing listens or it does not answer within `timeoutMs`.
bool requestShowFromRunningInstance(const QString &socketPath, int timeoutMs = 1000);

// The running instance's side: emits showRequested for each request.
class ShowRequestServer : public QObject
{
    Q_OBJECT

public:
    explicit ShowRequestServer(QObject *parent = nullptr);
    ~ShowRequestServer() override;

    // Listens at `socketPath` (a stale socket file of a crashed run is
    // replaced: only the lock holder ever calls this).
    bool listen(const QString &socketPath);
    // Why the last listen failed.
    QString errorString() const;

Q_SIGNALS:
    void showRequested();

private:
    QLocalServer *m_server;
};

} // namespace tv::app
