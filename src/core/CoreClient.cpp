#include "core/CoreClient.h"

#include "base/AppLogger.h"
#include "core/CoreEventBus.h"
#include "core/CoreUtils.h"
#include "core/PeerCredentials.h"
#include "coremodel/TakeDecode.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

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

// What one line (or the link's end) gave, handed from the link's thread to
// the GUI thread in the order the core sent it.
struct LinkItem
{
    enum class Kind { answer, event, overlong, log, done };
    Kind kind = Kind::log;
    ActionResult answer;
    CoreEvent event;
    std::optional<QString> id; // overlong: the request it seems to answer
    QString text; // log, overlong: the line to log
    LogLevel level = LogLevel::debug;
};

// Shared by the two threads, under the mutex.
struct LinkShared
{
    QMutex mutex;
    std::vector<LinkItem> items;
    bool deliveryPosted = false; // the GUI thread has yet to take the items
    QByteArray outgoing;
    bool writePosted = false;
    // A duplicate of the connection's descriptor, through which the GUI
    // thread writes a request itself when nothing waits to be written before
    // it (no hop to the link's thread); closed, and -1, when the link ends.
    int fd = -1;
    bool socketBusy = false; // the link's socket holds bytes the kernel has not taken yet
    qint64 linesWritten = 0; // request lines handed to the kernel or the link's socket, by either thread

    ~LinkShared() { closeFd(); }
    void closeFd()
    {
        if (fd >= 0)
            ::close(fd);
        fd = -1;
    }
};

// Reads and writes one connection on the link's thread.
class LinkReader : public QObject
{
public:
    LinkReader(QLocalSocket *socket, std::shared_ptr<LinkShared> shared, qint64 maxLineBytes, QThread *guiThread,
               std::function<void()> deliver, std::shared_ptr<std::atomic<int>> decodedOffGui)
        : m_socket(socket)
        , m_shared(std::move(shared))
        , m_maxLine(maxLineBytes)
        , m_guiThread(guiThread)
        , m_deliver(std::move(deliver))
        , m_decodedOffGui(std::move(decodedOffGui))
    {
    }

    ~LinkReader() override { delete m_socket; }

    // On the link's thread: from now on the reader owns the socket.
    void start()
    {
        m_deliveryTimer = new QTimer(this);
        m_deliveryTimer->setSingleShot(true);
        m_deliveryTimer->setTimerType(Qt::PreciseTimer);
        QObject::connect(m_deliveryTimer, &QTimer::timeout, this, [this] { post(); });
        QObject::connect(m_socket, &QLocalSocket::readyRead, this, [this] { read(); });
        QObject::connect(m_socket, &QLocalSocket::bytesWritten, this, [this] { updateBusy(); });
        QObject::connect(m_socket, &QLocalSocket::disconnected, this, [this] { end(); });
        read();
        if (m_socket->state() != QLocalSocket::ConnectedState)
            end();
    }

    // On the link's thread: writes what the GUI thread queued.
    void writeQueued()
    {
        QByteArray bytes;
        {
            QMutexLocker lock(&m_shared->mutex);
            bytes = std::move(m_shared->outgoing);
            m_shared->outgoing.clear();
            m_shared->writePosted = false;
            if (m_closed || bytes.isEmpty())
                return;
            // Until the socket has handed these to the kernel, the GUI thread
            // queues behind them instead of writing past them.
            m_shared->socketBusy = true;
            m_shared->linesWritten += bytes.count('\n');
        }
        m_socket->write(bytes);
        // Out now, not on the next pass of this thread's loop: a request
        // waits for nothing but the kernel.
        m_socket->flush();
        updateBusy();
    }

    // On the link's thread: closes the connection; nothing more is read.
    void shutdown()
    {
        if (m_deliveryTimer)
            m_deliveryTimer->stop();
        closeGuiSide();
        if (m_closed)
            return;
        m_closed = true;
        m_socket->disconnect(this);
        m_socket->abort();
    }

private:
    void updateBusy()
    {
        const bool busy = m_socket->bytesToWrite() > 0;
        QMutexLocker lock(&m_shared->mutex);
        m_shared->socketBusy = busy && !m_closed;
    }

    // The GUI thread's descriptor goes with the link.
    void closeGuiSide()
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->closeFd();
    }

    // Counts the requests written since the last look, by either thread.
    void takeWrites()
    {
        qint64 written = 0;
        {
            QMutexLocker lock(&m_shared->mutex);
            written = m_shared->linesWritten;
        }
        if (written == m_writtenSeen)
            return;
        m_awaited += int(written - m_writtenSeen);
        m_writtenSeen = written;
        m_wroteSinceDelivery = true;
    }

    void read()
    {
        if (m_closed)
            return;
        m_buffer += m_socket->readAll();
        QByteArray &buffer = m_buffer;
        // Lines end at "\n", "\r\n" or "\r"; the half of a "\r\n" split across
        // two reads leaves an empty line behind, which is dropped like any
        // blank one. Scanning resumes where the last read stopped.
        qsizetype start = 0;
        qsizetype end = findLineEnd(buffer, m_scanned);
        while (end >= 0) {
            if (m_overlong) {
                keepTail(m_overlongTail, buffer.constData() + start, end - start);
                m_overlongBytes += end - start;
                endOverlongLine();
            } else if (end - start > m_maxLine) {
                m_overlongHead = buffer.mid(start, overlongKeep);
                m_overlongTail.clear();
                keepTail(m_overlongTail, buffer.constData() + start, end - start);
                m_overlongBytes = end - start;
                endOverlongLine();
            } else {
                decodeLine(buffer.mid(start, end - start));
            }
            if (buffer.at(end) == '\r' && end + 1 < buffer.size() && buffer.at(end + 1) == '\n')
                ++end;
            start = end + 1;
            end = findLineEnd(buffer, start);
        }
        const qsizetype rest = buffer.size() - start;
        if (m_overlong || rest > m_maxLine) {
            // Too long already: the bytes are dropped as they come.
            if (!m_overlong) {
                m_overlong = true;
                m_overlongBytes = 0;
                m_overlongHead = buffer.mid(start, overlongKeep);
                m_overlongTail.clear();
            }
            keepTail(m_overlongTail, buffer.constData() + start, rest);
            m_overlongBytes += rest;
            buffer.clear();
            m_scanned = 0;
        } else {
            buffer.remove(0, start);
            m_scanned = buffer.size();
        }
        schedule();
    }

    // The core closed the link: what is left is read, then the end follows
    // the last line.
    void end()
    {
        if (m_closed)
            return;
        read();
        m_closed = true;
        closeGuiSide();
        if (m_deliveryTimer)
            m_deliveryTimer->stop();
        LinkItem done;
        done.kind = LinkItem::Kind::done;
        push(std::move(done));
        post();
    }

    void decodeLine(QByteArray line)
    {
        line = line.trimmed();
        if (line.isEmpty())
            return;
        if (QThread::currentThread() != m_guiThread)
            ++*m_decodedOffGui;
        LinkItem item;
        ActionResult answer;
        try {
            answer = takeActionResult(parseJson(line, coreLinkJsonLimits()));
        } catch (const std::exception &e) {
            item.text = QStringLiteral("dropped a core line: ") + QString::fromUtf8(e.what());
            push(std::move(item));
            return;
        }
        if (answer.isEvent()) {
            try {
                item.event = CoreEvent::fromJson(answer.data);
                item.kind = LinkItem::Kind::event;
            } catch (const std::exception &e) {
                item.text = QStringLiteral("dropped a core event: ") + QString::fromUtf8(e.what());
            }
            push(std::move(item));
            return;
        }
        if (!answer.id)
            return;
        answered();
        item.kind = LinkItem::Kind::answer;
        item.answer = std::move(answer);
        push(std::move(item));
    }

    void endOverlongLine()
    {
        LinkItem item;
        item.kind = LinkItem::Kind::overlong;
        item.id = idInLineEnds(m_overlongHead, m_overlongTail);
        item.text = QStringLiteral("dropped a core line of %1 bytes, longer than %2").arg(m_overlongBytes).arg(m_maxLine);
        item.level = LogLevel::error;
        if (item.id)
            answered();
        push(std::move(item));
        m_overlong = false;
        m_overlongBytes = 0;
        m_overlongHead.clear();
        m_overlongTail.clear();
    }

    void push(LinkItem item)
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->items.push_back(std::move(item));
    }

    void answered()
    {
        takeWrites();
        m_answeredSinceDelivery = true;
        m_awaited = std::max(0, m_awaited - 1);
    }

    // Hands the items over at once after a quiet time, when the GUI thread
    // has sent a request since the last hand-over (the answer it waits for,
    // so that requests made one after the other are not held back), or when
    // the last request in flight has its answer (nothing else is coming that
    // a batch could gather), else when the interval since the last hand-over
    // has passed: bursts of events or of many answers still go in batches.
    void schedule()
    {
        if (!m_deliveryTimer)
            return;
        takeWrites();
        if (m_answeredSinceDelivery && m_awaited == 0) {
            m_deliveryTimer->stop();
            post();
            return;
        }
        if (m_deliveryTimer->isActive())
            return;
        if (m_wroteSinceDelivery || !m_sinceDelivery.isValid() || m_sinceDelivery.elapsed() >= coreLinkDeliveryIntervalMs) {
            post();
            return;
        }
        m_deliveryTimer->start(int(coreLinkDeliveryIntervalMs - m_sinceDelivery.elapsed()));
    }

    void post()
    {
        {
            QMutexLocker lock(&m_shared->mutex);
            if (m_shared->items.empty() || m_shared->deliveryPosted)
                return;
            m_shared->deliveryPosted = true;
        }
        m_sinceDelivery.start();
        m_wroteSinceDelivery = false;
        m_answeredSinceDelivery = false;
        m_deliver();
    }

    QLocalSocket *m_socket;
    std::shared_ptr<LinkShared> m_shared;
    qint64 m_maxLine;
    QThread *m_guiThread;
    std::function<void()> m_deliver;
    std::shared_ptr<std::atomic<int>> m_decodedOffGui;
    QTimer *m_deliveryTimer = nullptr;
    QElapsedTimer m_sinceDelivery;
    bool m_wroteSinceDelivery = false;
    bool m_answeredSinceDelivery = false;
    int m_awaited = 0; // requests written whose answer has not been read; a request the core never answers keeps batching on
    qint64 m_writtenSeen = 0; // LinkShared::linesWritten when last counted
    bool m_closed = false;

    QByteArray m_buffer; // the start of a line whose end has not arrived
    qsizetype m_scanned = 0; // bytes of `m_buffer` known to hold no line end
    // A line longer than the limit is dropped while it arrives; its first and
    // last bytes are kept to find the request it answers.
    bool m_overlong = false;
    qint64 m_overlongBytes = 0;
    QByteArray m_overlongHead;
    QByteArray m_overlongTail;
};

} // namespace

struct CoreClient::Connection
{
    LinkReader *reader = nullptr; // lives on the link's thread; deleted there
    std::shared_ptr<LinkShared> shared = std::make_shared<LinkShared>();
    bool done = false;
    bool retired = false; // the reader has let go of the socket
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
    // Whoever waits for this client ends now (no later turn of the event
    // loop may come): each wait finds the client gone and returns.
    m_pauses.cancel();
    const auto pending = std::exchange(m_pending, {});
    for (Completer<ActionResult> answer : pending)
        answer.cancel();
    m_listening.cancel();
    m_connection.cancel();
    m_startOutcome.cancel();
    m_exit.cancel();
    if (m_current)
        retire(*m_current);
    if (m_linkThread) {
        m_linkThread->quit();
        m_linkThread->wait();
        delete m_linkThread;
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
        if (!co_await m_pauses.sleep(200, clock()))
            co_return;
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

        if (!m_linkThread) {
            m_linkThread = new QThread;
            m_linkThread->setObjectName(QStringLiteral("core link"));
            m_linkThread->start();
        }
        auto conn = std::make_shared<Connection>();
        std::weak_ptr<Connection> weak = conn;
        QPointer<CoreClient> self(this);
        auto deliver = [self, weak] {
            // From the link's thread: the GUI thread takes the items on its next turn.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, weak] {
                    const std::shared_ptr<Connection> c = weak.lock();
                    if (self && c)
                        self->takeDelivered(c);
                },
                Qt::QueuedConnection);
        };
        socket->setParent(nullptr);
        socket->moveToThread(m_linkThread);
        conn->shared->fd = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
        conn->reader = new LinkReader(socket, conn->shared, m_options.maxLineBytes, thread(), deliver, m_decodedOffGui);
        conn->reader->moveToThread(m_linkThread);
        m_current = conn;
        LinkReader *reader = conn->reader;
        QMetaObject::invokeMethod(
            reader, [reader] { reader->start(); }, Qt::QueuedConnection);
        m_connection.complete(conn);
        m_startOutcome.complete(QString());
    }
}

bool CoreClient::closeConnection()
{
    if (!m_connection.isCompleted())
        return false;
    m_connection = Completer<std::shared_ptr<Connection>>();
    std::shared_ptr<Connection> old = std::move(m_current);
    m_current.reset();
    if (!old)
        return false;
    // Our own close ends the input as much as the core's exit does.
    onDone(old);
    return true;
}

void CoreClient::retire(Connection &conn)
{
    if (conn.retired)
        return;
    conn.retired = true;
    LinkReader *reader = conn.reader;
    QMetaObject::invokeMethod(
        reader, [reader] { reader->shutdown(); }, Qt::BlockingQueuedConnection);
    reader->deleteLater();
}

void CoreClient::takeDelivered(const std::shared_ptr<Connection> &conn)
{
    std::vector<LinkItem> items;
    {
        QMutexLocker lock(&conn->shared->mutex);
        items = std::move(conn->shared->items);
        conn->shared->items.clear();
        conn->shared->deliveryPosted = false;
    }
    for (LinkItem &item : items) {
        switch (item.kind) {
        case LinkItem::Kind::answer: {
            // The entry stays until its deadline removes it; a second or late
            // answer finds the completer completed and changes nothing.
            const auto it = m_pending.constFind(*item.answer.id);
            if (it != m_pending.cend())
                Completer<ActionResult>(*it).complete(std::move(item.answer));
            break;
        }
        case LinkItem::Kind::event:
            m_bus->add(std::move(item.event));
            break;
        case LinkItem::Kind::overlong:
            AppLogger::instance().log(item.text, item.level);
            if (item.id) {
                const auto it = m_pending.constFind(*item.id);
                if (it != m_pending.cend())
                    Completer<ActionResult>(*it).complete(std::nullopt);
            }
            break;
        case LinkItem::Kind::log:
            AppLogger::instance().log(item.text, item.level);
            break;
        case LinkItem::Kind::done:
            onDone(conn);
            break;
        }
    }
}

void CoreClient::onDone(const std::shared_ptr<Connection> &conn)
{
    if (conn->done)
        return;
    conn->done = true;
    // The reader lets go of the socket; whatever it decoded before is taken.
    retire(*conn);
    takeDelivered(conn);
    if (conn == m_current) {
        // The core closed the link (it exited or crashed): the link is down
        // now, and no open request can be answered any more.
        m_current.reset();
        m_connection = Completer<std::shared_ptr<Connection>>();
        completeAllPending();
    }
    CoreEvent crash;
    crash.type = CoreEventType::crash;
    crash.data = "socket done";
    m_bus->add(crash);
    m_exit.complete(true);
}

// ---- requests -----------------------------------------------------------------

QCoro::Task<std::optional<ActionResult>> CoreClient::invokeResult(ActionMethod method, Json data, std::optional<qint64> timeoutMs,
                                                                  std::function<void()> onSent)
{
    auto alive = m_alive;
    const QString name = enumName(method);
    std::optional<std::shared_ptr<Connection>> connected;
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
    if (t >= 0)
        addDeadline(clock().elapsedMs() + t, id, false);

    std::optional<ActionResult> result;
    // The time-out completes the answer with none (see onDeadlines).
    result = co_await answer.wait(-1, clock());
    co_return result;
}

QCoro::Task<> CoreClient::send(QString text)
{
    auto alive = m_alive;
    std::optional<std::shared_ptr<Connection>> connected;
    connected = co_await m_connection.wait(-1, clock());
    if (!*alive || !connected || !*connected)
        co_return;
    const std::shared_ptr<Connection> conn = *connected;
    if (conn->done)
        co_return;
    // A request is written by the GUI thread itself, straight to the socket,
    // when nothing waits to be written before it; otherwise (or for what the
    // kernel does not take at once) the link's thread writes it.
    QByteArray line = text.toUtf8();
    line += '\n';
    bool post = false;
    {
        QMutexLocker lock(&conn->shared->mutex);
        LinkShared &shared = *conn->shared;
        // Nothing waits before it: written from here, without waking the
        // link's thread; what the kernel does not take at once is left to it.
        if (shared.fd >= 0 && !shared.writePosted && shared.outgoing.isEmpty() && !shared.socketBusy) {
            const ssize_t n = ::send(shared.fd, line.constData(), size_t(line.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n == line.size()) {
                ++shared.linesWritten;
                co_return;
            }
            if (n > 0)
                line.remove(0, n);
        }
        // Writes queued together go out together.
        shared.outgoing += line;
        post = !shared.writePosted;
        shared.writePosted = true;
    }
    if (post) {
        LinkReader *reader = conn->reader;
        QMetaObject::invokeMethod(
            reader, [reader] { reader->writeQueued(); }, Qt::QueuedConnection);
    }
}

void CoreClient::addDeadline(qint64 at, const QString &id, bool removal)
{
    m_deadlines.emplace(at, Deadline { id, removal });
    armDeadlineTimer();
}

void CoreClient::armDeadlineTimer()
{
    if (m_deadlines.empty())
        return;
    const qint64 at = m_deadlines.begin()->first;
    // Requests of one time-out come due in the order they were made, so the
    // timer rarely moves.
    if (m_deadlineTimer && m_deadlineTimerAt <= at)
        return;
    if (m_deadlineTimer)
        clock().cancelTimer(m_deadlineTimer);
    auto alive = m_alive;
    m_deadlineTimerAt = at;
    m_deadlineTimer = clock().startTimer(std::max<qint64>(0, at - clock().elapsedMs()), [this, alive] {
        if (!*alive)
            return;
        m_deadlineTimer = 0;
        onDeadlines();
    });
}

void CoreClient::onDeadlines()
{
    const qint64 now = clock().elapsedMs();
    while (!m_deadlines.empty() && m_deadlines.begin()->first <= now) {
        const Deadline due = std::move(m_deadlines.begin()->second);
        m_deadlines.erase(m_deadlines.begin());
        const auto it = m_pending.constFind(due.id);
        if (it == m_pending.cend())
            continue;
        if (due.removal) {
            m_pending.erase(it);
            continue;
        }
        // A late answer finds the request ended and changes nothing.
        Completer<ActionResult>(*it).complete(std::nullopt);
        m_deadlines.emplace(now + m_options.removalDelayMs, Deadline { due.id, true });
    }
    armDeadlineTimer();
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
