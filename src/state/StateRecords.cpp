/*
 * Decides whether the profile setup must be applied again by comparing two SetupState records, and
 * instantiates the record templates for the header's record types.
 */
#include "state/StateRecords.h"

namespace tv::state {

bool SetupState::needsReapply(const SetupState &current, const std::optional<SetupState> &last)
{
    if (!last)
        return false;
    if (!valueEqual(current.profileId, last->profileId)
        || !valueEqual(current.profileLastUpdateDate, last->profileLastUpdateDate))
        return true;
    // Both results are computed up front because a change of overwrite type needs the two
    // together, while an unchanged type uses one.
    const bool rulesDiffer = !valueEqual(current.addedRules, last->addedRules);
    const bool scriptsDiffer = !valueEqual(current.script, last->script);
    if (current.overwriteType == last->overwriteType) {
        if (current.overwriteType == OverwriteType::script ? scriptsDiffer : rulesDiffer)
            return true;
    } else if (rulesDiffer || scriptsDiffer) {
        // A switch of type alone does not count: standard to script with equal rules and equal
        // scripts falls through to the DNS checks.
        return true;
    }
    if (current.overrideDns != last->overrideDns)
        return true;
    // Both flags are equal here, so off means off in both states and an edited dns section is
    // ignored.
    if (!current.overrideDns)
        return false;
    return !(current.dns == last->dns);
}

} // namespace tv::state

// These lines mirror the TV_RECORD_EXTERN list at the end of the header; a new record needs an
// entry in both.
TV_RECORD_INSTANTIATE(tv::state::ViewSize);
TV_RECORD_INSTANTIATE(tv::state::SystemUiOverlayStyle);
TV_RECORD_INSTANTIATE(tv::state::Package);
TV_RECORD_INSTANTIATE(tv::state::NavigationItem);
TV_RECORD_INSTANTIATE(tv::state::NavigationItemsState);
TV_RECORD_INSTANTIATE(tv::state::NavigationState);
TV_RECORD_INSTANTIATE(tv::state::MoreToolsSelectorState);
TV_RECORD_INSTANTIATE(tv::state::DashboardState);
TV_RECORD_INSTANTIATE(tv::state::GroupsState);
TV_RECORD_INSTANTIATE(tv::state::ProxiesTabState);
TV_RECORD_INSTANTIATE(tv::state::SelectedProxyState);
TV_RECORD_INSTANTIATE(tv::state::TrayState);
TV_RECORD_INSTANTIATE(tv::state::TrayTitleState);
TV_RECORD_INSTANTIATE(tv::state::ProxyState);
TV_RECORD_INSTANTIATE(tv::state::SetupState);
TV_RECORD_INSTANTIATE(tv::state::NetworkDetectionState);
TV_RECORD_INSTANTIATE(tv::state::DelayQuery);
