#pragma once

// The proxy groups as the whole application sees them: the core's proxies
// answer turned into ordered groups (on a worker thread), and the pure rules
// that follow a member that is itself a group down to the proxy it uses.

#include "coremodel/ProxiesData.h"
#include "state/DerivedProviders.h"
#include "state/StateRecords.h"

#include <QHash>

namespace tv::core {
class CoreController;
}

namespace tv::controller {

using SelectedMap = OrderedMap<QString, QString>;

// The member resolution the proxies code shares with the derived providers.
using state::groupsByName;
using state::resolveSelectedProxyState;

// The first text whose trimmed form is not empty, trimmed; "" when none is.
QString firstNonBlank(std::initializer_list<std::optional<QString>> candidates);

// Name order: UTF-16 code unit by code unit, a prefix before the longer text.
bool nameLess(const QString &a, const QString &b);

// Delay order: positive delays ascending, then 0 (untested or running), then
// failures ascending.
bool delayLess(int a, int b);

// The groups of the answer in the core's order, each group's members ordered
// by the state's sort type. Pure; runs on a worker thread. Throws DecodeError
// for a malformed group entry.
QList<core::Group> computeGroups(const core::ComputeGroupsState &state);

// Makes computeGroups the controller's groups computation.
void installGroupsComputer(core::CoreController &controller);

// The groups with every group's and member's current choice blanked: what
// the shown groups depend on, so a change of the core's choices alone does
// not rebuild the page.
QList<core::Group> withoutCurrentChoices(const QList<core::Group> &groups);

} // namespace tv::controller
