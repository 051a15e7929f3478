/*
 * Gives the support pages their panel client, clock and stored language from the application's
 * services, and builds a timed wait and an action throttle on such a clock.
 */
#include "pages/support/SupportServices.h"

#include "controller/AppServices.h"
#include "panel/PanelApiClient.h"
#include "state/Provider.h"
#include "state/Providers.h"

#include <QCoroFuture>
#include <QFuture>
#include <QPromise>
#include <memory>

namespace tv::pages::support {

panel::PanelApiClient &supportClient()
{
    return controller::appPanel();
}

Clock &supportClock()
{
    return controller::appClock();
}

std::optional<QString> supportStoredLocale()
{
    state::ProviderContainer *container = controller::appServices().container;
    if (!container)
        return std::nullopt;
    return container->read(state::appSettingProvider).locale;
}

// The timer's callback shares ownership of the promise, so the promise still exists when the timer
// fires, even if the waiting coroutine has been destroyed.
QCoro::Task<> sleepOn(Clock &clock, qint64 ms)
{
    auto promise = std::make_shared<QPromise<void>>();
    promise->start();
    QFuture<void> future = promise->future();
    clock.startTimer(ms, [promise] { promise->finish(); });
    co_await future;
}

TicketActionGuard::TicketActionGuard(Clock *clock)
    : m_clock(clock)
{
}

bool TicketActionGuard::allow()
{
    Clock &clock = m_clock ? *m_clock : supportClock();
    const qint64 now = clock.elapsedMs();
    // A refused call does not move m_last: after one allowed at 0 ms, a try at 1500 fails and one
    // at 2000 passes.
    if (m_last && now - *m_last < 2000)
        return false;
    m_last = now;
    return true;
}

} // namespace tv::pages::support
