/*
 * Switches frame production off and on through a FrameGate; m_paused lets repeated calls reach the
 * gate only once. Delayed pauses wait in the Throttler under the renderPause tag. The process-wide
 * controller lives from install to uninstall.
 */
#include "base/RenderController.h"

#include <memory>

namespace tv {

namespace {
std::unique_ptr<RenderController> &processController()
{
    static std::unique_ptr<RenderController> controller;
    return controller;
}
} // namespace

RenderController::RenderController(FrameGate &gate, Throttler &throttler, AppLogger &logger)
    : m_gate(gate)
    , m_throttler(throttler)
    , m_logger(logger)
{
}

RenderController *RenderController::instance()
{
    return processController().get();
}

RenderController &RenderController::install(FrameGate &gate)
{
    processController() = std::make_unique<RenderController>(gate, Throttler::instance(), AppLogger::instance());
    return *processController();
}

void RenderController::uninstall()
{
    // The pending action holds a raw `this`, so it is dropped before the controller goes.
    if (processController())
        Throttler::instance().cancel(FunctionTag::renderPause);
    processController().reset();
}

void RenderController::pause()
{
    if (m_paused)
        return;
    m_paused = true;
    m_gate.suspendFrames();
    m_logger.log(QStringLiteral("pause"));
}

void RenderController::resume()
{
    if (!m_paused)
        return;
    m_paused = false;
    m_gate.restoreFrames();
    m_gate.requestFrame();
    m_logger.log(QStringLiteral("resume"));
}

void RenderController::schedulePause()
{
    m_throttler.call(FunctionTag::renderPause, [this] { pause(); });
}

void RenderController::cancelPauseAndResume()
{
    m_throttler.cancel(FunctionTag::renderPause);
    resume();
}

void RenderController::resumeThenPause()
{
    // Without the cancel the throttler would drop the new request: a pause pending since 0 s,
    // asked for again at 3 s, would come at 5 s instead of 8 s.
    cancelPauseAndResume();
    schedulePause();
}

} // namespace tv
