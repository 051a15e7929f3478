/*
 * Builds a rule link's row key by joining only the parts that are present, and instantiates the
 * record code that the header declares extern.
 */
#include "config/Profile.h"

#include <QStringList>

namespace tv::config {

QString ProfileRuleLink::key() const
{
    QStringList parts;
    if (profileId)
        parts << QString::number(*profileId);
    parts << QString::number(ruleId);
    if (scene)
        parts << tv::enumName(*scene);
    return parts.join(u'_');
}

} // namespace tv::config

TV_RECORD_INSTANTIATE(tv::config::SubscriptionInfo);
TV_RECORD_INSTANTIATE(tv::config::Profile);
TV_RECORD_INSTANTIATE(tv::config::Script);
TV_RECORD_INSTANTIATE(tv::config::ProfileRuleLink);
