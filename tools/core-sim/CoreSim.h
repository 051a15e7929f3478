#pragma once

// A stand-in for the proxy core. It connects to the socket path it is given,
// reads one JSON request per line and answers each with the request's id;
// events go out as lines whose id is the empty text.
//
// What it does with the actions: "validateConfig" parses the file it is given
// (yaml-cpp) and answers the parser's message for a bad one; "getConfig"
// answers the file's document as JSON with its rules under "rule";
// "deleteFile" deletes only below the home directory and never follows a
// symbolic link. It loads "config.yaml" (plain YAML) from the
// home directory given by "initClash" on "setupConfig", reports that
// configuration's proxies and groups, keeps the selections, answers delay tests
// with a delay derived from the proxy's name (a name containing "timeout"
// fails), binds the mixed port on 127.0.0.1 while the listener runs (every
// connection there is answered 502 and reported as a request event), counts the
// bytes of those connections as traffic, and sends log events while logging is
// on.
//
// Faults, chosen by environment variables:
//   TV_CORE_SIM_CRASH_AFTER=N        abort after handling N actions (0: before connecting)
//   TV_CORE_SIM_SILENT=a,b           never answer these actions ("*": all)
//   TV_CORE_SIM_LATE=a,b             answer these actions ("*": all) late ...
//   TV_CORE_SIM_LATE_MS=N            ... by N ms (default 1000)
//   TV_CORE_SIM_GARBAGE=1            write malformed lines around every answer, and
//                                    a second, different answer after it
//   TV_CORE_SIM_CONNECT_DELAY_MS=N   connect only after N ms
//   TV_CORE_SIM_NEVER_CONNECT=1      never connect (runs until it is ended)
//   TV_CORE_SIM_RECONNECT_AFTER=N    on the Nth action open a second connection and
//                                    answer over it from then on (the first stays open)
//   TV_CORE_SIM_RECORD=path          append every received line to the file
//   TV_CORE_SIM_STDERR=text          write the text to standard error at start
//   TV_CORE_SIM_GEO_ERROR=text       answer updateGeoData with this failure text
//
// Size and delays, for large profiles and delay bursts:
//   TV_CORE_SIM_NODES=N              setupConfig serves N generated proxies (whatever
//                                    "config.yaml" holds) in a Selector "Proxy", a
//                                    URLTest "Auto" and "GLOBAL"
//   TV_CORE_SIM_DELAY_MIN=a          delay results spread from a ...
//   TV_CORE_SIM_DELAY_MAX=b          ... to b ms (default 20 to 519), by the node's name
//   TV_CORE_SIM_DELAY_FAIL_PERCENT=p about p % of the nodes fail their test (-1)
//   TV_CORE_SIM_DELAY_ANSWER_AFTER=1 answer each delay test after its measured time
//   TV_CORE_SIM_LOG_RATE=N           while logging is on, also send N generated log lines
//                                    per second (at most 50,000), in bursts every 10 ms
//   TV_CORE_SIM_FULL_PROXIES=1       getProxies gives every node all the fields a real
//                                    core gives (about 520 bytes a node)
//
// For timing the application from the moment an answer has arrived:
//   TV_CORE_SIM_STAMP=path           when the last byte of an answer has been handed to
//                                    the kernel (the application can read it all), append
//                                    "<method> <id> <CLOCK_MONOTONIC nanoseconds>" to the
//                                    file; when lines queue behind one another, an answer
//                                    is stamped when everything before it and itself is out

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

class QLocalSocket;
class QTcpServer;
class QTcpSocket;
class QTimer;

using SimJson = nlohmann::ordered_json;

class CoreSim : public QObject
{
    Q_OBJECT

public:
    explicit CoreSim(QString socketPath, QObject *parent = nullptr);

    void start();

private:
    struct Node
    {
        std::string name;
        std::string type; // the reported type: a protocol name or a group type
        bool isGroup = false;
        std::vector<std::string> members;
        std::string now;
        std::optional<bool> hidden;
        std::string testUrl;
        std::string icon;
    };

    struct Provider
    {
        std::string name;
        std::string type; // "Proxy" or "Rule"
        std::string vehicleType;
        std::string path;
        int count = 0;
        bool withSubscription = false;
    };

    void connectToCore();
    void onReadyRead(QLocalSocket *socket);
    void handleLine(const QByteArray &line);
    SimJson answerFor(const std::string &method, const SimJson &data);
    void answer(const std::string &method, const std::string &id, const SimJson &data, int code = 0);
    void writeLine(const std::string &text);
    // Queues bytes for the current connection; written at once, or, while a
    // read's requests are handled, all together when the read is done.
    void queueOut(const char *data, qsizetype size, bool lineEnd = false);
    void flushOut();
    // TV_CORE_SIM_STAMP: notes the answers whose bytes are out.
    void stampWritten();
    void emitEvent(const std::string &type, const SimJson &data);
    void log(const std::string &level, const std::string &text);
    void emitLogBurst();

    std::string setupConfig(const SimJson &params);
    std::string loadConfig(const std::string &path, std::vector<Node> &nodes, std::vector<std::string> &order,
                           std::vector<Provider> &providers, int &mixedPort);
    SimJson proxiesAnswer() const;
    SimJson providerJson(const Provider &p) const;
    int delayOf(const std::string &name) const;
    std::string synthesize(std::vector<Node> &nodes, std::vector<std::string> &order) const;
    Node *findNode(const std::string &name);

    bool startListener();
    void stopListener();
    void onMixedConnection(QTcpSocket *socket);

    QString m_socketPath;
    QPointer<QLocalSocket> m_socket; // the connection answers go to
    QList<QPointer<QLocalSocket>> m_sockets;
    QHash<QLocalSocket *, QByteArray> m_buffers;
    // The lines of the answers to one read's requests go out in one write
    // when the read is handled (a client with many requests in flight gets
    // its answers in one piece, not one system call each).
    bool m_inRead = false;
    QByteArray m_out;
    QPointer<QLocalSocket> m_outSocket; // the connection `m_out` is for

    int m_handled = 0;
    int m_crashAfter = -1;
    int m_reconnectAfter = -1;
    QSet<QString> m_silent;
    QSet<QString> m_late;
    int m_lateMs = 1000;
    int m_syntheticNodes = 0;
    bool m_fullProxies = false; // TV_CORE_SIM_FULL_PROXIES: every field a real core gives a node
    int m_delayMin = 20;
    int m_delayMax = 519;
    int m_delayFailPercent = 0;
    bool m_delayAnswerAfter = false;
    bool m_garbage = false;
    QString m_recordPath;
    QString m_stampPath;
    QStringList m_unstamped; // "<method> <id>" of answers whose bytes are not all out yet

    bool m_initialized = false;
    std::string m_homeDir;
    bool m_logging = false;
    int m_logRate = 0;
    double m_logCarry = 0;
    quint64 m_logSerial = 0;
    QTimer *m_logTimer = nullptr;
    std::vector<Node> m_nodes;
    std::vector<std::string> m_order;
    std::vector<Provider> m_providers;
    int m_mixedPort = 7890;
    std::string m_mode = "rule";

    QTcpServer *m_listener = nullptr;
    qint64 m_up = 0, m_down = 0; // since the last getTraffic
    qint64 m_totalUp = 0, m_totalDown = 0;
    int m_connectionCounter = 0;
};
