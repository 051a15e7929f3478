#pragma once

// What follows a crash of the core while the proxy was connected, after the
// core manager has marked the core disconnected, told the user in the
// foreground and stopped the core. The desktop's proxy and DNS settings
// point at the core's mixed port, where nothing listens any more: every
// program that follows them would lose the network. So the run state stops
// at once (the run time goes, the proxy and DNS listeners put the desktop's
// settings back), and a user who is not looking at the window is told
// through the tray's notification. The next Start is an ordinary start with
// a new core.
//
// GUI thread only; owned by the root managers, next to the core manager.

#include <QString>
#include <functional>
#include <memory>

namespace tv::controller {

class AppController;

struct CoreCrashHooks
{
    // The application is in the foreground (the core manager has told the user then).
    std::function<bool()> isForeground;
    // A notification outside the window (the tray's), title and text.
    std::function<void(const QString &title, const QString &text)> notify;
};

class CoreCrashFollower
{
public:
    CoreCrashFollower(AppController &controller, CoreCrashHooks hooks);
    ~CoreCrashFollower();

    // The core crashed while connected, with its message.
    void onCrashed(const QString &message);

private:
    AppController &m_controller;
    CoreCrashHooks m_hooks;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tv::controller
