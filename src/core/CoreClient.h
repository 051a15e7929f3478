#pragma once

// The link to the proxy core: the application listens on a Unix-domain socket,
// starts the core executable with the socket's path as its only argument, and
// the core connects back. Both sides then exchange one JSON object per line:
// requests (`Action`) answered by id (`ActionResult`), and events (an answer
// whose id is the empty text).
//
// Only the core process that this client started may connect: the socket is
// reachable by this user only, and the kernel's word on the peer's process id
// must match the child's. Any other peer is closed and logged.
//
// The client lives on the GUI thread. The connection is read on the link's
// own thread, a plain loop waiting in poll() on the socket, which splits and
// decodes the lines and hands what they hold to the GUI thread: a read that
// brought an answer (or the link's end) is handed over at once, unless the
// GUI thread has not yet taken the last hand-over, which then carries it too;
// events alone go at most every `coreLinkDeliveryIntervalMs`. So a lone
// answer reaches the GUI thread without waiting for a tick, answers arriving
// faster than the GUI thread takes them (a delay test of a whole profile) go
// in batches, and a flood of log lines wakes it two hundred times a second,
// not once per line. The coroutines waiting for the answers of a hand-over
// resume within it. The GUI thread writes a request straight to the socket;
// what the kernel does not take at once, and what follows it, the link's
// thread writes in order as the socket drains.
// The process-wide client is made at first use and lives until exit
// (`destroy`).

#include "base/Clock.h"
#include "base/Enums.h"
#include "core/Completer.h"
#include "core/CoreUtils.h"
#include "coremodel/CoreMessages.h"

#include <QCoroTask>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <atomic>
#include <functional>
#include <map>
#include <optional>

class QLocalServer;
class QLocalSocket;
class QProcess;
class QThread;

namespace tv::core {

class CoreEventBus;

// The longest line the core may send by default: a proxies answer as a full
// core writes it takes about 5.2 MB per 10,000 nodes, so this fits about
// half a million nodes (merged profiles with proxy providers reach hundreds
// of thousands); what a line may cost is bounded by its length.
inline constexpr qint64 coreLinkMaxLineBytes = qint64(256) * 1024 * 1024;
// What a line from the core may hold: the proxies answer has one key per
// node. A member takes at least four bytes (`"":0` and a comma, less the
// last one's), so no line within the line cap holds more keys than this: the
// count never refuses an answer the cap lets through. The depth limit stays
// that of every other source.
inline constexpr int coreLinkMaxKeysPerObject = int(coreLinkMaxLineBytes / 4);
JsonLimits coreLinkJsonLimits();

// The shortest time between two hand-overs of events (no answer among them)
// to the GUI thread.
inline constexpr int coreLinkDeliveryIntervalMs = 5;

// A request's line, the bytes `dumpJson(action.toJson())` gives and a line
// end, written without building the object (and copying the data) first.
QByteArray coreRequestLine(ActionMethod method, const Json &data, const QString &id);
// The same line appended to `out`.
void appendCoreRequestLine(QByteArray &out, ActionMethod method, const Json &data, const QString &id);

// An answer as the core writes most of them,
// {"method":"<name>","data":<data>,"id":"<id>","code":<0 or -1>} with true,
// false, null or a text as the data and nothing escaped in the texts, read
// without a JSON tree to what takeActionResult(parseJson(line)) gives; none
// for any other line.
std::optional<ActionResult> readPlainAnswer(QByteArrayView line);

// "TarnvaleCoreSocket_" + a number below 10000 + ".sock" in the user's private
// runtime folder, chosen once per run: in the user's short private socket
// folder (base/SocketPath.h) where the runtime folder is missing or too deep.
// A shared /tmp would let any local user take the name first, and two runs
// of the program (or of the tests) meet on the same number one time in 10000.
// Empty when no place is left; the log says why.
QString coreSocketPath();
// "TarnvaleCore" beside the application's own (resolved) executable.
QString coreBinaryPath();

// What the controller needs of a link: requests, and the core's life cycle.
class CoreClientBase : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

    // Sends one action and waits for its answer: none when there is no
    // connection within the connection wait, no answer within the time-out
    // (default 180 s), or the link stops meanwhile. `onSent` runs as soon as
    // the action has been written.
    virtual QCoro::Task<std::optional<ActionResult>> invokeResult(ActionMethod method, Json data = nullptr,
                                                                  std::optional<qint64> timeoutMs = std::nullopt,
                                                                  std::function<void()> onSent = {})
        = 0;

    // The answer's data (the code is not looked at), or none.
    QCoro::Task<std::optional<Json>> invoke(ActionMethod method, Json data = nullptr,
                                            std::optional<qint64> timeoutMs = std::nullopt, std::function<void()> onSent = {});

    // Starts the core and waits until it has connected: the empty text, or why
    // it did not.
    virtual QCoro::Task<QString> startCore() = 0;
    // Closes the link and ends the core; false when there was nothing to stop.
    virtual QCoro::Task<bool> stopCore(bool wait) = 0;
    virtual QCoro::Task<bool> destroy() = 0;
    // The core has connected.
    virtual bool isReady() const = 0;
};

struct CoreClientOptions
{
    QString socketPath; // empty: coreSocketPath()
    QString corePath; // empty: coreBinaryPath()
    qint64 connectionWaitMs = 10000; // how long a request waits for the connection
    qint64 defaultTimeoutMs = 180000;
    qint64 removalDelayMs = 300; // a request's entry outlives its time-out by this much
    // How long startCore waits for a started core to connect before it gives
    // up and ends the process.
    qint64 coreConnectTimeoutMs = 30000;
    // The longest line the core may send. A longer line is dropped as it
    // arrives (never buffered whole), and reading goes on after its line
    // end. A line dropped for its length, or refused for the reading's
    // limits (nested too deep), ends its request at once, when its id can be
    // read, with an error answer whose data is the reason (never a wait for
    // the time-out); a malformed line decides nothing.
    qint64 maxLineBytes = coreLinkMaxLineBytes;
    Clock *clock = nullptr; // none: defaultClock()
    CoreEventBus *bus = nullptr; // none: CoreEventBus::instance()
};

class CoreClient final : public CoreClientBase
{
    Q_OBJECT

public:
    // Starts listening at once.
    explicit CoreClient(CoreClientOptions options = {}, QObject *parent = nullptr);
    ~CoreClient() override;

    // The process-wide client.
    static CoreClient &instance();

    QCoro::Task<std::optional<ActionResult>> invokeResult(ActionMethod method, Json data = nullptr,
                                                          std::optional<qint64> timeoutMs = std::nullopt,
                                                          std::function<void()> onSent = {}) override;
    QCoro::Task<QString> startCore() override;
    QCoro::Task<bool> stopCore(bool wait) override;
    QCoro::Task<bool> destroy() override;
    bool isReady() const override { return m_connection.isCompleted() && m_connection.value().has_value(); }

    // Waits for the connection, then writes the text and a line end.
    QCoro::Task<> send(QString text);

    // Waits until listening was set up: the empty text, or why binding failed.
    QCoro::Task<QString> waitListening();
    QString socketPath() const;
    // The running core's process id, or none.
    std::optional<qint64> coreProcessId() const;
    int pendingCount() const { return int(m_pending.size()); }
    // Lines decoded on the link's thread so far (tests, diagnostics).
    int linesDecodedOffGuiThread() const { return m_decodedOffGui->load(); }

Q_SIGNALS:
    // A connection from a process other than our core was closed.
    void peerRefused(qint64 pid);

private:
    struct Connection;

    QCoro::Task<> listen();
    QLocalServer *bindSocket();
    void onNewConnection();
    // Takes what the link's thread has decoded for `conn`. `resumeNow`: the
    // call is a turn of its own (the hand-over from the link's thread), so
    // the coroutines waiting for the answers resume within it.
    void takeDelivered(const std::shared_ptr<Connection> &conn, bool resumeNow = false);
    // Writes one request line: the first of an event-loop turn at once, the
    // others of the same turn together when it ends.
    void writeLine(const std::shared_ptr<Connection> &connection, const QByteArray &line);
    // Where a request line goes: none, written at once (the first of the
    // turn); else the turn's burst, written when the turn ends.
    QByteArray *burstFor(const std::shared_ptr<Connection> &connection);
    // Writes the requests gathered in this turn.
    void writeBurst(Connection &conn);
    // Writes the bytes, or queues them behind what waits to be written.
    void writeNow(Connection &conn, const QByteArray &bytes);
    // Connects to the event loop's turn ends (once there is an event loop).
    void watchTurnEnd();
    // Ends the link's side of `conn` (waits for its thread to let go).
    void retire(Connection &conn);
    void onDone(const std::shared_ptr<Connection> &conn);
    bool closeConnection();
    void completeAllPending();
    struct Deadline;
    using Deadlines = std::multimap<qint64, Deadline>;
    Deadlines::iterator addDeadline(qint64 at, const QString &id, bool removal);
    // The answer to an open request: its entry goes with it (and its
    // time-out with the entry).
    std::optional<Completer<ActionResult>> takeAnswered(const QString &id);
    void armDeadlineTimer();
    void onDeadlines();
    void killProcess(QProcess *process);
    void onProcessFinished(QProcess *process, int exitCode, bool crashed);
    Clock &clock() const { return *m_clock; }

    CoreClientOptions m_options;
    Clock *m_clock;
    // The socket's bind retries wait here; they end with the client.
    Pauses m_pauses;
    CoreEventBus *m_bus;

    QLocalServer *m_server = nullptr;
    Completer<QString> m_listening; // "" bound, else the error
    Completer<std::shared_ptr<Connection>> m_connection;
    std::shared_ptr<Connection> m_current;
    Completer<bool> m_exit;
    // The requests' time-outs, by the clock's instant: at its time-out a
    // request ends with none, and its entry goes `removalDelayMs` later. One
    // clock timer serves them all, set for the earliest; thousands of requests
    // in flight (a delay test of a whole profile) would otherwise cost two
    // timers each, and every timer start and stop is a walk through the event
    // loop's list of timers.
    struct Deadline
    {
        QString id;
        bool removal = false; // the entry goes; else the request times out
    };
    Deadlines m_deadlines;
    // The open requests by id. An answered request's entry goes at once; one
    // that timed out stays `removalDelayMs` longer, so that its late answer
    // is known and dropped.
    struct PendingRequest
    {
        Completer<ActionResult> answer;
        std::optional<Deadlines::iterator> deadline; // its time-out or removal, if any
    };
    // Keyed by the id, hashed cheaply: the table is looked up for every
    // request and answer, and our ids end in random letters (their last
    // sixteen characters and the length are hashed).
    struct RequestKey
    {
        QString id;
        friend bool operator==(const RequestKey &a, const RequestKey &b) { return a.id == b.id; }
        friend size_t qHash(const RequestKey &key, size_t seed = 0) noexcept
        {
            quint64 hash = (14695981039346656037ULL ^ quint64(seed)) + quint64(key.id.size());
            for (const QChar c : QStringView(key.id).right(16)) {
                hash ^= c.unicode();
                hash *= 1099511628211ULL;
            }
            return size_t(hash ^ (hash >> 29));
        }
    };
    QHash<RequestKey, PendingRequest> m_pending;
    Clock::TimerId m_deadlineTimer = 0;
    qint64 m_deadlineTimerAt = 0;
    QPointer<QProcess> m_process;
    bool m_turnEndWatched = false;
    Completer<QString> m_startOutcome; // completed when a start is decided

    std::shared_ptr<std::atomic<int>> m_decodedOffGui = std::make_shared<std::atomic<int>>(0);
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tv::core
