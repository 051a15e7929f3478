#pragma once

// Delay tests of nodes through the core, and the one store of their results.
//
// Results reach the store in batches: whatever arrives within 100 ms of the
// last write is written together, so a burst of thousands of results costs
// at most ten store changes (and so ten repaints) a second, and each change
// copies the store's map once, not once per result. A single result after a
// quiet time is written at once. GUI thread only.

#include "coremodel/Delay.h"
#include "coremodel/ProxiesData.h"
#include "state/Provider.h"

#include <QCoroTask>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

namespace tv::core {
class CoreController;
}

namespace tv::controller {

// Waits for the running tests of a run in consecutive groups of this size.
inline constexpr int delayTestBatchSize = 100;
// The shortest time between two writes of the store.
inline constexpr int delayFlushIntervalMs = 100;

// Where results go: the store, written at most every 100 ms.
class DelayStore : public QObject
{
    Q_OBJECT

public:
    explicit DelayStore(state::ProviderContainer &container, QObject *parent = nullptr);

    // Queues one result; it is stored with the next write.
    void setDelay(const core::Delay &delay);
    // Writes the queued results now (one new map for all of them).
    void flush();
    // How many times the store was written (benchmarks, tests).
    int writes() const { return m_writes; }

private:
    state::ProviderContainer &m_container;
    QList<core::Delay> m_pending;
    QTimer m_timer;
    QElapsedTimer m_sinceWrite;
    int m_writes = 0;
};

// Writes a list of results into the store as one change; nothing when every
// value is stored already. True when the store changed.
bool storeDelays(state::ProviderContainer &container, const QList<core::Delay> &delays);

// The test URL of a node test: the innermost group's URL of the node's
// resolution, else the given URL, else the default.
QString delayTestUrl(const std::optional<QString> &innermost, const std::optional<QString> &given, const QString &defaultUrl);

class DelayTester : public QObject
{
    Q_OBJECT

public:
    DelayTester(state::ProviderContainer &container, core::CoreController &core, QObject *parent = nullptr);
    ~DelayTester() override;

    DelayStore &store() { return m_store; }

    // Tests one node (a group member stands for the proxy it uses): 0 is
    // stored at once, the result when it comes.
    QCoro::Task<> testDelay(QString proxyName, std::optional<QString> testUrl);
    // Tests every named node once, all at the same time, and waits for them
    // in groups of 100; then the sort counter moves on. Throws the first
    // error of a group (later groups are not waited for).
    QCoro::Task<> testProxiesDelay(QList<core::Proxy> proxies, std::optional<QString> testUrl);
    // The automatic test of every shown node after a subscription sync.
    // `pageShown` tells whether the home page is still there.
    QCoro::Task<> autoTestDelays(std::function<bool()> pageShown);

private:
    struct Context;
    std::shared_ptr<const Context> readContext() const;
    QCoro::Task<> testDelayIn(std::shared_ptr<const Context> context, QString proxyName, std::optional<QString> testUrl);

    state::ProviderContainer &m_container;
    core::CoreController &m_core;
    DelayStore m_store;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tv::controller
