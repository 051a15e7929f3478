/*
 * Answers the dashboard's questions from the providers and passes its taps on to the controller.
 * connectTap looks at the run time and the plan, then leaves the start or stop to the caller's
 * debouncer, while runCoreRestart waits for the confirmation. The other functions only compute:
 * the clock text, the cards of the sheet and their widths.
 */
#include "pages/dashboard/DashboardModel.h"

#include "base/Debouncer.h"
#include "base/Detach.h"
#include "controller/AppServices.h"
#include "controller/CoreLife.h"
#include "controller/GlobalState.h"
#include "l10n/AppLocalizations.h"
#include "panel/AccountProviders.h"
#include "state/Providers.h"

#include <cmath>

namespace tv::pages {

namespace {

// Puts a zero in front and keeps the last two digits: 7 gives "07", 42 gives "042" and then "42".
// Callers must stay within 0 to 99, as higher digits are cut off.
QString twoDigits(qint64 n)
{
    const QString digits = u'0' + QString::number(n);
    return digits.right(2);
}

} // namespace

QString runTimeText(qint64 milliseconds)
{
    // 3725000 ms gives x = 3725: 1 hour, 62.08 minutes modulo 60 is 2, and 5 seconds remain, so
    // "01:02:05".
    const double x = double(milliseconds) / 1000.0;
    const qint64 hours = qint64(std::floor(x / 3600));
    // The cap comes before twoDigits, which would show 100 hours as "00".
    if (hours > 99)
        return QStringLiteral("99:59:59");
    const qint64 minutes = qint64(std::floor(std::fmod(x / 60, 60)));
    const qint64 seconds = qint64(std::floor(std::fmod(x, 60)));
    return twoDigits(hours) + u':' + twoDigits(minutes) + u':' + twoDigits(seconds);
}

void connectTap(Debouncer &debouncer)
{
    state::ProviderContainer &container = dashboardContainer();
    auto schedule = [&debouncer](bool start) {
        debouncer.call(
            FunctionTag::updateStatus,
            [start] {
                detach(controller::appUpdateStatus(start)); // the controller reports its own failures
            },
            300);
    };
    if (container.read(state::runTimeProvider).has_value()) {
        schedule(false);
        return;
    }
    const panel::PlanValidity validity = container.read(panel::planValidityProvider);
    if (!validity.valid) {
        controller::appGlobal().showMessage(validity.message.value_or(l10n::AppLocalizations::current().noPlan()));
        return;
    }
    // The call toggles, so it may run only while the proxy is off. It acts at once, ahead of the
    // debounced start.
    if (!container.read(state::networkSettingProvider).systemProxy)
        controller::appToggleSystemProxy();
    schedule(true);
}

QCoro::Task<> runCoreRestart()
{
    // Built in named locals, not inside the co_await expression (some
    // compilers mis-destroy temporaries there).
    std::function<QCoro::Task<>()> restart = []() -> QCoro::Task<> { co_await controller::appRestartCore(); };
    QCoro::Task<> confirm = controller::confirmRestartCore(dashboardContainer(), controller::appGlobal(), restart);
    co_await std::move(confirm);
}

QList<DashboardWidget> featureSheetWidgets()
{
    QList<DashboardWidget> out;
    for (DashboardWidget w : enumValues<DashboardWidget>()) {
        if (w == DashboardWidget::outboundMode || w == DashboardWidget::trafficUsage)
            continue;
        if (dashboardWidgetPlatforms(w).contains(currentPlatform()))
            out.append(w);
    }
    return out;
}

// A card not named here takes 4 columns, so two of them fill a row.
int dashboardWidgetColumns(DashboardWidget widget)
{
    switch (widget) {
    case DashboardWidget::outboundMode:
    case DashboardWidget::trafficUsage:
        return 8;
    case DashboardWidget::intranetIp:
    case DashboardWidget::campusNetwork:
        return 8;
    default:
        return 4;
    }
}

} // namespace tv::pages
