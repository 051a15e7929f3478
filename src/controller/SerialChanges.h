#pragma once

// Changes to an outside system (the desktop's proxy, its DNS) made one after
// another: a change asked for while one runs waits for it, and of the changes
// waiting only the newest is made. Without this a quick stop after a start
// could run the clear before the set had finished, and the set would win.

#include "core/Completer.h"

#include <QCoroTask>
#include <functional>
#include <memory>

namespace tv::controller {

class SerialChanges
{
public:
    using Change = std::function<QCoro::Task<bool>()>;

    SerialChanges() = default;
    SerialChanges(const SerialChanges &) = delete;
    SerialChanges &operator=(const SerialChanges &) = delete;
    ~SerialChanges();

    // Makes `change` after the one running now (at once when none runs). The
    // answer is that of the change made in its place: its own, or that of a
    // newer request that replaced it before it started; false when it threw.
    QCoro::Task<bool> request(Change change);

    bool isRunning() const { return m_running; }

private:
    struct Pending
    {
        Change change;
        core::Completer<bool> done;
    };
    std::shared_ptr<Pending> m_next;
    bool m_running = false;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};

} // namespace tv::controller
