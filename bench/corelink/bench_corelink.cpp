// The link to the core: action round trips per second through CoreClient and
// core-sim on one connection (answered one after the other, and with many
// in flight), decoding a 5 MB getProxies answer of 10,000 proxies, and the
// same answer fetched from core-sim and decoded.
//
// The round trips are set against a floor measured in the same run: two
// processes of plain C on a Unix socket pair, one writing request lines and
// the other answering each with an answer line, both of the sizes the link
// and core-sim write for getIsInit. The floor and the link are measured in
// turns (link, floor, link, floor, ...), so that both meet the same load, and
// the median of the turns' ratios is judged. Goals: one after the other at
// least 50 % of the floor's rate, 64 in flight at least 20 %. Beside them,
// for the record, the hand-off ceiling: the floor's answerer with a reader
// thread handing its answers to a Qt event loop, and each window of requests
// sent in one write (as the link sends a burst), the least any link that
// delivers to the GUI thread pays.

#include "base/AppPaths.h"
#include "base/Json.h"
#include "core/CoreClient.h"
#include "core/CoreController.h"
#include "core/CoreEventBus.h"
#include "coremodel/ProxiesData.h"
#include "coremodel/ProxiesReader.h"
#include "support/WaitTask.h"
#include "../BenchMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <QElapsedTimer>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace tv;
using namespace tv::core;

namespace {

const int proxyCount = bench::sized(10000, 20);
const int roundTripsPerBatch = bench::sized(2000, 128);
constexpr int inFlight = 64;

// core-sim behind a CoreClient, in a private folder, with a 10,000-proxy
// configuration loaded.
struct Link
{
    QTemporaryDir dir { QDir::tempPath() + QStringLiteral("/tvbench-XXXXXX") };
    CoreEventBus bus;
    std::unique_ptr<CoreClient> client;
    std::unique_ptr<CoreController> controller;
    bool ok = false;

    Link()
    {
        const QString home = dir.filePath(QStringLiteral("home"));
        QDir().mkpath(home);
        AppPaths::instance().setOverride(AppPaths::Dir::support, home);
        QFile config(QDir(home).filePath(QStringLiteral("config.yaml")));
        if (!config.open(QIODevice::WriteOnly))
            return;
        QByteArray yaml = "proxies:\n";
        QByteArray members;
        for (int i = 0; i < proxyCount; ++i) {
            yaml += "  - {name: node-" + QByteArray::number(i)
                + ", type: ss, server: 127.0.0.1, port: " + QByteArray::number(1000 + i % 50000) + "}\n";
            members += (i ? ", node-" : "node-") + QByteArray::number(i);
        }
        yaml += "proxy-groups:\n  - {name: Main, type: select, proxies: [" + members + "]}\n";
        config.write(yaml);
        config.close();

        CoreClientOptions options;
        options.socketPath = dir.filePath(QStringLiteral("core.sock"));
        options.corePath = QStringLiteral(TV_BIN_DIR "/core-sim");
        options.bus = &bus;
        client = std::make_unique<CoreClient>(options);
        controller = std::make_unique<CoreController>(*client);
        const QString started = test::wait(client->startCore());
        if (!started.isEmpty()) {
            std::fprintf(stderr, "core-sim did not start: %s\n", qPrintable(started));
            return;
        }
        test::wait(controller->init(14));
        const Result<QString> setup = test::wait(controller->setupConfig(SetupParams()));
        ok = setup.isSuccess();
        if (!ok)
            std::fprintf(stderr, "setupConfig failed: %s\n", qPrintable(setup.message));
    }
    ~Link()
    {
        if (client)
            test::wait(client->destroy());
    }
};

Link *g_link = nullptr;

// ---- the floor: plain C on a Unix socket pair --------------------------------

// A getIsInit request line as the link writes it, and its answer as
// core-sim writes it: the floor's lines are of their sizes.
std::string linkRequestLine()
{
    const QString id = QStringLiteral("getIsInit#") + makeUniqueId();
    return coreRequestLine(ActionMethod::getIsInit, nullptr, id).toStdString();
}

std::string linkAnswerLine()
{
    const std::string id = "getIsInit#" + makeUniqueId().toStdString();
    return R"({"method":"getIsInit","data":true,"id":")" + id + R"(","code":0})" + std::string("\n");
}

const size_t floorRequestBytes = linkRequestLine().size();
const size_t floorAnswerBytes = linkAnswerLine().size();

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Reads until `lines` line ends have arrived; false at the end of the stream.
bool readLines(int fd, int lines, std::string &carry)
{
    char buffer[65536];
    int seen = 0;
    for (char c : carry)
        seen += c == '\n';
    while (seen < lines) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        for (ssize_t i = 0; i < n; ++i)
            seen += buffer[i] == '\n';
        carry.append(buffer, size_t(n));
    }
    // Keeps what follows the last line asked for.
    size_t cut = 0;
    for (int found = 0; found < lines; ++cut)
        found += carry[cut] == '\n';
    carry.erase(0, cut);
    return true;
}

// The floor's other end: answers each request line with an answer line.
std::thread startAnswerer(int fd)
{
    return std::thread([fd] {
        const std::string answer = std::string(floorAnswerBytes - 1, 'a') + '\n';
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            std::string out;
            for (ssize_t i = 0; i < n; ++i)
                if (buffer[i] == '\n')
                    out += answer;
            if (!out.empty() && !writeAll(fd, out.data(), out.size()))
                break;
        }
        ::close(fd);
    });
}

// The floor's other end in a process of its own: answers each request line
// with an answer line. Nothing allocated after the fork (the parent has
// threads): the answers are written from a buffer made before it.
pid_t startAnswererProcess(int fd, int other)
{
    static std::vector<char> answers;
    constexpr size_t perRead = 65536;
    answers.clear();
    for (size_t i = 0; i < perRead; ++i) {
        answers.insert(answers.end(), floorAnswerBytes - 1, 'a');
        answers.push_back('\n');
    }
    const pid_t pid = ::fork();
    if (pid != 0)
        return pid;
    ::close(other);
    static char buffer[perRead];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        size_t lines = 0;
        for (ssize_t i = 0; i < n; ++i)
            lines += buffer[i] == '\n';
        if (lines > 0 && !writeAll(fd, answers.data(), lines * floorAnswerBytes))
            break;
    }
    ::_exit(0);
}

// Round trips per second of the floor with `window` requests in flight.
double floorRate(int total, int window)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    const pid_t answerer = startAnswererProcess(fds[1], fds[0]);
    ::close(fds[1]);
    if (answerer < 0) {
        ::close(fds[0]);
        return 0;
    }
    const std::string request = std::string(floorRequestBytes - 1, 'r') + '\n';
    std::string batch;
    for (int i = 0; i < window; ++i)
        batch += request;
    std::string carry;
    int done = 0;
    const auto start = std::chrono::steady_clock::now();
    while (done < total) {
        const int n = std::min(window, total - done);
        if (!writeAll(fds[0], batch.data(), request.size() * size_t(n)) || !readLines(fds[0], n, carry))
            break;
        done += n;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::shutdown(fds[0], SHUT_RDWR);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(answerer, &status, 0);
    return done == total && seconds > 0 ? double(total) / seconds : 0;
}

// The same answerer, with what any link to a Qt GUI thread adds to the
// floor and nothing more: a reader thread blocked in read() hands each read's
// answers to the GUI thread's event loop (one posted call while the last is
// untaken), and the GUI thread sends `window` requests at a time as the
// link's benchmarks make them, in one send() as the link writes a burst. No
// JSON, no core-sim, no coroutines: the ceiling of this design on this
// machine, for the record.
double handOffRate(int total, int window)
{
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
        return 0;
    std::thread answerer = startAnswerer(fds[1]);
    QObject receiver;
    QEventLoop loop;
    std::mutex mutex;
    int arrived = 0; // under the mutex
    bool posted = false; // under the mutex
    int done = 0;
    int sent = 0;
    const std::string request = std::string(floorRequestBytes - 1, 'r') + '\n';
    std::string requests;
    auto sendWindow = [&] {
        requests.clear();
        for (int i = 0; i < window && sent < total; ++i, ++sent)
            requests += request;
        if (!writeAll(fds[0], requests.data(), requests.size()))
            loop.exit(1);
    };
    auto take = [&] {
        {
            std::lock_guard lock(mutex);
            done += std::exchange(arrived, 0);
            posted = false;
        }
        if (done >= total)
            loop.quit();
        else if (done == sent)
            sendWindow();
    };
    std::thread reader([&, fd = fds[0]] {
        char buffer[65536];
        for (;;) {
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                return;
            int lines = 0;
            for (ssize_t i = 0; i < n; ++i)
                lines += buffer[i] == '\n';
            std::lock_guard lock(mutex);
            arrived += lines;
            if (!posted && lines > 0) {
                posted = true;
                QMetaObject::invokeMethod(&receiver, take, Qt::QueuedConnection);
            }
        }
    });
    const auto start = std::chrono::steady_clock::now();
    QMetaObject::invokeMethod(&receiver, sendWindow, Qt::QueuedConnection);
    const int status = loop.exec();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ::shutdown(fds[0], SHUT_RDWR);
    reader.join();
    answerer.join();
    ::close(fds[0]);
    return status == 0 && done == total && seconds > 0 ? double(total) / seconds : 0;
}

// Collects the round-trip rates the link's benchmarks report.
class RateReporter : public bench::CheckingReporter
{
public:
    std::map<std::string, double> rates;
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &run : runs) {
            const auto found = run.counters.find("round_trips_per_s");
            if (found != run.counters.end() && !run.error_occurred)
                rates[run.benchmark_name()] = double(found->second);
        }
        CheckingReporter::ReportRuns(runs);
    }
};

QCoro::Task<int> sequentialRoundTrips(CoreClient &client, int count);
QCoro::Task<int> pipelinedRoundTrips(CoreClient &client, int count);

// Round trips per second through the link.
double linkRate(int count, bool pipelined)
{
    QElapsedTimer t;
    t.start();
    const int answered = test::wait(pipelined ? pipelinedRoundTrips(*g_link->client, count)
                                              : sequentialRoundTrips(*g_link->client, count));
    const double seconds = double(t.nsecsElapsed()) / 1e9;
    return answered == count && seconds > 0 ? count / seconds : 0;
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// The link and the floor in turns; the median of the turns' ratios judged.
void compareWithFloor()
{
    if (!g_link || !g_link->ok)
        return;
    const int turns = bench::sized(7, 1);
    const int linkCount = bench::sized(4000, 200);
    const int floorCount = bench::sized(40000, 1000);
    const int handOffTotal = bench::sized(50000, 1000);
    std::printf("floor lines: request %zu bytes, answer %zu bytes (the link's getIsInit and core-sim's answer)\n",
                floorRequestBytes, floorAnswerBytes);
    for (const bool pipelined : { false, true }) {
        const int window = pipelined ? inFlight : 1;
        std::vector<double> ratios;
        std::vector<double> links;
        std::vector<double> floors;
        for (int turn = 0; turn < turns; ++turn) {
            const double link = linkRate(linkCount, pipelined);
            const double floor = floorRate(floorCount, window);
            links.push_back(link);
            floors.push_back(floor);
            ratios.push_back(floor > 0 ? 100.0 * link / floor : 0.0);
        }
        const double handOff = handOffRate(handOffTotal, window);
        const char *what = pipelined ? "round trips, 64 in flight" : "round trips one after the other";
        const int goal = pipelined ? 20 : 50;
        std::printf("%s, %d turns: link %.0f/s, floor %.0f/s (medians); ratio per turn:", what, turns, median(links), median(floors));
        for (const double r : ratios)
            std::printf(" %.1f", r);
        std::printf(" %%; median %.1f %% of the floor (goal >= %d %%); hand-off ceiling %.0f/s = %.1f %% of the floor\n",
                    median(ratios), goal, handOff, median(floors) > 0 ? 100.0 * handOff / median(floors) : 0.0);
        bench::atLeast(std::string(what) + ": the link's rate, median share of the floor", median(ratios), goal, "%");
    }
}

QCoro::Task<int> sequentialRoundTrips(CoreClient &client, int count)
{
    int answered = 0;
    for (int i = 0; i < count; ++i) {
        std::optional<Json> answer = co_await client.invoke(ActionMethod::getIsInit);
        answered += answer.has_value();
    }
    co_return answered;
}

QCoro::Task<int> pipelinedRoundTrips(CoreClient &client, int count)
{
    int answered = 0;
    for (int sent = 0; sent < count; sent += inFlight) {
        std::vector<QCoro::Task<std::optional<Json>>> window;
        for (int i = 0; i < inFlight && sent + i < count; ++i)
            window.push_back(client.invoke(ActionMethod::getIsInit));
        for (auto &task : window) {
            std::optional<Json> answer = co_await std::move(task);
            answered += answer.has_value();
        }
    }
    co_return answered;
}

// One action answered before the next is sent.
void BM_RoundTripsSequential(benchmark::State &state)
{
    if (!g_link || !g_link->ok) {
        state.SkipWithError("no core-sim link");
        return;
    }
    for (auto _ : state) {
        const int answered = test::wait(sequentialRoundTrips(*g_link->client, roundTripsPerBatch));
        if (answered != roundTripsPerBatch)
            state.SkipWithError("an action went unanswered");
    }
    state.SetLabel("goal: against the floor, printed at the end");
    state.counters["round_trips_per_s"]
        = benchmark::Counter(double(state.iterations()) * roundTripsPerBatch, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoundTripsSequential)->Unit(benchmark::kMillisecond)->UseRealTime();

// 64 actions in flight on the same connection.
void BM_RoundTripsPipelined(benchmark::State &state)
{
    if (!g_link || !g_link->ok) {
        state.SkipWithError("no core-sim link");
        return;
    }
    for (auto _ : state) {
        const int answered = test::wait(pipelinedRoundTrips(*g_link->client, roundTripsPerBatch));
        if (answered != roundTripsPerBatch)
            state.SkipWithError("an action went unanswered");
    }
    state.SetLabel("goal: against the floor, printed at the end");
    state.counters["round_trips_per_s"]
        = benchmark::Counter(double(state.iterations()) * roundTripsPerBatch, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_RoundTripsPipelined)->Unit(benchmark::kMillisecond)->UseRealTime();

// A getProxies answer as a full core gives it: 10,000 proxies with their
// delay history and flags, about 5 MB of JSON text.
QByteArray bigProxiesAnswer()
{
    Json proxies = Json::object();
    Json all = Json::array();
    Json members = Json::array();
    for (int i = 0; i < proxyCount; ++i) {
        const std::string name = "HK " + std::to_string(i) + " | IPLC premium line 0" + std::to_string(i % 10);
        Json history = Json::array();
        for (int h = 0; h < 3; ++h)
            history.push_back(
                { { "time", "2024-05-01T10:0" + std::to_string(h) + ":00.123456789+08:00" }, { "delay", 100 + (i + h) % 400 } });
        proxies[name] = { { "name", name },
                          { "type", "Shadowsocks" },
                          { "id", "6c1f4a6e-" + std::to_string(100000 + i) + "-4f6b-9a1e-2d3c4b5a6f70" },
                          { "udp", true },
                          { "xudp", false },
                          { "tfo", false },
                          { "mptcp", false },
                          { "smux", false },
                          { "alive", true },
                          { "interface", "" },
                          { "dialer-proxy", "" },
                          { "routing-mark", 0 },
                          { "prefer", "" },
                          { "history", history },
                          { "extra", Json::object() } };
        all.push_back(name);
        members.push_back(name);
    }
    proxies["Main"] = { { "name", "Main" }, { "type", "Selector" }, { "all", members }, { "now", members[0] } };
    all.push_back("Main");
    const Json answer = { { "proxies", proxies }, { "all", all } };
    return QByteArray::fromStdString(answer.dump());
}

void BM_DecodeProxiesAnswer(benchmark::State &state)
{
    const QByteArray text = bigProxiesAnswer();
    qint64 groups = 0;
    for (auto _ : state) {
        // The program's own road: the link reads the answer straight into records.
        const ProxiesData data = readProxiesData(text, coreLinkJsonLimits());
        groups += data.proxies.size();
    }
    benchmark::DoNotOptimize(groups);
    if (groups / std::max<qint64>(1, state.iterations()) < proxyCount)
        state.SkipWithError("the answer was not read into every proxy");
    state.counters["answer_MB"] = double(text.size()) / (1024.0 * 1024.0);
    state.counters["proxies"] = proxyCount;
    state.SetLabel("no goal of its own: part of the proxies page's 120 ms (bench_proxies)");
}
BENCHMARK(BM_DecodeProxiesAnswer)->Unit(benchmark::kMillisecond);

// getProxies of the 10,000-proxy configuration from core-sim, decoded.
void BM_FetchProxiesFromCore(benchmark::State &state)
{
    if (!g_link || !g_link->ok) {
        state.SkipWithError("no core-sim link");
        return;
    }
    qint64 seen = 0;
    for (auto _ : state) {
        const ProxiesData data = test::wait(g_link->controller->fetchProxiesData());
        seen += data.proxies.size();
    }
    benchmark::DoNotOptimize(seen);
    state.counters["proxies"] = double(seen) / double(std::max<qint64>(1, state.iterations()));
    if (seen / std::max<qint64>(1, state.iterations()) < proxyCount)
        state.SkipWithError("the answer did not carry every proxy");
    state.SetLabel("no goal set: reported for the record");
}
BENCHMARK(BM_FetchProxiesFromCore)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    bench::BenchArgs args(argc, argv);
    if (!bench::initBenchmarks(args))
        return 1;
    int status = 0;
    {
        Link link;
        g_link = &link;
        RateReporter reporter;
        status = bench::runBenchmarks(reporter);
        compareWithFloor();
        g_link = nullptr;
    }
    benchmark::Shutdown();
    return bench::exitStatus(status == 0);
}
