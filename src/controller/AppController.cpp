#include "controller/AppController.h"

#include "config/Preferences.h"
#include "core/CoreController.h"
#include "state/DerivedProviders.h"
#include "state/Notifiers.h"
#include "state/Providers.h"

namespace tv::controller {

AppController::AppController(Services services)
    : m_s(services)
{
    Q_ASSERT(m_s.container && m_s.global);
}

Debouncer &AppController::debouncer() const
{
    return m_s.debouncer ? *m_s.debouncer : Debouncer::instance();
}

config::Config AppController::config() const
{
    return m_s.container->read(state::configProvider);
}

void AppController::debounceSavePreferences()
{
    debouncer().call(FunctionTag::savePreferences, [this] { saveConfigDebounced(); });
}

QCoro::Task<bool> AppController::saveConfigDebounced()
{
    if (!m_s.preferences)
        co_return false;
    co_return co_await m_s.preferences->saveConfig(config());
}

QCoro::Task<> AppController::flushPendingSaves()
{
    if (!debouncer().isPending(FunctionTag::savePreferences))
        co_return;
    debouncer().cancel(FunctionTag::savePreferences);
    co_await saveConfigDebounced();
}

QCoro::Task<> AppController::updateRunTime()
{
    const auto &start = m_s.global->startTime();
    if (!start) {
        m_s.container->set(state::runTimeProvider, std::optional<qint64>());
        co_return;
    }
    const qint64 now = m_s.global->clock().now().toMSecsSinceEpoch();
    m_s.container->set(state::runTimeProvider, std::optional<qint64>(now - start->toMSecsSinceEpoch()));
}

QCoro::Task<> AppController::updateTraffic()
{
    if (!m_s.core)
        co_return;
    const bool onlyProxy = m_s.container->read(state::appSettingProvider).onlyStatisticsProxy;
    core::Traffic traffic = co_await m_s.core->getTraffic(onlyProxy);
    state::FixedListNotifier::add(*m_s.container, state::trafficsProvider, std::move(traffic));
    core::Traffic total = co_await m_s.core->getTotalTraffic(onlyProxy);
    m_s.container->set(state::totalTrafficProvider, std::move(total));
}

QList<GlobalState::TickCallback> AppController::tickCallbacks()
{
    return {
        [this] { return updateRunTime(); },
        [this] { return updateTraffic(); },
    };
}

} // namespace tv::controller
