#include "core/CoreClient.h"

#include "base/AppLogger.h"
#include "base/FirstFrame.h"
#include "base/JsonLimitErrors.h"
#include "base/SocketPath.h"
#include "core/CoreEventBus.h"
#include "core/CoreUtils.h"
#include "core/PeerCredentials.h"
#include "coremodel/ProxiesReader.h"
#include "coremodel/TakeDecode.h"

#include <QAbstractEventDispatcher>
#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QMutex>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QThread>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#if defined(__GLIBC__)
#include <malloc.h>
#endif
#include <poll.h>
#include <sys/eventfd.h>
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

namespace {

// Dumped as a JSON string, the text is itself between quotes (nothing escaped).
bool plainJsonText(std::string_view text)
{
    for (const char c : text) {
        if (c < 0x20 || c >= 0x7f || c == '"' || c == '\\')
            return false;
    }
    return true;
}

bool plainJsonText(const QString &text)
{
    for (const QChar c : text) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x7f || c == u'"' || c == u'\\')
            return false;
    }
    return true;
}

// A request's id: the action's name, '#' and makeUniqueId()'s text.
QString requestId(ActionMethod method)
{
    const std::string &name = enumMeta<ActionMethod>().names.at(size_t(method));
    char text[64 + uniqueIdMaxBytes];
    if (name.size() > 64)
        return fromStd(name) + u'#' + makeUniqueId();
    std::memcpy(text, name.data(), name.size());
    text[name.size()] = '#';
    const int size = int(name.size()) + 1;
    return QString::fromLatin1(text, size + writeUniqueId(text + size));
}

} // namespace

QByteArray coreRequestLine(ActionMethod method, const Json &data, const QString &id)
{
    QByteArray line;
    appendCoreRequestLine(line, method, data, id);
    return line;
}

void appendCoreRequestLine(QByteArray &out, ActionMethod method, const Json &data, const QString &id)
{
    const std::string &name = enumMeta<ActionMethod>().stored.at(size_t(method));
    if (data.is_null() && plainJsonText(name) && plainJsonText(id)) {
        // The common request, an action without data: no JSON values built.
        static constexpr std::string_view head = R"({"method":")";
        static constexpr std::string_view middle = R"(","data":null,"id":")";
        static constexpr std::string_view tail = "\"}\n";
        const qsizetype start = out.size();
        out.resize(start + qsizetype(head.size() + name.size() + middle.size() + size_t(id.size()) + tail.size()));
        char *at = out.data() + start;
        auto put = [&at](std::string_view part) {
            std::memcpy(at, part.data(), part.size());
            at += part.size();
        };
        put(head);
        put(name);
        put(middle);
        for (const QChar c : id)
            *at++ = char(c.unicode());
        put(tail);
        return;
    }
    std::string line = R"({"method":)";
    line += dumpJsonStd(ValueTraits<ActionMethod>::encode(method));
    line += R"(,"data":)";
    line += dumpJsonStd(data);
    line += R"(,"id":)";
    line += dumpJsonStd(ValueTraits<QString>::encode(id));
    line += "}\n";
    out.append(line.data(), qsizetype(line.size()));
}

// An answer as the core writes most of them,
// {"method":"<name>","data":<data>,"id":"<id>","code":<0 or -1>} with true,
// false, null or a text as the data, and no character to escape in the
// name, the id or the text: read without a JSON tree, to what the general
// reading gives. None for any other line (an event, other data, another
// order of keys, spaces), which is read the general way.
std::optional<ActionResult> readPlainAnswer(QByteArrayView line)
{
    std::string_view rest(line.data(), size_t(line.size()));
    auto skip = [&rest](std::string_view part) {
        if (!rest.starts_with(part))
            return false;
        rest.remove_prefix(part.size());
        return true;
    };
    // A text up to its closing quote, nothing in it escaped.
    auto text = [&rest](std::string_view &out) {
        const size_t end = rest.find('"');
        if (end == std::string_view::npos || !plainJsonText(rest.substr(0, end)))
            return false;
        out = rest.substr(0, end);
        rest.remove_prefix(end + 1);
        return true;
    };
    std::string_view name;
    std::string_view id;
    if (!skip(R"({"method":")") || !text(name) || !skip(R"(,"data":)"))
        return std::nullopt;
    Json data;
    if (skip("true")) {
        data = true;
    } else if (skip("false")) {
        data = false;
    } else if (skip("null")) {
        data = nullptr;
    } else {
        std::string_view value;
        if (!skip("\"") || !text(value))
            return std::nullopt;
        data = std::string(value);
    }
    if (!skip(R"(,"id":")") || !text(id) || id.empty() || !skip(R"(,"code":)"))
        return std::nullopt;
    ResultType code = ResultType::success;
    if (skip("-1"))
        code = ResultType::error;
    else if (!skip("0"))
        return std::nullopt;
    if (rest != "}")
        return std::nullopt;
    const std::optional<ActionMethod> method = enumTryFromStored<ActionMethod>(name);
    if (!method)
        return std::nullopt;
    ActionResult answer;
    answer.method = *method;
    answer.data = std::move(data);
    answer.id = QString::fromLatin1(id.data(), qsizetype(id.size()));
    answer.code = code;
    return answer;
}

QString coreSocketPath()
{
    static const QString path = [] {
        const QString name = QStringLiteral("TarnvaleCoreSocket_") + QString::number(QRandomGenerator::global()->bounded(10000))
            + QStringLiteral(".sock");
        const SocketPathChoice choice = socketPathIn(QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation), name);
        if (!choice.note.isEmpty())
            AppLogger::instance().log(QStringLiteral("core socket: ") + choice.note,
                                      choice.path.isEmpty() ? LogLevel::error : LogLevel::warning);
        return choice.path;
    }();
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
    // An answer read into records gives their JSON form.
    if (answer->proxiesData) {
        Json records = answer->proxiesData->toJson();
        co_return records;
    }
    Json value = std::move(answer->data);
    co_return value;
}

namespace {

constexpr qsizetype overlongKeep = 4096;
// A line still arriving past this size is handed to the proxies answer's
// feed as it grows (a large answer is read while it comes, not after).
constexpr qsizetype feedFrom = qsizetype(256) << 10;
// Lines up to this size are tried as log events before the general reading.
constexpr qsizetype logEventMaxBytes = qsizetype(64) << 10;

// The first "\n" or "\r" at or after `from`: two memchr passes (vector
// code) rather than a byte loop, since a proxies answer is megabytes
// scanned as they arrive. The "\r" pass stops at the "\n" found first.
qsizetype findLineEnd(const QByteArray &buffer, qsizetype from)
{
    const char *data = buffer.constData();
    const qsizetype n = buffer.size();
    if (from >= n)
        return -1;
    const void *lf = std::memchr(data + from, '\n', size_t(n - from));
    const qsizetype lfAt = lf ? qsizetype(static_cast<const char *>(lf) - data) : n;
    const void *cr = std::memchr(data + from, '\r', size_t(lfAt - from));
    if (cr)
        return qsizetype(static_cast<const char *>(cr) - data);
    return lf ? lfAt : -1;
}

// Hands the heap's free pages back to the system: what was read of a large
// line that is then dropped is tens of megabytes in small blocks, which the
// allocator would otherwise keep resident.
void releaseFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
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
// line's first bytes, then in its last. In the first bytes only an "id"
// before any nested object or list counts: the data's entries have ids of
// their own (every proxy of a proxies answer), and the first of them is not
// the answer's.
std::optional<QString> idInLineEnds(const QByteArray &head, const QByteArray &tail)
{
    static const QRegularExpression pattern(QStringLiteral("\"id\"\\s*:\\s*\"([^\"\\\\]{1,256})\""));
    const QString headText = QString::fromUtf8(head);
    const QRegularExpressionMatch first = pattern.match(headText);
    if (first.hasMatch()) {
        const QStringView before = QStringView(headText).left(first.capturedStart());
        const qsizetype open = before.indexOf(u'{');
        if (open >= 0 && !before.mid(open + 1).contains(u'{') && !before.contains(u'['))
            return first.captured(1);
    }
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
    // refused: a line dropped for its length or refused by the reading.
    enum class Kind { answer, event, refused, log, done };
    Kind kind = Kind::log;
    ActionResult answer;
    CoreEvent event;
    std::optional<QString> id; // refused: the request it seems to answer
    QString text; // log, refused: the line to log, and the refusal's reason
    LogLevel level = LogLevel::debug;
};

// Shared by the two threads, under the mutex.
struct LinkShared
{
    QMutex mutex;
    std::vector<LinkItem> items;
    // An emptied list the GUI thread gives back, so that the lists go back
    // and forth without being allocated anew for every hand-over.
    std::vector<LinkItem> spare;
    bool deliveryPosted = false; // the GUI thread has yet to take the items
    // The connection, written by the GUI thread itself when nothing waits
    // to be written before a request (no hop to the link's thread), read by
    // the link's thread; -1 once the link has ended.
    int fd = -1;
    // What the kernel did not take at once, written by the link's thread as
    // the socket drains; a request made meanwhile queues behind it.
    QByteArray outgoing;
    qsizetype outgoingSent = 0; // bytes of `outgoing` already written
};

// Reads and writes one connection on the link's own thread: a plain loop
// that waits in poll() on the socket and on a wake-up descriptor, so a line
// costs a poll and a read, and a hand-over one wake-up of the GUI thread.
class LinkReader
{
public:
    LinkReader(int fd, std::shared_ptr<LinkShared> shared, qint64 maxLineBytes, QThread *guiThread,
               std::function<void()> deliver, std::shared_ptr<std::atomic<int>> decodedOffGui)
        : m_fd(fd)
        , m_shared(std::move(shared))
        , m_maxLine(maxLineBytes)
        , m_guiThread(guiThread)
        , m_deliver(std::move(deliver))
        , m_decodedOffGui(std::move(decodedOffGui))
        , m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
    {
        m_shared->fd = fd;
    }

    ~LinkReader()
    {
        if (m_thread) {
            requestStop();
            m_thread->wait();
            delete m_thread;
        }
        if (m_wake >= 0)
            ::close(m_wake);
        if (m_fd >= 0)
            ::close(m_fd);
    }

    void start()
    {
        m_thread = QThread::create([this] { run(); });
        m_thread->setObjectName(QStringLiteral("core link"));
        m_thread->start();
    }

    // From the GUI thread: the link's thread writes what is queued.
    void wake()
    {
        const quint64 one = 1;
        [[maybe_unused]] const ssize_t n = ::write(m_wake, &one, sizeof one);
    }

    // From the GUI thread: closes the connection and waits for the link's
    // thread to end. What the core wrote before is still read and handed
    // over (a core that exits right after its last answer: the answer counts).
    void shutdown()
    {
        if (!m_thread)
            return;
        requestStop();
        m_thread->wait();
        delete m_thread;
        m_thread = nullptr;
        // Our close ends the core's side too.
        ::close(m_fd);
        m_fd = -1;
    }

private:
    void requestStop()
    {
        m_stop.store(true);
        wake();
    }

    void run()
    {
        bool open = true;
        while (open) {
            bool wantWrite = false;
            {
                QMutexLocker lock(&m_shared->mutex);
                wantWrite = m_shared->outgoingSent < m_shared->outgoing.size();
            }
            pollfd fds[2] = { { m_fd, short(POLLIN | (wantWrite ? POLLOUT : 0)), 0 }, { m_wake, POLLIN, 0 } };
            int timeout = -1;
            if (!m_postAt.isForever())
                timeout = int(std::max<qint64>(0, m_postAt.remainingTime()));
            // Without a wake-up descriptor (none could be made) the loop
            // looks for a stop or queued bytes ten times a second.
            if (m_wake < 0 && (timeout < 0 || timeout > 100))
                timeout = 100;
            const int ready = ::poll(fds, 2, timeout);
            if (ready < 0 && errno != EINTR)
                break;
            if (fds[1].revents) {
                quint64 count = 0;
                [[maybe_unused]] const ssize_t n = ::read(m_wake, &count, sizeof count);
                if (m_stop.load())
                    break;
            }
            if (m_wake < 0 && m_stop.load())
                break;
            if (fds[0].revents & POLLOUT)
                writeQueued();
            else if (fds[1].revents || m_wake < 0)
                writeQueued(); // the GUI thread queued bytes behind a full socket
            if (fds[0].revents & (POLLIN | POLLHUP | POLLERR))
                open = readAvailable(false);
            schedule();
        }
        // Stopped or ended: what the core wrote before is read (without
        // waiting for more), then the end follows the last line.
        if (open)
            readAvailable(true);
        end();
    }

    // On the link's thread: writes what the GUI thread could not.
    void writeQueued()
    {
        QMutexLocker lock(&m_shared->mutex);
        LinkShared &shared = *m_shared;
        while (shared.outgoingSent < shared.outgoing.size()) {
            const ssize_t n = ::send(m_fd, shared.outgoing.constData() + shared.outgoingSent,
                                     size_t(shared.outgoing.size() - shared.outgoingSent), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n <= 0)
                break; // full (poll says when it drains), or broken (the read side ends the link)
            shared.outgoingSent += n;
        }
        if (shared.outgoingSent >= shared.outgoing.size()) {
            shared.outgoing.clear();
            shared.outgoingSent = 0;
        }
    }

    // Reads what has arrived; `all`: until nothing is left (a bounded number
    // of reads: a child of the core may hold the socket and keep writing),
    // else one read, or more while each fills the buffer. False at the end
    // of the stream.
    bool readAvailable(bool all)
    {
        for (int reads = 0; reads < 1024; ++reads) {
            // A line longer than the read size is read in larger steps.
            const qsizetype step = m_buffer.size() > (qsizetype(64) << 10) ? (qsizetype(1) << 20) : (qsizetype(64) << 10);
            const qsizetype old = m_buffer.size();
            m_buffer.resize(old + step);
            const ssize_t n = ::recv(m_fd, m_buffer.data() + old, size_t(step), MSG_DONTWAIT);
            m_buffer.resize(old + std::max<ssize_t>(n, 0));
            if (n == 0)
                return false;
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                return errno == EAGAIN || errno == EWOULDBLOCK;
            }
            splitLines();
            feedPartialLine();
            if (!all && n < step)
                return true;
        }
        return true;
    }

    // The line still arriving (at the start of the buffer) to the proxies
    // answer's feed, once it is long enough to be worth it.
    void feedPartialLine()
    {
        if (m_overlong || m_buffer.size() < feedFrom || m_feed.declined())
            return;
        m_feeding = true;
        m_feed.feed(m_buffer.constData(), m_buffer.size());
    }

    // The line that was fed has ended or was dropped: the feed starts afresh.
    // What it read for a line that is dropped goes back to the system.
    void endFeed()
    {
        if (!m_feeding)
            return;
        const bool held = m_feed.entryCount() > 0 || m_feed.declined();
        m_feed.reset();
        m_feeding = false;
        if (held)
            releaseFreedMemory();
    }

    void splitLines()
    {
        QByteArray &buffer = m_buffer;
        // Lines end at "\n", "\r\n" or "\r"; the half of a "\r\n" split across
        // two reads leaves an empty line behind, which is dropped like any
        // blank one. Scanning resumes where the last read stopped.
        qsizetype start = 0;
        qsizetype end = findLineEnd(buffer, m_scanned);
        while (end >= 0) {
            // The first line to end is the one the feed was handed.
            ProxiesAnswerFeed *fed = nullptr;
            if (m_feeding && start == 0 && !m_overlong && end <= m_maxLine) {
                m_feed.feed(buffer.constData(), end, true);
                if (m_feed.ready())
                    fed = &m_feed;
            }
            if (!fed)
                endFeed();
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
            } else if (start == 0 && end > (qsizetype(1) << 20)) {
                // A large line (the proxies answer: megabytes) fills the
                // buffer from its start: the buffer itself goes, the few
                // bytes after the line stay. A copy would touch as many
                // fresh pages again.
                QByteArray rest = buffer.mid(end);
                buffer.truncate(end);
                decodeLine(std::move(buffer), fed);
                buffer = std::move(rest);
                end = 0;
            } else {
                decodeLine(buffer.mid(start, end - start), fed);
            }
            if (fed) {
                m_feed.reset();
                m_feeding = false;
            }
            if (buffer.at(end) == '\r' && end + 1 < buffer.size() && buffer.at(end + 1) == '\n')
                ++end;
            start = end + 1;
            end = findLineEnd(buffer, start);
        }
        const qsizetype rest = buffer.size() - start;
        if (m_overlong || rest > m_maxLine) {
            // Too long already: the bytes are dropped as they come.
            endFeed();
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
            if (start > 0)
                buffer.remove(0, start);
            m_scanned = buffer.size();
        }
    }

    // The link has ended: whatever was read is handed over, then its end.
    void end()
    {
        {
            QMutexLocker lock(&m_shared->mutex);
            m_shared->fd = -1;
        }
        LinkItem done;
        done.kind = LinkItem::Kind::done;
        push(std::move(done));
        m_urgent = true;
        schedule();
    }

    // `fed`: the feed that read this line's proxies entries as it arrived.
    void decodeLine(QByteArray line, ProxiesAnswerFeed *fed = nullptr)
    {
        // In place: a proxies answer is megabytes, and a copy touches as many
        // fresh pages again.
        line = std::move(line).trimmed();
        if (line.isEmpty())
            return;
        if (QThread::currentThread() != m_guiThread)
            ++*m_decodedOffGui;
        LinkItem item;
        // A log event (most lines of a busy core) goes straight into its
        // record; a long line is never one worth trying.
        if (line.size() <= logEventMaxBytes && line.contains("\"log\"")) {
            if (std::optional<Log> log = readLogEvent(line, coreLinkJsonLimits())) {
                item.kind = LinkItem::Kind::event;
                item.event.type = CoreEventType::log;
                item.event.log = std::move(log);
                push(std::move(item));
                return;
            }
        }
        ActionResult answer;
        try {
            // A proxies answer (megabytes) goes straight into records, a
            // plain small answer without a JSON tree; every other line, and
            // one those readers do not take, the usual way. (A proxies answer
            // whose method were written with escapes would be read the usual
            // way, as its data, which its reader takes too.)
            std::optional<ActionResult> direct = readPlainAnswer(line);
            if (!direct && line.contains("getProxies"))
                direct = readProxiesAnswer(line, coreLinkJsonLimits(), fed);
            answer = direct ? std::move(*direct) : takeActionResult(parseJson(line, coreLinkJsonLimits()));
        } catch (const JsonLimitError &e) {
            // An answer refused for the reading's limits (well formed as far
            // as it was read) ends its request now, with the reason, instead
            // of leaving it to its time-out.
            item.text = QStringLiteral("dropped a core line: ") + QString::fromUtf8(e.what());
            item.id = idInLineEnds(line.left(overlongKeep), line.right(overlongKeep));
            if (item.id) {
                item.kind = LinkItem::Kind::refused;
                item.level = LogLevel::error;
                answered();
            }
            push(std::move(item));
            return;
        } catch (const std::exception &e) {
            // A malformed line decides nothing: its request waits for an
            // answer that reads.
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
        item.kind = LinkItem::Kind::refused;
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

    // Gathered here while a read is decoded, handed to the shared list in one go.
    void push(LinkItem item) { m_batch.push_back(std::move(item)); }

    void answered() { m_urgent = true; }

    // Hands the items over. An answer goes at once, unless a hand-over is
    // still waiting for the GUI thread: then it joins that one, so answers
    // arriving faster than the GUI thread takes them go in batches without a
    // timer, and a lone answer never waits. Events alone (a flood of log
    // lines) go at most every `coreLinkDeliveryIntervalMs`.
    void schedule()
    {
        bool post = false;
        {
            QMutexLocker lock(&m_shared->mutex);
            LinkShared &shared = *m_shared;
            if (!m_batch.empty()) {
                if (shared.items.empty())
                    shared.items.swap(m_batch);
                else
                    std::move(m_batch.begin(), m_batch.end(), std::back_inserter(shared.items));
                m_batch.clear();
                if (m_batch.capacity() == 0)
                    m_batch.swap(shared.spare);
            }
            if (shared.deliveryPosted || shared.items.empty()) {
                // Nothing to hand over, or it joins the hand-over under way.
                m_postAt = QDeadlineTimer(QDeadlineTimer::Forever);
                m_urgent = false;
                return;
            }
            if (m_urgent || !m_sinceDelivery.isValid() || m_sinceDelivery.elapsed() >= coreLinkDeliveryIntervalMs
                || (!m_postAt.isForever() && m_postAt.hasExpired())) {
                shared.deliveryPosted = true;
                post = true;
            }
        }
        if (!post) {
            if (m_postAt.isForever())
                m_postAt = QDeadlineTimer(coreLinkDeliveryIntervalMs - m_sinceDelivery.elapsed(), Qt::PreciseTimer);
            return;
        }
        m_postAt = QDeadlineTimer(QDeadlineTimer::Forever);
        m_urgent = false;
        m_sinceDelivery.start();
        m_deliver();
    }

    int m_fd;
    std::shared_ptr<LinkShared> m_shared;
    qint64 m_maxLine;
    QThread *m_guiThread;
    std::function<void()> m_deliver;
    std::shared_ptr<std::atomic<int>> m_decodedOffGui;
    int m_wake; // eventfd: the GUI thread queued bytes or asks the loop to stop
    std::atomic<bool> m_stop { false };
    QThread *m_thread = nullptr;

    std::vector<LinkItem> m_batch;
    bool m_urgent = false; // the batch holds an answer or the link's end
    QElapsedTimer m_sinceDelivery;
    QDeadlineTimer m_postAt { QDeadlineTimer::Forever }; // events wait for this hand-over

    QByteArray m_buffer; // the start of a line whose end has not arrived
    // A large proxies answer read while it arrives; m_feeding: it has been
    // handed the line at the start of m_buffer.
    ProxiesAnswerFeed m_feed { coreLinkJsonLimits() };
    bool m_feeding = false;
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
    std::shared_ptr<LinkShared> shared = std::make_shared<LinkShared>();
    std::unique_ptr<LinkReader> reader; // its thread ends with retire()
    bool done = false;
    bool retired = false; // the reader has let go of the socket
    // The first request of an event-loop turn is written at once; those that
    // follow it in the same turn (a burst: a page asking for several things,
    // a delay test of a whole group) gather here and go out in one write
    // when the turn ends.
    bool wroteThisTurn = false;
    QByteArray burst;
    bool burstPosted = false; // a queued call writes the burst (in case no turn end is seen)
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
    // Nothing speaks to the core before the window's first frame: the socket
    // is bound after it, not in its way.
    if (FirstFrame::passed())
        listen();
    else
        connect(&FirstFrame::instance(), &FirstFrame::passedNow, this, [this] { listen(); }, Qt::SingleShotConnection);
}

CoreClient::~CoreClient()
{
    *m_alive = false;
    // Whoever waits for this client ends now (no later turn of the event
    // loop may come): each wait finds the client gone and returns.
    m_pauses.cancel();
    const auto pending = std::exchange(m_pending, {});
    for (PendingRequest request : pending)
        request.answer.cancel();
    m_listening.cancel();
    m_connection.cancel();
    m_startOutcome.cancel();
    m_exit.cancel();
    if (m_current)
        retire(*m_current);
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
    for (int attempt = 0; attempt < 3 && *alive && !m_options.socketPath.isEmpty(); ++attempt) {
        server = bindSocket();
        if (server)
            break;
        if (!co_await m_pauses.sleep(200, clock()))
            co_return;
    }
    if (!*alive)
        co_return;
    if (!server) {
        const QString error = m_options.socketPath.isEmpty()
            ? QStringLiteral("no place for the core socket (see the log)")
            : QStringLiteral("cannot listen on the core socket ") + m_options.socketPath;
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
        std::weak_ptr<Connection> weak = conn;
        QPointer<CoreClient> self(this);
        auto deliver = [self, weak] {
            // From the link's thread: the GUI thread takes the items on its next turn.
            QMetaObject::invokeMethod(
                QCoreApplication::instance(),
                [self, weak] {
                    const std::shared_ptr<Connection> c = weak.lock();
                    if (self && c)
                        self->takeDelivered(c, true);
                },
                Qt::QueuedConnection);
        };
        // The link's thread reads and writes the descriptor itself; the
        // socket object only brought the connection.
        const int fd = ::fcntl(int(socket->socketDescriptor()), F_DUPFD_CLOEXEC, 0);
        delete socket;
        if (fd < 0) {
            AppLogger::instance().log(QStringLiteral("cannot take the core socket connection"), LogLevel::error);
            continue;
        }
        conn->reader = std::make_unique<LinkReader>(fd, conn->shared, m_options.maxLineBytes, thread(), deliver, m_decodedOffGui);
        conn->reader->start();
        m_current = conn;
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
    // Requests of this turn not yet written go before the link closes.
    writeBurst(conn);
    conn.retired = true;
    conn.reader->shutdown();
}

void CoreClient::takeDelivered(const std::shared_ptr<Connection> &conn, bool resumeNow)
{
    // Answers handed over at the end, when `resumeNow`: their coroutines then
    // resume in this turn (in the order of the answers, after the batch's
    // events, as they would on the next turn), not one turn later each.
    std::vector<std::pair<Completer<ActionResult>, ActionResult>> answered;
    std::vector<LinkItem> items;
    {
        QMutexLocker lock(&conn->shared->mutex);
        items.swap(conn->shared->items);
        conn->shared->deliveryPosted = false;
    }
    if (resumeNow)
        answered.reserve(items.size());
    for (LinkItem &item : items) {
        switch (item.kind) {
        case LinkItem::Kind::answer: {
            // The entry stays until its deadline removes it; a second or late
            // answer finds the completer completed and changes nothing.
            std::optional<Completer<ActionResult>> answer = takeAnswered(*item.answer.id);
            if (!answer)
                break;
            if (resumeNow)
                answered.emplace_back(std::move(*answer), std::move(item.answer));
            else
                answer->complete(std::move(item.answer));
            break;
        }
        case LinkItem::Kind::event:
            m_bus->add(std::move(item.event));
            break;
        case LinkItem::Kind::refused:
            AppLogger::instance().log(item.text, item.level);
            if (item.id) {
                if (std::optional<Completer<ActionResult>> answer = takeAnswered(*item.id)) {
                    // An error answer whose data is the reason: the asker
                    // tells it, as it tells the core's own errors.
                    ActionResult refusal;
                    refusal.id = item.id;
                    refusal.code = ResultType::error;
                    refusal.data = item.text.toStdString();
                    const QStringView name = QStringView(*item.id).left(item.id->indexOf(u'#'));
                    for (const ActionMethod method : enumValues<ActionMethod>()) {
                        if (enumName(method) == name)
                            refusal.method = method;
                    }
                    answer->complete(std::move(refusal));
                }
            }
            break;
        case LinkItem::Kind::log:
            AppLogger::instance().log(item.text, item.level);
            break;
        case LinkItem::Kind::done:
            // The answers before the end count: completed first, their
            // coroutines resume on the next turn (this one goes on).
            for (auto &[completer, answer] : answered)
                completer.complete(std::move(answer));
            answered.clear();
            onDone(conn);
            break;
        }
    }
    items.clear();
    {
        QMutexLocker lock(&conn->shared->mutex);
        if (conn->shared->spare.capacity() < items.capacity())
            conn->shared->spare.swap(items);
    }
    // The core's events reach the listeners before the answers that came
    // after them: while the bus still holds events (its delivery is queued),
    // the answers resume on the next turn, behind it.
    if (m_bus->hasQueued()) {
        for (auto &[completer, answer] : answered)
            completer.complete(std::move(answer));
        return;
    }
    // Nothing of this client is touched after this: a resumed coroutine may
    // end it.
    for (auto &[completer, answer] : answered)
        completer.handOver(std::move(answer));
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
    std::optional<std::shared_ptr<Connection>> connected;
    if (m_connection.isCompleted()) {
        connected = m_connection.value();
    } else {
        connected = co_await m_connection.wait(m_options.connectionWaitMs, clock());
        if (!*alive)
            co_return std::nullopt;
    }
    if (!connected) {
        AppLogger::instance().log(QStringLiteral("Invoke pre ") + enumName(method) + QStringLiteral(" timeout ")
                                      + QStringLiteral("no core connection within %1 ms").arg(m_options.connectionWaitMs),
                                  LogLevel::error);
        co_return std::nullopt;
    }

    const QString id = requestId(method);
    Completer<ActionResult> answer;
    const qint64 t = timeoutMs.value_or(m_options.defaultTimeoutMs);
    std::optional<Deadlines::iterator> deadline;
    if (t >= 0)
        deadline = addDeadline(clock().elapsedMs() + t, id, false);
    m_pending.insert(RequestKey { id }, PendingRequest { answer, deadline });

    if (*connected && !(*connected)->done) {
        // Straight into the turn's burst when it joins one.
        if (QByteArray *burst = burstFor(*connected))
            appendCoreRequestLine(*burst, method, data, id);
        else
            writeNow(**connected, coreRequestLine(method, data, id));
    }
    if (onSent)
        onSent();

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
    QByteArray line = text.toUtf8();
    line += '\n';
    writeLine(*connected, line);
}

void CoreClient::writeLine(const std::shared_ptr<Connection> &connection, const QByteArray &line)
{
    if (connection->done)
        return;
    if (QByteArray *burst = burstFor(connection))
        *burst += line;
    else
        writeNow(*connection, line);
}

QByteArray *CoreClient::burstFor(const std::shared_ptr<Connection> &connection)
{
    Connection &conn = *connection;
    watchTurnEnd();
    if (!conn.wroteThisTurn) {
        // A lone request goes out now.
        conn.wroteThisTurn = true;
        return nullptr;
    }
    if (!conn.burstPosted) {
        // The turn's end writes the burst; where it is not seen (events
        // processed without waiting), the queued call does.
        conn.burstPosted = true;
        QPointer<CoreClient> self(this);
        std::weak_ptr<Connection> weak = connection;
        QMetaObject::invokeMethod(
            this,
            [self, weak] {
                const std::shared_ptr<Connection> c = weak.lock();
                if (!self || !c)
                    return;
                c->burstPosted = false;
                self->writeBurst(*c);
            },
            Qt::QueuedConnection);
    }
    return &conn.burst;
}

void CoreClient::watchTurnEnd()
{
    if (m_turnEndWatched)
        return;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance(thread());
    if (!dispatcher)
        return;
    m_turnEndWatched = true;
    connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
        if (m_current)
            writeBurst(*m_current);
    });
}

void CoreClient::writeBurst(Connection &conn)
{
    conn.wroteThisTurn = false;
    if (conn.burst.isEmpty())
        return;
    if (!conn.done)
        writeNow(conn, conn.burst);
    // The room stays for the next burst, unless a large request made it large.
    if (conn.burst.capacity() > (qsizetype(64) << 10))
        conn.burst = QByteArray();
    else
        conn.burst.resize(0);
}

void CoreClient::writeNow(Connection &conn, const QByteArray &line)
{
    // A request is written by the GUI thread itself, straight to the socket,
    // when nothing waits to be written before it; what the kernel does not
    // take at once, and whatever comes after it, the link's thread writes in
    // order as the socket drains.
    bool wake = false;
    {
        QMutexLocker lock(&conn.shared->mutex);
        LinkShared &shared = *conn.shared;
        if (shared.fd < 0)
            return; // the link has ended; its end answers the request
        qsizetype written = 0;
        if (shared.outgoing.isEmpty()) {
            const ssize_t n = ::send(shared.fd, line.constData(), size_t(line.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n == line.size())
                return;
            written = std::max<ssize_t>(n, 0);
            wake = true;
        }
        shared.outgoing.append(line.constData() + written, line.size() - written);
    }
    if (wake)
        conn.reader->wake();
}

CoreClient::Deadlines::iterator CoreClient::addDeadline(qint64 at, const QString &id, bool removal)
{
    const auto it = m_deadlines.emplace(at, Deadline { id, removal });
    armDeadlineTimer();
    return it;
}

std::optional<Completer<ActionResult>> CoreClient::takeAnswered(const QString &id)
{
    const auto it = m_pending.find(RequestKey { id });
    if (it == m_pending.end())
        return std::nullopt;
    // A request that timed out keeps its entry until its removal time; a
    // late answer changes nothing.
    if (it->answer.isCompleted())
        return std::nullopt;
    Completer<ActionResult> answer = it->answer;
    if (it->deadline)
        m_deadlines.erase(*it->deadline);
    m_pending.erase(it);
    return answer;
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
        const auto it = m_pending.find(RequestKey { due.id });
        if (it == m_pending.end())
            continue;
        if (due.removal) {
            m_pending.erase(it);
            continue;
        }
        // A late answer finds the request ended and changes nothing.
        it->answer.complete(std::nullopt);
        it->deadline = m_deadlines.emplace(now + m_options.removalDelayMs, Deadline { due.id, true });
    }
    armDeadlineTimer();
}

void CoreClient::completeAllPending()
{
    for (auto it = m_pending.begin(); it != m_pending.end(); ++it)
        it->answer.complete(std::nullopt);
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
