/*
 * Runs requested changes one at a time, with the first caller's coroutine driving the loop for
 * later ones. Requests made during a run share one Pending: with A running, B then C leave only C
 * to run, and both get its answer.
 */
#include "controller/SerialChanges.h"

#include <utility>

namespace tv::controller {

SerialChanges::~SerialChanges()
{
    *m_alive = false;
}

QCoro::Task<bool> SerialChanges::request(Change change)
{
    if (!m_next)
        m_next = std::make_shared<Pending>();
    m_next->change = std::move(change);
    const std::shared_ptr<Pending> mine = m_next;
    if (!m_running) {
        m_running = true;
        const std::shared_ptr<bool> alive = m_alive;
        while (*alive && m_next) {
            // Emptied before the run, so requests arriving meanwhile start a new Pending.
            const std::shared_ptr<Pending> next = std::exchange(m_next, nullptr);
            bool answer = false;
            try {
                QCoro::Task<bool> running = next->change();
                answer = co_await std::move(running);
            } catch (...) {
                answer = false;
            }
            next->done.complete(answer);
        }
        if (*alive)
            m_running = false;
    }
    const std::optional<bool> answer = co_await mine->done.wait();
    co_return answer.value_or(false);
}

} // namespace tv::controller
