#pragma once

// The dashboard's rules without widgets: the run-time clock, the layout
// thresholds, the connect tap, the core restart question and which cards the
// "Feature" sheet holds. Pure, or working only on the providers and the
// services given.

#include "base/Enums.h"
#include "pages/dashboard/DashboardSupport.h"

#include <QCoroTask>
#include <QList>
#include <QString>
#include <optional>

namespace tv {
class Debouncer;
}

namespace tv::pages {

// "hh:mm:ss" of a run time in milliseconds; "99:59:59" from 100 hours on.
QString runTimeText(qint64 milliseconds);

// The page is wide when the content is wider than 800, compact below 400.
inline constexpr double wideContentWidth = 800;
inline constexpr double compactContentWidth = 400;
inline bool isWideContent(double contentWidth)
{
    return contentWidth > wideContentWidth;
}
inline bool isCompactContent(double contentWidth)
{
    return contentWidth < compactContentWidth;
}
inline double connectButtonDiameter(bool wide)
{
    return wide ? 180 : 160;
}
inline double connectButtonIconSize(bool wide)
{
    return wide ? 72 : 64;
}

// The connect button's tap: stops when running; otherwise checks the plan
// (its message, or noPlan, as a toast when it is not valid), turns the system
// proxy on when it is off, and starts. Start and stop go through the
// debouncer (updateStatus, 300 ms), so the last of quick taps wins.
void connectTap(Debouncer &debouncer);

// The core-status chip's tap (controller::confirmRestartCore): asks by the
// core's status and restarts when confirmed; ends with the restart.
QCoro::Task<> runCoreRestart();

// The platform the program runs as.
inline SupportPlatform currentPlatform()
{
    return SupportPlatform::MacOS;
}
// The cards of the "Feature" sheet, in declaration order: offered on the
// current platform, without outbound mode and traffic usage.
QList<DashboardWidget> featureSheetWidgets();
// Columns of a card in the 8-column grid (every card is one row high).
int dashboardWidgetColumns(DashboardWidget widget);

} // namespace tv::pages
