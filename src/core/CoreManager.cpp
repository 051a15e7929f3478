/*
 * Turns the core's events and the proxy pages' requests into changes of the state container.
 * CoreManager receives events from the bus and stores them, and after delay results or a loaded
 * provider it asks CoreActions, through the debouncer, to fetch the groups again. CoreActions
 * talks to the controller in coroutines and writes the answers to the providers. Both classes
 * share an m_alive flag with their pending work and clear it on destruction, so a late answer
 * finds it false and is dropped.
 */
#include "core/CoreManager.h"

#include "base/AppLogger.h"
#include "state/DerivedProviders.h"
#include "state/Notifiers.h"
#include "state/Providers.h"
#include "core/CoreUtils.h"

#include <chrono>

namespace tv::core {

namespace {
DelaySink &delaySink()
{
    // Created at the first call, so a sink can be set at any moment of start-up, and the setter
    // and onDelay reach the same object.
    static DelaySink sink;
    return sink;
}
} // namespace

void setDelaySink(DelaySink sink)
{
    delaySink() = std::move(sink);
}

qint64 runTimeMs(qint64 startMicros, qint64 nowMicros)
{
    // Integer division rounds toward zero, so negative values need their own branch to round down:
    // -1500 gives -((1500 + 999) / 1000) = -2. Because each end is rounded first, 1999 to 2000
    // microseconds counts as 2 - 1 = 1 ms.
    auto floorMs = [](qint64 us) { return us >= 0 ? us / 1000 : -((-us + 999) / 1000); };
    return floorMs(nowMicros) - floorMs(startMicros);
}

// ---- CoreActions ----------------------------------------------------------------

CoreActions::CoreActions(state::ProviderContainer &container, CoreController &controller, Debouncer &debouncer,
                         CoreShellHooks hooks, Clock *clock, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_controller(controller)
    , m_debouncer(debouncer)
    , m_hooks(std::move(hooks))
    , m_clock(clock)
{
}

CoreActions::~CoreActions()
{
    *m_alive = false;
}

Clock &CoreActions::clock() const
{
    return m_clock ? *m_clock : defaultClock();
}

void CoreActions::scheduleUpdateGroups()
{
    auto alive = m_alive;
    // The callback may fire after this object is gone, so it tests its own copy of the flag before
    // using `this`. The task returned by updateGroups is dropped; the coroutine runs on without
    // it.
    m_debouncer.call(FunctionTag::updateGroups, [this, alive] {
        if (*alive)
            updateGroups();
    });
}

QCoro::Task<> CoreActions::updateGroups()
{
    auto alive = m_alive;
    // Taken before the first wait, so any later call makes this run stale: if run 2 starts while
    // run 1 waits, run 1 ends with 1 != 2 and leaves the provider alone.
    const quint64 run = ++m_groupsRun;
    AppLogger::instance().log(QStringLiteral("updateGroups"));
    // Each try reads its inputs afresh.
    std::function<QCoro::Task<QList<Group>>()> task = [this]() -> QCoro::Task<QList<Group>> {
        const ProxiesSortType sortType = m_container.read(state::proxiesStyleSettingProvider).sortType;
        DelayMap delays = m_container.read(state::delayDataSourceProvider);
        QString testUrl = m_container.read(state::appSettingProvider).testUrl;
        OrderedMap<QString, QString> selected = m_container.read(state::selectedMapProvider);
        QList<Group> groups;
        groups = co_await m_controller.getProxies(sortType, std::move(delays), std::move(testUrl), std::move(selected));
        co_return groups;
    };
    std::function<bool(const QList<Group> &)> isEmpty = [](const QList<Group> &groups) { return groups.isEmpty(); };
    QList<Group> groups;
    QString failure;
    bool refused = false; // an error answer (the core's, or the link's refusal): no try again
    try {
        // Ten empty answers cost ten waits of 800 ms, 8 s besides the requests themselves, and
        // then a RetryError. retryWhile catches nothing, so an exception from a try ends the loop
        // at once.
        groups = co_await retryWhile<QList<Group>>(isEmpty, task, 10, 800, &clock());
    } catch (const ProxiesAnswerError &e) {
        failure = QString::fromUtf8(e.what());
        refused = true;
    } catch (const std::exception &e) {
        // Used-up tries end here as "retry error": logged below, but not shown to the user, since
        // `refused` stays false.
        failure = QString::fromUtf8(e.what());
    }
    // Answers are computed off the main thread and may end out of order: only
    // the newest run's groups (taken after the latest change) are kept.
    if (!*alive || run != m_groupsRun)
        co_return;
    if (!failure.isEmpty()) {
        AppLogger::instance().log(QStringLiteral("updateGroups error: ") + failure);
        m_container.set(state::groupsProvider, QList<Group>());
        // The user learns why no group shows (a profile too large for the
        // link, say), instead of an empty page.
        if (refused && m_hooks.showMessage)
            m_hooks.showMessage(failure);
        co_return;
    }
    // Stored before the hook runs, so a selection rule that reads the provider sees the new
    // groups.
    m_container.set(state::groupsProvider, groups);
    if (m_hooks.applyGlobalModeSelection)
        m_hooks.applyGlobalModeSelection();
}

// The names are taken by value because the coroutine outlives the call: references to the caller's
// strings could dangle after the wait.
QCoro::Task<> CoreActions::changeProxyAndRefresh(QString groupName, QString proxyName)
{
    auto alive = m_alive;
    ChangeProxyParams params;
    params.groupName = groupName;
    params.proxyName = proxyName;
    QString answer;
    answer = co_await m_controller.changeProxy(params);
    if (!*alive)
        co_return;
    // Neither is waited for.
    if (m_container.read(state::appSettingProvider).closeConnections)
        m_controller.closeConnections();
    else
        m_controller.resetConnections();
    // The changed number is itself the signal for the network check, so it has to differ from the
    // last one.
    m_container.update(state::checkIpNumProvider, [](int n) { return n + 1; });
    scheduleUpdateGroups();
}

std::optional<Group> CoreActions::getGroupByName(const QString &name) const
{
    // The first match wins and is returned as a copy, which later changes of the provider do not
    // reach.
    const QList<Group> groups = m_container.read(state::groupsProvider);
    for (const Group &g : groups) {
        if (g.name == name)
            return g;
    }
    return std::nullopt;
}

void CoreActions::updateRunTime(std::optional<qint64> startMicros)
{
    if (!startMicros) {
        m_container.set(state::runTimeProvider, std::optional<qint64>());
        return;
    }
    // The start is given since the epoch, so the wall clock is needed here, not a steady one. If
    // the system time is set back before the start, the result is negative.
    const qint64 nowMicros
        = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::system_clock::now().time_since_epoch()).count();
    m_container.set(state::runTimeProvider, std::optional<qint64>(runTimeMs(*startMicros, nowMicros)));
}

QCoro::Task<> CoreActions::updateTraffic()
{
    auto alive = m_alive;
    // Read once, before the waits, so that the sample and the total are counted by the same rule
    // even if the setting changes in between.
    const bool onlyProxy = m_container.read(state::appSettingProvider).onlyStatisticsProxy;
    Traffic sample;
    sample = co_await m_controller.getTraffic(onlyProxy);
    if (!*alive)
        co_return;
    state::FixedListNotifier::add(m_container, state::trafficsProvider, sample);
    Traffic total;
    total = co_await m_controller.getTotalTraffic(onlyProxy);
    if (!*alive)
        co_return;
    m_container.set(state::totalTrafficProvider, total);
}

// ---- CoreManager ----------------------------------------------------------------

CoreManager::CoreManager(state::ProviderContainer &container, CoreController &controller, CoreEventBus &bus, CoreActions &actions,
                         Debouncer &debouncer, CoreShellHooks hooks, QObject *parent)
    : QObject(parent)
    , m_container(container)
    , m_controller(controller)
    , m_bus(bus)
    , m_actions(actions)
    , m_debouncer(debouncer)
    , m_hooks(std::move(hooks))
{
    // The bus keeps a plain pointer, so the destructor has to take it back, and the bus must
    // outlive this object.
    m_bus.addListener(this);
}

CoreManager::~CoreManager()
{
    *m_alive = false;
    m_bus.removeListener(this);
}

void CoreManager::onLog(const Log &log)
{
    state::FixedListNotifier::add(m_container, state::logsProvider, log);
    // Every entry is stored above, whatever its level; only errors that are neither hidden nor
    // empty interrupt the user.
    if (log.logLevel == LogLevel::error && !isHiddenCoreLogError(log.payload) && !log.payload.isEmpty() && m_hooks.showMessage)
        m_hooks.showMessage(log.payload);
}

void CoreManager::onDelay(const Delay &delay)
{
    if (const DelaySink &sink = delaySink())
        sink(delay);
    else
        state::DelayDataSourceNotifier::setDelay(m_container, delay);
    // The flag tested in the callback is the manager's, not that of the actions object, which
    // therefore must live at least as long as the manager.
    CoreActions *actions = &m_actions;
    auto alive = m_alive;
    // A burst of results refreshes the groups once, after the last of them.
    m_debouncer.call(
        FunctionTag::updateDelay,
        [actions, alive] {
            // This only starts the shorter debounce of scheduleUpdateGroups. With results at 0, 1
            // and 3 s, it runs at 8 s and the groups are asked for about 600 ms later.
            if (*alive)
                actions->scheduleUpdateGroups();
        },
        5000);
}

void CoreManager::onRequest(const TrackerInfo &connection)
{
    state::FixedListNotifier::add(m_container, state::requestsProvider, connection);
}

void CoreManager::onLoaded(const QString &providerName)
{
    refreshProvider(providerName);
}

// Takes the name by value, since the event's string need not last until the core answers.
QCoro::Task<> CoreManager::refreshProvider(QString name)
{
    auto alive = m_alive;
    std::optional<ExternalProvider> provider;
    provider = co_await m_controller.getExternalProvider(name);
    if (!*alive)
        co_return;
    state::ProvidersNotifier::setProvider(m_container, provider);
    CoreActions *actions = &m_actions;
    m_debouncer.call(
        FunctionTag::loadedProvider,
        [actions, alive] {
            if (*alive)
                actions->scheduleUpdateGroups();
        },
        5000);
}

void CoreManager::onCrash(const QString &message)
{
    // A stop the application ordered itself (status already disconnected or
    // connecting) makes no noise.
    if (m_container.read(state::coreStatusProvider) != CoreStatus::connected)
        return;
    // Set before the stop below, so that a further crash event finds the status changed and
    // returns at the check above.
    m_container.set(state::coreStatusProvider, CoreStatus::disconnected);
    // Without an isForeground hook the application counts as being in front. The crashed hook
    // further down does not depend on this and runs in the background too.
    if (m_hooks.showMessage && (!m_hooks.isForeground || m_hooks.isForeground()))
        m_hooks.showMessage(message);
    m_controller.shutdown(false);
    if (m_hooks.crashed)
        m_hooks.crashed(message);
}

} // namespace tv::core
