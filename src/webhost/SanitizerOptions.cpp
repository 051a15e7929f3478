// The sanitizers' defaults for this program alone, compiled only into a
// sanitizer build. Options and suppressions from the environment
// (ASAN_OPTIONS, LSAN_OPTIONS) still apply on top: an option named there
// wins over the one here.
//
// Both cover the web engine (Chromium inside Qt WebEngine, as the
// distribution builds it), which this program is the only one to load; a
// plain QWebEngineView program without any of our code shows exactly the
// same reports, allocation for allocation:
// - the engine frees some of its own objects with a sized delete of a
//   smaller type than it allocated (88 bytes allocated, freed as 24, both
//   wholly inside libQt6WebEngineCore, the free inside
//   WebContentsAdapter::~WebContentsAdapter whenever a page goes), so the
//   check for that kind of mismatch is off here; every other check stays on;
// - the engine leaves objects of its own behind at exit, even with its
//   pages, views and profile deleted in order before the application: made
//   in its threads, in WebContentsAdapter's constructor, and through the
//   system's device monitor (libudev) and font configuration (libfontconfig)
//   that it drives. Allocations made inside those libraries are not
//   reported for this program.

#include "base/AddressSanitizer.h"

#ifdef TV_ADDRESS_SANITIZER
extern "C" __attribute__((visibility("default"), used)) const char *__asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

extern "C" __attribute__((visibility("default"), used)) const char *__lsan_default_suppressions()
{
    return "leak:libQt6WebEngineCore.so\n"
           "leak:libudev.so\n"
           "leak:libfontconfig.so\n";
}
#endif
