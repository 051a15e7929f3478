#pragma once

// Stops the production of frames while the window is hidden or minimised, so a
// hidden window costs no drawing work, and starts it again when the window
// comes back.
//
// The frames themselves belong to the window toolkit; the controller reaches
// them through a FrameGate that the application installs at start-up (desktop
// only). Until then RenderController::instance() is none, and every caller
// checks for that.
//
//   pause                 takes the frame callbacks away and logs "pause"
//   resume                gives them back, asks for one frame, logs "resume"
//   schedulePause         throttled pause: 5 s after the first request of a quiet period
//   cancelPauseAndResume  drops a scheduled pause, then resume
//   resumeThenPause       cancelPauseAndResume, then schedulePause
//
// Lives on the event loop of the user interface.

#include "base/AppLogger.h"
#include "base/Throttler.h"

namespace tv {

// What the controller needs from the toolkit's frame dispatcher.
class FrameGate
{
public:
    virtual ~FrameGate() = default;
    // Removes the begin-frame and draw-frame callbacks: no frame work is done
    // until restoreFrames().
    virtual void suspendFrames() = 0;
    // Gives back what suspendFrames() removed.
    virtual void restoreFrames() = 0;
    // Asks for one new frame.
    virtual void requestFrame() = 0;
};

class RenderController
{
public:
    RenderController(FrameGate &gate, Throttler &throttler, AppLogger &logger);

    // The process-wide controller, none until install().
    static RenderController *instance();
    // Creates the process-wide controller over `gate` (which must outlive it);
    // a second install replaces the gate.
    static RenderController &install(FrameGate &gate);
    static void uninstall();

    bool isPaused() const { return m_paused; }

    void pause();
    void resume();
    void schedulePause();
    void cancelPauseAndResume();
    void resumeThenPause();

private:
    FrameGate &m_gate;
    Throttler &m_throttler;
    AppLogger &m_logger;
    bool m_paused = false;
};

} // namespace tv
