/*
 * Finds a panel address that answers and installs it as the API base. A run starts all configured
 * sources side by side, and the hosts of each config that arrives join one queue that is probed in
 * pairs. The first successful probe ends the run, which hands out the first config that arrived;
 * callers that come during a run share its future. Counters live in a Run held by shared pointers,
 * and coroutines keep a copy of m_alive, because both may be needed after the resolver is gone.
 */
#include "panel/ApiHostResolver.h"

#include "base/AppPaths.h"
#include "panel/PanelApiClient.h"
#include "panel/PanelError.h"
#include "panel/PanelTexts.h"
#include "panel/RemoteDocuments.h"

#include <QCoroFuture>
#include <QCoroTimer>
#include <QDirIterator>
#include <QFileInfo>
#include <QTimer>

#include <stdexcept>

#ifndef TV_PANEL_CONFIG_SOURCE
#define TV_PANEL_CONFIG_SOURCE "https://static.tarnvale.com/vyq/ConFigOss.json"
#endif

namespace tv::panel {

namespace {

// Short codes kept in lastErrorCode, apart from the readable text that a failed run throws as
// PanelError.
const QString configErrorCode = QStringLiteral("CONFIG_ERROR");
const QString apiHostErrorCode = QStringLiteral("API_HOST_ERROR");
const QString offlineModeCode = QStringLiteral("OFFLINE_MODE");
const QString networkErrorCode = QStringLiteral("NETWORK_ERROR");

QString allSourcesFailedText()
{
    return QStringLiteral("所有配置源都失败");
}

QString noHostAnsweredText()
{
    return QStringLiteral("所有配置源的hosts API都不可用");
}

// A document that does not fit the record counts as no config; other exceptions pass through to
// the caller.
std::optional<RemoteAppConfig> decodeConfig(const Json &map)
{
    try {
        return RemoteAppConfig::fromJson(map);
    } catch (const DecodeError &) {
        return std::nullopt;
    }
}

// The source's result, or none when it takes longer than `allowance`.
struct TimedState
{
    QPromise<std::optional<RemoteAppConfig>> promise;
    bool done = false;

    void complete(const std::optional<RemoteAppConfig> &value)
    {
        // Both the source and the timer end up here. The first one decides the result, and the
        // second must not finish the promise again.
        if (done)
            return;
        done = true;
        promise.addResult(value);
        promise.finish();
    }
};

QCoro::Task<> feedTimed(std::shared_ptr<TimedState> state, QCoro::Task<std::optional<RemoteAppConfig>> task)
{
    std::optional<RemoteAppConfig> result;
    try {
        result = co_await std::move(task);
    } catch (...) {
        // A failed source also completes the state, so the waiter need not sit out the whole
        // allowance.
        result.reset();
    }
    state->complete(result);
}

// Races the task against a timer. The loser is not cancelled: a source that answers late still
// runs to its end, and its result is dropped.
QCoro::Task<std::optional<RemoteAppConfig>> withAllowance(QCoro::Task<std::optional<RemoteAppConfig>> task,
                                                          std::chrono::milliseconds allowance)
{
    auto state = std::make_shared<TimedState>();
    state->promise.start();
    QFuture<std::optional<RemoteAppConfig>> future = state->promise.future();
    QTimer::singleShot(allowance, [state] { state->complete(std::nullopt); });
    {
        // Leaving this scope drops only the task handle. The coroutine runs on and keeps the state
        // alive through its shared pointer.
        QCoro::Task<> feeding = feedTimed(state, std::move(task));
    }
    co_return co_await future;
}

} // namespace

QString defaultConfigSource()
{
    return QStringLiteral(TV_PANEL_CONFIG_SOURCE);
}

// The list is shared and can be changed by callers. A discovery reads it when it starts, so a
// later change counts from the next run.
QStringList &configSources()
{
    static QStringList sources{defaultConfigSource()};
    return sources;
}

// State of one discovery. `done` means that the promise is settled, `hostFoundPending` that a
// working host is still being sought.
struct ApiHostResolver::Run
{
    QPromise<RemoteAppConfig> promise;
    bool done = false;
    std::optional<RemoteAppConfig> firstConfig;
    // Grows together with hostQueue, so its size is also the number of probes to wait for. Hosts
    // are compared as exact text.
    QSet<QString> hostsSeen;
    QStringList hostQueue;
    bool hostFoundPending = true;
    bool probing = false;
    int probesFinished = 0;
    // The queue is never shortened; entries before this index have already been handed to a probe.
    int nextProbeIndex = 0;
    int sourcesFinished = 0;
    int sourcesTotal = 0;
    bool someSourceAnswered = false;
};

ApiHostResolver::ApiHostResolver(PanelApiClient &client, QObject *parent)
    : QObject(parent)
    , m_client(client)
    , m_http(new HttpClient(this))
{
    m_http->timeouts = HttpTimeouts{std::chrono::seconds(15), std::chrono::seconds(15), std::chrono::seconds(20)};
    m_http->headers = {
        {"content-type", "application/json"},
        {"accept", "application/json"},
        {"User-Agent", panelUserAgent()},
    };
    m_http->sizeGuard = SizeGuard{maxConfigBytes, SizeMeasure::bytes, QString()};
}

namespace {

HttpError resolverClosed()
{
    return HttpError(HttpErrorKind::cancel, QStringLiteral("host discovery was closed"),
                     QStringLiteral("The request was cancelled"));
}

} // namespace

// The alive flag falls first, so that coroutines woken by the steps below can tell that the
// resolver is gone. An open run then fails with a cancel error instead of leaving its callers
// waiting.
ApiHostResolver::~ApiHostResolver()
{
    *m_alive = false;
    if (m_run && !m_run->done) {
        // Marked before the promise is settled, so that sources and probes that unwind later
        // cannot settle it again.
        m_run->done = true;
        m_run->hostFoundPending = false;
        m_run->promise.setException(std::make_exception_ptr(resolverClosed()));
        m_run->promise.finish();
    }
    m_running.reset();
    // The HTTP client goes while this object is whole: its requests fail with
    // a cancel error, and the sources and probes awaiting them unwind now.
    delete m_http;
    m_http = nullptr;
}

ApiHostResolver &ApiHostResolver::instance()
{
    // Lives until the process exits.
    static ApiHostResolver *resolver = new ApiHostResolver(PanelApiClient::instance());
    return *resolver;
}

// ---- sources -------------------------------------------------------------------

QCoro::Task<std::optional<RemoteAppConfig>> ApiHostResolver::fetchConfigSource(QString source)
{
    // Whatever is not a URL is taken as a domain whose TXT records hold the config.
    if (!isUrlSource(source))
        co_return co_await fetchConfigByTxt(source);
    m_http->sizeGuard.errorText = texts::configDataTooLarge();
    try {
        HttpRequest request;
        request.url = source;
        request.acceptAnyStatus = true;
        request.replyAs = ReplyAs::text;
        const HttpReply reply = co_await m_http->fetch(std::move(request));
        if (reply.status != 200 || !reply.body)
            co_return std::nullopt;
        // Off the GUI thread: the document may be megabytes.
        std::optional<Json> map;
        map = co_await decodeRemoteJsonInBackground(*reply.body);
        if (!map)
            co_return std::nullopt;
        co_return decodeConfig(*map);
    } catch (...) {
        // Network errors and unreadable replies all read as no config, so one bad source cannot
        // stop the others.
        co_return std::nullopt;
    }
}

QCoro::Task<std::optional<RemoteAppConfig>> ApiHostResolver::fetchConfigByTxt(QString domain)
{
    m_http->sizeGuard.errorText = texts::configDataTooLarge();
    HttpClient *http = m_http;
    Fetcher fetch = [http](HttpRequest request) { return http->fetch(std::move(request)); };
    std::function<std::optional<RemoteAppConfig>(const Json &)> decode = decodeConfig;
    co_return co_await lookupTxtParallel<RemoteAppConfig>(fetch, domain, false, decode);
}

// Gives the base address to use when the host answers, or none. The result can differ from the
// listed host, since a default path may be added.
QCoro::Task<std::optional<QString>> ApiHostResolver::probeHost(QString host)
{
    if (host.isEmpty())
        co_return std::nullopt;
    QString base = host.trimmed();
    // Done before the path test, so that "host/" counts as having no path.
    if (base.endsWith(u'/'))
        base.chop(1);
    qsizetype schemeEnd = -1;
    if (base.startsWith(QLatin1String("http://")))
        schemeEnd = 7;
    else if (base.startsWith(QLatin1String("https://")))
        schemeEnd = 8;
    // The search starts behind the scheme, at index 8 for https, so the scheme's own slashes are
    // not taken for a path. A bare host gets /api/v1, while "host/x" keeps its own path.
    const bool hasPath = schemeEnd >= 0 ? base.indexOf(u'/', schemeEnd) >= 0 : base.contains(u'/');
    if (!hasPath)
        base += QStringLiteral("/api/v1");
    try {
        HttpRequest request;
        request.url = base + QStringLiteral("/guest/comm/config");
        request.acceptAnyStatus = true;
        request.replyAs = ReplyAs::json;
        const HttpReply reply = co_await m_http->fetch(std::move(request));
        // The status alone decides; the content of the reply is not looked at.
        if (reply.status == 200)
            co_return base;
    } catch (...) {
        // not reachable: not chosen
    }
    co_return std::nullopt;
}

// ---- discovery ------------------------------------------------------------------

QCoro::Task<RemoteAppConfig> ApiHostResolver::getRemoteConfig()
{
    if (auto cached = cachedRemoteConfig())
        co_return *cached;
    co_return co_await discover();
}

QCoro::Task<RemoteAppConfig> ApiHostResolver::discover()
{
    // A copy of the future is awaited, because m_running may be reset before the await below is
    // reached.
    QFuture<RemoteAppConfig> outcome;
    if (m_running) {
        outcome = *m_running;
    } else {
        // A new run with its own state: late sources and probes of an earlier
        // run only touch that run's counters.
        auto run = std::make_shared<Run>();
        run->promise.start();
        outcome = run->promise.future();
        // Registered before any source starts, since a run that ends early clears m_running only
        // when it is the one in m_run.
        m_running = outcome;
        m_run = run;

        QStringList urls;
        QStringList domains;
        for (const QString &source : configSources())
            (isUrlSource(source) ? urls : domains) << source;
        // Fixed before the first source starts. Otherwise an early finisher would take itself for
        // the last one and could fail the run.
        run->sourcesTotal = int(urls.size() + domains.size());
        if (run->sourcesTotal == 0) {
            failRun(run, configErrorCode, allSourcesFailedText());
        } else {
            for (const QString &url : urls) {
                // The handle goes at the end of each pass while the coroutine runs on, so the
                // sources work in parallel.
                QCoro::Task<> source = runSource(run, fetchConfigSource(url));
            }
            for (const QString &domain : domains) {
                QCoro::Task<> source = runSource(run, fetchConfigByTxt(domain));
            }
        }
    }
    co_return co_await outcome;
}

QCoro::Task<> ApiHostResolver::runSource(std::shared_ptr<Run> run, QCoro::Task<std::optional<RemoteAppConfig>> source)
{
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<RemoteAppConfig> config;
    try {
        config = co_await std::move(source);
    } catch (...) {
        config.reset();
    }
    // The local copy of the flag is read, as the member is gone once the resolver is.
    if (*alive)
        onSourceDone(run, config);
}

void ApiHostResolver::onSourceDone(const std::shared_ptr<Run> &run, const std::optional<RemoteAppConfig> &config)
{
    if (run->done)
        return;
    ++run->sourcesFinished;
    if (config) {
        // The first config is kept as the run's result, even when a later one lists the host that
        // answers.
        if (!run->firstConfig)
            run->firstConfig = config;
        run->someSourceAnswered = true;
        addHosts(run, config->hosts);
        if (run->done)
            return;
    }
    // Once the sources are all in, no config at all gives CONFIG_ERROR and configs without a
    // single host give API_HOST_ERROR. With hosts known, the probes decide.
    if (run->sourcesFinished >= run->sourcesTotal && !run->someSourceAnswered) {
        failRun(run, configErrorCode, allSourcesFailedText());
    } else if (run->sourcesFinished < run->sourcesTotal) {
        checkAllProbed(run);
    } else if (run->hostsSeen.isEmpty()) {
        failRun(run, apiHostErrorCode, noHostAnsweredText());
    } else {
        checkAllProbed(run);
    }
}

// Queues hosts not seen in this run. A probe loop in progress picks them up itself, because it
// compares its index with the current queue size; a new loop starts only when none is running.
void ApiHostResolver::addHosts(const std::shared_ptr<Run> &run, const QStringList &hosts)
{
    bool added = false;
    for (const QString &host : hosts) {
        if (run->hostsSeen.contains(host))
            continue;
        run->hostsSeen.insert(host);
        run->hostQueue << host;
        added = true;
    }
    if (added && !run->probing && !run->hostQueue.isEmpty()) {
        // Set before the call: the coroutine runs at once up to its first wait and may clear the
        // flag before returning.
        run->probing = true;
        QCoro::Task<> probing = probeHosts(run);
    }
}

QCoro::Task<> ApiHostResolver::probeHosts(std::shared_ptr<Run> run)
{
    if (!run->hostFoundPending) {
        run->probing = false;
        co_return;
    }
    while (run->nextProbeIndex < run->hostQueue.size() && run->hostFoundPending) {
        // Five hosts go out as 0-1, 2-3 and 4, with nextProbeIndex moving to 2, 4 and 5.
        const int count = std::min<int>(2, int(run->hostQueue.size()) - run->nextProbeIndex);
        const QStringList pair = run->hostQueue.mid(run->nextProbeIndex, count);
        run->nextProbeIndex += count;
        for (const QString &host : pair) {
            QCoro::Task<> probe = runProbe(run, host);
        }
        if (run->nextProbeIndex < run->hostQueue.size() && run->hostFoundPending) {
            const std::shared_ptr<bool> alive = m_alive;
            // This waits for the interval, not for the replies, so slow probes overlap with the
            // next pair. A host found meanwhile ends the loop.
            co_await QCoro::sleepFor(probeInterval);
            if (!*alive)
                co_return;
        }
    }
    run->probing = false;
}

QCoro::Task<> ApiHostResolver::runProbe(std::shared_ptr<Run> run, QString host)
{
    const std::shared_ptr<bool> alive = m_alive;
    std::optional<QString> base;
    try {
        base = co_await probeHost(host);
    } catch (...) {
        base.reset();
    }
    if (!*alive)
        co_return;
    // Failures count as well, since checkAllProbed() compares this number with the hosts seen.
    ++run->probesFinished;
    // Only the first success chooses the base; later ones are merely counted.
    if (base && run->hostFoundPending)
        completeHostFound(run, base);
    checkAllProbed(run);
}

void ApiHostResolver::checkAllProbed(const std::shared_ptr<Run> &run)
{
    // Gives up only when nothing can change any more: the sources are in and each distinct host
    // has been probed. With 3 hosts seen and 2 probes finished, the run waits for the third.
    if (run->hostFoundPending && run->sourcesFinished >= run->sourcesTotal
        && run->probesFinished >= run->hostsSeen.size())
        completeHostFound(run, std::nullopt);
}

void ApiHostResolver::completeHostFound(const std::shared_ptr<Run> &run, const std::optional<QString> &base)
{
    if (!run->hostFoundPending)
        return;
    run->hostFoundPending = false;
    if (run->done)
        return;
    // Without a base every probe has failed; the code then tells whether configs arrived at all.
    if (!base || !run->firstConfig) {
        if (run->someSourceAnswered)
            failRun(run, apiHostErrorCode, noHostAnsweredText());
        else
            failRun(run, configErrorCode, allSourcesFailedText());
        return;
    }
    if (!applyBase(*base)) {
        // A probed base always has a host; this only guards the invariant.
        failRun(run, apiHostErrorCode, noHostAnsweredText());
        return;
    }
    // The base is already applied, and the config is cached before the promise finishes, so
    // callers resumed by it find both in place.
    run->done = true;
    setCachedRemoteConfig(run->firstConfig);
    // Cleared so that the next discover() starts afresh; an older run must not drop a newer one.
    if (m_run == run)
        m_running.reset();
    run->promise.addResult(*run->firstConfig);
    run->promise.finish();
}

void ApiHostResolver::failRun(const std::shared_ptr<Run> &run, const QString &code, const QString &text)
{
    // The first outcome stands: a later failure changes neither the code nor the text.
    if (run->done)
        return;
    run->done = true;
    run->hostFoundPending = false;
    lastErrorCode = code;
    if (m_run == run)
        m_running.reset();
    run->promise.setException(std::make_exception_ptr(PanelError(text)));
    run->promise.finish();
}

bool ApiHostResolver::applyBase(const QString &base)
{
    const std::optional<QString> previous = apiBaseUrl();
    // applyBaseUrl() takes no argument, so the new base is stored before the call and the previous
    // one put back on refusal.
    setApiBaseUrl(base);
    try {
        m_client.applyBaseUrl();
        return true;
    } catch (const std::invalid_argument &) {
        // Refused: the base in force stays.
        setApiBaseUrl(previous);
        return false;
    }
}

QCoro::Task<bool> ApiHostResolver::ensureApiHost()
{
    // Both are required: a cached config without a base still leads to a discovery.
    if (cachedRemoteConfig() && !apiBaseUrl().value_or(QString()).isEmpty()) {
        lastErrorCode.reset();
        co_return true;
    }
    const std::shared_ptr<bool> alive = m_alive;
    try {
        co_await discover();
    } catch (...) {
        // False means that the run failed and lastErrorCode says why. Once the resolver is gone
        // the exception passes on, so the caller does not mistake this for a plain failure.
        if (!*alive)
            throw;
        co_return false;
    }
    if (!*alive)
        throw resolverClosed();
    lastErrorCode.reset();
    co_return true;
}

QCoro::Task<bool> ApiHostResolver::recheck()
{
    // Without the cached config ensureApiHost() has to run a discovery. The base in force stays
    // until a new host replaces it.
    setCachedRemoteConfig(std::nullopt);
    lastErrorCode.reset();
    const std::shared_ptr<bool> alive = m_alive;
    bool found = false;
    try {
        found = co_await ensureApiHost();
    } catch (...) {
        if (!*alive)
            throw;
        offlineMode = true;
        lastErrorCode = networkErrorCode;
        co_return false;
    }
    if (found) {
        offlineMode = false;
        lastErrorCode.reset();
        co_return true;
    }
    // lastErrorCode keeps the reason that the failed run stored.
    offlineMode = true;
    co_return false;
}

QCoro::Task<> ApiHostResolver::enterOfflineMode()
{
    offlineMode = true;
    lastErrorCode = offlineModeCode;
    // The first listed host is applied as it stands, without a probe and without the default path.
    if (auto cached = cachedRemoteConfig(); cached && !cached->hosts.isEmpty()) {
        if (!applyBase(cached->hosts.first()))
            throw std::invalid_argument("the first listed host is not a URL with a host");
        co_return;
    }
    for (const QString &source : configSources()) {
        // Only URL sources are tried, one after another, so the longest wait is the allowance
        // times their number. When none delivers a host, offline mode stays on with the base
        // unchanged.
        if (!isUrlSource(source))
            continue;
        const std::shared_ptr<bool> alive = m_alive;
        QCoro::Task<std::optional<RemoteAppConfig>> fetching = fetchConfigSource(source);
        const std::optional<RemoteAppConfig> config = co_await withAllowance(std::move(fetching), offlineSourceAllowance);
        if (!*alive)
            throw resolverClosed();
        if (!config || config->hosts.isEmpty())
            continue;
        setCachedRemoteConfig(config);
        if (!applyBase(config->hosts.first()))
            throw std::invalid_argument("the first listed host is not a URL with a host");
        co_return;
    }
}

// True at the first file ending in .yaml, hidden ones included. Subfolders are not searched, the
// ending is case-sensitive, and a missing folder or an error gives false.
bool ApiHostResolver::hasLocalProfile() const
{
    try {
        const QString dir = profilesDir.isEmpty() ? AppPaths::instance().getHomeDirPath() + QStringLiteral("/profiles")
                                                  : profilesDir;
        if (!QFileInfo(dir).isDir())
            return false;
        QDirIterator it(dir, QDir::Files | QDir::Hidden);
        while (it.hasNext()) {
            if (it.next().endsWith(QLatin1String(".yaml")))
                return true;
        }
    } catch (...) {
        return false;
    }
    return false;
}

} // namespace tv::panel
