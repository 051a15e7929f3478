/*
 * Decides whether a setup differs from the last one in a way that counts, checking the profile,
 * then the overwrite data, then DNS.
 */
#include "app/state/StateRecords.h"

namespace tv::state {

bool SetupState::needsReapply(const SetupState &current, const std::optional<SetupState> &last)
{
    if (!last)
        return false;
    if (!valueEqual(current.profileId, last->profileId)
        || !valueEqual(current.profileLastUpdateDate, last->profileLastUpdateDate))
        return true;
    const bool rulesDiffer = !valueEqual(current.addedRules, last->addedRules);
    const bool scriptsDiffer = !valueEqual(current.script, last->script);
    if (current.overwriteType == last->overwriteType) {
        // While both sides have the same type, only the data of that type counts: changed rules
        // are ignored if both use script.
        if (current.overwriteType == OverwriteType::script ? scriptsDiffer : rulesDiffer)
            return true;
    } else if (rulesDiffer || scriptsDiffer) {
        return true;
    }
    if (current.overrideDns != last->overrideDns)
        return true;
    // The flags are equal here, so DNS settings matter only when both have the override on.
    if (!current.overrideDns)
        return false;
    return !(current.dns == last->dns);
}

} // namespace tv::state
