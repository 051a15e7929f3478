#pragma once

// The panel notices of the dashboard: fetched once per run when the
// dashboard is first shown (if the remote configuration allows it), the
// shown ones kept for the notice bar of every dashboard, and the first shown
// notice tagged "OpenClash" popped up once, half a second later, in the
// document dialog.

#include "base/Clock.h"
#include "base/Json.h"

#include <QCoroTask>
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace tv::pages {

// Process-wide for the run, shared by every dashboard.
class DashboardNoticeState : public QObject
{
    Q_OBJECT
public:
    static DashboardNoticeState &instance();

    const QList<Json> &shownNotices() const { return m_shown; }
    void setShownNotices(QList<Json> notices);
    bool popupShown() const { return m_popupShown; }
    void setPopupShown(bool shown) { m_popupShown = shown; }
    // Back to the start of a run (tests).
    void reset();

Q_SIGNALS:
    void shownNoticesChanged();

private:
    QList<Json> m_shown;
    bool m_popupShown = false;
};

// Waits `ms` on `clock`: true when the time has passed, false when the
// clock went first (the wait ends then, at once).
QCoro::Task<bool> sleepOn(Clock &clock, qint64 ms);

// The notice's "show" test; throws std::runtime_error for a "show" of another
// type than bool or integer.
bool noticeShownStrict(const Json &notice);

// The popup's candidate: the first shown notice whose "tags" list holds
// "OpenClash", as (title, content); none without one. Throws like the show
// test, and for a "title" or "content" that is not a text or "tags" that is
// not a list.
std::optional<std::pair<QString, QString>> noticePopupCandidate(const QList<Json> &notices);

// Runs once when a dashboard is first shown; `page` going away ends the work.
// `openPopup` shows the dialog (title, content).
QCoro::Task<> checkNoticePopup(QPointer<QWidget> page, std::function<void(QString, QString)> openPopup);

} // namespace tv::pages
