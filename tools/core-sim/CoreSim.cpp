/*
 * Plays the core's end of the application's local socket and answers its actions from a small
 * in-memory model of nodes, groups and providers. start() opens the link, onReadyRead() cuts the
 * input into lines, handleLine() has answerFor() work out each result, and answer() passes it
 * through queueOut() and flushOut() to the socket. initClash has to come before setupConfig, which
 * replaces the node model once a configuration has loaded without error. Environment variables
 * turn on disturbances such as crashes, silence, late answers, garbage and log floods. Log lines
 * and events share the output queue with the answers, so the order of the calls is the order on
 * the wire.
 */
#include "CoreSim.h"

#include "common/YamlToJson.h"
#include "core/ConfigScramble.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalSocket>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>
#include <functional>
#include <string_view>
#include <unordered_set>
#include <algorithm>
#include <csignal>
#include <ctime>
#include <cstdio>
#include <sys/socket.h>
#include <unistd.h>
#include <yaml-cpp/yaml.h>

namespace {

// The value "a, b,," gives the set {a, b}; an unset variable gives the empty set.
QSet<QString> envList(const char *name)
{
    QSet<QString> out;
    const QString value = qEnvironmentVariable(name);
    for (const QString &part : value.split(u',', Qt::SkipEmptyParts))
        out.insert(part.trimmed());
    return out;
}

// The fallback stands in for an unset variable and for text that is no integer. A plain "0" is
// kept as 0, which differs from unset for settings such as the crash counter.
int envInt(const char *name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok ? v : fallback;
}

// An empty set lists nothing, so a setting that is left out touches no method, while "*" stands
// for all of them.
bool listed(const QSet<QString> &set, const std::string &method)
{
    if (set.isEmpty())
        return false;
    return set.contains(QStringLiteral("*")) || set.contains(QString::fromStdString(method));
}

// SIGKILL ends the process without destructors or exit handlers, as a real crash would. Standard
// output buffers are flushed first because they would be lost otherwise.
[[noreturn]] void crashNow()
{
    std::fflush(nullptr);
    ::raise(SIGKILL);
    // Reached only if the signal did not end the process; 137 is 128 + 9, the status a shell
    // reports for SIGKILL.
    std::_Exit(137);
}

std::string nowIso()
{
    // Qt writes a local time in ISO form without its offset. Converting to a fixed offset first
    // makes the text end in one, such as "+08:00".
    return QDateTime::currentDateTime()
        .toOffsetFromUtc(QDateTime::currentDateTime().offsetFromUtc())
        .toString(Qt::ISODateWithMs)
        .toStdString();
}

// Plain YAML scalars take the type they look like; quoted ones stay texts.
SimJson scalarToJson(const std::string &tag, const std::string &s)
{
    if (tag == "!")
        return s;
    if (s == "true" || s == "True" || s == "TRUE")
        return true;
    if (s == "false" || s == "False" || s == "FALSE")
        return false;
    // A quoted "null" or "~" has already returned as text above, so just the unquoted forms become
    // null.
    if (s == "null" || s == "~" || s.empty())
        return nullptr;
    // Integers are tried before doubles so that "7890" stays an integer, which is what the port
    // checks ask for. "1e3" fails here and becomes the double 1000; digits too many for 64 bits
    // end up as a double too.
    bool ok = false;
    const qlonglong i = QString::fromStdString(s).toLongLong(&ok);
    if (ok)
        return i;
    const double d = QString::fromStdString(s).toDouble(&ok);
    if (ok && s.find_first_not_of("0123456789+-.eE") == std::string::npos)
        return d;
    return s;
}

// A configuration text as JSON, within the reader's limits (recursive
// aliases, alias expansion); throws tv::tools::YamlError.
SimJson configToJson(const std::string &text)
{
    return tv::tools::yamlToJson(text, scalarToJson);
}

// The lookup ignores case. An unlisted type gets its first letter in upper case, so "snell"
// becomes "Snell", and an empty one becomes "Unknown".
std::string protocolName(const std::string &type)
{
    static const QHash<QString, QString> names = {
        { QStringLiteral("ss"), QStringLiteral("Shadowsocks") },
        { QStringLiteral("ssr"), QStringLiteral("ShadowsocksR") },
        { QStringLiteral("vmess"), QStringLiteral("Vmess") },
        { QStringLiteral("vless"), QStringLiteral("Vless") },
        { QStringLiteral("trojan"), QStringLiteral("Trojan") },
        { QStringLiteral("hysteria2"), QStringLiteral("Hysteria2") },
        { QStringLiteral("socks5"), QStringLiteral("Socks5") },
        { QStringLiteral("http"), QStringLiteral("Http") },
        { QStringLiteral("direct"), QStringLiteral("Direct") },
        { QStringLiteral("tuic"), QStringLiteral("Tuic") },
        { QStringLiteral("wireguard"), QStringLiteral("WireGuard") },
    };
    const QString t = QString::fromStdString(type);
    const auto it = names.constFind(t.toLower());
    if (it != names.cend())
        return it->toStdString();
    return t.isEmpty() ? std::string("Unknown") : QString(t.left(1).toUpper() + t.mid(1)).toStdString();
}

// The match is exact, case included. No value means an unsupported type, on which loadConfig()
// refuses the whole configuration.
std::optional<std::string> groupTypeName(const std::string &type)
{
    if (type == "select")
        return std::string("Selector");
    if (type == "url-test")
        return std::string("URLTest");
    if (type == "fallback")
        return std::string("Fallback");
    if (type == "load-balance")
        return std::string("LoadBalance");
    if (type == "relay")
        return std::string("Relay");
    return std::nullopt;
}

// Texts inside "data" may be JSON encoded once more; plain values come as they are.
SimJson decodeText(const SimJson &data)
{
    if (!data.is_string())
        return data;
    // Text that happens to be valid JSON changes its type here: "123" comes back as a number.
    // Actions that take a path or a name therefore read the undecoded data instead.
    try {
        return SimJson::parse(data.get<std::string>());
    } catch (const std::exception &) {
        return data;
    }
}

// A text that dumps to itself between quotes (nothing to escape).
bool plainText(std::string_view text)
{
    // Bytes of multi-byte UTF-8 characters fail whichever way char is signed: as negative values
    // they are below 0x20, as positive ones above 0x7e.
    for (const char c : text) {
        if (c < 0x20 || c > 0x7e || c == '"' || c == '\\')
            return false;
    }
    return true;
}

// Appends the value's dump(): the common small values written directly.
void appendJson(std::string &out, const SimJson &value)
{
    if (value.is_null()) {
        out += "null";
    } else if (value.is_boolean()) {
        out += value.get<bool>() ? "true" : "false";
    } else if (value.is_string() && plainText(value.get_ref<const std::string &>())) {
        out += '"';
        out += value.get_ref<const std::string &>();
        out += '"';
    } else {
        // Numbers, arrays, objects and texts that need escapes end here, so the output equals
        // dump() whichever branch was taken.
        out += value.dump();
    }
}

// Works like appendJson() for a bare string, which spares wrapping the method and the id of each
// answer in a JSON value. A text such as a"b takes the slow branch and comes out with its quote
// escaped.
void appendJsonText(std::string &out, const std::string &text)
{
    if (plainText(text)) {
        out += '"';
        out += text;
        out += '"';
    } else {
        out += SimJson(text).dump();
    }
}

// The request line as the application writes an action without data,
// {"method":"<name>","data":null,"id":"<id>"} with plain printable ASCII in
// the name and the id, read without a JSON tree; false for any other line
// (read the general way, with the same result).
bool readPlainRequest(const QByteArray &line, std::string &method, std::string &id)
{
    // Together the three pieces take 11 + 20 + 2 = 33 bytes, the shortest line that can match,
    // with an empty name and an empty id.
    static constexpr std::string_view head = R"({"method":")";
    static constexpr std::string_view middle = R"(","data":null,"id":")";
    static constexpr std::string_view tail = R"("})";
    const std::string_view text(line.constData(), size_t(line.size()));
    const auto plain = plainText;
    // The length is checked first: in a shorter line the pieces could overlap, and the unsigned
    // subtraction below would wrap around to a huge length.
    if (text.size() < head.size() + middle.size() + tail.size() || !text.starts_with(head) || !text.ends_with(tail))
        return false;
    const std::string_view inner = text.substr(head.size(), text.size() - head.size() - tail.size());
    // The first match is enough. If the piece occurred again, its quotes would be left in the key
    // and the check below would refuse the line.
    const size_t at = inner.find(middle);
    if (at == std::string_view::npos)
        return false;
    const std::string_view name = inner.substr(0, at);
    const std::string_view key = inner.substr(at + middle.size());
    // With no quote or backslash in either part there can be no further field and no escape to
    // decode, so the raw bytes are the values.
    if (!plain(name) || !plain(key))
        return false;
    // Both outputs are written only on success; after false the caller's strings are as they were.
    method.assign(name);
    id.assign(key);
    return true;
}

} // namespace

CoreSim::CoreSim(QString socketPath, QObject *parent)
    : QObject(parent)
    , m_socketPath(std::move(socketPath))
{
    // -1 means off, because 0 already has a meaning: start() crashes before it connects.
    m_crashAfter = envInt("TV_CORE_SIM_CRASH_AFTER", -1);
    m_reconnectAfter = envInt("TV_CORE_SIM_RECONNECT_AFTER", -1);
    m_silent = envList("TV_CORE_SIM_SILENT");
    m_late = envList("TV_CORE_SIM_LATE");
    m_lateMs = envInt("TV_CORE_SIM_LATE_MS", 1000);
    m_garbage = qEnvironmentVariableIntValue("TV_CORE_SIM_GARBAGE") != 0;
    m_recordPath = qEnvironmentVariable("TV_CORE_SIM_RECORD");
    m_stampPath = qEnvironmentVariable("TV_CORE_SIM_STAMP");
    m_syntheticNodes = envInt("TV_CORE_SIM_NODES", 0);
    m_fullProxies = qEnvironmentVariableIntValue("TV_CORE_SIM_FULL_PROXIES") != 0;
    m_delayMin = envInt("TV_CORE_SIM_DELAY_MIN", 20);
    // The upper bound is never below the lower one, so the range delayOf() divides by is at least
    // 1.
    m_delayMax = std::max(m_delayMin, envInt("TV_CORE_SIM_DELAY_MAX", 519));
    m_delayFailPercent = std::clamp(envInt("TV_CORE_SIM_DELAY_FAIL_PERCENT", 0), 0, 100);
    m_delayAnswerAfter = qEnvironmentVariableIntValue("TV_CORE_SIM_DELAY_ANSWER_AFTER") != 0;
    m_logRate = std::clamp(envInt("TV_CORE_SIM_LOG_RATE", 0), 0, 50000);
    // Without a rate there is no timer, which is why startLog and stopLog test the pointer before
    // they use it.
    if (m_logRate > 0) {
        m_logTimer = new QTimer(this);
        // A tick every 10 ms makes 100 ticks a second, the divisor emitLogBurst() applies to the
        // rate.
        m_logTimer->setInterval(10);
        // Qt's default coarse timer may be off by some percent of the interval, which would shift
        // the line rate.
        m_logTimer->setTimerType(Qt::PreciseTimer);
        connect(m_logTimer, &QTimer::timeout, this, &CoreSim::emitLogBurst);
    }
}

// Lines shaped like the core's own: connections, DNS answers, rule matches and
// the odd warning, with public and private addresses and generated names.
void CoreSim::emitLogBurst()
{
    // Ticks that pass while logging is off or no link stands are dropped, not made up for later.
    if (!m_logging || !m_socket)
        return;
    // The fraction is carried to the next tick so that the rate holds on average. At 250 lines a
    // second a tick is worth 2.5: the first sends 2 and keeps 0.5, the second reaches 3.0 and
    // sends 3.
    m_logCarry += m_logRate / 100.0;
    const int count = int(m_logCarry);
    m_logCarry -= count;
    if (count <= 0)
        return;
    static const char *const shapes[] = {
        "[TCP] 192.168.1.%1:5%2 --> api.example.com:443 match DomainSuffix(example.com) using Proxy",
        "[DNS] resolve a%1b%2c.cdn-edge.xyz error: timeout",
        "[UDP] 10.0.0.%1:53%2 --> 203.0.113.%1:443 match GeoIP(CN) using DIRECT",
        "[DNS] cache hit www.google.com --> 142.250.%1.%2",
        "[TCP] dial Proxy (match RuleSet(streaming)) 172.16.%1.%2:40000 --> [2001:db8::%1]:443 error: i/o timeout",
    };
    // Shares its index with the shapes above, so both arrays need the same length, and the modulus
    // below must match it.
    static const char *const levels[] = { "info", "debug", "info", "info", "warning" };
    const std::string date = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    QByteArray batch;
    batch.reserve(count * 220);
    for (int i = 0; i < count; ++i) {
        const quint64 n = m_logSerial++;
        const int shape = int(n % 5);
        const QString payload = QString::fromLatin1(shapes[shape]).arg(n % 250).arg(n % 97);
        SimJson data = SimJson::object();
        data["LogLevel"] = levels[shape];
        data["Payload"] = payload.toStdString();
        data["dateTime"] = date;
        SimJson event = SimJson::object();
        event["type"] = "log";
        event["data"] = data;
        SimJson line = SimJson::object();
        line["method"] = "message";
        line["data"] = event;
        line["id"] = "";
        batch += QByteArray::fromStdString(line.dump());
        batch += '\n';
    }
    // The whole burst goes out in one call, which costs one send instead of one for each line.
    queueOut(batch.constData(), batch.size());
}

// The steps run in a fixed order: the text for stderr, then the crash at start, then the choice
// never to connect, then the delay. A process told to crash at once has thus still written its
// error text and has never touched the socket.
void CoreSim::start()
{
    const QByteArray stderrText = qgetenv("TV_CORE_SIM_STDERR");
    if (!stderrText.isEmpty()) {
        std::fwrite(stderrText.constData(), 1, size_t(stderrText.size()), stderr);
        std::fflush(stderr);
    }
    if (m_crashAfter == 0)
        crashNow();
    // The process stays alive without a link, so the application sees a core that started but does
    // not report in.
    if (qEnvironmentVariableIntValue("TV_CORE_SIM_NEVER_CONNECT") != 0)
        return;
    const int delay = envInt("TV_CORE_SIM_CONNECT_DELAY_MS", 0);
    if (delay > 0)
        QTimer::singleShot(delay, this, &CoreSim::connectToCore);
    else
        connectToCore();
}

// Can run again while a link exists, when a reconnect is simulated. The older socket stays open
// and is still read, but m_socket then names the newer one and new output goes there.
void CoreSim::connectToCore()
{
    auto *socket = new QLocalSocket(this);
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { onReadyRead(socket); });
    // Covers answers that had to wait in the socket's buffer: their time is taken once the bytes
    // are out. Older connections are left out because stampWritten() looks at m_socket.
    connect(socket, &QLocalSocket::bytesWritten, this, [this, socket] {
        if (socket == m_socket)
            stampWritten();
    });
    // Drops the unfinished input of the closed socket. The socket is deleted later, not at once,
    // since this code runs inside one of its own signals.
    connect(socket, &QLocalSocket::disconnected, this, [this, socket] {
        m_buffers.remove(socket);
        m_sockets.removeAll(socket);
        socket->deleteLater();
        // The application closed its side: a core without its link has nothing to do.
        if (socket == m_socket)
            QCoreApplication::exit(0);
    });
    socket->connectToServer(m_socketPath);
    // Blocks for up to 5 seconds, so the caller knows on return whether the link stands.
    if (!socket->waitForConnected(5000)) {
        std::fprintf(stderr, "core-sim: cannot connect to %s: %s\n", qPrintable(m_socketPath), qPrintable(socket->errorString()));
        QCoreApplication::exit(3);
        return;
    }
    // Set only after the connection succeeded; until then m_socket still names the older link.
    m_sockets.append(socket);
    m_socket = socket;
}

void CoreSim::onReadyRead(QLocalSocket *socket)
{
    // The stored bytes are moved out before any line is handled. A handled line may open another
    // connection or see this one close, and either changes m_buffers and could leave the reference
    // dangling.
    QByteArray &stored = m_buffers[socket];
    QByteArray buffer = std::move(stored);
    stored = QByteArray();
    buffer += socket->readAll();
    // Every line the read brought is handled, then the answers go out together.
    m_inRead = true;
    // Looks at complete lines only: from "a\nb\nc" the lines a and b are handled and c waits for
    // the next read.
    qsizetype start = 0;
    qsizetype nl;
    while ((nl = buffer.indexOf('\n', start)) >= 0) {
        const QByteArray line = buffer.sliced(start, nl - start);
        start = nl + 1;
        handleLine(line);
    }
    // The flush has to come before the stamping, because stampWritten() does nothing while output
    // is still queued.
    m_inRead = false;
    flushOut();
    stampWritten();
    // The entry is gone if the socket closed meanwhile; plain indexing would create it again for a
    // dead socket.
    if (start < buffer.size() && m_buffers.contains(socket))
        m_buffers[socket] = buffer.sliced(start);
}

void CoreSim::writeLine(const std::string &text)
{
    queueOut(text.data(), qsizetype(text.size()), true);
}

// Outside a read the text goes out at once. Inside one it is collected until onReadyRead()
// flushes, which saves a system call for each answer. Without a link the text is dropped.
void CoreSim::queueOut(const char *data, qsizetype size, bool lineEnd)
{
    if (!m_socket)
        return;
    // What was queued for an older connection goes there first.
    if (m_outSocket != m_socket)
        flushOut();
    // The target is kept with the text, so a reconnect between queueing and flushing does not move
    // old output to the new link.
    m_outSocket = m_socket;
    m_out.append(data, size);
    if (lineEnd)
        m_out.append('\n');
    if (!m_inRead)
        flushOut();
}

void CoreSim::flushOut()
{
    QLocalSocket *socket = m_outSocket;
    // The queue is emptied before anything is sent, so a bytesWritten signal raised during the
    // flush finds nothing pending and can stamp.
    const QByteArray out = std::exchange(m_out, QByteArray());
    if (!socket || out.isEmpty())
        return;
    // Straight to the kernel when the socket holds nothing unwritten; what it
    // does not take goes through the socket's own buffer (written as it
    // drains, reported by bytesWritten).
    qsizetype done = 0;
    // The direct way is taken only while Qt's own buffer is empty; otherwise these bytes would
    // overtake the ones waiting there.
    if (socket->bytesToWrite() == 0 && socket->state() == QLocalSocket::ConnectedState) {
        // MSG_DONTWAIT keeps a full socket from blocking the event loop, and MSG_NOSIGNAL turns a
        // closed peer into an error return instead of a SIGPIPE.
        const ssize_t n = ::send(int(socket->socketDescriptor()), out.constData(), size_t(out.size()), MSG_DONTWAIT | MSG_NOSIGNAL);
        // An error returns -1 and counts as nothing sent, which hands the whole text to Qt below.
        done = std::max<ssize_t>(n, 0);
    }
    // If the kernel took 60,000 of 100,000 bytes, the other 40,000 go through Qt from that offset.
    if (done < out.size()) {
        socket->write(out.constData() + done, out.size() - done);
        socket->flush();
    }
}

void CoreSim::answer(const std::string &method, const std::string &id, const SimJson &data, int code)
{
    // The bytes an object {method, data, id, code} dumps to, without copying
    // the data into one first.
    std::string line;
    // Room for the fixed parts and the code; the data makes the string grow as needed.
    line.reserve(64 + method.size() + id.size());
    line += R"({"method":)";
    appendJsonText(line, method);
    line += R"(,"data":)";
    appendJson(line, data);
    line += R"(,"id":)";
    appendJsonText(line, id);
    line += R"(,"code":)";
    line += std::to_string(code);
    line += '}';
    // Collected here but written to the file by stampWritten() once the bytes have left. Without a
    // link the answer is dropped, so it gets no entry.
    if (!m_stampPath.isEmpty() && m_socket)
        m_unstamped.append(QString::fromStdString(method + ' ' + id));
    writeLine(line);
    // A direct send raises no bytesWritten signal, so the stamp has to be asked for here. During a
    // read this call finds output queued and leaves the work to onReadyRead().
    stampWritten();
}

void CoreSim::stampWritten()
{
    // Waits until both the queue here and the socket's buffer are empty. Answers that left
    // together therefore share one time.
    if (m_unstamped.isEmpty() || !m_socket || !m_out.isEmpty() || m_socket->bytesToWrite() > 0)
        return;
    timespec now {};
    // The monotonic clock is not moved by changes of the wall clock, so differences between stamps
    // stay meaningful.
    clock_gettime(CLOCK_MONOTONIC, &now);
    const qint64 ns = qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
    QFile file(m_stampPath);
    if (file.open(QIODevice::Append)) {
        for (const QString &answer : std::as_const(m_unstamped))
            file.write(answer.toUtf8() + ' ' + QByteArray::number(ns) + '\n');
    }
    // Cleared even when the file did not open, so that the list cannot grow without end.
    m_unstamped.clear();
}

// Events belong to no request, which the empty id expresses; type and data sit one level deeper
// than in an answer.
void CoreSim::emitEvent(const std::string &type, const SimJson &data)
{
    SimJson event = SimJson::object();
    event["type"] = type;
    event["data"] = data;
    SimJson line = SimJson::object();
    line["method"] = "message";
    line["data"] = event;
    line["id"] = "";
    writeLine(line.dump());
}

// Does nothing until startLog, so callers need not check the flag themselves.
void CoreSim::log(const std::string &level, const std::string &text)
{
    if (!m_logging)
        return;
    SimJson data = SimJson::object();
    data["LogLevel"] = level;
    data["Payload"] = text;
    data["dateTime"] = QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")).toStdString();
    emitEvent("log", data);
}

void CoreSim::handleLine(const QByteArray &line)
{
    // Recorded as received, before any parsing, so the record also holds lines that turn out to be
    // unreadable.
    if (!m_recordPath.isEmpty()) {
        QFile record(m_recordPath);
        if (record.open(QIODevice::Append)) {
            record.write(line);
            record.write("\n");
        }
    }
    std::string method;
    std::string id;
    SimJson data;
    // The short way covers actions without data; for those, data stays null, just as the general
    // way leaves it.
    if (!readPlainRequest(line, method, id)) {
        SimJson request;
        try {
            request = SimJson::parse(line.toStdString());
        } catch (const std::exception &) {
            std::fprintf(stderr, "core-sim: unreadable request line\n");
            // An unreadable line gets no answer and does not count towards the crash and reconnect
            // numbers.
            return;
        }
        method = request.value("method", std::string());
        id = request.value("id", std::string());
        data = request.contains("data") ? request["data"] : SimJson();
    }

    SimJson result;
    int code = 0;
    if (method == "getConfig") {
        // An error answer carries the reason as its data and the code -1.
        result = answerFor(method, data);
        // A configuration that was read is an object, so a string here can only be the reason of a
        // failure.
        if (result.is_string()) {
            code = -1;
        }
    } else {
        result = answerFor(method, data);
    }
    // Comes after the action has run, so startLog already logs itself and stopLog no longer does.
    // The log line is also queued ahead of the answer.
    if (m_logging)
        log("info", "[sim] " + method);

    // Counted before the comparisons below, so a setting of 3 acts on the third action.
    ++m_handled;
    // The answer of the Nth action already goes over the newer connection.
    if (m_reconnectAfter > 0 && m_handled == m_reconnectAfter)
        connectToCore();
    // The action itself has already run: a silent method still changes the state, and only its
    // answer is held back.
    const bool silent = listed(m_silent, method);
    // Holds its own copies of everything, because a timer may call it long after this method has
    // returned.
    auto send = [this, method, id, result = std::move(result), code] {
        // Surrounds the real answer with lines a reader must survive: no JSON, JSON that is no
        // object, an unknown method, an unknown code, an unknown event, invalid UTF-8 and an id
        // nobody asked with.
        if (m_garbage) {
            writeLine("this is not json");
            writeLine("[1,2,3]");
            writeLine(R"({"method":"explode","data":"wrong","id":")" + id + R"("})");
            writeLine(R"({"method":")" + method + R"(","data":"wrong","id":")" + id + R"(","code":7})");
            writeLine(R"({"method":"message","data":{"type":"boom","data":""},"id":""})");
            writeLine(std::string("\xff\xfe{\"method\":\"message\"}"));
            writeLine(R"({"method":")" + method + R"(","data":"stray","id":"nobody#1"})");
        }
        answer(method, id, result, code);
        // The same id is answered twice; a reader should have finished the request with the first
        // answer.
        if (m_garbage)
            answer(method, id, SimJson("second answer"), 0);
    };
    if (!silent) {
        // A delay test answers once its measured time has passed, so the
        // results of a run arrive spread out as from a real core.
        if (method == "asyncTestDelay" && m_delayAnswerAfter && result.is_string()) {
            // The result is JSON packed in a text, so it is parsed again to get at the value. A
            // failed test has the value -1 and waits 0 ms.
            int wait = 0;
            try {
                wait = std::max(0, SimJson::parse(result.get<std::string>()).value("value", 0));
            } catch (const std::exception &) {
            }
            QTimer::singleShot(wait, this, send);
        } else if (listed(m_late, method))
            QTimer::singleShot(m_lateMs, this, send);
        else
            send();
    }

    // The action that reaches the limit is still answered, unless it is silent or late, before the
    // process dies.
    if (method == "crash" || (m_crashAfter > 0 && m_handled >= m_crashAfter)) {
        // During a read the answer is still in the queue, and the kill would take it along.
        flushOut();
        if (m_socket)
            m_socket->waitForBytesWritten(1000);
        crashNow();
    }
}

// A large group of actions reports success with an empty string and failure with the reason as
// text; others return a boolean or JSON dumped to text. Both forms of the data are kept: the
// decoded one for parameters, the raw one for paths and names.
SimJson CoreSim::answerFor(const std::string &method, const SimJson &rawData)
{
    const SimJson data = decodeText(rawData);
    if (method == "initClash") {
        // Without a text for the home directory the core stays uninitialized, and setupConfig,
        // updateGeoData and deleteFile go on refusing.
        if (data.is_object() && data.contains("home-dir") && data["home-dir"].is_string()) {
            m_homeDir = data["home-dir"].get<std::string>();
            m_initialized = true;
            QDir().mkpath(QString::fromStdString(m_homeDir));
            return true;
        }
        return false;
    }
    if (method == "getIsInit")
        return m_initialized;
    if (method == "validateConfig") {
        if (!rawData.is_string())
            return "validateConfig: a path is required";
        // The load fills local variables that are thrown away, so checking a file leaves the
        // running configuration alone. An empty string means the file is valid.
        std::vector<Node> nodes;
        std::vector<std::string> order;
        std::vector<Provider> providers;
        int port = 0;
        return loadConfig(rawData.get<std::string>(), nodes, order, providers, port);
    }
    if (method == "getConfig") {
        if (!rawData.is_string())
            return "getConfig: a path is required";
        const QString path = QString::fromStdString(rawData.get<std::string>());
        if (!QFileInfo::exists(path))
            return "open " + path.toStdString() + ": no such file or directory";
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return "open " + path.toStdString() + ": permission denied";
        try {
            const SimJson config = configToJson(file.readAll().toStdString());
            if (!config.is_object())
                return "yaml: unmarshal errors: the configuration is not a map";
            // The core's own document names the rules "rule", in the same place.
            SimJson answer = SimJson::object();
            for (const auto &[key, value] : config.items())
                answer[key == "rules" ? std::string("rule") : key] = value;
            return answer;
        } catch (const tv::tools::YamlError &e) {
            return std::string(e.what());
        }
    }
    if (method == "updateConfig") {
        if (data.is_object()) {
            if (data.contains("mixed-port") && data["mixed-port"].is_number_integer()) {
                const int port = data["mixed-port"].get<int>();
                // The listener is opened anew only if it was open and the port differs; otherwise
                // the new port is just remembered for the next startListener.
                if (port != m_mixedPort) {
                    m_mixedPort = port;
                    if (m_listener) {
                        stopListener();
                        startListener();
                    }
                }
            }
            if (data.contains("mode") && data["mode"].is_string())
                m_mode = data["mode"].get<std::string>();
        }
        return "";
    }
    if (method == "setupConfig")
        return setupConfig(data);
    if (method == "getProxies")
        return proxiesAnswer();
    if (method == "changeProxy") {
        if (!data.is_object())
            return "changeProxy: bad parameters";
        const std::string group = data.value("group-name", std::string());
        const std::string proxy = data.value("proxy-name", std::string());
        Node *node = findNode(group);
        if (!node || !node->isGroup)
            return "group " + group + " not found";
        // The choice must be a direct member of the group. Any group type is accepted here,
        // automatic ones included, unlike the restoring in setupConfig().
        if (std::find(node->members.begin(), node->members.end(), proxy) == node->members.end())
            return "proxy " + proxy + " not exist";
        node->now = proxy;
        return "";
    }
    if (method == "getTraffic") {
        // Reports the bytes since the previous call: the two counters go back to zero while the
        // totals keep growing.
        SimJson t = { { "up", m_up }, { "down", m_down } };
        m_up = m_down = 0;
        return t.dump();
    }
    if (method == "getTotalTraffic")
        return SimJson { { "up", m_totalUp }, { "down", m_totalDown } }.dump();
    if (method == "resetTraffic") {
        m_up = m_down = m_totalUp = m_totalDown = 0;
        return "";
    }
    if (method == "asyncTestDelay") {
        const std::string name = data.is_object() ? data.value("proxy-name", std::string()) : std::string();
        const std::string url = data.is_object() ? data.value("test-url", std::string()) : std::string();
        // Name and address are sent back so that the caller can match the result. The name need
        // not exist in the model, since delayOf() works from its bytes alone.
        SimJson delay = { { "name", name }, { "url", url }, { "value", delayOf(name) } };
        return delay.dump();
    }
    if (method == "closeConnections" || method == "resetConnections")
        return true;
    if (method == "getExternalProviders") {
        SimJson list = SimJson::array();
        for (const Provider &p : m_providers)
            list.push_back(providerJson(p));
        return list.dump();
    }
    if (method == "getExternalProvider") {
        // Taken from the raw data: a provider called "123" would have been decoded into a number.
        const std::string name = rawData.is_string() ? rawData.get<std::string>() : std::string();
        for (const Provider &p : m_providers) {
            if (p.name == name)
                return providerJson(p).dump();
        }
        return "";
    }
    if (method == "updateGeoData") {
        if (!m_initialized)
            return "core is not initialized";
        const std::string type = data.is_object() ? data.value("geo-type", std::string()) : std::string();
        const std::string name = data.is_object() ? data.value("geo-name", std::string()) : std::string();
        static const QSet<QString> known
            = { QStringLiteral("MMDB"), QStringLiteral("ASN"), QStringLiteral("GEOIP"), QStringLiteral("GEOSITE") };
        if (!known.contains(QString::fromStdString(type)))
            return "unsupported geo type " + type;
        // A slash is refused so that the file is placed directly in the home directory.
        if (name.empty() || name.find('/') != std::string::npos)
            return "bad geo file name";
        // A download that fails, as the core reports it.
        const QByteArray geoError = qgetenv("TV_CORE_SIM_GEO_ERROR");
        if (!geoError.isEmpty())
            return geoError.toStdString();
        QFile file(QDir(QString::fromStdString(m_homeDir)).filePath(QString::fromStdString(name)));
        if (!file.open(QIODevice::WriteOnly))
            return "can't save " + name;
        file.write("core-sim geo data " + QByteArray::fromStdString(type) + "\n");
        return "";
    }
    if (method == "startLog") {
        m_logging = true;
        if (m_logTimer)
            m_logTimer->start();
        return "";
    }
    if (method == "stopLog") {
        m_logging = false;
        if (m_logTimer)
            m_logTimer->stop();
        return "";
    }
    if (method == "startListener")
        return startListener();
    if (method == "stopListener") {
        stopListener();
        return true;
    }
    if (method == "crash")
        return true;
    if (method == "deleteFile") {
        if (!rawData.is_string())
            return "deleteFile: a path is required";
        // Only below the home directory, and a symbolic link is removed
        // itself, never what it points to (removeRecursively does not follow
        // the links inside a directory either).
        if (!m_initialized)
            return "deleteFile: core is not initialized";
        // Cleans "." and ".." out of the path as text, without following links.
        const QString path = QDir::cleanPath(QFileInfo(QString::fromStdString(rawData.get<std::string>())).absoluteFilePath());
        const QFileInfo info(path);
        const QString home = QFileInfo(QString::fromStdString(m_homeDir)).canonicalFilePath();
        // Links are resolved in the parent but not in the last part of the path. A link is
        // therefore judged by where it lies, not by where it points.
        const QString parent = QFileInfo(info.absolutePath()).canonicalFilePath();
        // The added slash keeps neighbours apart: with the home "/data/sim", the parent
        // "/data/sim2" starts with the same letters but does not match. An empty canonical path
        // means that the directory does not exist.
        if (home.isEmpty() || parent.isEmpty() || !(parent == home || parent.startsWith(home + u'/')))
            return "deleteFile: " + path.toStdString() + " is outside the home directory";
        // exists() follows links and is false for a broken one, hence the second test. A path that
        // is already gone counts as success.
        if (!info.exists() && !info.isSymLink())
            return "";
        const bool ok = info.isDir() && !info.isSymLink() ? QDir(path).removeRecursively() : QFile::remove(path);
        return ok ? std::string() : "remove " + path.toStdString() + ": permission denied";
    }
    if (method == "getMemory")
        return "0";
    // An unknown method gets the same empty text as a success.
    return "";
}

// Returns an empty string on success, else the reason. The outputs are cleared only once the text
// has been parsed as a map, but an error found later leaves them half filled, so callers pass
// local variables and use them after success only.
std::string CoreSim::loadConfig(const std::string &path, std::vector<Node> &nodes, std::vector<std::string> &order,
                                std::vector<Provider> &providers, int &mixedPort)
{
    const QString qpath = QString::fromStdString(path);
    QFile file(qpath);
    if (!QFileInfo::exists(qpath))
        return "stat " + path + ": no such file or directory";
    if (!file.open(QIODevice::ReadOnly))
        return "open " + path + ": permission denied";
    std::string text = file.readAll().toStdString();
    // The application writes "config.yaml" scrambled (or, when its table is
    // unusable, plain); profile files checked by validateConfig are plain.
    if (std::optional<std::string> plain = tv::core::unscrambleConfigText(text))
        text = std::move(*plain);
    // Files with nothing but white space count as empty too and get their own message instead of a
    // YAML error.
    if (QByteArray::fromStdString(text).trimmed().isEmpty())
        return "configuration file " + path + " is empty";
    // What getConfig could not read is refused here already.
    try {
        (void)configToJson(text);
    } catch (const tv::tools::YamlError &e) {
        return e.what();
    }
    // Parsed a second time, now as a YAML tree. The bounded reader above has to go first, because
    // it turns away texts with endless or oversized aliases before the code below walks the tree.
    YAML::Node root;
    try {
        root = YAML::Load(text);
    } catch (const YAML::Exception &e) {
        return std::string("yaml: unmarshal errors: ") + e.what();
    }
    if (!root.IsMap())
        return "yaml: unmarshal errors: cannot unmarshal a non-map into config.RawConfig";

    nodes.clear();
    order.clear();
    providers.clear();
    // The port used when the configuration names none.
    mixedPort = 7890;
    try {
        if (root["mixed-port"])
            mixedPort = root["mixed-port"].as<int>();
        if (const YAML::Node proxies = root["proxies"]) {
            for (const auto &p : proxies) {
                Node n;
                // A proxy without a name makes as() throw, and the catch at the end turns that
                // into an error text.
                n.name = p["name"].as<std::string>();
                n.type = protocolName(p["type"] ? p["type"].as<std::string>() : std::string());
                nodes.push_back(n);
                order.push_back(n.name);
            }
        }
        for (const char *builtIn : { "DIRECT", "REJECT" }) {
            Node n;
            n.name = builtIn;
            // Compared as a std::string so that the characters count and not the pointers.
            n.type = builtIn == std::string("DIRECT") ? "Direct" : "Reject";
            nodes.push_back(n);
        }
        std::vector<std::string> groupNames;
        if (const YAML::Node groups = root["proxy-groups"]) {
            // Counts from zero and serves the error text only: the second group is reported as
            // "proxy group[1]".
            int index = 0;
            for (const auto &g : groups) {
                Node n;
                n.name = g["name"].as<std::string>();
                const std::string type = g["type"] ? g["type"].as<std::string>() : std::string();
                const auto typeName = groupTypeName(type);
                if (!typeName)
                    return "proxy group[" + std::to_string(index) + "]: unsupported group type " + type;
                n.type = *typeName;
                n.isGroup = true;
                if (const YAML::Node members = g["proxies"]) {
                    for (const auto &m : members)
                        n.members.push_back(m.as<std::string>());
                }
                if (g["hidden"])
                    n.hidden = g["hidden"].as<bool>();
                if (g["url"])
                    n.testUrl = g["url"].as<std::string>();
                if (g["icon"])
                    n.icon = g["icon"].as<std::string>();
                nodes.push_back(n);
                groupNames.push_back(n.name);
                ++index;
            }
        }
        // Every member must name something known.
        for (const Node &n : nodes) {
            // Runs after all groups have been read, so a group may name one that stands later in
            // the file.
            for (const std::string &m : n.members) {
                const bool known = std::any_of(nodes.begin(), nodes.end(), [&](const Node &x) { return x.name == m; });
                if (!known)
                    return "proxy group " + n.name + ": '" + m + "' not found";
            }
        }
        // A configured "GLOBAL" group (the landing proxy writes one) takes the
        // place of the built-in one, as in the core.
        const bool ownGlobal = std::find(groupNames.begin(), groupNames.end(), "GLOBAL") != groupNames.end();
        // With the proxy A and the group G, the built-in group lists DIRECT, REJECT, G, A. The
        // order then reads A, G, DIRECT, REJECT, GLOBAL.
        if (!ownGlobal) {
            Node global;
            global.name = "GLOBAL";
            global.type = "Selector";
            global.isGroup = true;
            global.members = { "DIRECT", "REJECT" };
            for (const std::string &g : groupNames)
                global.members.push_back(g);
            for (const std::string &p : order)
                global.members.push_back(p);
            nodes.push_back(global);
        }
        for (const std::string &g : groupNames)
            order.push_back(g);
        order.push_back("DIRECT");
        order.push_back("REJECT");
        if (!ownGlobal)
            order.push_back("GLOBAL");

        for (const char *kind : { "proxy-providers", "rule-providers" }) {
            const YAML::Node map = root[kind];
            // A missing or malformed provider section is passed over, not reported.
            if (!map || !map.IsMap())
                continue;
            for (const auto &kv : map) {
                Provider p;
                p.name = kv.first.as<std::string>();
                p.type = kind == std::string("proxy-providers") ? "Proxy" : "Rule";
                // A provider without a type counts as a file.
                const std::string vehicle = kv.second["type"] ? kv.second["type"].as<std::string>() : std::string("file");
                p.vehicleType = vehicle == "http" ? "HTTP" : vehicle == "inline" ? "Inline" : "File";
                p.path = kv.second["path"] ? kv.second["path"].as<std::string>() : std::string();
                p.withSubscription = p.type == "Proxy" && vehicle == "http";
                providers.push_back(p);
            }
        }
    } catch (const YAML::Exception &e) {
        return std::string("yaml: unmarshal errors: ") + e.what();
    }

    // Selections start at the first member; automatic groups use the fastest.
    for (Node &n : nodes) {
        // A group without members keeps an empty selection.
        if (!n.isGroup || n.members.empty())
            continue;
        n.now = n.members.front();
        if (n.type == "URLTest" || n.type == "Fallback") {
            int best = -1;
            for (const std::string &m : n.members) {
                const int d = delayOf(m);
                // Failed members report -1 and are passed over. With the delays 300, -1 and 120
                // the third member wins; if all fail, the first member stays selected.
                if (d > 0 && (best < 0 || d < best)) {
                    best = d;
                    n.now = m;
                }
            }
        }
    }
    return "";
}

// Loads into local variables and moves them over only after success, so a refused configuration
// leaves the previous one running. The listener and the selections are adjusted afterwards, since
// both depend on the new values.
std::string CoreSim::setupConfig(const SimJson &params)
{
    if (!m_initialized)
        return "core is not initialized";
    const std::string path = QDir(QString::fromStdString(m_homeDir)).filePath(QStringLiteral("config.yaml")).toStdString();
    std::vector<Node> nodes;
    std::vector<std::string> order;
    std::vector<Provider> providers;
    int port = 7890;
    // With synthetic nodes no file is read: the provider list stays empty and the port keeps its
    // default of 7890.
    const std::string error = m_syntheticNodes > 0 ? synthesize(nodes, order) : loadConfig(path, nodes, order, providers, port);
    if (!error.empty()) {
        log("error", error);
        return error;
    }
    m_nodes = std::move(nodes);
    m_order = std::move(order);
    m_providers = std::move(providers);
    if (port != m_mixedPort) {
        m_mixedPort = port;
        if (m_listener) {
            stopListener();
            startListener();
        }
    }
    // Restore the selections that still name a member of their group.
    if (params.is_object() && params.contains("selected-map") && params["selected-map"].is_object()) {
        for (const auto &[group, proxy] : params["selected-map"].items()) {
            Node *node = findNode(group);
            // Saved choices are restored for selectors only, so an automatic group keeps the
            // member picked while loading. Groups and members that no longer exist are skipped
            // without an error.
            if (!node || !node->isGroup || node->type != "Selector" || !proxy.is_string())
                continue;
            const std::string p = proxy.get<std::string>();
            if (std::find(node->members.begin(), node->members.end(), p) != node->members.end())
                node->now = p;
        }
    }
    // Used for automatic groups that have no test address of their own.
    const std::string testUrl = params.is_object() ? params.value("test-url", std::string()) : std::string();
    // What a core reports after loading: providers loaded, automatic groups tested.
    for (const Provider &p : m_providers)
        emitEvent("loaded", p.name);
    for (const Node &n : m_nodes) {
        if (n.type != "URLTest")
            continue;
        for (const std::string &m : n.members) {
            emitEvent("delay",
                      SimJson { { "name", m }, { "url", n.testUrl.empty() ? testUrl : n.testUrl }, { "value", delayOf(m) } });
        }
    }
    // The events above were queued during this call, so they reach the application before the
    // answer does.
    return "";
}

// Builds a model of any size without a file, laid out like the result of loadConfig(). The error
// text is always empty, which lets setupConfig() treat both sources alike.
std::string CoreSim::synthesize(std::vector<Node> &nodes, std::vector<std::string> &order) const
{
    static const char *const regions[] = { "HK", "JP", "US", "SG", "TW", "DE" };
    nodes.clear();
    order.clear();
    std::vector<std::string> names;
    names.reserve(size_t(m_syntheticNodes));
    for (int i = 0; i < m_syntheticNodes; ++i) {
        char name[64];
        // Gives "HK 00001", "JP 00002" and so on; the seventh node is "HK 00007". The running
        // number keeps names apart when the regions repeat.
        std::snprintf(name, sizeof name, "%s %05d", regions[i % 6], i + 1);
        Node n;
        n.name = name;
        n.type = i % 3 == 0 ? "Trojan" : i % 3 == 1 ? "Vmess" : "Shadowsocks";
        nodes.push_back(n);
        order.push_back(n.name);
        names.push_back(n.name);
    }
    for (const char *builtIn : { "DIRECT", "REJECT" }) {
        Node n;
        n.name = builtIn;
        n.type = builtIn == std::string("DIRECT") ? "Direct" : "Reject";
        nodes.push_back(n);
    }
    auto group = [&](const std::string &name, const std::string &type, std::vector<std::string> members) {
        Node g;
        g.name = name;
        g.type = type;
        g.isGroup = true;
        g.members = std::move(members);
        // Reads the members from the group, because the parameter has just been moved away.
        g.now = g.members.empty() ? std::string() : g.members.front();
        nodes.push_back(g);
    };
    // Auto stands first, so the Proxy group starts with it selected.
    std::vector<std::string> proxyMembers = { "Auto" };
    proxyMembers.insert(proxyMembers.end(), names.begin(), names.end());
    group("Proxy", "Selector", proxyMembers);
    group("Auto", "URLTest", names);
    std::vector<std::string> globalMembers = { "DIRECT", "REJECT", "Proxy", "Auto" };
    globalMembers.insert(globalMembers.end(), names.begin(), names.end());
    group("GLOBAL", "Selector", globalMembers);
    for (const char *g : { "Proxy", "Auto", "DIRECT", "REJECT", "GLOBAL" })
        order.push_back(g);
    return "";
}

// Returns the first node of that name or null. The pointer leads into m_nodes and goes stale when
// setupConfig() replaces the list.
CoreSim::Node *CoreSim::findNode(const std::string &name)
{
    for (Node &n : m_nodes) {
        if (n.name == name)
            return &n;
    }
    return nullptr;
}

SimJson CoreSim::proxiesAnswer() const
{
    SimJson proxies = SimJson::object();
    // The ordered object is built on a plain container of pairs. The cast reaches that container,
    // so entries can be appended without a key lookup.
    auto &members = static_cast<SimJson::object_t::Container &>(proxies.get_ref<SimJson::object_t &>());
    members.reserve(m_nodes.size());
    std::unordered_set<std::string> seen;
    for (const Node &n : m_nodes) {
        SimJson entry = SimJson::object();
        entry["name"] = n.name;
        entry["type"] = n.type;
        if (n.isGroup) {
            entry["all"] = n.members;
            entry["now"] = n.now;
            // The core reports the flag of every group, false unless configured.
            entry["hidden"] = n.hidden.value_or(false);
            if (!n.testUrl.empty())
                entry["testUrl"] = n.testUrl;
            if (!n.icon.empty())
                entry["icon"] = n.icon;
        } else if (m_fullProxies) {
            // The size a real core's answer has: about 520 bytes a node.
            const std::string seed = std::to_string(std::hash<std::string>()(n.name) % 1000000);
            entry["id"] = "6c1f4a6e-" + seed + "-4f6b-9a1e-2d3c4b5a6f70";
            for (const char *flag : { "udp", "xudp", "tfo", "mptcp", "smux" })
                entry[flag] = std::string(flag) == "udp";
            entry["alive"] = true;
            entry["interface"] = "";
            entry["dialer-proxy"] = "";
            entry["routing-mark"] = 0;
            entry["prefer"] = "";
            SimJson history = SimJson::array();
            // Three measurements with the times 10:00 to 10:02; a failed delay of -1 is written as
            // 0.
            for (int h = 0; h < 3; ++h)
                history.push_back({ { "time", "2024-05-01T10:0" + std::to_string(h) + ":00.123456789+08:00" },
                                    { "delay", std::max(0, delayOf(n.name)) } });
            entry["history"] = history;
            entry["extra"] = SimJson::object();
        }
        // Appended, not looked up: an ordered object finds a key by a walk
        // over its keys, and a walk per node made a 100,000-node answer
        // quadratic. A repeated name still replaces its entry.
        if (seen.insert(n.name).second)
            members.emplace_back(n.name, std::move(entry));
        else
            proxies[n.name] = std::move(entry);
    }
    SimJson out = SimJson::object();
    out["proxies"] = std::move(proxies);
    // Carries the display order; the object above follows the order of m_nodes, where the built-in
    // nodes come before the groups.
    out["all"] = m_order;
    return out;
}

SimJson CoreSim::providerJson(const Provider &p) const
{
    SimJson out = SimJson::object();
    out["name"] = p.name;
    out["type"] = p.type;
    if (!p.path.empty())
        out["path"] = p.path;
    out["count"] = p.count;
    if (p.withSubscription)
        out["subscription-info"] = { { "Upload", 0 }, { "Download", 0 }, { "Total", 0 }, { "Expire", 0 } };
    out["vehicle-type"] = p.vehicleType;
    // The time of the call, so two answers about the same provider differ in this field.
    out["update-at"] = nowIso();
    return out;
}

// Deterministic: 20 to 519 ms from the name's bytes; a name with "timeout" fails.
int CoreSim::delayOf(const std::string &name) const
{
    // Tested before the hash, so such a name fails whatever the failure percentage is.
    if (name.find("timeout") != std::string::npos)
        return -1;
    quint32 h = 2166136261u;
    for (const char c : name) {
        // Each byte is mixed in before the multiplication, so names with the same letters in
        // another order get different values as a rule.
        h ^= quint8(c);
        h *= 16777619u;
    }
    // Takes the upper half of the hash while the delay below takes the remainder of the whole, so
    // failing is not tied to one end of the delay range. At 10 percent, the values 0 to 9 fail.
    if (m_delayFailPercent > 0 && int((h >> 16) % 100) < m_delayFailPercent)
        return -1;
    // With the defaults the range is 519 - 20 + 1 = 500 values: a remainder of 0 gives 20 ms and
    // one of 499 gives 519 ms.
    return m_delayMin + int(h % quint32(m_delayMax - m_delayMin + 1));
}

bool CoreSim::startListener()
{
    // Calling it twice does no harm: an open listener is kept and reported as success.
    if (m_listener)
        return true;
    m_listener = new QTcpServer(this);
    if (!m_listener->listen(QHostAddress::LocalHost, quint16(m_mixedPort))) {
        std::fprintf(stderr, "core-sim: cannot bind mixed port %d: %s\n", m_mixedPort, qPrintable(m_listener->errorString()));
        // A listener that could not bind is removed, so the pointer is set only while the port is
        // open and a later call can try again.
        delete m_listener;
        m_listener = nullptr;
        return false;
    }
    connect(m_listener, &QTcpServer::newConnection, this, [this] {
        // One signal may stand for several waiting connections, hence the loop. The pointer is
        // tested each time round in case the listener was stopped meanwhile.
        while (m_listener && m_listener->hasPendingConnections())
            onMixedConnection(m_listener->nextPendingConnection());
    });
    return true;
}

void CoreSim::stopListener()
{
    // Qt makes accepted sockets children of their server, so connections still open go away with
    // it. Deleting a null pointer does nothing, so no check is needed.
    delete m_listener;
    m_listener = nullptr;
}

// Every connection on the mixed port is read up to the end of its request
// head, answered 502 and reported as one request event.
void CoreSim::onMixedConnection(QTcpSocket *socket)
{
    // Shared with the handler below, so the bytes live as long as the connection does and a head
    // may arrive in several pieces.
    auto buffer = std::make_shared<QByteArray>();
    connect(socket, &QTcpSocket::readyRead, this, [this, socket, buffer] {
        const QByteArray chunk = socket->readAll();
        *buffer += chunk;
        // Counted as each piece arrives, so heads that are never completed show in the traffic as
        // well.
        m_up += chunk.size();
        m_totalUp += chunk.size();
        // Waits for the empty line that ends the head. From 64 KiB on, the request is answered
        // anyway, so a head without an end cannot fill the memory.
        if (!buffer->contains("\r\n\r\n") && buffer->size() < 65536)
            return;
        const QByteArray reply = "HTTP/1.1 502 Bad Gateway\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        socket->write(reply);
        m_down += reply.size();
        m_totalDown += reply.size();
        // Closes only after the reply has been written out.
        socket->disconnectFromHost();

        // "GET http://host/..." or "CONNECT host:port": the host for the record.
        const QList<QByteArray> words = buffer->left(buffer->indexOf("\r\n")).split(' ');
        QString target = words.size() > 1 ? QString::fromLatin1(words.at(1)) : QString();
        QString host = target;
        QString port = QStringLiteral("80");
        if (target.contains(QStringLiteral("://"))) {
            const QUrl url(target);
            host = url.host();
            // A port in the address wins; without one the scheme decides, 443 for https and 80
            // otherwise.
            port = QString::number(url.port(url.scheme() == u"https" ? 443 : 80));
        } else if (target.contains(u':')) {
            // For CONNECT the target "example.com:443" gives the host "example.com" and the port
            // "443".
            host = target.section(u':', 0, 0);
            port = target.section(u':', 1);
        }
        SimJson metadata = {
            { "network", "tcp" },
            { "type", "HTTP" },
            { "sourceIP", "127.0.0.1" },
            { "sourcePort", std::to_string(socket->peerPort()) },
            { "destinationIP", "" },
            { "destinationPort", port.toStdString() },
            { "host", host.toStdString() },
            { "dnsMode", "normal" },
            { "process", "" },
            { "processPath", "" },
            { "remoteDestination", "" },
            { "sourceGeoIP", nullptr },
            { "destinationGeoIP", nullptr },
            { "destinationIPASN", "" },
            { "sourceIPASN", "" },
            { "specialRules", "" },
            { "specialProxy", "" },
        };
        SimJson record = {
            { "id", "sim-" + std::to_string(++m_connectionCounter) },
            { "upload", buffer->size() },
            { "download", reply.size() },
            { "start", nowIso() },
            { "metadata", metadata },
            { "chains", { "DIRECT" } },
            { "rule", "Match" },
            { "rulePayload", "" },
        };
        emitEvent("request", record);
        // Bytes that arrive after the answer start from an empty buffer, so the old head is not
        // reported again.
        buffer->clear();
    });
    // The socket frees itself when the connection ends, and its handler and the shared buffer go
    // with it.
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
}
