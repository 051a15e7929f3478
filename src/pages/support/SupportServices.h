#pragma once

// What the support pages (notice center, knowledge base, tickets) call
// outside themselves, read from the application's seam
// (controller::AppServices): the panel client, the clock their throttles,
// guards and polls run on, and the application's language for the knowledge
// base. GUI thread only.

#include "base/Clock.h"
#include "base/Detach.h"

#include <QCoroTask>
#include <QString>
#include <functional>
#include <optional>

namespace tv::panel {
class PanelApiClient;
}

namespace tv::pages::support {

panel::PanelApiClient &supportClient();
Clock &supportClock();
// The stored AppSettingProps.locale (none: the language follows the system).
std::optional<QString> supportStoredLocale();

// Waits `ms` on `clock`.
QCoro::Task<> sleepOn(Clock &clock, qint64 ms);

// The 2-second guard of the ticket pages: each page keeps its own.
class TicketActionGuard
{
public:
    explicit TicketActionGuard(Clock *clock = nullptr);
    // False when the last action let through is less than 2 s ago; otherwise
    // the action is let through and its time kept.
    bool allow();

private:
    Clock *m_clock;
    std::optional<qint64> m_last;
};

} // namespace tv::pages::support
