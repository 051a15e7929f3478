/*
 * Makes the start-up record by overwriting two member defaults with the values passed in.
 */
#include "state/AppState.h"

namespace tv::state {

AppState AppState::initial(int osMajorVersion, Brightness brightness)
{
    AppState state;
    state.version = osMajorVersion;
    state.brightness = brightness;
    return state;
}

} // namespace tv::state

TV_RECORD_INSTANTIATE(tv::state::AppState);
