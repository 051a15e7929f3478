#pragma once

// The panel's notices ("/user/notice/fetch"): announcements kept as JSON
// objects, as the panel sends them, for the notice bar, the notice popup and
// the notice center.

#include "base/Json.h"

#include <QCoroTask>
#include <QList>

namespace tv::panel {

class PanelApiClient;

// The notices in the panel's order. Fails (PanelError, through panelErrorText
// with the "Failed to get notice info" context) without a token, for a reply
// with a "message" and no "data", and for a reply whose "data" is not a list
// of objects.
QCoro::Task<QList<Json>> fetchNotices(PanelApiClient &client);

// "show" is the bool true or the integer 1. Absent, false or another integer:
// not shown.
bool isNoticeShown(const Json &notice);

} // namespace tv::panel
