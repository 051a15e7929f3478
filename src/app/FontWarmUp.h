#pragma once

// The toolkit's font database, filled on a worker thread at start.
//
// The first text the window lays out makes the toolkit read the desktop's
// font configuration and font list (fontconfig: its configuration files, its
// cache, then every font into the toolkit's database), about a third of the
// instructions before the first paint, all on the GUI thread. Started here
// when the application object is made, the same work runs beside the
// settings, the database and the building of the window; the toolkit's font
// database is guarded by its own lock, so the first text either finds it
// filled or waits for the rest of it instead of starting over.

namespace tv::app {

// Starts filling the font database on a pool thread (once per process).
void warmUpFontDatabase();

// Returns once the warm-up (if it started) has ended. The application calls
// it before it goes: the toolkit's font database belongs to the platform
// integration, which the GUI application deletes before the pool's threads
// are waited for (a second instance, which ends at once, crashed there).
void waitForFontWarmUp();

} // namespace tv::app
