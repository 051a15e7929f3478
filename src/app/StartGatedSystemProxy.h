#pragma once

// The desktop's proxy settings, reached only once the window has been drawn.
//
// At start the controller puts the system proxy in line with the stored state
// at once; with the proxy stopped that is a clear(), and on Linux the first
// call loads GSettings (GIO and half a dozen libraries it pulls in, 10-15 ms
// on the GUI thread) before the first frame. Nobody waits for that answer, so
// the calls wait here instead until the application opens the gate after the
// first paint (or at once when the window stays hidden). Calls after that go
// straight through; the answer and the failure reason are the platform's.
//
// A clear() with nothing to put back (nothing of ours set, nothing left by an
// earlier run: the usual start with the proxy stopped) answers done without
// reaching the platform, so a run that never sets the system proxy never
// loads GSettings at all. Nobody reads that answer; on a desktop without
// the setting the platform itself would have said "not supported".

#include "core/Completer.h"
#include "core/SystemProxy.h"

namespace tv::app {

class StartGatedSystemProxy : public core::SystemProxy
{
public:
    explicit StartGatedSystemProxy(core::SystemProxy &platform);

    // Lets the held calls through, in the order they came, and every later one.
    void open();
    bool isOpen() const { return m_open.isCompleted(); }

    QCoro::Task<bool> set(int port, QStringList bypassDomains) override;
    QCoro::Task<bool> clear() override;

private:
    // Whether the gate opened (false: it went away first, and so did this).
    QCoro::Task<bool> passed();

    core::SystemProxy &m_platform;
    core::Completer<bool> m_open;
};

} // namespace tv::app
