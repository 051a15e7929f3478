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
#include <QRegularExpression>

namespace tv::core {

JsonLimits coreLinkJsonLimits()
{
    JsonLimits limits = jsonLimits();
    limits.maxKeysPerObject = std::max(limits.maxKeysPerObject, coreLinkMaxKeysPerObject);
    return limits;
}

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
    QByteArray buffer; // the start of a line whose end has not arrived
    qsizetype scanned = 0; // bytes of `buffer` known to hold no line end
    bool done = false;

    // A line longer than the limit is dropped while it arrives; its first and
    // last bytes are kept to find the request it answers.
    bool overlong = false;
    qint64 overlongBytes = 0;
    QByteArray overlongHead;
    QByteArray overlongTail;
};

namespace {

constexpr qsizetype overlongKeep = 4096;

qsizetype findLineEnd(const QByteArray &buffer, qsizetype from)
{
    const char *data = buffer.constData();
    for (qsizetype i = from, n = buffer.size(); i < n; ++i) {
        if (data[i] == '\n' || data[i] == '\r')
            return i;
    }
    return -1;
}

void keepTail(QByteArray &tail, const char *data, qsizetype size)
{
    if (size >= overlongKeep) {
        tail = QByteArray(data + size - overlongKeep, overlongKeep);
        return;
    }
    tail.append(data, size);
    if (tail.size() > overlongKeep)
        tail.remove(0, tail.size() - overlongKeep);
}

// The request id of an answer line that cannot be decoded whole: the core
// writes "id" either before or after "data", so it is looked for in the
// line's first bytes, then in its last.
std::optional<QString> idInLineEnds(const QByteArray &head, const QByteArray &tail)
{
    static const QRegularExpression pattern(QStringLiteral("\"id\"\\s*:\\s*\"([^\"\\\\]{1,256})\""));
    const QRegularExpressionMatch first = pattern.match(QString::fromUtf8(head));
    if (first.hasMatch())
        return first.captured(1);
    QRegularExpressionMatchIterator it = pattern.globalMatch(QString::fromUtf8(tail));
    std::optional<QString> last;
    while (it.hasNext())
        last = it.next().captured(1);
    return last;
}

} // namespace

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
    const qint64 maxLine = m_options.maxLineBytes;
    QByteArray &buffer = conn->buffer;
    // Lines end at "\n", "\r\n" or "\r"; the half of a "\r\n" split across two
    // reads leaves an empty line behind, which is dropped like any blank one.
    // Scanning resumes where the last read stopped.
    qsizetype start = 0;
    qsizetype end = findLineEnd(buffer, conn->scanned);
    while (end >= 0) {
        if (conn->overlong) {
            keepTail(conn->overlongTail, buffer.constData() + start, end - start);
            conn->overlongBytes += end - start;
            endOverlongLine(*conn);
        } else if (end - start > maxLine) {
            conn->overlongHead = buffer.mid(start, overlongKeep);
            conn->overlongTail.clear();
            keepTail(conn->overlongTail, buffer.constData() + start, end - start);
            conn->overlongBytes = end - start;
            endOverlongLine(*conn);
        } else {
            takeLine(buffer.mid(start, end - start));
        }
        if (buffer.at(end) == '\r' && end + 1 < buffer.size() && buffer.at(end + 1) == '\n')
            ++end;
        start = end + 1;
        end = findLineEnd(buffer, start);
        if (!conn->socket || conn->done)
            return;
    }
    const qsizetype rest = buffer.size() - start;
    if (conn->overlong || rest > maxLine) {
        // Too long already: the bytes are dropped as they come.
        if (!conn->overlong) {
            conn->overlong = true;
            conn->overlongBytes = 0;
            conn->overlongHead = buffer.mid(start, overlongKeep);
            conn->overlongTail.clear();
        }
        keepTail(conn->overlongTail, buffer.constData() + start, rest);
        conn->overlongBytes += rest;
        buffer.clear();
        conn->scanned = 0;
        return;
    }
    buffer.remove(0, start);
    conn->scanned = buffer.size();
}

void CoreClient::endOverlongLine(Connection &conn)
{
    const std::optional<QString> id = idInLineEnds(conn.overlongHead, conn.overlongTail);
    AppLogger::instance().log(QStringLiteral("dropped a core line of %1 bytes, longer than %2")
                                  .arg(conn.overlongBytes)
                                  .arg(m_options.maxLineBytes),
                              LogLevel::error);
    conn.overlong = false;
    conn.overlongBytes = 0;
    conn.overlongHead.clear();
    conn.overlongTail.clear();
    if (!id)
        return;
    const auto it = m_pending.constFind(*id);
    if (it != m_pending.cend())
        Completer<ActionResult>(*it).complete(std::nullopt);
}

void CoreClient::onDone(const std::shared_ptr<Connection> &conn)
{
    if (conn->done)
        return;
    if (conn->socket && conn->socket->bytesAvailable() > 0)
        onReadyRead(conn);
    conn->done = true;
    if (conn == m_current) {
        // The core closed the link (it exited or crashed): the link is down
        // now, and no open request can be answered any more.
        m_current.reset();
        m_connection = Completer<QPointer<QLocalSocket>>();
        if (conn->socket)
            conn->socket->deleteLater();
        completeAllPending();
    }
    CoreEvent crash;
    crash.type = CoreEventType::crash;
    crash.data = "socket done";
    m_bus->add(crash);
    m_exit.complete(true);
}

void CoreClient::takeLine(QByteArray line)
{
    line = line.trimmed();
    if (line.isEmpty())
        return;
    const quint64 seq = m_firstSeq + m_inOrder.size();
    m_inOrder.emplace_back();
    decodeLine(seq, std::move(line));
}

QCoro::Task<> CoreClient::decodeLine(quint64 seq, QByteArray line)
{
    auto alive = m_alive;
    JsonDecodeResult decoded;
    decoded = co_await tryDecodeJsonInBackground(std::move(line), coreLinkJsonLimits());
    if (!*alive)
        co_return;
    std::optional<CoreEvent> event = onAnswer(decoded);
    deliverInOrder(seq, std::move(event));
}

void CoreClient::deliverInOrder(quint64 seq, std::optional<CoreEvent> event)
{
    LineSlot &slot = m_inOrder[size_t(seq - m_firstSeq)];
    slot.decoded = true;
    slot.event = std::move(event);
    while (!m_inOrder.empty() && m_inOrder.front().decoded) {
        std::optional<CoreEvent> ready = std::move(m_inOrder.front().event);
        m_inOrder.pop_front();
        ++m_firstSeq;
        if (ready)
            m_bus->add(*ready);
    }
}

// Completes the request an answer belongs to; an event is handed back for
// delivery in order.
std::optional<CoreEvent> CoreClient::onAnswer(const JsonDecodeResult &decoded)
{
    ActionResult answer;
    try {
        if (decoded.error)
            throw DecodeError(*decoded.error);
        answer = ActionResult::fromJson(decoded.value);
    } catch (const std::exception &e) {
        AppLogger::instance().log(QStringLiteral("dropped a core line: ") + QString::fromUtf8(e.what()), LogLevel::debug);
        return std::nullopt;
    }

    if (answer.isEvent()) {
        try {
            return CoreEvent::fromJson(answer.data);
        } catch (const DecodeError &e) {
            AppLogger::instance().log(QStringLiteral("dropped a core event: ") + QString::fromUtf8(e.what()), LogLevel::debug);
        }
        return std::nullopt;
    }
    if (!answer.id)
        return std::nullopt;
    // The entry stays until its timer removes it; a second or late answer finds
    // the completer completed and changes nothing.
    const auto it = m_pending.constFind(*answer.id);
    if (it != m_pending.cend())
        Completer<ActionResult>(*it).complete(std::move(answer));
    return std::nullopt;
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
    } else if (process == m_process && m_current) {
        // The core is gone even if its socket lingers (a child of its own may
        // hold it open): the link ends as if the socket had closed.
        const std::shared_ptr<Connection> conn = m_current;
        if (conn->socket)
            conn->socket->abort();
        onDone(conn);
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
