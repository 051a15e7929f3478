#pragma once

// Starting a coroutine that nobody awaits. A QCoro task starts at once and
// runs on to its end after its handle is dropped; detach() says at the call
// that this is meant.

#include <QCoro/QCoroTask>

namespace tv {

inline void detach(QCoro::Task<> task)
{
    Q_UNUSED(task);
}

} // namespace tv
