#pragma once

// The about page: the running version in a chip above the application's
// description (five quick taps there switch developer mode on), and the row
// that checks for a newer release by hand.

#include "panel/UpdateCheck.h"

#include <QCoroTask>
#include <QWidget>
#include <functional>

class QLabel;

namespace tv::widgets {
class TapCountTrigger;
}

namespace tv::pages::settings {

// What the update row runs; empty ones use the program's panel client and
// update controller (tests put stand-ins here).
struct AboutActions
{
    std::function<QCoro::Task<std::optional<panel::UpdateInfo>>()> fetchUpdateInfo;
    std::function<QCoro::Task<>(std::optional<panel::UpdateInfo>)> handleUpdateInfo;
};
AboutActions &aboutActions();

// The running application's version ("1.4.0").
QString runningVersion();

class AboutPage : public QWidget
{
    Q_OBJECT
public:
    explicit AboutPage(QWidget *parent = nullptr);
    widgets::TapCountTrigger *tapTarget() const { return m_tap; }
    QString versionText() const;

    // The five-tap callback: developer mode on (also when it is on), and the toast.
    void enableDeveloperMode();
    // The "Check for updates" row: a found update is offered, none reports
    // the latest version; an error escaping the check is shown as a toast.
    QCoro::Task<> runUpdateCheck();

private:
    widgets::TapCountTrigger *m_tap = nullptr;
    QLabel *m_version = nullptr;
};

} // namespace tv::pages::settings
