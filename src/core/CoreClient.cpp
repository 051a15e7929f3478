#include "core/CoreClient.h"

#include "base/AppLogger.h"
#include "core/CoreEventBus.h"
#include "core/CoreUtils.h"
#include "core/PeerCredentials.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QProcess>
#include <QRandomGenerator>

namespace tv::core {

QString coreSocketPath()
{
    static const QString path = QStringLiteral("/tmp/TarnvaleCoreSocket_")
        + QString::number(QRandomGenerator::global()->bounded(10000)) + QStringLiteral(".sock");
    return path;
}

QString coreBinaryPath()
{
    const QFileInfo exe(QCoreApplication::applicationFilePath());
    const QString dir = exe.canonicalPath().isEmpty() ? exe.absolutePath() : exe.canonicalPath();
    return QDir(dir).filePath(QStringLiteral("TarnvaleCore"));
}

QCoro::Task<std::optional<Json>> CoreClientBase::invoke(ActionMethod method, Json data, std::optional<qint64> timeoutMs,
                                                        std::function<void()> onSent)
{
    std::optional<ActionResult> answer;
    answer = co_await invokeResult(method, std::move(data), timeoutMs, std::move(onSent));
    if (!answer)
        co_return std::nullopt;
    co_return answer->data;
}

struct CoreClient::Connection
{
    QPointer<QLocalSocket> socket;
    QByteArray buffer;
    bool done = false;
};

CoreClient::CoreClient(CoreClientOptions options, QObject *parent)
    : CoreClientBase(parent)
    , m_options(std::move(options))
    , m_clock(m_options.clock ? m_options.clock : &defaultClock())
    , m_bus(m_options.bus ? m_options.bus : &CoreEventBus::instance())
{
    if (m_options.socketPath.isEmpty())
        m_options.socketPath = coreSocketPath();
    if (m_options.corePath.isEmpty())
        m_options.corePath = coreBinaryPath();
    listen();
}

CoreClient::~CoreClient()
{
    *m_alive = false;
    completeAllPending();
    if (m_current && m_current->socket) {
        m_current->socket->disconnect(this);
        m_current->socket->abort();
    }
    // A core still running is asked to end, and killed when it does not.
    const auto processes = findChildren<QProcess *>();
    for (QProcess *process : processes) {
        process->disconnect(this);
        if (process->state() == QProcess::NotRunning)
            continue;
        process->terminate();
        if (!process->waitForFinished(1000)) {
            process->kill();
            process->waitForFinished(1000);
        }
    }
    if (m_server) {
        m_server->close();
        deleteIfExists(m_options.socketPath);
    }
}

CoreClient &CoreClient::instance()
{
    static CoreClient *client = new CoreClient();
    return *client;
}

QString CoreClient::socketPath() const
{
    return m_server ? m_server->fullServerName() : m_options.socketPath;
}

std::optional<qint64> CoreClient::coreProcessId() const
{
    if (!m_process || m_process->state() == QProcess::NotRunning)
        return std::nullopt;
    return m_process->processId();
}

// ---- listening --------------------------------------------------------------

QLocalServer *CoreClient::bindSocket()
{
    deleteIfExists(m_options.socketPath);
    auto *server = new QLocalServer(this);
    // Owner only: the socket file is made inaccessible to other users.
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_options.socketPath)) {
        AppLogger::instance().log(QStringLiteral("bind core socket ") + m_options.socketPath + QStringLiteral(" failed: ")
                                      + server->errorString(),
                                  LogLevel::warning);
        delete server;
        return nullptr;
    }
    connect(server, &QLocalServer::newConnection, this, &CoreClient::onNewConnection);
    return server;
}

QCoro::Task<> CoreClient::listen()
{
    auto alive = m_alive;
    // Three tries, 200 ms apart (a file left behind, a slow cleanup).
    QLocalServer *server = nullptr;
    for (int attempt = 0; attempt < 3 && *alive; ++attempt) {
        server = bindSocket();
        if (server)
            break;
        co_await sleepFor(200, clock());
    }
    if (!*alive)
        co_return;
    if (!server) {
        const QString error = QStringLiteral("cannot listen on the core socket ") + m_options.socketPath;
        AppLogger::instance().log(error, LogLevel::error);
        m_listening.complete(error);
        co_return;
    }
    m_server = server;
    m_listening.complete(QString());
}

QCoro::Task<QString> CoreClient::waitListening()
{
    std::optional<QString> result;
    result = co_await m_listening.wait(-1, clock());
    co_return result.value_or(QStringLiteral("the core socket is not listening"));
}

// ---- connections ------------------------------------------------------------

void CoreClient::onNewConnection()
{
    while (m_server && m_server->hasPendingConnections()) {
        QLocalSocket *socket = m_server->nextPendingConnection();
        if (!socket)
            continue;
        const std::optional<qint64> peer = peerProcessId(socket->socketDescriptor());
        const std::optional<qint64> core = coreProcessId();
        if (!peer || !core || *peer != *core) {
            const qint64 pid = peer.value_or(-1);
            AppLogger::instance().log(QStringLiteral("refused a core socket connection from process ") + QString::number(pid),
                                      LogLevel::warning);
            socket->abort();
            socket->deleteLater();
            Q_EMIT peerRefused(pid);
            continue;
        }

        // A newer connection of the core replaces the older one.
        closeConnection();

        auto conn = std::make_shared<Connection>();
        conn->socket = socket;
        m_current = conn;
        connect(socket, &QLocalSocket::readyRead, this, [this, conn] { onReadyRead(conn); });
        connect(socket, &QLocalSocket::disconnected, this, [this, conn] { onDone(conn); });
        m_connection.complete(QPointer<QLocalSocket>(socket));
        m_startOutcome.complete(QString());
        if (socket->bytesAvailable() > 0)
            onReadyRead(conn);
    }
}

bool CoreClient::closeConnection()
{
    if (!m_connection.isCompleted())
        return false;
    m_connection = Completer<QPointer<QLocalSocket>>();
    std::shared_ptr<Connection> old = std::move(m_current);
    m_current.reset();
    if (!old)
        return false;
    if (old->socket) {
        QLocalSocket *socket = old->socket;
        socket->abort();
        socket->deleteLater();
    }
    // Our own close ends the input as much as the core's exit does.
    onDone(old);
    return true;
}

void CoreClient::onReadyRead(const std::shared_ptr<Connection> &conn)
{
    if (!conn->socket || conn->done)
        return;
    conn->buffer += conn->socket->readAll();
    // Lines end at "\n", "\r\n" or "\r"; the half of a "\r\n" split across two
    // reads leaves an empty line behind, which is dropped like any blank one.
    qsizetype start = 0;
    for (qsizetype i = 0; i < conn->buffer.size(); ++i) {
        const char c = conn->buffer.at(i);
        if (c != '\n' && c != '\r')
            continue;
        m_lines.append(conn->buffer.mid(start, i - start));
        if (c == '\r' && i + 1 < conn->buffer.size() && conn->buffer.at(i + 1) == '\n')
            ++i;
        start = i + 1;
    }
    conn->buffer.remove(0, start);
    if (!m_processingLines)
        processLines();
}

void CoreClient::onDone(const std::shared_ptr<Connection> &conn)
{
    if (conn->done)
        return;
    conn->done = true;
    CoreEvent crash;
    crash.type = CoreEventType::crash;
    crash.data = "socket done";
    m_bus->add(crash);
    m_exit.complete(true);
}

// Lines are handled one after another in arrival order, so events reach the
// bus in the order the core sent them even when a long one is decoded on a
// worker thread.
QCoro::Task<> CoreClient::processLines()
{
    auto alive = m_alive;
    m_processingLines = true;
    while (*alive && !m_lines.isEmpty()) {
        QByteArray line = m_lines.takeFirst();
        co_await onLine(std::move(line));
    }
    if (*alive)
        m_processingLines = false;
}

QCoro::Task<> CoreClient::onLine(QByteArray line)
{
    auto alive = m_alive;
    line = line.trimmed();
    if (line.isEmpty())
        co_return;
    JsonDecodeResult decoded;
    decoded = co_await tryDecodeJsonInBackground(std::move(line));
    if (!*alive)
        co_return;
    ActionResult answer;
    try {
        if (decoded.error)
            throw DecodeError(*decoded.error);
        answer = ActionResult::fromJson(decoded.value);
    } catch (const std::exception &e) {
        AppLogger::instance().log(QStringLiteral("dropped a core line: ") + QString::fromUtf8(e.what()), LogLevel::debug);
        co_return;
    }

    if (answer.isEvent()) {
        try {
            m_bus->add(CoreEvent::fromJson(answer.data));
        } catch (const DecodeError &e) {
            AppLogger::instance().log(QStringLiteral("dropped a core event: ") + QString::fromUtf8(e.what()), LogLevel::debug);
        }
        co_return;
    }
    if (!answer.id)
        co_return;
    // The entry stays until its timer removes it; a second or late answer finds
    // the completer completed and changes nothing.
    const auto it = m_pending.constFind(*answer.id);
    if (it != m_pending.cend())
        Completer<ActionResult>(*it).complete(std::move(answer));
}

// ---- requests -----------------------------------------------------------------

QCoro::Task<std::optional<ActionResult>> CoreClient::invokeResult(ActionMethod method, Json data, std::optional<qint64> timeoutMs,
                                                                  std::function<void()> onSent)
{
    auto alive = m_alive;
    const QString name = enumName(method);
    std::optional<QPointer<QLocalSocket>> connected;
    connected = co_await m_connection.wait(m_options.connectionWaitMs, clock());
    if (!*alive)
        co_return std::nullopt;
    if (!connected) {
        AppLogger::instance().log(QStringLiteral("Invoke pre ") + name + QStringLiteral(" timeout ")
                                      + QStringLiteral("no core connection within %1 ms").arg(m_options.connectionWaitMs),
                                  LogLevel::error);
        co_return std::nullopt;
    }

    const QString id = name + u'#' + makeUniqueId();
    Completer<ActionResult> answer;
    m_pending.insert(id, answer);

    Action action;
    action.method = method;
    action.data = std::move(data);
    action.id = id;
    send(QString::fromUtf8(dumpJson(action.toJson())));
    if (onSent)
        onSent();

    const qint64 t = timeoutMs.value_or(m_options.defaultTimeoutMs);
    clock().startTimer(t + m_options.removalDelayMs, [this, alive, id] {
        if (!*alive)
            return;
        const auto it = m_pending.constFind(id);
        if (it == m_pending.cend())
            return;
        Completer<ActionResult>(*it).complete(std::nullopt);
        m_pending.remove(id);
    });

    std::optional<ActionResult> result;

    result = co_await answer.wait(t, clock());
    co_return result;
}

QCoro::Task<> CoreClient::send(QString text)
{
    auto alive = m_alive;
    std::optional<QPointer<QLocalSocket>> socket;
    socket = co_await m_connection.wait(-1, clock());
    if (!*alive || !socket || !*socket)
        co_return;
    QByteArray bytes = text.toUtf8();
    bytes += '\n';
    (*socket)->write(bytes);
}

void CoreClient::completeAllPending()
{
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
        it.value().complete(std::nullopt);
}

// ---- process ------------------------------------------------------------------

QCoro::Task<QString> CoreClient::startCore()
{
    auto alive = m_alive;
    QString listening;
    listening = co_await waitListening();
    if (!*alive)
        co_return QStringLiteral("stopped");
    if (!listening.isEmpty())
        co_return listening;
    if (m_process)
        co_await stopCore(false);

    m_startOutcome = Completer<QString>();
    Completer<QString> outcome = m_startOutcome;

    auto *process = new QProcess(this);
    process->setProgram(m_options.corePath);
    process->setArguments({ socketPath() });
    process->setStandardOutputFile(QProcess::nullDevice());
    connect(process, &QProcess::readyReadStandardError, this, [process] {
        const QString text = QString::fromUtf8(process->readAllStandardError());
        if (!text.isEmpty())
            AppLogger::instance().log(text, LogLevel::warning);
    });
    connect(process, &QProcess::finished, this, [this, process](int exitCode, QProcess::ExitStatus status) {
        onProcessFinished(process, exitCode, status == QProcess::CrashExit);
    });
    connect(process, &QProcess::errorOccurred, this, [this, process](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart && process == m_process) {
            m_startOutcome.complete(QStringLiteral("cannot start the core ") + m_options.corePath + QStringLiteral(": ")
                                    + process->errorString());
        }
    });
    // Recorded before it runs, so that its connection is recognised however
    // early it comes.
    m_process = process;
    process->start();

    std::optional<QString> result;

    result = co_await outcome.wait(m_options.coreConnectTimeoutMs, clock());
    if (!*alive)
        co_return QStringLiteral("stopped");
    if (!result) {
        const QString error = QStringLiteral("the core did not connect within %1 ms").arg(m_options.coreConnectTimeoutMs);
        AppLogger::instance().log(error, LogLevel::error);
        if (m_process == process)
            co_await stopCore(false);
        co_return error;
    }
    if (!result->isEmpty() && m_process == process) {
        // It failed to start or exited: nothing is left to stop but the record.
        m_process = nullptr;
        if (process->state() == QProcess::NotRunning)
            process->deleteLater();
    }
    co_return *result;
}

void CoreClient::onProcessFinished(QProcess *process, int exitCode, bool crashed)
{
    if (process == m_process && !m_startOutcome.isCompleted()) {
        m_startOutcome.complete(crashed ? QStringLiteral("the core crashed before connecting")
                                        : QStringLiteral("the core exited with code %1 before connecting").arg(exitCode));
    }
    if (process != m_process)
        process->deleteLater();
}

void CoreClient::killProcess(QProcess *process)
{
    if (process && process->state() != QProcess::NotRunning)
        process->terminate(); // signal 15
}

QCoro::Task<bool> CoreClient::stopCore(bool wait)
{
    if (!m_connection.isCompleted() && !m_process)
        co_return false;
    m_exit = Completer<bool>();
    Completer<bool> exit = m_exit;
    const bool closed = closeConnection();
    completeAllPending();
    if (m_process) {
        QProcess *process = m_process;
        m_process = nullptr;
        m_startOutcome.complete(QStringLiteral("stopped"));
        killProcess(process);
        if (process->state() == QProcess::NotRunning)
            process->deleteLater();
        // else onProcessFinished deletes it once it has ended.
    }
    if (!wait || !closed)
        co_return true;
    co_await exit.wait(-1, clock());
    co_return true;
}

QCoro::Task<bool> CoreClient::destroy()
{
    auto alive = m_alive;
    co_await waitListening();
    if (!*alive)
        co_return false;
    co_await stopCore(false);
    if (m_server) {
        m_server->close();
        delete m_server;
        m_server = nullptr;
    }
    deleteIfExists(m_options.socketPath);
    co_return true;
}

} // namespace tv::core
