/*
 * Measures node delays through the core and writes them to the delay map in the container. Each
 * test resolves its name to a node, stores 0 as the running mark, awaits the core and stores the
 * result. Results pass through `DelayStore`, which gathers them so that many tests cause few
 * provider writes. A run over many nodes shares one snapshot of the groups and selections, and
 * ends with a flush and a raised sort number. Coroutines hold a copy of the liveness flag and
 * check it after awaiting before they touch the tester.
 */
#include "controller/DelayTests.h"

#include "base/AppLogger.h"
#include "controller/ProxyGroups.h"
#include "core/CoreController.h"
#include "state/DerivedProviders.h"

#include <QCoroTimer>
#include <exception>

namespace tv::controller {

// The map is copied only at the first real difference, and without one the provider is not set at
// all. Returns whether it was set.
bool storeDelays(state::ProviderContainer &container, const QList<core::Delay> &delays)
{
    const core::DelayMap &current = container.read(state::delayDataSourceProvider);
    core::DelayMap next;
    bool changed = false;
    for (const core::Delay &d : delays) {
        // After the first change the comparison must use the new map. With 120 stored and a batch
        // of 0 then 120 for one node, the 0 goes into `next`; compared with `current`, the 120
        // would look unchanged and the node would stay at 0.
        const core::DelayMap &now = changed ? next : current;
        const auto byUrl = now.constFind(d.url);
        if (byUrl != now.cend()) {
            const auto stored = byUrl->constFind(d.name);
            if (stored != byUrl->cend() && *stored == d.value)
                continue;
        }
        if (!changed) {
            next = current;
            changed = true;
        }
        next[d.url].insert(d.name, d.value);
    }
    if (changed)
        container.set(state::delayDataSourceProvider, std::move(next));
    return changed;
}

// The address found while resolving the proxy comes first, then the caller's, then the default.
QString delayTestUrl(const std::optional<QString> &innermost, const std::optional<QString> &given, const QString &defaultUrl)
{
    return firstNonBlank({ innermost, given, defaultUrl });
}

// ---- DelayStore -------------------------------------------------------------

DelayStore::DelayStore(state::ProviderContainer &container, QObject *parent)
    : QObject(parent)
    , m_container(container)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DelayStore::flush);
}

// The first result after a quiet interval is written at once; those that follow wait for the rest
// of it and go together. With an interval of 100 ms, a result 30 ms after the last write starts a
// timer of 70 ms, and later ones just join the list.
void DelayStore::setDelay(const core::Delay &delay)
{
    m_pending.append(delay);
    if (m_timer.isActive())
        return;
    if (!m_sinceWrite.isValid() || m_sinceWrite.elapsed() >= delayFlushIntervalMs) {
        flush();
        return;
    }
    m_timer.start(int(delayFlushIntervalMs - m_sinceWrite.elapsed()));
}

void DelayStore::flush()
{
    m_timer.stop();
    if (m_pending.isEmpty())
        return;
    // The list is emptied and the interval restarted before the write, so a `setDelay` called by a
    // listener during it goes into a fresh list and waits for the timer.
    const QList<core::Delay> pending = std::move(m_pending);
    m_pending.clear();
    m_sinceWrite.start();
    if (storeDelays(m_container, pending))
        ++m_writes;
}

// ---- DelayTester ------------------------------------------------------------

DelayTester::DelayTester(state::ProviderContainer &container, core::CoreController &core, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_core(core)
    , m_store(container, this)
{
}

DelayTester::~DelayTester()
{
    *m_alive = false;
}

// What a node test reads of the state, read once for a whole run.
struct DelayTester::Context
{
    QList<core::Group> groups;
    // Points into `groups`, so both live in one object and `groups` must not change once this is
    // filled.
    QHash<QString, const core::Group *> byName;
    SelectedMap selected;
    QString defaultUrl;
};

std::shared_ptr<const DelayTester::Context> DelayTester::readContext() const
{
    auto context = std::make_shared<Context>();
    context->groups = m_container.read(state::groupsProvider);
    context->byName = groupsByName(context->groups);
    context->selected = m_container.read(state::selectedMapProvider);
    context->defaultUrl = m_container.read(state::realTestUrlProvider(std::nullopt));
    return context;
}

QCoro::Task<> DelayTester::testDelay(QString proxyName, std::optional<QString> testUrl)
{
    return testDelayIn(readContext(), std::move(proxyName), std::move(testUrl));
}

// The parameters are taken by value because they must outlive the caller's arguments while the
// coroutine awaits.
QCoro::Task<> DelayTester::testDelayIn(std::shared_ptr<const Context> context, QString proxyName, std::optional<QString> testUrl)
{
    auto alive = m_alive;
    const state::SelectedProxyState resolved = resolveSelectedProxyState(context->byName, context->selected, proxyName);
    const QString url = delayTestUrl(resolved.testUrl, testUrl, context->defaultUrl);
    const QString name = resolved.proxyName;
    // Name and address are copies by now, so the snapshot need not be held while the core
    // measures.
    context.reset();
    if (name.isEmpty())
        co_return;
    core::Delay running;
    running.name = name;
    running.url = url;
    running.value = 0;
    m_store.setDelay(running);
    core::Delay result;
    result = co_await m_core.getDelay(url, name);
    if (*alive)
        m_store.setDelay(result);
}

// Tests each name once, however often it occurs in the list.
QCoro::Task<> DelayTester::testProxiesDelay(QList<core::Proxy> proxies, std::optional<QString> testUrl)
{
    auto alive = m_alive;
    QStringList names;
    QSet<QString> seen;
    for (const core::Proxy &p : proxies) {
        if (!seen.contains(p.name)) {
            seen.insert(p.name);
            names.append(p.name);
        }
    }
    const std::shared_ptr<const Context> context = readContext();
    std::vector<QCoro::Task<>> running;
    running.reserve(size_t(names.size()));
    // A task runs up to its first await when it is called, so this loop already stores the running
    // marks and asks the core. The batches below decide only in which steps the results are
    // awaited.
    for (const QString &name : names)
        running.push_back(testDelayIn(context, name, testUrl));
    for (size_t start = 0; start < running.size(); start += delayTestBatchSize) {
        const size_t end = std::min(running.size(), start + size_t(delayTestBatchSize));
        // A failure does not cut its batch short: the rest is awaited, then the first error is
        // thrown and later batches are not awaited. With five nodes and batches of two, the steps
        // are 0-1, 2-3 and 4.
        std::exception_ptr error;
        for (size_t i = start; i < end; ++i) {
            try {
                co_await std::move(running[i]);
            } catch (...) {
                if (!error)
                    error = std::current_exception();
            }
        }
        if (error)
            std::rethrow_exception(error);
    }
    if (!*alive)
        co_return;
    // Results still held back by the interval must be in the container before the sort number
    // rises, or whatever sorts on it would use old delays.
    m_store.flush();
    m_container.update(state::sortNumProvider, [](int n) { return n + 1; });
}

QCoro::Task<> DelayTester::autoTestDelays(std::function<bool()> pageShown)
{
    auto alive = m_alive;
    // The flag is tested first, so `pageShown` is not called once the tester is gone. Without a
    // callback the page counts as shown.
    auto shown = [&] { return *alive && (!pageShown || pageShown()); };
    AppLogger &log = AppLogger::instance();
    try {
        if (!shown())
            co_return;
        // A page left again within this half second causes no tests.
        co_await QCoro::sleepFor(std::chrono::milliseconds(500));
        if (!shown())
            co_return;
        const QList<core::Group> groups = m_container.read(state::currentGroupsStateProvider).value;
        if (groups.isEmpty()) {
            log.log(QStringLiteral("没有可用的节点组，跳过延迟测试"));
            co_return;
        }
        log.log(QStringLiteral("开始自动测试节点延迟..."));
        QList<core::Proxy> nodes;
        QSet<QString> seen;
        std::optional<QString> testUrl;
        bool urlFound = false;
        for (const core::Group &g : groups) {
            if (g.all.isEmpty())
                continue;
            // One address serves the whole run: that of the first group that has both nodes and an
            // address. A group without nodes is skipped before its address is looked at.
            if (!urlFound && g.testUrl) {
                testUrl = g.testUrl;
                urlFound = true;
            }
            for (const core::Proxy &p : g.all) {
                if (!seen.contains(p.name)) {
                    seen.insert(p.name);
                    nodes.append(p);
                }
            }
        }
        if (nodes.isEmpty()) {
            log.log(QStringLiteral("没有可用的节点，跳过延迟测试"));
            co_return;
        }
        log.log(QStringLiteral("准备测试 ") + QString::number(nodes.size()) + QStringLiteral(" 个唯一节点的延迟"));
        if (!shown())
            co_return;
        // A failed run is logged and ends here, so nobody awaiting this coroutine sees it as an
        // exception.
        try {
            QCoro::Task<> run = testProxiesDelay(nodes, testUrl);
            co_await std::move(run);
        } catch (const std::exception &e) {
            log.log(QStringLiteral("延迟测试失败: ") + QString::fromUtf8(e.what()));
            co_return;
        }
        if (shown())
            log.log(QStringLiteral("节点延迟测试完成"));
    } catch (const std::exception &e) {
        log.log(QStringLiteral("自动测试延迟失败: ") + QString::fromUtf8(e.what()));
    }
}

} // namespace tv::controller
