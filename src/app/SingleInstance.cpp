/*
 * Lets one process own the application and gives later starts a way to reach it. The owner takes
 * the file lock and then listens through ShowRequestServer; a start that finds the lock held
 * elsewhere sends a short text line over the socket and waits for the answer. Both sides must
 * derive the socket path from the same support directory.
 */
#include "app/SingleInstance.h"

#include "base/AppPaths.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>
#include <vector>

namespace tv::app {

namespace {

// The open lock files of the process; closed only at exit.
std::vector<int> &heldDescriptors()
{
    static std::vector<int> fds;
    return fds;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

const QByteArray showRequest = QByteArrayLiteral("show\n");
const QByteArray showAnswer = QByteArrayLiteral("ok\n");

} // namespace

QString lockFilePath()
{
    return QDir(AppPaths::instance().getHomeDirPath()).filePath(QStringLiteral("TarnvaleCore.lock"));
}

LockOutcome acquireSingleInstanceLock(const QString &path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return { LockOutcome::Kind::failed, QStringLiteral("Cannot open the lock file %1: %2").arg(path, errnoText(errno)) };
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        // Saved before close(), which may overwrite errno.
        const int error = errno;
        ::close(fd);
        if (error == EWOULDBLOCK)
            return { LockOutcome::Kind::heldElsewhere, {} };
        return { LockOutcome::Kind::failed, QStringLiteral("Cannot lock the lock file %1: %2").arg(path, errnoText(error)) };
    }
    // The lock lasts as long as this descriptor stays open, so it is kept in the process-wide list
    // instead of being closed on return.
    heldDescriptors().push_back(fd);
    return { LockOutcome::Kind::acquired, {} };
}

void releaseSingleInstanceLocks()
{
    for (int fd : heldDescriptors())
        ::close(fd);
    // Clearing prevents a second call from closing numbers that the system may have given to other
    // files by then.
    heldDescriptors().clear();
}

SocketPathChoice showRequestSocketPath(const QString &supportDir)
{
    QString dir = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (dir.isEmpty())
        dir = supportDir;
    // The path is cleaned first, so a trailing slash does not change the name. The first 16 hex
    // digits keep the file name at 30 characters, which matters because socket addresses are
    // short.
    const QByteArray digest = QCryptographicHash::hash(QDir::cleanPath(supportDir).toUtf8(), QCryptographicHash::Sha256).toHex();
    return socketPathIn(dir, QStringLiteral("tarnvale-") + QString::fromLatin1(digest.left(16)) + QStringLiteral(".sock"));
}

bool requestShowFromRunningInstance(const QString &socketPath, int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(socketPath);
    // The timeout applies to each wait separately, so the whole exchange can take longer than
    // timeoutMs.
    if (!socket.waitForConnected(timeoutMs))
        return false;
    socket.write(showRequest);
    if (!socket.waitForBytesWritten(timeoutMs))
        return false;
    // The answer tells that the request was read before this process leaves.
    while (socket.bytesAvailable() < showAnswer.size()) {
        if (!socket.waitForReadyRead(timeoutMs))
            return false;
    }
    return socket.readAll().startsWith(showAnswer);
}

ShowRequestServer::ShowRequestServer(QObject *parent)
    : QObject(parent)
    , m_server(new QLocalServer(this))
{
    // Has to be set before listen(), since the access rights are applied when the socket is
    // created.
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, [this] {
        // One signal can stand for several waiting connections, so the queue is emptied.
        while (QLocalSocket *socket = m_server->nextPendingConnection()) {
            connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
            connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
                // Only the one fixed request is understood; anything else closes.
                if (socket->bytesAvailable() > 64) {
                    socket->abort();
                    return;
                }
                // A request may arrive in pieces: "sh" alone stays buffered until a later read
                // completes the line.
                if (!socket->canReadLine())
                    return;
                const QByteArray line = socket->readLine();
                if (line == showRequest) {
                    socket->write(showAnswer);
                    // The answer is pushed out before the signal, so the other process need not
                    // wait for the slots that show the window.
                    socket->flush();
                    Q_EMIT showRequested();
                }
                socket->disconnectFromServer();
            });
        }
    });
}

ShowRequestServer::~ShowRequestServer() = default;

bool ShowRequestServer::listen(const QString &socketPath)
{
    // A leftover socket file would make listen() fail with the address in use.
    QLocalServer::removeServer(socketPath);
    return m_server->listen(socketPath);
}

QString ShowRequestServer::errorString() const
{
    return m_server->errorString();
}

} // namespace tv::app
