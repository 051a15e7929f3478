// The records of the core model that have no .cpp of their own compile their
// operations here (see TV_RECORD_INSTANTIATE in base/Record.h).

#include "coremodel/CoreParams.h"
#include "coremodel/Delay.h"
#include "coremodel/TrackerInfo.h"

TV_RECORD_INSTANTIATE(tv::core::InitParams);
TV_RECORD_INSTANTIATE(tv::core::SetupParams);
TV_RECORD_INSTANTIATE(tv::core::ChangeProxyParams);
TV_RECORD_INSTANTIATE(tv::core::UpdateGeoDataParams);
TV_RECORD_INSTANTIATE(tv::core::DelayTestParams);

TV_RECORD_INSTANTIATE(tv::core::Delay);
TV_RECORD_INSTANTIATE(tv::core::Traffic);
TV_RECORD_INSTANTIATE(tv::core::FileInfo);

TV_RECORD_INSTANTIATE(tv::core::Metadata);
TV_RECORD_INSTANTIATE(tv::core::TrackerInfo);
